/*
 * Adds to the base machine the hand-offs an active-standby port needs: suspension expiry, the two
 * switch-active events, the server MAC address and the loss counts. They are posted to the link
 * manager's strand, so these methods return without waiting for it to act. Self events run through
 * the base's processEvent template.
 */
#include "link_prober/LinkProberStateMachineActiveStandby.h"

#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineBase.h"

namespace link_prober {

void LinkProberStateMachineActiveStandby::enterState(LinkProberState::Label label) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // setCurrentState ignores the null of a label that is not a self label.
    setCurrentState(selfStateOf(label));
}

void LinkProberStateMachineActiveStandby::processEvent(SuspendTimerExpiredEvent&) { postSuspendTimerExpiry(); }

void LinkProberStateMachineActiveStandby::processEvent(SwitchActiveCommandCompleteEvent&) {
    boost::asio::post(mLinkManager->getStrand(),
                      [linkManager = mLinkManager]() { linkManager->handleSwitchActiveCommandCompletion(); });
}

void LinkProberStateMachineActiveStandby::processEvent(SwitchActiveRequestEvent&) {
    boost::asio::post(mLinkManager->getStrand(),
                      [linkManager = mLinkManager]() { linkManager->handleSwitchActiveRequestEvent(); });
}

void LinkProberStateMachineActiveStandby::handleMackAddressUpdate(common::MacAddress address) {
    // The address is captured by value, because the queued call can run after this method has
    // returned.
    boost::asio::post(mLinkManager->getStrand(), [linkManager = mLinkManager, address]() {
        linkManager->handleGetServerMacAddressNotification(address);
    });
}

void LinkProberStateMachineActiveStandby::handlePckLossRatioUpdate(uint64_t unknownEventCount,
                                                                   uint64_t expectedPacketCount) {
    postPckLossRatio(unknownEventCount, expectedPacketCount);
}

}  // namespace link_prober
