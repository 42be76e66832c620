/*
 * Keeps two independent tracks for an active-active port: self events go through the base's
 * processEvent template, while peer events drive mCurrentPeerState through processPeerEvent. Until
 * enterPeerState has chosen a first peer state, peer events are dropped with an error line.
 * Suspension expiry, probe requests and loss counts are handed to the link manager on its strand.
 */
#include "link_prober/LinkProberStateMachineActiveActive.h"

#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineBase.h"

namespace link_prober {

void LinkProberStateMachineActiveActive::enterState(LinkProberState::Label label) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // An active-active port has no Standby; setCurrentState ignores null.
    if (label != LinkProberState::Standby) {
        setCurrentState(selfStateOf(label));
    }
}

void LinkProberStateMachineActiveActive::enterPeerState(LinkProberState::Label label) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    LinkProberState* state = peerStateOf(label);
    // Entering the state already held does nothing, so resetState is not called in the middle of a
    // run of events.
    if (state != nullptr && state != mCurrentPeerState) {
        mCurrentPeerState = state;
        mCurrentPeerState->resetState();
    }
}

void LinkProberStateMachineActiveActive::processEvent(IcmpPeerActiveEvent& event) {
    // The member goes in by reference, so processPeerEvent can move it to the next state itself.
    processPeerEvent(event, mCurrentPeerState);
}

void LinkProberStateMachineActiveActive::processEvent(IcmpPeerUnknownEvent& event) {
    processPeerEvent(event, mCurrentPeerState);
}

void LinkProberStateMachineActiveActive::processEvent(IcmpHwPeerActiveEvent& event) {
    processPeerEvent(event, mCurrentPeerState);
}

void LinkProberStateMachineActiveActive::processEvent(IcmpHwPeerUnknownEvent& event) {
    processPeerEvent(event, mCurrentPeerState);
}

void LinkProberStateMachineActiveActive::processEvent(SuspendTimerExpiredEvent&) { postSuspendTimerExpiry(); }

void LinkProberStateMachineActiveActive::processEvent(MuxProbeRequestEvent&) {
    boost::asio::post(mLinkManager->getStrand(),
                      [linkManager = mLinkManager]() { linkManager->handleMuxProbeRequestEvent(); });
}

void LinkProberStateMachineActiveActive::handlePckLossRatioUpdate(uint64_t unknownEventCount,
                                                                  uint64_t expectedPacketCount) {
    postPckLossRatio(unknownEventCount, expectedPacketCount);
}

}  // namespace link_prober
