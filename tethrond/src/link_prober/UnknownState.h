// Prober state Unknown: no replies to this ToR's heartbeats.
#pragma once

#include "link_prober/LinkProberState.h"

namespace link_prober {

// Both ways out need replies, and only the self side has a hardware event that skips the counting;
// Standby is reached through counted peer events.
class UnknownState : public LinkProberState {
public:
    using LinkProberState::LinkProberState;
    ~UnknownState() override = default;

    using LinkProberState::handleEvent;
    LinkProberState* handleEvent(IcmpPeerEvent& event) override;
    LinkProberState* handleEvent(IcmpSelfEvent& event) override;
    LinkProberState* handleEvent(IcmpUnknownEvent& event) override;
    LinkProberState* handleEvent(IcmpHwSelfEvent& event) override;
    LinkProberState* handleEvent(IcmpHwUnknownEvent& event) override;

    void resetState() override;
    Label getStateLabel() override { return Unknown; }

    uint8_t getSelfCount() const { return mSelfCount; }
    uint8_t getPeerCount() const { return mPeerCount; }

private:
    // Runs of replies by sender; after a reply event at most one of them is above 0.
    uint8_t mSelfCount = 0;
    uint8_t mPeerCount = 0;
};

}  // namespace link_prober
