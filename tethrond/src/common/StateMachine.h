// Base of every per-port state machine and of the link managers. All
// machines of a port hold a copy of the same port strand, so their handlers
// run one at a time and their state needs no lock.
#pragma once

#include <boost/asio/io_service.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "common/MuxPortConfig.h"
#include "common/State.h"

namespace common {

class StateMachine {
public:
    StateMachine(boost::asio::io_service::strand& strand, MuxPortConfig& muxPortConfig)
        : mStrand(strand), mMuxPortConfig(muxPortConfig) {}
    virtual ~StateMachine() = default;

    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    boost::asio::io_service::strand& getStrand() { return mStrand; }
    State* getCurrentState() { return mCurrentState; }
    MuxPortConfig& getMuxPortConfig() { return mMuxPortConfig; }

    // The only way a machine changes state: a state other than the current
    // one becomes current and has its counters cleared; the current state
    // given again changes nothing. Notifies nobody.
    void setCurrentState(State* state) {
        if (state == nullptr || state == mCurrentState) {
            return;
        }
        mCurrentState = state;
        mCurrentState->resetState();
    }

protected:
    // One report through a machine whose states are StateType: the current
    // state picks the next one; when that is another state, the receiver's
    // handleStateChange(ChangeTag, new label) is queued on the receiver's
    // strand and only then is the next state made current, so the queued
    // call always finds the machine moved. Returns false, changing nothing,
    // while no state is current.
    template <typename StateType, typename ChangeTag, typename Event, typename Receiver>
    bool processStateEvent(Event& event, Receiver* receiver) {
        auto* currentState = static_cast<StateType*>(mCurrentState);
        if (currentState == nullptr) {
            return false;
        }
        StateType* nextState = currentState->handleEvent(event);
        if (nextState != currentState) {
            boost::asio::post(receiver->getStrand(), [receiver, label = nextState->getStateLabel()]() {
                ChangeTag tag;
                receiver->handleStateChange(tag, label);
            });
        }
        setCurrentState(nextState);
        return true;
    }

protected:
    boost::asio::io_service::strand mStrand;
    State* mCurrentState = nullptr;
    MuxPortConfig& mMuxPortConfig;
};

}  // namespace common
