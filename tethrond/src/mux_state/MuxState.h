// MUX states: which way the port's cable MUX points (or, on an active-active
// cable, this ToR's forwarding state), as the database reports it. A state
// moves only after the configured number of consecutive reports of another
// label (the MUX-state confirm count, read at each report).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "common/State.h"

namespace mux_state {

class MuxStateMachine;

// Reports of the MUX direction: empty tags.
struct MuxStateActiveEvent {};
struct MuxStateStandbyEvent {};
struct MuxStateUnknownEvent {};
struct MuxStateErrorEvent {};

// Tag passed to the link manager with a new MUX label.
struct MuxStateEvent {};

class MuxState : public common::State {
public:
    enum Label : int { Active = 0, Standby = 1, Unknown = 2, Error = 3, Wait = 4 };

    using common::State::State;
    ~MuxState() override = default;

    // Each returns the next state: this one, or the state of the reported
    // label once its report has been confirmed.
    virtual MuxState* handleEvent(MuxStateActiveEvent& event) = 0;
    virtual MuxState* handleEvent(MuxStateStandbyEvent& event) = 0;
    virtual MuxState* handleEvent(MuxStateUnknownEvent& event) = 0;
    virtual MuxState* handleEvent(MuxStateErrorEvent& event) = 0;

    virtual Label getStateLabel() = 0;

    // Consecutive reports of event's label (Active to Error) counted so far;
    // a state's own label is never counted.
    uint8_t getEventCount(Label event) const;

protected:
    // The filtering rule of every state for a report of label event: its
    // own label resets the state; any other clears the other counters and
    // adds one to its own, moving once that reaches the confirm count.
    MuxState* handleReport(Label event);
    void clearEventCounts() { mEventCounts.fill(0); }

    MuxStateMachine& machine();

private:
    // Indexed by event label; unsigned 8 bits, so a long run wraps.
    std::array<uint8_t, 4> mEventCounts{};
};

class ActiveState : public MuxState {
public:
    using MuxState::MuxState;
    MuxState* handleEvent(MuxStateActiveEvent& event) override;
    MuxState* handleEvent(MuxStateStandbyEvent& event) override;
    MuxState* handleEvent(MuxStateUnknownEvent& event) override;
    MuxState* handleEvent(MuxStateErrorEvent& event) override;
    void resetState() override;
    Label getStateLabel() override { return Active; }
};

class StandbyState : public MuxState {
public:
    using MuxState::MuxState;
    MuxState* handleEvent(MuxStateActiveEvent& event) override;
    MuxState* handleEvent(MuxStateStandbyEvent& event) override;
    MuxState* handleEvent(MuxStateUnknownEvent& event) override;
    MuxState* handleEvent(MuxStateErrorEvent& event) override;
    void resetState() override;
    Label getStateLabel() override { return Standby; }
};

class UnknownState : public MuxState {
public:
    using MuxState::MuxState;
    MuxState* handleEvent(MuxStateActiveEvent& event) override;
    MuxState* handleEvent(MuxStateStandbyEvent& event) override;
    MuxState* handleEvent(MuxStateUnknownEvent& event) override;
    MuxState* handleEvent(MuxStateErrorEvent& event) override;
    void resetState() override;
    Label getStateLabel() override { return Unknown; }
};

class ErrorState : public MuxState {
public:
    using MuxState::MuxState;
    MuxState* handleEvent(MuxStateActiveEvent& event) override;
    MuxState* handleEvent(MuxStateStandbyEvent& event) override;
    MuxState* handleEvent(MuxStateUnknownEvent& event) override;
    MuxState* handleEvent(MuxStateErrorEvent& event) override;
    void resetState() override;
    Label getStateLabel() override { return Error; }
};

// Wait: a MUX switch or probe is outstanding. Reached only by the link
// manager entering it; left by the first confirmed report of any label.
class WaitState : public MuxState {
public:
    // Bits of the wait flags.
    enum WaitFlag : size_t {
        // A switchover start metric was posted and its end metric is owed.
        SwitchoverEndPending = 1,
    };
    using WaitFlags = std::bitset<64>;

    using MuxState::MuxState;
    MuxState* handleEvent(MuxStateActiveEvent& event) override;
    MuxState* handleEvent(MuxStateStandbyEvent& event) override;
    MuxState* handleEvent(MuxStateUnknownEvent& event) override;
    MuxState* handleEvent(MuxStateErrorEvent& event) override;
    void resetState() override;
    Label getStateLabel() override { return Wait; }

    // Why the MUX is in Wait: 1 a switch was requested, 2 a probe was
    // requested. The cause and the flags belong to the link managers: the
    // state's own operations, resetState included, never touch them.
    int32_t getMuxWaitCause() const { return mMuxWaitCause; }
    void setMuxWaitCause(int32_t cause) { mMuxWaitCause = cause; }
    WaitFlags& getWaitFlags() { return mWaitFlags; }

private:
    int32_t mMuxWaitCause = 0;
    WaitFlags mWaitFlags;
};

}  // namespace mux_state
