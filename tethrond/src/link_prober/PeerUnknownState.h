// Prober state PeerUnknown: the peer ToR's heartbeat replies are missing.
#pragma once

#include "link_prober/LinkProberState.h"

namespace link_prober {

// Mirror of PeerActiveState: here the active events are counted and the unknown events reset. Its
// own events can lead only to PeerActive, never back to PeerWait.
class PeerUnknownState : public LinkProberState {
public:
    using LinkProberState::LinkProberState;
    ~PeerUnknownState() override = default;

    using LinkProberState::handleEvent;
    LinkProberState* handleEvent(IcmpPeerActiveEvent& event) override;
    LinkProberState* handleEvent(IcmpPeerUnknownEvent& event) override;
    LinkProberState* handleEvent(IcmpHwPeerActiveEvent& event) override;
    LinkProberState* handleEvent(IcmpHwPeerUnknownEvent& event) override;

    void resetState() override;
    Label getStateLabel() override { return PeerUnknown; }

    uint8_t getPeerActiveCount() const { return mPeerActiveCount; }

private:
    // Run of software active events; an unknown event of either kind sets it back to 0.
    uint8_t mPeerActiveCount = 0;
};

}  // namespace link_prober
