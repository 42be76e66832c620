// Prober states: each turns a run of prober events into a decision by
// counting consecutive events of one kind against the configured signal
// counts (read at the moment of each event). Hardware events, already
// confirmed by the switch, are taken at once.
#pragma once

#include <cstdint>

#include "common/State.h"

namespace link_prober {

class LinkProberStateMachineBase;

// Prober events: empty tags; one shared instance of each lives in
// LinkProberStateMachineBase.
struct IcmpSelfEvent {};           // reply to the current heartbeat carried this ToR's identity
struct IcmpPeerEvent {};           // reply carried the peer ToR's identity (active-standby)
struct IcmpUnknownEvent {};        // no own reply within the probe interval
struct IcmpPeerActiveEvent {};     // the peer ToR's heartbeat reply was seen
struct IcmpPeerUnknownEvent {};    // the peer ToR's heartbeat reply was missing
struct IcmpHwSelfEvent {};         // own hardware session stayed up
struct IcmpHwUnknownEvent {};      // own hardware session went down
struct IcmpHwPeerActiveEvent {};   // peer hardware session stayed up
struct IcmpHwPeerUnknownEvent {};  // peer hardware session went down or was removed

// Tag passed to the link manager with a new prober label.
struct LinkProberEvent {};

class LinkProberState : public common::State {
public:
    enum Label : int { Active = 0, Standby = 1, Unknown = 2, Wait = 3, PeerWait = 4, PeerActive = 5, PeerUnknown = 6 };

    using common::State::State;
    ~LinkProberState() override = default;

    // Each handler returns the next state (possibly this one), or null when
    // this state does not handle the event; the base handles none of them
    // and writes an error line.
    virtual LinkProberState* handleEvent(IcmpPeerEvent& event);
    virtual LinkProberState* handleEvent(IcmpSelfEvent& event);
    virtual LinkProberState* handleEvent(IcmpUnknownEvent& event);
    virtual LinkProberState* handleEvent(IcmpPeerActiveEvent& event);
    virtual LinkProberState* handleEvent(IcmpPeerUnknownEvent& event);
    virtual LinkProberState* handleEvent(IcmpHwSelfEvent& event);
    virtual LinkProberState* handleEvent(IcmpHwUnknownEvent& event);
    virtual LinkProberState* handleEvent(IcmpHwPeerActiveEvent& event);
    virtual LinkProberState* handleEvent(IcmpHwPeerUnknownEvent& event);

    virtual Label getStateLabel() = 0;

protected:
    // Counting rule: bump the counter (8 bits, wraps) and return target once
    // it reaches the threshold, else this state.
    LinkProberState* countTowards(uint8_t& counter, uint32_t threshold, LinkProberState* target) {
        ++counter;
        return static_cast<uint32_t>(counter) < threshold ? this : target;
    }

    uint32_t positiveSignalCount() const { return mMuxPortConfig.getPositiveSignalCount(); }
    uint32_t negativeSignalCount() const { return mMuxPortConfig.getNegativeSignalCount(); }

    // The prober state machine that owns this state.
    LinkProberStateMachineBase& machine();
};

}  // namespace link_prober
