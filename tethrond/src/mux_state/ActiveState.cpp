/*
 * Sends every MUX report through the shared handleReport, so the four handlers differ only in the
 * label. An Active report clears all counters; the other three each need their own unbroken run to
 * leave.
 */
#include "mux_state/MuxState.h"

#include "common/MuxLogger.h"

namespace mux_state {

MuxState* ActiveState::handleEvent(MuxStateActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Active);
}

MuxState* ActiveState::handleEvent(MuxStateStandbyEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Standby);
}

MuxState* ActiveState::handleEvent(MuxStateUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Unknown);
}

MuxState* ActiveState::handleEvent(MuxStateErrorEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Error);
}

// Also reached from handleReport when Active is reported again.
void ActiveState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    clearEventCounts();
}

}  // namespace mux_state
