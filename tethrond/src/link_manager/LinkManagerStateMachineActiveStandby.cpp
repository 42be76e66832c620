#include "link_manager/LinkManagerStateMachineActiveStandby.h"

#include "MuxPort.h"

namespace link_manager {

ActiveStandbyStateMachine::ActiveStandbyStateMachine(mux::MuxPort* muxPortPtr, boost::asio::io_service::strand& strand,
                                                     common::MuxPortConfig& muxPortConfig)
    : LinkManagerStateMachineBase(muxPortPtr, strand, muxPortConfig,
                                  CompositeState(link_prober::LinkProberState::Unknown, mux_state::MuxState::Wait,
                                                 link_state::LinkState::Down)) {
    initializeTransitionFunctionTable();
    if (mMuxPortPtr != nullptr) {
        mMuxPortPtr->setMuxTethronState(mLabel);
    }
}

void ActiveStandbyStateMachine::initializeTransitionFunctionTable() {
    LinkManagerStateMachineBase::initializeTransitionFunctionTable();
}

void ActiveStandbyStateMachine::handleStateChange(link_prober::LinkProberEvent&, link_prober::LinkProberState::Label) {
    logDefault(__func__);
}

void ActiveStandbyStateMachine::handleStateChange(mux_state::MuxStateEvent&, mux_state::MuxState::Label) {
    logDefault(__func__);
}

void ActiveStandbyStateMachine::handleStateChange(link_state::LinkStateEvent&, link_state::LinkState::Label) {
    logDefault(__func__);
}

void ActiveStandbyStateMachine::setLabel(HealthLabel label) {
    if (label == mLabel) {
        return;
    }
    mLabel = label;
    if (mMuxPortPtr != nullptr) {
        mMuxPortPtr->setMuxTethronState(label);
    }
}

}  // namespace link_manager
