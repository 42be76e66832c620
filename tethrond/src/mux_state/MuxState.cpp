/*
 * Filters MUX reports for all states by counting runs per label.
 */
#include "mux_state/MuxState.h"

#include "mux_state/MuxStateMachine.h"

namespace mux_state {

MuxStateMachine& MuxState::machine() { return static_cast<MuxStateMachine&>(mStateMachine); }

uint8_t MuxState::getEventCount(Label event) const {
    // Wait has no counter, so it and any label outside the range give 0.
    return event >= Active && event <= Error ? mEventCounts[static_cast<size_t>(event)] : 0;
}

MuxState* MuxState::handleReport(Label event) {
    if (event == getStateLabel()) {
        resetState();
        return this;
    }
    const auto index = static_cast<size_t>(event);
    for (size_t i = 0; i < mEventCounts.size(); ++i) {
        if (i != index) {
            mEventCounts[i] = 0;
        }
    }
    // With a confirm count of 2, Standby, Unknown, Standby leaves Standby at 1; one more Standby
    // moves.
    ++mEventCounts[index];
    return static_cast<uint32_t>(mEventCounts[index]) < mMuxPortConfig.getMuxStateConfirmCount()
               ? this
               : machine().getState(event);
}

}  // namespace mux_state
