/*
 * Turns link labels into events and runs them through the current state. postLinkStateEvent queues
 * a handler on the strand, the handler calls processEvent, and processLinkEvent hands the event to
 * the current state with the link manager as the receiver of a change. A state must have been
 * entered first, or the report is dropped with an error in the log.
 */
#include "link_state/LinkStateMachine.h"

#include <boost/asio/post.hpp>

#include "common/MuxLogger.h"
#include "link_manager/LabelNames.h"
#include "link_manager/LinkManagerStateMachineBase.h"

namespace link_state {

LinkStateMachine::LinkStateMachine(link_manager::LinkManagerStateMachineBase* linkManager,
                                   boost::asio::io_service::strand& strand, common::MuxPortConfig& muxPortConfig)
    : common::StateMachine(strand, muxPortConfig),
      mLinkManager(linkManager),
      mUpState(*this, muxPortConfig),
      mDownState(*this, muxPortConfig) {}

LinkState* LinkStateMachine::getState(LinkState::Label label) {
    switch (label) {
        case LinkState::Up:
            return &mUpState;
        case LinkState::Down:
            return &mDownState;
        // Null marks a label outside the enumeration, so callers must allow for it.
        default:
            return nullptr;
    }
}

// Sets the state directly on the calling thread, with no post, so call it from the strand or
// before reports are running.
void LinkStateMachine::enterState(LinkState::Label label) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    setCurrentState(getState(label));
}

// One body for both event types; the event's static type selects the state's handleEvent overload.
template <typename Event>
void LinkStateMachine::processLinkEvent(Event& event) {
    // The link manager enters a state before any report is posted; one that
    // comes earlier is dropped rather than followed into null.
    if (!processStateEvent<LinkState, LinkStateEvent>(event, mLinkManager)) {
        MUXLOGERROR("%s: link state machine has no current state", mMuxPortConfig.getPortName());
    }
}

void LinkStateMachine::processEvent(LinkStateUpEvent& event) { processLinkEvent(event); }

void LinkStateMachine::processEvent(LinkStateDownEvent& event) { processLinkEvent(event); }

void LinkStateMachine::postLinkStateEvent(LinkState::Label label) {
    switch (label) {
        case LinkState::Up:
            // The event is built inside the handler because processEvent takes a reference and
            // runs after this function has returned. The handler captures this, so the machine
            // must outlive whatever is queued.
            boost::asio::post(mStrand, [this]() {
                LinkStateUpEvent event;
                processEvent(event);
            });
            break;
        case LinkState::Down:
            boost::asio::post(mStrand, [this]() {
                LinkStateDownEvent event;
                processEvent(event);
            });
            break;
        default:
            MUXLOGWARNING("%s: ignoring link label %s", mMuxPortConfig.getPortName(),
                          link_manager::labelName(link_manager::LinkLabelNames, label));
            break;
    }
}

}  // namespace link_state
