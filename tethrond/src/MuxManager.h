// The top object of the daemon: process-wide configuration, the I/O
// service and its worker threads, the signals, the database interface and
// the map of MUX ports. Events from the database thread arrive here by
// port name; "lookup" operations create an unknown port, the others drop
// events of ports they do not know.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/log/trivial.hpp>
#include <boost/thread/thread.hpp>

#include "DbInterface.h"
#include "MuxPort.h"
#include "common/MuxConfig.h"
#include "common/MuxPortConfig.h"

namespace mux {

class MuxManager {
public:
    MuxManager();
    virtual ~MuxManager();

    MuxManager(const MuxManager&) = delete;
    MuxManager& operator=(const MuxManager&) = delete;

    void initialize(bool measureSwitchover, bool defaultRoute);
    void run();

    // Port lookup, on the database thread.
    std::shared_ptr<MuxPort> findOrCreateMuxPort(const std::string& portName);
    common::MuxPortConfig::PortCableType lookupPortCableType(const std::string& portName);
    // The port of that name, or nullptr; any thread.
    std::shared_ptr<MuxPort> findMuxPort(const std::string& portName);

    // Events.
    void addOrUpdateMuxPort(const std::string& portName, boost::asio::ip::address address);
    void addOrUpdateMuxPortSoCAddress(const std::string& portName, boost::asio::ip::address address);
    void updatePortCableType(const std::string& portName, const std::string& cableType);
    void updateProberType(const std::string& portName, const std::string& proberType);
    void updateMuxPortConfig(const std::string& portName, const std::string& config);
    void resetPckLossCount(const std::string& portName);
    void addOrUpdateMuxPortLinkState(const std::string& portName, const std::string& linkState);
    void addOrUpdatePeerLinkState(const std::string& portName, const std::string& linkState);
    void addOrUpdateMuxPortMuxState(const std::string& portName, const std::string& muxState);
    void processGetMuxState(const std::string& portName, const std::string& muxState);
    void processProbeMuxState(const std::string& portName, const std::string& muxState);
    void processPeerMuxState(const std::string& portName, const std::string& peerMuxState);
    void processGetServerMacAddress(const std::string& portName, const common::MacAddress& address);
    void updateLinkFailureDetectionState(const std::string& portName, const std::string& linkFailureDetectionState,
                                         const std::string& sessionType);
    void processResetSuspendTimer(const std::vector<std::string>& portNames);
    void addOrUpdateDefaultRouteState(bool isIpv4, const std::string& routeState);

    // Process-wide configuration.
    void setTimeoutIpv4_msec(uint32_t timeout_msec);
    void setTimeoutIpv6_msec(uint32_t timeout_msec);
    void setPositiveSignalCount(uint32_t count) { mMuxConfig.setPositiveSignalCount(count); }
    void setNegativeSignalCount(uint32_t count) { mMuxConfig.setNegativeSignalCount(count); }
    void setSuspendTimeout_msec(uint32_t timeout_msec) { mMuxConfig.setSuspendTimeout_msec(timeout_msec); }
    void setPckLossCountUpdateInterval(uint32_t interval);
    void setOscillationEnabled(bool enable) { mMuxConfig.setOscillationEnabled(enable); }
    void setOscillationInterval_sec(uint32_t interval_sec);
    void setUseWellKnownMac(bool useWellKnownMac);
    void setSrcMacIsTorMac(bool srcMacIsTorMac);
    void setTorMacAddress(const common::MacAddress& address) { mMuxConfig.setTorMacAddress(address); }
    void setVlanMacAddress(const common::MacAddress& address) { mMuxConfig.setVlanMacAddress(address); }
    void setLoopbackIpv4Address(const boost::asio::ip::address& address) { mMuxConfig.setLoopbackIpv4Address(address); }
    void updateLogVerbosity(boost::log::trivial::severity_level level);

    // Warm-restart reconciliation.
    void updateWarmRestartReconciliationCount(int increment);
    void handleUpdateReconciliationCount(int increment);
    void handleWarmRestartReconciliationTimeout(const boost::system::error_code& errorCode);

    void handleSignal(const boost::system::error_code& errorCode, int signalNumber);

    common::MuxConfig& getMuxConfig() { return mMuxConfig; }
    boost::asio::io_service& getIoService() { return mIoService; }
    boost::thread_group& getThreadGroup() { return mThreadGroup; }
    std::shared_ptr<DbInterface> getDbInterfacePtr() { return mDbInterfacePtr; }
    uint16_t getReconciliationCount() const { return mReconciliationCount; }
    size_t getPortCount();
    // The ports in port-name order, taken under the lock and used without it.
    std::vector<std::shared_ptr<MuxPort>> portSnapshot();

    // For tests: ports made from now on get their link manager from factory,
    // and dbInterface replaces the interface before initialize.
    void setLinkManagerFactory(LinkManagerFactory factory) { mLinkManagerFactory = std::move(factory); }
    void setDbInterfacePtr(std::shared_ptr<DbInterface> dbInterface) { mDbInterfacePtr = std::move(dbInterface); }

    // Trailing decimal digits of portName, low 16 bits; 0 without digits.
    static uint16_t serverIdOf(const std::string& portName);
    // 04:27:28:7a:HH:LL with HH = serverId / 255 and LL = serverId % 255.
    static common::MacAddress wellKnownMacOf(uint16_t serverId);

private:
    // findOrCreateMuxPort for an event: a port that cannot be created is
    // logged once and its events dropped (nullptr), the other ports run on.
    std::shared_ptr<MuxPort> lookupForEvent(const std::string& portName);
    void startSignalWait();

    common::MuxConfig mMuxConfig;
    boost::asio::io_service mIoService;
    boost::asio::io_service::work mWork;
    boost::thread_group mThreadGroup;
    boost::asio::signal_set mSignalSet;
    boost::asio::io_service::strand mStrand;
    boost::asio::deadline_timer mReconciliationTimer;
    uint16_t mReconciliationCount = 0;
    std::shared_ptr<DbInterface> mDbInterfacePtr;
    // mPortMap is written on the database thread and read there and by
    // processGetMuxState on a worker; the lock covers every lookup and
    // insertion and is never held across Redis or a post.
    std::mutex mPortMapMutex;
    std::map<std::string, std::shared_ptr<MuxPort>> mPortMap;
    std::map<std::string, common::MuxPortConfig::PortCableType> mPortCableTypeMap;
    std::set<std::string> mRejectedPorts;
    std::string mDefaultRouteStateIpv4 = "na";
    std::string mDefaultRouteStateIpv6 = "na";
    LinkManagerFactory mLinkManagerFactory;
};

}  // namespace mux
