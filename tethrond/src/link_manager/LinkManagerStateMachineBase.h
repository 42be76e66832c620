// Base of a port's link manager. Every operation below is reached by
// posting it onto the port strand (the link manager's strand, shared with
// its state machines); none returns a result. An operation a link manager
// does not override writes one info line naming the operation, with the
// port name.
//
// The composite state (P, M, L) is the prober, MUX and link label. Each
// reported change of one component runs the one transition function held
// in mStateTransitionHandler[P][M][L] for the new triple. A derived class
// fills the table in its initializeTransitionFunctionTable: it calls the
// base's first, which puts noopTransitionFunction into every cell, then
// binds its own functions into the cells that have one.
//
// The prober, MUX and link state machines queue, after they have decided
// and before they make the new state current:
//   handleStateChange      every change of their label (one overload each)
//   handlePeerStateChange  every change of the prober's peer label
// The prober state machine passes on the prober's other news as queued
// calls: handleSuspendTimerExpiry, handleSwitchActiveCommandCompletion,
// handleSwitchActiveRequestEvent, handleMuxProbeRequestEvent,
// handleGetServerMacAddressNotification, handlePostPckLossRatioNotification.
// A label received by handleStateChange may already be stale when it runs;
// compare it with the machine's current state before acting.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include <boost/asio/io_service.hpp>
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

// Makes a port's prober.
using LinkProberFactory = std::function<std::shared_ptr<link_prober::LinkProberBase>(
    common::MuxPortConfig& muxPortConfig, boost::asio::io_service& ioService,
    link_prober::LinkProberStateMachineBase* linkProberStateMachinePtr)>;

// Default-route state last reported to the link manager.
enum DefaultRoute : int { Unreported = 0, NA = 1, OK = 2 };

class LinkManagerStateMachineBase : public common::StateMachine {
public:
    using CompositeState =
        std::tuple<link_prober::LinkProberState::Label, mux_state::MuxState::Label, link_state::LinkState::Label>;

    // Transition function of one cell; takes the next composite state,
    // which it may change.
    using TransitionFunction = boost::function<void(CompositeState&)>;
    static constexpr size_t ProberLabelCount = ProberLabelNames.size();
    static constexpr size_t MuxLabelCount = MuxLabelNames.size();
    static constexpr size_t LinkLabelCount = LinkLabelNames.size();
    // Indexed [P][M][L].
    using TransitionFunctionTable =
        std::array<std::array<std::array<TransitionFunction, LinkLabelCount>, MuxLabelCount>, ProberLabelCount>;

    // Bits of mComponentInitState: which components delivered their first state.
    enum ComponentInitBit : size_t {
        LinkProberComponent = 0,  // the prober exists
        MuxStateComponent = 1,    // the first MUX state has arrived
        LinkStateComponent = 2,   // the first link state has arrived
        ComponentCount = 3,
    };
    using ComponentInitState = std::bitset<ComponentCount>;

    // Builds the MUX-state and link-state machines and enters them into the
    // initial MUX and link labels, then, by the port's cable type, the
    // prober state machine, entered into the initial prober label (and, on
    // an active-active port, into PeerWait). Leaves every cell of the
    // transition table empty: running one raises boost::bad_function_call
    // until initializeTransitionFunctionTable has run.
    LinkManagerStateMachineBase(mux::MuxPort* muxPort, boost::asio::io_service::strand& strand,
                                common::MuxPortConfig& muxPortConfig, const CompositeState& initialCompositeState);
    ~LinkManagerStateMachineBase() override;

    // Called by the derived constructor. The base body fills all cells
    // with noopTransitionFunction; a derived body calls it first.
    virtual void initializeTransitionFunctionTable() = 0;

    // Queued by the prober, MUX and link state machines.
    virtual void handleStateChange(link_prober::LinkProberEvent& event, link_prober::LinkProberState::Label label);
    virtual void handleStateChange(mux_state::MuxStateEvent& event, mux_state::MuxState::Label label);
    virtual void handleStateChange(link_state::LinkStateEvent& event, link_state::LinkState::Label label);
    virtual void handlePeerStateChange(link_prober::LinkProberEvent& event, link_prober::LinkProberState::Label label);

    // Posted by the port, the manager and the prober state machine.
    virtual void handleVobsBladeIpv4AddressUpdate(boost::asio::ip::address address);
    virtual void handleVobsSoCIpv4AddressUpdate(boost::asio::ip::address address);
    virtual void handleGetServerMacAddressNotification(common::MacAddress address);
    virtual void handleUseWellKnownMacAddressNotification();
    virtual void handleProbeMuxFailure();
    virtual void handleGetMuxStateNotification(mux_state::MuxState::Label label);
    virtual void handleProbeMuxStateNotification(mux_state::MuxState::Label label);
    virtual void handleMuxStateNotification(mux_state::MuxState::Label label);
    virtual void handleVobsLinkStateNotification(link_state::LinkState::Label label);
    virtual void handlePeerLinkStateNotification(link_state::LinkState::Label label);
    virtual void handlePeerMuxStateNotification(mux_state::MuxState::Label label);
    virtual void handleMuxConfigNotification(common::MuxPortConfig::Mode mode);
    virtual void handleSuspendTimerExpiry();
    virtual void handleSwitchActiveCommandCompletion();
    virtual void handleSwitchActiveRequestEvent();
    virtual void handleMuxProbeRequestEvent();
    virtual void handleDefaultRouteStateNotification(DefaultRoute routeState);
    virtual void handlePostPckLossRatioNotification(uint64_t unknownEventCount, uint64_t expectedPacketCount);
    virtual void handleResetLinkProberPckLossCount();
    virtual void handleResetSuspendTimer();
    // Does nothing unless a hardware prober is in place.
    virtual void handleLinkFailureDetectionStateNotification(const std::string& sessionState,
                                                             const std::string& sessionType);

    // Used by the derived classes themselves: publishes the health label,
    // and acts on the prober after a default-route change.
    virtual void setLabel(HealthLabel label) = 0;
    virtual void shutdownOrRestartLinkProberOnDefaultRoute();

    // The transition of every cell that has none of its own: one info line,
    // next state left as it is.
    void noopTransitionFunction(CompositeState& nextState);

    // Posted by the manager on every port when the source-MAC setting
    // changes: has the prober rebuild its heartbeat frame. Before the
    // prober exists there is nothing to rebuild; the change is reported as
    // an error and the prober picks the setting up when it is created.
    void handleSrcMacConfigNotification();

    // Queues the MUX state machine's processEvent for the report of label
    // onto the port strand. Wait, which is never reported, queues nothing;
    // a label outside the enumeration queues nothing and is logged as a
    // warning.
    void postMuxStateEvent(mux_state::MuxState::Label label);

    // Replaces the prober factory; takes effect for a prober made later.
    void setLinkProberFactory(LinkProberFactory factory) { mLinkProberFactory = std::move(factory); }

    mux::MuxPort* getMuxPortPtr() { return mMuxPortPtr; }
    std::shared_ptr<link_prober::LinkProberStateMachineBase> getLinkProberStateMachinePtr() {
        return mLinkProberStateMachinePtr;
    }
    mux_state::MuxStateMachine& getMuxStateMachine() { return mMuxStateMachine; }
    link_state::LinkStateMachine& getLinkStateMachine() { return mLinkStateMachine; }
    const CompositeState& getCompositeState() const { return mCompositeState; }
    HealthLabel getLabel() const { return mLabel; }
    const ComponentInitState& getComponentInitState() const { return mComponentInitState; }

    // "%02x:%02x:%02x:%02x:%02x:%02x".
    static std::string macAddressText(const common::MacAddress& mac);

    // "(P: %s, M: %s, L: %s)" with the three label names.
    static std::string compositeStateText(const CompositeState& state);

protected:
    void logDefault(const char* operation);

    // Makes the prober through the factory set by setLinkProberFactory, or
    // through makeDefault without one, and binds its operations; false,
    // with an error line, when none was made. On a failed allocation
    // raises common::BadAllocException.
    bool createLinkProber(const LinkProberFactory& makeDefault);
    // Drops the bound prober operations; they point into the prober.
    void releaseLinkProberBindings();

    // Runs the bound prober operation fn, or, before the prober exists,
    // logs a warning naming the operation and skips it.
    template <typename Fn, typename... Args>
    void callProber(const char* operation, Fn& fn, Args... args) {
        if (fn) {
            fn(args...);
            return;
        }
        logNoProber(operation);
    }
    void logNoProber(const char* operation);

protected:
    mux::MuxPort* mMuxPortPtr;
    // Installed with the prober: rebuilds its heartbeat frame.
    boost::function<void()> mUpdateEthernetFrameFnPtr;
    TransitionFunctionTable mStateTransitionHandler;
    CompositeState mCompositeState;
    std::shared_ptr<link_prober::LinkProberStateMachineBase> mLinkProberStateMachinePtr;
    std::shared_ptr<link_prober::LinkProberBase> mLinkProberPtr;
    mux_state::MuxStateMachine mMuxStateMachine;
    link_state::LinkStateMachine mLinkStateMachine;
    HealthLabel mLabel = Uninitialized;
    ComponentInitState mComponentInitState;
    DefaultRoute mDefaultRouteState = Unreported;

    LinkProberFactory mLinkProberFactory;
    // Bound prober operations, empty until the prober is made.
    boost::function<void()> mInitializeProberFnPtr;
    boost::function<void()> mStartProbingFnPtr;
    boost::function<void()> mSendHeartbeatFnPtr;
    boost::function<void()> mDetectLinkFnPtr;
    boost::function<void(uint32_t)> mSuspendTxFnPtr;
    boost::function<void()> mResumeTxFnPtr;
    boost::function<void()> mShutdownTxFnPtr;
    boost::function<void()> mRestartTxFnPtr;
    boost::function<void()> mResetIcmpPacketCountsFnPtr;
    boost::function<void()> mSendPeerSwitchCommandFnPtr;
    boost::function<void()> mSendPeerProbeCommandFnPtr;
    boost::function<void(uint32_t)> mDecreaseIntervalFnPtr;
    boost::function<void()> mRevertIntervalFnPtr;
    boost::function<void(const std::string&, const std::string&)> mHandleStateDbUpdateFnPtr;
};

}  // namespace link_manager
