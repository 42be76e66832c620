// Prober state machines on a real strand: entry rules, the link manager's
// notifications (queued, in order, possibly stale), error paths and the
// prober news passed on to the link manager.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "LogCapture.h"
#include "PortFixture.h"
#include "RecordingLinkManager.h"
#include "common/MuxLogger.h"
#include "link_prober/LinkProberStateMachineActiveActive.h"
#include "link_prober/LinkProberStateMachineActiveStandby.h"

namespace {

using common::MuxPortConfig;
using link_prober::LinkProberState;
using link_prober::LinkProberStateMachineBase;
using tethrond_test::RecordingLinkManager;

// Posts prober events and news to state machines built for one port, then checks which state each
// side ends in and which calls reach a recording link manager. An event goes onto the machine's
// strand; its handler picks the next state and queues a notification, which runs as a later
// handler. Tests therefore post first, drive the io_service next and read the recorded calls last.
// The fixture keeps the port config as a member, so it outlives the link manager that a test holds
// locally. Several tests rely on the fixture's starting signal counts, under which one positive
// signal switches a state but one unknown signal does not.
class ProberMachine : public tethrond_test::PortFixture<> {
protected:
    // Link manager (and with it the machine) of a port of the given cable type.
    std::unique_ptr<RecordingLinkManager> makePort(MuxPortConfig::PortCableType cable, LinkProberState::Label initial) {
        // This assignment destroys the config of an earlier call, so the link manager built on
        // that config has to be gone before makePort is called again.
        mPortConfig = std::make_unique<MuxPortConfig>(mConfig, "Ethernet0", 0, cable);
        return std::make_unique<RecordingLinkManager>(
            mStrand, *mPortConfig,
            RecordingLinkManager::CompositeState{initial, mux_state::MuxState::Wait, link_state::LinkState::Down});
    }

    static int label(common::State* state) {
        // Null becomes -1, so a side without a state shows up as a failed comparison instead of a
        // null dereference. The cast holds for states of a prober machine.
        return state ? static_cast<LinkProberState*>(state)->getStateLabel() : -1;
    }

    std::unique_ptr<MuxPortConfig> mPortConfig;
};

TEST_F(ProberMachine, ChangeIsQueuedAndRunsAfterTheNewStateIsCurrent) {
    auto lm = makePort(MuxPortConfig::ActiveStandby, LinkProberState::Standby);
    auto machine = lm->getLinkProberStateMachinePtr();
    ASSERT_NE(dynamic_cast<link_prober::LinkProberStateMachineActiveStandby*>(machine.get()), nullptr);

    // One self signal has to be enough to leave Standby here; with a positive count of 2 the state
    // would only count it and no change would follow.
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpSelfEvent);
    EXPECT_EQ(label(machine->getCurrentState()), LinkProberState::Standby) << "posting must not run the event";

    // The event's handler alone: the state has changed, the link manager's
    // call is waiting on the strand.
    ASSERT_EQ(mIo.run_one(), 1u);
    EXPECT_EQ(label(machine->getCurrentState()), LinkProberState::Active);
    EXPECT_TRUE(lm->calls.empty());

    // run_one left the notification queued, so the io_service has not stopped and run() can
    // continue without a restart.
    mIo.run();
    ASSERT_EQ(lm->calls.size(), 1u);
    EXPECT_EQ(lm->calls[0].operation, "handleStateChange");
    EXPECT_EQ(lm->calls[0].label, LinkProberState::Active);
    EXPECT_EQ(lm->calls[0].currentLabel, LinkProberState::Active);
}

TEST_F(ProberMachine, StateChangeIsQueuedBeforeTheNewStateIsEntered) {
    // The link manager's strand lives on an io_service of its own, so what
    // the machine has queued for it can be seen at any moment.
    boost::asio::io_service linkManagerIo;
    boost::asio::io_service::strand linkManagerStrand(linkManagerIo);
    mPortConfig = std::make_unique<MuxPortConfig>(mConfig, "Ethernet0", 0, MuxPortConfig::ActiveStandby);
    RecordingLinkManager lm(linkManagerStrand, *mPortConfig,
                            {LinkProberState::Unknown, mux_state::MuxState::Wait, link_state::LinkState::Down});
    // A second machine beside the one the link manager owns: its events run on mStrand and mIo,
    // its notifications on linkManagerIo. Declared after lm, it is destroyed first and cannot be
    // left with a dangling pointer to it.
    link_prober::LinkProberStateMachineActiveStandby machine(&lm, mStrand, *mPortConfig);
    machine.enterState(LinkProberState::Standby);
    // The recorder has to read the current label from this machine instead of its own.
    lm.observe(&machine);

    // Entering Active writes Active's resetState line: at that moment the
    // notification must already be waiting.
    int entries = 0;
    size_t queuedAtEntry = 0;
    // The callback runs while the line is being written, in the middle of the machine's
    // transition, which is the one moment when the order of queueing and entering can be seen.
    tethrond_test::LogCapture log([&](const tethrond_test::LogRecord& r) {
        if (r.message.rfind("link_prober/ActiveState.cpp:", 0) == 0 &&
            r.message.find(" resetState: ") != std::string::npos) {
            ++entries;
            // poll() runs what is ready without blocking and returns how many handlers ran. A
            // notification posted after the entry would give 0 here. It also delivers the call, so
            // linkManagerIo needs no run of its own before lm.calls is read.
            queuedAtEntry = linkManagerIo.poll();
        }
    });
    machine.postProberEvent(LinkProberStateMachineBase::mIcmpSelfEvent);
    mIo.run();

    EXPECT_EQ(entries, 1);
    EXPECT_EQ(queuedAtEntry, 1u);
    ASSERT_EQ(lm.calls.size(), 1u);
    EXPECT_EQ(lm.calls[0].label, LinkProberState::Active);
}

TEST_F(ProberMachine, BackToBackChangesQueueBothLabelsInOrder) {
    auto lm = makePort(MuxPortConfig::ActiveStandby, LinkProberState::Active);
    auto machine = lm->getLinkProberStateMachinePtr();
    // Both events are on the strand before anything runs, and each notification joins the queue
    // behind them. The order is peer event (Active to Standby), self event (Standby to Active),
    // Standby notification, Active notification, so the first notification runs when Active is
    // current again.
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpPeerEvent);
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpSelfEvent);
    mIo.run();

    ASSERT_EQ(lm->calls.size(), 2u);
    EXPECT_EQ(lm->calls[0].label, LinkProberState::Standby);
    // Already stale when it runs: the link manager must compare.
    EXPECT_EQ(lm->calls[0].currentLabel, LinkProberState::Active);
    EXPECT_EQ(lm->calls[1].label, LinkProberState::Active);
    EXPECT_EQ(lm->calls[1].currentLabel, LinkProberState::Active);
}

TEST_F(ProberMachine, StayingQueuesNothing) {
    auto lm = makePort(MuxPortConfig::ActiveStandby, LinkProberState::Active);
    auto machine = lm->getLinkProberStateMachinePtr();
    // Self events in Active keep it there, and a state that stays sends no notification however
    // often the event repeats.
    for (int i = 0; i < 3; ++i) {
        machine->postProberEvent(LinkProberStateMachineBase::mIcmpSelfEvent);
    }
    // One miss is counted but stays below the negative count, so the state holds and the counter
    // reads 1.
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpUnknownEvent);
    mIo.run();
    EXPECT_TRUE(lm->calls.empty());
    EXPECT_EQ(machine->getActiveState()->getUnknownCount(), 1);
}

TEST_F(ProberMachine, UnhandledEventLogsBothErrorLinesAndChangesNothing) {
    auto lm = makePort(MuxPortConfig::ActiveActive, LinkProberState::Wait);
    auto machine = lm->getLinkProberStateMachinePtr();
    // A peer state made current on the self side cannot take self events.
    machine->setCurrentState(machine->getPeerWaitState());
    // With a threshold of 5 the single peer-unknown event below is counted and causes no peer
    // change, so the empty call list says something about the refused self event alone.
    mConfig.setNegativeSignalCount(5);
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpPeerUnknownEvent);  // peer side: PeerWait counts
    tethrond_test::LogCapture log;
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpSelfEvent);
    mIo.run();

    EXPECT_EQ(label(machine->getCurrentState()), LinkProberState::PeerWait);
    EXPECT_TRUE(lm->calls.empty());
    std::vector<std::string> errors;
    for (const auto& r : log.records()) {
        // The peer-side event runs under the same capture and may write lines of its own, so the
        // records are filtered by severity.
        if (r.severity == boost::log::trivial::error) errors.push_back(r.message);
    }
    // The order matters: the state's handler reports first and returns null, then the machine
    // reports that the event was not handled. The 4 in the second message is the label of
    // PeerWait.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("link_prober/LinkProberState.cpp:"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(" handleEvent: Ethernet0"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("link_prober/LinkProberStateMachineBase.cpp:"), std::string::npos) << errors[1];
    EXPECT_NE(errors[1].find(" processEvent: Ethernet0: link prober state 4 could not handle event"), std::string::npos)
        << errors[1];
}

TEST_F(ProberMachine, EventBeforeAnyStateIsDroppedWithAnError) {
    mPortConfig = std::make_unique<MuxPortConfig>(mConfig, "Ethernet0", 0, MuxPortConfig::ActiveStandby);
    auto lm = std::make_unique<RecordingLinkManager>(
        mStrand, *mPortConfig,
        RecordingLinkManager::CompositeState{LinkProberState::Wait, mux_state::MuxState::Wait,
                                             link_state::LinkState::Down});
    // No enter call is made, so both sides are still null. The active-active type is used because
    // it has a peer side to miss; the active-standby machine ignores peer events instead of
    // reporting an error.
    link_prober::LinkProberStateMachineActiveActive fresh(lm.get(), mStrand, *mPortConfig);
    tethrond_test::LogCapture log;
    fresh.postProberEvent(LinkProberStateMachineBase::mIcmpSelfEvent);
    fresh.postProberEvent(LinkProberStateMachineBase::mIcmpPeerActiveEvent);
    mIo.run();
    EXPECT_EQ(log.count("has no current state"), 1u);
    EXPECT_EQ(log.count("has no current peer state"), 1u);
    EXPECT_EQ(fresh.getCurrentState(), nullptr);
}

TEST_F(ProberMachine, ActiveStandbyEntryAndPeerSide) {
    auto lm = makePort(MuxPortConfig::ActiveStandby, LinkProberState::Unknown);
    auto machine = lm->getLinkProberStateMachinePtr();
    struct Entry {
        int label;
        int expected;
    };
    // Each label is entered on the machine the previous row left. The four self labels lead to
    // their own states, while a peer label and the values 9 and -1, which name no self state, end
    // in Unknown.
    for (auto e : std::vector<Entry>{{LinkProberState::Active, 0},
                                     {LinkProberState::Standby, 1},
                                     {LinkProberState::Wait, 3},
                                     {LinkProberState::Unknown, 2},
                                     {LinkProberState::PeerActive, 2},
                                     {9, 2},
                                     {-1, 2}}) {
        machine->enterState(static_cast<LinkProberState::Label>(e.label));
        EXPECT_EQ(label(machine->getCurrentState()), e.expected) << "label " << e.label;
    }

    tethrond_test::LogCapture log;
    // This machine has no peer side: each peer event costs one debug line, the peer state stays
    // null and no notification is queued. Warnings or errors here would mean that the events count
    // as failures.
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpPeerActiveEvent);
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpHwPeerUnknownEvent);
    mIo.run();
    EXPECT_EQ(machine->getCurrentPeerState(), nullptr);
    machine->enterPeerState(LinkProberState::PeerActive);
    EXPECT_EQ(machine->getCurrentPeerState(), nullptr);
    EXPECT_TRUE(lm->calls.empty());
    for (const auto& r : log.records()) {
        EXPECT_EQ(r.severity, boost::log::trivial::debug) << r.message;
    }
    EXPECT_EQ(log.count("processEvent: Ethernet0"), 2u);
}

TEST_F(ProberMachine, ActiveActiveEntryRules) {
    auto lm = makePort(MuxPortConfig::ActiveActive, LinkProberState::Wait);
    auto machine = lm->getLinkProberStateMachinePtr();
    ASSERT_NE(dynamic_cast<link_prober::LinkProberStateMachineActiveActive*>(machine.get()), nullptr);
    EXPECT_EQ(label(machine->getCurrentState()), LinkProberState::Wait);
    EXPECT_EQ(label(machine->getCurrentPeerState()), LinkProberState::PeerWait);

    // Standby is not a state of the active-active self side, so asking for it leaves Active
    // current. The PeerWait request below is ignored for the same reason, as is Active on the peer
    // side.
    machine->enterState(LinkProberState::Active);
    machine->enterState(LinkProberState::Standby);
    EXPECT_EQ(label(machine->getCurrentState()), LinkProberState::Active);
    machine->enterState(LinkProberState::PeerWait);
    EXPECT_EQ(label(machine->getCurrentState()), LinkProberState::Active);

    machine->enterPeerState(LinkProberState::Active);
    EXPECT_EQ(label(machine->getCurrentPeerState()), LinkProberState::PeerWait);

    // Re-entering the current peer state keeps its counters.
    mConfig.setPositiveSignalCount(3);
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpPeerActiveEvent);
    mIo.run();
    EXPECT_EQ(machine->getPeerWaitState()->getPeerActiveCount(), 1);
    machine->enterPeerState(LinkProberState::PeerWait);
    EXPECT_EQ(machine->getPeerWaitState()->getPeerActiveCount(), 1);
    // Entering another one clears that one's counters.
    machine->enterPeerState(LinkProberState::PeerUnknown);
    EXPECT_EQ(label(machine->getCurrentPeerState()), LinkProberState::PeerUnknown);
    // The mIo.run() above would have delivered anything queued by the self-side entries before it.
    EXPECT_TRUE(lm->calls.empty()) << "entering notifies nobody";
}

TEST_F(ProberMachine, ActiveActivePeerChangeNotifiesPeerSide) {
    auto lm = makePort(MuxPortConfig::ActiveActive, LinkProberState::Wait);
    auto machine = lm->getLinkProberStateMachinePtr();
    // All three events run before the first notification. The peer side goes PeerWait, PeerActive,
    // PeerUnknown, so the call for PeerActive finds PeerUnknown current, while the self-side call
    // sits between the two peer calls in posting order.
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpPeerActiveEvent);     // PeerWait -> PeerActive
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpHwSelfEvent);         // Wait -> Active
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpHwPeerUnknownEvent);  // -> PeerUnknown
    mIo.run();
    ASSERT_EQ(lm->calls.size(), 3u);
    EXPECT_EQ(lm->calls[0].operation, "handlePeerStateChange");
    EXPECT_EQ(lm->calls[0].label, LinkProberState::PeerActive);
    EXPECT_EQ(lm->calls[0].currentLabel, LinkProberState::PeerUnknown);
    EXPECT_EQ(lm->calls[1].operation, "handleStateChange");
    EXPECT_EQ(lm->calls[1].label, LinkProberState::Active);
    EXPECT_EQ(lm->calls[2].operation, "handlePeerStateChange");
    EXPECT_EQ(lm->calls[2].label, LinkProberState::PeerUnknown);
}

// Posts a request event as the prober does: a fresh tag of the type.
template <typename Event>
void postRequest(LinkProberStateMachineBase& m) {
    // e is gone before mIo.run() handles the request, so the queued handler must not depend on the
    // caller's object.
    Event e;
    m.postProberEvent(e);
}

// What each machine passes on to its link manager.
struct News {
    const char* name;
    // Puts the work on the strand without running it; the test runs it afterwards.
    std::function<void(LinkProberStateMachineBase&)> post;
    const char* activeStandby;  // expected link manager operation, "" for none
    const char* activeActive;
    // Arguments of the call as the recorder writes them; compared only when an operation is
    // expected.
    const char* detail;
};

TEST_F(ProberMachine, NewsReachesTheLinkManagerByCableType) {
    const std::vector<News> table = {
        {"SuspendTimerExpired", postRequest<link_prober::SuspendTimerExpiredEvent>, "handleSuspendTimerExpiry",
         "handleSuspendTimerExpiry", ""},
        {"SwitchActiveCommandComplete", postRequest<link_prober::SwitchActiveCommandCompleteEvent>,
         "handleSwitchActiveCommandCompletion", "", ""},
        {"SwitchActiveRequest", postRequest<link_prober::SwitchActiveRequestEvent>, "handleSwitchActiveRequestEvent",
         "", ""},
        {"MuxProbeRequest", postRequest<link_prober::MuxProbeRequestEvent>, "", "handleMuxProbeRequestEvent", ""},
        {"MacAddress",
         [](LinkProberStateMachineBase& m) {
             // The address and loss-ratio handlers are called directly and not through an event,
             // so the test has to bring them onto the strand itself. The captured machine lives
             // until the end of the iteration, after mIo.run() has returned.
             boost::asio::post(m.getStrand(), [&m] {
                 m.handleMackAddressUpdate({0x00, 0x11, 0x22, 0x33, 0x44, 0xff});
             });
         },
         "handleGetServerMacAddressNotification", "", "0.17.34.51.68.255."},
        {"PckLossRatio",
         [](LinkProberStateMachineBase& m) {
             // The first number exceeds 32 bits and the second is the largest unsigned 64-bit
             // value, so a narrower or signed type anywhere on the way would change the recorded
             // text.
             boost::asio::post(m.getStrand(),
                               [&m] { m.handlePckLossRatioUpdate(5000000000ULL, 18446744073709551615ULL); });
         },
         "handlePostPckLossRatioNotification", "handlePostPckLossRatioNotification", "5000000000/18446744073709551615"},
    };
    for (auto cable : {MuxPortConfig::ActiveStandby, MuxPortConfig::ActiveActive}) {
        for (const auto& news : table) {
            SCOPED_TRACE(std::string(news.name) + (cable == MuxPortConfig::ActiveStandby ? " AS" : " AA"));
            // run() leaves the io_service stopped once it is out of work, and without a restart
            // the handlers of the next row would not run.
            mIo.restart();
            auto lm = makePort(cable, LinkProberState::Wait);
            auto machine = lm->getLinkProberStateMachinePtr();
            // Opened after makePort, so lines written while the port is being built are not
            // counted.
            tethrond_test::LogCapture log;
            news.post(*machine);
            mIo.run();
            std::string expected = cable == MuxPortConfig::ActiveStandby ? news.activeStandby : news.activeActive;
            if (expected.empty()) {
                EXPECT_TRUE(lm->calls.empty());
                EXPECT_EQ(log.count("Ethernet0"), 1u) << "the base writes its debug line";
            } else {
                ASSERT_EQ(lm->calls.size(), 1u);
                EXPECT_EQ(lm->calls[0].operation, expected);
                EXPECT_EQ(lm->calls[0].detail, news.detail);
                EXPECT_TRUE(log.records().empty()) << "passing on writes no log line";
            }
            // News is passed on beside the state handling and must not move the state.
            EXPECT_EQ(label(machine->getCurrentState()), LinkProberState::Wait);
        }
    }
}

}  // namespace
