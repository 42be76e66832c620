/*
 * Keeps one object for each MUX state and routes typed reports to the current one. The
 * processEvent overloads all funnel into one template, which hands the event and the link manager
 * to the base class. enterState bypasses that path and sets the current state directly. A state
 * has to be entered once before reports can take effect, because until then there is no current
 * state to ask.
 */
#include "mux_state/MuxStateMachine.h"

#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineBase.h"

namespace mux_state {

MuxStateMachine::MuxStateMachine(link_manager::LinkManagerStateMachineBase* linkManager,
                                 boost::asio::io_service::strand& strand, common::MuxPortConfig& muxPortConfig)
    : common::StateMachine(strand, muxPortConfig),
      mLinkManager(linkManager),
      mActiveState(*this, muxPortConfig),
      mStandbyState(*this, muxPortConfig),
      mUnknownState(*this, muxPortConfig),
      mErrorState(*this, muxPortConfig),
      mWaitState(*this, muxPortConfig) {}

MuxState* MuxStateMachine::getState(MuxState::Label label) {
    switch (label) {
        case MuxState::Active:
            return &mActiveState;
        case MuxState::Standby:
            return &mStandbyState;
        case MuxState::Unknown:
            return &mUnknownState;
        case MuxState::Error:
            return &mErrorState;
        case MuxState::Wait:
            return &mWaitState;
        default:
            return nullptr;
    }
}

void MuxStateMachine::enterState(MuxState::Label label) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    setCurrentState(getState(label));
}

// Keeps the concrete event type, by which the handleEvent overloads of the states differ. The
// definition can stay in this source file because the template is private and the overloads below
// are what instantiate it.
template <typename Event>
void MuxStateMachine::processMuxEvent(Event& event) {
    // The link manager enters a state before any report is posted; one that
    // comes earlier is dropped rather than followed into null.
    if (!processStateEvent<MuxState, MuxStateEvent>(event, mLinkManager)) {
        MUXLOGERROR("%s: MUX state machine has no current state", mMuxPortConfig.getPortName());
    }
}

void MuxStateMachine::processEvent(MuxStateActiveEvent& event) { processMuxEvent(event); }

void MuxStateMachine::processEvent(MuxStateStandbyEvent& event) { processMuxEvent(event); }

void MuxStateMachine::processEvent(MuxStateUnknownEvent& event) { processMuxEvent(event); }

void MuxStateMachine::processEvent(MuxStateErrorEvent& event) { processMuxEvent(event); }

}  // namespace mux_state
