// Link manager base: the transition table before and after the base fill,
// a derived table over it, and the source-MAC notification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/function.hpp>

#include "LogCapture.h"
#include "PortFixture.h"
#include "RecordingLinkManager.h"

namespace {

using common::MuxPortConfig;
using link_prober::LinkProberState;
using link_state::LinkState;
using mux_state::MuxState;
using tethrond_test::RecordingLinkManager;
using CompositeState = RecordingLinkManager::CompositeState;

// Every composite state, P outermost.
std::vector<CompositeState> everyState() {
    std::vector<CompositeState> states;
    // The bounds are written out by hand: 7 prober, 5 mux and 2 link labels give 70 states. A new
    // label needs its bound raised here, and the counts 70 and 67 in the tests changed with it.
    for (int p = 0; p < 7; ++p) {
        for (int m = 0; m < 5; ++m) {
            for (int l = 0; l < 2; ++l) {
                states.emplace_back(static_cast<LinkProberState::Label>(p), static_cast<MuxState::Label>(m),
                                    static_cast<LinkState::Label>(l));
            }
        }
    }
    return states;
}

// A derived table with transitions of its own in three cells.
class ThreeCellManager : public RecordingLinkManager {
public:
    using RecordingLinkManager::RecordingLinkManager;

    void initializeTransitionFunctionTable() override {
        // The base fill writes every cell, so it has to come first; run afterwards it would wipe
        // out the three cells set below.
        RecordingLinkManager::initializeTransitionFunctionTable();
        mStateTransitionHandler[LinkProberState::Active][MuxState::Standby][LinkState::Up] =
            [this](CompositeState& next) { toWait(next); };
        mStateTransitionHandler[LinkProberState::Unknown][MuxState::Active][LinkState::Up] =
            [this](CompositeState& next) { toWait(next); };
        mStateTransitionHandler[LinkProberState::PeerUnknown][MuxState::Error][LinkState::Down] =
            [this](CompositeState& next) { toWait(next); };
    }

    // The states in which one of the three cells ran, as they were on entry and in the order they
    // ran.
    std::vector<CompositeState> ran;

private:
    void toWait(CompositeState& next) {
        // Recorded before the mux part is overwritten, otherwise the list would hold Wait instead
        // of the state that selected the cell.
        ran.push_back(next);
        std::get<1>(next) = MuxState::Wait;
    }
};

class LinkManagerBase : public tethrond_test::PortFixture<> {
protected:
    // Built on the fixture's mConfig. The source-MAC test changes mConfig afterwards and relies on
    // the link manager seeing the change through this object.
    MuxPortConfig mPortConfig{mConfig, "Ethernet8", 8, MuxPortConfig::ActiveStandby};
    const CompositeState mInitial{LinkProberState::Unknown, MuxState::Wait, LinkState::Down};
};

TEST_F(LinkManagerBase, BaseFillPutsTheNoopInEveryCell) {
    RecordingLinkManager lm(mStrand, mPortConfig, mInitial);
    const auto states = everyState();
    ASSERT_EQ(states.size(), 70u);
    // Taken by value, because a cell receives its state as a reference it may modify.
    for (auto state : states) {
        // Calling an empty boost::function throws bad_function_call, which shows that construction
        // alone does not fill the table.
        EXPECT_THROW(lm.cell(state)(state), boost::bad_function_call) << "cells are empty until the fill";
    }

    tethrond_test::LogCapture log;
    lm.initializeTransitionFunctionTable();
    auto fill = log.records();
    // The fill logs one warning for the whole table, not one for each cell.
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0].severity, boost::log::trivial::warning);
    EXPECT_NE(
        fill[0].message.find(" initializeTransitionFunctionTable: Initialize State Transition Table With NO-OP..."),
        std::string::npos)
        << fill[0].message;

    for (const auto& state : states) {
        SCOPED_TRACE(RecordingLinkManager::compositeStateText(state));
        // Cleared for every state, so that the single record expected below belongs to this cell.
        log.clear();
        CompositeState next = state;
        lm.cell(state)(next);
        EXPECT_EQ(next, state);
        auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].severity, boost::log::trivial::info);
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the source file's path.
        EXPECT_EQ(records[0].message.rfind("link_manager/LinkManagerStateMachineBase.cpp:", 0), 0u)
            << records[0].message;
        EXPECT_NE(records[0].message.find(" noopTransitionFunction: Ethernet8"), std::string::npos)
            << records[0].message;
    }
    EXPECT_EQ(lm.getCompositeState(), mInitial) << "running a cell does not make its state current";
}

TEST_F(LinkManagerBase, DerivedCellsOverTheNoop) {
    ThreeCellManager lm(mStrand, mPortConfig, mInitial);
    lm.initializeTransitionFunctionTable();
    // Listed in the order everyState() visits them, prober label first, since both comparisons
    // below are by vector.
    const std::vector<CompositeState> own = {
        {LinkProberState::Active, MuxState::Standby, LinkState::Up},
        {LinkProberState::Unknown, MuxState::Active, LinkState::Up},
        {LinkProberState::PeerUnknown, MuxState::Error, LinkState::Down},
    };

    tethrond_test::LogCapture log;
    std::vector<CompositeState> moved;
    for (const auto& state : everyState()) {
        CompositeState next = state;
        lm.cell(state)(next);
        // None of the three cells starts with the mux in Wait, so running one always changes the
        // state and is noticed here.
        if (next != state) {
            moved.push_back(state);
            EXPECT_EQ(next, (CompositeState{std::get<0>(state), MuxState::Wait, std::get<2>(state)}));
        }
    }
    // ran is filled inside the handlers and moved from the outside; both matching own means that
    // these three cells ran and no other cell changed its state.
    EXPECT_EQ(lm.ran, own);
    EXPECT_EQ(moved, own);
    // 70 cells less the 3 overridden ones leaves 67 that still log the no-op.
    EXPECT_EQ(log.count("noopTransitionFunction: Ethernet8"), 67u);
}

TEST_F(LinkManagerBase, SourceMacChangeRebuildsTheFrameOnceTheProberExists) {
    // Two different addresses, so the error text tells which one was chosen.
    mConfig.setTorMacAddress({0x00, 0x1a, 0xfe, 0x0b, 0xc0, 0x01});
    mConfig.setVlanMacAddress({0xf2, 0x00, 0x5e, 0x00, 0x53, 0xab});
    struct Case {
        const char* name;
        bool srcMacIsTorMac;
        bool proberBit;
        bool updater;
        const char* error;  // null: none
    };
    const Case cases[] = {
        {"VLAN MAC by default", false, false, false,
         "Ethernet8: failed to update Ethernet frame with src mac 'f2:00:5e:00:53:ab', link prober init state: 0"},
        {"ToR MAC when src_mac says so", true, false, false,
         "Ethernet8: failed to update Ethernet frame with src mac '00:1a:fe:0b:c0:01', link prober init state: 0"},
        {"the prober bit is reported as it stands", false, true, false,
         "Ethernet8: failed to update Ethernet frame with src mac 'f2:00:5e:00:53:ab', link prober init state: 1"},
        {"with the prober's update installed", true, false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // mConfig is shared by all the cases, so the flag is set in each one, while the link
        // manager is made anew and carries over neither init bits nor a callback.
        mConfig.setSrcMacIsTorMac(c.srcMacIsTorMac);
        RecordingLinkManager lm(mStrand, mPortConfig, mInitial);
        int updates = 0;
        if (c.updater) lm.setUpdateEthernetFrame([&updates] { ++updates; });
        // Sets the bit without installing an update callback. The third case still expects the
        // error, now with "init state: 1": the callback decides whether the frame is updated, and
        // the bit is only reported.
        if (c.proberBit) lm.setComponentInit(RecordingLinkManager::LinkProberComponent);

        tethrond_test::LogCapture log;
        lm.handleSrcMacConfigNotification();
        auto records = log.records();
        // The debug line comes every time, and the error follows it only when no update callback
        // is installed.
        ASSERT_EQ(records.size(), c.error ? 2u : 1u);
        EXPECT_EQ(records[0].severity, boost::log::trivial::debug);
        EXPECT_NE(records[0].message.find(" handleSrcMacConfigNotification: Ethernet8"), std::string::npos);
        if (c.error) {
            EXPECT_EQ(records[1].severity, boost::log::trivial::error);
            EXPECT_NE(records[1].message.find(std::string(" handleSrcMacConfigNotification: ") + c.error),
                      std::string::npos)
                << records[1].message;
        }
        EXPECT_EQ(updates, c.updater ? 1 : 0);
        // The notification leaves the init bits as they were: one when the case set it, none
        // otherwise.
        EXPECT_EQ(lm.getComponentInitState().count(), c.proberBit ? 1u : 0u);
    }
}

}  // namespace
