/*
 * Keeps the peer ToR active until its replies go missing: an active event clears the run of
 * missing replies, and countTowards weighs that run against the negative signal count.
 */
#include "link_prober/PeerActiveState.h"

#include "common/MuxLogger.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

LinkProberState* PeerActiveState::handleEvent(IcmpPeerActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    resetState();
    return this;
}

LinkProberState* PeerActiveState::handleEvent(IcmpPeerUnknownEvent&) {
    return countTowards(mPeerUnknownCount, negativeSignalCount(), machine().getPeerUnknownState());
}

LinkProberState* PeerActiveState::handleEvent(IcmpHwPeerActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    resetState();
    return this;
}

// The hardware event returns PeerUnknown at once, whatever mPeerUnknownCount holds.
LinkProberState* PeerActiveState::handleEvent(IcmpHwPeerUnknownEvent&) { return machine().getPeerUnknownState(); }

void PeerActiveState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerUnknownCount = 0;
}

}  // namespace link_prober
