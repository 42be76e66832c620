/*
 * Holds Standby while peer replies arrive, each one clearing both counters. Self replies count
 * towards Active and missing replies towards Unknown, and either kind clears the other's run; the
 * hardware events return those states without counting.
 */
#include "link_prober/StandbyState.h"

#include "common/MuxLogger.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

LinkProberState* StandbyState::handleEvent(IcmpPeerEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    resetState();
    return this;
}

LinkProberState* StandbyState::handleEvent(IcmpSelfEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // A self reply is still a reply, so it ends the run of missing ones: unknown, unknown, self
    // leaves mUnknownCount at 0.
    mUnknownCount = 0;
    return countTowards(mSelfCount, positiveSignalCount(), machine().getActiveState());
}

LinkProberState* StandbyState::handleEvent(IcmpUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mSelfCount = 0;
    return countTowards(mUnknownCount, negativeSignalCount(), machine().getUnknownState());
}

LinkProberState* StandbyState::handleEvent(IcmpHwSelfEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mUnknownCount = 0;
    return machine().getActiveState();
}

LinkProberState* StandbyState::handleEvent(IcmpHwUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mSelfCount = 0;
    return machine().getUnknownState();
}

void StandbyState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mSelfCount = 0;
    mUnknownCount = 0;
}

}  // namespace link_prober
