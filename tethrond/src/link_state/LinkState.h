// Link states: the port's operational state. A state moves only after the
// configured number of consecutive reports of the other label (the
// link-state confirm count, read at each report).
#pragma once

#include <cstdint>

#include "common/State.h"

namespace link_state {

class LinkStateMachine;

// Reports of the port's oper status: empty tags.
struct LinkStateUpEvent {};
struct LinkStateDownEvent {};

// Tag passed to the link manager with a new link label.
struct LinkStateEvent {};

class LinkState : public common::State {
public:
    enum Label : int { Up = 0, Down = 1 };

    using common::State::State;
    ~LinkState() override = default;

    // Each returns the next state: this one, or the other state once the
    // other label's report has been confirmed.
    virtual LinkState* handleEvent(LinkStateUpEvent& event) = 0;
    virtual LinkState* handleEvent(LinkStateDownEvent& event) = 0;

    virtual Label getStateLabel() = 0;

    // Consecutive reports of the other label counted so far.
    uint8_t getEventCount() const { return mEventCount; }

protected:
    // The filtering rule of both states for a report of label event: its
    // own label resets the state; the other adds one to the counter and
    // moves once that reaches the confirm count.
    LinkState* handleReport(Label event);
    void clearEventCount() { mEventCount = 0; }

    LinkStateMachine& machine();

private:
    // Unsigned 8 bits, so a long run wraps.
    uint8_t mEventCount = 0;
};

class UpState : public LinkState {
public:
    using LinkState::LinkState;
    LinkState* handleEvent(LinkStateUpEvent& event) override;
    LinkState* handleEvent(LinkStateDownEvent& event) override;
    void resetState() override;
    Label getStateLabel() override { return Up; }
};

class DownState : public LinkState {
public:
    using LinkState::LinkState;
    LinkState* handleEvent(LinkStateUpEvent& event) override;
    LinkState* handleEvent(LinkStateDownEvent& event) override;
    void resetState() override;
    Label getStateLabel() override { return Down; }
};

}  // namespace link_state
