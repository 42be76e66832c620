// Link-state machine of a port: holds the Up and Down states in label order.
// Its event processing belongs to the link manager's layer.
#pragma once

#include "common/StateMachine.h"
#include "link_state/LinkState.h"

namespace link_manager {
class LinkManagerStateMachineBase;
}

namespace link_state {

class LinkStateMachine : public common::StateMachine {
public:
    LinkStateMachine(link_manager::LinkManagerStateMachineBase* linkManager, boost::asio::io_service::strand& strand,
                     common::MuxPortConfig& muxPortConfig);
    ~LinkStateMachine() override = default;

    // Puts the machine into the state of label without an event and without
    // telling the link manager; a label outside the enumeration is ignored.
    void enterState(LinkState::Label label);

    link_manager::LinkManagerStateMachineBase* getLinkManager() { return mLinkManager; }
    UpState* getUpState() { return &mUpState; }
    DownState* getDownState() { return &mDownState; }

private:
    link_manager::LinkManagerStateMachineBase* mLinkManager;
    UpState mUpState;
    DownState mDownState;
};

}  // namespace link_state
