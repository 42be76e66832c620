// The MUX and link state machines on a real strand, driven only the way the
// link managers drive them (postMuxStateEvent, postLinkStateEvent,
// enterState): every cell of both tables for confirm counts 1 and 2, what
// the link manager is told and when, and the state-machine log traffic.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "LogCapture.h"
#include "PortFixture.h"
#include "RecordingLinkManager.h"
#include "link_manager/LabelNames.h"

namespace {

using common::MuxPortConfig;
using link_manager::LinkLabelNames;
using link_manager::MuxLabelNames;
using link_prober::LinkProberState;
using link_state::LinkState;
using mux_state::MuxState;
using tethrond_test::RecordingLinkManager;
using Strings = std::vector<std::string>;

// The event of the cell only resets the current state.
constexpr int Reset = -1;

// Each test builds its port with makePort, posts reports and calls drain to run them on the test
// thread. Nothing moves between a post and the next drain except where enterState, processEvent or
// run_one is called directly.
class StateFilter : public tethrond_test::PortFixture<> {
protected:
    // The labels are the states in which both machines start. The caller must store the result in
    // mLinkManager, which the label helpers and expectOneChange read.
    std::unique_ptr<RecordingLinkManager> makePort(MuxState::Label mux, LinkState::Label link) {
        // The old manager was built on the old *mPortConfig, so it has to go before the next line
        // destroys that configuration.
        mLinkManager.reset();
        mPortConfig = std::make_unique<MuxPortConfig>(mConfig, "Ethernet4", 4, MuxPortConfig::ActiveStandby);
        return std::make_unique<RecordingLinkManager>(
            mStrand, *mPortConfig, RecordingLinkManager::CompositeState{LinkProberState::Unknown, mux, link});
    }

    void drain() {
        // run() leaves the io_service stopped once it runs out of work, and a later run() would
        // return at once without restart(). It also runs handlers that the queued handlers post,
        // so a report and the handleStateChange it causes finish in one drain.
        mIo.restart();
        mIo.run();
    }

    // The cast is unchecked and the state is followed without a null test, so this suits only a
    // machine that has entered a state. The label is returned as int to compare with table cells
    // and loop indices.
    int muxLabel() {
        return static_cast<MuxState*>(mLinkManager->getMuxStateMachine().getCurrentState())->getStateLabel();
    }
    int linkLabel() {
        return static_cast<LinkState*>(mLinkManager->getLinkStateMachine().getCurrentState())->getStateLabel();
    }

    // The handleEvent and resetState lines of the port, as "File.function";
    // a line at any level but debug is marked "!".
    static Strings traffic(tethrond_test::LogCapture& log) {
        // regex_match needs the whole message to fit, so lines of other ports or functions drop
        // out. "/src/ActiveState.cpp:42 handleEvent: Ethernet4" gives "ActiveState.handleEvent":
        // the directory is optional and discarded.
        static const std::regex line(R"(^(?:.*/)?(\w+)\.cpp:\d+ (handleEvent|resetState): Ethernet4$)");
        Strings found;
        for (const auto& r : log.records()) {
            std::smatch m;
            if (std::regex_match(r.message, m, line)) {
                // The mark makes a line logged at another level, say "!ActiveState.handleEvent",
                // differ from the expected string, so one comparison checks order, number and
                // level.
                found.push_back((r.severity == boost::log::trivial::debug ? "" : "!") + m[1].str() + "." + m[2].str());
            }
        }
        return found;
    }

    // The one handleStateChange a confirmed report gives, run with the
    // machine already in the new state.
    void expectOneChange(const char* kind, int label) {
        ASSERT_EQ(mLinkManager->calls.size(), 1u);
        const auto& call = mLinkManager->calls[0];
        EXPECT_EQ(call.operation, "handleStateChange");
        EXPECT_EQ(call.kind, kind);
        EXPECT_EQ(call.label, label);
        EXPECT_EQ(call.currentLabel, label) << "the machine has moved before the call runs";
    }

    // Declared before mLinkManager so that it is destroyed after it: members go in reverse order
    // and the manager is built on this configuration.
    std::unique_ptr<MuxPortConfig> mPortConfig;
    std::unique_ptr<RecordingLinkManager> mLinkManager;
};

// Row: current state; column: reported label Active, Standby, Unknown, Error.
const int MuxTable[5][4] = {
    /* Active  */ {Reset, MuxState::Standby, MuxState::Unknown, MuxState::Error},
    /* Standby */ {MuxState::Active, Reset, MuxState::Unknown, MuxState::Error},
    /* Unknown */ {MuxState::Active, MuxState::Standby, Reset, MuxState::Error},
    /* Error   */ {MuxState::Active, MuxState::Standby, MuxState::Unknown, Reset},
    /* Wait    */ {MuxState::Active, MuxState::Standby, MuxState::Unknown, MuxState::Error},
};
const char* const MuxFiles[5] = {"ActiveState", "StandbyState", "UnknownState", "ErrorState", "WaitState"};

// Walks 2 * 5 * 4 = 40 cells, each on a fresh port so that counts and calls start empty. Wait has
// a row but no column: it can be the current state but is not a reported label.
TEST_F(StateFilter, MuxTableEveryCell) {
    for (uint32_t confirm : {1u, 2u}) {
        for (int current = 0; current < 5; ++current) {
            for (int event = 0; event < 4; ++event) {
                const int outcome = MuxTable[current][event];
                SCOPED_TRACE(std::string(MuxLabelNames[current]) + " + " + MuxLabelNames[event] +
                             " event, C = " + std::to_string(confirm));
                mConfig.setMuxStateConfirmCount(confirm);
                mLinkManager = makePort(static_cast<MuxState::Label>(current), LinkState::Down);
                auto& mux = mLinkManager->getMuxStateMachine();
                auto* wait = mux.getWaitState();
                // Cause 2 and one set flag are markers: whatever the cell does, they must read the
                // same at the end, which shows that neither events nor moves touch them.
                wait->setMuxWaitCause(2);
                wait->getWaitFlags().set(mux_state::WaitState::SwitchoverEndPending);
                MuxState* state = mux.getState(static_cast<MuxState::Label>(current));
                const std::string file = MuxFiles[current];

                // With C = 2 a report of a third label is counted first; the
                // cell's event must clear it.
                int other = -1;
                // Takes the lowest label that is neither the event nor the current state: Active
                // with a Standby event gives Unknown (2), Wait with an Active event gives Standby
                // (1). The current label would reset instead of counting. With C = 1 the extra
                // report would itself cause a move, so it is left out.
                if (confirm == 2) {
                    for (int x = 0; x < 4 && other < 0; ++x) {
                        if (x != event && x != current) other = x;
                    }
                    mLinkManager->postMuxStateEvent(static_cast<MuxState::Label>(other));
                    drain();
                    ASSERT_EQ(muxLabel(), current);
                    ASSERT_EQ(state->getEventCount(static_cast<MuxState::Label>(other)), 1);
                }

                tethrond_test::LogCapture log;
                mLinkManager->postMuxStateEvent(static_cast<MuxState::Label>(event));
                drain();
                if (outcome == Reset) {
                    EXPECT_EQ(muxLabel(), current);
                    for (int x = 0; x < 4; ++x) EXPECT_EQ(state->getEventCount(static_cast<MuxState::Label>(x)), 0);
                    EXPECT_TRUE(mLinkManager->calls.empty());
                    EXPECT_EQ(traffic(log), (Strings{file + ".handleEvent", file + ".resetState"}));
                } else {
                    // With C = 2 the first report only raises its own count to 1 and clears the
                    // count of other; the second reaches 2 and moves. With C = 1 the report posted
                    // above has already moved the machine.
                    if (confirm == 2) {
                        EXPECT_EQ(muxLabel(), current) << "one report below C";
                        EXPECT_EQ(state->getEventCount(static_cast<MuxState::Label>(event)), 1);
                        EXPECT_EQ(state->getEventCount(static_cast<MuxState::Label>(other)), 0);
                        EXPECT_TRUE(mLinkManager->calls.empty());
                        EXPECT_EQ(traffic(log), Strings{file + ".handleEvent"});
                        log.clear();
                        mLinkManager->postMuxStateEvent(static_cast<MuxState::Label>(event));
                        drain();
                    }
                    EXPECT_EQ(muxLabel(), outcome);
                    expectOneChange("mux", outcome);
                    // handleEvent is logged by the state being left and resetState by the one
                    // entered, so a move shows two different files where a reset shows one file
                    // twice.
                    EXPECT_EQ(traffic(log),
                              (Strings{file + ".handleEvent", std::string(MuxFiles[outcome]) + ".resetState"}));
                }
                EXPECT_EQ(wait->getMuxWaitCause(), 2);
                EXPECT_TRUE(wait->getWaitFlags().test(mux_state::WaitState::SwitchoverEndPending));
                EXPECT_EQ(wait->getWaitFlags().count(), 1u);
                EXPECT_EQ(mLinkManager->getCompositeState(),
                          (RecordingLinkManager::CompositeState{
                              LinkProberState::Unknown, static_cast<MuxState::Label>(current), LinkState::Down}))
                    << "the base leaves the composite state to the derived handleStateChange";
            }
        }
    }
}

// labels[i] is the expected state after reports[i], so the two lists of a case must have equal
// length; calls is the number of handleStateChange calls over the whole sequence, one for each
// move.
TEST_F(StateFilter, MuxSequences) {
    struct Case {
        const char* name;
        MuxState::Label start;
        uint32_t confirm;
        std::vector<MuxState::Label> reports;
        std::vector<int> labels;  // after each report
        size_t calls;
    };
    // In the third case, C = 2 from Standby: Error counts 1, Standby clears it to 0, Error counts
    // 1 again, and only the fourth report brings it to 2 and moves. With C = 0 the first report is
    // already enough.
    const Case cases[] = {
        {"a report of another label clears the count",
         MuxState::Active,
         2,
         {MuxState::Standby, MuxState::Unknown, MuxState::Standby},
         {MuxState::Active, MuxState::Active, MuxState::Active},
         0},
        {"two in a row move",
         MuxState::Active,
         2,
         {MuxState::Standby, MuxState::Standby},
         {MuxState::Active, MuxState::Standby},
         1},
        {"own label clears the count",
         MuxState::Standby,
         2,
         {MuxState::Error, MuxState::Standby, MuxState::Error, MuxState::Error},
         {MuxState::Standby, MuxState::Standby, MuxState::Standby, MuxState::Error},
         1},
        {"C = 0 moves at once", MuxState::Error, 0, {MuxState::Unknown}, {MuxState::Unknown}, 1},
        {"each move starts counting afresh",
         MuxState::Wait,
         2,
         {MuxState::Active, MuxState::Active, MuxState::Standby, MuxState::Standby},
         {MuxState::Wait, MuxState::Active, MuxState::Active, MuxState::Standby},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mConfig.setMuxStateConfirmCount(c.confirm);
        mLinkManager = makePort(c.start, LinkState::Down);
        for (size_t i = 0; i < c.reports.size(); ++i) {
            mLinkManager->postMuxStateEvent(c.reports[i]);
            drain();
            EXPECT_EQ(muxLabel(), c.labels[i]) << "after report " << i;
        }
        EXPECT_EQ(mLinkManager->calls.size(), c.calls);
    }
}

// The counters are unsigned 8-bit and compare with C as unsigned numbers: a
// count past 127 still counts up, one past 255 wraps.
TEST_F(StateFilter, ConfirmCountsCompareUnsigned) {
    // 200 does not fit a signed 8-bit number, where it would read as -56 and stay below C. So 199
    // reports must leave the machine in Active and the 200th must move it.
    mConfig.setMuxStateConfirmCount(200);
    mLinkManager = makePort(MuxState::Active, LinkState::Up);
    for (int i = 1; i < 200; ++i) mLinkManager->postMuxStateEvent(MuxState::Standby);
    drain();
    EXPECT_EQ(muxLabel(), MuxState::Active);
    EXPECT_EQ(mLinkManager->getMuxStateMachine().getActiveState()->getEventCount(MuxState::Standby), 199);
    mLinkManager->postMuxStateEvent(MuxState::Standby);
    drain();
    EXPECT_EQ(muxLabel(), MuxState::Standby);

    // 300 is more than the counter can hold: it goes from 255 back to 0 and stands at 300 - 256 =
    // 44 after the last report, with no value on the way high enough to confirm.
    mConfig.setLinkStateConfirmCount(300);
    for (int i = 0; i < 300; ++i) mLinkManager->getLinkStateMachine().postLinkStateEvent(LinkState::Down);
    drain();
    EXPECT_EQ(linkLabel(), LinkState::Up) << "an 8-bit count never reaches 300";
    EXPECT_EQ(mLinkManager->getLinkStateMachine().getUpState()->getEventCount(), 300 % 256);
    ASSERT_EQ(mLinkManager->calls.size(), 1u);
    EXPECT_EQ(mLinkManager->calls[0].kind, "mux");
}

TEST_F(StateFilter, MuxEnterStateResetsOnlyAnotherState) {
    mConfig.setMuxStateConfirmCount(2);
    mLinkManager = makePort(MuxState::Active, LinkState::Down);
    auto& mux = mLinkManager->getMuxStateMachine();
    mLinkManager->postMuxStateEvent(MuxState::Error);
    drain();
    ASSERT_EQ(mux.getActiveState()->getEventCount(MuxState::Error), 1);

    tethrond_test::LogCapture log;
    // Active is already current, so the Error count of 1 survives and no resetState is logged.
    // enterState acts at once, so no drain is needed before the checks.
    mux.enterState(MuxState::Active);
    EXPECT_EQ(mux.getActiveState()->getEventCount(MuxState::Error), 1);
    EXPECT_TRUE(traffic(log).empty());

    mux.enterState(MuxState::Unknown);
    EXPECT_EQ(traffic(log), Strings{"UnknownState.resetState"});
    mux.enterState(MuxState::Active);
    EXPECT_EQ(mux.getActiveState()->getEventCount(MuxState::Error), 0);

    // Wait's cause and flags belong to the link manager: entering Wait and
    // resetting it leave them alone.
    auto* wait = mux.getWaitState();
    wait->setMuxWaitCause(1);
    wait->getWaitFlags().set(mux_state::WaitState::SwitchoverEndPending);
    mux.enterState(MuxState::Wait);
    wait->resetState();
    EXPECT_EQ(wait->getMuxWaitCause(), 1);
    EXPECT_TRUE(wait->getWaitFlags().test(mux_state::WaitState::SwitchoverEndPending));
    // Four calls, for Active, Unknown, Active and Wait: the first logs its line too although it
    // changes nothing.
    EXPECT_EQ(log.count("enterState: Ethernet4"), 4u);
    EXPECT_TRUE(mLinkManager->calls.empty()) << "entering notifies nobody";
}

// Row: current state Up, Down; column: reported label Up, Down.
const int LinkTable[2][2] = {
    /* Up   */ {Reset, LinkState::Down},
    /* Down */ {LinkState::Up, Reset},
};
const char* const LinkFiles[2] = {"UpState", "DownState"};

// A link state has one counter, read without a label, because only one other label can be
// reported. So there is no third label to count first, as in the MUX test, and just the reset
// cells prepare a count.
TEST_F(StateFilter, LinkTableEveryCell) {
    for (uint32_t confirm : {1u, 2u}) {
        for (int current = 0; current < 2; ++current) {
            for (int event = 0; event < 2; ++event) {
                const int outcome = LinkTable[current][event];
                SCOPED_TRACE(std::string(LinkLabelNames[current]) + " + " + LinkLabelNames[event] +
                             " event, C = " + std::to_string(confirm));
                mConfig.setLinkStateConfirmCount(confirm);
                mLinkManager = makePort(MuxState::Wait, static_cast<LinkState::Label>(current));
                auto& link = mLinkManager->getLinkStateMachine();
                LinkState* state = link.getState(static_cast<LinkState::Label>(current));
                const std::string file = LinkFiles[current];

                // In a reset cell event equals current, so 1 - event is the opposite label: for Up
                // (0) it posts Down (1). With C = 1 that would already move the machine, hence
                // only for C = 2.
                if (outcome == Reset && confirm == 2) {
                    // A count of the other label, for the own report to clear.
                    link.postLinkStateEvent(static_cast<LinkState::Label>(1 - event));
                    drain();
                    ASSERT_EQ(state->getEventCount(), 1);
                }
                tethrond_test::LogCapture log;
                link.postLinkStateEvent(static_cast<LinkState::Label>(event));
                drain();
                if (outcome == Reset) {
                    EXPECT_EQ(linkLabel(), current);
                    EXPECT_EQ(state->getEventCount(), 0);
                    EXPECT_TRUE(mLinkManager->calls.empty());
                    EXPECT_EQ(traffic(log), (Strings{file + ".handleEvent", file + ".resetState"}));
                    continue;
                }
                if (confirm == 2) {
                    EXPECT_EQ(linkLabel(), current) << "one report below C";
                    EXPECT_EQ(state->getEventCount(), 1);
                    EXPECT_TRUE(mLinkManager->calls.empty());
                    EXPECT_EQ(traffic(log), Strings{file + ".handleEvent"});
                    log.clear();
                    link.postLinkStateEvent(static_cast<LinkState::Label>(event));
                    drain();
                }
                EXPECT_EQ(linkLabel(), outcome);
                expectOneChange("link", outcome);
                EXPECT_EQ(traffic(log),
                          (Strings{file + ".handleEvent", std::string(LinkFiles[outcome]) + ".resetState"}));
            }
        }
    }
}

// Down raises the count to 1 and the next Up clears it, so three Down reports in five never make
// two in a row. Draining after each one checks the state at every step.
TEST_F(StateFilter, LinkFlappingNeverConfirms) {
    mConfig.setLinkStateConfirmCount(2);
    mLinkManager = makePort(MuxState::Wait, LinkState::Up);
    for (auto report : {LinkState::Down, LinkState::Up, LinkState::Down, LinkState::Up, LinkState::Down}) {
        mLinkManager->getLinkStateMachine().postLinkStateEvent(report);
        drain();
        EXPECT_EQ(linkLabel(), LinkState::Up);
    }
    EXPECT_TRUE(mLinkManager->calls.empty());
}

TEST_F(StateFilter, PostingOnlyQueues) {
    mLinkManager = makePort(MuxState::Standby, LinkState::Down);
    const auto initial = mLinkManager->getCompositeState();

    mLinkManager->getLinkStateMachine().postLinkStateEvent(LinkState::Up);
    mLinkManager->postMuxStateEvent(MuxState::Active);
    EXPECT_EQ(linkLabel(), LinkState::Down);
    EXPECT_EQ(muxLabel(), MuxState::Standby);
    EXPECT_EQ(mLinkManager->getCompositeState(), initial);

    // Each report runs as a handler of its own; each change it finds is
    // handed on as one more.
    EXPECT_EQ(mIo.run_one(), 1u);
    EXPECT_EQ(linkLabel(), LinkState::Up);
    EXPECT_TRUE(mLinkManager->calls.empty());
    // Still queued, in order: the MUX report and the link change, then the MUX change which that
    // report adds. That is why the link call is recorded before the mux one.
    drain();
    EXPECT_EQ(muxLabel(), MuxState::Active);
    ASSERT_EQ(mLinkManager->calls.size(), 2u);
    EXPECT_EQ(mLinkManager->calls[0].kind, "link");
    EXPECT_EQ(mLinkManager->calls[1].kind, "mux");
    EXPECT_EQ(mLinkManager->getCompositeState(), initial);
}

TEST_F(StateFilter, UnreportableLabelsQueueNothing) {
    mLinkManager = makePort(MuxState::Active, LinkState::Up);
    tethrond_test::LogCapture log;
    mLinkManager->postMuxStateEvent(MuxState::Wait);
    EXPECT_TRUE(log.records().empty()) << "Wait is never reported, but is no error";
    // MUX labels run from 0 to 4 (Wait), so 5 and -1 lie just outside on either side; for the
    // link, 2 is the first value past Down.
    mLinkManager->postMuxStateEvent(static_cast<MuxState::Label>(5));
    mLinkManager->postMuxStateEvent(static_cast<MuxState::Label>(-1));
    mLinkManager->getLinkStateMachine().postLinkStateEvent(static_cast<LinkState::Label>(2));
    // restart() rules out a stopped io_service as the reason for poll() returning 0, so 0 means
    // that no handler was queued.
    mIo.restart();
    EXPECT_EQ(mIo.poll(), 0u);

    auto muxWarnings = log.find("postMuxStateEvent: Ethernet4: ignoring MUX label ?");
    auto linkWarnings = log.find("postLinkStateEvent: Ethernet4: ignoring link label ?");
    EXPECT_EQ(muxWarnings.size(), 2u);
    EXPECT_EQ(linkWarnings.size(), 1u);
    EXPECT_EQ(log.records().size(), 3u);
    for (const auto& r : log.records()) EXPECT_EQ(r.severity, boost::log::trivial::warning) << r.message;
    EXPECT_EQ(muxLabel(), MuxState::Active);
    EXPECT_EQ(linkLabel(), LinkState::Up);
}

// Machines the link manager has not entered yet drop a report with an error
// line instead of following a null state.
TEST_F(StateFilter, ReportBeforeAnyStateIsDropped) {
    mLinkManager = makePort(MuxState::Active, LinkState::Up);
    // Separate machines, since those of mLinkManager are already in Active and Up; nothing calls
    // enterState on these two, so their current state is null.
    mux_state::MuxStateMachine mux(mLinkManager.get(), mStrand, *mPortConfig);
    link_state::LinkStateMachine link(mLinkManager.get(), mStrand, *mPortConfig);
    tethrond_test::LogCapture log;
    mux_state::MuxStateErrorEvent muxEvent;
    // postMuxStateEvent would reach the manager's own machine, so the event is handed to this one
    // directly and handled at once; the link report goes through the queue and needs the drain.
    mux.processEvent(muxEvent);
    link.postLinkStateEvent(LinkState::Down);
    drain();
    EXPECT_EQ(mux.getCurrentState(), nullptr);
    EXPECT_EQ(link.getCurrentState(), nullptr);
    EXPECT_EQ(log.count("Ethernet4: MUX state machine has no current state"), 1u);
    EXPECT_EQ(log.count("Ethernet4: link state machine has no current state"), 1u);
    EXPECT_TRUE(mLinkManager->calls.empty());
}

}  // namespace
