// Link-state machine of a port: the Up and Down states in label order. Runs
// on the port strand; reports reach it only through postLinkStateEvent,
// which queues processEvent onto that strand.
//
// processEvent lets the current state choose the next one; on a change it
// queues the link manager's handleStateChange and then makes the new state
// current, so the link manager always finds the machine already moved.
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

    void processEvent(LinkStateUpEvent& event);
    void processEvent(LinkStateDownEvent& event);

    // Queues processEvent for the event of label (Up or Down) onto the port
    // strand and returns at once; any other label queues nothing and is
    // logged as a warning.
    void postLinkStateEvent(LinkState::Label label);

    link_manager::LinkManagerStateMachineBase* getLinkManager() { return mLinkManager; }
    // The state of label; null outside the enumeration.
    LinkState* getState(LinkState::Label label);
    UpState* getUpState() { return &mUpState; }
    DownState* getDownState() { return &mDownState; }

private:
    template <typename Event>
    void processLinkEvent(Event& event);

    link_manager::LinkManagerStateMachineBase* mLinkManager;
    UpState mUpState;
    DownState mDownState;
};

}  // namespace link_state
