// Active-standby link manager: start-up (the prober and the first MUX and
// link labels), the notifications the port and the prober state machine
// post, the three timer handlers and the warm-restart step.
#include "MuxPort.h"
#include "link_manager/LinkManagerStateMachineActiveStandby.h"
#include "link_prober/LinkProberBase.h"
#include "link_prober/LinkProberStateMachineBase.h"
#include "link_prober/LinkProberSw.h"

namespace link_manager {

using link_prober::LinkProberState;
using link_state::LinkState;
using mux_state::MuxState;

namespace {

// Labels are enumerators that could carry any integer, so both bounds are tested. A value outside
// Active..Wait is dropped by the callers before it can reach the composite state.
bool isMuxLabel(MuxState::Label label) { return label >= MuxState::Active && label <= MuxState::Wait; }

bool isCancelled(const boost::system::error_code& errorCode) {
    return errorCode == boost::asio::error::operation_aborted;
}

}  // namespace

// Start-up.

void ActiveStandbyStateMachine::handleVobsBladeIpv4AddressUpdate(boost::asio::ip::address address) {
    MUXLOGINFO("%s: server address %s", mMuxPortConfig.getPortName(), address.to_string());
    // The prober bit separates a first address from a changed one. Once the prober exists, a new
    // address only rewrites its frame, and probing is not restarted.
    if (mComponentInitState.test(LinkProberComponent)) {
        // Same family and bytes (and scope, for IPv6): nothing to redo.
        if (address == mMuxPortConfig.getBladeIpv4Address()) {
            return;
        }
        mMuxPortConfig.setBladeIpv4Address(address);
        callProber("updateEthernetFrame", mUpdateEthernetFrameFnPtr);
        return;
    }
    // The address goes into the configuration first because the prober is built from that same
    // configuration object. If creation fails the prober bit stays clear, so the next notification
    // tries again, even with the same address.
    mMuxPortConfig.setBladeIpv4Address(address);
    if (!createLinkProber()) {
        return;
    }
    mComponentInitState.set(LinkProberComponent);
    activateStateMachine();
}

bool ActiveStandbyStateMachine::createLinkProber() {
    return LinkManagerStateMachineBase::createLinkProber([](common::MuxPortConfig& config,
                                                            boost::asio::io_service& ioService,
                                                            link_prober::LinkProberStateMachineBase* machine) {
        return std::make_shared<link_prober::LinkProberSw>(config, ioService, machine);
    });
}

// Each component handler sets its own bit before calling this, and takes its other branch once all
// bits are set, so the start block runs on the call that completes the set. With the order
// address, MUX label, link label, that is the third call.
void ActiveStandbyStateMachine::activateStateMachine() {
    if (mComponentInitState.all()) {
        MUXLOGWARNING("%s: MUX port link prober initialized with server IP: %s, server MAC: %s",
                      mMuxPortConfig.getPortName(), mMuxPortConfig.getBladeIpv4Address().to_string(),
                      macAddressText(mMuxPortConfig.getBladeMacAddress()));
        // The new state is built in a copy so that the transition line can show the old and new
        // composite states. It is stored before the prober calls, which thus start from the
        // derived prober label.
        CompositeState nextState = mCompositeState;
        enterLinkProberStateForMux(nextState);
        LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
        mCompositeState = nextState;
        // Runs ahead of the two prober starts so that the route and mode have already decided
        // whether to transmit. The call has an effect here because all components are set by now;
        // earlier it would return at once.
        if (mMuxPortConfig.getDefaultRouteFeatureEnabled()) {
            shutdownOrRestartLinkProberOnDefaultRoute();
        }
        callProber("initialize", mInitializeProberFnPtr);
        callProber("startProbing", mStartProbingFnPtr);
        updateMuxTethronState();
    }
    // A port counts itself reconciled once per run, however many of its
    // components arrive after the prober and the MUX label.
    if (!mWarmRestartReconciled && mComponentInitState.test(LinkProberComponent) &&
        mComponentInitState.test(MuxStateComponent) && mMuxPortConfig.getMode() != common::MuxPortConfig::Auto) {
        mWarmRestartReconciled = true;
        mMuxPortPtr->warmRestartReconciliation();
    }
}

void ActiveStandbyStateMachine::handleGetServerMacAddressNotification(common::MacAddress address) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    if (address == mMuxPortConfig.getBladeMacAddress()) {
        return;
    }
    mMuxPortConfig.setBladeMacAddress(address);
    // The operation is tested directly instead of going through callProber, because having none is
    // normal before the prober exists: the stored MAC is in the configuration it will be built
    // from. Only a made prober lacking the operation is logged as an error.
    if (mUpdateEthernetFrameFnPtr) {
        mUpdateEthernetFrameFnPtr();
    } else if (mComponentInitState.test(LinkProberComponent)) {
        MUXLOGERROR("%s: failed to update Ethernet frame with mac '%s', link prober init state: %d",
                    mMuxPortConfig.getPortName(), macAddressText(address), 1);
    }
}

// MUX reports.

void ActiveStandbyStateMachine::handleProbeMuxStateNotification(MuxState::Label label) {
    MUXLOGINFO("%s: app db mux state: %s", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
    if (!isMuxLabel(label)) {
        return;
    }
    // The answer has come, so the pending wait must not expire: its handler would otherwise ask
    // the peer to take over.
    mMuxWaitTimer.cancel();
    mux_state::WaitState* waitState = mMuxStateMachine.getWaitState();
    if (isInitialized()) {
        // An unexpected cause only produces a warning. The label is posted either way, since it
        // still describes the MUX.
        if (waitState->getMuxWaitCause() != WaitForProbe) {
            MUXLOGWARNING("%s: Received unsolicited MUX state probe notification!", mMuxPortConfig.getPortName());
        }
        postMuxStateEvent(label);
    } else if (label == MuxState::Unknown) {
        MUXLOGWARNING("%s: plimd reports MUX state as '%s' during init. phase! Is there a functioning MUX?",
                      mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
        // Unknown counts as the first MUX label, so a port without a working MUX can still start.
        // The state machine, the bit and the composite state are set together before activation
        // reads them.
        mMuxStateMachine.enterState(MuxState::Unknown);
        mComponentInitState.set(MuxStateComponent);
        std::get<1>(mCompositeState) = MuxState::Unknown;
        activateStateMachine();
    } else {
        MUXLOGWARNING("%s: Initializing MUX state '%s' to match plimd state", mMuxPortConfig.getPortName(),
                      labelName(MuxLabelNames, label));
        // Any other label is written back as a request and the port stays in Wait. The MUX bit is
        // not set here, so start-up is completed by a later report, normally the one that reaches
        // handleMuxStateNotification.
        mMuxStateMachine.enterState(MuxState::Wait);
        waitState->getWaitFlags().set(mux_state::WaitState::SwitchoverEndPending);
        std::get<1>(mCompositeState) = MuxState::Wait;
        waitState->setMuxWaitCause(WaitForSwitch);
        mMuxPortPtr->setMuxState(label);
        mMuxRequestWritten = true;
    }
}

void ActiveStandbyStateMachine::handleMuxStateNotification(MuxState::Label label) {
    MUXLOGWARNING("%s: state db mux state: %s", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
    if (!isMuxLabel(label)) {
        return;
    }
    mMuxWaitTimer.cancel();
    mux_state::WaitState* waitState = mMuxStateMachine.getWaitState();
    if (isInitialized()) {
        if (waitState->getMuxWaitCause() != WaitForSwitch || muxLabel() != MuxState::Wait) {
            MUXLOGWARNING("%s: Received unsolicited MUX state change notification!", mMuxPortConfig.getPortName());
        }
        callProber("sendHeartbeatIfPeerSoftware", mSendHeartbeatFnPtr);
        postMuxStateEvent(label);
        // The pending flag is cleared after the metric is posted, so repeated reports of one
        // switch record a single end. A flag raised during start-up stays set until the first
        // report after initialization.
        if (waitState->getWaitFlags().test(mux_state::WaitState::SwitchoverEndPending)) {
            mMuxPortPtr->postMetricsEvent(mux::SwitchingEnd, label);
            waitState->getWaitFlags().reset(mux_state::WaitState::SwitchoverEndPending);
        }
    } else if (label == MuxState::Unknown) {
        // Unlike the probe handler, this one does not accept Unknown as the first label: the MUX
        // bit stays clear and the port goes on waiting for a usable answer.
        enterMuxWaitState(mCompositeState);
    } else {
        mMuxStateMachine.enterState(label);
        mComponentInitState.set(MuxStateComponent);
        std::get<1>(mCompositeState) = label;
        activateStateMachine();
    }
}

void ActiveStandbyStateMachine::handleGetMuxStateNotification(MuxState::Label label) {
    MUXLOGINFO("%s: state db mux state: %s", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
    const MuxState::Label current = muxLabel();
    // Only a settled Active or Standby can be asserted against the database. In Wait the outcome
    // is still open, and Unknown or Error gives no side to restore.
    if (!isInitialized() || !isMuxLabel(label) || (current != MuxState::Active && current != MuxState::Standby)) {
        return;
    }
    // The machine's own label wins over the database. With current Active and a report of Standby,
    // Active is written again. With both Standby but the last request Active, Standby is still
    // written, so that the request agrees with them.
    if (current != label || mRequestedMuxLabel != label) {
        MUXLOGWARNING("%s: Switching MUX state from '%s' to '%s' to match tethrond/plimd state",
                      mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label), labelName(MuxLabelNames, current));
        switchMuxState(mux::MatchingHardwareState, mCompositeState, current, true);
    }
}

// Link reports.

void ActiveStandbyStateMachine::handleVobsLinkStateNotification(LinkState::Label label) {
    MUXLOGINFO("%s: state db link state: %s", mMuxPortConfig.getPortName(), labelName(LinkLabelNames, label));
    if (label != LinkState::Up && label != LinkState::Down) {
        return;
    }
    // After start-up the label travels through the link state machine as an event. Before it, the
    // label is entered directly and no table cell runs; a repeated early report simply replaces
    // the previous one.
    if (isInitialized()) {
        mLinkStateMachine.postLinkStateEvent(label);
        return;
    }
    mLinkStateMachine.enterState(label);
    mComponentInitState.set(LinkStateComponent);
    std::get<2>(mCompositeState) = label;
    activateStateMachine();
}

void ActiveStandbyStateMachine::handlePeerLinkStateNotification(LinkState::Label label) {
    MUXLOGINFO("%s: state db peer link state: %s", mMuxPortConfig.getPortName(), labelName(LinkLabelNames, label));
    // A takeover makes sense only when this side is Standby with its own link Up. In Wait, a
    // switch or probe is already under way.
    if (label != LinkState::Down || linkLabel() != LinkState::Up || muxLabel() != MuxState::Standby) {
        return;
    }
    CompositeState nextState = mCompositeState;
    enterLinkProberState(nextState, LinkProberState::Wait);
    // The prober label moves to Wait in either case, but the MUX is requested only with a route
    // reported OK; Unreported blocks it just as NA does. Without the request the port stays at
    // (Wait, Standby, Up).
    if (mDefaultRouteState == OK) {
        switchMuxState(mux::PeerLinkDown, nextState, MuxState::Active);
    }
    LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
    mCompositeState = nextState;
}

// Configuration.

void ActiveStandbyStateMachine::handleMuxConfigNotification(common::MuxPortConfig::Mode mode) {
    using Mode = common::MuxPortConfig;
    if (mode < Mode::Auto || mode > Mode::Detach) {
        MUXLOGWARNING("%s: ignoring mux mode ?", mMuxPortConfig.getPortName());
        return;
    }
    const bool holdsSwitch = mode == Mode::Active || mode == Mode::Standby || mode == Mode::Detach;
    // A mode that fixes a side is held while the MUX label is unsettled. The early return also
    // skips setMode, so the configuration keeps the old mode meanwhile. If Active and then Standby
    // arrive during one wait, Standby is what remains pending.
    if (mComponentInitState.test(MuxStateComponent) && holdsSwitch && muxLabel() == MuxState::Wait) {
        MUXLOGINFO("%s: Mux state: %s , mux mode config change is pending. ", mMuxPortConfig.getPortName(),
                   labelName(MuxLabelNames, muxLabel()));
        mModeChangePending = true;
        mPendingMode = mode;
        return;
    }
    if (isInitialized()) {
        if (mode == Mode::Active && muxLabel() != MuxState::Active) {
            CompositeState nextState = mCompositeState;
            enterLinkProberState(nextState, LinkProberState::Wait);
            switchMuxState(mux::ConfigMuxMode, nextState, MuxState::Active);
            LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
            mCompositeState = nextState;
        } else if (mode == Mode::Standby && muxLabel() != MuxState::Standby) {
            mPeerSwitchCause = mux::ConfigMuxMode;
            callProber("sendPeerSwitchActiveCommand", mSendPeerSwitchCommandFnPtr);
        } else {
            LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, mCompositeState);
            // Reached when the mode needs no switch of its own, such as Auto, or Active on an
            // Active port. A port with its link Down still gives the MUX away; otherwise the probe
            // timer is armed with its base factor to recheck the MUX.
            if (linkLabel() == LinkState::Down && muxLabel() != MuxState::Standby) {
                CompositeState nextState = mCompositeState;
                switchMuxState(mux::LinkDown, nextState, MuxState::Standby, true);
                LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
                mCompositeState = nextState;
            } else {
                startMuxProbeTimer(1);
            }
        }
        updateMuxTethronState();
    }
    // The mode is stored before the route check because that check reads it back. Before
    // initialization only the storing takes effect, and activation uses the mode later.
    mMuxPortConfig.setMode(mode);
    shutdownOrRestartLinkProberOnDefaultRoute();
}

void ActiveStandbyStateMachine::handleDefaultRouteStateNotification(DefaultRoute routeState) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    if (routeState < Unreported || routeState > OK) {
        MUXLOGWARNING("%s: ignoring default route state ?", mMuxPortConfig.getPortName());
        return;
    }
    // Only a recovery from NA derives the prober label again; a first report going from Unreported
    // to OK leaves it alone. The old value must be compared before it is overwritten below.
    if (mDefaultRouteState == NA && routeState == OK) {
        enterLinkProberStateForMux(mCompositeState);
    }
    mDefaultRouteState = routeState;
    shutdownOrRestartLinkProberOnDefaultRoute();
    updateMuxTethronState();
}

void ActiveStandbyStateMachine::shutdownOrRestartLinkProberOnDefaultRoute() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    if (!isInitialized()) {
        return;
    }
    const auto mode = mMuxPortConfig.getMode();
    // Without a route, Auto and Standby stop sending so that the peer can serve the server. Any
    // other mode keeps probing even on NA, and Unreported is treated as having a route.
    if ((mode == common::MuxPortConfig::Auto || mode == common::MuxPortConfig::Standby) && mDefaultRouteState == NA) {
        callProber("shutdownTxProbes", mShutdownTxFnPtr);
    } else {
        callProber("restartTxProbes", mRestartTxFnPtr);
    }
}

// Prober news.

void ActiveStandbyStateMachine::handleSuspendTimerExpiry() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // Heartbeats are still missing while this port is Active, so the MUX is checked again and the
    // back-off factor is kept for the next round. In any other state the suspension no longer
    // matters and the factor returns to 1.
    if (mCompositeState == CompositeState(LinkProberState::Unknown, MuxState::Active, LinkState::Up)) {
        CompositeState nextState = mCompositeState;
        enterMuxWaitState(nextState);
        LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::info, mCompositeState, nextState);
        mCompositeState = nextState;
        callProber("detectLink", mDetectLinkFnPtr);
    } else {
        mSuspendBackoffFactor = 1;
    }
}

void ActiveStandbyStateMachine::handleResetSuspendTimer() {
    MUXLOGDEBUG("%s: reset heartbeat suspend timer", mMuxPortConfig.getPortName());
    // Probes are suspended for this composite state, so elsewhere there is nothing to resume.
    if (mCompositeState == CompositeState(LinkProberState::Unknown, MuxState::Active, LinkState::Up)) {
        mSuspendBackoffFactor = 1;
        callProber("resumeTxProbes", mResumeTxFnPtr);
    }
}

void ActiveStandbyStateMachine::handleSwitchActiveRequestEvent() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // Active already satisfies the request, and in Wait it is dropped, not queued, so it cannot
    // overlap an operation in progress.
    if (muxLabel() == MuxState::Active || muxLabel() == MuxState::Wait) {
        return;
    }
    CompositeState nextState = mCompositeState;
    enterLinkProberState(nextState, LinkProberState::Wait);
    switchMuxState(mux::TlvSwitchActiveCommand, nextState, MuxState::Active);
    LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
    mCompositeState = nextState;
}

void ActiveStandbyStateMachine::handleSwitchActiveCommandCompletion() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // Wait is allowed through on purpose: after a probe timeout the port is still in Wait when the
    // peer's command completes, and it must give up the MUX all the same.
    if (muxLabel() == MuxState::Standby) {
        return;
    }
    CompositeState nextState = mCompositeState;
    enterLinkProberState(nextState, LinkProberState::Wait);
    switchMuxState(mPeerSwitchCause, nextState, MuxState::Standby, true);
    LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
    mCompositeState = nextState;
}

void ActiveStandbyStateMachine::handlePostPckLossRatioNotification(uint64_t unknownEventCount,
                                                                   uint64_t expectedPacketCount) {
    MUXLOGDEBUG("%s: posting pck loss ratio, pck_loss_count / pck_expected_count : %d / %d",
                mMuxPortConfig.getPortName(), unknownEventCount, expectedPacketCount);
    mMuxPortPtr->postPckLossRatio(unknownEventCount, expectedPacketCount);
}

void ActiveStandbyStateMachine::handleResetLinkProberPckLossCount() {
    MUXLOGDEBUG("%s: reset link prober packet loss counts ", mMuxPortConfig.getPortName());
    callProber("resetIcmpPacketCounts", mResetIcmpPacketCountsFnPtr);
}

// Timers.

void ActiveStandbyStateMachine::handleMuxProbeTimeout(const boost::system::error_code& errorCode) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    const auto p = proberLabel();
    const auto m = muxLabel();
    const auto l = linkLabel();
    // Done ahead of the cancellation test, so a cancelled timer also resets this back-off once the
    // port has left (Wait, Standby, Up).
    if (mCompositeState != CompositeState(LinkProberState::Wait, MuxState::Standby, LinkState::Up)) {
        mWaitStandbyProbeFactor = 1;
    }
    if (isCancelled(errorCode)) {
        return;
    }
    // These are the states where the MUX label is in doubt or contradicts the prober. (Active,
    // Standby, Up) is asked again, while (Active, Active, Up) matches nothing, so a timer that
    // outlived its reason changes nothing.
    if (p == LinkProberState::Wait || m == MuxState::Unknown || m == MuxState::Error || l == LinkState::Down ||
        (p == LinkProberState::Standby && m == MuxState::Active) ||
        (p == LinkProberState::Active && m == MuxState::Standby)) {
        CompositeState nextState = mCompositeState;
        enterMuxWaitState(nextState);
        LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::info, mCompositeState, nextState);
        mCompositeState = nextState;
    }
}

void ActiveStandbyStateMachine::handleMuxWaitTimeout(const boost::system::error_code& errorCode) {
    if (isCancelled(errorCode)) {
        return;
    }
    const int32_t cause = mMuxStateMachine.getWaitState()->getMuxWaitCause();
    const char* reason = cause == WaitForSwitch  ? "pivrand timed out responding to tethrond"
                         : cause == WaitForProbe ? "plimd timed out responding to tethrond"
                                                 : "Unknown timeout reason!!!";
    MUXLOGWARNING("%s: %s, current state: %s", mMuxPortConfig.getPortName(), reason,
                  compositeStateText(mCompositeState));
    // Only an unanswered probe hands the port to the peer; a late switch is just logged. The cause
    // is set before the command goes out because the completion handler reads it when it requests
    // Standby.
    if (cause == WaitForProbe) {
        mPeerSwitchCause = mux::TransceiverDaemonTimeout;
        callProber("sendPeerSwitchActiveCommand", mSendPeerSwitchCommandFnPtr);
    }
}

void ActiveStandbyStateMachine::handleOscillationTimeout(const boost::system::error_code& errorCode) {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    mOscillationTimerArmed = false;
    // The setting is read at expiry, so disabling oscillation while the timer runs still prevents
    // the switch.
    if (!mMuxPortConfig.getOscillationEnabled() || isCancelled(errorCode)) {
        return;
    }
    // The port yields only if it is still Active with no heartbeat verdict. If the prober has
    // settled meanwhile, as in (Active, Active, Up), it keeps the MUX.
    if (mCompositeState == CompositeState(LinkProberState::Wait, MuxState::Active, LinkState::Up)) {
        switchMuxState(mux::TimedOscillation, mCompositeState, MuxState::Standby);
    }
}

}  // namespace link_manager
