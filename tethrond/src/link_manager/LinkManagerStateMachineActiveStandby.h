// Link manager of an active-standby port: the MUX on the cable serves one
// ToR of the pair, and this machine decides when this ToR asks for it or
// gives it away.
//
// It starts in (prober Unknown, MUX Wait, link Down). The server address
// (which makes the prober), the first MUX label and the first link label
// arrive in any order; the last of them activates the machine: the prober
// label is derived from the MUX label and the prober starts. From then on
// every label change runs the cell of the transition table for the new
// composite state.
//
// Every operation runs on the port strand. The three timers wait with
// handlers bound to that strand and holding a weak reference, so a wait
// that completes after destruction does nothing; the object must be owned
// by a std::shared_ptr.
//
// The prober is reached only through the operations bound when it is made.
// Until then each is empty, and a call logs a warning naming it and is
// skipped: a port without a usable server address keeps running.
//
// The code is split by concern:
//   LinkManagerStateMachineActiveStandby.cpp               table, label changes, shared operations
//   LinkManagerStateMachineActiveStandbyNotifications.cpp  start-up, notifications, timers
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/deadline_timer.hpp>
#include <boost/function.hpp>
#include <boost/system/error_code.hpp>

#include "DbInterface.h"
#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineBase.h"

// The transition line of a link manager, "port: (old) -> (new)", logged
// under the calling function's name.
#define LOG_LINK_MANAGER_TRANSITION(level, from, to) \
    MUXLOG((level), "%s: %s -> %s", mMuxPortConfig.getPortName(), compositeStateText(from), compositeStateText(to))

namespace link_manager {

// a × b × c in 64 bits, saturated instead of wrapping.
uint64_t saturatingProduct64(uint64_t a, uint64_t b, uint64_t c = 1);

class ActiveStandbyStateMachine : public LinkManagerStateMachineBase,
                                  public std::enable_shared_from_this<ActiveStandbyStateMachine> {
public:
    // Largest back-off and suspension factor.
    static constexpr uint32_t MaxBackoffFactor = 128;
    // MUX wait cause values.
    static constexpr int32_t WaitForSwitch = 1;
    static constexpr int32_t WaitForProbe = 2;

    ActiveStandbyStateMachine(mux::MuxPort* muxPortPtr, boost::asio::io_service::strand& strand,
                              common::MuxPortConfig& muxPortConfig);
    ~ActiveStandbyStateMachine() override;

    void initializeTransitionFunctionTable() override;

    void handleStateChange(link_prober::LinkProberEvent& event, link_prober::LinkProberState::Label label) override;
    void handleStateChange(mux_state::MuxStateEvent& event, mux_state::MuxState::Label label) override;
    void handleStateChange(link_state::LinkStateEvent& event, link_state::LinkState::Label label) override;

    void handleVobsBladeIpv4AddressUpdate(boost::asio::ip::address address) override;
    void handleGetServerMacAddressNotification(common::MacAddress address) override;
    void handleGetMuxStateNotification(mux_state::MuxState::Label label) override;
    void handleProbeMuxStateNotification(mux_state::MuxState::Label label) override;
    void handleMuxStateNotification(mux_state::MuxState::Label label) override;
    void handleVobsLinkStateNotification(link_state::LinkState::Label label) override;
    void handlePeerLinkStateNotification(link_state::LinkState::Label label) override;
    void handleMuxConfigNotification(common::MuxPortConfig::Mode mode) override;
    void handleSuspendTimerExpiry() override;
    void handleSwitchActiveCommandCompletion() override;
    void handleSwitchActiveRequestEvent() override;
    void handleDefaultRouteStateNotification(DefaultRoute routeState) override;
    void handlePostPckLossRatioNotification(uint64_t unknownEventCount, uint64_t expectedPacketCount) override;
    void handleResetLinkProberPckLossCount() override;
    void handleResetSuspendTimer() override;
    void setLabel(HealthLabel label) override;
    void shutdownOrRestartLinkProberOnDefaultRoute() override;

protected:
    // Everything below is the machine's own: the daemon reaches it only
    // through the notifications above. Tests inspect it through a subclass.

    // Shared by the transitions and the notifications.
    void switchMuxState(mux::SwitchCause cause, CompositeState& nextState, mux_state::MuxState::Label label,
                        bool forceSwitch = false);
    void enterMuxWaitState(CompositeState& nextState);
    void startMuxProbeTimer(uint32_t factor = 1);
    // A MUX that reports an error is asked again on the back-off timer:
    // nothing else would take the port out of Error.
    void reprobeMuxError();
    void startOscillationTimer();
    void tryCancelOscillationTimerIfAlive();
    void enterLinkProberState(CompositeState& nextState, link_prober::LinkProberState::Label label,
                              bool forceReset = false);
    void enterLinkProberStateForMux(CompositeState& nextState, bool forceReset = false);
    void updateMuxTethronState();

    // Timer handlers.
    void handleMuxProbeTimeout(const boost::system::error_code& errorCode);
    void handleMuxWaitTimeout(const boost::system::error_code& errorCode);
    void handleOscillationTimeout(const boost::system::error_code& errorCode);

    // Transition functions of the table.
    void LinkProberActiveMuxStandbyLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberActiveMuxUnknownLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberActiveMuxErrorLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberStandbyMuxActiveLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberStandbyMuxUnknownLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberStandbyMuxErrorLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxActiveLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxStandbyLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxUnknownLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberWaitMuxActiveLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberWaitMuxStandbyLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberWaitMuxUnknownLinkUpTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxActiveLinkDownTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxStandbyLinkDownTransitionFunction(CompositeState& nextState);
    void LinkProberUnknownMuxUnknownLinkDownTransitionFunction(CompositeState& nextState);
    void LinkProberWaitMuxActiveLinkDownTransitionFunction(CompositeState& nextState);
    void LinkProberWaitMuxStandbyLinkDownTransitionFunction(CompositeState& nextState);
    void LinkProberWaitMuxUnknownLinkDownTransitionFunction(CompositeState& nextState);

    // Durations of the timers and prober calls, in milliseconds.
    uint64_t muxProbeTimeout_msec(uint32_t factor) const;
    uint64_t muxWaitTimeout_msec() const;
    // (count + 1) × interval, the suspension of (Wait, Active, Up) and
    // the shortened-interval span after a switch.
    uint64_t signalSpan_msec() const;

    // Timers and state the tests read.
    boost::asio::deadline_timer& getMuxProbeTimer() { return mMuxProbeTimer; }
    boost::asio::deadline_timer& getMuxWaitTimer() { return mMuxWaitTimer; }
    boost::asio::deadline_timer& getOscillationTimer() { return mOscillationTimer; }
    bool isOscillationTimerArmed() const { return mOscillationTimerArmed; }
    bool isModeChangePending() const { return mModeChangePending; }
    common::MuxPortConfig::Mode getPendingMode() const { return mPendingMode; }
    mux_state::MuxState::Label getRequestedMuxLabel() const { return mRequestedMuxLabel; }
    bool isInitialized() const { return mComponentInitState.all(); }

    // The prober without a factory of the test's: a link_prober::LinkProberSw.
    bool createLinkProber();
    // Starts the machine once all three components are known; then the
    // warm-restart step.
    void activateStateMachine();
    mux_state::MuxState::Label muxLabel() const { return std::get<1>(mCompositeState); }
    link_prober::LinkProberState::Label proberLabel() const { return std::get<0>(mCompositeState); }
    link_state::LinkState::Label linkLabel() const { return std::get<2>(mCompositeState); }
    // The next P differs from the current one and is Active or Standby.
    bool proberChanged(const CompositeState& nextState) const;
    // Arms timer; its completion runs handler(*this, status) on the strand
    // while this object lives.
    template <typename Handler>
    void armTimer(boost::asio::deadline_timer& timer, uint64_t duration_msec, Handler handler);
    static uint32_t doubled(uint32_t factor);
    // The probe timer with factor, then factor doubled up to the cap.
    void startMuxProbeTimerBackingOff(uint32_t& factor);

    boost::asio::deadline_timer mMuxProbeTimer;
    boost::asio::deadline_timer mMuxWaitTimer;
    boost::asio::deadline_timer mOscillationTimer;
    bool mOscillationTimerArmed = false;
    // Counts arms of the oscillation timer: a completion of an arm that a
    // later one replaced must not disarm the later one.
    uint64_t mOscillationTimerGeneration = 0;

    uint32_t mWaitActiveUpRuns = 0;
    uint32_t mActiveUnknownUpRuns = 0;
    uint32_t mStandbyUnknownUpRuns = 0;
    uint32_t mMuxUnknownProbeFactor = 1;
    uint32_t mWaitStandbyProbeFactor = 1;
    uint32_t mSuspendBackoffFactor = 1;
    // Probe back-off while the MUX reports an error; reset by Active or Standby.
    uint32_t mMuxErrorProbeFactor = 1;
    // This run has written a MUX request.
    bool mMuxRequestWritten = false;

    bool mModeChangePending = false;
    common::MuxPortConfig::Mode mPendingMode = common::MuxPortConfig::Auto;
    mux_state::MuxState::Label mRequestedMuxLabel = mux_state::MuxState::Wait;
    bool mProberUnknownReported = false;
    mux::SwitchCause mPeerSwitchCause = mux::SwitchCause::TransceiverDaemonTimeout;
    // The warm-restart step ran for this port: it lowers the manager's
    // count once per run of the daemon.
    bool mWarmRestartReconciled = false;
};

}  // namespace link_manager
