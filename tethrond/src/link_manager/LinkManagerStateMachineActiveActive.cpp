#include "link_manager/LinkManagerStateMachineActiveActive.h"

#include "MuxPort.h"

namespace link_manager {

ActiveActiveStateMachine::ActiveActiveStateMachine(mux::MuxPort* muxPortPtr, boost::asio::io_service::strand& strand,
                                                   common::MuxPortConfig& muxPortConfig)
    : LinkManagerStateMachineBase(
          muxPortPtr, strand, muxPortConfig,
          CompositeState(link_prober::LinkProberState::Wait, mux_state::MuxState::Wait, link_state::LinkState::Down)),
      mDeferredMuxConfigEvent(mStrand) {
    mDeferredMuxConfigEvent.setNeverExpire();
    initializeTransitionFunctionTable();
    if (mMuxPortPtr != nullptr) {
        mMuxPortPtr->setMuxTethronState(mLabel);
    }
}

void ActiveActiveStateMachine::initializeTransitionFunctionTable() {
    LinkManagerStateMachineBase::initializeTransitionFunctionTable();
}

void ActiveActiveStateMachine::setLabel(HealthLabel label) {
    if (label == mLabel) {
        return;
    }
    mLabel = label;
    if (mMuxPortPtr != nullptr) {
        mMuxPortPtr->setMuxTethronState(label);
    }
}

}  // namespace link_manager
