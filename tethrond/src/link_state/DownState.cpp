/*
 * Passes each report to the shared handleReport with its label: Down clears the count, while Up
 * counts towards leaving this state.
 */
#include "link_state/LinkState.h"

#include "common/MuxLogger.h"

namespace link_state {

LinkState* DownState::handleEvent(LinkStateUpEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Up);
}

LinkState* DownState::handleEvent(LinkStateDownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Down);
}

void DownState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    clearEventCount();
}

}  // namespace link_state
