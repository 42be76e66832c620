/*
 * Answers reports while the wait state is current. The event type alone decides the label given to
 * handleReport, and its result becomes the next state; resetState clears the event counts for a
 * new start.
 */
#include "mux_state/MuxState.h"

#include "common/MuxLogger.h"

namespace mux_state {

MuxState* WaitState::handleEvent(MuxStateActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Active);
}

MuxState* WaitState::handleEvent(MuxStateStandbyEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Standby);
}

MuxState* WaitState::handleEvent(MuxStateUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Unknown);
}

MuxState* WaitState::handleEvent(MuxStateErrorEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Error);
}

void WaitState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    clearEventCounts();
}

}  // namespace mux_state
