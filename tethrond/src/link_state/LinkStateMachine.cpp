#include "link_state/LinkStateMachine.h"

#include "common/MuxLogger.h"

namespace link_state {

LinkStateMachine::LinkStateMachine(link_manager::LinkManagerStateMachineBase* linkManager,
                                   boost::asio::io_service::strand& strand, common::MuxPortConfig& muxPortConfig)
    : common::StateMachine(strand, muxPortConfig),
      mLinkManager(linkManager),
      mUpState(*this, muxPortConfig),
      mDownState(*this, muxPortConfig) {}

void LinkStateMachine::enterState(LinkState::Label label) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    switch (label) {
        case LinkState::Up:
            setCurrentState(&mUpState);
            break;
        case LinkState::Down:
            setCurrentState(&mDownState);
            break;
        default:
            break;
    }
}

}  // namespace link_state
