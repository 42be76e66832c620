// One active-standby port: the real ActiveStandbyStateMachine on a real
// mux::MuxPort, over the recording database interface and prober.
#pragma once

#include "LinkManagerPortFixture.h"
#include "link_manager/LinkManagerStateMachineActiveStandby.h"

namespace tethrond_test {

// The tests' one view into the link manager: its own operations, timers and
// counters, which the daemon reaches only through the notifications.
class OpenActiveStandby : public link_manager::ActiveStandbyStateMachine {
public:
    using ActiveStandbyStateMachine::ActiveStandbyStateMachine;
    using ActiveStandbyStateMachine::getMuxProbeTimer;
    using ActiveStandbyStateMachine::getMuxWaitTimer;
    using ActiveStandbyStateMachine::getOscillationTimer;
    using ActiveStandbyStateMachine::getPendingMode;
    using ActiveStandbyStateMachine::getRequestedMuxLabel;
    using ActiveStandbyStateMachine::isInitialized;
    using ActiveStandbyStateMachine::isModeChangePending;
    using ActiveStandbyStateMachine::isOscillationTimerArmed;
    using ActiveStandbyStateMachine::mActiveUnknownUpRuns;
    using ActiveStandbyStateMachine::mDefaultRouteState;
    using ActiveStandbyStateMachine::mMuxErrorProbeFactor;
    using ActiveStandbyStateMachine::mMuxUnknownProbeFactor;
    using ActiveStandbyStateMachine::mStandbyUnknownUpRuns;
    using ActiveStandbyStateMachine::mSuspendBackoffFactor;
    using ActiveStandbyStateMachine::muxProbeTimeout_msec;
    using ActiveStandbyStateMachine::muxWaitTimeout_msec;
    using ActiveStandbyStateMachine::mWaitActiveUpRuns;
    using ActiveStandbyStateMachine::mWaitStandbyProbeFactor;
    using ActiveStandbyStateMachine::signalSpan_msec;
    using ActiveStandbyStateMachine::startMuxProbeTimer;
    using ActiveStandbyStateMachine::startOscillationTimer;
    using ActiveStandbyStateMachine::tryCancelOscillationTimerIfAlive;
    using ActiveStandbyStateMachine::updateMuxTethronState;

    // The machines and the composite state put into (p, m, l) with every
    // component known, as if the port had got there; no cell runs.
    void force(P p, M m, L l) {
        mComponentInitState.set();
        mLinkProberStateMachinePtr->enterState(p);
        mMuxStateMachine.enterState(m);
        mLinkStateMachine.enterState(l);
        mCompositeState = CompositeState(p, m, l);
    }
    // The prober state machine's own label, as a prober event leaves it.
    void enterProber(P p) { mLinkProberStateMachinePtr->enterState(p); }
    void enterMux(M m) { mMuxStateMachine.enterState(m); }
    void enterLink(L l) { mLinkStateMachine.enterState(l); }

    // Reports of the three state machines, as they queue them.
    void proberReports(P p) {
        link_prober::LinkProberEvent event;
        handleStateChange(event, p);
    }
    void muxReports(M m) {
        mux_state::MuxStateEvent event;
        handleStateChange(event, m);
    }
    void linkReports(L l) {
        link_state::LinkStateEvent event;
        handleStateChange(event, l);
    }
    int32_t waitCause() { return mMuxStateMachine.getWaitState()->getMuxWaitCause(); }
    bool switchoverEndPending() {
        return mMuxStateMachine.getWaitState()->getWaitFlags().test(mux_state::WaitState::SwitchoverEndPending);
    }
};

class ActiveStandbyFixture : public LinkManagerPortFixture<OpenActiveStandby> {
public:
    ActiveStandbyFixture() : LinkManagerPortFixture("Ethernet0", common::MuxPortConfig::ActiveStandby) {}

    // Server address, first MUX label and first link label, as the port
    // posts them; the machine then runs.
    void activate(M m, L l, const char* address = "192.0.2.2") {
        mLm->handleVobsBladeIpv4AddressUpdate(boost::asio::ip::make_address(address));
        mLm->handleMuxStateNotification(m);
        mLm->handleVobsLinkStateNotification(l);
        forgetActivation();
    }
};

}  // namespace tethrond_test
