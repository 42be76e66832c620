// The hardware prober on the wire. Namespaces: tor (the port interface
// Ethernet8, the prober and, when a test starts it, the offload simulator
// as this switch), soc (its kernel answers; its interface carries the
// port's well-known MAC), peer (the simulator as the peer's hardware, or
// heartbeat_peer_tor) and cable, which mirrors the SoC's frames to both ToR
// sides and sends both ToR sides to the SoC, as the Y-cable does.
//
// The daemon's manager runs with its database thread against a private
// Redis; the port's link manager records what it gets and hands session
// states to the prober under test. The prober's events go to a recording
// prober state machine. Both, and the session requests the database
// interface receives, write one timeline.
#pragma once

#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>

#include <vobs/dbconnector.h>
#include <vobs/table.h>
#include <zuvex/testing/redis_fixture.h>

#include "ManagerStop.h"
#include "MuxManager.h"
#include "heartbeat_netns_fixture.h"
#include "link_manager/LinkManagerStateMachineActiveActive.h"
#include "link_prober/LinkProberHw.h"

namespace hw_prober_netns_test {

using Clock = std::chrono::steady_clock;
using heartbeat_netns_test::Bytes;
using heartbeat_netns_test::NsProcess;
using link_prober::LinkProberState;
namespace frame = link_prober::frame;

const char* const PORT = "Ethernet8";
const char* const SOC_IP = "192.0.2.20";
const char* const TOR_IP = "192.0.2.1";
const char* const LOOPBACK2 = "198.51.100.1";
const char* const WELL_KNOWN_MAC = "04:27:28:7a:00:08";
const char* const VLAN_MAC = "02:00:5e:00:10:00";
constexpr uint16_t SERVER_ID = 8;

// What happened, in order: session requests, link-manager calls, prober events.
class Timeline {
public:
    struct Entry {
        std::string what;
        Clock::time_point at;
    };
    void add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.push_back({what, Clock::now()});
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.clear();
    }
    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntries;
    }
    size_t count(const std::string& what) {
        size_t n = 0;
        for (const auto& e : entries()) n += e.what == what;
        return n;
    }
    // Entries starting with prefix, in order.
    std::vector<std::string> matching(const std::string& prefix) {
        std::vector<std::string> found;
        for (const auto& e : entries()) {
            if (e.what.compare(0, prefix.size(), prefix) == 0) found.push_back(e.what);
        }
        return found;
    }
    // Time of the n-th (from 0) entry equal to what.
    std::optional<Clock::time_point> at(const std::string& what, size_t n = 0) {
        for (const auto& e : entries()) {
            if (e.what == what && n-- == 0) return e.at;
        }
        return std::nullopt;
    }

private:
    std::mutex mMutex;
    std::vector<Entry> mEntries;
};

// The daemon's interface, with every session request put on the timeline
// ("create <key>", "delete <key>") and the fields of the last create kept.
class RecordingDbInterface : public mux::DbInterface {
public:
    RecordingDbInterface(mux::MuxManager* manager, Timeline& timeline)
        : DbInterface(manager, &manager->getIoService()), mTimeline(timeline) {}

    void createIcmpEchoSession(std::string key, std::unique_ptr<std::vector<vobs::FieldValueTuple>> entries) override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mLastFields = entries ? *entries : std::vector<vobs::FieldValueTuple>{};
        }
        mTimeline.add("create " + key);
        DbInterface::createIcmpEchoSession(std::move(key), std::move(entries));
    }
    void deleteIcmpEchoSession(std::string key) override {
        mTimeline.add("delete " + key);
        DbInterface::deleteIcmpEchoSession(std::move(key));
    }
    std::vector<vobs::FieldValueTuple> lastFields() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLastFields;
    }

private:
    Timeline& mTimeline;
    std::mutex mMutex;
    std::vector<vobs::FieldValueTuple> mLastFields;
};

// The port's link manager: records session states ("state Up/NORMAL") and
// hands them to the prober, as the active-active link manager does.
class ForwardingLinkManager : public tethrond_test::RecordingLinkManager {
public:
    ForwardingLinkManager(mux::MuxPort* port, boost::asio::io_service::strand& strand, common::MuxPortConfig& config,
                          Timeline& timeline)
        : RecordingLinkManager(
              port, strand, config,
              CompositeState(LinkProberState::Wait, mux_state::MuxState::Wait, link_state::LinkState::Down)),
          mTimeline(timeline) {}

    void handleLinkFailureDetectionStateNotification(const std::string& state, const std::string& type) override {
        mTimeline.add("state " + state + "/" + type);
        std::shared_ptr<link_prober::LinkProberBase> prober;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            prober = mProber.lock();
        }
        if (prober) prober->handleStateDbStateUpdate(state, type);
    }
    void setProber(const std::shared_ptr<link_prober::LinkProberBase>& prober) {
        std::lock_guard<std::mutex> lock(mMutex);
        mProber = prober;
    }

private:
    Timeline& mTimeline;
    std::mutex mMutex;
    std::weak_ptr<link_prober::LinkProberBase> mProber;
};

// Records every event a prober posts by its type name; never changes state.
class RecordingProberMachine : public link_prober::LinkProberStateMachineBase {
public:
    RecordingProberMachine(boost::asio::io_service::strand& strand, common::MuxPortConfig& config, Timeline& timeline)
        : LinkProberStateMachineBase(nullptr, strand, config), mTimeline(timeline), mState(*this, config, timeline) {
        setCurrentState(&mState);
    }

    using LinkProberStateMachineBase::processEvent;
    void enterState(LinkProberState::Label) override {}
    void processEvent(link_prober::IcmpPeerActiveEvent&) override { mTimeline.add("IcmpPeerActiveEvent"); }
    void processEvent(link_prober::IcmpPeerUnknownEvent&) override { mTimeline.add("IcmpPeerUnknownEvent"); }
    void processEvent(link_prober::IcmpHwPeerActiveEvent&) override { mTimeline.add("IcmpHwPeerActiveEvent"); }
    void processEvent(link_prober::IcmpHwPeerUnknownEvent&) override { mTimeline.add("IcmpHwPeerUnknownEvent"); }
    void processEvent(link_prober::SuspendTimerExpiredEvent&) override { mTimeline.add("SuspendTimerExpiredEvent"); }
    void processEvent(link_prober::SwitchActiveCommandCompleteEvent&) override {
        mTimeline.add("SwitchActiveCommandCompleteEvent");
    }
    void processEvent(link_prober::SwitchActiveRequestEvent&) override { mTimeline.add("SwitchActiveRequestEvent"); }
    void processEvent(link_prober::MuxProbeRequestEvent&) override { mTimeline.add("MuxProbeRequestEvent"); }
    void handleMackAddressUpdate(common::MacAddress) override { mTimeline.add("handleMackAddressUpdate"); }
    void handlePckLossRatioUpdate(uint64_t unknown, uint64_t expected) override {
        mTimeline.add("handlePckLossRatioUpdate " + std::to_string(unknown) + "/" + std::to_string(expected));
    }

private:
    // The current state of the machine: takes the self events.
    class RecordingState : public LinkProberState {
    public:
        RecordingState(LinkProberStateMachineBase& machine, common::MuxPortConfig& config, Timeline& timeline)
            : LinkProberState(machine, config), mTimeline(timeline) {}
        LinkProberState* handleEvent(link_prober::IcmpSelfEvent&) override { return record("IcmpSelfEvent"); }
        LinkProberState* handleEvent(link_prober::IcmpPeerEvent&) override { return record("IcmpPeerEvent"); }
        LinkProberState* handleEvent(link_prober::IcmpUnknownEvent&) override { return record("IcmpUnknownEvent"); }
        LinkProberState* handleEvent(link_prober::IcmpHwSelfEvent&) override { return record("IcmpHwSelfEvent"); }
        LinkProberState* handleEvent(link_prober::IcmpHwUnknownEvent&) override { return record("IcmpHwUnknownEvent"); }
        void resetState() override {}
        Label getStateLabel() override { return Wait; }

    private:
        LinkProberState* record(const char* what) {
            mTimeline.add(what);
            return this;
        }
        Timeline& mTimeline;
    };

    Timeline& mTimeline;
    RecordingState mState;
};

// The hardware prober with a count of the frames it was handed. Given a
// namespace, it opens its socket there.
class CountingProber : public link_prober::LinkProberHw {
public:
    using LinkProberHw::LinkProberHw;
    void initialize() override {
        if (socketNamespace.empty()) {
            LinkProberHw::initialize();
            return;
        }
        zuvex::testing::NetnsEnter enter(socketNamespace);
        LinkProberHw::initialize();
    }
    void handleIcmpPayload(size_t bytesTransferred, const uint8_t* icmpHeader, const uint8_t* payloadHeader) override {
        lastSeq = link_prober::readBe16(icmpHeader + 6);
        ++handled;
        LinkProberHw::handleIcmpPayload(bytesTransferred, icmpHeader, payloadHeader);
    }
    bool readPending() const { return mReadPending; }
    size_t handled = 0;
    uint16_t lastSeq = 0;
    std::string socketNamespace;
};

class HwProberNetns : public ::testing::Test {
protected:
    void SetUp() override {
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::debug);
        mRedis = std::make_unique<zuvex::testing::RedisServer>();
        mTor = mNs.add("tor");
        mCable = mNs.add("cable");
        mSoc = mNs.add("soc");
        mPeer = mNs.add("peer");
        mNs.veth(mTor, PORT, std::string(TOR_IP) + "/24", mCable, "c-tor", "");
        mNs.veth(mSoc, "soc0", std::string(SOC_IP) + "/24", mCable, "c-soc", "");
        mNs.veth(mPeer, "peer0", "", mCable, "c-peer", "");
        mNs.exec(mSoc, {"ip", "link", "set", "soc0", "down"});
        mNs.exec(mSoc, {"ip", "link", "set", "soc0", "address", WELL_KNOWN_MAC});
        mNs.exec(mSoc, {"ip", "link", "set", "soc0", "up"});
        mNs.exec(mSoc, {"ip", "route", "add", "198.51.100.0/24", "via", TOR_IP});
        mNs.exec(mSoc, {"sysctl", "-qw", "net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.soc0.rp_filter=0"});
        mNs.exec(mTor, {"ip", "addr", "add", std::string(LOOPBACK2) + "/32", "dev", "lo"});
        auto toAll = [&](const std::string& dev, const std::vector<std::string>& actions) {
            mNs.exec(mCable, {"tc", "qdisc", "add", "dev", dev, "ingress"});
            std::vector<std::string> argv{"tc",       "filter", "add", "dev",   dev,   "parent", "ffff:",
                                          "protocol", "all",    "u32", "match", "u32", "0",      "0"};
            argv.insert(argv.end(), actions.begin(), actions.end());
            mNs.exec(mCable, argv);
        };
        toAll("c-soc", {"action", "mirred", "egress", "mirror", "dev", "c-tor", "pipe", "action", "mirred", "egress",
                        "redirect", "dev", "c-peer"});
        toAll("c-tor", {"action", "mirred", "egress", "redirect", "dev", "c-soc"});
        toAll("c-peer", {"action", "mirred", "egress", "redirect", "dev", "c-soc"});
        mPeerMac = heartbeat_netns_test::macText(interfaceMac(mPeer, "peer0"));
        startManager();
    }

    void TearDown() override {
        mSwitch.reset();
        stopProber();
        stopManager();
        mRedis.reset();
    }

    common::MacAddress interfaceMac(const std::string& ns, const std::string& ifName) {
        std::string out = mNs.exec(ns, {"cat", "/sys/class/net/" + ifName + "/address"});
        return heartbeat_netns_test::parseMac(out.substr(0, 17));
    }

    std::string cli(const char* db, const std::vector<std::string>& args) {
        return mRedis->cli(zuvex::testing::RedisServer::dbIndex(db), args);
    }

    // The manager as the daemon starts it, with the active-active hardware
    // port Ethernet8 made by the start-up reads.
    void startManager() {
        cli("CONFIG_DB", {"HSET", "DEVICE_METADATA|localhost", "mac", "02:00:5e:00:00:01"});
        cli("CONFIG_DB", {"HSET", "VLAN|Vlan1000", "mac", VLAN_MAC});
        cli("CONFIG_DB", {"HSET", "LOOPBACK_INTERFACE|Loopback2|" + std::string(LOOPBACK2) + "/32", "NULL", "NULL"});
        cli("CONFIG_DB", {"HSET", std::string("MUX_CABLE|") + PORT, "cable_type", "active-active", "prober_type",
                          "hardware", "soc_ipv4", std::string(SOC_IP) + "/32"});
        const size_t startups = mLog.count("Reading SoC IP addresses");
        mManager = std::make_unique<mux::MuxManager>();
        mManager->setLinkManagerFactory(
            [this](mux::MuxPort* port, boost::asio::io_service::strand& strand, common::MuxPortConfig& config) {
                return makeLinkManager(port, strand, config);
            });
        mDb = std::make_shared<RecordingDbInterface>(mManager.get(), mTimeline);
        mManager->setDbInterfacePtr(mDb);
        mManager->initialize(false, false);
        ASSERT_TRUE(awaitTrue([&] { return mLog.count("Reading SoC IP addresses") > startups; }));
        mPort = mManager->findMuxPort(PORT);
        ASSERT_NE(mPort, nullptr);
        // What the link manager sets up before it makes the prober.
        mPort->getMuxPortConfig().setBladeIpv4Address(boost::asio::ip::make_address(SOC_IP));
        mPort->getMuxPortConfig().setBladeMacAddress(heartbeat_netns_test::parseMac(WELL_KNOWN_MAC));
    }

    // The port's link manager: by default the recorder that hands session
    // states to the prober under test.
    virtual std::shared_ptr<link_manager::LinkManagerStateMachineBase> makeLinkManager(
        mux::MuxPort* port, boost::asio::io_service::strand& strand, common::MuxPortConfig& config) {
        auto manager = std::make_shared<ForwardingLinkManager>(port, strand, config, mTimeline);
        mLinkManager = manager;
        return manager;
    }

    void stopManager() {
        mPort.reset();
        mLinkManager.reset();
        mDb.reset();
        tethrond_test::stopManager(mManager);
    }

    // A prober of the port, initialised in the tor namespace and, when
    // asked, probing.
    void startProber(bool probe = true) {
        stopProber();
        mMachine = std::make_unique<RecordingProberMachine>(mStrand, mPort->getMuxPortConfig(), mTimeline);
        mProber = std::make_shared<CountingProber>(mPort->getMuxPortConfig(), mIo, mMachine.get(), mPort.get());
        mLinkManager->setProber(mProber);
        {
            zuvex::testing::NetnsEnter enter(mTor);
            mProber->initialize();
        }
        if (probe) mProber->startProbing();
    }

    void stopProber() {
        if (mLinkManager) mLinkManager->setProber(nullptr);
        mProber.reset();
        mIo.restart();
        while (mIo.poll() != 0) {
        }
        mIo.restart();
        mMachine.reset();
    }

    // The offload simulator as this switch.
    void startSwitch() {
        mSwitch =
            std::make_unique<NsProcess>(mTor, std::vector<std::string>{"/usr/bin/python3", OFFLOAD_SIM, "--port", PORT,
                                                                       "--pop-script", CONSUMER_STATE_POPS});
    }

    // The simulator as the peer's hardware, with one GUID or several in turn.
    std::unique_ptr<NsProcess> startPeerHardware(const std::string& guids, int intervalMs = 20) {
        return std::make_unique<NsProcess>(
            mPeer, std::vector<std::string>{"/usr/bin/python3", OFFLOAD_SIM, "--port", "peer0", "--guid", guids,
                                            "--src-ip", LOOPBACK2, "--dst-ip", SOC_IP, "--src-mac", mPeerMac,
                                            "--dst-mac", WELL_KNOWN_MAC, "--tx-interval", std::to_string(intervalMs)});
    }

    // heartbeat_peer_tor: the peer's software heartbeats.
    std::unique_ptr<NsProcess> startPeerSoftware(const std::string& guid, int intervalMs, int command = 0) {
        return std::make_unique<NsProcess>(
            mPeer, std::vector<std::string>{HEARTBEAT_PEER_TOR, "--if", "peer0", "--src-mac", mPeerMac, "--dst-mac",
                                            WELL_KNOWN_MAC, "--src-ip", LOOPBACK2, "--dst-ip", SOC_IP, "--guid", guid,
                                            "--server-id", std::to_string(SERVER_ID), "--interval-ms",
                                            std::to_string(intervalMs), "--command", std::to_string(command)});
    }

    // Runs the prober's I/O service on this thread until pred holds.
    bool runUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (Clock::now() > deadline) return false;
            mIo.restart();
            mIo.run_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void runFor(int ms) {
        runUntil([] { return false; }, ms);
    }
    // Generous: four namespaces, a simulator and Redis share a loaded CI
    // machine, and a condition that never comes still ends the test.
    bool awaitTrue(const std::function<bool()>& pred) { return runUntil(pred, 30000); }

    std::string selfKey(const std::string& type = "NORMAL") {
        return link_prober::LinkProberHw::sessionKey(PORT, mProber->getSelfGuidStr(), type);
    }
    static std::string key(const std::string& guid, const std::string& type) {
        return link_prober::LinkProberHw::sessionKey(PORT, guid, type);
    }
    // The STATE_DB key the switch publishes a session's state under.
    static std::string stateKey(const std::string& guid, const std::string& type) {
        return std::string("ICMP_ECHO_SESSION_TABLE|default|") + PORT + "|" + guid + "|" + type;
    }

    std::unique_ptr<zuvex::testing::RedisServer> mRedis;
    zuvex::testing::NetnsSet mNs;
    std::string mTor, mCable, mSoc, mPeer;
    std::string mPeerMac;
    tethrond_test::LogCapture mLog;
    Timeline mTimeline;

    std::unique_ptr<mux::MuxManager> mManager;
    std::shared_ptr<RecordingDbInterface> mDb;
    std::shared_ptr<mux::MuxPort> mPort;
    std::shared_ptr<ForwardingLinkManager> mLinkManager;

    boost::asio::io_service mIo;
    boost::asio::io_service::strand mStrand{mIo};
    std::unique_ptr<RecordingProberMachine> mMachine;
    std::shared_ptr<CountingProber> mProber;
    std::unique_ptr<NsProcess> mSwitch;
};

}  // namespace hw_prober_netns_test
