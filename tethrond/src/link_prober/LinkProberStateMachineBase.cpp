/*
 * Moves a port's prober states on events and tells the link manager of the changes those events
 * cause. Self events run through the processEvent template and peer events through
 * processPeerEvent: the current state's handleEvent picks the next state, a change is queued for
 * the link manager, and then the new state becomes current. The states are members of the machine,
 * so comparing addresses is enough to detect a change. A first state must have been entered before
 * events arrive, or they are dropped with an error line.
 */
#include "link_prober/LinkProberStateMachineBase.h"

#include <utility>

#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineBase.h"

namespace link_prober {

// The events carry no data, so one instance of each can serve the machines of many ports.
IcmpSelfEvent LinkProberStateMachineBase::mIcmpSelfEvent;
IcmpPeerEvent LinkProberStateMachineBase::mIcmpPeerEvent;
IcmpUnknownEvent LinkProberStateMachineBase::mIcmpUnknownEvent;
IcmpPeerActiveEvent LinkProberStateMachineBase::mIcmpPeerActiveEvent;
IcmpPeerUnknownEvent LinkProberStateMachineBase::mIcmpPeerUnknownEvent;
IcmpHwSelfEvent LinkProberStateMachineBase::mIcmpHwSelfEvent;
IcmpHwUnknownEvent LinkProberStateMachineBase::mIcmpHwUnknownEvent;
IcmpHwPeerActiveEvent LinkProberStateMachineBase::mIcmpHwPeerActiveEvent;
IcmpHwPeerUnknownEvent LinkProberStateMachineBase::mIcmpHwPeerUnknownEvent;

// The states live inside the machine and are built with a reference to it, so a pointer from
// selfStateOf or peerStateOf is valid as long as the machine is. linkManager is kept as a plain
// pointer and must outlive the calls queued for it.
LinkProberStateMachineBase::LinkProberStateMachineBase(link_manager::LinkManagerStateMachineBase* linkManager,
                                                       boost::asio::io_service::strand& strand,
                                                       common::MuxPortConfig& muxPortConfig)
    : common::StateMachine(strand, muxPortConfig),
      mLinkManager(linkManager),
      mActiveState(*this, muxPortConfig),
      mStandbyState(*this, muxPortConfig),
      mUnknownState(*this, muxPortConfig),
      mWaitState(*this, muxPortConfig),
      mPeerActiveState(*this, muxPortConfig),
      mPeerUnknownState(*this, muxPortConfig),
      mPeerWaitState(*this, muxPortConfig) {}

// The body is visible only in this source file, so the derived machines use the named post helpers
// below or call boost::asio::post themselves.
template <typename Call>
void LinkProberStateMachineBase::postToLinkManager(Call&& call) {
    boost::asio::post(mLinkManager->getStrand(), std::forward<Call>(call));
}

// The label travels by value and the event tag is made when the queued call runs, so nothing
// refers back to this stack frame.
void LinkProberStateMachineBase::postLinkManagerStateChange(LinkProberState::Label label) {
    postToLinkManager([linkManager = mLinkManager, label]() {
        LinkProberEvent event;
        linkManager->handleStateChange(event, label);
    });
}

void LinkProberStateMachineBase::postLinkManagerPeerStateChange(LinkProberState::Label label) {
    postToLinkManager([linkManager = mLinkManager, label]() {
        LinkProberEvent event;
        linkManager->handlePeerStateChange(event, label);
    });
}

void LinkProberStateMachineBase::postSuspendTimerExpiry() {
    postToLinkManager([linkManager = mLinkManager]() { linkManager->handleSuspendTimerExpiry(); });
}

// Both counts are copied, so the link manager gets the values of this moment even if the prober
// has counted on since.
void LinkProberStateMachineBase::postPckLossRatio(uint64_t unknownEventCount, uint64_t expectedPacketCount) {
    postToLinkManager([linkManager = mLinkManager, unknownEventCount, expectedPacketCount]() {
        linkManager->handlePostPckLossRatioNotification(unknownEventCount, expectedPacketCount);
    });
}

// A peer label yields null here, as a self label does in peerStateOf. Callers must allow for that,
// since enterState and enterPeerState accept any label.
LinkProberState* LinkProberStateMachineBase::selfStateOf(LinkProberState::Label label) {
    switch (label) {
        case LinkProberState::Active:
            return &mActiveState;
        case LinkProberState::Standby:
            return &mStandbyState;
        case LinkProberState::Unknown:
            return &mUnknownState;
        case LinkProberState::Wait:
            return &mWaitState;
        default:
            return nullptr;
    }
}

LinkProberState* LinkProberStateMachineBase::peerStateOf(LinkProberState::Label label) {
    switch (label) {
        case LinkProberState::PeerWait:
            return &mPeerWaitState;
        case LinkProberState::PeerActive:
            return &mPeerActiveState;
        case LinkProberState::PeerUnknown:
            return &mPeerUnknownState;
        default:
            return nullptr;
    }
}

// A state that is still counting returns itself, so a run of events leads to one notification.
// With countTowards and a threshold of 3, the counter goes to 1 and 2 while the state stays; at 3
// the target comes back and its label is queued.
template <typename Event>
void LinkProberStateMachineBase::processEvent(Event& event) {
    auto* currentState = static_cast<LinkProberState*>(mCurrentState);
    if (currentState == nullptr) {
        // Events only arrive after the link manager entered a state; one
        // that comes earlier is dropped rather than followed into null.
        MUXLOGERROR("%s: link prober state machine has no current state", mMuxPortConfig.getPortName());
        return;
    }
    LinkProberState* nextState = currentState->handleEvent(event);
    // Null means the state does not handle this event: the machine stays where it is and the link
    // manager is not told.
    if (nextState == nullptr) {
        MUXLOGERROR("%s: link prober state %d could not handle event", mMuxPortConfig.getPortName(),
                    static_cast<int>(currentState->getStateLabel()));
        return;
    }
    if (nextState != currentState) {
        postLinkManagerStateChange(nextState->getStateLabel());
    }
    setCurrentState(nextState);
}

// Other source files see only the template's declaration, so each self event must be instantiated
// here; a new one posted from elsewhere would otherwise fail to link.
template void LinkProberStateMachineBase::processEvent(IcmpSelfEvent&);
template void LinkProberStateMachineBase::processEvent(IcmpPeerEvent&);
template void LinkProberStateMachineBase::processEvent(IcmpUnknownEvent&);
template void LinkProberStateMachineBase::processEvent(IcmpHwSelfEvent&);
template void LinkProberStateMachineBase::processEvent(IcmpHwUnknownEvent&);

// Peer counterpart of processEvent. currentPeerState refers to the caller's own pointer, so
// assigning it moves that machine. resetState runs only on a change, because a state that stays
// must keep the count it has reached so far.
template <typename Event>
void LinkProberStateMachineBase::processPeerEvent(Event& event, LinkProberState*& currentPeerState) {
    if (currentPeerState == nullptr) {
        MUXLOGERROR("%s: link prober state machine has no current peer state", mMuxPortConfig.getPortName());
        return;
    }
    LinkProberState* nextState = currentPeerState->handleEvent(event);
    if (nextState == nullptr) {
        MUXLOGERROR("%s: link prober state %d could not handle event", mMuxPortConfig.getPortName(),
                    static_cast<int>(currentPeerState->getStateLabel()));
        return;
    }
    if (nextState != currentPeerState) {
        postLinkManagerPeerStateChange(nextState->getStateLabel());
        currentPeerState = nextState;
        currentPeerState->resetState();
    }
}

template void LinkProberStateMachineBase::processPeerEvent(IcmpPeerActiveEvent&, LinkProberState*&);
template void LinkProberStateMachineBase::processPeerEvent(IcmpPeerUnknownEvent&, LinkProberState*&);
template void LinkProberStateMachineBase::processPeerEvent(IcmpHwPeerActiveEvent&, LinkProberState*&);
template void LinkProberStateMachineBase::processPeerEvent(IcmpHwPeerUnknownEvent&, LinkProberState*&);

// Each default is a processEvent of its own so that its debug line names
// processEvent; the macro only spares writing the same body eight times.
#define LINK_PROBER_MACHINE_IGNORED(Event) \
    void LinkProberStateMachineBase::processEvent(Event&) { MUXLOGDEBUG(mMuxPortConfig.getPortName()); }

// These are ordinary overloads, which win over the processEvent template on an equal match. A peer
// or request event therefore never reaches the self state, and postProberEvent finds a derived
// override through virtual dispatch.
LINK_PROBER_MACHINE_IGNORED(IcmpPeerActiveEvent)
LINK_PROBER_MACHINE_IGNORED(IcmpPeerUnknownEvent)
LINK_PROBER_MACHINE_IGNORED(IcmpHwPeerActiveEvent)
LINK_PROBER_MACHINE_IGNORED(IcmpHwPeerUnknownEvent)
LINK_PROBER_MACHINE_IGNORED(SuspendTimerExpiredEvent)
LINK_PROBER_MACHINE_IGNORED(SwitchActiveCommandCompleteEvent)
LINK_PROBER_MACHINE_IGNORED(SwitchActiveRequestEvent)
LINK_PROBER_MACHINE_IGNORED(MuxProbeRequestEvent)

#undef LINK_PROBER_MACHINE_IGNORED

void LinkProberStateMachineBase::handleMackAddressUpdate(common::MacAddress) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
}

void LinkProberStateMachineBase::handlePckLossRatioUpdate(uint64_t, uint64_t) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
}

// Callers must check for null, which is the answer of a machine that keeps no peer state.
LinkProberState* LinkProberStateMachineBase::getCurrentPeerState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return nullptr;
}

void LinkProberStateMachineBase::enterPeerState(LinkProberState::Label) { MUXLOGDEBUG(mMuxPortConfig.getPortName()); }

}  // namespace link_prober
