// The daemon's one gateway to the Redis databases. Writes are split in
// two: a poster, called on the caller's thread or strand, logs, copies its
// arguments and posts a handler onto mStrand; the handler writes Redis on
// an I/O worker thread. No caller waits for Redis. The database thread
// (handleVobsNotification) serves the subscriptions and runs the start-up
// reads; its connectors are its own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <vobs/dbconnector.h>
#include <vobs/table.h>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/strand.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/barrier.hpp>
#include <boost/thread/thread.hpp>

#include "common/MuxConfig.h"
#include "link_manager/LabelNames.h"
#include "mux_state/MuxState.h"

namespace mux {

class MuxManager;

// Phase of a switchover.
enum SwitchMetric : int { SwitchingStart = 0, SwitchingEnd = 1 };

// A link prober event worth recording.
enum LinkProberMetric : int {
    LinkProberUnknownStart = 0,
    LinkProberUnknownEnd = 1,
    LinkProberWaitStart = 2,
    LinkProberActiveStart = 3,
    LinkProberStandbyStart = 4,
};

// Why a MUX switched.
enum SwitchCause : int {
    PeerHeartbeatMissing = 0,
    PeerLinkDown = 1,
    TlvSwitchActiveCommand = 2,
    LinkDown = 3,
    TransceiverDaemonTimeout = 4,
    MatchingHardwareState = 5,
    ConfigMuxMode = 6,
    HardwareStateUnknown = 7,
    TimedOscillation = 8,
};

// Database texts, indexed by value. Wait has no MUX text.
inline constexpr std::array<const char*, 4> muxStateNames = {"active", "standby", "unknown", "Error"};
inline constexpr std::array<const char*, 3> muxTethronStateNames = {"uninitialized", "unhealthy", "healthy"};
inline constexpr std::array<const char*, 2> switchMetricNames = {"start", "end"};
inline constexpr std::array<const char*, 5> linkProberMetricNames = {
    "link_prober_unknown_start", "link_prober_unknown_end",   "link_prober_wait_start",
    "link_prober_active_start",  "link_prober_standby_start",
};
inline constexpr std::array<const char*, 9> switchCauseNames = {
    "Peer_Heartbeat_Missing",     "Peer_Link_Down",          "Tlv_Switch_Active_Command", "Link_Down",
    "Transceiver_Daemon_Timeout", "Matching_Hardware_State", "Config_Mux_Mode",           "Hardware_State_Unknown",
    "Timed_Oscillation",
};

// Text of value in table, or nullptr for a value without one.
template <size_t N>
const char* dbText(const std::array<const char*, N>& table, int value) {
    return value >= 0 && static_cast<size_t>(value) < N ? table[static_cast<size_t>(value)] : nullptr;
}

// What a log line shows for value: its text, or a name that says it has none.
template <size_t N>
std::string logText(const std::array<const char*, N>& table, int value) {
    const char* text = dbText(table, value);
    return text != nullptr ? std::string(text) : "(no text for value " + std::to_string(value) + ")";
}

// boost::posix_time::to_simple_string of t: whole seconds without a fraction.
std::string timeStampText(const boost::posix_time::ptime& t);

class DbInterface {
public:
    using TableEntry = vobs::KeyOpFieldsValuesTuple;
    using TableEntries = std::deque<TableEntry>;

    // The value of the first field of entry named field, or nullptr.
    static const std::string* findField(const TableEntry& entry, const char* field);

    DbInterface(MuxManager* muxManager, boost::asio::io_service* ioService);
    virtual ~DbInterface();

    DbInterface(const DbInterface&) = delete;
    DbInterface& operator=(const DbInterface&) = delete;

    // Slot order of the virtual operations is kept as the interface lists it.
    virtual void getMuxState(const std::string& portName);
    virtual void handleSetMuxState(const std::string portName, mux_state::MuxState::Label label);
    virtual void probeMuxState(const std::string& portName);
    virtual void setMuxTethronState(const std::string& portName, link_manager::HealthLabel label);
    virtual void handlePostMuxMetrics(const std::string portName, SwitchMetric metric, mux_state::MuxState::Label label,
                                      boost::posix_time::ptime time);
    virtual void postSwitchCause(const std::string& portName, SwitchCause cause);
    virtual void postLinkProberMetricsEvent(const std::string& portName, LinkProberMetric metric);
    virtual void postPckLossRatio(const std::string& portName, uint64_t unknownEventCount,
                                  uint64_t expectedPacketCount);
    virtual bool isWarmStart();
    virtual uint32_t getWarmStartTimer();
    virtual void setWarmStartStateReconciled();
    virtual std::map<std::string, std::string> getMuxModeConfig();
    virtual void createIcmpEchoSession(std::string key, std::unique_ptr<std::vector<vobs::FieldValueTuple>> entries);
    virtual void deleteIcmpEchoSession(std::string key);
    virtual void updateIntervalv4(uint32_t tx, uint32_t rx);
    virtual void updateIntervalv6(uint32_t tx, uint32_t rx);
    virtual void handleSetPeerMuxState(const std::string portName, mux_state::MuxState::Label label);
    virtual void handleProbeForwardingState(const std::string portName);
    virtual void handleSetMuxMode(const std::string& portName, const std::string state);
    virtual void handleVobsNotification();

    // Opens the APPL_DB and STATE_DB connectors and table handles, then
    // starts the database thread.
    void initialize();

    // Posters.
    void setMuxState(const std::string& portName, mux_state::MuxState::Label label);
    void setPeerMuxState(const std::string& portName, mux_state::MuxState::Label label);
    void probeForwardingState(const std::string& portName);
    void setMuxMode(const std::string& portName, const std::string state);
    void postMetricsEvent(const std::string& portName, SwitchMetric metric, mux_state::MuxState::Label label);
    // Writes the mode "auto" back and counts the port as reconciled, on a
    // warm start only.
    void warmRestartReconciliation(const std::string& portName);

    // Handlers, run on mStrand (public so the records can be checked with
    // a chosen time stamp).
    void handleGetMuxState(const std::string portName);
    void handleProbeMuxState(const std::string portName);
    void handleSetMuxTethronState(const std::string portName, link_manager::HealthLabel label);
    void handlePostSwitchCause(const std::string portName, SwitchCause cause, boost::posix_time::ptime time);
    void handlePostLinkProberMetrics(const std::string portName, LinkProberMetric metric,
                                     boost::posix_time::ptime time);
    void handlePostPckLossRatio(const std::string portName, uint64_t unknownEventCount, uint64_t expectedPacketCount);
    void handleIcmpEchoSession(std::string key, std::unique_ptr<std::vector<vobs::FieldValueTuple>> entries);
    void handleDeleteIcmpEchoSession(std::string key);
    void handleUpdateIcmpEchoSessionIntervals(uint32_t tx, uint32_t rx);

    // Deletes the sessions of portName that carry a GUID other than guid:
    // those the switch holds and those still staged for it, left by an
    // earlier run's prober. A new prober calls it before it reads a frame,
    // so the keys are read on the caller's thread; the deletes go out on
    // mStrand. Returns the GUIDs of the deleted "NORMAL" sessions, whose
    // replies keep coming until the switch has taken the deletes. A failed
    // read is logged and returns none.
    std::set<std::string> deleteIcmpEchoSessionsOfOtherGuids(const std::string& portName, const std::string& guid);

    // Stop hand-shake (MuxManager::handleSignal).
    void stopPolling() { mPollNotificationsFlag.store(false); }
    bool isPolling() const { return mPollNotificationsFlag.load(); }
    boost::barrier& getBarrier() { return mBarrier; }
    std::shared_ptr<boost::thread> getDbThreadPtr() { return mDbThreadPtr; }
    boost::asio::io_service::strand& getStrand() { return mStrand; }
    const std::map<boost::asio::ip::address, std::string>& getServerIpPortMap() const { return mServerIpPortMap; }
    // A neighbour's MAC, on the database thread: reaches the port whose
    // server address it is, if any.
    void updateServerMacAddress(const boost::asio::ip::address& address, const common::MacAddress& mac);
    bool isHardwareProberCapable() const { return mHardwareProberCapable; }

    // Start-up reads, on the database thread, in this order.
    void getTorMacAddress(std::shared_ptr<vobs::DBConnector> configDbConnector);
    void getVlanNames(std::shared_ptr<vobs::DBConnector> configDbConnector);
    void getVlanMacAddress(std::vector<std::string>& vlanNames);
    void processVlanMacAddress(std::string& mac);
    void getLoopback2InterfaceInfo(std::shared_ptr<vobs::DBConnector> configDbConnector);
    void processLoopback2InterfaceInfo(std::vector<std::string>& loopbackIntfs);
    void getPortCableType(std::shared_ptr<vobs::DBConnector> configDbConnector);
    void processPortCableType(std::vector<TableEntry>& entries);
    void getProberType(std::shared_ptr<vobs::DBConnector> configDbConnector);
    void processProberType(std::vector<TableEntry>& entries);
    void getServerIpAddress(std::shared_ptr<vobs::DBConnector> configDbConnector);
    void processServerIpAddress(std::vector<TableEntry>& entries);
    void getSoCIpAddress(std::shared_ptr<vobs::DBConnector> configDbConnector);
    void processSoCIpAddress(std::vector<TableEntry>& entries);

    // Subscription handlers, on the database thread.
    void processMuxTethronConfigNotifiction(TableEntries& entries);
    void processTsaEnableNotification(TableEntries& entries);
    void processMuxPortConfigNotifiction(TableEntries& entries);
    void processLinkStateNotifiction(TableEntries& entries);
    void processMuxResponseNotifiction(TableEntries& entries);
    void processForwardingResponseNotification(TableEntries& entries);
    void processMuxStateNotifiction(TableEntries& entries);
    void processDefaultRouteStateNotification(TableEntries& entries);
    void processPeerLinkStateNotification(TableEntries& entries);
    void processPeerMuxNotification(TableEntries& entries);
    void processIcmpEchoSessionStateNotification(TableEntries& entries);

private:
    MuxManager* mMuxManagerPtr;
    std::atomic<bool> mPollNotificationsFlag{true};
    std::shared_ptr<vobs::DBConnector> mAppDbPtr;
    std::shared_ptr<vobs::DBConnector> mStateDbPtr;
    std::shared_ptr<vobs::Table> mStateDbMuxCableTablePtr;
    std::shared_ptr<vobs::Table> mStateDbSwitchCapabilityTablePtr;
    std::shared_ptr<vobs::ProducerStateTable> mAppDbMuxTablePtr;
    std::shared_ptr<vobs::ProducerStateTable> mAppDbIcmpEchoSessionTablePtr;
    std::shared_ptr<vobs::Table> mAppDbPeerMuxTablePtr;
    std::shared_ptr<vobs::Table> mAppDbMuxCommandTablePtr;
    std::shared_ptr<vobs::Table> mAppDbForwardingCommandTablePtr;
    std::shared_ptr<vobs::Table> mStateDbMuxTethronTablePtr;
    std::shared_ptr<vobs::Table> mStateDbMuxMetricsTablePtr;
    std::shared_ptr<vobs::Table> mStateDbLinkProbeStatsTablePtr;
    std::shared_ptr<vobs::Table> mStateDbSwitchCauseTablePtr;
    std::shared_ptr<boost::thread> mDbThreadPtr;
    boost::barrier mBarrier;
    boost::asio::io_service::strand mStrand;
    std::map<boost::asio::ip::address, std::string> mServerIpPortMap;
    bool mHardwareProberCapable = false;

    // Sessions this interface requested and has not deleted, by port, GUID
    // and type: a state naming none of them belongs to another run's
    // prober. Written on mStrand, read on the database thread.
    using IcmpSessionId = std::tuple<std::string, std::string, std::string>;
    std::mutex mIcmpSessionMutex;
    std::set<IcmpSessionId> mIcmpSessionIds;
};

}  // namespace mux
