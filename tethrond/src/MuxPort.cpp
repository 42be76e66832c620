/*
 * Translates between database events and one port's link manager. An inbound handler turns its
 * text into an enum value on the caller's thread and queues a small closure through post, so the
 * link manager meets a port's events one at a time on the strand. Outbound calls go the other way,
 * straight to the database interface with the port name added and no queuing here. The constructor
 * picks the link manager once, and the cable type held in the port configuration later steers
 * probes and detach requests too.
 */
#include "MuxPort.h"

#include <cassert>

#include <boost/asio/post.hpp>

#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineActiveActive.h"
#include "link_manager/LinkManagerStateMachineActiveStandby.h"

namespace mux {

// The link manager is made in the body because it receives this, the strand and the port
// configuration, all of which the initialiser list has finished by then. No shared_ptr owns the
// port yet, so a link manager's constructor must not call shared_from_this on it.
MuxPort::MuxPort(std::shared_ptr<DbInterface> dbInterfacePtr, common::MuxConfig& muxConfig, const std::string& portName,
                 uint16_t serverId, boost::asio::io_service& ioService,
                 common::MuxPortConfig::PortCableType portCableType, const LinkManagerFactory& linkManagerFactory)
    : mDbInterfacePtr(std::move(dbInterfacePtr)),
      mMuxPortConfig(muxConfig, portName, serverId, portCableType),
      mStrand(ioService) {
    // Tests the member, because the parameter has been moved from.
    assert(mDbInterfacePtr != nullptr && "dbInterfacePtr != nullptr");
    // A supplied factory wins over the cable type. An empty std::function tests false and leaves
    // the choice to the type, where everything but ActiveActive gets the active-standby machine.
    if (linkManagerFactory) {
        mLinkManagerStateMachinePtr = linkManagerFactory(this, mStrand, mMuxPortConfig);
    } else if (portCableType == common::MuxPortConfig::ActiveActive) {
        mLinkManagerStateMachinePtr =
            std::make_shared<link_manager::ActiveActiveStateMachine>(this, mStrand, mMuxPortConfig);
    } else {
        mLinkManagerStateMachinePtr =
            std::make_shared<link_manager::ActiveStandbyStateMachine>(this, mStrand, mMuxPortConfig);
    }
    // post hands this pointer on without a null check, so a factory has to return an object.
    assert(mLinkManagerStateMachinePtr.get() != nullptr && "mLinkManagerStateMachinePtr.get() != nullptr");
}

// Members are destroyed in reverse order of declaration, so the port lets go of its link manager
// before the strand and configuration that the manager was given by reference.
MuxPort::~MuxPort() = default;

// Wraps fn so that it runs later with the link manager as its argument. boost::asio::post queues
// even when the caller is already on the strand, so a handler can return before its operation has
// run, and the strand keeps operations of one port from overlapping.
template <typename Fn>
void MuxPort::post(Fn fn) {
    // Ports and their link managers live until the I/O service has stopped.
    link_manager::LinkManagerStateMachineBase* linkManager = mLinkManagerStateMachinePtr.get();
    boost::asio::post(mStrand, [linkManager, fn = std::move(fn)]() mutable { fn(linkManager); });
}

// Matching is exact and case-sensitive: "standby" gives Standby, while "Standby", an empty text or
// an unfamiliar word gives Unknown.
mux_state::MuxState::Label MuxPort::muxLabel(const std::string& text) {
    if (text == "active") return mux_state::MuxState::Active;
    if (text == "standby") return mux_state::MuxState::Standby;
    if (text == "error") return mux_state::MuxState::Error;
    return mux_state::MuxState::Unknown;
}

// Anything but the exact text "up" reads as Down, so an empty or unfamiliar state counts as a lost
// link.
link_state::LinkState::Label MuxPort::linkLabel(const std::string& text) {
    return text == "up" ? link_state::LinkState::Up : link_state::LinkState::Down;
}

// Leans the opposite way to linkLabel: an empty or unfamiliar text reads as Up, and just "down"
// marks the peer's link as lost.
link_state::LinkState::Label MuxPort::peerLinkLabel(const std::string& text) {
    return text == "down" ? link_state::LinkState::Down : link_state::LinkState::Up;
}

void MuxPort::setMuxState(mux_state::MuxState::Label label) { mDbInterfacePtr->setMuxState(getPortName(), label); }

void MuxPort::postMetricsEvent(SwitchMetric metric, mux_state::MuxState::Label label) {
    mDbInterfacePtr->postMetricsEvent(getPortName(), metric, label);
}

void MuxPort::postSwitchCause(SwitchCause cause) { mDbInterfacePtr->postSwitchCause(getPortName(), cause); }

void MuxPort::setPeerMuxState(mux_state::MuxState::Label label) {
    mDbInterfacePtr->setPeerMuxState(getPortName(), label);
}

void MuxPort::getMuxState() { mDbInterfacePtr->getMuxState(getPortName()); }

// The cable type selects the query: ActiveActive ports ask for the forwarding state, other ports
// for the mux state.
void MuxPort::probeMuxState() {
    if (mMuxPortConfig.getPortCableType() == common::MuxPortConfig::ActiveActive) {
        mDbInterfacePtr->probeForwardingState(getPortName());
    } else {
        mDbInterfacePtr->probeMuxState(getPortName());
    }
}

void MuxPort::setMuxTethronState(link_manager::HealthLabel label) {
    mDbInterfacePtr->setMuxTethronState(getPortName(), label);
}

void MuxPort::postLinkProberMetricsEvent(LinkProberMetric metric) {
    mDbInterfacePtr->postLinkProberMetricsEvent(getPortName(), metric);
}

void MuxPort::postPckLossRatio(uint64_t unknownEventCount, uint64_t expectedPacketCount) {
    mDbInterfacePtr->postPckLossRatio(getPortName(), unknownEventCount, expectedPacketCount);
}

void MuxPort::warmRestartReconciliation() { mDbInterfacePtr->warmRestartReconciliation(getPortName()); }

void MuxPort::handleBladeIpv4AddressUpdate(boost::asio::ip::address address) {
    MUXLOGDEBUG("port: %s", getPortName());
    post([address](auto* lm) { lm->handleVobsBladeIpv4AddressUpdate(address); });
}

void MuxPort::handleSoCIpv4AddressUpdate(boost::asio::ip::address address) {
    MUXLOGDEBUG("port: %s", getPortName());
    post([address](auto* lm) { lm->handleVobsSoCIpv4AddressUpdate(address); });
}

void MuxPort::handleLinkState(const std::string& linkState) {
    MUXLOGDEBUG("port: %s, state db link state: %s", getPortName(), linkState);
    // Mapping before the post lets the closure carry an enum by value. A captured reference to
    // linkState could dangle by the time the strand runs it.
    const auto label = linkLabel(linkState);
    post([label](auto* lm) { lm->handleVobsLinkStateNotification(label); });
}

void MuxPort::handlePeerLinkState(const std::string& linkState) {
    MUXLOGDEBUG("port: %s, state db peer link state: %s", getPortName(), linkState);
    const auto label = peerLinkLabel(linkState);
    post([label](auto* lm) { lm->handlePeerLinkStateNotification(label); });
}

void MuxPort::handleGetMuxState(const std::string& muxState) {
    MUXLOGDEBUG("port: %s, state db mux state: %s", getPortName(), muxState);
    const auto label = muxLabel(muxState);
    post([label](auto* lm) { lm->handleGetMuxStateNotification(label); });
}

void MuxPort::handleMuxState(const std::string& muxState) {
    MUXLOGDEBUG("port: %s, state db mux state: %s", getPortName(), muxState);
    const auto label = muxLabel(muxState);
    post([label](auto* lm) { lm->handleMuxStateNotification(label); });
}

void MuxPort::handlePeerMuxState(const std::string& muxState) {
    MUXLOGDEBUG("port: %s, state db peer mux state: %s", getPortName(), muxState);
    const auto label = muxLabel(muxState);
    post([label](auto* lm) { lm->handlePeerMuxStateNotification(label); });
}

// Does its own mapping instead of using muxLabel, so "error" becomes Unknown here, not Error.
// "failure" has a separate operation on ActiveActive ports; on other cable types it falls through
// and is reported as Unknown.
void MuxPort::handleProbeMuxState(const std::string& muxState) {
    MUXLOGDEBUG("port: %s, state db mux state: %s", getPortName(), muxState);
    if (muxState == "failure" && mMuxPortConfig.getPortCableType() == common::MuxPortConfig::ActiveActive) {
        post([](auto* lm) { lm->handleProbeMuxFailure(); });
        return;
    }
    mux_state::MuxState::Label label = mux_state::MuxState::Unknown;
    if (muxState == "active") {
        label = mux_state::MuxState::Active;
    } else if (muxState == "standby") {
        label = mux_state::MuxState::Standby;
    }
    post([label](auto* lm) { lm->handleProbeMuxStateNotification(label); });
}

// Text that matches no known mode, including an empty one, is posted as Auto, the initial value of
// mode.
void MuxPort::handleMuxConfig(const std::string& config) {
    MUXLOGDEBUG("port: %s, config db mux config: %s", getPortName(), config);
    common::MuxPortConfig::Mode mode = common::MuxPortConfig::Auto;
    if (config == "active") {
        mode = common::MuxPortConfig::Active;
    } else if (config == "manual") {
        mode = common::MuxPortConfig::Manual;
    } else if (config == "standby") {
        mode = common::MuxPortConfig::Standby;
    } else if (config == "detach") {
        // Returning before the post means a refused detach leaves the link manager's mode as it
        // was, rather than falling back to Auto.
        if (mMuxPortConfig.getPortCableType() != common::MuxPortConfig::ActiveActive) {
            MUXLOGWARNING("port: %s, detach mode is only supported for acitve-active cable type", getPortName());
            return;
        }
        mode = common::MuxPortConfig::Detach;
    }
    post([mode](auto* lm) { lm->handleMuxConfigNotification(mode); });
}

// Uses the same link-manager notification as handleMuxConfig: true asks for Standby and false for
// Auto, whatever mode was configured earlier.
void MuxPort::handleTsaEnable(bool enable) {
    MUXLOGWARNING("%s: configuring mux mode due to CONFIG DB tsa_enable notification: %d", getPortName(),
                  enable ? 1 : 0);
    const auto mode = enable ? common::MuxPortConfig::Standby : common::MuxPortConfig::Auto;
    post([mode](auto* lm) { lm->handleMuxConfigNotification(mode); });
}

void MuxPort::handleDefaultRouteState(const std::string& routeState) {
    MUXLOGWARNING("port: %s, state db default route state: %s", getPortName(), routeState);
    link_manager::DefaultRoute label = link_manager::OK;
    // Missing routes count only when the default route feature is enabled. With it disabled, "na"
    // is still posted, but as OK, as is any text other than "na".
    if (routeState == "na" && mMuxPortConfig.getDefaultRouteFeatureEnabled()) {
        label = link_manager::NA;
    }
    post([label](auto* lm) { lm->handleDefaultRouteStateNotification(label); });
}

void MuxPort::handleGetServerMacAddress(const common::MacAddress& address) {
    MUXLOGDEBUG(getPortName());
    post([address](auto* lm) { lm->handleGetServerMacAddressNotification(address); });
}

void MuxPort::handleUseWellKnownMacAddress() {
    MUXLOGDEBUG(getPortName());
    post([](auto* lm) { lm->handleUseWellKnownMacAddressNotification(); });
}

void MuxPort::handleSrcMacAddressUpdate() {
    MUXLOGDEBUG(getPortName());
    post([](auto* lm) { lm->handleSrcMacConfigNotification(); });
}

void MuxPort::resetPckLossCount() {
    MUXLOGDEBUG("port: %s, reset ICMP packet loss counts ", getPortName());
    post([](auto* lm) { lm->handleResetLinkProberPckLossCount(); });
}

void MuxPort::handleResetSuspendTimer() {
    MUXLOGWARNING("%s: reset heartbeat suspend timer", getPortName());
    post([](auto* lm) { lm->handleResetSuspendTimer(); });
}

void MuxPort::updateLinkFailureDetectionState(const std::string& linkFailureDetectionState,
                                              const std::string& sessionType) {
    MUXLOGDEBUG("port: %s", getPortName());
    // Both strings are copied into the closure, since the caller's references need not outlive
    // this call.
    post([linkFailureDetectionState, sessionType](auto* lm) {
        lm->handleLinkFailureDetectionStateNotification(linkFailureDetectionState, sessionType);
    });
}

// Writes the configuration directly on the caller's thread, with no notification to the link
// manager. Any text other than "hardware" selects Software.
void MuxPort::updateProberType(const std::string& proberType) {
    MUXLOGDEBUG("port: %s", getPortName());
    mMuxPortConfig.setLinkProberType(proberType == "hardware" ? common::MuxPortConfig::Hardware
                                                              : common::MuxPortConfig::Software);
}

// Passes on the interval together with its product with the negative signal count: 100 ms and a
// count of 3 give 100 and 300. The count is read at the time of the call, so a later change to it
// needs another call to take effect here.
void MuxPort::setTimeoutIpv4_msec(uint32_t timeout_msec) {
    MUXLOGDEBUG(getPortName());
    mDbInterfacePtr->updateIntervalv4(timeout_msec,
                                      common::saturatingProduct(timeout_msec, mMuxPortConfig.getNegativeSignalCount()));
}

void MuxPort::setTimeoutIpv6_msec(uint32_t timeout_msec) {
    MUXLOGDEBUG(getPortName());
    mDbInterfacePtr->updateIntervalv6(timeout_msec,
                                      common::saturatingProduct(timeout_msec, mMuxPortConfig.getNegativeSignalCount()));
}

}  // namespace mux
