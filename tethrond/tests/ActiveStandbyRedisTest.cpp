// Active-standby ports in the daemon's own pieces against a real
// redis-server: the manager, its database thread and interface, the ports
// and their real link managers; only the heartbeat prober records its
// calls instead of sending. The switch's tables are written as the switch
// writes them and the records the link managers publish are read back
// (requests to the orchestration agent from the producer's staging hash).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zuvex/testing/redis_fixture.h>
#include <boost/asio/post.hpp>

#include "LogCapture.h"
#include "ManagerStop.h"
#include "MuxManager.h"
#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineActiveStandby.h"
#include "link_prober/LinkProberBase.h"

namespace {

using zuvex::testing::RedisServer;

// Records the prober operations of every port, from any thread.
class ProberLog {
public:
    void add(const std::string& port, const std::string& call) {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls[port].push_back(call);
    }
    size_t count(const std::string& port, const std::string& call) {
        std::lock_guard<std::mutex> lock(mMutex);
        // operator[] adds an empty list for a port not seen before, so even this read changes the
        // map and needs the lock. Such a port counts as 0.
        const auto& calls = mCalls[port];
        return std::count(calls.begin(), calls.end(), call);
    }

private:
    std::mutex mMutex;
    std::map<std::string, std::vector<std::string>> mCalls;
};

// Keeps only the calls the tests ask about and drops the rest. Because nothing is really sent, no
// completion follows a peer switch command, and the test has to report it itself.
class QuietProber : public link_prober::LinkProberBase {
public:
    QuietProber(common::MuxPortConfig& config, boost::asio::io_service& io,
                link_prober::LinkProberStateMachineBase* machine, ProberLog& log)
        : LinkProberBase(config, io, machine), mLog(log), mPort(config.getPortName()) {}
    void initialize() override { mLog.add(mPort, "initialize"); }
    void startProbing() override { mLog.add(mPort, "startProbing"); }
    void resumeTxProbes() override {}
    void restartTxProbes() override {}
    void revertProbeIntervalAfterSwitchComplete() override {}
    void sendHeartbeatIfPeerSoftware() override {}
    void sendPeerSwitchActiveCommand() override { mLog.add(mPort, "sendPeerSwitchActiveCommand"); }

private:
    ProberLog& mLog;
    std::string mPort;
};

// Each test writes a table as the outside world would, then polls the databases, the log or the
// prober record until the daemon's own threads have reacted. No result is there at once, so a
// direct read is only good after a wait that proves the work was done.
class ActiveStandbyRedisTest : public zuvex::testing::RedisTest {
protected:
    void SetUp() override {
        RedisTest::SetUp();
        // The tests synchronise on log lines, so the level has to be low enough to let them
        // through.
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::debug);
        cli("CONFIG_DB", {"HSET", "DEVICE_METADATA|localhost", "mac", "00:aa:bb:cc:dd:ee"});
        cli("CONFIG_DB", {"HSET", "VLAN|Vlan1000", "mac", "00:aa:bb:cc:dd:10"});
        // The port rows, like the MAC addresses above, are written before the manager starts, so
        // they are already there when it reads its configuration.
        for (const char* port : {"Ethernet0", "Ethernet4"}) {
            cli("CONFIG_DB", {"HSET", std::string("MUX_CABLE|") + port, "cable_type", "active-standby", "server_ipv4",
                              port == std::string("Ethernet0") ? "192.0.2.2/32" : "192.0.2.4/32"});
        }
        mManager = std::make_unique<mux::MuxManager>();
        // Installed before initialize(), so that ports created from then on get a link manager
        // with the recording prober. Both lambdas capture the fixture, which therefore has to
        // outlive the manager's threads.
        mManager->setLinkManagerFactory(
            [this](mux::MuxPort* port, boost::asio::io_service::strand& strand, common::MuxPortConfig& config) {
                auto lm = std::make_shared<link_manager::ActiveStandbyStateMachine>(port, strand, config);
                lm->setLinkProberFactory([this](common::MuxPortConfig& c, boost::asio::io_service& io,
                                                link_prober::LinkProberStateMachineBase* machine) {
                    return std::make_shared<QuietProber>(c, io, machine, mProbers);
                });
                return lm;
            });
        mManager->initialize(false, false);
        // A failure here is fatal: googletest then skips the test body but still runs TearDown(),
        // which stops the manager.
        ASSERT_TRUE(waitFor([&] { return mLog.count("Reading SoC IP addresses") == 1; }));
    }

    void TearDown() override {
        // The manager goes first, while the server its database thread talks to has not yet been
        // torn down by the base class.
        tethrond_test::stopManager(mManager);
        RedisTest::TearDown();
    }

    std::string cli(const char* db, const std::vector<std::string>& args) {
        return redis().cli(RedisServer::dbIndex(db), args);
    }

    // Polls every 5 ms for up to 20 seconds. The condition is tested before the deadline, so it is
    // evaluated at least once, and a timeout only returns false; the caller chooses between EXPECT
    // and ASSERT.
    bool waitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Sees a value only if it is still there at a poll, so it suits states that last and not ones
    // that are soon overwritten. A timeout already records a failure here; wrapping the call in
    // ASSERT_TRUE additionally ends the test. The message reads the field afresh.
    bool fieldBecomes(const char* db, const std::string& key, const char* field, const std::string& value) {
        const bool reached = waitFor([&] { return cli(db, {"HGET", key, field}) == value; });
        EXPECT_TRUE(reached) << db << " " << key << " " << field << " = " << cli(db, {"HGET", key, field});
        return reached;
    }

    link_manager::ActiveStandbyStateMachine& linkManager(const std::string& port) {
        // The cast is unchecked and holds because the factory in SetUp() builds exactly this type.
        // The port must exist, as the result of the lookup is dereferenced directly.
        return static_cast<link_manager::ActiveStandbyStateMachine&>(
            *mManager->findMuxPort(port)->getLinkManagerStateMachinePtr());
    }

    tethrond_test::LogCapture mLog;
    // Declared before the manager and so destroyed after it, since the probers keep a reference to
    // this record.
    ProberLog mProbers;
    std::unique_ptr<mux::MuxManager> mManager;
};

TEST_F(ActiveStandbyRedisTest, PortsComeUpHealthyAndTheStandbyTorTakesTheMuxOnHeartbeatLoss) {
    for (const char* port : {"Ethernet0", "Ethernet4"}) {
        // Waiting for "uninitialized" shows that the daemon has set up the port before the mode
        // and the first states are written.
        EXPECT_TRUE(fieldBecomes("STATE_DB", std::string("MUX_TETHRON_TABLE|") + port, "state", "uninitialized"));
        cli("CONFIG_DB", {"HSET", std::string("MUX_CABLE|") + port, "state", "auto"});
    }
    cli("STATE_DB", {"HSET", "ROUTE_TABLE|0.0.0.0/0", "state", "ok"});
    cli("STATE_DB", {"HSET", "MUX_CABLE_TABLE|Ethernet0", "state", "active"});
    cli("STATE_DB", {"HSET", "MUX_CABLE_TABLE|Ethernet4", "state", "standby"});
    cli("APPL_DB", {"HSET", "PORT_TABLE:Ethernet0", "oper_status", "up"});
    cli("APPL_DB", {"HSET", "PORT_TABLE:Ethernet4", "oper_status", "up"});
    ASSERT_TRUE(fieldBecomes("STATE_DB", "MUX_TETHRON_TABLE|Ethernet0", "state", "healthy"));
    ASSERT_TRUE(fieldBecomes("STATE_DB", "MUX_TETHRON_TABLE|Ethernet4", "state", "healthy"));
    // Both reached the port strands before anything posted below.
    ASSERT_TRUE(waitFor([&] { return mLog.count("port: Ethernet4, config db mux config: auto") == 1; }));
    // An exact count of 1 also notices a repeat: if the line had been logged twice, the wait would
    // time out.
    ASSERT_TRUE(waitFor([&] { return mLog.count("Default route state: ok") == 1; }));
    EXPECT_EQ(mProbers.count("Ethernet0", "initialize"), 1u);
    EXPECT_EQ(mProbers.count("Ethernet4", "startProbing"), 1u);

    // Ethernet4 hears the peer no more: three lost heartbeats.
    auto& lm = linkManager("Ethernet4");
    // The heartbeat loss is injected as prober events, so the real prober state machine still
    // decides when the port counts as Unknown.
    for (int i = 0; i < 3; ++i) {
        lm.getLinkProberStateMachinePtr()->postProberEvent(link_prober::LinkProberStateMachineBase::mIcmpUnknownEvent);
    }
    // The leading underscore names the producer's staging hash. The request can be read there
    // because this test starts no consumer that would take it away.
    ASSERT_TRUE(fieldBecomes("APPL_DB", "_MUX_CABLE_TABLE:Ethernet4", "state", "active"));
    EXPECT_TRUE(fieldBecomes("STATE_DB", "MUX_SWITCH_CAUSE|Ethernet4", "cause", "Peer_Heartbeat_Missing"));
    // The value cannot be predicted, so only its presence is checked: reading a missing field
    // gives an empty string.
    EXPECT_TRUE(waitFor([&] {
        return !cli("STATE_DB", {"HGET", "MUX_METRICS_TABLE|Ethernet4", "tethrond_switch_active_start"}).empty();
    }));
    EXPECT_TRUE(fieldBecomes("STATE_DB", "MUX_TETHRON_TABLE|Ethernet4", "state", "unhealthy"));
    EXPECT_TRUE(waitFor([&] {
        return !cli("STATE_DB", {"HGET", "LINK_PROBE_STATS|Ethernet4", "link_prober_wait_start"}).empty();
    }));

    // The cable side reports the switch done; the end metric follows and
    // the state database read agrees, so nothing is switched again.
    cli("STATE_DB", {"HSET", "MUX_CABLE_TABLE|Ethernet4", "state", "active"});
    EXPECT_TRUE(waitFor([&] {
        return !cli("STATE_DB", {"HGET", "MUX_METRICS_TABLE|Ethernet4", "tethrond_switch_active_end"}).empty();
    }));
    EXPECT_TRUE(waitFor([&] { return mLog.count("Ethernet4: Received mux state event, new state: Active") == 1; }));

    // Ethernet0 was left alone throughout: its one request, written once it
    // was healthy, asks for the state it has and switches nothing.
    EXPECT_EQ(cli("APPL_DB", {"HGET", "_MUX_CABLE_TABLE:Ethernet0", "state"}),
              cli("STATE_DB", {"HGET", "MUX_CABLE_TABLE|Ethernet0", "state"}));
    // Absence cannot be waited for. It is read once, after the whole switch of Ethernet4 has
    // passed, when a stray switch of this port would have had time to show.
    EXPECT_EQ(cli("STATE_DB", {"EXISTS", "MUX_SWITCH_CAUSE|Ethernet0"}), "0");
    EXPECT_EQ(cli("STATE_DB", {"HGET", "MUX_TETHRON_TABLE|Ethernet0", "state"}), "healthy");
}

// The handover has two steps: the peer is first told to take the MUX, and only the completion of
// that command makes this side request standby.
TEST_F(ActiveStandbyRedisTest, ModeStandbyHandsOverWithTheConfiguredCause) {
    cli("STATE_DB", {"HSET", "MUX_CABLE_TABLE|Ethernet0", "state", "active"});
    cli("APPL_DB", {"HSET", "PORT_TABLE:Ethernet0", "oper_status", "up"});
    ASSERT_TRUE(fieldBecomes("STATE_DB", "MUX_TETHRON_TABLE|Ethernet0", "state", "healthy"));
    cli("CONFIG_DB", {"HSET", "MUX_CABLE|Ethernet0", "state", "standby"});
    ASSERT_TRUE(waitFor([&] { return mProbers.count("Ethernet0", "sendPeerSwitchActiveCommand") == 1; }));
    // The prober reports the command sent.
    auto& lm = linkManager("Ethernet0");
    // Posted to the port's strand, so that it does not run alongside the link manager's other
    // handlers there. Capturing lm by reference is fine because the manager keeps it until
    // TearDown().
    boost::asio::post(lm.getStrand(), [&lm]() { lm.handleSwitchActiveCommandCompletion(); });
    EXPECT_TRUE(fieldBecomes("APPL_DB", "_MUX_CABLE_TABLE:Ethernet0", "state", "standby"));
    EXPECT_TRUE(fieldBecomes("STATE_DB", "MUX_SWITCH_CAUSE|Ethernet0", "cause", "Config_Mux_Mode"));
}

}  // namespace
