// Link manager of an active-active port: both ToRs forward to the server at
// once, each owning its own forwarding state ("active" or "standby"). This
// machine decides when this ToR asks for its own forwarding state to
// change, and asks for the peer's to become standby when the peer's
// heartbeats vanish while this ToR is healthy.
//
// It starts in (prober Wait, MUX Wait, link Down). The SoC address (which
// makes the prober), the first forwarding state and the first link state
// arrive in any order; the last of them activates the machine. A mode
// change received before that is held back in mDeferredMuxConfigEvent and
// runs after activation, in arrival order.
//
// Every operation runs on the port strand. The four timers wait with
// handlers bound to that strand and holding a weak reference; the object
// must be owned by a std::shared_ptr.
//
// The prober is reached only through the operations bound when it is made.
// Until then each is empty, and a call logs a warning naming it and is
// skipped: session states can reach a port before its SoC address.
//
// The code is split by concern:
//   LinkManagerStateMachineActiveActive.cpp               table, label changes, shared operations
//   LinkManagerStateMachineActiveActiveNotifications.cpp  start-up, notifications, timers
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/deadline_timer.hpp>
#include <boost/function.hpp>
#include <boost/system/error_code.hpp>

#include "common/AsyncEvent.h"
#include "link_manager/LinkManagerStateMachineActiveStandby.h"
#include "link_manager/LinkManagerStateMachineBase.h"
#include "link_manager/StrandTimer.h"

namespace link_manager {

class ActiveActiveStateMachine : public LinkManagerStateMachineBase,
                                 public std::enable_shared_from_this<ActiveActiveStateMachine> {
public:
    // Largest back-off factor of the MUX probe timer.
    static constexpr uint32_t MaxBackoffFactor = 32;
    // MUX wait cause values: answer due from the orchestration agent, or
    // from the cable daemon.
    static constexpr int32_t WaitForSwitch = 1;
    static constexpr int32_t WaitForProbe = 2;
    // Which report arrived last.
    enum NotificationSource : int { NoNotification = 0, StateDbNotification = 1, ProbeAnswer = 2 };

    ActiveActiveStateMachine(mux::MuxPort* muxPortPtr, boost::asio::io_service::strand& strand,
                             common::MuxPortConfig& muxPortConfig);
    ~ActiveActiveStateMachine() override;

    void initializeTransitionFunctionTable() override;
    void handleStateChange(link_prober::LinkProberEvent& event, link_prober::LinkProberState::Label label) override;
    void handleStateChange(mux_state::MuxStateEvent& event, mux_state::MuxState::Label label) override;
    void handleStateChange(link_state::LinkStateEvent& event, link_state::LinkState::Label label) override;
    void handlePeerStateChange(link_prober::LinkProberEvent& event, link_prober::LinkProberState::Label label) override;
    void setLabel(HealthLabel label) override;

    void handleVobsSoCIpv4AddressUpdate(boost::asio::ip::address address) override;
    void handleGetServerMacAddressNotification(common::MacAddress address) override;
    void handleUseWellKnownMacAddressNotification() override;
    void handleProbeMuxFailure() override;
    void handleProbeMuxStateNotification(mux_state::MuxState::Label label) override;
    void handleMuxStateNotification(mux_state::MuxState::Label label) override;
    void handleVobsLinkStateNotification(link_state::LinkState::Label label) override;
    void handlePeerMuxStateNotification(mux_state::MuxState::Label label) override;
    void handleMuxConfigNotification(common::MuxPortConfig::Mode mode) override;
    void handleSuspendTimerExpiry() override;
    void handleMuxProbeRequestEvent() override;
    void handleDefaultRouteStateNotification(DefaultRoute routeState) override;
    void handlePostPckLossRatioNotification(uint64_t unknownEventCount, uint64_t expectedPacketCount) override;
    void handleResetLinkProberPckLossCount() override;
    void handleLinkFailureDetectionStateNotification(const std::string& sessionState,
                                                     const std::string& sessionType) override;
    void shutdownOrRestartLinkProberOnDefaultRoute() override;

    // Shared by the transitions and the notifications.
    void switchMuxState(CompositeState& nextState, mux_state::MuxState::Label label, bool forceSwitch = false);
    void probeMuxState();
    void enterMuxState(CompositeState& nextState, mux_state::MuxState::Label label);
    void enterLinkProberState(CompositeState& nextState, link_prober::LinkProberState::Label label);
    void enterLinkProberStateForMux(CompositeState& nextState);
    void updateMuxTethronState();
    void startMuxProbeTimer();
    void startMuxWaitTimer();
    void switchPeerMuxState(mux_state::MuxState::Label label);
    void startAdminForwardingStateSyncUpTimer();

    // Timer handlers.
    void handleMuxProbeTimeout(const boost::system::error_code& errorCode);
    void handleMuxWaitTimeout(const boost::system::error_code& errorCode);
    void handlePeerMuxWaitTimeout(const boost::system::error_code& errorCode);
    void handleAdminForwardingStateSyncUp(const boost::system::error_code& errorCode);

    // Transition functions of the table.
    void LinkProberActiveMuxActiveLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberActiveMuxStandbyLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberActiveMuxUnknownLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberActiveMuxErrorLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberActiveMuxWaitLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxActiveLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxStandbyLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxUnknownLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxWaitLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxActiveLinkDownTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxUnknownLinkDownTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxWaitLinkDownTransitionFunction(CompositeState& nextState);

    // Durations in milliseconds, 64-bit and saturated.
    uint64_t muxProbeTimeout_msec() const;
    uint64_t muxWaitTimeout_msec() const;
    uint64_t suspendTimeout_msec() const;

    // For inspection.
    boost::asio::deadline_timer& getMuxProbeTimer() { return mMuxProbeTimer; }
    boost::asio::deadline_timer& getMuxWaitTimer() { return mMuxWaitTimer; }
    boost::asio::deadline_timer& getPeerMuxWaitTimer() { return mPeerMuxWaitTimer; }
    boost::asio::deadline_timer& getAdminForwardingStateSyncUpTimer() { return mAdminForwardingStateSyncUpTimer; }
    common::AsyncEvent& getDeferredMuxConfigEvent() { return mDeferredMuxConfigEvent; }
    std::shared_ptr<link_prober::LinkProberBase> getLinkProberPtr() { return mLinkProberPtr; }
    link_prober::LinkProberState::Label getPeerLinkProberState() const { return mPeerLinkProberState; }
    mux_state::MuxState::Label getPeerMuxState() const { return mPeerMuxState; }
    mux_state::MuxState::Label getRequestedPeerMuxLabel() const { return mRequestedPeerMuxLabel; }
    mux_state::MuxState::Label getStateDbMuxState() const { return mStateDbMuxState; }
    mux_state::MuxState::Label getAppDbMuxState() const { return mAppDbMuxState; }
    uint32_t getMuxProbeBackoffFactor() const { return mMuxProbeBackoffFactor; }
    bool isMuxTimerArmed() const { return mMuxTimerArmed; }
    bool isInitialized() const { return mComponentInitState.all(); }
    const boost::asio::ip::address& getSoCIpv4Address() const { return mSoCIpv4Address; }

protected:
    // The prober without a factory of the test's: a link_prober::LinkProberHw
    // for prober type Hardware, a link_prober::LinkProberSw otherwise.
    bool createLinkProber();
    void activateStateMachine();
    mux_state::MuxState::Label muxLabel() const { return std::get<1>(mCompositeState); }
    link_prober::LinkProberState::Label proberLabel() const { return std::get<0>(mCompositeState); }
    link_state::LinkState::Label linkLabel() const { return std::get<2>(mCompositeState); }
    // Runs the cell of nextState on nextState.
    void runCell(CompositeState& nextState);
    // The first report of M before activation.
    void initializeMuxState(mux_state::MuxState::Label label);
    // Publishes the heartbeat destination MAC to the prober's frame.
    void updateEthernetFrame();
    // Arms timer; its completion runs handler(*this, status) on the strand
    // while this object lives.
    template <typename Handler>
    void armTimer(boost::asio::deadline_timer& timer, uint64_t duration_msec, Handler handler) {
        armStrandTimer(timer, mStrand, weak_from_this(), duration_msec, handler);
    }

protected:
    link_prober::LinkProberState::Label mPeerLinkProberState = link_prober::LinkProberState::PeerWait;
    mux_state::MuxState::Label mPeerMuxState = mux_state::MuxState::Wait;
    mux_state::MuxState::Label mRequestedPeerMuxLabel = mux_state::MuxState::Wait;
    mux_state::MuxState::Label mStateDbMuxState = mux_state::MuxState::Unknown;
    mux_state::MuxState::Label mAppDbMuxState = mux_state::MuxState::Unknown;
    int mLastMuxNotificationSource = NoNotification;
    uint32_t mMuxProbeBackoffFactor = 1;
    bool mMuxTimerArmed = false;
    boost::asio::deadline_timer mMuxProbeTimer;
    boost::asio::deadline_timer mMuxWaitTimer;
    boost::asio::deadline_timer mPeerMuxWaitTimer;
    boost::asio::deadline_timer mAdminForwardingStateSyncUpTimer;
    common::AsyncEvent mDeferredMuxConfigEvent;
    // Counts arms of the sync-up timer.
    uint64_t mSyncUpGeneration = 0;
    // The MUX wait timer was armed at least once.
    bool mMuxWaitTimerArmedOnce = false;
    bool mProberUnknownReported = false;
    boost::asio::ip::address mSoCIpv4Address;
};

}  // namespace link_manager
