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
