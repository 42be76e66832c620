/*
 * Holds PeerUnknown until the peer ToR is heard again: software active events go to countTowards
 * with the positive signal count, and an unknown event, software or hardware, breaks that run.
 */
#include "link_prober/PeerUnknownState.h"

#include "common/MuxLogger.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

LinkProberState* PeerUnknownState::handleEvent(IcmpPeerActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return countTowards(mPeerActiveCount, positiveSignalCount(), machine().getPeerActiveState());
}

LinkProberState* PeerUnknownState::handleEvent(IcmpPeerUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    resetState();
    return this;
}

// One hardware event is enough to return PeerActive; mPeerActiveCount is neither read nor changed.
LinkProberState* PeerUnknownState::handleEvent(IcmpHwPeerActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return machine().getPeerActiveState();
}

LinkProberState* PeerUnknownState::handleEvent(IcmpHwPeerUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    resetState();
    return this;
}

void PeerUnknownState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerActiveCount = 0;
}

}  // namespace link_prober
