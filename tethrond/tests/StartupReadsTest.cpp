// The database thread's start-up reads, in process against a real
// redis-server: the manager runs with recording link managers, its
// database thread reads the configuration and creates the ports, and the
// stop hand-shake ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <vobs/table.h>
#include <zuvex/testing/redis_fixture.h>

#include "LogCapture.h"
#include "MuxManager.h"
#include "RecordingLinkManager.h"
#include "common/MuxException.h"
#include "common/MuxLogger.h"

namespace {

using common::MuxPortConfig;
using zuvex::testing::RedisServer;

// Runs a whole manager against a live redis-server and checks what its start-up reads make of the
// configuration. Each run follows one path: populate() writes the tables, a test may change them,
// start() launches the manager and waits for the reads to finish, the checks run, and stop() joins
// the database thread before the manager is destroyed. Results are seen in three places: the
// manager's own getters, the captured log, and the recorders that stand in for the ports' link
// managers. The last test skips start() and calls the read routine directly, so that it can catch
// the exception.
class StartupReadsTest : public zuvex::testing::RedisTest {
public:
    void SetUp() override {
        // The base goes first because populate() writes through redis().
        RedisTest::SetUp();
        // At trace no line is dropped for its level, which start() and the log counts depend on.
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
        populate();
    }

    void populate() {
        // The configuration of a switch with every kind of MUX_CABLE entry.
        config({"DEVICE_METADATA|localhost", "mac", "00:aa:bb:cc:dd:ee", "hostname", "tor1"});
        config({"VLAN|Vlan1000", "mac", "00:aa:bb:cc:dd:10"});
        config({"VLAN|Vlan2000", "mac", "00:aa:bb:cc:dd:20"});
        // A redis hash can't exist without a field, so NULL/NULL stands for an entry that has
        // none.
        config({"LOOPBACK_INTERFACE|Loopback2", "NULL", "NULL"});
        config({"LOOPBACK_INTERFACE|Loopback2|198.51.100.1/32", "NULL", "NULL"});
        config({"LOOPBACK_INTERFACE|Loopback2|2001:db8::1/128", "NULL", "NULL"});
        state({"SWITCH_CAPABILITY|switch", "ICMP_OFFLOAD_CAPABLE", "true"});
        // Asks for the hardware prober on an active-standby port; the first test expects Software
        // here all the same, and Hardware only for the active-active Ethernet4.
        config({"MUX_CABLE|Ethernet0", "cable_type", "active-standby", "server_ipv4", "192.0.2.2/32", "prober_type",
                "hardware"});
        config({"MUX_CABLE|Ethernet4", "cable_type", "active-active", "soc_ipv4", "192.0.2.4", "prober_type",
                "hardware", "server_ipv4", "192.0.2.5/32"});
        config({"MUX_CABLE|Ethernet8", "NULL", "NULL"});
        // The port that must be refused: its number is out of the MAC address range, so no port
        // and no recorder may come of it, though it still counts for reconciliation.
        config({"MUX_CABLE|Ethernet1024", "cable_type", "active-active", "soc_ipv4", "192.0.2.6"});
    }

    void TearDown() override {
        // The database thread must have ended before the manager it works for is destroyed, and
        // both go before the base's teardown.
        stop();
        mManager.reset();
        RedisTest::TearDown();
    }

    void config(std::vector<std::string> args) { hset("CONFIG_DB", std::move(args)); }
    void state(std::vector<std::string> args) { hset("STATE_DB", std::move(args)); }
    // Puts the command in front of key and fields, so {"VLAN|Vlan1000", "mac", "x"} is sent as
    // HSET VLAN|Vlan1000 mac x. HSET merges into an existing key: fields not named keep their
    // values, and a test that wants a field gone has to delete the key first.
    void hset(const char* db, std::vector<std::string> args) {
        args.insert(args.begin(), "HSET");
        redis().cli(RedisServer::dbIndex(db), args);
    }
    void del(const char* db, const std::string& key) { redis().cli(RedisServer::dbIndex(db), {"DEL", key}); }

    // Starts the manager and waits until the start-up reads are done and
    // what they posted has run.
    void start() {
        mManager = std::make_unique<mux::MuxManager>();
        // The factory has to be in place before initialize(), since the ports are made from then
        // on and take their link managers from it.
        mManager->setLinkManagerFactory(mRecorders.factory<mux::MuxPort>());
        mManager->initialize(false, false);
        // Waits for exactly one such line, so the log must be cleared before a second start in the
        // same test; a line left from the previous run would end the wait at once. A failed ASSERT
        // leaves only start(), not the calling test.
        ASSERT_TRUE(waitFor([&] { return mLog.count("Reading SoC IP addresses") == 1; }));
        // A marker posted after the reads' posts runs after them on the
        // manager's strand; the port strands are waited for by their calls.
        std::atomic<bool> marker{false};
        // The first test still expects a reconciliation count of 4 after this call with 0.
        mManager->updateWarmRestartReconciliationCount(0);
        boost::asio::post(mManager->getIoService(), [&] { marker = true; });
        ASSERT_TRUE(waitFor([&] { return marker.load(); }));
    }

    void stop() {
        // Does nothing without a manager or on a second call, so TearDown() can call it after a
        // test that has already stopped.
        if (mManager && !mStopped) {
            mStopped = true;
            // Calls the handler directly with an empty error code; no signal is raised, so the
            // test process itself is not affected.
            mManager->handleSignal({}, SIGTERM);
            mManager->getDbInterfacePtr()->getDbThreadPtr()->join();
        }
    }

    // Polls up to 500 times with 10 ms between, about 5 seconds in all, and returns as soon as the
    // condition holds.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One more look, for a condition that became true during the last sleep.
        return done();
    }

    // For calls that arrive on a port's strand after start() has returned. The wait's result is
    // dropped on purpose: after a timeout the list is empty and the caller's size check fails.
    std::vector<tethrond_test::LinkManagerCall> callsWhenRun(const std::string& port, const std::string& op) {
        waitFor([&] { return !mRecorders.callsOf(port, op).empty(); });
        return mRecorders.callsOf(port, op);
    }

    // These members are public because the lambdas in ReadVariants reach them through a
    // StartupReadsTest reference, which protected access would refuse from the derived test class.
    // The manager is declared after the recorders its factory points to, so it is destroyed before
    // them.
    tethrond_test::LogCapture mLog;
    tethrond_test::RecordingFactory mRecorders;
    std::unique_ptr<mux::MuxManager> mManager;
    bool mStopped = false;
};

// Checks the unchanged populate() data, one run for all values; ReadVariants covers the departures
// from it.
TEST_F(StartupReadsTest, PortsAndProcessValuesFromTheConfiguration) {
    start();
    auto& config = mManager->getMuxConfig();
    EXPECT_EQ(config.getTorMacAddress(), (common::MacAddress{0x00, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}));
    // Only the first VLAN the table lists is read.
    vobs::DBConnector configDb("CONFIG_DB", 0);
    vobs::Table vlans(&configDb, "VLAN");
    std::vector<std::string> names;
    vlans.getKeys(names);
    ASSERT_EQ(names.size(), 2u);
    // Redis lists keys in no fixed order, so the expected last byte is taken from the order this
    // server gives: 0x10 if Vlan1000 comes first, else 0x20.
    const uint8_t last = names[0] == "Vlan1000" ? 0x10 : 0x20;
    EXPECT_EQ(config.getVlanMacAddress(), (common::MacAddress{0x00, 0xaa, 0xbb, 0xcc, 0xdd, last}));
    EXPECT_FALSE(config.getSrcMacIsTorMac());
    EXPECT_EQ(config.getLoopbackIpv4Address().to_string(), "198.51.100.1");

    for (const char* port : {"Ethernet0", "Ethernet4", "Ethernet8"}) {
        EXPECT_NE(mManager->findMuxPort(port), nullptr) << port;
    }
    EXPECT_EQ(mManager->findMuxPort("Ethernet1024"), nullptr);
    EXPECT_EQ(mRecorders.get("Ethernet1024"), nullptr);
    EXPECT_EQ(mLog.count("Ethernet1024: Out of MAC address range"), 1u);

    auto blade = callsWhenRun("Ethernet0", "handleVobsBladeIpv4AddressUpdate");
    ASSERT_EQ(blade.size(), 1u);
    EXPECT_EQ(blade[0].detail, "192.0.2.2");
    auto soc = callsWhenRun("Ethernet4", "handleVobsSoCIpv4AddressUpdate");
    ASSERT_EQ(soc.size(), 1u);
    EXPECT_EQ(soc[0].detail, "192.0.2.4");
    // The server address of an active-active port is only remembered.
    EXPECT_TRUE(mRecorders.callsOf("Ethernet4", "handleVobsBladeIpv4AddressUpdate").empty());
    EXPECT_TRUE(mRecorders.get("Ethernet8")->snapshot().empty());

    EXPECT_EQ(mManager->findMuxPort("Ethernet4")->getMuxPortConfig().getLinkProberType(), MuxPortConfig::Hardware);
    EXPECT_EQ(mManager->findMuxPort("Ethernet0")->getMuxPortConfig().getLinkProberType(), MuxPortConfig::Software);
    EXPECT_EQ(mManager->findMuxPort("Ethernet4")->getMuxPortConfig().getPortCableType(), MuxPortConfig::ActiveActive);
    EXPECT_EQ(mManager->findMuxPort("Ethernet8")->getMuxPortConfig().getPortCableType(), MuxPortConfig::ActiveStandby);

    const auto& servers = mManager->getDbInterfacePtr()->getServerIpPortMap();
    // Two of the four entries have a server_ipv4: Ethernet8 has no fields and Ethernet1024 only a
    // soc_ipv4.
    EXPECT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers.at(boost::asio::ip::make_address("192.0.2.2")), "Ethernet0");
    EXPECT_EQ(servers.at(boost::asio::ip::make_address("192.0.2.5")), "Ethernet4");
    // Every entry counts, the refused one too.
    EXPECT_EQ(mManager->getReconciliationCount(), 4u);
    EXPECT_EQ(mLog.count("Hardware Link Prober capability detected"), 1u);
    EXPECT_EQ(mLog.count("Ethernet4: Link Prober type = {hardware}"), 1u);
}

// Variants of the reads: what is changed and what must follow.
TEST_F(StartupReadsTest, ReadVariants) {
    // change edits the populated database before the manager starts; check runs while the manager
    // is still up, so it may use its ports and getters.
    struct Case {
        const char* name;
        std::function<void(StartupReadsTest&)> change;
        std::function<void(StartupReadsTest&)> check;
    };
    const std::vector<Case> cases = {
        {"empty VLAN table",
         [](StartupReadsTest& t) {
             t.del("CONFIG_DB", "VLAN|Vlan1000");
             t.del("CONFIG_DB", "VLAN|Vlan2000");
         },
         [](StartupReadsTest& t) {
             EXPECT_TRUE(t.mManager->getMuxConfig().getSrcMacIsTorMac());
             EXPECT_EQ(t.mLog.count("VLAN table is not found in CONFIG DB, fall back to use device MAC for link "
                                    "prober."),
                       1u);
         }},
        {"VLAN without a MAC",
         [](StartupReadsTest& t) {
             // Both keys are deleted first: writing vlanid alone to the existing Vlan1000 would
             // leave its mac in place, and Vlan2000 could be the VLAN that is read.
             t.del("CONFIG_DB", "VLAN|Vlan1000");
             t.del("CONFIG_DB", "VLAN|Vlan2000");
             t.config({"VLAN|Vlan1000", "vlanid", "1000"});
         },
         [](StartupReadsTest& t) {
             EXPECT_TRUE(t.mManager->getMuxConfig().getSrcMacIsTorMac());
             EXPECT_EQ(t.mLog.count("MAC address is not found for Vlan1000, fall back to use device MAC for link "
                                    "prober."),
                       1u);
         }},
        {"VLAN MAC no MAC address",
         [](StartupReadsTest& t) {
             t.del("CONFIG_DB", "VLAN|Vlan2000");
             t.config({"VLAN|Vlan1000", "mac", "zz:zz:zz:zz:zz:zz"});
         },
         [](StartupReadsTest& t) {
             // A bad VLAN MAC is logged and replaced by the device MAC, whereas a bad ToR MAC ends
             // the reads with an exception.
             EXPECT_TRUE(t.mManager->getMuxConfig().getSrcMacIsTorMac());
             EXPECT_EQ(t.mLog.count("Invalid Vlan MAC address zz:zz:zz:zz:zz:zz"), 1u);
         }},
        {"IPv6-only Loopback2",
         [](StartupReadsTest& t) { t.del("CONFIG_DB", "LOOPBACK_INTERFACE|Loopback2|198.51.100.1/32"); },
         [](StartupReadsTest& t) {
             EXPECT_EQ(t.mManager->getMuxConfig().getLoopbackIpv4Address().to_string(), "10.212.64.0");
             EXPECT_EQ(t.mLog.count("Config not found: Loopback2 IPv4 address missing, using default value "
                                    "10.212.64.0 "),
                       1u);
         }},
        {"unparsable Loopback2",
         [](StartupReadsTest& t) {
             t.config({"LOOPBACK_INTERFACE|Loopback2|198.51.100.300/32", "NULL", "NULL"});
         },
         [](StartupReadsTest& t) {
             EXPECT_EQ(t.mManager->getMuxConfig().getLoopbackIpv4Address().to_string(), "198.51.100.1");
             EXPECT_EQ(t.mLog.count("Received Loopback2 IP: 198.51.100.300, error code: "), 1u);
         }},
        {"no hardware capability", [](StartupReadsTest& t) { t.del("STATE_DB", "SWITCH_CAPABILITY|switch"); },
         [](StartupReadsTest& t) {
             EXPECT_EQ(t.mManager->findMuxPort("Ethernet4")->getMuxPortConfig().getLinkProberType(),
                       MuxPortConfig::Software);
             EXPECT_EQ(t.mLog.count("Ethernet4: Link Prober type = {software}"), 1u);
             EXPECT_EQ(t.mLog.count("Hardware Link Prober capability detected"), 0u);
         }},
        {"unknown cable type and unparsable addresses",
         [](StartupReadsTest& t) {
             // Overwrites single fields only: Ethernet4 stays active-active and keeps its server
             // address, so just its SoC address is bad.
             t.config({"MUX_CABLE|Ethernet0", "cable_type", "copper", "server_ipv4", "192.0.2.300"});
             t.config({"MUX_CABLE|Ethernet4", "soc_ipv4", "192.0.2.300/32"});
         },
         [](StartupReadsTest& t) {
             EXPECT_EQ(t.mManager->findMuxPort("Ethernet0")->getMuxPortConfig().getPortCableType(),
                       MuxPortConfig::ActiveStandby);
             EXPECT_EQ(t.mLog.count("Ethernet0: Received unsupported port cable type copper"), 1u);
             EXPECT_EQ(t.mLog.count("Ethernet0: Received invalid server IP: 192.0.2.300, error code: "), 1u);
             EXPECT_EQ(t.mLog.count("Ethernet4: Received invalid SoC IP: 192.0.2.300, error code: "), 1u);
             EXPECT_TRUE(t.mRecorders.callsOf("Ethernet0", "handleVobsBladeIpv4AddressUpdate").empty());
             EXPECT_TRUE(t.mRecorders.callsOf("Ethernet4", "handleVobsSoCIpv4AddressUpdate").empty());
             // The ports still exist; the server map skips the bad entry.
             EXPECT_NE(t.mManager->findMuxPort("Ethernet4"), nullptr);
             EXPECT_EQ(t.mManager->getDbInterfacePtr()->getServerIpPortMap().count(
                           boost::asio::ip::make_address("192.0.2.2")),
                       0u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // FLUSHALL empties every database, not just the one selected, so the capability entry in
        // STATE_DB is also reset and no case sees the changes of an earlier one.
        redis().cli(RedisServer::dbIndex("CONFIG_DB"), {"FLUSHALL"});
        populate();
        c.change(*this);
        mLog.clear();
        // Rearms stop(), which would otherwise skip this case's manager and leave its thread
        // running.
        mStopped = false;
        start();
        c.check(*this);
        stop();
        mManager.reset();
    }
}

TEST_F(StartupReadsTest, MissingOrInvalidTorMacEndsTheReadsBeforeAnyPort) {
    // The thread body itself: an exception leaves it before any port exists.
    struct Case {
        const char* mac;  // nullptr: field absent
        const char* text;
    };
    const Case cases[] = {
        {nullptr, "ToR MAC address is not found"},
        {"zz:zz:zz:zz:zz:zz", "Invalid ToR MAC address zz:zz:zz:zz:zz:zz"},
    };
    for (const auto& c : cases) {
        // The whole key goes, as writing a new hash over it could not remove the mac that
        // populate() set.
        del("CONFIG_DB", "DEVICE_METADATA|localhost");
        if (c.mac != nullptr) {
            config({"DEVICE_METADATA|localhost", "mac", c.mac});
        }
        // A local manager that is never initialized: the reads run on the test's own thread, where
        // the exception can be caught, and there is no database thread to stop.
        mux::MuxManager manager;
        manager.setLinkManagerFactory(mRecorders.factory<mux::MuxPort>());
        auto db = manager.getDbInterfacePtr();
        mLog.clear();
        try {
            db->handleVobsNotification();
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const common::ConfigNotFoundException& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        // The MUX_CABLE entries are still in the database, so a count of 0 shows that the ToR MAC
        // is read before the ports are made.
        EXPECT_EQ(manager.getPortCount(), 0u);
        EXPECT_EQ(mLog.count(c.text), 1u) << c.text;
    }
}

}  // namespace
