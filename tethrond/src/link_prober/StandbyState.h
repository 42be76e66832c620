// Prober state Standby: the heartbeats come back carrying the peer ToR's identity.
#pragma once

#include "link_prober/LinkProberState.h"

namespace link_prober {

// There is no override for a hardware peer event here; the software IcmpPeerEvent is what confirms
// this state. Self and unknown events lead out of it.
class StandbyState : public LinkProberState {
public:
    using LinkProberState::LinkProberState;
    ~StandbyState() override = default;

    using LinkProberState::handleEvent;
    LinkProberState* handleEvent(IcmpPeerEvent& event) override;
    LinkProberState* handleEvent(IcmpSelfEvent& event) override;
    LinkProberState* handleEvent(IcmpUnknownEvent& event) override;
    LinkProberState* handleEvent(IcmpHwSelfEvent& event) override;
    LinkProberState* handleEvent(IcmpHwUnknownEvent& event) override;

    void resetState() override;
    Label getStateLabel() override { return Standby; }

    uint8_t getSelfCount() const { return mSelfCount; }
    uint8_t getUnknownCount() const { return mUnknownCount; }

private:
    // Runs of events that speak against Standby; a peer event or resetState clears both, and each
    // kind clears the other.
    uint8_t mSelfCount = 0;
    uint8_t mUnknownCount = 0;
};

}  // namespace link_prober
