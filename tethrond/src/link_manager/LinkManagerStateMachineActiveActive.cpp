// Active-active link manager: construction, the transition table, the
// label changes and the operations the transitions share.
#include "link_manager/LinkManagerStateMachineActiveActive.h"

#include "MuxPort.h"
#include "common/MuxLogger.h"
#include "link_prober/LinkProberBase.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_manager {

using link_prober::LinkProberState;
using link_state::LinkState;
using mux_state::MuxState;

namespace {

// Narrows a 64-bit duration for the prober, which is handed 32 bits: 4294967296 becomes
// 4294967295, where a plain cast would give 0.
uint32_t clamp32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

}  // namespace

// The timers share the strand's io_service, but nothing may be armed here: weak_from_this() stays
// empty until a shared_ptr owns the object, and the timer handlers rely on it.
ActiveActiveStateMachine::ActiveActiveStateMachine(mux::MuxPort* muxPortPtr, boost::asio::io_service::strand& strand,
                                                   common::MuxPortConfig& muxPortConfig)
    : LinkManagerStateMachineBase(muxPortPtr, strand, muxPortConfig,
                                  CompositeState(LinkProberState::Wait, MuxState::Wait, LinkState::Down)),
      mMuxProbeTimer(strand.context()),
      mMuxWaitTimer(strand.context()),
      mPeerMuxWaitTimer(strand.context()),
      mAdminForwardingStateSyncUpTimer(strand.context()),
      mDeferredMuxConfigEvent(mStrand) {
    mDeferredMuxConfigEvent.setNeverExpire();
    initializeTransitionFunctionTable();
    if (mMuxPortPtr != nullptr) {
        // setLabel publishes only a label that differs from mLabel, so the starting label has to
        // be published here.
        mMuxPortPtr->setMuxTethronState(mLabel);
    }
}

ActiveActiveStateMachine::~ActiveActiveStateMachine() {
    // The bindings point into the prober; drop them before it goes.
    releaseLinkProberBindings();
}

void ActiveActiveStateMachine::initializeTransitionFunctionTable() {
    MUXLOGWARNING("Initializing State Transition Table...");
    // The base class runs first, so the bindings below replace whatever it put in their cells;
    // combinations not bound here keep the base class's entry.
    LinkManagerStateMachineBase::initializeTransitionFunctionTable();

    auto bind = [this](LinkProberState::Label p, MuxState::Label m, LinkState::Label l,
                       void (ActiveActiveStateMachine::*fn)(CompositeState&)) {
        mStateTransitionHandler[p][m][l] = [this, fn](CompositeState& nextState) { (this->*fn)(nextState); };
    };
    using S = ActiveActiveStateMachine;
    bind(LinkProberState::Active, MuxState::Active, LinkState::Up,
         &S::LinkProberActiveMuxActiveLinkUpTransitionFunction);
    bind(LinkProberState::Active, MuxState::Standby, LinkState::Up,
         &S::LinkProberActiveMuxStandbyLinkUpTransitionFunction);
    bind(LinkProberState::Active, MuxState::Unknown, LinkState::Up,
         &S::LinkProberActiveMuxUnknownLinkUpTransitionFunction);
    bind(LinkProberState::Active, MuxState::Error, LinkState::Up, &S::LinkProberActiveMuxErrorLinkUpTransitionFunction);
    bind(LinkProberState::Active, MuxState::Wait, LinkState::Up, &S::LinkProberActiveMuxWaitLinkUpTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Active, LinkState::Up,
         &S::LinkProberUnknownMuxActiveLinkUpTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Standby, LinkState::Up,
         &S::LinkProberUnknownMuxStandbyLinkUpTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Unknown, LinkState::Up,
         &S::LinkProberUnknownMuxUnknownLinkUpTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Wait, LinkState::Up, &S::LinkProberUnknownMuxWaitLinkUpTransitionFunction);
    // In the link handler an Up to Down change does not run these link-down cells: it switches to
    // Standby directly unless the MUX is Standby already. They serve prober and MUX changes that
    // arrive while the link is down.
    bind(LinkProberState::Unknown, MuxState::Active, LinkState::Down,
         &S::LinkProberUnknownMuxActiveLinkDownTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Unknown, LinkState::Down,
         &S::LinkProberUnknownMuxUnknownLinkDownTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Wait, LinkState::Down,
         &S::LinkProberUnknownMuxWaitLinkDownTransitionFunction);
}

uint64_t ActiveActiveStateMachine::muxProbeTimeout_msec() const {
    // The wait for one answer, stretched by the back-off factor: with 100 ms heartbeats, a
    // negative count of 3 and a factor of 4 this gives 1200 ms.
    return saturatingProduct64(mMuxPortConfig.getTimeoutIpv4_msec(), mMuxPortConfig.getNegativeSignalCount(),
                               mMuxProbeBackoffFactor);
}

uint64_t ActiveActiveStateMachine::muxWaitTimeout_msec() const {
    return saturatingProduct64(mMuxPortConfig.getNegativeSignalCount(), mMuxPortConfig.getTimeoutIpv4_msec());
}

uint64_t ActiveActiveStateMachine::suspendTimeout_msec() const {
    // One heartbeat interval longer than the MUX wait: 100 ms and a count of 3 give 400 ms against
    // 300 ms. The count is widened before 1 is added, so the sum cannot wrap in a narrower type.
    return saturatingProduct64(uint64_t(mMuxPortConfig.getNegativeSignalCount()) + 1,
                               mMuxPortConfig.getTimeoutIpv4_msec());
}

// The labels index the table directly, so each is range-checked first. The cell may rewrite
// nextState; mCompositeState must still hold the old labels while it runs, because some cells
// compare the two to see which machine moved.
void ActiveActiveStateMachine::runCell(CompositeState& nextState) {
    const auto p = std::get<0>(nextState);
    const auto m = std::get<1>(nextState);
    const auto l = std::get<2>(nextState);
    if (p < 0 || static_cast<size_t>(p) >= ProberLabelCount || m < 0 || static_cast<size_t>(m) >= MuxLabelCount ||
        l < 0 || static_cast<size_t>(l) >= LinkLabelCount) {
        MUXLOGWARNING("%s: no transition for %s", mMuxPortConfig.getPortName(), compositeStateText(nextState));
        return;
    }
    mStateTransitionHandler[p][m][l](nextState);
}

// Label changes.

void ActiveActiveStateMachine::handleStateChange(link_prober::LinkProberEvent&, LinkProberState::Label label) {
    auto* current = static_cast<LinkProberState*>(mLinkProberStateMachinePtr->getCurrentState());
    // The call was queued when the prober machine moved, and the machine may have moved again
    // since. If Active was queued and Unknown is current by now, Active is dropped here and the
    // later call for Unknown does the work.
    if (current != nullptr && current->getStateLabel() == label) {
        MUXLOGWARNING("%s: Received link prober event, new state: %s", mMuxPortConfig.getPortName(),
                      labelName(ProberLabelNames, label));
        // The flag pairs the metrics. Starting with it clear, Unknown, Unknown, Active posts
        // LinkProberUnknownStart once and then LinkProberActiveStart, while an Active with no
        // Unknown before it posts nothing.
        if (mProberUnknownReported && label != LinkProberState::Unknown) {
            mProberUnknownReported = false;
            mMuxPortPtr->postLinkProberMetricsEvent(mux::LinkProberActiveStart);
        } else if (!mProberUnknownReported && label == LinkProberState::Unknown) {
            mProberUnknownReported = true;
            mMuxPortPtr->postLinkProberMetricsEvent(mux::LinkProberUnknownStart);
        }
        CompositeState nextState = mCompositeState;
        std::get<0>(nextState) = label;
        runCell(nextState);
        LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
        // Stored only after the cell has run and the transition is logged, since both need the old
        // labels. The health check below then sees the new ones.
        mCompositeState = nextState;
    }
    updateMuxTethronState();
}

void ActiveActiveStateMachine::handleStateChange(mux_state::MuxStateEvent&, MuxState::Label label) {
    auto* current = static_cast<MuxState*>(mMuxStateMachine.getCurrentState());
    // Drops a queued label that the machine has already left, for instance a reported Active when
    // switchMuxState has put the machine in Standby in the meantime. Health is worked out again
    // either way.
    if (current != nullptr && current->getStateLabel() == label) {
        MUXLOGWARNING("%s: Received mux state event, new state: %s", mMuxPortConfig.getPortName(),
                      labelName(MuxLabelNames, label));
        CompositeState nextState = mCompositeState;
        std::get<1>(nextState) = label;
        runCell(nextState);
        LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::info, mCompositeState, nextState);
        mCompositeState = nextState;
    }
    updateMuxTethronState();
}

void ActiveActiveStateMachine::handleStateChange(link_state::LinkStateEvent&, LinkState::Label label) {
    auto* current = static_cast<LinkState*>(mLinkStateMachine.getCurrentState());
    if (current != nullptr && current->getStateLabel() == label) {
        MUXLOGWARNING("%s: Received link state event, new state: %s", mMuxPortConfig.getPortName(),
                      labelName(LinkLabelNames, label));
        CompositeState nextState = mCompositeState;
        std::get<2>(nextState) = label;
        // linkLabel() still gives the old link label here. On Down to Up no cell runs; the prober
        // label is set from the MUX label instead, so (Wait, Active, Down) becomes (Active,
        // Active, Up).
        if (linkLabel() == LinkState::Down && label == LinkState::Up) {
            enterLinkProberStateForMux(nextState);
            LinkProberState::Label peer = LinkProberState::PeerWait;
            if (mPeerMuxState == MuxState::Active) {
                peer = LinkProberState::PeerActive;
            } else if (mPeerMuxState == MuxState::Standby) {
                peer = LinkProberState::PeerUnknown;
            }
            // The peer's prober state is likewise set from the last known peer MUX state, and
            // mPeerLinkProberState must change with it to stay in step with the machine.
            mLinkProberStateMachinePtr->enterPeerState(peer);
            mPeerLinkProberState = peer;
        } else if (linkLabel() == LinkState::Up && label == LinkState::Down &&
                   std::get<1>(nextState) != MuxState::Standby) {
            // A lost link makes this ToR give up forwarding. The switch is not forced, so a port
            // in mode Active only probes its MUX and keeps its MUX label.
            switchMuxState(nextState, MuxState::Standby);
        } else {
            runCell(nextState);
        }
        LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
        mCompositeState = nextState;
    }
    updateMuxTethronState();
}

void ActiveActiveStateMachine::handlePeerStateChange(link_prober::LinkProberEvent&, LinkProberState::Label label) {
    auto* current = mLinkProberStateMachinePtr->getCurrentPeerState();
    // Peer labels are not part of the composite state, so a stale one can simply be dropped, with
    // no cell to run and no health to work out.
    if (current == nullptr || current->getStateLabel() != label) {
        return;
    }
    MUXLOGWARNING("%s: Received peer link prober event, new state: %s", mMuxPortConfig.getPortName(),
                  labelName(ProberLabelNames, label));
    mLinkProberStateMachinePtr->enterPeerState(label);
    mPeerLinkProberState = label;
    if (label == LinkProberState::PeerActive) {
        // Heartbeats from the peer are taken as proof that it forwards, so its MUX state is
        // recorded without a request. When they stop, the peer is asked to go Standby only if this
        // port is Healthy and in mode Auto; otherwise the recorded state stays.
        mPeerMuxState = MuxState::Active;
    } else if (label == LinkProberState::PeerUnknown && mLabel == Healthy &&
               mMuxPortConfig.getMode() == common::MuxPortConfig::Auto) {
        switchPeerMuxState(MuxState::Standby);
    }
}

// Transition functions.

void ActiveActiveStateMachine::LinkProberActiveMuxActiveLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // Mode Standby overrides live heartbeats. Nothing is requested once mStateDbMuxState is
    // Standby, which keeps repeated events from repeating the switch.
    if (mMuxPortConfig.getMode() == common::MuxPortConfig::Standby) {
        if (mStateDbMuxState != MuxState::Standby) {
            switchMuxState(nextState, MuxState::Standby, true);
        }
    } else if (mStateDbMuxState == MuxState::Unknown) {
        // The labels already agree, but mStateDbMuxState is Unknown, so Active is requested again
        // to get a definite report.
        switchMuxState(nextState, MuxState::Active);
    }
}

void ActiveActiveStateMachine::LinkProberActiveMuxStandbyLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    if (mMuxPortConfig.getMode() == common::MuxPortConfig::Standby) {
        if (mStateDbMuxState != MuxState::Standby) {
            switchMuxState(nextState, MuxState::Standby, true);
        }
    } else if (mDefaultRouteState != NA) {
        // Heartbeats arrive while the MUX is Standby, so this ToR takes up forwarding. With the
        // default route at NA it does nothing, and the state stays (Active, Standby, Up).
        switchMuxState(nextState, MuxState::Active);
    }
}

void ActiveActiveStateMachine::LinkProberActiveMuxUnknownLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // proberLabel() is the label before this event. If it was Active already, the MUX is what
    // became Unknown, so its state is probed; if the prober has just become Active, that is reason
    // enough to request Active.
    if (proberLabel() == LinkProberState::Active) {
        startMuxProbeTimer();
    } else {
        switchMuxState(nextState, MuxState::Active);
    }
}

void ActiveActiveStateMachine::LinkProberActiveMuxErrorLinkUpTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // In Error no switch is requested: the state is probed, with the probe timer behind it, and
    // nextState keeps Error until a report changes it.
    startMuxProbeTimer();
}

void ActiveActiveStateMachine::LinkProberActiveMuxWaitLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // When the mode allows it, the MUX label leaves Wait at once, without waiting for the answer.
    // Otherwise the call turns into a probe and the label stays Wait.
    switchMuxState(nextState, MuxState::Active);
}

void ActiveActiveStateMachine::LinkProberUnknownMuxActiveLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // Mode Active keeps the MUX Active even without heartbeats. In the other modes their loss
    // leads to a request for Standby, which switchMuxState turns into a probe where the mode does
    // not allow it.
    if (mMuxPortConfig.getMode() == common::MuxPortConfig::Active) {
        if (mStateDbMuxState != MuxState::Active) {
            switchMuxState(nextState, MuxState::Active, true);
        }
    } else {
        switchMuxState(nextState, MuxState::Standby);
    }
}

void ActiveActiveStateMachine::LinkProberUnknownMuxStandbyLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    if (mMuxPortConfig.getMode() == common::MuxPortConfig::Active) {
        if (mStateDbMuxState != MuxState::Active) {
            switchMuxState(nextState, MuxState::Active, true);
        }
    } else if (mStateDbMuxState == MuxState::Unknown) {
        // The MUX is already where a silent prober wants it; Standby is requested again only
        // because mStateDbMuxState is Unknown.
        switchMuxState(nextState, MuxState::Standby);
    }
}

void ActiveActiveStateMachine::LinkProberUnknownMuxUnknownLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // The same test as with an Active prober: an old label of Unknown means the MUX caused this
    // event and is probed, any other means the heartbeats have just been lost and Standby is
    // requested.
    if (proberLabel() == LinkProberState::Unknown) {
        startMuxProbeTimer();
    } else {
        switchMuxState(nextState, MuxState::Standby);
    }
}

void ActiveActiveStateMachine::LinkProberUnknownMuxWaitLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    switchMuxState(nextState, MuxState::Standby);
}

void ActiveActiveStateMachine::LinkProberUnknownMuxActiveLinkDownTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // Unlike the link-up cell this makes no test of the mode; in mode Active the check in
    // switchMuxState turns the request into a probe.
    switchMuxState(nextState, MuxState::Standby);
}

void ActiveActiveStateMachine::LinkProberUnknownMuxUnknownLinkDownTransitionFunction(CompositeState& nextState) {
    LinkProberUnknownMuxUnknownLinkUpTransitionFunction(nextState);
}

void ActiveActiveStateMachine::LinkProberUnknownMuxWaitLinkDownTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // If the prober was Unknown before, the MUX has just moved to Wait and is probed; otherwise
    // the prober has just gone silent and Standby is requested.
    if (proberLabel() == LinkProberState::Unknown) {
        startMuxProbeTimer();
    } else {
        switchMuxState(nextState, MuxState::Standby);
    }
}

// Shared operations.

void ActiveActiveStateMachine::switchMuxState(CompositeState& nextState, MuxState::Label label, bool forceSwitch) {
    if (!forceSwitch) {
        bool allowed = false;
        // Auto and Detach allow both directions, Active and Standby only their own label, and
        // other modes none. A refused switch becomes a probe and leaves nextState as it was.
        switch (mMuxPortConfig.getMode()) {
            case common::MuxPortConfig::Auto:
            case common::MuxPortConfig::Detach:
                allowed = true;
                break;
            case common::MuxPortConfig::Active:
                allowed = label == MuxState::Active;
                break;
            case common::MuxPortConfig::Standby:
                allowed = label == MuxState::Standby;
                break;
            default:
                break;
        }
        if (!allowed) {
            probeMuxState();
            return;
        }
    }
    MUXLOGWARNING("%s: Switching MUX state to '%s'", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
    if (label == MuxState::Standby) {
        // Heartbeats are suspended before the switch is requested, for one interval more than the
        // MUX wait timer runs.
        callProber("suspendTxProbes", mSuspendTxFnPtr, clamp32(suspendTimeout_msec()));
    }
    enterMuxState(nextState, label);
    mMuxStateMachine.getWaitState()->setMuxWaitCause(WaitForSwitch);
    mMuxPortPtr->postMetricsEvent(mux::SwitchingStart, label);
    mMuxPortPtr->setMuxState(label);
    // A switch replaces any pending probe retry. Cancelling cannot recall a handler that is
    // already queued because its timer has expired.
    mMuxProbeTimer.cancel();
    startMuxWaitTimer();
}

void ActiveActiveStateMachine::probeMuxState() {
    MUXLOGDEBUG("%s: probing mux state and start timer ", mMuxPortConfig.getPortName());
    // The cause is recorded before the timer is armed, so a timeout can tell a missing probe
    // answer from a missing switch answer. The MUX label is not touched.
    mMuxStateMachine.getWaitState()->setMuxWaitCause(WaitForProbe);
    mMuxPortPtr->probeMuxState();
    startMuxWaitTimer();
}

void ActiveActiveStateMachine::enterMuxState(CompositeState& nextState, MuxState::Label label) {
    MUXLOGDEBUG("%s: Entering MUX state to '%s'", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
    // The machine and the caller's copy change together. Writing mCompositeState here would be
    // lost, because the caller overwrites it with nextState afterwards.
    mMuxStateMachine.enterState(label);
    std::get<1>(nextState) = label;
}

void ActiveActiveStateMachine::enterLinkProberState(CompositeState& nextState, LinkProberState::Label label) {
    MUXLOGWARNING("%s: Entering MUX state to '%d'", mMuxPortConfig.getPortName(), static_cast<int>(label));
    mLinkProberStateMachinePtr->enterState(label);
    std::get<0>(nextState) = label;
}

void ActiveActiveStateMachine::enterLinkProberStateForMux(CompositeState& nextState) {
    // An Active MUX starts from a prober label of Active and a Standby one from Unknown. The
    // remaining MUX labels say nothing about heartbeats, so the prober starts from Wait.
    switch (std::get<1>(nextState)) {
        case MuxState::Active:
            enterLinkProberState(nextState, LinkProberState::Active);
            break;
        case MuxState::Standby:
            enterLinkProberState(nextState, LinkProberState::Unknown);
            break;
        case MuxState::Unknown:
        case MuxState::Error:
        case MuxState::Wait:
            enterLinkProberState(nextState, LinkProberState::Wait);
            break;
        default:
            break;
    }
}

void ActiveActiveStateMachine::updateMuxTethronState() {
    HealthLabel label = Unhealthy;
    if (linkLabel() == LinkState::Up && proberLabel() == LinkProberState::Active) {
        // The MUX label must agree with mStateDbMuxState, unless that is Unknown, or
        // mAppDbMuxState is Unknown and a probe answer came last. If the default route feature is
        // enabled, the route must also be OK.
        const bool muxMatches = muxLabel() == mStateDbMuxState || mStateDbMuxState == MuxState::Unknown ||
                                (mAppDbMuxState == MuxState::Unknown && mLastMuxNotificationSource == ProbeAnswer);
        if (muxMatches && !(mMuxPortConfig.getDefaultRouteFeatureEnabled() && mDefaultRouteState != OK)) {
            MUXLOGDEBUG("%s: setting Link Manager state Healthy", mMuxPortConfig.getPortName());
            label = Healthy;
        }
    }
    setLabel(label);
}

void ActiveActiveStateMachine::setLabel(HealthLabel label) {
    // This runs after each label change, so an unchanged label returns here and the port is told
    // only of real changes.
    if (label == mLabel) {
        return;
    }
    mLabel = label;
    mMuxPortPtr->setMuxTethronState(label);
    MUXLOGWARNING("%s: Tethrond state is: %s %s", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, muxLabel()),
                  labelName(HealthLabelNames, label));
}

void ActiveActiveStateMachine::startMuxProbeTimer() {
    MUXLOGDEBUG("%s: Start Mux Probe Timer", mMuxPortConfig.getPortName());
    // Probes at once and arms the retry as well. The probe arms the MUX wait timer, which with a
    // back-off factor above 1 is due first: 300 ms against 1200 ms for a factor of 4.
    probeMuxState();
    armTimer(mMuxProbeTimer, muxProbeTimeout_msec(),
             [](ActiveActiveStateMachine& self, const auto& status) { self.handleMuxProbeTimeout(status); });
    mMuxTimerArmed = true;
}

void ActiveActiveStateMachine::startMuxWaitTimer() {
    MUXLOGDEBUG("%s: Mux Wait Timer Started", mMuxPortConfig.getPortName());
    armTimer(mMuxWaitTimer, muxWaitTimeout_msec(),
             [](ActiveActiveStateMachine& self, const auto& status) { self.handleMuxWaitTimeout(status); });
    mMuxWaitTimerArmedOnce = true;
    // Both MUX timers set this flag, so it does not tell which of them was armed.
    mMuxTimerArmed = true;
}

void ActiveActiveStateMachine::switchPeerMuxState(MuxState::Label label) {
    MUXLOGWARNING("%s: Switching peer MUX state to '%s'", mMuxPortConfig.getPortName(),
                  labelName(MuxLabelNames, label));
    mPeerMuxState = label;
    mMuxPortPtr->setPeerMuxState(label);
    // Kept apart from mPeerMuxState, which a later PeerActive event sets back to Active, so that
    // what was asked of the peer is still known.
    mRequestedPeerMuxLabel = label;
    armTimer(mPeerMuxWaitTimer, muxWaitTimeout_msec(),
             [](ActiveActiveStateMachine& self, const auto& status) { self.handlePeerMuxWaitTimeout(status); });
}

}  // namespace link_manager
