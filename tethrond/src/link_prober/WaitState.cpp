#include "link_prober/WaitState.h"

#include "common/MuxLogger.h"
#include "common/MuxPortConfig.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

LinkProberState* WaitState::handleEvent(IcmpPeerEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mSelfCount = 0;
    mUnknownCount = 0;
    return countTowards(mPeerCount, positiveSignalCount(), machine().getStandbyState());
}

LinkProberState* WaitState::handleEvent(IcmpSelfEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerCount = 0;
    mUnknownCount = 0;
    return countTowards(mSelfCount, positiveSignalCount(), machine().getActiveState());
}

LinkProberState* WaitState::handleEvent(IcmpHwSelfEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mPeerCount = 0;
    mUnknownCount = 0;
    return machine().getActiveState();
}

void WaitState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mSelfCount = 0;
    mPeerCount = 0;
    mUnknownCount = 0;
}

// On an active-standby port missing replies never move the prober out of
// Wait; an active-active port gives up waiting on them, at once when the
// loss is confirmed (a hardware event, or a hardware prober).
LinkProberState* WaitState::onMissingReply(bool confirmed) {
    switch (mMuxPortConfig.getPortCableType()) {
        case common::MuxPortConfig::ActiveStandby:
            resetState();
            return this;
        case common::MuxPortConfig::ActiveActive:
            if (confirmed) {
                return machine().getUnknownState();
            }
            return countTowards(mUnknownCount, negativeSignalCount(), machine().getUnknownState());
        default:
            return this;
    }
}

LinkProberState* WaitState::handleEvent(IcmpUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return onMissingReply(mMuxPortConfig.getLinkProberType() == common::MuxPortConfig::Hardware);
}

LinkProberState* WaitState::handleEvent(IcmpHwUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return onMissingReply(true);
}

}  // namespace link_prober
