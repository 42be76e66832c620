// The active-active link manager's label handlers, health, start-up,
// notifications, peer handling and timers.
#include <algorithm>
#include <string>
#include <vector>

#include "ActiveActiveFixture.h"
#include "link_prober/LinkProberHw.h"

namespace {

using namespace tethrond_test;
using Mode = common::MuxPortConfig::Mode;
using link_manager::DefaultRoute;

class ActiveActiveSequenceTest : public ActiveActiveFixture {
protected:
    common::MuxPortConfig& config() { return mPort->getMuxPortConfig(); }
    // Takes the pending writes and drops those that begin with "tethron " or "prober ", so health
    // and prober metrics do not disturb a comparison of MUX commands. The dropped entries are gone
    // as well: a later takeWrites does not see them.
    std::vector<std::string> muxWrites() {
        std::vector<std::string> out;
        for (const auto& w : takeWrites()) {
            if (w.rfind("tethron ", 0) != 0 && w.rfind("prober ", 0) != 0) out.push_back(w);
        }
        return out;
    }
    int64_t pendingFor(boost::asio::deadline_timer& timer) {
        const auto expiry = timer.expires_at();
        if (timer.cancel() == 0) return -1;
        drain();
        return (expiry - now()).total_milliseconds();
    }
};

// Label changes.

TEST_F(ActiveActiveSequenceTest, StaleLabelsRunNoCellAndOnlyRecomputeHealth) {
    activate(M::Active, L::Up);
    ASSERT_EQ(mLm->getLabel(), link_manager::Healthy);
    mLm->force(P::Unknown, M::Active, L::Up);  // machines agree with (Unknown, Active, Up)
    mLog.clear();
    // Each report names a label its machine is not in: Active against Unknown, Standby against
    // Active, Down against Up. A report that disagrees with its machine is out of date and must
    // leave the composite state alone.
    mLm->proberReports(P::Active);
    mLm->muxReports(M::Standby);
    mLm->linkReports(L::Down);
    EXPECT_EQ(mLog.count(" -> "), 0u);
    EXPECT_EQ(mLog.count("TransitionFunction"), 0u);
    EXPECT_EQ(state(), triple(P::Unknown, M::Active, L::Up));
    // The forced Unknown prober turns the Healthy port Unhealthy at the first recomputation. The
    // other two reports recompute the same label, which is not written again, so three reports
    // give one write.
    EXPECT_EQ(takeWrites(), std::vector<std::string>{"tethron unhealthy"});
}

TEST_F(ActiveActiveSequenceTest, LinkUpRederivesProberAndPeerLabelsWithoutACell) {
    // The prober label follows from the MUX label: Active gives Active, Standby gives Unknown, and
    // Unknown, Error and Wait all give Wait. The peer's prober label is derived from the peer's
    // MUX label by the same rule.
    struct Case {
        M m;
        M peer;
        P p;
        P peerLabel;
    } cases[] = {
        {M::Active, M::Active, P::Active, P::PeerActive}, {M::Standby, M::Standby, P::Unknown, P::PeerUnknown},
        {M::Unknown, M::Unknown, P::Wait, P::PeerWait},   {M::Error, M::Error, P::Wait, P::PeerWait},
        {M::Wait, M::Wait, P::Wait, P::PeerWait},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(link_manager::MuxLabelNames[c.m]);
        makePort();
        activate(M::Active, L::Up);
        mLm->force(P::Unknown, c.m, L::Down);
        // Starts the peer machine in a label other than the expected one, so the check below can
        // pass only if the label was derived anew: PeerUnknown where PeerActive is expected,
        // PeerActive in the other rows.
        mLm->enterPeer(c.peerLabel == P::PeerActive ? P::PeerUnknown : P::PeerActive);
        mLm->mPeerMuxState = c.peer;
        // The machine has to be in Up before Up is reported; otherwise the report would count as
        // stale and derive nothing.
        mLm->enterLink(L::Up);
        mLog.clear();
        mLm->linkReports(L::Up);
        EXPECT_EQ(state(), triple(c.p, c.m, L::Up));
        EXPECT_EQ(mLm->proberMachineLabel(), c.p);
        EXPECT_EQ(mLm->peerMachineLabel(), c.peerLabel);
        EXPECT_EQ(mLm->getPeerLinkProberState(), c.peerLabel);
        EXPECT_EQ(mLog.count("TransitionFunction"), 0u);
        EXPECT_TRUE(muxWrites().empty());
    }
}

TEST_F(ActiveActiveSequenceTest, LinkDownSwitchesStandbyWithoutACellUnlessAlreadyStandby) {
    activate(M::Active, L::Up);
    mLm->enterLink(L::Down);
    mLog.clear();
    mLm->linkReports(L::Down);
    EXPECT_EQ(mLog.count("TransitionFunction"), 0u);
    // The MUX label is Standby as soon as the switch is requested, with no answer needed, while
    // the prober label keeps its old value.
    EXPECT_EQ(state(), triple(P::Active, M::Standby, L::Down));
    EXPECT_EQ(muxWrites(), (std::vector<std::string>{"metrics standby start", "mux standby"}));
    EXPECT_EQ(takeProberCalls(), std::vector<std::string>{"suspendTxProbes 400"});

    // Already Standby: the Down cell runs, here the no-op of (Unknown, Standby, Down).
    mLm->force(P::Unknown, M::Standby, L::Up);
    mLm->enterLink(L::Down);
    mLog.clear();
    mLm->linkReports(L::Down);
    EXPECT_EQ(mLog.count("noopTransitionFunction"), 1u);
    EXPECT_TRUE(muxWrites().empty());
}

TEST_F(ActiveActiveSequenceTest, ProberFlapPostsEachMetricOnce) {
    activate(M::Active, L::Up);
    mLm->getMuxStateMachine().enterState(M::Active);
    // Every label is reported twice in a row, and only the first of each pair is a change. Four
    // reports therefore give two metrics, one for Unknown and one for Active.
    for (P p : {P::Unknown, P::Unknown, P::Active, P::Active}) {
        mLm->enterProber(p);
        mLm->proberReports(p);
    }
    // Uses takeWrites because muxWrites would throw away the very "prober " entries that are
    // compared here.
    const auto writes = takeWrites();
    std::vector<std::string> metrics;
    std::copy_if(writes.begin(), writes.end(), std::back_inserter(metrics),
                 [](const std::string& w) { return w.rfind("prober ", 0) == 0; });
    EXPECT_EQ(metrics,
              (std::vector<std::string>{"prober link_prober_unknown_start", "prober link_prober_active_start"}));
}

TEST_F(ActiveActiveSequenceTest, HealthRules) {
    using S = OpenActiveActive::NotificationSource;
    // The first five rows vary the databases. A state DB of Standby is tolerated when the app DB
    // is Unknown and the last notification was a probe answer; changing either of the two makes
    // the port Unhealthy. The next two rows turn the route feature on, where NA fails and OK
    // passes, although the first row is Healthy with NA while the feature is off. The last three
    // rows break the prober or the link label in turn.
    struct Case {
        P p;
        M m;
        L l;
        M stateDb;
        M appDb;
        int source;
        bool routeFeature;
        DefaultRoute route;
        link_manager::HealthLabel health;
    } cases[] = {
        {P::Active, M::Active, L::Up, M::Active, M::Active, S::StateDbNotification, false, DefaultRoute::NA,
         link_manager::Healthy},
        {P::Active, M::Active, L::Up, M::Unknown, M::Active, S::StateDbNotification, false, DefaultRoute::NA,
         link_manager::Healthy},
        {P::Active, M::Active, L::Up, M::Standby, M::Unknown, S::ProbeAnswer, false, DefaultRoute::NA,
         link_manager::Healthy},
        {P::Active, M::Active, L::Up, M::Standby, M::Unknown, S::StateDbNotification, false, DefaultRoute::NA,
         link_manager::Unhealthy},
        {P::Active, M::Active, L::Up, M::Standby, M::Active, S::ProbeAnswer, false, DefaultRoute::NA,
         link_manager::Unhealthy},
        {P::Active, M::Active, L::Up, M::Active, M::Active, S::StateDbNotification, true, DefaultRoute::NA,
         link_manager::Unhealthy},
        {P::Active, M::Active, L::Up, M::Active, M::Active, S::StateDbNotification, true, DefaultRoute::OK,
         link_manager::Healthy},
        {P::Unknown, M::Active, L::Up, M::Active, M::Active, S::StateDbNotification, false, DefaultRoute::OK,
         link_manager::Unhealthy},
        {P::Wait, M::Active, L::Up, M::Active, M::Active, S::StateDbNotification, false, DefaultRoute::OK,
         link_manager::Unhealthy},
        {P::Active, M::Active, L::Down, M::Active, M::Active, S::StateDbNotification, false, DefaultRoute::OK,
         link_manager::Unhealthy},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        makePort();
        mConfig.setDefaultRouteFeatureEnabled(c.routeFeature);
        activate(M::Active, L::Up);
        // Activation derives labels of its own, so the values of the row go in after it. They are
        // set directly, without a notification handler that could react to them, and are judged
        // only by the explicit update below.
        mLm->force(c.p, c.m, c.l);
        mLm->mStateDbMuxState = c.stateDb;
        mLm->mAppDbMuxState = c.appDb;
        mLm->mLastMuxNotificationSource = c.source;
        mLm->mDefaultRouteState = c.route;
        mLm->updateMuxTethronState();
        EXPECT_EQ(mLm->getLabel(), c.health);
        // Again: the same label writes and logs nothing.
        takeWrites();
        mLog.clear();
        mLm->updateMuxTethronState();
        EXPECT_TRUE(takeWrites().empty());
        EXPECT_EQ(mLog.count("Tethrond state is"), 0u);
    }
    mConfig.setDefaultRouteFeatureEnabled(false);
}

// Start-up.

TEST_F(ActiveActiveSequenceTest, ActivatesOnceInEveryArrivalOrder) {
    // The order has to start sorted: next_permutation then steps through all six orders, from 012
    // to 210, and returns false after the last, which ends the loop.
    std::vector<int> order = {0, 1, 2};
    do {
        makePort();
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        // Mode changes before activation run afterwards, in arrival order.
        mLm->handleMuxConfigNotification(Mode::Manual);
        mLm->handleMuxConfigNotification(Mode::Standby);
        for (int step : order) {
            switch (step) {
                case 0:
                    mLm->handleVobsSoCIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.3"));
                    break;
                case 1:
                    mLm->handleMuxStateNotification(M::Active);
                    break;
                case 2:
                    mLm->handleVobsLinkStateNotification(L::Up);
                    break;
            }
            // Runs the handlers queued by this step before the next one arrives, so that the
            // orders really differ in what the link manager has seen.
            drain();
        }
        EXPECT_EQ(mProbersMade, 1);
        const auto calls = takeProberCalls();
        EXPECT_EQ(countOf(calls, "initialize"), 1u);
        EXPECT_EQ(countOf(calls, "startProbing"), 1u);
        EXPECT_EQ(mLog.count("MUX port link prober initialized"), 1u);
        // Manual ran first (the cell, a no-op for Active in Manual), then
        // Standby, which forces the switch.
        const auto modes = mLog.find("mux config mode: ");
        // Each of the two mode changes is logged on arrival and again when it is run after
        // activation, which makes four lines. Entries 2 and 3 are therefore the delayed runs, and
        // their order is what the next checks look at.
        ASSERT_EQ(modes.size(), 4u);
        EXPECT_NE(modes[2].find("mode: 1"), std::string::npos);
        EXPECT_NE(modes[3].find("mode: 3"), std::string::npos);
        EXPECT_EQ(config().getMode(), Mode::Standby);
        EXPECT_EQ(std::get<1>(state()), M::Standby);
        EXPECT_TRUE(has(takeWrites(), "mux standby"));
        // The counts above hold for a single order, so the next one has to begin with an empty
        // log.
        mLog.clear();
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(ActiveActiveSequenceTest, UnknownDuringInitProbesAndEntersWait) {
    mLm->handleVobsSoCIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.3"));
    mLm->handleVobsLinkStateNotification(L::Up);
    // A probe answer supplies the MUX state here in place of a notification. It completes
    // activation even though its label is Unknown.
    mLm->handleProbeMuxStateNotification(M::Unknown);
    EXPECT_TRUE(mLm->isInitialized());
    // The MUX label becomes Wait, not Unknown, because the link manager sends a probe of its own
    // and now expects the answer.
    EXPECT_EQ(state(), triple(P::Wait, M::Wait, L::Up));
    EXPECT_EQ(mLm->waitCause(), 2);
    EXPECT_EQ(countOf(takeWrites(), "probe forwarding"), 1u);
    EXPECT_EQ(mLog.count("during init. phase"), 1u);
}

TEST_F(ActiveActiveSequenceTest, SocAddressAndProberType) {
    // Session states before the SoC address are skipped with a warning.
    mPort->updateLinkFailureDetectionState("Up", "NORMAL");
    drain();
    EXPECT_EQ(mLog.count("no link prober yet, skipping handleStateDbStateUpdate"), 1u);
    mLm->handleResetLinkProberPckLossCount();
    mLm->handleSuspendTimerExpiry();
    // The count is cumulative: one warning from the session state above and one from each of the
    // two calls just made.
    EXPECT_EQ(mLog.count("no link prober yet, skipping"), 3u);

    mLm->handleVobsSoCIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.3"));
    EXPECT_EQ(mLog.count("detected Prober type HW(false)"), 1u);
    mPort->updateLinkFailureDetectionState("Down", "RX");
    drain();
    // This is the whole list of calls, so it also shows that creating the prober does not yet
    // initialize or start it; that is left to activation.
    EXPECT_EQ(takeProberCalls(), std::vector<std::string>{"handleStateDbStateUpdate Down RX"});

    // The rows build on each other, since rebuilt says whether the address differs from the one
    // before. The first row repeats the address set above and the fourth repeats the third. The
    // last differs from the fourth only in its scope id, which is enough to count as a new
    // address.
    struct Case {
        const char* address;
        bool rebuilt;
    } cases[] = {
        {"192.0.2.3", false},   {"192.0.2.4", true},     {"2001:db8::1", true},
        {"2001:db8::1", false}, {"2001:db8::1%2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        boost::asio::ip::address address;
        // Only the presence of the percent sign is read. The address and its scope id 2 are put
        // together by hand, so another row with a percent sign would yield this same address.
        if (std::string(c.address).find('%') != std::string::npos) {
            auto v6 = boost::asio::ip::make_address_v6("2001:db8::1");
            v6.scope_id(2);
            address = v6;
        } else {
            address = boost::asio::ip::make_address(c.address);
        }
        mLm->handleVobsSoCIpv4AddressUpdate(address);
        EXPECT_EQ(takeProberCalls(),
                  c.rebuilt ? std::vector<std::string>{"updateEthernetFrame"} : std::vector<std::string>{});
    }
    // A new address updates the frame of the existing prober and does not make a second one.
    EXPECT_EQ(mProbersMade, 1);

    // Without a factory, prober type Hardware makes the hardware prober.
    makePort(common::MuxPortConfig::Hardware);
    mLm->setLinkProberFactory(nullptr);
    mLm->handleVobsSoCIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.3"));
    EXPECT_EQ(mLog.count("detected Prober type HW(true)"), 1u);
    // The cast yields null for any other prober type, so a non-null result proves which class was
    // made.
    EXPECT_NE(std::dynamic_pointer_cast<link_prober::LinkProberHw>(mLm->getLinkProberPtr()), nullptr);
}

TEST_F(ActiveActiveSequenceTest, ServerMacFollowsTheWellKnownMacSetting) {
    const common::MacAddress wellKnown = {0x02, 0, 0, 0, 0, 0x01};
    const common::MacAddress learnt = {0x02, 0, 0, 0, 0, 0x02};
    config().setWellKnownMacAddress(wellKnown);
    config().setBladeMacAddress(wellKnown);
    activate(M::Active, L::Up);
    mConfig.setUseWellKnownMac(true);
    // While the well-known MAC is in use, a learnt MAC is only stored. The blade MAC stays as it
    // was and the prober has no frame to update.
    mLm->handleGetServerMacAddressNotification(learnt);
    EXPECT_EQ(config().getBladeMacAddress(), wellKnown);
    EXPECT_EQ(config().getLearntServerMacAddress(), learnt);
    EXPECT_TRUE(takeProberCalls().empty());

    mConfig.setUseWellKnownMac(false);
    // Changing the setting has no effect until this notification. It then applies the MAC stored
    // earlier, which need not be learnt a second time.
    mLm->handleUseWellKnownMacAddressNotification();
    EXPECT_EQ(config().getBladeMacAddress(), learnt);
    EXPECT_EQ(takeProberCalls(), std::vector<std::string>{"updateEthernetFrame"});
    // The same MAC again changes nothing.
    mLm->handleGetServerMacAddressNotification(learnt);
    EXPECT_TRUE(takeProberCalls().empty());
    mConfig.setUseWellKnownMac(true);
}

TEST_F(ActiveActiveSequenceTest, UnknownModeChangesNothing) {
    activate(M::Active, L::Up);
    config().setMode(Mode::Active);
    // The cast gives a value that the handler does not recognise and logs as a question mark. The
    // mode set just before has to survive it.
    mLm->handleMuxConfigNotification(static_cast<Mode>(9));
    EXPECT_EQ(config().getMode(), Mode::Active);
    EXPECT_EQ(mLog.count("ignoring mux config mode ?"), 1u);
    EXPECT_TRUE(muxWrites().empty());
}

// Timers.

TEST_F(ActiveActiveSequenceTest, ProbeTimerBacksOffWhileUnsettledAndFallsBackOnAnAnswer) {
    activate(M::Active, L::Up);
    // An Unknown MUX label counts as unsettled, which is what keeps the probe timer re-arming with
    // a growing factor.
    mLm->force(P::Active, M::Unknown, L::Up);
    mLm->startMuxProbeTimer();
    std::vector<int64_t> durations;
    for (int i = 0; i < 7; ++i) {
        const auto armedAt = now();
        // The empty error code stands for a normal expiry, so the handler can be driven directly
        // without waiting out the seconds these timers add up to.
        if (i > 0) mLm->handleMuxProbeTimeout({});
        durations.push_back((mLm->getMuxProbeTimer().expires_at() - armedAt).total_milliseconds());
    }
    // The first arm happened before the loop's clock read.
    durations[0] = std::max<int64_t>(durations[0], 0);
    // Rounds to the nearest 100 ms to absorb the time between reading the clock and arming: 304
    // becomes 354 / 100 * 100 = 300, and 299 becomes 349 / 100 * 100 = 300.
    for (auto& d : durations) d = (d + 50) / 100 * 100;
    // The base of 300 ms is multiplied by a factor that doubles from 1 up to 32: 300 * 32 = 9600.
    // The factor stops there, which is why 9600 appears twice.
    EXPECT_EQ(durations, (std::vector<int64_t>{300, 600, 1200, 2400, 4800, 9600, 9600}));
    EXPECT_EQ(mLm->getMuxProbeBackoffFactor(), 32u);

    mLm->handleProbeMuxStateNotification(M::Active);
    EXPECT_EQ(mLm->getMuxProbeBackoffFactor(), 1u);
    const auto before = now();
    mLm->startMuxProbeTimer();
    EXPECT_EQ(armedFor(mLm->getMuxProbeTimer(), before, now(), 300), 300);

    // M settled: an expiry resets the factor and probes no more.
    mLm->mMuxProbeBackoffFactor = 8;
    mLm->force(P::Active, M::Active, L::Up);
    // Discards the probes written by the expiries above, which would otherwise be mistaken for one
    // from the expiry below.
    takeWrites();
    mLm->handleMuxProbeTimeout({});
    EXPECT_EQ(mLm->getMuxProbeBackoffFactor(), 1u);
    EXPECT_FALSE(has(takeWrites(), "probe forwarding"));
}

TEST_F(ActiveActiveSequenceTest, FailureAnswerProbesOnlyAfterTheWaitRanOut) {
    // A short timeout lets the real wait timer run out quickly further down.
    mConfig.setTimeoutIpv4_msec(10);
    activate(M::Active, L::Up);
    mLm->probeMuxState();
    takeWrites();
    // The answer to the probe just sent is still being waited for, so this failure is only logged.
    // Probing again at once would put a second request on top of a wait that is still running.
    mLm->handleProbeMuxFailure();
    EXPECT_FALSE(has(takeWrites(), "probe forwarding"));
    EXPECT_EQ(mLog.count("lost gRPC connection"), 1u);
    // Runs the event loop until the expiry of the wait has been logged. After that no MUX timer is
    // armed, and the same failure answer leads to exactly one new probe.
    ASSERT_TRUE(runUntil([&] { return mLog.count("plimd timed out responding to tethrond") == 1; }));
    EXPECT_FALSE(mLm->isMuxTimerArmed());
    mLm->handleProbeMuxFailure();
    EXPECT_EQ(countOf(takeWrites(), "probe forwarding"), 1u);
    mConfig.setTimeoutIpv4_msec(100);
}

TEST_F(ActiveActiveSequenceTest, SyncUpAndPeerProbeRequestProbeUnlessAMuxTimerIsArmed) {
    activate(M::Active, L::Up);
    for (bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "armed" : "idle");
        if (armed) mLm->startMuxWaitTimer();
        takeWrites();
        const auto before = now();
        mLm->handleAdminForwardingStateSyncUp({});
        // The sync-up timer is armed again for 10000 ms in both rounds. An armed MUX timer holds
        // back the probe but not the next sync-up.
        EXPECT_EQ(armedFor(mLm->getAdminForwardingStateSyncUpTimer(), before, now(), 10000), 10000);
        mLm->handleMuxProbeRequestEvent();
        drain();
        // The cancelled sync-up re-arms and probes too, when idle.
        EXPECT_EQ(has(takeWrites(), "probe forwarding"), !armed);
        if (!armed) {
            // Ends any wait left over from the idle round and runs its handler, so the wait timer
            // of the second round is the one that round arms itself.
            mLm->getMuxWaitTimer().cancel();
            drain();
        }
    }
}

// Peer.

TEST_F(ActiveActiveSequenceTest, PeerUnknownWhileHealthyInAutoAsksPeerToStandby) {
    mConfig.setTimeoutIpv4_msec(10);
    activate(M::Active, L::Up);
    ASSERT_EQ(mLm->getLabel(), link_manager::Healthy);
    mLm->enterPeer(P::PeerUnknown);
    const auto before = now();
    mLm->peerReports(P::PeerUnknown);
    // The peer's label is set to Standby when the request goes out, before the peer has confirmed
    // anything.
    EXPECT_EQ(mLm->getPeerMuxState(), M::Standby);
    EXPECT_EQ(mLm->getRequestedPeerMuxLabel(), M::Standby);
    // The timeout of 10 ms set above leads to a wait of at least 30 ms. Only the lower bound is
    // checked, because the timer is armed a little after the clock is read.
    EXPECT_EQ(mLm->getPeerMuxWaitTimer().expires_at() >= before + boost::posix_time::milliseconds(30), true);
    EXPECT_EQ(muxWrites(), std::vector<std::string>{"peer standby"});

    // A peer report cancels the wait: one probe command.
    mLm->handlePeerMuxStateNotification(M::Standby);
    drain();
    EXPECT_EQ(takeProberCalls(), std::vector<std::string>{"sendPeerMuxProbeCommand"});

    // An expiry: one more, with the warning.
    mLm->enterPeer(P::PeerActive);
    // Takes the peer back to Active first, so that the PeerUnknown after it is a change again and
    // starts a second wait. No peer report follows this time, and the wait has to run out.
    mLm->peerReports(P::PeerActive);
    EXPECT_EQ(mLm->getPeerMuxState(), M::Active);
    mLm->enterPeer(P::PeerUnknown);
    mLm->peerReports(P::PeerUnknown);
    ASSERT_TRUE(runUntil([&] { return mLog.count("tethrond peer mux state") == 1; }));
    EXPECT_EQ(takeProberCalls(), std::vector<std::string>{"sendPeerMuxProbeCommand"});
    mConfig.setTimeoutIpv4_msec(100);
}

TEST_F(ActiveActiveSequenceTest, PeerUnknownOutsideAutoOrUnhealthyOnlyRecordsTheLabel) {
    for (int i = 0; i < 5; ++i) {
        const bool unhealthy = i == 4;
        // Rounds 0 to 3 take the modes 1 to 4 on a port activated as Active, which covers the
        // modes other than Auto. Round 4 keeps Auto and activates as Standby, so there the missing
        // health is what must prevent the request.
        const Mode mode = unhealthy ? Mode::Auto : Mode(i + 1);
        SCOPED_TRACE(i);
        makePort();
        activate(unhealthy ? M::Standby : M::Active, L::Up);
        // Sets the mode in the configuration directly. Going through handleMuxConfigNotification
        // could cause writes of its own, which the check below would then see.
        config().setMode(mode);
        mLm->enterPeer(P::PeerUnknown);
        mLm->peerReports(P::PeerUnknown);
        EXPECT_EQ(mLm->getPeerLinkProberState(), P::PeerUnknown);
        EXPECT_TRUE(muxWrites().empty());
        // cancel returns the number of pending waits it ended, so zero shows that no peer wait was
        // started.
        EXPECT_EQ(mLm->getPeerMuxWaitTimer().cancel(), 0u);
    }
}

// Default route.

TEST_F(ActiveActiveSequenceTest, DefaultRouteMissingRequestsStandbyInEveryModeButActive) {
    // A missing route makes Auto, Standby and Detach request the switch. Manual does not switch
    // and only asks for the current forwarding state, and Active writes nothing.
    struct Case {
        Mode mode;
        std::vector<std::string> writes;
    } cases[] = {
        {Mode::Auto, {"metrics standby start", "mux standby"}},
        {Mode::Standby, {"metrics standby start", "mux standby"}},
        {Mode::Detach, {"metrics standby start", "mux standby"}},
        {Mode::Manual, {"probe forwarding"}},
        {Mode::Active, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        makePort();
        activate(M::Active, L::Up);
        config().setMode(c.mode);
        mLm->handleDefaultRouteStateNotification(DefaultRoute::NA);
        EXPECT_EQ(muxWrites(), c.writes);
    }
}

TEST_F(ActiveActiveSequenceTest, DefaultRouteBackRederivesTheProberInAuto) {
    activate(M::Active, L::Up);
    // Puts an Active prober beside a Standby MUX. The derivation gives Unknown for Standby, so the
    // reset shows up as a change of label.
    mLm->force(P::Active, M::Standby, L::Up);
    mLm->mDefaultRouteState = DefaultRoute::NA;
    mLog.clear();
    mLm->handleDefaultRouteStateNotification(DefaultRoute::OK);
    EXPECT_EQ(std::get<0>(state()), P::Unknown);
    EXPECT_EQ(mLm->proberMachineLabel(), P::Unknown);
    // No arrow in the log means that the label was replaced without a logged transition.
    EXPECT_EQ(mLog.count(" -> "), 0u);
    EXPECT_EQ(mLog.count("reset link prober state, current mux state 'Standby'"), 1u);
}

TEST_F(ActiveActiveSequenceTest, HeartbeatsShutDownOrRestartByModeAndRoute) {
    // A shutdown needs both a route reported as NA and one of the modes Auto, Standby and Detach.
    // If either is lacking the heartbeats are restarted, as with NA in Manual or OK in Auto.
    struct Case {
        Mode mode;
        DefaultRoute route;
        const char* call;
    } cases[] = {
        {Mode::Auto, DefaultRoute::NA, "shutdownTxProbes"},
        {Mode::Standby, DefaultRoute::NA, "shutdownTxProbes"},
        {Mode::Detach, DefaultRoute::NA, "shutdownTxProbes"},
        // Only a route reported missing counts: never reported is not missing.
        {Mode::Auto, DefaultRoute::Unreported, "restartTxProbes"},
        {Mode::Detach, DefaultRoute::Unreported, "restartTxProbes"},
        {Mode::Manual, DefaultRoute::NA, "restartTxProbes"},
        {Mode::Active, DefaultRoute::NA, "restartTxProbes"},
        {Mode::Auto, DefaultRoute::OK, "restartTxProbes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.route));
        makePort();
        activate(M::Active, L::Up);
        config().setMode(c.mode);
        mLm->mDefaultRouteState = c.route;
        mLm->shutdownOrRestartLinkProberOnDefaultRoute();
        EXPECT_EQ(takeProberCalls(), std::vector<std::string>{c.call});
    }
    // Before activation nothing reaches the prober.
    makePort();
    mLm->handleVobsSoCIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.3"));
    takeProberCalls();
    mLm->handleDefaultRouteStateNotification(DefaultRoute::NA);
    EXPECT_TRUE(takeProberCalls().empty());
}

// The daemon's own path: a mode change held back until activation, with no
// default route ever reported, with -d off and on. Neither may stop the
// heartbeats; with -d off the port is healthy.
TEST_F(ActiveActiveSequenceTest, NoRouteReportedKeepsHeartbeatsThroughAHeldBackModeChange) {
    for (const bool routeFeature : {false, true}) {
        SCOPED_TRACE(routeFeature);
        mConfig.setDefaultRouteFeatureEnabled(routeFeature);
        makePort();
        // Address, MUX state and link state have yet to arrive, so this change is held back and
        // runs during activation, at a time when the route is still unreported.
        mLm->handleMuxConfigNotification(Mode::Auto);
        mLm->handleVobsSoCIpv4AddressUpdate(boost::asio::ip::make_address("192.0.2.3"));
        mLm->handleMuxStateNotification(M::Active);
        mLm->handleVobsLinkStateNotification(L::Up);
        drain();
        const auto calls = takeProberCalls();
        EXPECT_FALSE(has(calls, "shutdownTxProbes"));
        EXPECT_TRUE(has(calls, "restartTxProbes"));
        EXPECT_EQ(mLog.count("Shutdown"), 0u);
        // Health and heartbeats read an unreported route differently. With the option on, Healthy
        // requires OK, so the port is Unhealthy; a shutdown requires NA, so the heartbeats go on.
        EXPECT_EQ(mLm->getLabel(), routeFeature ? link_manager::Unhealthy : link_manager::Healthy);
    }
    mConfig.setDefaultRouteFeatureEnabled(false);
}

// With -d off the port turns every reported state into OK: "na" neither
// stops the heartbeats nor the health.
TEST_F(ActiveActiveSequenceTest, RouteReportedMissingWithTheOptionOffChangesNothing) {
    activate(M::Active, L::Up);
    mPort->handleDefaultRouteState("na");
    drain();
    // The OK made from "na" still reaches the link manager, which decides about the heartbeats
    // again; that accounts for the single restart.
    EXPECT_EQ(takeProberCalls(), std::vector<std::string>{"restartTxProbes"});
    EXPECT_EQ(mLm->getLabel(), link_manager::Healthy);
    EXPECT_EQ(muxWrites(), std::vector<std::string>{});
}

// A hardware prober keeps its last label while its session is deleted: the
// port must not stay healthy with its heartbeats shut down.
TEST_F(ActiveActiveSequenceTest, ShutDownHeartbeatsNeverReportHealthy) {
    mConfig.setDefaultRouteFeatureEnabled(true);
    makePort();
    activate(M::Active, L::Up);
    // With the option on, the port cannot become Healthy until a route is reported as OK.
    mLm->handleDefaultRouteStateNotification(DefaultRoute::OK);
    drain();
    ASSERT_EQ(mLm->getLabel(), link_manager::Healthy);
    // Detach is among the modes in which a missing route shuts the heartbeats down.
    config().setMode(Mode::Detach);
    takeProberCalls();
    mLm->handleDefaultRouteStateNotification(DefaultRoute::NA);
    drain();
    EXPECT_TRUE(has(takeProberCalls(), "shutdownTxProbes"));
    // No prober report arrives in this test, so the label stays Active after the shutdown. The
    // Unhealthy checked next therefore cannot come from the prober label.
    EXPECT_EQ(std::get<0>(state()), P::Active);
    EXPECT_EQ(mLm->getLabel(), link_manager::Unhealthy);
    mLm->handleDefaultRouteStateNotification(DefaultRoute::OK);
    drain();
    EXPECT_TRUE(has(takeProberCalls(), "restartTxProbes"));
    mConfig.setDefaultRouteFeatureEnabled(false);
}

}  // namespace
