// Prober state machine of an active-active port: self states Active,
// Unknown and Wait (Standby is never entered) plus a peer side PeerWait,
// PeerActive, PeerUnknown that follows the peer ToR's heartbeats.
#pragma once

#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

class LinkProberStateMachineActiveActive : public LinkProberStateMachineBase {
public:
    using LinkProberStateMachineBase::LinkProberStateMachineBase;
    ~LinkProberStateMachineActiveActive() override = default;

    using LinkProberStateMachineBase::processEvent;

    // Active, Unknown, Wait; Standby and any other label are ignored.
    void enterState(LinkProberState::Label label) override;

    void processEvent(IcmpPeerActiveEvent& event) override;
    void processEvent(IcmpPeerUnknownEvent& event) override;
    void processEvent(IcmpHwPeerActiveEvent& event) override;
    void processEvent(IcmpHwPeerUnknownEvent& event) override;
    void processEvent(SuspendTimerExpiredEvent& event) override;
    void processEvent(MuxProbeRequestEvent& event) override;

    void handlePckLossRatioUpdate(uint64_t unknownEventCount, uint64_t expectedPacketCount) override;

    LinkProberState* getCurrentPeerState() override { return mCurrentPeerState; }
    // PeerWait, PeerActive, PeerUnknown; any other label is ignored.
    void enterPeerState(LinkProberState::Label label) override;

private:
    LinkProberState* mCurrentPeerState = nullptr;
};

}  // namespace link_prober
