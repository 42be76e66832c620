/*
 * Answers reports while the unknown state is current. Each handler turns its event type into a
 * label and returns the state that handleReport picks for it; resetState discards the event counts
 * gathered so far.
 */
#include "mux_state/MuxState.h"

#include "common/MuxLogger.h"

namespace mux_state {

MuxState* UnknownState::handleEvent(MuxStateActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Active);
}

MuxState* UnknownState::handleEvent(MuxStateStandbyEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Standby);
}

MuxState* UnknownState::handleEvent(MuxStateUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Unknown);
}

MuxState* UnknownState::handleEvent(MuxStateErrorEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Error);
}

void UnknownState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    clearEventCounts();
}

}  // namespace mux_state
