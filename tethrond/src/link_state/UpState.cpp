/*
 * Passes each report to the shared handleReport with its label: Up clears the count, while Down
 * counts towards leaving this state.
 */
#include "link_state/LinkState.h"

#include "common/MuxLogger.h"

namespace link_state {

LinkState* UpState::handleEvent(LinkStateUpEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Up);
}

LinkState* UpState::handleEvent(LinkStateDownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Down);
}

void UpState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    clearEventCount();
}

}  // namespace link_state
