// Prober state Wait: not decided yet.
#pragma once

#include "link_prober/LinkProberState.h"

namespace link_prober {

// Has three ways out: Active, Standby and, on active-active ports only, Unknown. A self or peer
// reply clears the other two counters, so only an unbroken run of one kind counts.
class WaitState : public LinkProberState {
public:
    using LinkProberState::LinkProberState;
    ~WaitState() override = default;

    using LinkProberState::handleEvent;
    LinkProberState* handleEvent(IcmpPeerEvent& event) override;
    LinkProberState* handleEvent(IcmpSelfEvent& event) override;
    LinkProberState* handleEvent(IcmpUnknownEvent& event) override;
    LinkProberState* handleEvent(IcmpHwSelfEvent& event) override;
    LinkProberState* handleEvent(IcmpHwUnknownEvent& event) override;

    void resetState() override;
    Label getStateLabel() override { return Wait; }

    uint8_t getSelfCount() const { return mSelfCount; }
    uint8_t getPeerCount() const { return mPeerCount; }
    uint8_t getUnknownCount() const { return mUnknownCount; }

private:
    // Shared by the software and hardware missing-reply events.
    LinkProberState* onMissingReply(bool confirmed);

    uint8_t mSelfCount = 0;
    uint8_t mPeerCount = 0;
    // Counted only for software unknown events on an active-active port with a prober type other
    // than Hardware; on an active-standby port a missing reply clears all three counters.
    uint8_t mUnknownCount = 0;
};

}  // namespace link_prober
