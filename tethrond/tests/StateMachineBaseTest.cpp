// State machine base, the MUX-state and link-state entry operations, the
// label name tables and the link manager base as the prober sees it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/address.hpp>

#include "LogCapture.h"
#include "PortFixture.h"
#include "RecordingLinkManager.h"
#include "common/MuxLogger.h"
#include "link_manager/LabelNames.h"
#include "link_prober/LinkProberStateMachineActiveActive.h"
#include "link_prober/LinkProberStateMachineActiveStandby.h"

namespace {

using common::MuxPortConfig;
using link_prober::LinkProberState;
using tethrond_test::RecordingLinkManager;

// Gives the tests in this suite the port fixture unchanged. The mConfig, mStrand and mIo they use
// come from PortFixture, and each test builds its own MuxPortConfig and RecordingLinkManager on
// top of them.
class StateMachineBase : public tethrond_test::PortFixture<> {};

// The composite state passed to the constructor is the expected value throughout: its three parts
// must reappear as the current states of the prober, MUX and link machines, read one by one, and
// again from getCompositeState.
TEST_F(StateMachineBase, LinkManagerBuildsMachinesByCableType) {
    struct Case {
        MuxPortConfig::PortCableType cable;
        RecordingLinkManager::CompositeState initial;
        bool activeActive;
        bool hasProberMachine;
    };
    // The third row casts 5 to a cable type to reach the path for a value that is neither of the
    // other two. Such a port still gets its MUX and link machines in the requested states, but its
    // prober machine pointer is null.
    const Case cases[] = {
        {MuxPortConfig::ActiveStandby,
         {LinkProberState::Unknown, mux_state::MuxState::Wait, link_state::LinkState::Down},
         false,
         true},
        {MuxPortConfig::ActiveActive,
         {LinkProberState::Wait, mux_state::MuxState::Wait, link_state::LinkState::Down},
         true,
         true},
        {static_cast<MuxPortConfig::PortCableType>(5),
         {LinkProberState::Wait, mux_state::MuxState::Active, link_state::LinkState::Up},
         false,
         false},
    };
    for (const auto& c : cases) {
        MuxPortConfig portConfig(mConfig, "Ethernet16", 16, c.cable);
        RecordingLinkManager lm(mStrand, portConfig, c.initial);

        // getCurrentState yields a base pointer, so the label is reachable only after a cast. The
        // cast is static, which means the null checks below prove that a state is set, not that it
        // has the right type.
        auto* mux = static_cast<mux_state::MuxState*>(lm.getMuxStateMachine().getCurrentState());
        auto* link = static_cast<link_state::LinkState*>(lm.getLinkStateMachine().getCurrentState());
        ASSERT_NE(mux, nullptr);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(mux->getStateLabel(), std::get<1>(c.initial));
        EXPECT_EQ(link->getStateLabel(), std::get<2>(c.initial));
        EXPECT_EQ(lm.getCompositeState(), c.initial);

        auto machine = lm.getLinkProberStateMachinePtr();
        // A missing machine is a pass for the third row, so presence is compared with the table
        // before the loop skips the prober checks.
        ASSERT_EQ(machine != nullptr, c.hasProberMachine);
        if (!machine) continue;
        // The machine points back at its link manager. Here lm is declared before the machine
        // pointer and therefore outlives it within each round.
        EXPECT_EQ(machine->getLinkManager(), &lm);
        auto* prober = static_cast<LinkProberState*>(machine->getCurrentState());
        ASSERT_NE(prober, nullptr);
        EXPECT_EQ(prober->getStateLabel(), std::get<0>(c.initial));
        if (c.activeActive) {
            ASSERT_NE(dynamic_cast<link_prober::LinkProberStateMachineActiveActive*>(machine.get()), nullptr);
            // The peer state is not part of the composite state. An active-active machine starts
            // it at PeerWait by itself, while an active-standby machine has none and returns null.
            ASSERT_NE(machine->getCurrentPeerState(), nullptr);
            EXPECT_EQ(machine->getCurrentPeerState()->getStateLabel(), LinkProberState::PeerWait);
        } else {
            ASSERT_NE(dynamic_cast<link_prober::LinkProberStateMachineActiveStandby*>(machine.get()), nullptr);
            EXPECT_EQ(machine->getCurrentPeerState(), nullptr);
        }
    }
}

// Drives enterState directly, without any event, to show three rules: a valid label becomes
// current, an out-of-range label changes nothing, and a state is reset when it is newly entered
// but not when it already is the current one.
TEST_F(StateMachineBase, MuxAndLinkEntryFollowTheEntryRule) {
    MuxPortConfig portConfig(mConfig, "Ethernet20", 20, MuxPortConfig::ActiveStandby);
    RecordingLinkManager lm(mStrand, portConfig,
                            {LinkProberState::Unknown, mux_state::MuxState::Wait, link_state::LinkState::Up});
    auto& mux = lm.getMuxStateMachine();
    auto muxLabel = [&] { return static_cast<mux_state::MuxState*>(mux.getCurrentState())->getStateLabel(); };

    // Labels 0 to 4 cover the valid MUX range. The last round leaves the machine in label 4, which
    // is Wait, and the checks after the loop rely on that.
    for (int l = 0; l <= 4; ++l) {
        mux.enterState(static_cast<mux_state::MuxState::Label>(l));
        EXPECT_EQ(muxLabel(), l);
    }
    // Capturing starts after the loop so that its five entries are not counted. The two entry
    // lines expected below belong to the labels 5 and -1, one just past each end of the range.
    tethrond_test::LogCapture log;
    mux.enterState(static_cast<mux_state::MuxState::Label>(5));
    mux.enterState(static_cast<mux_state::MuxState::Label>(-1));
    EXPECT_EQ(muxLabel(), mux_state::MuxState::Wait);
    // Only the entry line each time; no state was entered.
    EXPECT_EQ(log.count("enterState: Ethernet20"), 2u);
    EXPECT_EQ(log.count("resetState"), 0u);

    auto& link = lm.getLinkStateMachine();
    // Dropping the earlier records lets the resetState counts below refer to the link machine
    // alone.
    log.clear();
    link.enterState(link_state::LinkState::Up);
    EXPECT_EQ(log.count("resetState"), 0u) << "entering the current state does not reset it";
    link.enterState(link_state::LinkState::Down);
    EXPECT_EQ(static_cast<link_state::LinkState*>(link.getCurrentState())->getStateLabel(),
              link_state::LinkState::Down);
    // The log is not cleared between entering Up and entering Down, so the single record covers
    // both calls. The message begins with its source file, and rfind at position 0 is a prefix
    // test: the reset ran in the state being entered, not in the one being left.
    auto resets = log.find("resetState: Ethernet20");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].rfind("link_state/DownState.cpp:", 0), 0u) << resets[0];
    // Label 2 is no link state, so the machine must stay in Down, just as the MUX machine stayed
    // in Wait.
    link.enterState(static_cast<link_state::LinkState::Label>(2));
    EXPECT_EQ(static_cast<link_state::LinkState*>(link.getCurrentState())->getStateLabel(),
              link_state::LinkState::Down);
    EXPECT_TRUE(lm.calls.empty()) << "entering notifies nobody";
}

// Uses the self count of the Unknown state as a marker. The count survives as long as the state is
// not reset, so it tells a real change of state from a call that changes nothing.
TEST_F(StateMachineBase, SetCurrentStateResetsOnlyOnChange) {
    MuxPortConfig portConfig(mConfig, "Ethernet24", 24, MuxPortConfig::ActiveStandby);
    RecordingLinkManager lm(mStrand, portConfig,
                            {LinkProberState::Unknown, mux_state::MuxState::Wait, link_state::LinkState::Up});
    auto machine = lm.getLinkProberStateMachinePtr();
    // With a threshold of 3, one self event raises the count to 1 but does not move the machine
    // out of Unknown. At a threshold of 1 the marker could not be observed this way, so this must
    // be set before the event is handled.
    mConfig.setPositiveSignalCount(3);
    machine->postProberEvent(link_prober::LinkProberStateMachineBase::mIcmpSelfEvent);
    mIo.run();
    ASSERT_EQ(machine->getUnknownState()->getSelfCount(), 1);

    machine->enterState(LinkProberState::Unknown);
    EXPECT_EQ(machine->getUnknownState()->getSelfCount(), 1);
    // A null state is ignored: the current state stays Unknown instead of becoming null.
    machine->setCurrentState(nullptr);
    EXPECT_EQ(machine->getCurrentState(), machine->getUnknownState());
    // Going to Active and back makes two real changes, after which the count of 1 is gone.
    machine->enterState(LinkProberState::Active);
    machine->enterState(LinkProberState::Unknown);
    EXPECT_EQ(machine->getUnknownState()->getSelfCount(), 0);
}

// The label enums serve as indexes into the name tables, so inserting or reordering a label means
// changing its table in step. labelName is the form for values that may be out of range: 7 and -1
// both give a question mark.
TEST(LabelNames, TablesIndexByLabel) {
    using namespace link_manager;
    EXPECT_STREQ(ProberLabelNames[LinkProberState::Active], "Active");
    EXPECT_STREQ(ProberLabelNames[LinkProberState::Wait], "Wait");
    EXPECT_STREQ(ProberLabelNames[LinkProberState::PeerWait], "PeerWait");
    EXPECT_STREQ(ProberLabelNames[LinkProberState::PeerActive], "PeerActive");
    EXPECT_STREQ(ProberLabelNames[LinkProberState::PeerUnknown], "PeerUnknown");
    EXPECT_STREQ(MuxLabelNames[mux_state::MuxState::Error], "Error");
    EXPECT_STREQ(MuxLabelNames[mux_state::MuxState::Wait], "Wait");
    EXPECT_STREQ(LinkLabelNames[link_state::LinkState::Down], "Down");
    EXPECT_STREQ(HealthLabelNames[Healthy], "Healthy");
    EXPECT_STREQ(HealthLabelNames[Uninitialized], "Uninitialized");
    EXPECT_STREQ(labelName(MuxLabelNames, 7), "?");
    EXPECT_STREQ(labelName(LinkLabelNames, -1), "?");

    // The text keeps the order of the composite state: prober, MUX, link.
    EXPECT_EQ(LinkManagerStateMachineBase::compositeStateText(
                  {LinkProberState::PeerUnknown, mux_state::MuxState::Error, link_state::LinkState::Up}),
              "(P: PeerUnknown, M: Error, L: Up)");
}

TEST_F(StateMachineBase, LinkManagerDefaultsLogTheOperationName) {
    MuxPortConfig portConfig(mConfig, "Ethernet28", 28, MuxPortConfig::ActiveActive);
    RecordingLinkManager lm(mStrand, portConfig,
                            {LinkProberState::Wait, mux_state::MuxState::Wait, link_state::LinkState::Down});
    using Base = link_manager::LinkManagerStateMachineBase;
    link_prober::LinkProberEvent proberEvent;
    mux_state::MuxStateEvent muxEvent;
    link_state::LinkStateEvent linkEvent;
    const auto address = boost::asio::ip::make_address("192.0.2.7");
    // The call is stored rather than made while the table is built, so that each one runs under
    // its own log capture. Three rows share the name handleStateChange because the overloads for
    // prober, MUX and link events log the same operation name.
    struct Case {
        const char* operation;
        std::function<void()> call;
    };
    // Operations the recording manager overrides are reached through the base.
    const Case cases[] = {
        {"handlePeerStateChange", [&] { lm.Base::handlePeerStateChange(proberEvent, LinkProberState::PeerActive); }},
        {"handleStateChange", [&] { lm.Base::handleStateChange(proberEvent, LinkProberState::Active); }},
        {"handleStateChange", [&] { lm.Base::handleStateChange(muxEvent, mux_state::MuxState::Standby); }},
        {"handleStateChange", [&] { lm.Base::handleStateChange(linkEvent, link_state::LinkState::Up); }},
        {"handleVobsBladeIpv4AddressUpdate", [&] { lm.Base::handleVobsBladeIpv4AddressUpdate(address); }},
        {"handleVobsSoCIpv4AddressUpdate", [&] { lm.Base::handleVobsSoCIpv4AddressUpdate(address); }},
        {"handleGetServerMacAddressNotification", [&] { lm.Base::handleGetServerMacAddressNotification({}); }},
        {"handleUseWellKnownMacAddressNotification", [&] { lm.Base::handleUseWellKnownMacAddressNotification(); }},
        {"handleProbeMuxFailure", [&] { lm.Base::handleProbeMuxFailure(); }},
        {"handleGetMuxStateNotification", [&] { lm.Base::handleGetMuxStateNotification(mux_state::MuxState::Active); }},
        {"handleProbeMuxStateNotification",
         [&] { lm.Base::handleProbeMuxStateNotification(mux_state::MuxState::Active); }},
        {"handleMuxStateNotification", [&] { lm.Base::handleMuxStateNotification(mux_state::MuxState::Standby); }},
        {"handleVobsLinkStateNotification",
         [&] { lm.Base::handleVobsLinkStateNotification(link_state::LinkState::Up); }},
        {"handlePeerLinkStateNotification",
         [&] { lm.Base::handlePeerLinkStateNotification(link_state::LinkState::Up); }},
        {"handlePeerMuxStateNotification",
         [&] { lm.Base::handlePeerMuxStateNotification(mux_state::MuxState::Active); }},
        {"handleMuxConfigNotification", [&] { lm.Base::handleMuxConfigNotification(MuxPortConfig::Auto); }},
        {"handleSuspendTimerExpiry", [&] { lm.Base::handleSuspendTimerExpiry(); }},
        {"handleSwitchActiveCommandCompletion", [&] { lm.Base::handleSwitchActiveCommandCompletion(); }},
        {"handleSwitchActiveRequestEvent", [&] { lm.Base::handleSwitchActiveRequestEvent(); }},
        {"handleMuxProbeRequestEvent", [&] { lm.Base::handleMuxProbeRequestEvent(); }},
        {"handleDefaultRouteStateNotification",
         [&] { lm.Base::handleDefaultRouteStateNotification(link_manager::OK); }},
        {"handlePostPckLossRatioNotification", [&] { lm.Base::handlePostPckLossRatioNotification(3, 10); }},
        {"handleResetLinkProberPckLossCount", [&] { lm.Base::handleResetLinkProberPckLossCount(); }},
        {"handleResetSuspendTimer", [&] { lm.Base::handleResetSuspendTimer(); }},
        {"shutdownOrRestartLinkProberOnDefaultRoute", [&] { lm.shutdownOrRestartLinkProberOnDefaultRoute(); }},
    };
    const auto initial = lm.getCompositeState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // A new capture in each round is what makes exactly one record the right expectation.
        tethrond_test::LogCapture log;
        c.call();
        auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].severity, boost::log::trivial::info);
        EXPECT_EQ(records[0].message.rfind("link_manager/LinkManagerStateMachineBase.cpp:", 0), 0u)
            << records[0].message;
        // The leading space and the colon pin the whole operation name, so a longer name that
        // merely contains it does not match.
        EXPECT_NE(records[0].message.find(std::string(" ") + c.operation + ": Ethernet28"), std::string::npos)
            << records[0].message;
    }
    EXPECT_EQ(lm.getCompositeState(), initial);
    EXPECT_EQ(lm.getLabel(), link_manager::Uninitialized);
    EXPECT_EQ(lm.getComponentInitState().count(), 0u);
    EXPECT_TRUE(lm.calls.empty());
    // A stopped io_service returns 0 from poll even with handlers waiting. Restarting it first
    // makes the 0 mean that nothing was queued.
    mIo.restart();
    EXPECT_EQ(mIo.poll(), 0u) << "the defaults queue nothing";

    tethrond_test::LogCapture log;
    // This operation differs from those in the table in that it leaves no log record at all.
    lm.handleLinkFailureDetectionStateNotification("Up", "NORMAL");
    EXPECT_TRUE(log.records().empty());
}

}  // namespace
