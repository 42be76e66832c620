// Prober state machine of a port: the meeting point of the prober and the
// link manager. Everything here runs on the port strand.
//
// Entry points for the probers (they run on a strand of their own, so they
// never call processEvent directly):
//   postProberEvent(event)   queue an event onto the port strand; for the
//                            nine prober events pass the shared instances
//                            below (e.g. LinkProberStateMachineBase::mIcmpSelfEvent),
//                            for the four request events a tag of the type.
//   handleMackAddressUpdate, handlePckLossRatioUpdate: post them through
//                            getStrand() as well.
//
// processEvent lets the current state choose the next one; on a change it
// queues the link manager's handleStateChange (handlePeerStateChange for
// the peer side) and only then makes the new state current, so the queued
// call always runs after this processEvent has finished.
#pragma once

#include <cstdint>

#include <boost/asio/post.hpp>

#include "common/MuxConfig.h"
#include "common/StateMachine.h"
#include "link_prober/ActiveState.h"
#include "link_prober/PeerActiveState.h"
#include "link_prober/PeerUnknownState.h"
#include "link_prober/PeerWaitState.h"
#include "link_prober/StandbyState.h"
#include "link_prober/UnknownState.h"
#include "link_prober/WaitState.h"

namespace link_manager {
class LinkManagerStateMachineBase;
}

namespace link_prober {

// Request events: empty tags, copied into the queued call.
struct SuspendTimerExpiredEvent {};          // the heartbeat suspension ran out
struct SwitchActiveCommandCompleteEvent {};  // the switch-active command went out
struct SwitchActiveRequestEvent {};          // the peer asks this ToR to become active
struct MuxProbeRequestEvent {};              // the peer asks this ToR to probe its MUX

class LinkProberStateMachineBase : public common::StateMachine {
public:
    LinkProberStateMachineBase(link_manager::LinkManagerStateMachineBase* linkManager,
                               boost::asio::io_service::strand& strand, common::MuxPortConfig& muxPortConfig);
    ~LinkProberStateMachineBase() override = default;

    // Forces a self label without an event; notifies nobody.
    virtual void enterState(LinkProberState::Label label) = 0;

    // Self events: one body for all five.
    template <typename Event>
    void processEvent(Event& event);

    // Peer and request events: the base writes a debug line only.
    virtual void processEvent(IcmpPeerActiveEvent& event);
    virtual void processEvent(IcmpPeerUnknownEvent& event);
    virtual void processEvent(IcmpHwPeerActiveEvent& event);
    virtual void processEvent(IcmpHwPeerUnknownEvent& event);
    virtual void processEvent(SuspendTimerExpiredEvent& event);
    virtual void processEvent(SwitchActiveCommandCompleteEvent& event);
    virtual void processEvent(SwitchActiveRequestEvent& event);
    virtual void processEvent(MuxProbeRequestEvent& event);

    // The prober learnt the server MAC (active-standby: passed on).
    virtual void handleMackAddressUpdate(common::MacAddress address);
    // Packet-loss counts are due (passed on by both machines).
    virtual void handlePckLossRatioUpdate(uint64_t unknownEventCount, uint64_t expectedPacketCount);

    // Current peer state; null on an active-standby machine.
    virtual LinkProberState* getCurrentPeerState();
    // Forces a peer label without an event; notifies nobody.
    virtual void enterPeerState(LinkProberState::Label label);

    // Queues processEvent for event onto the port strand and returns at once.
    template <typename Event>
    void postProberEvent(Event& event) {
        // Events are empty tags: a copy is as good as the shared instance.
        boost::asio::post(mStrand, [this, event]() mutable { processEvent(event); });
    }

    link_manager::LinkManagerStateMachineBase* getLinkManager() { return mLinkManager; }
    ActiveState* getActiveState() { return &mActiveState; }
    StandbyState* getStandbyState() { return &mStandbyState; }
    UnknownState* getUnknownState() { return &mUnknownState; }
    WaitState* getWaitState() { return &mWaitState; }
    PeerActiveState* getPeerActiveState() { return &mPeerActiveState; }
    PeerUnknownState* getPeerUnknownState() { return &mPeerUnknownState; }
    PeerWaitState* getPeerWaitState() { return &mPeerWaitState; }

    // Shared instances of the prober events.
    static IcmpSelfEvent mIcmpSelfEvent;
    static IcmpPeerEvent mIcmpPeerEvent;
    static IcmpUnknownEvent mIcmpUnknownEvent;
    static IcmpPeerActiveEvent mIcmpPeerActiveEvent;
    static IcmpPeerUnknownEvent mIcmpPeerUnknownEvent;
    static IcmpHwSelfEvent mIcmpHwSelfEvent;
    static IcmpHwUnknownEvent mIcmpHwUnknownEvent;
    static IcmpHwPeerActiveEvent mIcmpHwPeerActiveEvent;
    static IcmpHwPeerUnknownEvent mIcmpHwPeerUnknownEvent;

protected:
    // Queues link manager's handleStateChange / handlePeerStateChange.
    void postLinkManagerStateChange(LinkProberState::Label label);
    void postLinkManagerPeerStateChange(LinkProberState::Label label);

    // Runs one peer event through the current peer state (active-active).
    template <typename Event>
    void processPeerEvent(Event& event, LinkProberState*& currentPeerState);

    // Queues a call of the link manager on its strand.
    template <typename Call>
    void postToLinkManager(Call&& call);

    // Passed on to the link manager by both machines.
    void postSuspendTimerExpiry();
    void postPckLossRatio(uint64_t unknownEventCount, uint64_t expectedPacketCount);

    // The state of a self label (Active, Standby, Unknown, Wait) or of a
    // peer label (PeerWait, PeerActive, PeerUnknown); null for any other.
    LinkProberState* selfStateOf(LinkProberState::Label label);
    LinkProberState* peerStateOf(LinkProberState::Label label);

protected:
    link_manager::LinkManagerStateMachineBase* mLinkManager;
    ActiveState mActiveState;
    StandbyState mStandbyState;
    UnknownState mUnknownState;
    WaitState mWaitState;
    PeerActiveState mPeerActiveState;
    PeerUnknownState mPeerUnknownState;
    PeerWaitState mPeerWaitState;
};

}  // namespace link_prober
