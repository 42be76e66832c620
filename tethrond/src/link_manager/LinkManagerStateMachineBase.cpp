/*
 * Holds what a port's link managers share: the state machines, the current (P, M, L) triple, the
 * transition table and the bindings through which the prober is driven. The constructor starts the
 * machines from the initial triple, after which a derived constructor fills the table.
 * createLinkProber needs the prober state machine to exist already, because it hands it to the
 * factory; it then fills the bindings, and an empty binding stands for "no prober". MUX labels
 * reach their machine as queued events. The handlers at the end are defaults that leave the state
 * untouched for derived classes to override.
 */
#include "link_manager/LinkManagerStateMachineBase.h"

#include <cstdio>
#include <new>

#include <boost/asio/post.hpp>
#include <boost/format.hpp>

#include "common/MuxException.h"
#include "common/MuxLogger.h"
#include "link_prober/LinkProberBase.h"
#include "link_prober/LinkProberStateMachineActiveActive.h"
#include "link_prober/LinkProberStateMachineActiveStandby.h"

namespace link_manager {

LinkManagerStateMachineBase::LinkManagerStateMachineBase(mux::MuxPort* muxPort, boost::asio::io_service::strand& strand,
                                                         common::MuxPortConfig& muxPortConfig,
                                                         const CompositeState& initialCompositeState)
    : common::StateMachine(strand, muxPortConfig),
      mMuxPortPtr(muxPort),
      mCompositeState(initialCompositeState),
      mMuxStateMachine(this, mStrand, muxPortConfig),
      mLinkStateMachine(this, mStrand, muxPortConfig) {
    // The machines enter the same labels that mCompositeState holds, so the triple and the
    // machines agree from the start. The table cannot be filled here:
    // initializeTransitionFunctionTable is pure virtual, and a derived override is not reachable
    // while the base is being constructed.
    mMuxStateMachine.enterState(std::get<1>(mCompositeState));
    mLinkStateMachine.enterState(std::get<2>(mCompositeState));

    switch (muxPortConfig.getPortCableType()) {
        case common::MuxPortConfig::ActiveStandby:
            mLinkProberStateMachinePtr =
                std::make_shared<link_prober::LinkProberStateMachineActiveStandby>(this, mStrand, muxPortConfig);
            mLinkProberStateMachinePtr->enterState(std::get<0>(mCompositeState));
            break;
        case common::MuxPortConfig::ActiveActive:
            mLinkProberStateMachinePtr =
                std::make_shared<link_prober::LinkProberStateMachineActiveActive>(this, mStrand, muxPortConfig);
            mLinkProberStateMachinePtr->enterState(std::get<0>(mCompositeState));
            // The peer label is not part of the composite triple, so it needs a starting value of
            // its own.
            mLinkProberStateMachinePtr->enterPeerState(link_prober::LinkProberState::PeerWait);
            break;
        // For another cable type mLinkProberStateMachinePtr stays null, and createLinkProber would
        // pass that null on to the factory.
        default:
            break;
    }
}

// Members are destroyed in reverse order of declaration, so mLinkProberPtr is released before
// mLinkProberStateMachinePtr, whose raw pointer the factory received. Keep that order when moving
// fields in the header.
LinkManagerStateMachineBase::~LinkManagerStateMachineBase() = default;

bool LinkManagerStateMachineBase::createLinkProber(const LinkProberFactory& makeDefault) {
    try {
        auto& ioService = static_cast<boost::asio::io_service&>(mStrand.context());
        const LinkProberFactory& make = mLinkProberFactory ? mLinkProberFactory : makeDefault;
        // Calling an empty std::function throws, so emptiness is tested first. Having no factory
        // at all and having one that returns null both end in the false return below.
        mLinkProberPtr = make ? make(mMuxPortConfig, ioService, mLinkProberStateMachinePtr.get()) : nullptr;
    } catch (const std::bad_alloc& ex) {
        // Only a failed allocation is translated; other exceptions from the factory reach the
        // caller unchanged.
        throw common::BadAllocException(common::badAllocMessage(ex), __FILE__, __LINE__);
    }
    link_prober::LinkProberBase* prober = mLinkProberPtr.get();
    if (prober == nullptr) {
        MUXLOGERROR("%s: no link prober made", mMuxPortConfig.getPortName());
        return false;
    }
    // The lambdas capture the raw pointer, so they do not keep the prober alive; mLinkProberPtr
    // does. Call releaseLinkProberBindings before the prober goes away, or a later call would run
    // on a destroyed object.
    mInitializeProberFnPtr = [prober]() { prober->initialize(); };
    mStartProbingFnPtr = [prober]() { prober->startProbing(); };
    mUpdateEthernetFrameFnPtr = [prober]() { prober->updateEthernetFrame(); };
    mSendHeartbeatFnPtr = [prober]() { prober->sendHeartbeatIfPeerSoftware(); };
    mDetectLinkFnPtr = [prober]() { prober->detectLink(); };
    mSuspendTxFnPtr = [prober](uint32_t msec) { prober->suspendTxProbes(msec); };
    mResumeTxFnPtr = [prober]() { prober->resumeTxProbes(); };
    mShutdownTxFnPtr = [prober]() { prober->shutdownTxProbes(); };
    mRestartTxFnPtr = [prober]() { prober->restartTxProbes(); };
    mResetIcmpPacketCountsFnPtr = [prober]() { prober->resetIcmpPacketCounts(); };
    mSendPeerSwitchCommandFnPtr = [prober]() { prober->sendPeerSwitchActiveCommand(); };
    mSendPeerProbeCommandFnPtr = [prober]() { prober->sendPeerMuxProbeCommand(); };
    mDecreaseIntervalFnPtr = [prober](uint32_t msec) { prober->decreaseProbeIntervalAfterSwitch(msec); };
    mRevertIntervalFnPtr = [prober]() { prober->revertProbeIntervalAfterSwitchComplete(); };
    mHandleStateDbUpdateFnPtr = [prober](const std::string& state, const std::string& type) {
        prober->handleStateDbStateUpdate(state, type);
    };
    // The prober now exists but is neither initialized nor probing, and its bit in
    // mComponentInitState is not set here. Those steps are left to the caller.
    return true;
}

// This list must match the bindings made in createLinkProber: one left out would keep pointing
// into the old prober. Afterwards callProber logs and skips again. mLinkProberPtr itself is not
// reset.
void LinkManagerStateMachineBase::releaseLinkProberBindings() {
    mUpdateEthernetFrameFnPtr.clear();
    mInitializeProberFnPtr.clear();
    mStartProbingFnPtr.clear();
    mSendHeartbeatFnPtr.clear();
    mDetectLinkFnPtr.clear();
    mSuspendTxFnPtr.clear();
    mResumeTxFnPtr.clear();
    mShutdownTxFnPtr.clear();
    mRestartTxFnPtr.clear();
    mResetIcmpPacketCountsFnPtr.clear();
    mSendPeerSwitchCommandFnPtr.clear();
    mSendPeerProbeCommandFnPtr.clear();
    mDecreaseIntervalFnPtr.clear();
    mRevertIntervalFnPtr.clear();
    mHandleStateDbUpdateFnPtr.clear();
}

void LinkManagerStateMachineBase::logNoProber(const char* operation) {
    MUXLOGWARNING("%s: no link prober yet, skipping %s", mMuxPortConfig.getPortName(), operation);
}

// Each cell is assigned unconditionally, so functions bound by a derived class before this call
// would be lost.
void LinkManagerStateMachineBase::initializeTransitionFunctionTable() {
    MUXLOGWARNING("Initialize State Transition Table With NO-OP...");
    // The loops take references at each level; by value they would fill copies and leave the table
    // empty.
    for (auto& muxCells : mStateTransitionHandler) {
        for (auto& linkCells : muxCells) {
            for (auto& cell : linkCells) {
                cell = [this](CompositeState& nextState) { noopTransitionFunction(nextState); };
            }
        }
    }
}

void LinkManagerStateMachineBase::noopTransitionFunction(CompositeState&) { MUXLOGINFO(mMuxPortConfig.getPortName()); }

void LinkManagerStateMachineBase::handleSrcMacConfigNotification() {
    MUXLOGDEBUG(mMuxPortConfig.getPortName());
    // The binding decides here, not the init bit. callProber is not used because a missed MAC
    // change is reported as an error with the address.
    if (mUpdateEthernetFrameFnPtr) {
        mUpdateEthernetFrameFnPtr();
        return;
    }
    // The MAC the prober would take, so the operator sees what was missed.
    const common::MacAddress mac =
        mMuxPortConfig.getSrcMacIsTorMac() ? mMuxPortConfig.getTorMacAddress() : mMuxPortConfig.getVlanMacAddress();
    MUXLOGERROR("%s: failed to update Ethernet frame with src mac '%s', link prober init state: %d",
                mMuxPortConfig.getPortName(), macAddressText(mac),
                mComponentInitState.test(LinkProberComponent) ? 1 : 0);
}

void LinkManagerStateMachineBase::postMuxStateEvent(mux_state::MuxState::Label label) {
    // Each event is a type of its own, so a generic lambda lets the compiler pick the matching
    // processEvent. The event is captured by value because the queued handler runs after this
    // function has returned, and mutable passes that copy on as non-const.
    auto post = [this](auto event) {
        boost::asio::post(mMuxStateMachine.getStrand(),
                          [this, event]() mutable { mMuxStateMachine.processEvent(event); });
    };
    switch (label) {
        case mux_state::MuxState::Active:
            post(mux_state::MuxStateActiveEvent());
            break;
        case mux_state::MuxState::Standby:
            post(mux_state::MuxStateStandbyEvent());
            break;
        case mux_state::MuxState::Unknown:
            post(mux_state::MuxStateUnknownEvent());
            break;
        case mux_state::MuxState::Error:
            post(mux_state::MuxStateErrorEvent());
            break;
        // Listed apart from default so that Wait is dropped without a warning.
        case mux_state::MuxState::Wait:
            break;
        default:
            MUXLOGWARNING("%s: ignoring MUX label %s", mMuxPortConfig.getPortName(), labelName(MuxLabelNames, label));
            break;
    }
}

std::string LinkManagerStateMachineBase::macAddressText(const common::MacAddress& mac) {
    // Six two-digit bytes and five colons make 17 characters, plus the terminating null. The
    // padding in %02x keeps that length fixed: 0x0a prints as "0a", not "a".
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::string LinkManagerStateMachineBase::compositeStateText(const CompositeState& state) {
    // boost::format checks the argument count at run time and throws on a mismatch, so keep the
    // placeholders and arguments equal in number.
    return (boost::format("(P: %s, M: %s, L: %s)") % labelName(ProberLabelNames, std::get<0>(state)) %
            labelName(MuxLabelNames, std::get<1>(state)) % labelName(LinkLabelNames, std::get<2>(state)))
        .str();
}

void LinkManagerStateMachineBase::logDefault(const char* operation) {
    auto logger = common::MuxLogger::getLogger();
    // Severities rise from trace (0) through info (2) to fatal (5). A logger set to debug (1)
    // passes this test, while one set to warning (3) skips the path stripping too.
    if (logger->getLevel() <= boost::log::trivial::info) {
        // File and line are those of this call for each default handler, so only operation tells
        // them apart.
        logger->log(boost::log::trivial::info, common::logdetail::stripSourceRoot(__FILE__), __LINE__, operation,
                    mMuxPortConfig.getPortName());
    }
}

void LinkManagerStateMachineBase::handleStateChange(link_prober::LinkProberEvent&,
                                                    link_prober::LinkProberState::Label) {
    // __func__ carries no parameter types, so the three handleStateChange overloads produce the
    // same operation name.
    logDefault(__func__);
}

void LinkManagerStateMachineBase::handleStateChange(mux_state::MuxStateEvent&, mux_state::MuxState::Label) {
    logDefault(__func__);
}

void LinkManagerStateMachineBase::handleStateChange(link_state::LinkStateEvent&, link_state::LinkState::Label) {
    logDefault(__func__);
}

void LinkManagerStateMachineBase::handlePeerStateChange(link_prober::LinkProberEvent&,
                                                        link_prober::LinkProberState::Label) {
    logDefault(__func__);
}

void LinkManagerStateMachineBase::handleSuspendTimerExpiry() { logDefault(__func__); }

void LinkManagerStateMachineBase::handleSwitchActiveCommandCompletion() { logDefault(__func__); }

void LinkManagerStateMachineBase::handleSwitchActiveRequestEvent() { logDefault(__func__); }

void LinkManagerStateMachineBase::handleMuxProbeRequestEvent() { logDefault(__func__); }

void LinkManagerStateMachineBase::handleGetServerMacAddressNotification(common::MacAddress) { logDefault(__func__); }

void LinkManagerStateMachineBase::handlePostPckLossRatioNotification(uint64_t, uint64_t) { logDefault(__func__); }

void LinkManagerStateMachineBase::handleVobsBladeIpv4AddressUpdate(boost::asio::ip::address) { logDefault(__func__); }

void LinkManagerStateMachineBase::handleVobsSoCIpv4AddressUpdate(boost::asio::ip::address) { logDefault(__func__); }

void LinkManagerStateMachineBase::handleUseWellKnownMacAddressNotification() { logDefault(__func__); }

void LinkManagerStateMachineBase::handleProbeMuxFailure() { logDefault(__func__); }

// The label is neither forwarded to postMuxStateEvent nor recorded in mComponentInitState; an
// override has to do both if it needs them.
void LinkManagerStateMachineBase::handleGetMuxStateNotification(mux_state::MuxState::Label) { logDefault(__func__); }

void LinkManagerStateMachineBase::handleProbeMuxStateNotification(mux_state::MuxState::Label) { logDefault(__func__); }

void LinkManagerStateMachineBase::handleMuxStateNotification(mux_state::MuxState::Label) { logDefault(__func__); }

void LinkManagerStateMachineBase::handleVobsLinkStateNotification(link_state::LinkState::Label) {
    logDefault(__func__);
}

void LinkManagerStateMachineBase::handlePeerLinkStateNotification(link_state::LinkState::Label) {
    logDefault(__func__);
}

void LinkManagerStateMachineBase::handlePeerMuxStateNotification(mux_state::MuxState::Label) { logDefault(__func__); }

void LinkManagerStateMachineBase::handleMuxConfigNotification(common::MuxPortConfig::Mode) { logDefault(__func__); }

// The reported value is dropped, so mDefaultRouteState stays Unreported unless a derived class
// stores it.
void LinkManagerStateMachineBase::handleDefaultRouteStateNotification(DefaultRoute) { logDefault(__func__); }

void LinkManagerStateMachineBase::handleResetLinkProberPckLossCount() { logDefault(__func__); }

void LinkManagerStateMachineBase::handleResetSuspendTimer() { logDefault(__func__); }

// Unlike the neighbouring defaults this one is silent, so a notification that ends here leaves no
// trace in the log.
void LinkManagerStateMachineBase::handleLinkFailureDetectionStateNotification(const std::string&, const std::string&) {}

// The base does not touch mShutdownTxFnPtr or mRestartTxFnPtr, so a route change affects probing
// only through an override.
void LinkManagerStateMachineBase::shutdownOrRestartLinkProberOnDefaultRoute() { logDefault(__func__); }

}  // namespace link_manager
