#include "link_prober/LinkProberStateMachineActiveStandby.h"

#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineBase.h"

namespace link_prober {

void LinkProberStateMachineActiveStandby::enterState(LinkProberState::Label label)
{
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    switch (label) {
    case LinkProberState::Active:
        setCurrentState(&mActiveState);
        break;
    case LinkProberState::Standby:
        setCurrentState(&mStandbyState);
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

void LinkProberStateMachineActiveStandby::processEvent(SuspendTimerExpiredEvent&)
{
    boost::asio::post(mLinkManager->getStrand(),
                      [linkManager = mLinkManager]() { linkManager->handleSuspendTimerExpiry(); });
}

void LinkProberStateMachineActiveStandby::processEvent(SwitchActiveCommandCompleteEvent&)
{
    boost::asio::post(mLinkManager->getStrand(),
                      [linkManager = mLinkManager]() { linkManager->handleSwitchActiveCommandCompletion(); });
}

void LinkProberStateMachineActiveStandby::processEvent(SwitchActiveRequestEvent&)
{
    boost::asio::post(mLinkManager->getStrand(),
                      [linkManager = mLinkManager]() { linkManager->handleSwitchActiveRequestEvent(); });
}

void LinkProberStateMachineActiveStandby::handleMackAddressUpdate(common::MacAddress address)
{
    boost::asio::post(mLinkManager->getStrand(), [linkManager = mLinkManager, address]() {
        linkManager->handleGetServerMacAddressNotification(address);
    });
}

void LinkProberStateMachineActiveStandby::handlePckLossRatioUpdate(uint64_t unknownEventCount,
                                                                   uint64_t expectedPacketCount)
{
    boost::asio::post(mLinkManager->getStrand(), [linkManager = mLinkManager, unknownEventCount, expectedPacketCount]() {
        linkManager->handlePostPckLossRatioNotification(unknownEventCount, expectedPacketCount);
    });
}

} // namespace link_prober
