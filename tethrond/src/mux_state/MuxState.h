// MUX states: which way the port's cable MUX points (or, on an active-active
// cable, this ToR's forwarding state). Their event handlers come with the
// MUX-state machine's event processing.
#pragma once

#include "common/State.h"

namespace mux_state {

class MuxState : public common::State {
public:
    enum Label : int { Active = 0, Standby = 1, Unknown = 2, Error = 3, Wait = 4 };

    using common::State::State;
    ~MuxState() override = default;

    virtual Label getStateLabel() = 0;
};

class ActiveState : public MuxState {
public:
    using MuxState::MuxState;
    void resetState() override;
    Label getStateLabel() override { return Active; }
};

class StandbyState : public MuxState {
public:
    using MuxState::MuxState;
    void resetState() override;
    Label getStateLabel() override { return Standby; }
};

class UnknownState : public MuxState {
public:
    using MuxState::MuxState;
    void resetState() override;
    Label getStateLabel() override { return Unknown; }
};

class ErrorState : public MuxState {
public:
    using MuxState::MuxState;
    void resetState() override;
    Label getStateLabel() override { return Error; }
};

class WaitState : public MuxState {
public:
    using MuxState::MuxState;
    void resetState() override;
    Label getStateLabel() override { return Wait; }
};

}  // namespace mux_state
