// Active-standby link manager over whole sequences with the defaults: the
// prober's verdicts come through the real prober state machine, MUX and
// link reports through the real MUX and link state machines, and what
// reaches the databases and the prober is read back.
#include <string>
#include <vector>

#include "ActiveStandbyFixture.h"

namespace {

using namespace tethrond_test;
using Mode = common::MuxPortConfig::Mode;

class ActiveStandbySequenceTest : public ActiveStandbyFixture {
public:
    // Heartbeat results through the prober state machine until it reports
    // target to the link manager (whose cell may move it on at once).
    void proberTo(P target) {
        auto machine = mLm->getLinkProberStateMachinePtr();
        const std::string line = std::string("Received link prober event, new state: ") +
                                 link_manager::labelName(link_manager::ProberLabelNames, target);
        const size_t reported = mLog.count(line);
        for (int i = 0; i < 10 && mLog.count(line) == reported; ++i) {
            switch (target) {
                case P::Unknown:
                    machine->postProberEvent(link_prober::LinkProberStateMachineBase::mIcmpUnknownEvent);
                    break;
                case P::Active:
                    machine->postProberEvent(link_prober::LinkProberStateMachineBase::mIcmpSelfEvent);
                    break;
                default:
                    machine->postProberEvent(link_prober::LinkProberStateMachineBase::mIcmpPeerEvent);
                    break;
            }
            drain();
        }
        ASSERT_EQ(mLog.count(line), reported + 1);
    }
    std::vector<std::string> suspensions() {
        std::vector<std::string> found;
        for (const auto& call : takeProberCalls()) {
            if (call.rfind("suspendTxProbes ", 0) == 0) found.push_back(call.substr(16));
        }
        return found;
    }
};

TEST_F(ActiveStandbySequenceTest, HeartbeatLossOnTheStandbyTorTakesTheMux) {
    activate(M::Standby, L::Up);
    mLm->handleDefaultRouteStateNotification(link_manager::OK);
    takeWrites();
    const auto before = now();
    proberTo(P::Unknown);
    const auto after = now();
    auto writes = takeWrites();
    EXPECT_TRUE(has(writes, "mux active"));
    EXPECT_TRUE(has(writes, "cause Peer_Heartbeat_Missing"));
    EXPECT_TRUE(has(writes, "metrics active start"));
    EXPECT_TRUE(has(writes, "prober link_prober_unknown_start"));
    EXPECT_TRUE(has(writes, "prober link_prober_wait_start"));
    EXPECT_EQ(state(), triple(P::Wait, M::Wait, L::Up));
    EXPECT_EQ(armedFor(mLm->getMuxWaitTimer(), before, after, 38400), 38400);
    EXPECT_EQ(mLm->getLabel(), link_manager::Unhealthy);

    // The switch lands: the end metric is posted once, the MUX is Active,
    // and the heartbeats coming back make the port healthy.
    mLm->handleMuxStateNotification(M::Active);
    drain();
    EXPECT_EQ(mLog.count("Received unsolicited MUX state change notification!"), 0u);
    EXPECT_EQ(state(), triple(P::Wait, M::Active, L::Up));
    EXPECT_TRUE(mLm->isOscillationTimerArmed());
    proberTo(P::Active);
    writes = takeWrites();
    EXPECT_EQ(countOf(writes, "metrics active end"), 1u);
    EXPECT_EQ(state(), triple(P::Active, M::Active, L::Up));
    EXPECT_FALSE(mLm->isOscillationTimerArmed());
    EXPECT_EQ(mLm->getLabel(), link_manager::Healthy);
}

TEST_F(ActiveStandbySequenceTest, SuspensionsOfUnknownActiveUpDouble) {
    activate(M::Active, L::Up);
    proberTo(P::Unknown);
    std::vector<std::string> seen = suspensions();
    for (int i = 0; i < 8; ++i) {
        // The suspension ends: the MUX is probed and answers Active again.
        mLm->handleSuspendTimerExpiry();
        EXPECT_EQ(std::get<1>(state()), M::Wait);
        mLm->handleProbeMuxStateNotification(M::Active);
        drain();
        const auto more = suspensions();
        seen.insert(seen.end(), more.begin(), more.end());
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"400", "800", "1600", "3200", "6400", "12800", "25600", "51200", "51200"}));
    EXPECT_EQ(mLog.count("Received unsolicited MUX state probe notification!"), 0u);

    // A reset request in that state starts again from the base span.
    mLm->handleResetSuspendTimer();
    EXPECT_EQ(mLm->mSuspendBackoffFactor, 1u);
    EXPECT_TRUE(has(takeProberCalls(), "resumeTxProbes"));
}

TEST_F(ActiveStandbySequenceTest, ActiveUnknownUpSwitchesOnTheThirdRun) {
    activate(M::Active, L::Up);
    mLm->handleMuxStateNotification(M::Unknown);
    drain();
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(mLm->mActiveUnknownUpRuns, uint32_t(run));
        const auto writes = takeWrites();
        EXPECT_EQ(has(writes, "mux active"), run == 3);
        EXPECT_EQ(has(writes, "cause Hardware_State_Unknown"), run == 3);
        EXPECT_EQ(has(writes, "probe"), run < 3);
        EXPECT_EQ(mLm->waitCause(), run < 3 ? 2 : 1);
        mLm->handleProbeMuxStateNotification(M::Unknown);
        drain();
    }
}

// In a mode other than auto every switch that is not forced probes the
// MUX instead, with no switch request and no cause.
TEST_F(ActiveStandbySequenceTest, ModeManualTurnsEverySwitchIntoAProbe) {
    struct Case {
        const char* name;
        M mux;
        std::function<void(ActiveStandbySequenceTest&)> trigger;
    };
    const std::vector<Case> cases = {
        {"heartbeat loss", M::Standby, [](ActiveStandbySequenceTest& t) { t.proberTo(P::Unknown); }},
        {"link down", M::Active, [](ActiveStandbySequenceTest& t) { t.mLm->handleVobsLinkStateNotification(L::Down); }},
        {"peer link down", M::Standby,
         [](ActiveStandbySequenceTest& t) { t.mLm->handlePeerLinkStateNotification(L::Down); }},
        {"switch-active request", M::Standby,
         [](ActiveStandbySequenceTest& t) { t.mLm->handleSwitchActiveRequestEvent(); }},
        {"configured active", M::Standby,
         [](ActiveStandbySequenceTest& t) {
             t.mLm->handleMuxConfigNotification(Mode::Active);
             EXPECT_EQ(t.mPort->getMuxPortConfig().getMode(), Mode::Active);
         }},
        {"hardware unknown", M::Active,
         [](ActiveStandbySequenceTest& t) {
             t.mLm->mActiveUnknownUpRuns = 2;
             t.mLm->handleMuxStateNotification(M::Unknown);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makePort();
        mPort->getMuxPortConfig().setMode(Mode::Manual);
        activate(c.mux, L::Up);
        mLm->handleDefaultRouteStateNotification(link_manager::OK);
        takeWrites();
        c.trigger(*this);
        drain();
        const auto writes = takeWrites();
        EXPECT_TRUE(has(writes, "probe"));
        EXPECT_FALSE(has(writes, "mux active") || has(writes, "mux standby"));
        for (const auto& w : writes) EXPECT_NE(w.rfind("cause ", 0), 0u) << w;
        EXPECT_EQ(mLog.count("Switching MUX state to"), 0u);
        EXPECT_EQ(mLm->waitCause(), 2);
    }
}

TEST_F(ActiveStandbySequenceTest, ModeChangeInWaitWaitsAndTheLastWins) {
    activate(M::Standby, L::Up);
    mLm->handleSwitchActiveRequestEvent();
    ASSERT_EQ(std::get<1>(state()), M::Wait);
    mLm->handleMuxConfigNotification(Mode::Active);
    mLm->handleMuxConfigNotification(Mode::Standby);
    EXPECT_TRUE(mLm->isModeChangePending());
    EXPECT_EQ(mLm->getPendingMode(), Mode::Standby);
    EXPECT_EQ(mPort->getMuxPortConfig().getMode(), Mode::Auto);
    EXPECT_EQ(mLog.count("Ethernet0: Mux state: Wait , mux mode config change is pending. "), 2u);
    takeProberCalls();

    // The MUX leaves Wait: standby is applied, asking the peer to take it.
    mLm->handleMuxStateNotification(M::Active);
    drain();
    EXPECT_FALSE(mLm->isModeChangePending());
    EXPECT_EQ(mPort->getMuxPortConfig().getMode(), Mode::Standby);
    EXPECT_EQ(countOf(takeProberCalls(), "sendPeerSwitchActiveCommand"), 1u);
    EXPECT_EQ(mLog.count("Ethernet0: Mux state: Active . Execute pending MUX mode config change."), 1u);
}

TEST_F(ActiveStandbySequenceTest, ModeStandbyHandsTheMuxToThePeer) {
    activate(M::Active, L::Up);
    mLm->handleMuxConfigNotification(Mode::Standby);
    EXPECT_EQ(countOf(takeProberCalls(), "sendPeerSwitchActiveCommand"), 1u);
    EXPECT_FALSE(has(takeWrites(), "mux standby"));
    // Sent: this ToR forces its own request, although the mode is no longer auto.
    mLm->handleSwitchActiveCommandCompletion();
    auto writes = takeWrites();
    EXPECT_TRUE(has(writes, "mux standby"));
    EXPECT_TRUE(has(writes, "cause Config_Mux_Mode"));
    EXPECT_EQ(state(), triple(P::Wait, M::Wait, L::Up));

    // Standby while already Standby: no command, the probe timer with factor 1.
    makePort();
    activate(M::Standby, L::Up);
    const auto before = now();
    mLm->handleMuxConfigNotification(Mode::Standby);
    EXPECT_EQ(armedFor(mLm->getMuxProbeTimer(), before, now(), 300), 300);
    EXPECT_FALSE(has(takeProberCalls(), "sendPeerSwitchActiveCommand"));
}

TEST_F(ActiveStandbySequenceTest, SwitchActiveRequestFromThePeer) {
    activate(M::Standby, L::Up);
    mLm->handleSwitchActiveRequestEvent();
    auto writes = takeWrites();
    EXPECT_TRUE(has(writes, "mux active"));
    EXPECT_TRUE(has(writes, "cause Tlv_Switch_Active_Command"));
    EXPECT_EQ(std::get<0>(state()), P::Wait);
    // Already Wait, or Active: nothing more.
    mLm->handleSwitchActiveRequestEvent();
    makePort();
    activate(M::Active, L::Up);
    mLm->handleSwitchActiveRequestEvent();
    EXPECT_FALSE(has(takeWrites(), "mux active"));
}

TEST_F(ActiveStandbySequenceTest, StateDatabaseReadThatDisagreesForcesTheMux) {
    activate(M::Active, L::Up);
    mPort->getMuxPortConfig().setMode(Mode::Manual);
    mLm->handleGetMuxStateNotification(M::Standby);
    auto writes = takeWrites();
    EXPECT_TRUE(has(writes, "mux active"));
    EXPECT_TRUE(has(writes, "cause Matching_Hardware_State"));
    EXPECT_EQ(mLog.count("Ethernet0: Switching MUX state from 'Standby' to 'Active' to match tethrond/plimd state"),
              1u);
    // In Wait the read is ignored; once the switch landed an agreeing read too.
    mLm->handleGetMuxStateNotification(M::Standby);
    EXPECT_TRUE(takeWrites().empty());
    mLm->handleMuxStateNotification(M::Active);
    drain();
    takeWrites();
    mLm->handleGetMuxStateNotification(M::Active);
    EXPECT_TRUE(takeWrites().empty());
    // With the MUX Unknown as well.
    mLm->force(P::Active, M::Unknown, L::Up);
    mLm->handleGetMuxStateNotification(M::Standby);
    EXPECT_TRUE(takeWrites().empty());
}

TEST_F(ActiveStandbySequenceTest, UnansweredProbeHandsOverAndUnansweredSwitchOnlyLogs) {
    mConfig.setTimeoutIpv4_msec(1);
    mConfig.setNegativeSignalCount(1);
    activate(M::Active, L::Up);
    // The MUX turns Unknown: (Active, Unknown, Up) probes it.
    mLm->mActiveUnknownUpRuns = 5;
    mLm->handleMuxStateNotification(M::Unknown);
    drain();
    ASSERT_EQ(mLm->waitCause(), 2);
    ASSERT_TRUE(runUntil([&] { return has(mProberCalls, "sendPeerSwitchActiveCommand"); }));
    EXPECT_EQ(
        mLog.count("Ethernet0: plimd timed out responding to tethrond, current state: (P: Active, M: Wait, L: Up)"),
        1u);
    mLm->handleSwitchActiveCommandCompletion();
    auto writes = takeWrites();
    EXPECT_TRUE(has(writes, "mux standby"));
    EXPECT_TRUE(has(writes, "cause Transceiver_Daemon_Timeout"));

    // The switch request is not answered either: logged, MUX left in Wait.
    takeProberCalls();
    ASSERT_TRUE(runUntil([&] { return mLog.count("pivrand timed out responding to tethrond") == 1; }));
    EXPECT_EQ(std::get<1>(state()), M::Wait);
    EXPECT_FALSE(has(takeProberCalls(), "sendPeerSwitchActiveCommand"));
}

TEST_F(ActiveStandbySequenceTest, TimedOscillationOnlyWhenEnabled) {
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        mConfig.setOscillationEnabled(enabled);
        mConfig.setOscillationInterval_sec(0);
        makePort();
        activate(M::Active, L::Up);
        mLm->force(P::Wait, M::Active, L::Up);
        mLm->proberReports(P::Wait);
        ASSERT_TRUE(mLm->isOscillationTimerArmed());
        EXPECT_EQ(mLog.count("Ethernet0: start the oscillation timer"), 1u);
        ASSERT_TRUE(runUntil([&] { return !mLm->isOscillationTimerArmed(); }));
        const auto writes = takeWrites();
        EXPECT_EQ(has(writes, "mux standby"), enabled);
        EXPECT_EQ(has(writes, "cause Timed_Oscillation"), enabled);
    }
}

// A cancelled completion does only its reset and never probes; the
// completion of an oscillation arm that a later arm replaced leaves the
// later one armed.
TEST_F(ActiveStandbySequenceTest, CancelledTimersOnlyReset) {
    activate(M::Active, L::Up);
    mLm->force(P::Wait, M::Standby, L::Up);
    mLm->mWaitStandbyProbeFactor = 8;
    mLm->startMuxProbeTimer(1);
    mLm->getMuxProbeTimer().cancel();
    drain();
    EXPECT_EQ(mLm->mWaitStandbyProbeFactor, 8u);
    mLm->force(P::Standby, M::Active, L::Up);
    mLm->startMuxProbeTimer(1);
    mLm->startMuxProbeTimer(1);  // re-arming cancels the first wait
    drain();
    EXPECT_EQ(mLm->mWaitStandbyProbeFactor, 1u);
    EXPECT_EQ(std::get<1>(state()), M::Active);
    EXPECT_FALSE(has(takeWrites(), "probe"));

    mLm->startOscillationTimer();
    mLm->tryCancelOscillationTimerIfAlive();
    mLm->startOscillationTimer();
    drain();
    EXPECT_TRUE(mLm->isOscillationTimerArmed());
    EXPECT_EQ(mLm->getOscillationTimer().cancel(), 1u);
}

TEST_F(ActiveStandbySequenceTest, MissingDefaultRouteShutsHeartbeatsInAutoAndStandby) {
    struct Case {
        Mode mode;
        const char* onMissing;
    };
    const Case cases[] = {{Mode::Auto, "shutdownTxProbes"},
                          {Mode::Standby, "shutdownTxProbes"},
                          {Mode::Manual, "restartTxProbes"},
                          {Mode::Active, "restartTxProbes"}};
    mConfig.setDefaultRouteFeatureEnabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onMissing + std::to_string(c.mode));
        makePort();
        mPort->getMuxPortConfig().setMode(c.mode);
        activate(M::Active, L::Up);
        mLm->handleDefaultRouteStateNotification(link_manager::NA);
        EXPECT_EQ(takeProberCalls(), std::vector<std::string>{c.onMissing});
        EXPECT_EQ(mLm->getLabel(), link_manager::Unhealthy);
        // The route returns: the prober label follows the MUX, heartbeats restart.
        mLm->force(P::Wait, M::Active, L::Up);
        mLm->handleDefaultRouteStateNotification(link_manager::OK);
        EXPECT_EQ(state(), triple(P::Active, M::Active, L::Up));
        EXPECT_TRUE(has(takeProberCalls(), "restartTxProbes"));
        EXPECT_EQ(mLm->getLabel(), link_manager::Healthy);
    }
}

TEST_F(ActiveStandbySequenceTest, UnsolicitedReportsAreLoggedAndProcessed) {
    activate(M::Active, L::Up);
    mLm->handleProbeMuxStateNotification(M::Standby);
    drain();
    EXPECT_EQ(mLog.count("Ethernet0: Received unsolicited MUX state probe notification!"), 1u);
    EXPECT_EQ(std::get<1>(state()), M::Standby);
    mLm->handleMuxStateNotification(M::Active);
    drain();
    EXPECT_EQ(mLog.count("Ethernet0: Received unsolicited MUX state change notification!"), 1u);
    EXPECT_EQ(std::get<1>(state()), M::Active);
    EXPECT_TRUE(has(takeProberCalls(), "sendHeartbeatIfPeerSoftware"));
}

// An unsolicited "error" of the MUX on a healthy standby ToR: the port is
// unhealthy and the MUX is probed again on the back-off timer, twice as
// late for each error in a row, until an answer puts it back.
TEST_F(ActiveStandbySequenceTest, UnsolicitedMuxErrorIsProbedAgainUntilItClears) {
    mConfig.setTimeoutIpv4_msec(5);
    mConfig.setNegativeSignalCount(2);
    activate(M::Standby, L::Up);
    mLm->handleDefaultRouteStateNotification(link_manager::OK);
    drain();
    ASSERT_EQ(mLm->getLabel(), link_manager::Healthy);
    auto errorProbedAfter = [&](int64_t expected_msec) {
        takeWrites();
        const auto before = now();
        mLm->handleMuxStateNotification(M::Error);
        drain();
        const auto after = now();
        EXPECT_EQ(state(), triple(P::Standby, M::Error, L::Up));
        EXPECT_EQ(mLm->getLabel(), link_manager::Unhealthy);
        const auto expiry = mLm->getMuxProbeTimer().expires_at();
        EXPECT_GE(expiry, before + boost::posix_time::milliseconds(expected_msec));
        EXPECT_LE(expiry, after + boost::posix_time::milliseconds(expected_msec));
        ASSERT_TRUE(runUntil([&] { return has(mDb->writes, "probe"); }));
        EXPECT_EQ(std::get<1>(state()), M::Wait);
        EXPECT_EQ(mLm->waitCause(), 2);
    };
    errorProbedAfter(10);
    // The cable still reports the error.
    errorProbedAfter(20);
    // The cable daemon's answer: the error is over, nothing switched.
    mLm->handleProbeMuxStateNotification(M::Standby);
    drain();
    EXPECT_EQ(state(), triple(P::Standby, M::Standby, L::Up));
    EXPECT_EQ(mLm->getLabel(), link_manager::Healthy);
    EXPECT_FALSE(has(takeWrites(), "mux active"));
    // A later error starts the back-off afresh.
    errorProbedAfter(10);
}

// A run that starts from the cable's report has asked for nothing: once the
// heartbeats confirm the MUX, it writes the request it has, once, with no
// switch metrics or cause.
TEST_F(ActiveStandbySequenceTest, FirstHealthyStateWritesTheRequestItHasOnce) {
    mLm->handleVobsBladeIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.2"));
    mLm->handleMuxStateNotification(M::Standby);
    mLm->handleVobsLinkStateNotification(L::Up);
    drain();
    ASSERT_EQ(mLm->getLabel(), link_manager::Healthy);
    auto writes = takeWrites();
    EXPECT_EQ(countOf(writes, "mux standby"), 1u);
    for (const auto& w : writes) {
        EXPECT_NE(w.rfind("metrics", 0), 0u) << w;
        EXPECT_NE(w.rfind("cause", 0), 0u) << w;
    }
    // Unhealthy and healthy again: no second request.
    proberTo(P::Unknown);
    mLm->handleMuxStateNotification(M::Standby);
    drain();
    proberTo(P::Standby);
    writes = takeWrites();
    EXPECT_FALSE(has(writes, "mux standby"));
}

TEST_F(ActiveStandbySequenceTest, PacketLossCounts) {
    activate(M::Active, L::Up);
    mLm->handlePostPckLossRatioNotification(3, 1000);
    EXPECT_EQ(takeWrites(), std::vector<std::string>{"loss 3/1000"});
    mLm->handleResetLinkProberPckLossCount();
    EXPECT_EQ(takeProberCalls(), std::vector<std::string>{"resetIcmpPacketCounts"});
}

}  // namespace
