// One active-active port: the real ActiveActiveStateMachine on a real
// mux::MuxPort, over the recording database interface and prober.
#pragma once

#include "LinkManagerPortFixture.h"
#include "link_manager/LinkManagerStateMachineActiveActive.h"

namespace tethrond_test {

// The link manager with its state open to the test.
class OpenActiveActive : public link_manager::ActiveActiveStateMachine {
public:
    using ActiveActiveStateMachine::ActiveActiveStateMachine;
    using ActiveActiveStateMachine::mAppDbMuxState;
    using ActiveActiveStateMachine::mDefaultRouteState;
    using ActiveActiveStateMachine::mLastMuxNotificationSource;
    using ActiveActiveStateMachine::mMuxProbeBackoffFactor;
    using ActiveActiveStateMachine::mPeerMuxState;
    using ActiveActiveStateMachine::mStateDbMuxState;

    // The machines and the composite state put into (p, m, l) with every
    // component known; no cell runs.
    void force(P p, M m, L l) {
        mComponentInitState.set();
        mLinkProberStateMachinePtr->enterState(p);
        mMuxStateMachine.enterState(m);
        mLinkStateMachine.enterState(l);
        mCompositeState = CompositeState(p, m, l);
    }
    void enterProber(P p) { mLinkProberStateMachinePtr->enterState(p); }
    void enterPeer(P p) { mLinkProberStateMachinePtr->enterPeerState(p); }
    void enterMux(M m) { mMuxStateMachine.enterState(m); }
    void enterLink(L l) { mLinkStateMachine.enterState(l); }
    P peerMachineLabel() {
        return static_cast<LinkProberState*>(mLinkProberStateMachinePtr->getCurrentPeerState())->getStateLabel();
    }
    P proberMachineLabel() {
        return static_cast<LinkProberState*>(mLinkProberStateMachinePtr->getCurrentState())->getStateLabel();
    }

    void proberReports(P p) {
        link_prober::LinkProberEvent event;
        handleStateChange(event, p);
    }
    void peerReports(P p) {
        link_prober::LinkProberEvent event;
        handlePeerStateChange(event, p);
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
};

class ActiveActiveFixture : public LinkManagerPortFixture<OpenActiveActive> {
public:
    ActiveActiveFixture() : LinkManagerPortFixture("Ethernet4", common::MuxPortConfig::ActiveActive) {}

    // SoC address, first forwarding state and first link state; the
    // machine then runs. Timers armed on the way are cancelled.
    void activate(M m, L l, const char* address = "192.0.2.3") {
        mLm->handleVobsSoCIpv4AddressUpdate(boost::asio::ip::make_address(address));
        mLm->handleMuxStateNotification(m);
        mLm->handleVobsLinkStateNotification(l);
        forgetActivation();
    }
};

}  // namespace tethrond_test
