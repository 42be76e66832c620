#include "link_prober/LinkProberStateMachineActiveActive.h"

#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineBase.h"

namespace link_prober {

void LinkProberStateMachineActiveActive::enterState(LinkProberState::Label label)
{
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    switch (label) {
    case LinkProberState::Active:
        setCurrentState(&mActiveState);
        break;
    case LinkProberState::Unknown:
        setCurrentState(&mUnknownState);
        break;
    case LinkProberState::Wait:
        setCurrentState(&mWaitState);
        break;
    default:
        break;
    }
}

void LinkProberStateMachineActiveActive::enterPeerState(LinkProberState::Label label)
{
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    LinkProberState* state = nullptr;
    switch (label) {
    case LinkProberState::PeerWait:
        state = &mPeerWaitState;
        break;
    case LinkProberState::PeerActive:
        state = &mPeerActiveState;
        break;
    case LinkProberState::PeerUnknown:
        state = &mPeerUnknownState;
        break;
    default:
        return;
    }
    if (state != mCurrentPeerState) {
        mCurrentPeerState = state;
        mCurrentPeerState->resetState();
    }
}

void LinkProberStateMachineActiveActive::processEvent(IcmpPeerActiveEvent& event)
{
    processPeerEvent(event, mCurrentPeerState);
}

void LinkProberStateMachineActiveActive::processEvent(IcmpPeerUnknownEvent& event)
{
    processPeerEvent(event, mCurrentPeerState);
}

void LinkProberStateMachineActiveActive::processEvent(IcmpHwPeerActiveEvent& event)
{
    processPeerEvent(event, mCurrentPeerState);
}

void LinkProberStateMachineActiveActive::processEvent(IcmpHwPeerUnknownEvent& event)
{
    processPeerEvent(event, mCurrentPeerState);
}

void LinkProberStateMachineActiveActive::processEvent(SuspendTimerExpiredEvent&)
{
    boost::asio::post(mLinkManager->getStrand(),
                      [linkManager = mLinkManager]() { linkManager->handleSuspendTimerExpiry(); });
}

void LinkProberStateMachineActiveActive::processEvent(MuxProbeRequestEvent&)
{
    boost::asio::post(mLinkManager->getStrand(),
                      [linkManager = mLinkManager]() { linkManager->handleMuxProbeRequestEvent(); });
}

void LinkProberStateMachineActiveActive::handlePckLossRatioUpdate(uint64_t unknownEventCount,
                                                                  uint64_t expectedPacketCount)
{
    boost::asio::post(mLinkManager->getStrand(), [linkManager = mLinkManager, unknownEventCount, expectedPacketCount]() {
        linkManager->handlePostPckLossRatioNotification(unknownEventCount, expectedPacketCount);
    });
}

} // namespace link_prober
