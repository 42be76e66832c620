#include "link_prober/LinkProberState.h"

#include "common/MuxLogger.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

LinkProberStateMachineBase& LinkProberState::machine()
{
    return static_cast<LinkProberStateMachineBase&>(mStateMachine);
}

// The log line must name handleEvent, so each body logs for itself.
LinkProberState* LinkProberState::handleEvent(IcmpPeerEvent&)
{
    MUXLOGERROR(mMuxPortConfig.getPortName());
    return nullptr;
}

LinkProberState* LinkProberState::handleEvent(IcmpSelfEvent&)
{
    MUXLOGERROR(mMuxPortConfig.getPortName());
    return nullptr;
}

LinkProberState* LinkProberState::handleEvent(IcmpUnknownEvent&)
{
    MUXLOGERROR(mMuxPortConfig.getPortName());
    return nullptr;
}

LinkProberState* LinkProberState::handleEvent(IcmpPeerActiveEvent&)
{
    MUXLOGERROR(mMuxPortConfig.getPortName());
    return nullptr;
}

LinkProberState* LinkProberState::handleEvent(IcmpPeerUnknownEvent&)
{
    MUXLOGERROR(mMuxPortConfig.getPortName());
    return nullptr;
}

LinkProberState* LinkProberState::handleEvent(IcmpHwSelfEvent&)
{
    MUXLOGERROR(mMuxPortConfig.getPortName());
    return nullptr;
}

LinkProberState* LinkProberState::handleEvent(IcmpHwUnknownEvent&)
{
    MUXLOGERROR(mMuxPortConfig.getPortName());
    return nullptr;
}

LinkProberState* LinkProberState::handleEvent(IcmpHwPeerActiveEvent&)
{
    MUXLOGERROR(mMuxPortConfig.getPortName());
    return nullptr;
}

LinkProberState* LinkProberState::handleEvent(IcmpHwPeerUnknownEvent&)
{
    MUXLOGERROR(mMuxPortConfig.getPortName());
    return nullptr;
}

} // namespace link_prober
