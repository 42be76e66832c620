#include "link_state/LinkState.h"

#include "common/MuxLogger.h"

namespace link_state {

void UpState::resetState() { MUXLOGDEBUG(mMuxPortConfig.getPortName()); }

void DownState::resetState() { MUXLOGDEBUG(mMuxPortConfig.getPortName()); }

}  // namespace link_state
