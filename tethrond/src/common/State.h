// Abstract state of every port state machine (prober, MUX, link).
#pragma once

#include "common/MuxPortConfig.h"

namespace common {

class StateMachine;

class State {
public:
    State(StateMachine& stateMachine, MuxPortConfig& muxPortConfig)
        : mStateMachine(stateMachine), mMuxPortConfig(muxPortConfig) {}
    virtual ~State() = default;

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Clears the state's own counters; runs whenever the state is entered
    // from another state.
    virtual void resetState() = 0;

    StateMachine& getStateMachine() { return mStateMachine; }
    MuxPortConfig& getMuxPortConfig() { return mMuxPortConfig; }

protected:
    StateMachine& mStateMachine;
    MuxPortConfig& mMuxPortConfig;
};

}  // namespace common
