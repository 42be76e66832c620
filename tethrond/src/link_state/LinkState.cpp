/*
 * Applies the confirm count for both link states, so a short flap does not move the port.
 */
#include "link_state/LinkState.h"

#include "link_state/LinkStateMachine.h"

namespace link_state {

LinkStateMachine& LinkState::machine() { return static_cast<LinkStateMachine&>(mStateMachine); }

LinkState* LinkState::handleReport(Label event) {
    if (event == getStateLabel()) {
        resetState();
        return this;
    }
    // With a confirm count of 3, two reports return this state and the third returns the other.
    ++mEventCount;
    return static_cast<uint32_t>(mEventCount) < mMuxPortConfig.getLinkStateConfirmCount() ? this
                                                                                          : machine().getState(event);
}

}  // namespace link_state
