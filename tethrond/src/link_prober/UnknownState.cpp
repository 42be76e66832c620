/*
 * Leaves Unknown as soon as replies are confirmed: peer replies count towards Standby and self
 * replies towards Active, both against the positive signal count. A further missing reply,
 * software or hardware, clears both runs.
 */
#include "link_prober/UnknownState.h"

#include "common/MuxLogger.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

LinkProberState* UnknownState::handleEvent(IcmpPeerEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // Replies must agree on the sender: self, self, peer leaves mSelfCount at 0, so mixed replies
    // do not add up.
    mSelfCount = 0;
    return countTowards(mPeerCount, positiveSignalCount(), machine().getStandbyState());
}

LinkProberState* UnknownState::handleEvent(IcmpSelfEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerCount = 0;
    return countTowards(mSelfCount, positiveSignalCount(), machine().getActiveState());
}

LinkProberState* UnknownState::handleEvent(IcmpUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    resetState();
    return this;
}

LinkProberState* UnknownState::handleEvent(IcmpHwSelfEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerCount = 0;
    return machine().getActiveState();
}

LinkProberState* UnknownState::handleEvent(IcmpHwUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    resetState();
    return this;
}

void UnknownState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mSelfCount = 0;
    mPeerCount = 0;
}

}  // namespace link_prober
