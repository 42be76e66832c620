#include "mux_state/MuxStateMachine.h"

#include "common/MuxLogger.h"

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

void MuxStateMachine::enterState(MuxState::Label label) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    switch (label) {
        case MuxState::Active:
            setCurrentState(&mActiveState);
            break;
        case MuxState::Standby:
            setCurrentState(&mStandbyState);
            break;
        case MuxState::Unknown:
            setCurrentState(&mUnknownState);
            break;
        case MuxState::Error:
            setCurrentState(&mErrorState);
            break;
        case MuxState::Wait:
            setCurrentState(&mWaitState);
            break;
        default:
            break;
    }
}

}  // namespace mux_state
