// Active-standby link manager: construction, the transition table, the
// three label changes and the operations the transitions share.
#include "link_manager/LinkManagerStateMachineActiveStandby.h"

#include <limits>

#include "MuxPort.h"
#include "common/MuxLogger.h"
#include "link_manager/StrandTimer.h"
#include "link_prober/LinkProberBase.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_manager {

using link_prober::LinkProberState;
using link_state::LinkState;
using mux_state::MuxState;

namespace {

// Durations are computed in 64 bits but handed to the prober in 32. A plain cast would turn
// 4294967296 ms into 0; this gives the largest 32-bit value instead.
uint32_t clamp32(uint64_t value) {
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(value);
}

}  // namespace

uint64_t saturatingProduct64(uint64_t a, uint64_t b, uint64_t c) {
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    // Zero is handled first because b and c are divisors in the overflow tests below.
    if (a == 0 || b == 0 || c == 0) {
        return 0;
    }
    // Dividing the limit finds the overflow without causing it. For a and b both 2^33, max / b is
    // 2^31 - 1, which is less than a, so the result is the limit. The second step tests ab against
    // c in the same way.
    if (a > max / b) {
        return max;
    }
    const uint64_t ab = a * b;
    return ab > max / c ? max : ab * c;
}

ActiveStandbyStateMachine::ActiveStandbyStateMachine(mux::MuxPort* muxPortPtr, boost::asio::io_service::strand& strand,
                                                     common::MuxPortConfig& muxPortConfig)
    : LinkManagerStateMachineBase(muxPortPtr, strand, muxPortConfig,
                                  CompositeState(LinkProberState::Unknown, MuxState::Wait, LinkState::Down)),
      mMuxProbeTimer(strand.context()),
      mMuxWaitTimer(strand.context()),
      mOscillationTimer(strand.context()) {
    // The MUX starts in Wait, and these two settings give that Wait the same marks switchMuxState
    // leaves, as if a switch had already been requested.
    mux_state::WaitState* waitState = mMuxStateMachine.getWaitState();
    waitState->setMuxWaitCause(WaitForSwitch);
    waitState->getWaitFlags().set(mux_state::WaitState::SwitchoverEndPending);
    // The table has to be filled before the first label change, because the handlers call through
    // it without testing the entry.
    initializeTransitionFunctionTable();
    // The first label is published here by hand, since setLabel reports only a change and would
    // stay silent if the first evaluation gave the same label.
    if (mMuxPortPtr != nullptr) {
        mMuxPortPtr->setMuxTethronState(mLabel);
    }
}

ActiveStandbyStateMachine::~ActiveStandbyStateMachine() {
    // The bindings point into the prober; drop them before it goes.
    releaseLinkProberBindings();
}

void ActiveStandbyStateMachine::initializeTransitionFunctionTable() {
    MUXLOGWARNING("Initializing State Transition Table...");
    // The base class goes first so that the cells bound below replace whatever it puts there.
    LinkManagerStateMachineBase::initializeTransitionFunctionTable();

    // Each entry stores the machine pointer and a member function. The table is a member of the
    // same machine, so the entries do not outlive what they point to.
    auto bind = [this](LinkProberState::Label p, MuxState::Label m, LinkState::Label l,
                       void (ActiveStandbyStateMachine::*fn)(CompositeState&)) {
        mStateTransitionHandler[p][m][l] = [this, fn](CompositeState& nextState) { (this->*fn)(nextState); };
    };
    using S = ActiveStandbyStateMachine;
    // With the link up, the cells bound are those where prober and MUX disagree or one of them is
    // undecided. Pairs that agree, and those with the MUX in Wait, keep the base entry.
    bind(LinkProberState::Active, MuxState::Standby, LinkState::Up,
         &S::LinkProberActiveMuxStandbyLinkUpTransitionFunction);
    bind(LinkProberState::Active, MuxState::Unknown, LinkState::Up,
         &S::LinkProberActiveMuxUnknownLinkUpTransitionFunction);
    bind(LinkProberState::Active, MuxState::Error, LinkState::Up, &S::LinkProberActiveMuxErrorLinkUpTransitionFunction);
    bind(LinkProberState::Standby, MuxState::Active, LinkState::Up,
         &S::LinkProberStandbyMuxActiveLinkUpTransitionFunction);
    bind(LinkProberState::Standby, MuxState::Unknown, LinkState::Up,
         &S::LinkProberStandbyMuxUnknownLinkUpTransitionFunction);
    bind(LinkProberState::Standby, MuxState::Error, LinkState::Up,
         &S::LinkProberStandbyMuxErrorLinkUpTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Active, LinkState::Up,
         &S::LinkProberUnknownMuxActiveLinkUpTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Standby, LinkState::Up,
         &S::LinkProberUnknownMuxStandbyLinkUpTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Unknown, LinkState::Up,
         &S::LinkProberUnknownMuxUnknownLinkUpTransitionFunction);
    bind(LinkProberState::Wait, MuxState::Active, LinkState::Up, &S::LinkProberWaitMuxActiveLinkUpTransitionFunction);
    bind(LinkProberState::Wait, MuxState::Standby, LinkState::Up, &S::LinkProberWaitMuxStandbyLinkUpTransitionFunction);
    bind(LinkProberState::Wait, MuxState::Unknown, LinkState::Up, &S::LinkProberWaitMuxUnknownLinkUpTransitionFunction);
    // With the link down only the Unknown and Wait prober labels get a cell of their own, each for
    // an Active, Standby or Unknown MUX.
    bind(LinkProberState::Unknown, MuxState::Active, LinkState::Down,
         &S::LinkProberUnknownMuxActiveLinkDownTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Standby, LinkState::Down,
         &S::LinkProberUnknownMuxStandbyLinkDownTransitionFunction);
    bind(LinkProberState::Unknown, MuxState::Unknown, LinkState::Down,
         &S::LinkProberUnknownMuxUnknownLinkDownTransitionFunction);
    bind(LinkProberState::Wait, MuxState::Active, LinkState::Down,
         &S::LinkProberWaitMuxActiveLinkDownTransitionFunction);
    bind(LinkProberState::Wait, MuxState::Standby, LinkState::Down,
         &S::LinkProberWaitMuxStandbyLinkDownTransitionFunction);
    bind(LinkProberState::Wait, MuxState::Unknown, LinkState::Down,
         &S::LinkProberWaitMuxUnknownLinkDownTransitionFunction);
}

// The comparison with half the cap comes before the multiplication, so the result neither passes
// the cap nor overflows.
uint32_t ActiveStandbyStateMachine::doubled(uint32_t factor) {
    return factor >= MaxBackoffFactor / 2 ? MaxBackoffFactor : factor * 2;
}

// The timer uses the factor as it stands and the doubling applies to the next run: starting from
// 1, the delays grow as 1, 2, 4 and so on up to the cap. The factor is passed by reference so that
// each kind of retry backs off on its own.
void ActiveStandbyStateMachine::startMuxProbeTimerBackingOff(uint32_t& factor) {
    startMuxProbeTimer(factor);
    factor = doubled(factor);
}

// The unit is the time in which the negative signal count of heartbeats goes unanswered. With a
// 100 ms interval, a count of 3 and a factor of 4, the delay is 1200 ms.
uint64_t ActiveStandbyStateMachine::muxProbeTimeout_msec(uint32_t factor) const {
    return saturatingProduct64(factor, mMuxPortConfig.getTimeoutIpv4_msec(), mMuxPortConfig.getNegativeSignalCount());
}

// This equals the longest probe delay, so the wait for an answer is never shorter than a
// backed-off retry.
uint64_t ActiveStandbyStateMachine::muxWaitTimeout_msec() const {
    return saturatingProduct64(MaxBackoffFactor, mMuxPortConfig.getNegativeSignalCount(),
                               mMuxPortConfig.getTimeoutIpv4_msec());
}

// One interval more than the negative signal count: 100 ms and a count of 3 give 400 ms. The count
// is widened before 1 is added so that its largest value cannot wrap to zero.
uint64_t ActiveStandbyStateMachine::signalSpan_msec() const {
    return saturatingProduct64(uint64_t(mMuxPortConfig.getNegativeSignalCount()) + 1,
                               mMuxPortConfig.getTimeoutIpv4_msec());
}

// This compares the state being built with the one still committed, so it works only while the
// caller has not yet written mCompositeState. It is true when a prober event has just brought
// Active or Standby, and false when the same cell is run by a MUX event, which leaves the prober
// label alone.
bool ActiveStandbyStateMachine::proberChanged(const CompositeState& nextState) const {
    const auto next = std::get<0>(nextState);
    return next != proberLabel() && (next == LinkProberState::Active || next == LinkProberState::Standby);
}

// The timers are handed the strand and a weak pointer, so a pending wait does not extend the life
// of the machine.
template <typename Handler>
void ActiveStandbyStateMachine::armTimer(boost::asio::deadline_timer& timer, uint64_t duration_msec, Handler handler) {
    armStrandTimer(timer, mStrand, weak_from_this(), duration_msec, handler);
}

// Label changes.

void ActiveStandbyStateMachine::handleStateChange(link_prober::LinkProberEvent&, LinkProberState::Label label) {
    // The label is an index into the transition table, so it is checked before anything else uses
    // it.
    if (label < LinkProberState::Active || label > LinkProberState::PeerUnknown) {
        MUXLOGWARNING("%s: ignoring link prober label %s", mMuxPortConfig.getPortName(),
                      labelName(ProberLabelNames, label));
        return;
    }
    auto* current = static_cast<LinkProberState*>(mLinkProberStateMachinePtr->getCurrentState());
    // An event can arrive after the machine has moved on. It is acted on only if the prober
    // machine still is in the state the event names.
    if (current != nullptr && current->getStateLabel() == label) {
        MUXLOGWARNING("%s: Received link prober event, new state: %s", mMuxPortConfig.getPortName(),
                      labelName(ProberLabelNames, label));
        bool reported = false;
        // Repeated Unknown events post one metric. The first sets the flag, later ones are counted
        // as reported, and the first different label clears the flag. Only Unknown can be held
        // back, so the resets in the Active and Standby cases run each time.
        if (mProberUnknownReported) {
            if (label == LinkProberState::Unknown) {
                reported = true;
            } else {
                mProberUnknownReported = false;
            }
        }
        if (!reported) {
            switch (label) {
                case LinkProberState::Unknown:
                    mProberUnknownReported = true;
                    mMuxPortPtr->postLinkProberMetricsEvent(mux::LinkProberUnknownStart);
                    break;
                case LinkProberState::Active:
                    mMuxPortPtr->postLinkProberMetricsEvent(mux::LinkProberActiveStart);
                    // Heartbeats seen as Active break a series of Standby runs against an Unknown
                    // MUX, so that count starts again. The Standby case clears the opposite count.
                    mStandbyUnknownUpRuns = 0;
                    tryCancelOscillationTimerIfAlive();
                    break;
                case LinkProberState::Standby:
                    mMuxPortPtr->postLinkProberMetricsEvent(mux::LinkProberStandbyStart);
                    mActiveUnknownUpRuns = 0;
                    tryCancelOscillationTimerIfAlive();
                    break;
                default:
                    break;
            }
        }
        CompositeState nextState = mCompositeState;
        std::get<0>(nextState) = label;
        // The cell is picked by the new prober label with the committed MUX and link labels. It
        // works on the copy, which is committed only after the log, and proberChanged depends on
        // that order.
        mStateTransitionHandler[label][muxLabel()][linkLabel()](nextState);
        LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
        mCompositeState = nextState;
    }
    // This looks at the committed label, after the cell may have changed it. Anything but Unknown
    // lifts a suspension and lets the next one start at its shortest length.
    if (proberLabel() != LinkProberState::Unknown) {
        callProber("resumeTxProbes", mResumeTxFnPtr);
        mSuspendBackoffFactor = 1;
    }
    updateMuxTethronState();
}

void ActiveStandbyStateMachine::handleStateChange(mux_state::MuxStateEvent&, MuxState::Label label) {
    if (label < MuxState::Active || label > MuxState::Wait) {
        MUXLOGWARNING("%s: ignoring mux label %s", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
        return;
    }
    auto* current = static_cast<MuxState*>(mMuxStateMachine.getCurrentState());
    // As with prober events, a label the MUX machine has already left behind is not run through
    // the table.
    if (current != nullptr && current->getStateLabel() == label) {
        MUXLOGINFO("%s: Received mux state event, new state: %s", mMuxPortConfig.getPortName(),
                   labelName(MuxLabelNames, label));
        CompositeState nextState = mCompositeState;
        std::get<1>(nextState) = label;
        mStateTransitionHandler[proberLabel()][label][linkLabel()](nextState);
        LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::info, mCompositeState, nextState);
        mCompositeState = nextState;
    }
    // The cell may itself have put the MUX back into Wait, so the committed label is tested, not
    // the one from the event. A parked mode change is carried out only when the MUX has settled.
    if (muxLabel() != MuxState::Wait) {
        mMuxPortPtr->getMuxState();
        if (mModeChangePending) {
            MUXLOGINFO("%s: Mux state: %s . Execute pending MUX mode config change.", mMuxPortConfig.getPortName(),
                       labelName(MuxLabelNames, muxLabel()));
            handleMuxConfigNotification(mPendingMode);
            mModeChangePending = false;
        }
    }
    // Unknown does not clear the Error backoff, because only a definite position shows that the
    // MUX is answering properly again.
    if (label == MuxState::Active || label == MuxState::Standby) {
        mMuxErrorProbeFactor = 1;
    }
    // Any label but Unknown ends a series of Unknown answers, so the backoff and both run counts
    // start over. Only Standby also stops the oscillation timer.
    if (label != MuxState::Unknown) {
        mMuxUnknownProbeFactor = 1;
        mActiveUnknownUpRuns = 0;
        mStandbyUnknownUpRuns = 0;
        if (label == MuxState::Standby) {
            tryCancelOscillationTimerIfAlive();
        }
    }
    updateMuxTethronState();
}

void ActiveStandbyStateMachine::handleStateChange(link_state::LinkStateEvent&, LinkState::Label label) {
    if (label != LinkState::Up && label != LinkState::Down) {
        MUXLOGWARNING("%s: ignoring link label %s", mMuxPortConfig.getPortName(), labelName(LinkLabelNames, label));
        return;
    }
    auto* current = static_cast<LinkState*>(mLinkStateMachine.getCurrentState());
    if (current != nullptr && current->getStateLabel() == label) {
        MUXLOGWARNING("%s: Received link state event, new state: %s", mMuxPortConfig.getPortName(),
                      labelName(LinkLabelNames, label));
        CompositeState nextState = mCompositeState;
        std::get<2>(nextState) = label;
        // When the link comes up, the prober state restarts from the MUX label and the table is
        // not consulted. The reset is forced because the prober machine may already be in that
        // very state with old progress in it.
        if (linkLabel() == LinkState::Down && label == LinkState::Up) {
            enterLinkProberStateForMux(nextState, true);
            mMuxUnknownProbeFactor = 1;
        } else if (linkLabel() == LinkState::Up && label == LinkState::Down &&
                   std::get<1>(nextState) != MuxState::Standby) {
            // Losing the link gives the port up to Standby, also when the MUX is in Wait. The
            // counters and factors below belong to the time the link was up and must not shorten
            // or lengthen the next series.
            switchMuxState(mux::LinkDown, nextState, MuxState::Standby);
            mStandbyUnknownUpRuns = 0;
            mWaitActiveUpRuns = 0;
            mActiveUnknownUpRuns = 0;
            mWaitStandbyProbeFactor = 1;
            mSuspendBackoffFactor = 1;
            tryCancelOscillationTimerIfAlive();
        } else {
            // What is left is a repeated label, or a link going down with the MUX already at
            // Standby.
            mStateTransitionHandler[proberLabel()][muxLabel()][label](nextState);
        }
        LOG_LINK_MANAGER_TRANSITION(boost::log::trivial::warning, mCompositeState, nextState);
        mCompositeState = nextState;
    }
    updateMuxTethronState();
}

// Shared operations.

void ActiveStandbyStateMachine::switchMuxState(mux::SwitchCause cause, CompositeState& nextState, MuxState::Label label,
                                               bool forceSwitch) {
    // Outside Auto a switch that is not forced becomes a mere probe: the MUX still goes to Wait,
    // but with the cause WaitForProbe, and no request is written.
    if (!forceSwitch && mMuxPortConfig.getMode() != common::MuxPortConfig::Auto) {
        enterMuxWaitState(nextState);
        return;
    }
    MUXLOGWARNING("%s: Switching MUX state to '%s'", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
    if (label == MuxState::Active) {
        // The run count sets the delay of the Wait and Active cell, so a new switch to Active
        // begins with the shortest one.
        mWaitActiveUpRuns = 0;
    }
    mRequestedMuxLabel = label;
    // The MUX machine and the composite state are moved together; the table is indexed by the
    // latter while events are checked against the former.
    mMuxStateMachine.enterState(MuxState::Wait);
    std::get<1>(nextState) = MuxState::Wait;
    mux_state::WaitState* waitState = mMuxStateMachine.getWaitState();
    waitState->getWaitFlags().set(mux_state::WaitState::SwitchoverEndPending);
    waitState->setMuxWaitCause(WaitForSwitch);

    // The start metric and the cause are posted before the request, so that the start is recorded
    // ahead of the switch it measures.
    mMuxPortPtr->postMetricsEvent(mux::SwitchingStart, label);
    mMuxPortPtr->postSwitchCause(cause);
    mMuxPortPtr->setMuxState(label);
    // This keeps updateMuxTethronState from writing a request for the present position later on.
    mMuxRequestWritten = true;

    // The shorter probe interval is asked for with one signal span as its argument. It is taken
    // back in updateMuxTethronState once the port is healthy.
    if (mMuxPortConfig.getMeasureSwitchoverOverhead()) {
        callProber("decreaseProbeIntervalAfterSwitch", mDecreaseIntervalFnPtr, clamp32(signalSpan_msec()));
    }
    // From here the wait timer watches over the request, so a retry left from an earlier state is
    // dropped.
    mMuxProbeTimer.cancel();
    armTimer(mMuxWaitTimer, muxWaitTimeout_msec(),
             [](ActiveStandbyStateMachine& self, const auto& status) { self.handleMuxWaitTimeout(status); });
}

// Asks where the MUX is without asking it to move: no request, no metrics, and the last requested
// label is kept. The cause is what tells this Wait from one begun by a switch.
void ActiveStandbyStateMachine::enterMuxWaitState(CompositeState& nextState) {
    mMuxStateMachine.enterState(MuxState::Wait);
    std::get<1>(nextState) = MuxState::Wait;
    mMuxStateMachine.getWaitState()->setMuxWaitCause(WaitForProbe);
    mMuxPortPtr->probeMuxState();
    armTimer(mMuxWaitTimer, muxWaitTimeout_msec(),
             [](ActiveStandbyStateMachine& self, const auto& status) { self.handleMuxWaitTimeout(status); });
}

void ActiveStandbyStateMachine::reprobeMuxError() {
    // The delay is logged before the factor is doubled, so it matches the timer armed on the next
    // step.
    MUXLOGWARNING("%s: MUX reports an error, probing it again in %d ms", mMuxPortConfig.getPortName(),
                  muxProbeTimeout_msec(mMuxErrorProbeFactor));
    startMuxProbeTimerBackingOff(mMuxErrorProbeFactor);
}

// The cells share this one timer, and arming it again replaces the pending wait, so the delay
// chosen last is the one that counts.
void ActiveStandbyStateMachine::startMuxProbeTimer(uint32_t factor) {
    armTimer(mMuxProbeTimer, muxProbeTimeout_msec(factor),
             [](ActiveStandbyStateMachine& self, const auto& status) { self.handleMuxProbeTimeout(status); });
}

void ActiveStandbyStateMachine::startOscillationTimer() {
    MUXLOGINFO("%s: start the oscillation timer", mMuxPortConfig.getPortName());
    mOscillationTimerArmed = true;
    // A wait from an earlier start finds a newer number and does nothing, even if its completion
    // was already queued. A plain cancel leaves the number alone, so that wait still reaches the
    // handler with its cancelled status.
    const uint64_t generation = ++mOscillationTimerGeneration;
    armTimer(mOscillationTimer, saturatingProduct64(mMuxPortConfig.getOscillationInterval_sec(), 1000),
             [generation](ActiveStandbyStateMachine& self, const auto& status) {
                 if (self.mOscillationTimerGeneration == generation) {
                     self.handleOscillationTimeout(status);
                 }
             });
}

void ActiveStandbyStateMachine::tryCancelOscillationTimerIfAlive() {
    if (!mOscillationTimerArmed) {
        return;
    }
    MUXLOGINFO("%s: cancel the oscillation timer", mMuxPortConfig.getPortName());
    // Clearing the flag lets the Wait and Active cell start a new timer later.
    mOscillationTimerArmed = false;
    mOscillationTimer.cancel();
}

void ActiveStandbyStateMachine::enterLinkProberState(CompositeState& nextState, LinkProberState::Label label,
                                                     bool forceReset) {
    mLinkProberStateMachinePtr->enterState(label);
    // The comparison has to precede the assignment below, which would make it true each time. It
    // finds a prober that was already at the label, where entering it again might leave its
    // progress in place.
    if (forceReset && std::get<0>(nextState) == label) {
        if (common::State* current = mLinkProberStateMachinePtr->getCurrentState()) {
            current->resetState();
        }
    }
    std::get<0>(nextState) = label;
    // The Wait metric is posted here because the prober event handler has no case for Wait.
    if (label == LinkProberState::Wait) {
        mMuxPortPtr->postLinkProberMetricsEvent(mux::LinkProberWaitStart);
    }
}

// The prober is set to what the MUX claims, and later heartbeats confirm or contradict it. Error
// and Wait name no side, so both lead to Wait; any other value leaves the prober as it was.
void ActiveStandbyStateMachine::enterLinkProberStateForMux(CompositeState& nextState, bool forceReset) {
    switch (std::get<1>(nextState)) {
        case MuxState::Active:
            enterLinkProberState(nextState, LinkProberState::Active, forceReset);
            break;
        case MuxState::Standby:
            enterLinkProberState(nextState, LinkProberState::Standby, forceReset);
            break;
        case MuxState::Unknown:
            enterLinkProberState(nextState, LinkProberState::Unknown, forceReset);
            break;
        case MuxState::Error:
        case MuxState::Wait:
            enterLinkProberState(nextState, LinkProberState::Wait, forceReset);
            break;
        default:
            break;
    }
}

void ActiveStandbyStateMachine::updateMuxTethronState() {
    const auto p = proberLabel();
    const auto m = muxLabel();
    const bool pairMatches = (p == LinkProberState::Active && m == MuxState::Active) ||
                             (p == LinkProberState::Standby && m == MuxState::Standby);
    // With the feature on, only a route reported as OK counts, so a route not yet reported leaves
    // the port Unhealthy even when prober, MUX and link agree.
    const bool routeUsable = !mMuxPortConfig.getDefaultRouteFeatureEnabled() || mDefaultRouteState == OK;
    if (linkLabel() == LinkState::Up && pairMatches && routeUsable) {
        // The interval is restored at each healthy evaluation, not just when the label changes.
        callProber("revertProbeIntervalAfterSwitchComplete", mRevertIntervalFnPtr);
        setLabel(Healthy);
        // A run that has not asked for the MUX yet (its database may have
        // come back empty) writes its request once the heartbeats confirm
        // where the MUX points: the same direction, so nothing switches.
        if (!mMuxRequestWritten) {
            MUXLOGINFO("%s: requesting the MUX state it has: %s", mMuxPortConfig.getPortName(),
                       labelName(MuxLabelNames, m));
            mMuxPortPtr->setMuxState(m);
            mMuxRequestWritten = true;
        }
    } else {
        setLabel(Unhealthy);
    }
}

// Only a change reaches the port, which lets the event handlers evaluate the health after each
// event without flooding it.
void ActiveStandbyStateMachine::setLabel(HealthLabel label) {
    if (label == mLabel) {
        return;
    }
    mLabel = label;
    mMuxPortPtr->setMuxTethronState(label);
    MUXLOGWARNING("%s: Tethrond state is: %s %s", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, muxLabel()),
                  labelName(HealthLabelNames, label));
}

// Transition functions.

void ActiveStandbyStateMachine::LinkProberActiveMuxStandbyLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // A prober that has just turned Active contradicts the MUX label, so the MUX is asked at once.
    // If its answer is Standby again, this cell runs with the prober unchanged and waits one probe
    // delay, which keeps the two from chasing each other without pause.
    if (proberChanged(nextState)) {
        enterMuxWaitState(nextState);
    } else {
        startMuxProbeTimer(1);
    }
}

void ActiveStandbyStateMachine::LinkProberActiveMuxUnknownLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    ++mActiveUnknownUpRuns;
    // With a negative signal count of 3, runs 1 and 2 ask again and run 3 requests Active. The
    // test is for equality, so run 4 goes back to asking until the count is reset.
    if (mActiveUnknownUpRuns == mMuxPortConfig.getNegativeSignalCount()) {
        switchMuxState(mux::HardwareStateUnknown, nextState, MuxState::Active);
    } else {
        enterMuxWaitState(nextState);
    }
}

void ActiveStandbyStateMachine::LinkProberActiveMuxErrorLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // New heartbeats justify an immediate question; an Error that merely repeats is retried with
    // growing delays.
    if (proberChanged(nextState)) {
        enterMuxWaitState(nextState);
    } else {
        reprobeMuxError();
    }
}

void ActiveStandbyStateMachine::LinkProberStandbyMuxActiveLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // The mirror of the Active and Standby cell: ask at once when the prober changed, otherwise
    // after one delay.
    if (proberChanged(nextState)) {
        enterMuxWaitState(nextState);
    } else {
        startMuxProbeTimer(1);
    }
}

void ActiveStandbyStateMachine::LinkProberStandbyMuxUnknownLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    ++mStandbyUnknownUpRuns;
    // The change of the prober is tested before the count here, so such a run asks the MUX even if
    // the count is reached. Runs without a change wait for the timer, where the Active counterpart
    // asks immediately.
    if (proberChanged(nextState)) {
        enterMuxWaitState(nextState);
    } else if (mStandbyUnknownUpRuns == mMuxPortConfig.getNegativeSignalCount()) {
        switchMuxState(mux::HardwareStateUnknown, nextState, MuxState::Standby);
    } else {
        startMuxProbeTimer(1);
    }
}

void ActiveStandbyStateMachine::LinkProberStandbyMuxErrorLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // Same rule as for an Active prober, and both share one Error backoff factor.
    if (proberChanged(nextState)) {
        enterMuxWaitState(nextState);
    } else {
        reprobeMuxError();
    }
}

void ActiveStandbyStateMachine::LinkProberUnknownMuxActiveLinkUpTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // Heartbeats pause for one interval longer than the negative signal count covers, times the
    // backoff. With 100 ms and a count of 3 the pauses are 400 ms, then 800 ms, until a prober
    // label other than Unknown resets the factor.
    callProber("suspendTxProbes", mSuspendTxFnPtr,
               clamp32(saturatingProduct64(mSuspendBackoffFactor, mMuxPortConfig.getTimeoutIpv4_msec(),
                                           uint64_t(mMuxPortConfig.getNegativeSignalCount()) + 1)));
    mSuspendBackoffFactor = doubled(mSuspendBackoffFactor);
    mWaitActiveUpRuns = 0;
}

void ActiveStandbyStateMachine::LinkProberUnknownMuxStandbyLinkUpTransitionFunction(CompositeState& nextState) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // The prober goes to Wait first, so that its next result is judged afresh and not as more of
    // the same silence.
    enterLinkProberState(nextState, LinkProberState::Wait);
    // Taking over needs a route known to be OK. If it is missing or not yet reported, the MUX is
    // only asked for its position.
    if (mDefaultRouteState == OK) {
        switchMuxState(mux::PeerHeartbeatMissing, nextState, MuxState::Active);
        // switchMuxState cancels this timer only when it really switches; outside Auto it returns
        // early, so the cancel is repeated here.
        mMuxProbeTimer.cancel();
    } else {
        enterMuxWaitState(nextState);
    }
    mWaitActiveUpRuns = 0;
}

void ActiveStandbyStateMachine::LinkProberUnknownMuxUnknownLinkUpTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // This factor is shared with the other Unknown MUX cells that back off, so the delay keeps
    // growing when the prober moves between Unknown and Wait.
    startMuxProbeTimerBackingOff(mMuxUnknownProbeFactor);
}

void ActiveStandbyStateMachine::LinkProberWaitMuxActiveLinkUpTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    const uint32_t runs = mWaitActiveUpRuns;
    // Runs 0 to 6 give factors 1, 2, 4 up to 64, and later runs use the cap. The test also keeps
    // the shift below the width of the type.
    startMuxProbeTimer(runs >= 7 ? MaxBackoffFactor : uint32_t(1) << runs);
    // The count stops at its largest value, since wrapping to zero would bring back the shortest
    // delay.
    if (mWaitActiveUpRuns < std::numeric_limits<uint32_t>::max()) {
        ++mWaitActiveUpRuns;
    }
    // Runs 1, 3, 5 and so on pause the heartbeats for one signal span, so sending and silence
    // alternate while the prober stays undecided.
    if (runs % 2 == 1) {
        callProber("suspendTxProbes", mSuspendTxFnPtr, clamp32(signalSpan_msec()));
    }
    // The timer is left alone while it runs; arming it on each pass would keep pushing its expiry
    // away.
    if (!mOscillationTimerArmed) {
        startOscillationTimer();
    }
}

void ActiveStandbyStateMachine::LinkProberWaitMuxStandbyLinkUpTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // This cell has its own factor, which the link-down path sets back to 1.
    startMuxProbeTimerBackingOff(mWaitStandbyProbeFactor);
}

void ActiveStandbyStateMachine::LinkProberWaitMuxUnknownLinkUpTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    startMuxProbeTimerBackingOff(mMuxUnknownProbeFactor);
}

void ActiveStandbyStateMachine::LinkProberUnknownMuxActiveLinkDownTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // With the link down there is nothing to switch for; the MUX is checked at the constant
    // shortest delay to keep its label current.
    startMuxProbeTimer(1);
}

void ActiveStandbyStateMachine::LinkProberUnknownMuxStandbyLinkDownTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    startMuxProbeTimer(1);
}

void ActiveStandbyStateMachine::LinkProberUnknownMuxUnknownLinkDownTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // An Unknown MUX backs off with the link down as well, and the link coming up resets the
    // factor.
    startMuxProbeTimerBackingOff(mMuxUnknownProbeFactor);
}

void ActiveStandbyStateMachine::LinkProberWaitMuxActiveLinkDownTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    startMuxProbeTimer(1);
}

void ActiveStandbyStateMachine::LinkProberWaitMuxStandbyLinkDownTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // Unlike the same pair with the link up, the delay does not grow here, and the Wait and
    // Standby factor is left untouched.
    startMuxProbeTimer(1);
}

void ActiveStandbyStateMachine::LinkProberWaitMuxUnknownLinkDownTransitionFunction(CompositeState&) {
    MUXLOGINFO(mMuxPortConfig.getPortName());
    // Continues the shared Unknown backoff, so losing the link does not by itself shorten the
    // delay.
    startMuxProbeTimerBackingOff(mMuxUnknownProbeFactor);
}

}  // namespace link_manager
