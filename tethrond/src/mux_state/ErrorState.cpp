/*
 * Treats Error as a state that reports can leave: Active, Standby or Unknown takes over once
 * confirmed by handleReport, while another Error report clears all the counters.
 */
#include "mux_state/MuxState.h"

#include "common/MuxLogger.h"

namespace mux_state {

MuxState* ErrorState::handleEvent(MuxStateActiveEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Active);
}

MuxState* ErrorState::handleEvent(MuxStateStandbyEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Standby);
}

MuxState* ErrorState::handleEvent(MuxStateUnknownEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Unknown);
}

MuxState* ErrorState::handleEvent(MuxStateErrorEvent&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    return handleReport(Error);
}

// handleReport calls this on each repeated Error report, which breaks any run towards another
// label.
void ErrorState::resetState() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    clearEventCounts();
}

}  // namespace mux_state
