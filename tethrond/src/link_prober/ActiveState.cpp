/*
 * Decides the next prober state while this one is active. A peer event clears the unknown count
 * and an unknown event clears the peer count, so the two kinds never build up side by side. A self
 * event, software or hardware, clears both and stays here.
 */
#include "link_prober/ActiveState.h"

#include "common/MuxLogger.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

LinkProberState* ActiveState::handleEvent(IcmpPeerEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mUnknownCount = 0;
    return countTowards(mPeerCount, positiveSignalCount(), machine().getStandbyState());
}

LinkProberState* ActiveState::handleEvent(IcmpSelfEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    resetState();
    return this;
}

LinkProberState* ActiveState::handleEvent(IcmpUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerCount = 0;
    return countTowards(mUnknownCount, negativeSignalCount(), machine().getUnknownState());
}

LinkProberState* ActiveState::handleEvent(IcmpHwSelfEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    resetState();
    return this;
}

LinkProberState* ActiveState::handleEvent(IcmpHwUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // A hardware unknown event is not counted: a single one leaves for the unknown state.
    mPeerCount = 0;
    return machine().getUnknownState();
}

void ActiveState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerCount = 0;
    mUnknownCount = 0;
}

}  // namespace link_prober
