// Prober state Active: this ToR's heartbeats come back carrying its own identity.
#pragma once

#include "link_prober/LinkProberState.h"

namespace link_prober {

class ActiveState : public LinkProberState {
public:
    using LinkProberState::LinkProberState;
    ~ActiveState() override = default;

    using LinkProberState::handleEvent;
    LinkProberState* handleEvent(IcmpPeerEvent& event) override;
    LinkProberState* handleEvent(IcmpSelfEvent& event) override;
    LinkProberState* handleEvent(IcmpUnknownEvent& event) override;
    LinkProberState* handleEvent(IcmpHwSelfEvent& event) override;
    LinkProberState* handleEvent(IcmpHwUnknownEvent& event) override;

    void resetState() override;
    Label getStateLabel() override { return Active; }

    uint8_t getPeerCount() const { return mPeerCount; }
    uint8_t getUnknownCount() const { return mUnknownCount; }

private:
    // Handed to countTowards on each peer event and zeroed by self and unknown events, so peer
    // events count only as an unbroken run.
    uint8_t mPeerCount = 0;
    // The counterpart for software unknown events: a peer or self event zeroes it, and the
    // hardware unknown event bypasses it.
    uint8_t mUnknownCount = 0;
};

}  // namespace link_prober
