// MUX-state machine of a port: holds the five MUX states in label order.
// Its event processing belongs to the link manager's layer.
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

    link_manager::LinkManagerStateMachineBase* getLinkManager() { return mLinkManager; }
    ActiveState* getActiveState() { return &mActiveState; }
    StandbyState* getStandbyState() { return &mStandbyState; }
    UnknownState* getUnknownState() { return &mUnknownState; }
    ErrorState* getErrorState() { return &mErrorState; }
    WaitState* getWaitState() { return &mWaitState; }

private:
    link_manager::LinkManagerStateMachineBase* mLinkManager;
    ActiveState mActiveState;
    StandbyState mStandbyState;
    UnknownState mUnknownState;
    ErrorState mErrorState;
    WaitState mWaitState;
};

}  // namespace mux_state
