/*
 * Settles an undecided peer side. Software events feed two opposing counters, each event clearing
 * the other side's first, so only an unbroken run counts; hardware events return the decided state
 * directly.
 */
#include "link_prober/PeerWaitState.h"

#include "common/MuxLogger.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

LinkProberState* PeerWaitState::handleEvent(IcmpPeerActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // Unknown, unknown, active leaves this counter at 0, so a later unknown event starts a new
    // run.
    mPeerUnknownCount = 0;
    return countTowards(mPeerActiveCount, positiveSignalCount(), machine().getPeerActiveState());
}

LinkProberState* PeerWaitState::handleEvent(IcmpPeerUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerActiveCount = 0;
    return countTowards(mPeerUnknownCount, negativeSignalCount(), machine().getPeerUnknownState());
}

LinkProberState* PeerWaitState::handleEvent(IcmpHwPeerActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerUnknownCount = 0;
    return machine().getPeerActiveState();
}

LinkProberState* PeerWaitState::handleEvent(IcmpHwPeerUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerActiveCount = 0;
    return machine().getPeerUnknownState();
}

void PeerWaitState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerActiveCount = 0;
    mPeerUnknownCount = 0;
}

}  // namespace link_prober
