// Base of a port's link manager, as the port and the prober state machine
// see it. Every operation below is reached by posting it onto the port
// strand (the link manager's strand, shared with its state machines); none
// returns a result. An operation a link manager does not override writes
// one info line naming the operation, with the port name.
//
// The prober state machine queues, after it has decided and before it makes
// the new state current:
//   handleStateChange      every change of the self label
//   handlePeerStateChange  every change of the peer label (active-active)
// and passes on the prober's other news as queued calls:
//   handleSuspendTimerExpiry, handleSwitchActiveCommandCompletion,
//   handleSwitchActiveRequestEvent, handleMuxProbeRequestEvent,
//   handleGetServerMacAddressNotification, handlePostPckLossRatioNotification.
// A label received by handleStateChange may already be stale when it runs;
// compare it with the prober machine's current state before acting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include <boost/asio/ip/address.hpp>
#include <boost/function.hpp>

#include "common/MuxPortConfig.h"
#include "common/StateMachine.h"
#include "link_manager/LabelNames.h"
#include "link_prober/LinkProberState.h"
#include "link_state/LinkStateMachine.h"
#include "mux_state/MuxStateMachine.h"

namespace mux {
class MuxPort;
}

namespace link_prober {
class LinkProberBase;
class LinkProberStateMachineBase;
}  // namespace link_prober

namespace link_manager {

// Default-route state last reported to the link manager.
enum DefaultRoute : int { Unreported = 0, NA = 1, OK = 2 };

class LinkManagerStateMachineBase : public common::StateMachine {
public:
    using CompositeState =
        std::tuple<link_prober::LinkProberState::Label, mux_state::MuxState::Label, link_state::LinkState::Label>;

    // Builds the MUX-state and link-state machines and enters them into the
    // initial MUX and link labels, then, by the port's cable type, the
    // prober state machine, entered into the initial prober label (and, on
    // an active-active port, into PeerWait).
    LinkManagerStateMachineBase(mux::MuxPort* muxPort, boost::asio::io_service::strand& strand,
                                common::MuxPortConfig& muxPortConfig, const CompositeState& initialCompositeState);
    ~LinkManagerStateMachineBase() override;

    // Queued by the prober state machines.
    virtual void handleStateChange(link_prober::LinkProberEvent& event, link_prober::LinkProberState::Label label) = 0;
    virtual void handlePeerStateChange(link_prober::LinkProberEvent& event, link_prober::LinkProberState::Label label);
    virtual void handleSuspendTimerExpiry();
    virtual void handleSwitchActiveCommandCompletion();
    virtual void handleSwitchActiveRequestEvent();
    virtual void handleMuxProbeRequestEvent();
    virtual void handleGetServerMacAddressNotification(common::MacAddress address);
    virtual void handlePostPckLossRatioNotification(uint64_t unknownEventCount, uint64_t expectedPacketCount);

    // Posted by the port.
    virtual void handleVobsBladeIpv4AddressUpdate(boost::asio::ip::address address);
    virtual void handleVobsSoCIpv4AddressUpdate(boost::asio::ip::address address);
    virtual void handleUseWellKnownMacAddressNotification();
    virtual void handleProbeMuxFailure();
    virtual void handleGetMuxStateNotification(mux_state::MuxState::Label label);
    virtual void handleProbeMuxStateNotification(mux_state::MuxState::Label label);
    virtual void handleMuxStateNotification(mux_state::MuxState::Label label);
    virtual void handleVobsLinkStateNotification(link_state::LinkState::Label label);
    virtual void handlePeerLinkStateNotification(link_state::LinkState::Label label);
    virtual void handlePeerMuxStateNotification(mux_state::MuxState::Label label);
    virtual void handleMuxConfigNotification(common::MuxPortConfig::Mode mode);
    virtual void handleDefaultRouteStateNotification(DefaultRoute routeState);
    virtual void handleResetLinkProberPckLossCount();
    virtual void handleResetSuspendTimer();
    // Does nothing unless a hardware prober is in place.
    virtual void handleLinkFailureDetectionStateNotification(const std::string& sessionState,
                                                             const std::string& sessionType);

    mux::MuxPort* getMuxPortPtr() { return mMuxPortPtr; }
    std::shared_ptr<link_prober::LinkProberStateMachineBase> getLinkProberStateMachinePtr() {
        return mLinkProberStateMachinePtr;
    }
    mux_state::MuxStateMachine& getMuxStateMachine() { return mMuxStateMachine; }
    link_state::LinkStateMachine& getLinkStateMachine() { return mLinkStateMachine; }
    const CompositeState& getCompositeState() const { return mCompositeState; }

    // "(P: %s, M: %s, L: %s)" with the three label names.
    static std::string compositeStateText(const CompositeState& state);

protected:
    void logDefault(const char* operation);

protected:
    mux::MuxPort* mMuxPortPtr;
    // Installed with the prober: rebuilds its heartbeat frame.
    boost::function<void()> mUpdateEthernetFrameFnPtr;
    CompositeState mCompositeState;
    std::shared_ptr<link_prober::LinkProberStateMachineBase> mLinkProberStateMachinePtr;
    std::shared_ptr<link_prober::LinkProberBase> mLinkProberPtr;
    mux_state::MuxStateMachine mMuxStateMachine;
    link_state::LinkStateMachine mLinkStateMachine;
    DefaultRoute mDefaultRouteState = Unreported;
};

}  // namespace link_manager
