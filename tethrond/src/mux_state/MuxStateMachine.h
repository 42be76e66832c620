// MUX-state machine of a port: the five MUX states in label order. Runs on
// the port strand; reports reach it only through the link manager's
// postMuxStateEvent, which queues processEvent onto that strand.
//
// processEvent lets the current state choose the next one; on a change it
// queues the link manager's handleStateChange and then makes the new state
// current, so the link manager always finds the machine already moved.
#pragma once

#include "common/StateMachine.h"
#include "mux_state/MuxState.h"

namespace link_manager {
class LinkManagerStateMachineBase;
}

namespace mux_state {

class MuxStateMachine : public common::StateMachine {
public:
    MuxStateMachine(link_manager::LinkManagerStateMachineBase* linkManager, boost::asio::io_service::strand& strand,
                    common::MuxPortConfig& muxPortConfig);
    ~MuxStateMachine() override = default;

    // Puts the machine into the state of label without an event and without
    // telling the link manager; a label outside the enumeration is ignored.
    void enterState(MuxState::Label label);

    void processEvent(MuxStateActiveEvent& event);
    void processEvent(MuxStateStandbyEvent& event);
    void processEvent(MuxStateUnknownEvent& event);
    void processEvent(MuxStateErrorEvent& event);

    link_manager::LinkManagerStateMachineBase* getLinkManager() { return mLinkManager; }
    // The state of label; null outside the enumeration.
    MuxState* getState(MuxState::Label label);
    ActiveState* getActiveState() { return &mActiveState; }
    StandbyState* getStandbyState() { return &mStandbyState; }
    UnknownState* getUnknownState() { return &mUnknownState; }
    ErrorState* getErrorState() { return &mErrorState; }
    WaitState* getWaitState() { return &mWaitState; }

private:
    template <typename Event>
    void processMuxEvent(Event& event);

    link_manager::LinkManagerStateMachineBase* mLinkManager;
    ActiveState mActiveState;
    StandbyState mStandbyState;
    UnknownState mUnknownState;
    ErrorState mErrorState;
    WaitState mWaitState;
};

}  // namespace mux_state
