// One MUX cable port. Inbound operations are called on the thread that
// received the event (the database thread; handleGetMuxState on a worker
// inside the database interface's strand): they map the database text to
// the link manager's value and post the link-manager operation onto the
// port strand, never running link-manager code on the caller's thread.
// Outbound operations are used by the link manager on the port strand:
// they add the port name and call the database interface's poster.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/strand.hpp>

#include "DbInterface.h"
#include "common/MuxConfig.h"
#include "common/MuxPortConfig.h"
#include "link_manager/LinkManagerStateMachineBase.h"

namespace mux {

class MuxPort;

// Makes a port's link manager; the default makes the link manager of the
// port's cable type.
using LinkManagerFactory = std::function<std::shared_ptr<link_manager::LinkManagerStateMachineBase>(
    MuxPort* muxPort, boost::asio::io_service::strand& strand, common::MuxPortConfig& muxPortConfig)>;

class MuxPort : public std::enable_shared_from_this<MuxPort> {
public:
    MuxPort(std::shared_ptr<DbInterface> dbInterfacePtr, common::MuxConfig& muxConfig, const std::string& portName,
            uint16_t serverId, boost::asio::io_service& ioService, common::MuxPortConfig::PortCableType portCableType,
            const LinkManagerFactory& linkManagerFactory = {});
    virtual ~MuxPort();

    MuxPort(const MuxPort&) = delete;
    MuxPort& operator=(const MuxPort&) = delete;

    // Outbound, virtual ones first.
    virtual void setMuxState(mux_state::MuxState::Label label);
    virtual void postMetricsEvent(SwitchMetric metric, mux_state::MuxState::Label label);
    virtual void postSwitchCause(SwitchCause cause);
    void setPeerMuxState(mux_state::MuxState::Label label);
    void getMuxState();
    void probeMuxState();
    void setMuxTethronState(link_manager::HealthLabel label);
    void postLinkProberMetricsEvent(LinkProberMetric metric);
    void postPckLossRatio(uint64_t unknownEventCount, uint64_t expectedPacketCount);
    void warmRestartReconciliation();

    // Inbound.
    void handleBladeIpv4AddressUpdate(boost::asio::ip::address address);
    void handleSoCIpv4AddressUpdate(boost::asio::ip::address address);
    void handleLinkState(const std::string& linkState);
    void handlePeerLinkState(const std::string& linkState);
    void handleGetMuxState(const std::string& muxState);
    void handleMuxState(const std::string& muxState);
    void handlePeerMuxState(const std::string& muxState);
    void handleProbeMuxState(const std::string& muxState);
    void handleMuxConfig(const std::string& config);
    void handleTsaEnable(bool enable);
    void handleDefaultRouteState(const std::string& routeState);
    void handleGetServerMacAddress(const common::MacAddress& address);
    void handleUseWellKnownMacAddress();
    void handleSrcMacAddressUpdate();
    void resetPckLossCount();
    void handleResetSuspendTimer();
    void updateLinkFailureDetectionState(const std::string& linkFailureDetectionState, const std::string& sessionType);

    // Without posting.
    void updateProberType(const std::string& proberType);
    void setTimeoutIpv4_msec(uint32_t timeout_msec);
    void setTimeoutIpv6_msec(uint32_t timeout_msec);

    common::MuxPortConfig& getMuxPortConfig() { return mMuxPortConfig; }
    const std::shared_ptr<DbInterface>& getDbInterfacePtr() const { return mDbInterfacePtr; }
    boost::asio::io_service::strand& getStrand() { return mStrand; }
    std::shared_ptr<link_manager::LinkManagerStateMachineBase> getLinkManagerStateMachinePtr() {
        return mLinkManagerStateMachinePtr;
    }
    const std::string& getPortName() const { return mMuxPortConfig.getPortName(); }

    // The mappings of database texts to link-manager values.
    static mux_state::MuxState::Label muxLabel(const std::string& text);
    static link_state::LinkState::Label linkLabel(const std::string& text);
    static link_state::LinkState::Label peerLinkLabel(const std::string& text);

private:
    // Posts fn, bound to the link manager, onto the port strand.
    template <typename Fn>
    void post(Fn fn);

    std::shared_ptr<DbInterface> mDbInterfacePtr;
    common::MuxPortConfig mMuxPortConfig;
    boost::asio::io_service::strand mStrand;
    std::shared_ptr<link_manager::LinkManagerStateMachineBase> mLinkManagerStateMachinePtr;
};

}  // namespace mux
