// Link states: the port's operational state. Their event handlers come with
// the link-state machine's event processing.
#pragma once

#include "common/State.h"

namespace link_state {

class LinkState : public common::State {
public:
    enum Label : int { Up = 0, Down = 1 };

    using common::State::State;
    ~LinkState() override = default;

    virtual Label getStateLabel() = 0;
};

class UpState : public LinkState {
public:
    using LinkState::LinkState;
    void resetState() override;
    Label getStateLabel() override { return Up; }
};

class DownState : public LinkState {
public:
    using LinkState::LinkState;
    void resetState() override;
    Label getStateLabel() override { return Down; }
};

}  // namespace link_state
