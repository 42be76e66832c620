// Prober state PeerWait: the peer side is not decided yet.
#pragma once

#include "link_prober/LinkProberState.h"

namespace link_prober {

// Unlike PeerActive and PeerUnknown, this state has no event that confirms it, so every software
// event counts towards one of the two decided states.
class PeerWaitState : public LinkProberState {
public:
    using LinkProberState::LinkProberState;
    ~PeerWaitState() override = default;

    using LinkProberState::handleEvent;
    LinkProberState* handleEvent(IcmpPeerActiveEvent& event) override;
    LinkProberState* handleEvent(IcmpPeerUnknownEvent& event) override;
    LinkProberState* handleEvent(IcmpHwPeerActiveEvent& event) override;
    LinkProberState* handleEvent(IcmpHwPeerUnknownEvent& event) override;

    void resetState() override;
    Label getStateLabel() override { return PeerWait; }

    uint8_t getPeerActiveCount() const { return mPeerActiveCount; }
    uint8_t getPeerUnknownCount() const { return mPeerUnknownCount; }

private:
    // At most one of the two counters is above 0 after an event, since each handler clears the
    // opposite one.
    uint8_t mPeerActiveCount = 0;
    uint8_t mPeerUnknownCount = 0;
};

}  // namespace link_prober
