/*
 * Owns the ports and the I/O service, and routes each database or neighbour event to the port it
 * names. Start-up sets the configuration, starts the workers and then the database interface,
 * whose reads record cable types before ports are created on first use. Events either create a
 * missing port through lookupForEvent or ignore it through findMuxPort. The port map is shared
 * between threads under a mutex, while the cable type map has no lock and belongs to the thread
 * that inserts ports. Global settings go into the shared configuration, and most of those that
 * affect existing ports are then passed to a snapshot of them. A stop signal ends polling and the
 * I/O service through a two-step barrier with the database thread.
 */
#include "MuxManager.h"

#include <csignal>
#include <new>
#include <stdexcept>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vobs/dbconnector.h>

#include "common/MuxException.h"
#include "common/MuxLogger.h"
#include "common/ThreadTop.h"

namespace mux {

// mWork keeps run() from returning while no handler is pending. The signal wait is queued here but
// is delivered only once some thread runs the I/O service.
MuxManager::MuxManager()
    : mWork(mIoService), mSignalSet(mIoService), mStrand(mIoService), mReconciliationTimer(mIoService) {
    mSignalSet.add(SIGINT);
    mSignalSet.add(SIGTERM);
    mDbInterfacePtr = std::make_shared<DbInterface>(this, &mIoService);
    mSignalSet.add(SIGUSR1);
    mSignalSet.add(SIGUSR2);
    startSignalWait();
}

MuxManager::~MuxManager() = default;

// An asynchronous wait delivers one signal, so handleSignal has to call this again for each signal
// after which the process goes on.
void MuxManager::startSignalWait() {
    mSignalSet.async_wait([this](const boost::system::error_code& errorCode, int signalNumber) {
        handleSignal(errorCode, signalNumber);
    });
}

void MuxManager::initialize(bool measureSwitchover, bool defaultRoute) {
    mMuxConfig.setMeasureSwitchoverOverhead(measureSwitchover);
    mMuxConfig.setDefaultRouteFeatureEnabled(defaultRoute);

    const unsigned threadCount = mMuxConfig.getThreadCount();
    // Starts two threads fewer than configured: a count of 5 gives 3 workers, and a count of 2 or
    // less gives none. run() adds its calling thread to those that serve the I/O service.
    for (unsigned i = 2; i < threadCount; ++i) {
        mThreadGroup.create_thread([this]() {
            common::runAtThreadTop("I/O worker", [this]() {
                try {
                    mIoService.run();
                } catch (const vobs::RedisError& e) {
                    common::exitAfterLostRedis("I/O worker", e.what());
                }
            });
        });
    }

    mDbInterfacePtr->initialize();

    if (mDbInterfacePtr->isWarmStart()) {
        MUXLOGINFO("Detected warm restart context, starting reconciliation timer.");
        unsigned timeout_sec = mDbInterfacePtr->getWarmStartTimer();
        // Zero means that no warm start timer was given, so the configured default applies; a
        // timer of zero seconds would expire at once.
        if (timeout_sec == 0) {
            timeout_sec = mMuxConfig.getWarmRestartReconciliationTimeout_sec();
        }
        mReconciliationTimer.expires_from_now(boost::posix_time::seconds(timeout_sec));
        mReconciliationTimer.async_wait(
            [this](const boost::system::error_code& errorCode) { handleWarmRestartReconciliationTimeout(errorCode); });
    }
}

void MuxManager::run() { mIoService.run(); }

// Reads the run of digits at the end of the name: "Ethernet124" gives 124, and a name without
// trailing digits gives 0. For "Ethernet70000" the steps are 7, 70, 700, 7000 and then 70000 -
// 65536 = 4464. Digits in the middle of a name are not counted.
uint16_t MuxManager::serverIdOf(const std::string& portName) {
    size_t start = portName.size();
    while (start > 0 && portName[start - 1] >= '0' && portName[start - 1] <= '9') {
        --start;
    }
    // Digit by digit modulo 2^16: any length of tail, no overflow.
    uint16_t id = 0;
    for (size_t i = start; i < portName.size(); ++i) {
        id = static_cast<uint16_t>(id * 10u + static_cast<unsigned>(portName[i] - '0'));
    }
    return id;
}

common::MacAddress MuxManager::wellKnownMacOf(uint16_t serverId) {
    return {0x04, 0x27, 0x28, 0x7a, static_cast<uint8_t>(serverId / 255), static_cast<uint8_t>(serverId % 255)};
}

// A lookup also writes: an unknown port is recorded as active-standby. As updatePortCableType does
// not replace an existing entry, the type must be set before the first lookup. There is no lock,
// so call this only from the thread that handles the database events.
common::MuxPortConfig::PortCableType MuxManager::lookupPortCableType(const std::string& portName) {
    auto it = mPortCableTypeMap.find(portName);
    if (it == mPortCableTypeMap.end()) {
        it = mPortCableTypeMap.emplace(portName, common::MuxPortConfig::ActiveStandby).first;
    }
    return it->second;
}

// Returns a shared pointer so that the port stays alive after the lock is released. An unknown
// name gives null, and nothing is created.
std::shared_ptr<MuxPort> MuxManager::findMuxPort(const std::string& portName) {
    std::lock_guard<std::mutex> lock(mPortMapMutex);
    auto it = mPortMap.find(portName);
    return it == mPortMap.end() ? nullptr : it->second;
}

// Copies the pointers so that callers can work on the ports without holding the mutex, which is
// not recursive: a port method that led back to findMuxPort would otherwise deadlock. A port
// inserted after the copy is not in the list.
std::vector<std::shared_ptr<MuxPort>> MuxManager::portSnapshot() {
    std::lock_guard<std::mutex> lock(mPortMapMutex);
    std::vector<std::shared_ptr<MuxPort>> ports;
    ports.reserve(mPortMap.size());
    for (const auto& entry : mPortMap) {
        ports.push_back(entry.second);
    }
    return ports;
}

size_t MuxManager::getPortCount() {
    std::lock_guard<std::mutex> lock(mPortMapMutex);
    return mPortMap.size();
}

// Returns the existing port or builds and inserts a new one. It throws std::range_error for an
// active-active port whose id is too large and BadAllocException when memory runs out; callers
// that handle events go through lookupForEvent, which absorbs only the first.
std::shared_ptr<MuxPort> MuxManager::findOrCreateMuxPort(const std::string& portName) {
    try {
        const auto cableType = lookupPortCableType(portName);
        if (auto port = findMuxPort(portName)) {
            return port;
        }
        // Built outside the lock: the link manager's constructor posts its
        // health label. Only this thread inserts, so no one else can add
        // the same name meanwhile.
        const uint16_t serverId = serverIdOf(portName);
        // Checked before the port exists, so a rejected port publishes
        // no health record.
        if (cableType == common::MuxPortConfig::ActiveActive && serverId > 1023) {
            throw std::range_error("Out of MAC address range");
        }
        auto port = std::make_shared<MuxPort>(mDbInterfacePtr, mMuxConfig, portName, serverId, mIoService, cableType,
                                              mLinkManagerFactory);
        // The addresses are set before the port enters the map, so a thread that finds it through
        // findMuxPort or portSnapshot sees them in place.
        if (cableType == common::MuxPortConfig::ActiveActive) {
            const auto mac = wellKnownMacOf(serverId);
            port->getMuxPortConfig().setWellKnownMacAddress(mac);
            if (mMuxConfig.getUseWellKnownMac()) {
                port->getMuxPortConfig().setBladeMacAddress(mac);
            }
        }
        std::lock_guard<std::mutex> lock(mPortMapMutex);
        mPortMap.emplace(portName, port);
        return port;
    } catch (const std::bad_alloc& e) {
        throw common::BadAllocException(common::badAllocMessage(e), __FILE__, __LINE__);
    }
}

// Turns a rejected port into a null result, so one bad name does not stop the handling of other
// ports. insert reports whether the name is new, which limits the error to one line per port
// however many events follow.
std::shared_ptr<MuxPort> MuxManager::lookupForEvent(const std::string& portName) {
    try {
        return findOrCreateMuxPort(portName);
    } catch (const std::range_error& e) {
        if (mRejectedPorts.insert(portName).second) {
            MUXLOGERROR("%s: %s, its events are dropped", portName, e.what());
        }
        return nullptr;
    }
}

// The port is created, or found, even when the address is then not used. The server address goes
// only to active-standby ports and the SoC address below only to active-active ones, IPv4 in both
// cases.
void MuxManager::addOrUpdateMuxPort(const std::string& portName, boost::asio::ip::address address) {
    MUXLOGWARNING("%s: server IP: %s", portName, address.to_string());
    auto port = lookupForEvent(portName);
    if (port && lookupPortCableType(portName) == common::MuxPortConfig::ActiveStandby && address.is_v4()) {
        port->handleBladeIpv4AddressUpdate(address);
    }
}

void MuxManager::addOrUpdateMuxPortSoCAddress(const std::string& portName, boost::asio::ip::address address) {
    MUXLOGWARNING("%s: SoC IP: %s", portName, address.to_string());
    auto port = lookupForEvent(portName);
    if (port && lookupPortCableType(portName) == common::MuxPortConfig::ActiveActive && address.is_v4()) {
        port->handleSoCIpv4AddressUpdate(address);
    }
}

// emplace keeps an existing entry, so only the first type for a port counts and a later call with
// another type changes nothing, although it is still logged. An unsupported text is stored as
// active-standby.
void MuxManager::updatePortCableType(const std::string& portName, const std::string& cableType) {
    MUXLOGWARNING("%s: Port cable type: %s", portName, cableType);
    common::MuxPortConfig::PortCableType type = common::MuxPortConfig::ActiveStandby;
    if (cableType == "active-active") {
        type = common::MuxPortConfig::ActiveActive;
    } else if (cableType != "active-standby") {
        MUXLOGERROR("%s: Received unsupported port cable type %s, fall back to active-standby!", portName, cableType);
    }
    mPortCableTypeMap.emplace(portName, type);
}

// Creates the port before looking at the cable type, so the start-up call for each entry brings
// active-standby ports into being too; for those only the prober type itself is ignored.
void MuxManager::updateProberType(const std::string& portName, const std::string& proberType) {
    MUXLOGDEBUG("%s: link failure detection type for : %s", portName, proberType);
    auto port = lookupForEvent(portName);
    if (!port) {
        return;
    }
    if (lookupPortCableType(portName) == common::MuxPortConfig::ActiveActive) {
        port->updateProberType(proberType);
    } else {
        MUXLOGWARNING("%s: Unsupported link failure detection type for : %s", portName, proberType);
    }
}

// Looks the port up without creating it, so a configuration change for an unknown port is logged
// and dropped.
void MuxManager::updateMuxPortConfig(const std::string& portName, const std::string& config) {
    MUXLOGWARNING("%s: Mux port config: %s", portName, config);
    if (auto port = findMuxPort(portName)) {
        port->handleMuxConfig(config);
    }
}

void MuxManager::resetPckLossCount(const std::string& portName) {
    MUXLOGWARNING("%s: reset ICMP packet loss count ", portName);
    if (auto port = findMuxPort(portName)) {
        port->resetPckLossCount();
    }
}

// Creates the port if needed, so a link state that arrives for a new name is not lost. The peer
// link state and the mux state from the state database are treated alike.
void MuxManager::addOrUpdateMuxPortLinkState(const std::string& portName, const std::string& linkState) {
    MUXLOGWARNING("%s: link state: %s", portName, linkState);
    if (auto port = lookupForEvent(portName)) {
        port->handleLinkState(linkState);
    }
}

void MuxManager::addOrUpdatePeerLinkState(const std::string& portName, const std::string& linkState) {
    MUXLOGDEBUG("%s: peer link state %s", portName, linkState);
    if (auto port = lookupForEvent(portName)) {
        port->handlePeerLinkState(linkState);
    }
}

void MuxManager::addOrUpdateMuxPortMuxState(const std::string& portName, const std::string& muxState) {
    MUXLOGWARNING("%s: state db mux state: %s", portName, muxState);
    if (auto port = lookupForEvent(portName)) {
        port->handleMuxState(muxState);
    }
}

// From here to processGetServerMacAddress the port must already exist. An answer or probe result
// for an unknown name is dropped without creating a port.
void MuxManager::processGetMuxState(const std::string& portName, const std::string& muxState) {
    MUXLOGDEBUG("%s: state db mux state: %s", portName, muxState);
    if (auto port = findMuxPort(portName)) {
        port->handleGetMuxState(muxState);
    }
}

void MuxManager::processProbeMuxState(const std::string& portName, const std::string& muxState) {
    MUXLOGINFO("%s: app db mux state: %s", portName, muxState);
    if (auto port = findMuxPort(portName)) {
        port->handleProbeMuxState(muxState);
    }
}

void MuxManager::processPeerMuxState(const std::string& portName, const std::string& peerMuxState) {
    MUXLOGINFO("%s: state db peer mux state: %s", portName, peerMuxState);
    if (auto port = findMuxPort(portName)) {
        port->handlePeerMuxState(peerMuxState);
    }
}

void MuxManager::processGetServerMacAddress(const std::string& portName, const common::MacAddress& address) {
    MUXLOGDEBUG(portName);
    if (auto port = findMuxPort(portName)) {
        port->handleGetServerMacAddress(address);
    }
}

// The port is looked up first and may be created, but the state is passed on only for
// active-active cables.
void MuxManager::updateLinkFailureDetectionState(const std::string& portName,
                                                 const std::string& linkFailureDetectionState,
                                                 const std::string& sessionType) {
    MUXLOGDEBUG("%s: link failure detection state for %s : %s", portName, sessionType, linkFailureDetectionState);
    auto port = lookupForEvent(portName);
    if (port && lookupPortCableType(portName) == common::MuxPortConfig::ActiveActive) {
        port->updateLinkFailureDetectionState(linkFailureDetectionState, sessionType);
    }
}

// Unknown names are skipped one by one, so a stale entry does not keep the other ports from being
// reset.
void MuxManager::processResetSuspendTimer(const std::vector<std::string>& portNames) {
    for (const auto& portName : portNames) {
        MUXLOGINFO("%s: reset heartbeat suspend timer", portName);
        if (auto port = findMuxPort(portName)) {
            port->handleResetSuspendTimer();
        }
    }
}

// Both route states are stored, but only IPv4 decides the result: IPv4 "ok" with IPv6 "na" gives
// "ok", and the reverse gives "na". Any IPv4 text other than "ok" counts as "na". Every existing
// port is told on each call, even if the result is unchanged.
void MuxManager::addOrUpdateDefaultRouteState(bool isIpv4, const std::string& routeState) {
    (isIpv4 ? mDefaultRouteStateIpv4 : mDefaultRouteStateIpv6) = routeState;
    const std::string state = mDefaultRouteStateIpv4 == "ok" ? "ok" : "na";
    MUXLOGINFO("Default route state: %s", state);
    for (const auto& port : portSnapshot()) {
        port->handleDefaultRouteState(state);
    }
}

// The shared configuration is set before the ports are told, so a port created later starts out
// from the new value as well.
void MuxManager::setTimeoutIpv4_msec(uint32_t timeout_msec) {
    mMuxConfig.setTimeoutIpv4_msec(timeout_msec);
    for (const auto& port : portSnapshot()) {
        port->setTimeoutIpv4_msec(timeout_msec);
    }
}

void MuxManager::setTimeoutIpv6_msec(uint32_t timeout_msec) {
    mMuxConfig.setTimeoutIpv6_msec(timeout_msec);
    for (const auto& port : portSnapshot()) {
        port->setTimeoutIpv6_msec(timeout_msec);
    }
}

// Values below 50 are raised to 50, so 10 becomes 50 while 50 and 80 stay. Ports are not notified
// from here.
void MuxManager::setPckLossCountUpdateInterval(uint32_t interval) {
    mMuxConfig.setPckLossCountUpdateInterval(interval < 50 ? 50 : interval);
}

// 300 seconds is the lower limit: 120 becomes 300 and 600 stays 600.
void MuxManager::setOscillationInterval_sec(uint32_t interval_sec) {
    mMuxConfig.setOscillationInterval_sec(interval_sec > 300 ? interval_sec : 300);
}

// The flag must be stored before the loop because the port call takes no argument, so the new
// choice is only to be found in the configuration. A port built later picks its MAC in
// findOrCreateMuxPort.
void MuxManager::setUseWellKnownMac(bool useWellKnownMac) {
    mMuxConfig.setUseWellKnownMac(useWellKnownMac);
    for (const auto& port : portSnapshot()) {
        port->handleUseWellKnownMacAddress();
    }
}

// An unchanged value returns early, which spares the ports a needless source MAC update when the
// same fallback is reported again.
void MuxManager::setSrcMacIsTorMac(bool srcMacIsTorMac) {
    if (mMuxConfig.getSrcMacIsTorMac() == srcMacIsTorMac) {
        return;
    }
    mMuxConfig.setSrcMacIsTorMac(srcMacIsTorMac);
    for (const auto& port : portSnapshot()) {
        port->handleSrcMacAddressUpdate();
    }
}

void MuxManager::updateLogVerbosity(boost::log::trivial::severity_level level) {
    common::MuxLogger::getLogger()->setLevel(level);
    // Logged at fatal so that the line appears whichever level has just been set.
    MUXLOGFATAL("Updated log level to: %s", level);
}

// Callers on different threads add or subtract here; the post to mStrand makes the handler the one
// place where the count changes, without a lock.
void MuxManager::updateWarmRestartReconciliationCount(int increment) {
    MUXLOGDEBUG("increment: %d", increment);
    boost::asio::post(mStrand, [this, increment]() { handleUpdateReconciliationCount(increment); });
}

// The sum is cut to 16 bits, so a decrement that arrives before the start-up increment still works
// out: 0 - 1 wraps to 65535, and adding 3 then gives 2. Reaching zero cancels the timer, which
// makes its pending wait complete early.
void MuxManager::handleUpdateReconciliationCount(int increment) {
    MUXLOGDEBUG("current count: %d", mReconciliationCount);
    mReconciliationCount = static_cast<uint16_t>(mReconciliationCount + increment);
    if (mReconciliationCount == 0) {
        mReconciliationTimer.cancel();
    }
}

// Runs both on expiry and on cancellation; the error code only decides whether the timeout warning
// is logged. Either way the ports not in "auto" are put back first and the service is marked
// reconciled last, so that mark is not set ahead of the mode changes.
void MuxManager::handleWarmRestartReconciliationTimeout(const boost::system::error_code& errorCode) {
    if (errorCode == boost::system::errc::success) {
        MUXLOGWARNING("Reconciliation timed out after warm restart, set service to reconciled now.");
    }
    for (const auto& entry : mDbInterfacePtr->getMuxModeConfig()) {
        if (entry.second != "auto") {
            MUXLOGWARNING("config mux mode back to auto for %s", entry.first);
            mDbInterfacePtr->setMuxMode(entry.first, "auto");
        }
    }
    mDbInterfacePtr->setWarmStartStateReconciled();
}

void MuxManager::handleSignal(const boost::system::error_code&, int signalNumber) {
    MUXLOGFATAL("Got signal: %d", signalNumber);
    if (signalNumber == SIGINT || signalNumber == SIGTERM) {
        // With the set cleared, further signals no longer arrive here, and no new wait is started
        // on this path.
        mSignalSet.clear();
        mDbInterfacePtr->stopPolling();
        // Blocks until the database thread has left its select loop, so no further table events
        // are handled while the I/O service is being stopped. The second wait then lets that
        // thread go on to join the workers, which is why this handler must return soon after it.
        mDbInterfacePtr->getBarrier().wait();
        mIoService.stop();
        mDbInterfacePtr->getBarrier().wait();
        return;
    }
    // Reached for signals other than SIGINT and SIGTERM, such as SIGUSR1, which are logged and
    // otherwise have no effect here.
    startSignalWait();
}

}  // namespace mux
