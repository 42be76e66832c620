// Prober state machine of an active-standby port: self states Active,
// Standby, Unknown and Wait; peer events are only logged.
#pragma once

#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

class LinkProberStateMachineActiveStandby : public LinkProberStateMachineBase {
public:
    using LinkProberStateMachineBase::LinkProberStateMachineBase;
    ~LinkProberStateMachineActiveStandby() override = default;

    using LinkProberStateMachineBase::processEvent;

    // Active, Standby, Unknown, Wait; any other label is ignored.
    void enterState(LinkProberState::Label label) override;

    void processEvent(SuspendTimerExpiredEvent& event) override;
    void processEvent(SwitchActiveCommandCompleteEvent& event) override;
    void processEvent(SwitchActiveRequestEvent& event) override;

    void handleMackAddressUpdate(common::MacAddress address) override;
    void handlePckLossRatioUpdate(uint64_t unknownEventCount, uint64_t expectedPacketCount) override;
};

}  // namespace link_prober
