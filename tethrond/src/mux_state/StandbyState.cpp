/*
 * Answers reports while the standby state is current. The handlers differ only in the label they
 * pass to handleReport, whose result is returned as the state to go to next; resetState drops the
 * event counts.
 */
#include "mux_state/MuxState.h"

#include "common/MuxLogger.h"

namespace mux_state {

MuxState* StandbyState::handleEvent(MuxStateActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Active);
}

MuxState* StandbyState::handleEvent(MuxStateStandbyEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Standby);
}

MuxState* StandbyState::handleEvent(MuxStateUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Unknown);
}

MuxState* StandbyState::handleEvent(MuxStateErrorEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Error);
}

void StandbyState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    clearEventCounts();
}

}  // namespace mux_state
