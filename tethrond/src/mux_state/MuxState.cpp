#include "mux_state/MuxState.h"

#include "common/MuxLogger.h"

namespace mux_state {

void ActiveState::resetState() { MUXLOGDEBUG(mMuxPortConfig.getPortName()); }

void StandbyState::resetState() { MUXLOGDEBUG(mMuxPortConfig.getPortName()); }

void UnknownState::resetState() { MUXLOGDEBUG(mMuxPortConfig.getPortName()); }

void ErrorState::resetState() { MUXLOGDEBUG(mMuxPortConfig.getPortName()); }

void WaitState::resetState() { MUXLOGDEBUG(mMuxPortConfig.getPortName()); }

}  // namespace mux_state
