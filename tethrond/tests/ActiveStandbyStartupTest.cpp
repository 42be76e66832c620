// Active-standby link manager: start-up in every arrival order, MUX
// answers before the machine runs, prober calls made before the prober
// exists, the warm-restart step, the label handlers, the health label and
// input outside the enumerations.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "ActiveStandbyFixture.h"
#include "common/MuxException.h"

namespace {

using namespace tethrond_test;

// Drives a link manager through its handlers and compares what comes out: the composite of prober,
// MUX and link labels, the recorded database writes and prober calls, and the log. Start-up tests
// deliver address, MUX and link by hand, since activation waits for the last of the three; tests
// that need a running port call activate() first. The take functions hand over what was recorded
// since the last call, so a later check sees later steps alone. makePort() starts over on a fresh
// port, but mConfig and mManager keep their values across it.
class ActiveStandbyStartupTest : public ActiveStandbyFixture {};

TEST_F(ActiveStandbyStartupTest, EveryArrivalOrderActivatesOnce) {
    const std::vector<std::function<void(OpenActiveStandby&)>> arrivals = {
        [](OpenActiveStandby& lm) { lm.handleVobsBladeIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.2")); },
        [](OpenActiveStandby& lm) { lm.handleMuxStateNotification(M::Active); },
        [](OpenActiveStandby& lm) { lm.handleVobsLinkStateNotification(L::Up); },
    };
    // next_permutation goes through the arrangements in ascending order and returns false after
    // the last, so the list must start sorted for the loop to see 3! = 6 orders.
    std::vector<int> order = {0, 1, 2};
    int orders = 0;
    do {
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        // An order needs its own port: the counts below are 1 per port, and a port already
        // activated would report isInitialized() from the first arrival.
        makePort();
        for (size_t i = 0; i < order.size(); ++i) {
            arrivals[order[i]](*mLm);
            // i == 2 is the third arrival, so a port that activates with two of the three known
            // fails here, as does one that stays idle.
            EXPECT_EQ(mLm->isInitialized(), i == 2);
        }
        // Repeats after activation go through the state machines instead.
        for (const auto& arrive : arrivals) arrive(*mLm);
        // Drained before the records are taken, so that work still queued by the repeats is
        // counted too.
        drain();
        const auto calls = takeProberCalls();
        EXPECT_EQ(countOf(calls, "initialize"), 1u);
        EXPECT_EQ(countOf(calls, "startProbing"), 1u);
        // find returns end() for a missing call, which would satisfy this comparison if
        // startProbing were absent; the two counts above rule that out.
        EXPECT_LT(std::find(calls.begin(), calls.end(), "initialize"),
                  std::find(calls.begin(), calls.end(), "startProbing"));
        EXPECT_EQ(mProbersMade, 1);
        EXPECT_EQ(state(), triple(P::Active, M::Active, L::Up));
        EXPECT_EQ(mLm->getLabel(), link_manager::Healthy);
        // One write for six arrivals: the repeats leave the label as it is.
        EXPECT_EQ(countOf(takeWrites(), "tethron healthy"), 1u);
        EXPECT_EQ(mLog.count("Ethernet0: MUX port link prober initialized with server IP: 192.0.2.2, server MAC: "
                             "00:00:00:00:00:00"),
                  1u);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 6);
}

TEST_F(ActiveStandbyStartupTest, MuxAnswersBeforeActivation) {
    // A probe answer of Unknown makes the MUX known at once.
    mLm->handleProbeMuxStateNotification(M::Unknown);
    EXPECT_TRUE(mLm->getComponentInitState().test(link_manager::LinkManagerStateMachineBase::MuxStateComponent));
    EXPECT_EQ(std::get<1>(state()), M::Unknown);
    EXPECT_EQ(mLog.count("Ethernet0: plimd reports MUX state as 'Unknown' during init. phase!"), 1u);

    // Any other answer is requested as the MUX state and waits for the report.
    makePort();
    mLm->handleProbeMuxStateNotification(M::Standby);
    EXPECT_FALSE(mLm->getComponentInitState().test(link_manager::LinkManagerStateMachineBase::MuxStateComponent));
    EXPECT_EQ(std::get<1>(state()), M::Wait);
    // Cause 1 marks a wait for the answer to a switch request; cause 2, seen below, marks a wait
    // for the answer to a probe.
    EXPECT_EQ(mLm->waitCause(), 1);
    EXPECT_EQ(takeWrites(), std::vector<std::string>{"mux standby"});
    // cancel() returns the number of waits it aborted, so 0 shows that this early request armed no
    // timeout.
    EXPECT_EQ(mLm->getMuxWaitTimer().cancel(), 0u);
    EXPECT_EQ(mLog.count("Ethernet0: Initializing MUX state 'Standby' to match plimd state"), 1u);

    // A report of Unknown probes again; a known label is entered.
    const auto before = now();
    mLm->handleMuxStateNotification(M::Unknown);
    // The probe does arm the timer: 100 ms interval * 3 signals * 128 = 38400 ms. Two clock
    // readings bracket the handler because the exact moment of arming is not known.
    EXPECT_EQ(armedFor(mLm->getMuxWaitTimer(), before, now(), 38400), 38400);
    EXPECT_EQ(mLm->waitCause(), 2);
    EXPECT_EQ(takeWrites(), std::vector<std::string>{"probe"});
    mLm->handleMuxStateNotification(M::Standby);
    EXPECT_EQ(std::get<1>(state()), M::Standby);
    EXPECT_TRUE(mLm->getComponentInitState().test(link_manager::LinkManagerStateMachineBase::MuxStateComponent));
}

// A port without a usable server address: every prober operation its
// handlers reach is skipped with a warning, and the port runs on.
TEST_F(ActiveStandbyStartupTest, ProberCallsBeforeTheProberExistAreSkipped) {
    // operation is the name expected in the warning; run brings a port without a prober to the
    // handler that asks for that operation.
    struct Case {
        const char* operation;
        std::function<void(ActiveStandbyStartupTest&)> run;
    };
    const std::vector<Case> cases = {
        {"resetIcmpPacketCounts", [](ActiveStandbyStartupTest& t) { t.mLm->handleResetLinkProberPckLossCount(); }},
        {"resumeTxProbes",
         [](ActiveStandbyStartupTest& t) {
             // An Unknown prober with the MUX Active is the state in which probing gets suspended,
             // so resetting the suspend timer leads to a resume.
             t.mLm->force(P::Unknown, M::Active, L::Up);
             t.mLm->handleResetSuspendTimer();
         }},
        {"revertProbeIntervalAfterSwitchComplete",
         [](ActiveStandbyStartupTest& t) {
             t.mConfig.setDefaultRouteFeatureEnabled(true);
             t.mLm->handleMuxStateNotification(M::Active);
             t.mLm->handleVobsLinkStateNotification(L::Up);
             // With the option on, NA keeps the port from being healthy, so the OK that follows
             // changes the label to Healthy, the step that reverts the probe interval.
             t.mLm->handleDefaultRouteStateNotification(link_manager::NA);
             t.mLm->handleDefaultRouteStateNotification(link_manager::OK);
             // The prober label is Active although no prober has reported: it was derived from the
             // MUX label.
             EXPECT_EQ(t.state(), triple(P::Active, M::Active, L::Up));
             EXPECT_EQ(t.mLm->getLabel(), link_manager::Healthy);
         }},
        {"decreaseProbeIntervalAfterSwitch",
         [](ActiveStandbyStartupTest& t) {
             t.mConfig.setMeasureSwitchoverOverhead(true);
             t.mLm->handleMuxStateNotification(M::Standby);
             t.mLm->handleVobsLinkStateNotification(L::Up);
             t.mLm->handleDefaultRouteStateNotification(link_manager::OK);
             // Losing the peer's link makes this Standby port request Active; the faster probing
             // around that switch belongs to the overhead measurement enabled above.
             t.mLm->handlePeerLinkStateNotification(L::Down);
             EXPECT_TRUE(has(t.takeWrites(), "mux active"));
         }},
        {"sendPeerSwitchActiveCommand",
         [](ActiveStandbyStartupTest& t) {
             // One signal of 1 ms shortens the MUX wait to 1 * 1 * 128 = 128 ms, so the real timer
             // can expire within the test; the defaults would take 38.4 s.
             t.mConfig.setTimeoutIpv4_msec(1);
             t.mConfig.setNegativeSignalCount(1);
             t.mLm->handleMuxStateNotification(M::Unknown);
             EXPECT_EQ(t.mLm->waitCause(), 2);
             // The command to the peer follows the timeout, so the case must run until this line
             // is logged before the warning can be expected.
             EXPECT_TRUE(t.runUntil([&] { return t.mLog.count("plimd timed out responding to tethrond") == 1; }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // mConfig outlives the port, so what an earlier case changed is set back before the next
        // port is built.
        mConfig.setDefaultRouteFeatureEnabled(false);
        mConfig.setMeasureSwitchoverOverhead(false);
        mConfig.setTimeoutIpv4_msec(100);
        mConfig.setNegativeSignalCount(3);
        makePort();
        EXPECT_NO_THROW(c.run(*this));
        drain();
        EXPECT_GE(mLog.count(std::string("Ethernet0: no link prober yet, skipping ") + c.operation), 1u);
        EXPECT_EQ(mProbersMade, 0);
    }
}

// The last of the three to arrive is the link state: the warm-restart step
// would run twice, once with prober and MUX known and once at activation.
TEST_F(ActiveStandbyStartupTest, WarmRestartLowersTheCountOncePerPort) {
    // Starting at 2 makes a second decrement visible: one run leaves 1, two would leave 0.
    mManager.handleUpdateReconciliationCount(2);
    mDb->warmStart = true;
    // Manual differs from the Auto that the warm-restart step writes back, so the write can be
    // told from no change.
    mPort->getMuxPortConfig().setMode(common::MuxPortConfig::Manual);
    mLm->handleVobsBladeIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.2"));
    mLm->handleMuxStateNotification(M::Active);
    mLm->handleVobsLinkStateNotification(L::Up);
    EXPECT_TRUE(mLm->isInitialized());
    EXPECT_EQ(countOf(takeWrites(), "mode auto"), 1u);
    EXPECT_EQ(mManager.getReconciliationCount(), 1u);

    // A cold start writes nothing back and leaves the count alone.
    makePort();
    mDb->warmStart = false;
    mPort->getMuxPortConfig().setMode(common::MuxPortConfig::Manual);
    activate(M::Active, L::Up);
    // Both ports share the manager, so the 1 left by the warm start must still be there.
    EXPECT_EQ(mManager.getReconciliationCount(), 1u);
}

TEST_F(ActiveStandbyStartupTest, ServerAddressAndMac) {
    const common::MacAddress mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    // A MAC before the address is kept silently for the prober.
    mLm->handleGetServerMacAddressNotification(mac);
    EXPECT_EQ(mLog.count("failed to update Ethernet frame"), 0u);
    activate(M::Active, L::Up);
    EXPECT_EQ(mPort->getMuxPortConfig().getBladeMacAddress(), mac);

    // The same address or MAC again changes nothing; a new one rebuilds
    // the frame of the one prober.
    mLm->handleVobsBladeIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.2"));
    mLm->handleGetServerMacAddressNotification(mac);
    EXPECT_TRUE(takeProberCalls().empty());
    mLm->handleVobsBladeIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.3"));
    mLm->handleGetServerMacAddressNotification({0x02, 0, 0, 0, 0, 2});
    // One rebuild for the new address and one for the new MAC, with no second initialize between
    // them.
    EXPECT_EQ(takeProberCalls(), (std::vector<std::string>{"updateEthernetFrame", "updateEthernetFrame"}));
    EXPECT_EQ(mPort->getMuxPortConfig().getBladeIpv4Address(), boost::asio::ip::make_address("192.0.2.3"));
    EXPECT_EQ(mProbersMade, 1);
}

TEST_F(ActiveStandbyStartupTest, ProberThatCannotBeMade) {
    const auto address = boost::asio::ip::make_address("192.0.2.2");
    // The prober is built inside the address handler, so what the factory throws surfaces from
    // that call, wrapped in the project's own exception with the original text kept.
    mLm->setLinkProberFactory(
        [](common::MuxPortConfig&, boost::asio::io_service&,
           link_prober::LinkProberStateMachineBase*) -> std::shared_ptr<link_prober::LinkProberBase> {
            throw std::bad_alloc();
        });
    try {
        mLm->handleVobsBladeIpv4AddressUpdate(address);
        // Reached when the handler returns normally; without it a missing exception would go
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const common::BadAllocException& ex) {
        EXPECT_NE(std::string(ex.what()).find(": Failed allocate memory. Exception details: std::bad_alloc"),
                  std::string::npos)
            << ex.what();
    }
    // A factory that makes nothing leaves the port without a prober.
    mLm->setLinkProberFactory([](common::MuxPortConfig&, boost::asio::io_service&,
                                 link_prober::LinkProberStateMachineBase*) { return nullptr; });
    // The address is the same as before, but the failed attempt left no prober, so it must not be
    // dismissed as unchanged: the factory has to run again for the log line below to appear.
    mLm->handleVobsBladeIpv4AddressUpdate(address);
    mLm->handleMuxStateNotification(M::Active);
    mLm->handleVobsLinkStateNotification(L::Up);
    // Address, MUX and link have all arrived, yet the port stays inactive, because the address
    // counts towards activation through the prober made from it.
    EXPECT_FALSE(mLm->isInitialized());
    EXPECT_EQ(mLog.count("Ethernet0: no link prober made"), 1u);
}

TEST_F(ActiveStandbyStartupTest, StaleLabelsSkipTheTableButRunTheTrailingSteps) {
    activate(M::Active, L::Up);
    // The prober machine has moved on to Standby by the time Unknown is read.
    mLm->enterProber(P::Standby);
    // The report disagrees with the prober machine and so leaves the composite alone; resuming the
    // probes depends on the Unknown report itself.
    mLm->proberReports(P::Unknown);
    EXPECT_EQ(state(), triple(P::Active, M::Active, L::Up));
    EXPECT_EQ(mLog.count("Received link prober event"), 0u);
    EXPECT_TRUE(has(takeProberCalls(), "resumeTxProbes"));

    // A stale MUX label still queries the state database and runs a pending
    // mode; a stale link label still refreshes the health label.
    mLm->enterMux(M::Standby);
    mLm->muxReports(M::Unknown);
    EXPECT_EQ(state(), triple(P::Active, M::Active, L::Up));
    // An exact list: the stale label leads to neither a switch nor a probe, and the query stands
    // alone.
    EXPECT_EQ(takeWrites(), std::vector<std::string>{"get"});

    // The composite is set to Down first, so that the stale Up can be told from an accepted one
    // and the refresh has a change from Healthy to write.
    mLm->force(P::Active, M::Active, L::Down);
    mLm->enterLink(L::Down);
    mLm->linkReports(L::Up);
    EXPECT_EQ(std::get<2>(state()), L::Down);
    EXPECT_EQ(mLm->getLabel(), link_manager::Unhealthy);
    EXPECT_EQ(takeWrites(), std::vector<std::string>{"tethron unhealthy"});
}

TEST_F(ActiveStandbyStartupTest, LinkChanges) {
    // Up from Down re-derives the prober label from the MUX with a reset,
    // whatever the cell would do.
    activate(M::Standby, L::Down);
    // Wait with the MUX Standby and the link Up is a cell that arms a probe, so a cell run by
    // mistake would show in the timer and the log checked below.
    mLm->force(P::Wait, M::Standby, L::Down);
    mLm->mMuxUnknownProbeFactor = 8;
    mLm->enterLink(L::Up);
    mLm->linkReports(L::Up);
    EXPECT_EQ(state(), triple(P::Standby, M::Standby, L::Up));
    EXPECT_EQ(mLm->mMuxUnknownProbeFactor, 1u);
    EXPECT_EQ(mLm->getMuxProbeTimer().cancel(), 0u);
    EXPECT_EQ(mLog.count("LinkProberWaitMuxStandbyLinkUpTransitionFunction"), 0u);
    EXPECT_EQ(mLm->getLabel(), link_manager::Healthy);

    // Down with the MUX not Standby hands the MUX over and resets the
    // back-off; with the MUX Standby the cell runs.
    makePort();
    activate(M::Active, L::Up);
    // Planted away from the resting values of 0 and 1, so that the reset has something to undo.
    mLm->mWaitActiveUpRuns = 4;
    mLm->mActiveUnknownUpRuns = 2;
    mLm->mStandbyUnknownUpRuns = 2;
    mLm->mWaitStandbyProbeFactor = 8;
    mLm->mSuspendBackoffFactor = 16;
    mLm->startOscillationTimer();
    mLm->enterLink(L::Down);
    mLm->linkReports(L::Down);
    const auto writes = takeWrites();
    EXPECT_TRUE(has(writes, "mux standby"));
    EXPECT_TRUE(has(writes, "cause Link_Down"));
    // The prober part stays Active, while the MUX part is Wait until the switch request is
    // answered.
    EXPECT_EQ(state(), triple(P::Active, M::Wait, L::Down));
    // These small unsigned counters add up to 0 only when each is 0, so one check covers the
    // three.
    EXPECT_EQ(mLm->mWaitActiveUpRuns + mLm->mActiveUnknownUpRuns + mLm->mStandbyUnknownUpRuns, 0u);
    EXPECT_EQ(mLm->mWaitStandbyProbeFactor, 1u);
    EXPECT_EQ(mLm->mSuspendBackoffFactor, 1u);
    EXPECT_FALSE(mLm->isOscillationTimerArmed());

    makePort();
    activate(M::Standby, L::Up);
    mLm->enterLink(L::Down);
    mLm->linkReports(L::Down);
    EXPECT_FALSE(has(takeWrites(), "mux standby"));
    EXPECT_EQ(state(), triple(P::Standby, M::Standby, L::Down));
}

TEST_F(ActiveStandbyStartupTest, HealthLabel) {
    struct Case {
        P p;
        M m;
        L l;
        // Turns the route into a condition: without the option NA is still Healthy, with it only
        // OK is.
        bool defaultRouteOption;
        link_manager::DefaultRoute route;
        link_manager::HealthLabel label;
    };
    using link_manager::Healthy;
    using link_manager::Unhealthy;
    // Healthy needs the link Up and prober and MUX agreeing on Active or on Standby; Unknown with
    // Unknown agrees too, but is Unhealthy.
    const Case cases[] = {
        {P::Active, M::Active, L::Up, false, link_manager::Unreported, Healthy},
        {P::Standby, M::Standby, L::Up, false, link_manager::NA, Healthy},
        {P::Active, M::Active, L::Down, false, link_manager::OK, Unhealthy},
        {P::Active, M::Standby, L::Up, false, link_manager::OK, Unhealthy},
        {P::Wait, M::Active, L::Up, false, link_manager::OK, Unhealthy},
        {P::Unknown, M::Unknown, L::Up, false, link_manager::OK, Unhealthy},
        {P::Active, M::Active, L::Up, true, link_manager::OK, Healthy},
        {P::Active, M::Active, L::Up, true, link_manager::Unreported, Unhealthy},
        {P::Standby, M::Standby, L::Up, true, link_manager::NA, Unhealthy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(link_manager::LinkManagerStateMachineBase::compositeStateText(triple(c.p, c.m, c.l)) + " route " +
                     std::to_string(c.route) + (c.defaultRouteOption ? " -d" : ""));
        mConfig.setDefaultRouteFeatureEnabled(c.defaultRouteOption);
        makePort();
        // Link Down leaves the port Unhealthy before the case begins, which the write counts below
        // depend on.
        activate(M::Standby, L::Down);
        mLm->force(c.p, c.m, c.l);
        // Set directly instead of through the handler, so that updateMuxTethronState() is the one
        // step under test.
        mLm->mDefaultRouteState = c.route;
        mLm->updateMuxTethronState();
        EXPECT_EQ(mLm->getLabel(), c.label);
        const auto calls = takeProberCalls();
        EXPECT_EQ(has(calls, "revertProbeIntervalAfterSwitchComplete"), c.label == Healthy);
        // The same label again writes nothing.
        mLm->updateMuxTethronState();
        const auto writes = takeWrites();
        // An Unhealthy case has no change to write, hence 0; a Healthy case changes the label in
        // the first of two updates, hence 1.
        EXPECT_EQ(countOf(writes, "tethron healthy") + countOf(writes, "tethron unhealthy"),
                  c.label == Unhealthy ? 0u : 1u);
    }
}

TEST_F(ActiveStandbyStartupTest, LabelsAndModesOutsideTheirEnumerations) {
    activate(M::Active, L::Up);
    const auto before = state();
    // There are 7 prober, 5 MUX and 2 link labels, so M(5) and L(2) below are the first values
    // past the end, where a bound that is off by one would show.
    mLm->proberReports(P(9));
    mLm->muxReports(M(-1));
    mLm->linkReports(L(7));
    mLm->handleMuxStateNotification(M(5));
    mLm->handleProbeMuxStateNotification(M(5));
    mLm->handleGetMuxStateNotification(M(5));
    mLm->handleVobsLinkStateNotification(L(2));
    mLm->handlePeerLinkStateNotification(L(2));
    mLm->handleMuxConfigNotification(common::MuxPortConfig::Mode(9));
    mLm->handleDefaultRouteStateNotification(link_manager::DefaultRoute(3));
    drain();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(mPort->getMuxPortConfig().getMode(), common::MuxPortConfig::Auto);
    EXPECT_TRUE(takeWrites().empty());
    EXPECT_TRUE(takeProberCalls().empty());
    EXPECT_GE(mLog.count("?"), 6u);
}

// Products of settings near the 32-bit limit saturate instead of wrapping.
TEST_F(ActiveStandbyStartupTest, DurationsSaturate) {
    constexpr uint32_t max32 = std::numeric_limits<uint32_t>::max();
    // The true product is close to 2^71, beyond what 64 bits hold.
    EXPECT_EQ(link_manager::saturatingProduct64(max32, max32, 128), std::numeric_limits<uint64_t>::max());
    mConfig.setNegativeSignalCount(max32);
    mConfig.setTimeoutIpv4_msec(1);
    // The span is one signal longer than the count: (4294967295 + 1) * 1 ms = 2^32 ms, which would
    // wrap to 0 in 32-bit arithmetic.
    EXPECT_EQ(mLm->signalSpan_msec(), uint64_t(max32) + 1);
    EXPECT_EQ(mLm->muxWaitTimeout_msec(), uint64_t(max32) * 128);
    EXPECT_EQ(mLm->muxProbeTimeout_msec(128), uint64_t(max32) * 128);

    activate(M::Active, L::Up);
    mLm->force(P::Wait, M::Active, L::Up);
    // With one run already counted, the report below is the second, which suspends probing and
    // also arms a probe with factor 2.
    mLm->mWaitActiveUpRuns = 1;
    mLm->proberReports(P::Wait);
    // The suspension is the signal span, here 2^32 ms, one more than 32 bits hold, so the argument
    // is cut to 4294967295.
    EXPECT_TRUE(has(takeProberCalls(), "suspendTxProbes " + std::to_string(max32)));
    // The armed wait lies beyond the 32-bit span.
    EXPECT_GT((mLm->getMuxProbeTimer().expires_at() - now()).total_milliseconds(), int64_t(max32));
}

}  // namespace
