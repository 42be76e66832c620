#include "link_prober/LinkProberState.h"

#include "common/MuxLogger.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

LinkProberStateMachineBase& LinkProberState::machine() {
    return static_cast<LinkProberStateMachineBase&>(mStateMachine);
}

// The log line must name handleEvent, so each body is a handleEvent of its
// own; the macro only spares writing the same body nine times.
#define LINK_PROBER_STATE_UNHANDLED(Event)                  \
    LinkProberState* LinkProberState::handleEvent(Event&) { \
        MUXLOGERROR(mMuxPortConfig.getPortName());          \
        return nullptr;                                     \
    }

LINK_PROBER_STATE_UNHANDLED(IcmpPeerEvent)
LINK_PROBER_STATE_UNHANDLED(IcmpSelfEvent)
LINK_PROBER_STATE_UNHANDLED(IcmpUnknownEvent)
LINK_PROBER_STATE_UNHANDLED(IcmpPeerActiveEvent)
LINK_PROBER_STATE_UNHANDLED(IcmpPeerUnknownEvent)
LINK_PROBER_STATE_UNHANDLED(IcmpHwSelfEvent)
LINK_PROBER_STATE_UNHANDLED(IcmpHwUnknownEvent)
LINK_PROBER_STATE_UNHANDLED(IcmpHwPeerActiveEvent)
LINK_PROBER_STATE_UNHANDLED(IcmpHwPeerUnknownEvent)

#undef LINK_PROBER_STATE_UNHANDLED

}  // namespace link_prober
