// Prober state PeerActive: the peer ToR's heartbeat replies are seen.
#pragma once

#include "link_prober/LinkProberState.h"

namespace link_prober {

// Its own events can lead only to PeerUnknown. The using-declaration for handleEvent keeps the
// base overloads visible, which the overrides here would otherwise hide.
class PeerActiveState : public LinkProberState {
public:
    using LinkProberState::LinkProberState;
    ~PeerActiveState() override = default;

    using LinkProberState::handleEvent;
    LinkProberState* handleEvent(IcmpPeerActiveEvent& event) override;
    LinkProberState* handleEvent(IcmpPeerUnknownEvent& event) override;
    LinkProberState* handleEvent(IcmpHwPeerActiveEvent& event) override;
    LinkProberState* handleEvent(IcmpHwPeerUnknownEvent& event) override;

    void resetState() override;
    Label getStateLabel() override { return PeerActive; }

    uint8_t getPeerUnknownCount() const { return mPeerUnknownCount; }

private:
    // Run of software missing-reply events; any active event, software or hardware, sets it back
    // to 0.
    uint8_t mPeerUnknownCount = 0;
};

}  // namespace link_prober
