// Active-active link manager: start-up (the prober and the first forwarding
// and link states), the notifications the port and the prober state
// machine post, the peer's forwarding state and the four timer handlers.
#include <array>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "MuxPort.h"
#include "link_manager/LinkManagerStateMachineActiveActive.h"
#include "link_prober/LinkProberBase.h"
#include "link_prober/LinkProberHw.h"
#include "link_prober/LinkProberStateMachineBase.h"
#include "link_prober/LinkProberSw.h"

namespace link_manager {

using link_prober::LinkProberState;
using link_state::LinkState;
using mux_state::MuxState;

namespace {

// The test relies on Active being the first and Wait the last enumerator of the label. The report
// handlers call it before they store a label or enter a state, so a value outside that range
// changes nothing.
bool isMuxLabel(MuxState::Label label) { return label >= MuxState::Active && label <= MuxState::Wait; }

// Asio completes a wait with operation_aborted when its timer is cancelled or given a new expiry,
// so this tells a withdrawn wait from one that really ran out.
bool isCancelled(const boost::system::error_code& errorCode) {
    return errorCode == boost::asio::error::operation_aborted;
}

// Names pair with the modes by position, so a mode added to the enumeration needs its name at the
// same place here.
const char* modeName(common::MuxPortConfig::Mode mode) {
    static constexpr std::array<const char*, 5> names = {"Auto", "Manual", "Active", "Standby", "Detach"};
    return labelName(names, mode);
}

}  // namespace

// Start-up.

void ActiveActiveStateMachine::handleVobsSoCIpv4AddressUpdate(boost::asio::ip::address address) {
    MUXLOGINFO("%s: SoC address %s", mMuxPortConfig.getPortName(), address.to_string());
    // The component bit separates the first address from later ones. A later address only
    // refreshes the frame of the existing prober; the prober is not built again and activation is
    // not repeated.
    if (mComponentInitState.test(LinkProberComponent)) {
        // Same family and bytes (and scope id, for IPv6): nothing to redo.
        if (address == mSoCIpv4Address) {
            return;
        }
        mSoCIpv4Address = address;
        // The config is written before the prober is called, because the call itself carries no
        // address.
        mMuxPortConfig.setBladeIpv4Address(address);
        callProber("updateEthernetFrame", mUpdateEthernetFrameFnPtr);
        return;
    }
    // On the first address the config is filled in before createLinkProber runs, since both prober
    // types are constructed from it.
    mSoCIpv4Address = address;
    // The heartbeats of an active-active port go to the cable's SoC.
    mMuxPortConfig.setBladeIpv4Address(address);
    const bool hardware = mMuxPortConfig.getLinkProberType() == common::MuxPortConfig::Hardware;
    MUXLOGINFO("%s: detected Prober type HW(%s) ", mMuxPortConfig.getPortName(), hardware ? "true" : "false");
    // When creation fails the component bit stays clear. Start-up then stays incomplete, and the
    // next address notification comes down this path again, even with the same address, because
    // the equality test sits behind the bit.
    if (!createLinkProber()) {
        return;
    }
    mComponentInitState.set(LinkProberComponent);
    activateStateMachine();
}

// The base class gets a factory and runs it with its own config, service and prober state machine.
// Only the hardware prober also takes the port, so the pointer is copied into a local and captured
// by value, which keeps the machine itself out of the lambda.
bool ActiveActiveStateMachine::createLinkProber() {
    mux::MuxPort* port = mMuxPortPtr;
    return LinkManagerStateMachineBase::createLinkProber(
        [port](common::MuxPortConfig& config, boost::asio::io_service& ioService,
               link_prober::LinkProberStateMachineBase* machine) -> std::shared_ptr<link_prober::LinkProberBase> {
            if (config.getLinkProberType() == common::MuxPortConfig::Hardware) {
                return std::make_shared<link_prober::LinkProberHw>(config, ioService, machine, port);
            }
            return std::make_shared<link_prober::LinkProberSw>(config, ioService, machine);
        });
}

// The address, MUX state and link state handlers each set their own bit and then call this. They
// may arrive in any order; the one that completes the set runs the body, and earlier calls return
// at the test.
void ActiveActiveStateMachine::activateStateMachine() {
    if (!mComponentInitState.all()) {
        return;
    }
    MUXLOGWARNING("%s: MUX port link prober initialized with server IP: %s, server MAC: %s",
                  mMuxPortConfig.getPortName(), mSoCIpv4Address.to_string(),
                  macAddressText(mMuxPortConfig.getBladeMacAddress()));
    // The change is made on a copy so that the transition log can show the old and the new state
    // side by side before the copy is committed.
    CompositeState nextState = mCompositeState;
    enterLinkProberStateForMux(nextState);
    LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
    mCompositeState = nextState;
    // The route decision is applied before the prober is initialized and started. With the feature
    // off, this step is skipped here.
    if (mMuxPortConfig.getDefaultRouteFeatureEnabled()) {
        shutdownOrRestartLinkProberOnDefaultRoute();
    }
    callProber("initialize", mInitializeProberFnPtr);
    callProber("startProbing", mStartProbingFnPtr);
    updateMuxTethronState();
    // From here on the sync-up timer keeps itself going, because its handler arms it again after
    // each round.
    startAdminForwardingStateSyncUpTimer();
    // Cancelling the event wakes the waits that handleMuxConfigNotification queued during
    // start-up. This has to come last, so that the replayed mode finds the machine initialized and
    // the prober running.
    mDeferredMuxConfigEvent.cancel();
}

// MACs.

void ActiveActiveStateMachine::updateEthernetFrame() {
    // Without a binding and without a prober, nothing is reported: the prober will be built later
    // from the config, which already holds the MAC. A missing binding is an error only once the
    // prober component is marked as present.
    if (mUpdateEthernetFrameFnPtr) {
        mUpdateEthernetFrameFnPtr();
    } else if (mComponentInitState.test(LinkProberComponent)) {
        MUXLOGERROR("%s: failed to update Ethernet frame with mac '%s', link prober init state: %d",
                    mMuxPortConfig.getPortName(), macAddressText(mMuxPortConfig.getBladeMacAddress()), 1);
    }
}

// The learnt address is stored even while the well-known MAC is in use, because
// handleUseWellKnownMacAddressNotification falls back to it when that setting is turned off. The
// frame is rebuilt only if the address in use really changes.
void ActiveActiveStateMachine::handleGetServerMacAddressNotification(common::MacAddress address) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    mMuxPortConfig.setLearntServerMacAddress(address);
    if (mMuxPortConfig.getUseWellKnownMac() || address == mMuxPortConfig.getBladeMacAddress()) {
        return;
    }
    mMuxPortConfig.setBladeMacAddress(address);
    updateEthernetFrame();
}

void ActiveActiveStateMachine::handleUseWellKnownMacAddressNotification() {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    mMuxPortConfig.setBladeMacAddress(mMuxPortConfig.getUseWellKnownMac() ? mMuxPortConfig.getWellKnownMacAddress()
                                                                          : mMuxPortConfig.getLearntServerMacAddress());
    updateEthernetFrame();
}

// Forwarding-state reports.

void ActiveActiveStateMachine::handleProbeMuxFailure() {
    const auto expiry = mMuxWaitTimer.expires_at();
    // A deadline_timer keeps its expiry in UTC, so the clock it is compared with has to be UTC as
    // well.
    const auto now = boost::posix_time::microsec_clock::universal_time();
    MUXLOGWARNING("%s: lost gRPC connection, expiry time: %s, now: %s", mMuxPortConfig.getPortName(),
                  boost::posix_time::to_simple_string(expiry), boost::posix_time::to_simple_string(now));
    // A timer that was never armed holds no usable expiry, hence the separate flag. Cancelling a
    // timer does not change its expiry, so the stored deadline counts even after an answer: with a
    // deadline of 10:00:05, a failure at 10:00:03 sends nothing and one at 10:00:06 probes.
    if (!mMuxWaitTimerArmedOnce || expiry < now) {
        MUXLOGDEBUG(mMuxPortConfig.getPortName());
        probeMuxState();
    }
}

// Both report handlers come here until start-up is complete. An Unknown report starts a new probe
// and is held as Wait, yet it still counts as the MUX component, so a silent gRPC server does not
// block start-up.
void ActiveActiveStateMachine::initializeMuxState(MuxState::Label label) {
    if (label == MuxState::Unknown) {
        MUXLOGWARNING("%s: dorvicd reports MUX state as '%s' during init. phase! Is there a functioning gRPC server?",
                      mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
        probeMuxState();
        enterMuxState(mCompositeState, MuxState::Wait);
    } else {
        enterMuxState(mCompositeState, label);
    }
    mComponentInitState.set(MuxStateComponent);
    activateStateMachine();
}

// This takes the answer to a probe. It ends the wait for that answer, then either feeds the label
// into start-up or posts it as an event. Unlike a state change notification it makes no prober
// call and posts no metric.
void ActiveActiveStateMachine::handleProbeMuxStateNotification(MuxState::Label label) {
    MUXLOGINFO("%s: app db mux state: %s", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
    if (!isMuxLabel(label)) {
        return;
    }
    mLastMuxNotificationSource = ProbeAnswer;
    mAppDbMuxState = label;
    mMuxWaitTimer.cancel();
    // Only a definite position ends the retries. Unknown, Error and Wait leave the probe timer and
    // its backoff factor alone, so handleMuxProbeTimeout can go on lengthening the delay.
    if (label == MuxState::Active || label == MuxState::Standby) {
        mMuxProbeBackoffFactor = 1;
        mMuxProbeTimer.cancel();
    }
    if (isInitialized()) {
        // The wait cause only decides whether a warning is logged. An answer nobody asked for is
        // still recorded and posted.
        if (mMuxStateMachine.getWaitState()->getMuxWaitCause() != WaitForProbe) {
            MUXLOGWARNING("%s: Received unsolicited MUX state probe notification!", mMuxPortConfig.getPortName());
        }
        postMuxStateEvent(label);
        return;
    }
    initializeMuxState(label);
}

void ActiveActiveStateMachine::handleMuxStateNotification(MuxState::Label label) {
    MUXLOGWARNING("%s: state db mux state: %s", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
    if (!isMuxLabel(label)) {
        return;
    }
    mMuxWaitTimer.cancel();
    mLastMuxNotificationSource = StateDbNotification;
    mStateDbMuxState = label;
    if (isInitialized()) {
        // As with probe answers, the cause only affects the log; a change that was not requested
        // here is followed all the same.
        if (mMuxStateMachine.getWaitState()->getMuxWaitCause() != WaitForSwitch) {
            MUXLOGWARNING("%s: Received unsolicited MUX state change notification!", mMuxPortConfig.getPortName());
        }
        // A heartbeat is requested at once and a suspension is lifted before the event is posted,
        // so the prober need not sit out its interval to learn what the new state brings.
        callProber("sendHeartbeatNow", mSendHeartbeatFnPtr);
        callProber("resumeTxProbes", mResumeTxFnPtr);
        postMuxStateEvent(label);
        mMuxPortPtr->postMetricsEvent(mux::SwitchingEnd, label);
        updateMuxTethronState();
        return;
    }
    initializeMuxState(label);
}

// After start-up the label travels as an event. Before that, the link machine and the composite
// state are both set directly below, and the two have to agree because no event handler will bring
// them together.
void ActiveActiveStateMachine::handleVobsLinkStateNotification(LinkState::Label label) {
    MUXLOGWARNING("%s: state db link state: %s", mMuxPortConfig.getPortName(), labelName(LinkLabelNames, label));
    if (label != LinkState::Up && label != LinkState::Down) {
        return;
    }
    if (isInitialized()) {
        mLinkStateMachine.postLinkStateEvent(label);
        return;
    }
    mLinkStateMachine.enterState(label);
    mComponentInitState.set(LinkStateComponent);
    std::get<2>(mCompositeState) = label;
    activateStateMachine();
}

// The peer's state is only recorded and never starts a transition of this port. Cancelling the
// wait timer has an effect of its own, since handlePeerMuxWaitTimeout also acts on a cancelled
// wait.
void ActiveActiveStateMachine::handlePeerMuxStateNotification(MuxState::Label label) {
    MUXLOGDEBUG("%s: app/state db mux state: %s", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
    if (!isMuxLabel(label)) {
        return;
    }
    if (label != mPeerMuxState) {
        MUXLOGWARNING("%s: server side peer forwarding state : %s", mMuxPortConfig.getPortName(),
                      labelName(MuxLabelNames, label));
    }
    mPeerMuxWaitTimer.cancel();
    mPeerMuxState = label;
}

// Mode and default route.

void ActiveActiveStateMachine::handleMuxConfigNotification(common::MuxPortConfig::Mode mode) {
    MUXLOGWARNING("%s: mux config mode: %d", mMuxPortConfig.getPortName(), static_cast<int>(mode));
    // An unknown mode is dropped before it is stored, so the config keeps the last valid one.
    if (mode < common::MuxPortConfig::Auto || mode > common::MuxPortConfig::Detach) {
        MUXLOGWARNING("%s: ignoring mux config mode %s", mMuxPortConfig.getPortName(), modeName(mode));
        return;
    }
    mMuxPortConfig.setMode(mode);
    if (!isInitialized()) {
        // The mode is already in the config, but the transitions it calls for need an initialized
        // machine. The wait is released by activateStateMachine and runs this method again. It
        // holds a weak pointer, so a queued wait does not keep the machine alive.
        mDeferredMuxConfigEvent.asyncWaitCancelled([weak = weak_from_this(), mode]() {
            if (auto self = weak.lock()) {
                self->handleMuxConfigNotification(mode);
            }
        });
        shutdownOrRestartLinkProberOnDefaultRoute();
        return;
    }
    CompositeState nextState = mCompositeState;
    // Active and Standby request a switch unless the MUX already has that label; a MUX in Wait
    // therefore gets a request too. If the label matches, the cell for the current state is run
    // instead.
    switch (mode) {
        case common::MuxPortConfig::Active:
            if (muxLabel() != MuxState::Active) {
                switchMuxState(nextState, MuxState::Active, true);
            } else {
                runCell(nextState);
            }
            break;
        case common::MuxPortConfig::Standby:
            if (muxLabel() != MuxState::Standby) {
                switchMuxState(nextState, MuxState::Standby, true);
            } else {
                runCell(nextState);
            }
            break;
        case common::MuxPortConfig::Auto:
            // With an Unknown MUX, returning to Auto restarts the prober state from the MUX label
            // rather than running the cell.
            if (muxLabel() == MuxState::Unknown) {
                MUXLOGINFO("%s: reset link prober state", mMuxPortConfig.getPortName());
                enterLinkProberStateForMux(nextState);
            } else {
                runCell(nextState);
            }
            break;
        default:
            // Manual and Detach request no position of their own.
            runCell(nextState);
            break;
    }
    LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
    mCompositeState = nextState;
    updateMuxTethronState();
    // The mode is one of the two inputs of the heartbeat decision. With the route missing, going
    // from Active to Auto stops the heartbeats and going back restarts them.
    shutdownOrRestartLinkProberOnDefaultRoute();
}

void ActiveActiveStateMachine::handleDefaultRouteStateNotification(DefaultRoute routeState) {
    MUXLOGWARNING("%s: default route state %d", mMuxPortConfig.getPortName(), static_cast<int>(routeState));
    if (routeState != NA && routeState != OK) {
        return;
    }
    // The previous state is kept because the recovery test further down needs the step from NA to
    // OK; a repeated OK must not reset the prober state.
    const DefaultRoute old = mDefaultRouteState;
    mDefaultRouteState = routeState;
    shutdownOrRestartLinkProberOnDefaultRoute();
    if (!isInitialized()) {
        updateMuxTethronState();
        return;
    }
    // Losing the route moves the port to Standby in each mode except Active.
    if (mMuxPortConfig.getMode() != common::MuxPortConfig::Active && routeState == NA) {
        CompositeState nextState = mCompositeState;
        switchMuxState(nextState, MuxState::Standby);
        LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
        mCompositeState = nextState;
    }
    // Only Auto, with the prober at Active, restarts the prober state on recovery.
    if (old == NA && routeState == OK && proberLabel() == LinkProberState::Active &&
        mMuxPortConfig.getMode() == common::MuxPortConfig::Auto) {
        MUXLOGWARNING("%s: reset link prober state, current mux state '%s' ", mMuxPortConfig.getPortName(),
                      labelName(MuxLabelNames, muxLabel()));
        enterLinkProberStateForMux(mCompositeState);
    }
    updateMuxTethronState();
}

// Runs at activation and whenever the mode or the route state is reported. It keeps no memory of
// its last decision, so repeated reports repeat the same prober call.
void ActiveActiveStateMachine::shutdownOrRestartLinkProberOnDefaultRoute() {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    if (!isInitialized()) {
        return;
    }
    const auto mode = mMuxPortConfig.getMode();
    // Only a route reported missing stops the heartbeats: a route never
    // reported (or -d off, where the port reports every state as OK) must
    // not leave a pair where neither ToR probes its server. A route
    // reported missing also keeps the port unhealthy, so a hardware prober
    // whose session is deleted never reports healthy.
    const bool shutdown = (mode == common::MuxPortConfig::Auto || mode == common::MuxPortConfig::Standby ||
                           mode == common::MuxPortConfig::Detach) &&
                          mDefaultRouteState == NA;
    if (shutdown) {
        callProber("shutdownTxProbes", mShutdownTxFnPtr);
    } else {
        callProber("restartTxProbes", mRestartTxFnPtr);
    }
}

// Prober news.

void ActiveActiveStateMachine::handleSuspendTimerExpiry() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    callProber("resumeTxProbes", mResumeTxFnPtr);
}

void ActiveActiveStateMachine::handleMuxProbeRequestEvent() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // The flag is cleared by both the probe and the wait timeout. While it is set a probe is not
    // added to the one under way.
    if (!mMuxTimerArmed) {
        probeMuxState();
    }
}

void ActiveActiveStateMachine::handlePostPckLossRatioNotification(uint64_t unknownEventCount,
                                                                  uint64_t expectedPacketCount) {
    MUXLOGDEBUG("%s: posting pck loss ratio, pck_loss_count / pck_expected_count : %d / %d",
                mMuxPortConfig.getPortName(), unknownEventCount, expectedPacketCount);
    mMuxPortPtr->postPckLossRatio(unknownEventCount, expectedPacketCount);
}

void ActiveActiveStateMachine::handleResetLinkProberPckLossCount() {
    MUXLOGDEBUG("%s: reset link prober packet loss counts ", mMuxPortConfig.getPortName());
    callProber("resetIcmpPacketCounts", mResetIcmpPacketCountsFnPtr);
}

void ActiveActiveStateMachine::handleLinkFailureDetectionStateNotification(const std::string& sessionState,
                                                                           const std::string& sessionType) {
    callProber("handleStateDbStateUpdate", mHandleStateDbUpdateFnPtr, sessionState, sessionType);
}

// Timers.

void ActiveActiveStateMachine::startAdminForwardingStateSyncUpTimer() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // If arm 1 is pending when arm 2 starts, the counter goes to 2 and the first wait completes as
    // cancelled; 1 differs from 2, so it stops. A cancel without a newer arm still matches and
    // carries on.
    const uint64_t generation = ++mSyncUpGeneration;
    armTimer(mAdminForwardingStateSyncUpTimer, mMuxPortConfig.getAdminForwardingStateSyncUpInterval_msec(),
             [generation](ActiveActiveStateMachine& self, const auto& status) {
                 // A wait cancelled by a newer arm leaves the sync-up to that
                 // arm: re-arming here would cancel it in turn, without end.
                 if (isCancelled(status) && generation != self.mSyncUpGeneration) {
                     return;
                 }
                 self.handleAdminForwardingStateSyncUp(status);
             });
}

// The status is ignored on purpose of the caller's filter: whatever gets this far probes if no MUX
// timer is running and arms the next round, which makes the sync-up periodic.
void ActiveActiveStateMachine::handleAdminForwardingStateSyncUp(const boost::system::error_code&) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    if (!mMuxTimerArmed) {
        probeMuxState();
    }
    startAdminForwardingStateSyncUpTimer();
}

void ActiveActiveStateMachine::handleMuxProbeTimeout(const boost::system::error_code& errorCode) {
    MUXLOGDEBUG("%s: Mux Probe Timeout", mMuxPortConfig.getPortName());
    mMuxTimerArmed = false;
    if (isCancelled(errorCode)) {
        return;
    }
    const MuxState::Label m = muxLabel();
    if (m == MuxState::Unknown || m == MuxState::Error || m == MuxState::Wait) {
        // Comparing with half the cap before doubling keeps the factor from passing it or
        // overflowing. Were the cap 128, 32 would become 64, and both 64 and 128 would give 128.
        mMuxProbeBackoffFactor =
            mMuxProbeBackoffFactor >= MaxBackoffFactor / 2 ? MaxBackoffFactor : mMuxProbeBackoffFactor * 2;
        startMuxProbeTimer();
    } else {
        // A settled label ends the retries, and the next series starts from the shortest delay.
        mMuxProbeBackoffFactor = 1;
    }
}

void ActiveActiveStateMachine::handleMuxWaitTimeout(const boost::system::error_code& errorCode) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mMuxTimerArmed = false;
    if (isCancelled(errorCode)) {
        return;
    }
    const char* reason = "Unknown timeout reason!!!";
    // The cause recorded on entering Wait tells which daemon owed the answer. The timeout is only
    // logged; the composite state stays as it is.
    switch (mMuxStateMachine.getWaitState()->getMuxWaitCause()) {
        case WaitForSwitch:
            reason = "pivrand timed out responding to tethrond";
            break;
        case WaitForProbe:
            reason = "plimd timed out responding to tethrond";
            break;
        default:
            break;
    }
    MUXLOGWARNING("%s: %s, current state: %s", mMuxPortConfig.getPortName(), reason,
                  compositeStateText(mCompositeState));
}

void ActiveActiveStateMachine::handlePeerMuxWaitTimeout(const boost::system::error_code& errorCode) {
    // Only a real timeout is logged, but the step after it also runs for a cancelled wait. The
    // peer's answer cancels the timer, so a request for a Standby peer sends its probe command as
    // soon as that answer arrives, or at the timeout if none does.
    if (!isCancelled(errorCode)) {
        MUXLOGWARNING("%s: %s, current peer mux state: %s", mMuxPortConfig.getPortName(),
                      "plimd timed out responding to tethrond peer mux state", labelName(MuxLabelNames, mPeerMuxState));
    }
    if (mRequestedPeerMuxLabel == MuxState::Standby) {
        callProber("sendMuxProbeCommand", mSendPeerProbeCommandFnPtr);
    }
}

}  // namespace link_manager
