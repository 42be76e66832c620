// Hardware ICMP echo session tables against a real redis-server: the
// requests as the switch's consumer reads them, the interval updates, and
// the session states through the daemon's database thread.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <vobs/dbconnector.h>
#include <vobs/table.h>
#include <zuvex/testing/redis_fixture.h>

#include "LogCapture.h"
#include "ManagerStop.h"
#include "MuxManager.h"
#include "RecordingLinkManager.h"
#include "common/MuxLogger.h"

namespace {

using zuvex::testing::RedisServer;
using Fields = std::vector<vobs::FieldValueTuple>;
using Entries = std::deque<vobs::KeyOpFieldsValuesTuple>;

// Runs a MuxManager against a live redis-server and looks at it from outside: redis-cli writes and
// reads, a consumer in the switch's place, log lines, and the calls its recording link managers
// receive. Each test calls start() first, because mDb is null until then. Requests made through
// mDb are carried out on another thread, so a test waits with waitFor() for a log line or a redis
// value before it asserts. Where nothing should happen there is nothing to wait for, and a short
// sleep stands in.
class IcmpEchoSessionTest : public zuvex::testing::RedisTest {
protected:
    void SetUp() override {
        RedisTest::SetUp();
        // The tests synchronise on log lines held by mLog, so the level is lowered before start()
        // produces the first of them.
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::debug);
    }
    void TearDown() override {
        // Undoes the set-up in reverse: the manager goes before the redis fixture it was started
        // on.
        tethrond_test::stopManager(mManager);
        RedisTest::TearDown();
    }

    // The manager with its database thread and the ports the start-up
    // reads make: Ethernet4 active-standby, Ethernet8 active-active.
    void start() {
        // These rows have to be in CONFIG_DB before initialize(), since the start-up reads create
        // the ports from them.
        cli("CONFIG_DB", {"HSET", "DEVICE_METADATA|localhost", "mac", "02:00:5e:00:00:01"});
        cli("CONFIG_DB", {"HSET", "VLAN|Vlan1000", "mac", "02:00:5e:00:10:00"});
        cli("CONFIG_DB", {"HSET", "MUX_CABLE|Ethernet4", "cable_type", "active-standby"});
        cli("CONFIG_DB", {"HSET", "MUX_CABLE|Ethernet8", "cable_type", "active-active"});
        mManager = std::make_unique<mux::MuxManager>();
        // Installed ahead of initialize(), so that the ports made there get recording link
        // managers.
        mManager->setLinkManagerFactory(mRecorders.factory<mux::MuxPort>());
        mManager->initialize(false, false);
        ASSERT_TRUE(waitFor([&] { return mLog.count("Reading SoC IP addresses") == 1; }));
        // Borrowed from the manager, which keeps ownership; the pointer is of no use once the
        // manager is gone.
        mDb = mManager->getDbInterfacePtr().get();
    }

    std::string cli(const char* db, const std::vector<std::string>& args) {
        return redis().cli(RedisServer::dbIndex(db), args);
    }

    // Polls 2000 times with a 5 ms sleep after each failed check, so it gives up after no less
    // than 10 seconds. One more check follows the last sleep. A false result means the time ran
    // out.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // What the switch's consumer of APPL_DB "ICMP_ECHO_SESSION_TABLE" gets
    // once count entries are there.
    Entries consume(size_t count) {
        vobs::DBConnector db("APPL_DB", 0);
        vobs::ConsumerStateTable consumer(&db, "ICMP_ECHO_SESSION_TABLE");
        Entries entries;
        // The predicate has a side effect: every poll pops what is pending, so entries returned
        // here are not there for a later call. The result of the wait is dropped, and on a timeout
        // the list is simply shorter than count. Callers therefore assert the size before they
        // index.
        waitFor([&] {
            consumer.pops(entries);
            return entries.size() >= count;
        });
        return entries;
    }

    static std::unique_ptr<Fields> fields(const Fields& list) { return std::make_unique<Fields>(list); }

    std::vector<std::string> states(const std::string& port) {
        std::vector<std::string> found;
        // Each detail reads state/type, such as "Up/NORMAL", and keeps the order of the calls,
        // which the comparison in the states test depends on.
        for (const auto& c : mRecorders.callsOf(port, "handleLinkFailureDetectionStateNotification")) {
            found.push_back(c.detail);
        }
        return found;
    }

    // The log capture and the recorders are declared ahead of mManager because members are
    // destroyed in reverse order, so both outlive it.
    tethrond_test::LogCapture mLog;
    tethrond_test::RecordingFactory mRecorders;
    std::unique_ptr<mux::MuxManager> mManager;
    mux::DbInterface* mDb = nullptr;
};

TEST_F(IcmpEchoSessionTest, RequestsReachTheSwitchInOrder) {
    start();
    const Fields eight{{"tx_interval", "100"},           {"rx_interval", "300"},
                       {"session_guid", "0x1a2b3c4d"},   {"session_cookie", "0x58767e7a"},
                       {"src_ip", "198.51.100.1"},       {"dst_ip", "192.0.2.20"},
                       {"src_mac", "02:00:5e:00:10:00"}, {"dst_mac", "04:27:28:7a:00:08"}};
    mDb->createIcmpEchoSession("default:Ethernet8:0x1a2b3c4d:NORMAL", fields(eight));
    Entries entries = consume(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(vobs::kfvKey(entries[0]), "default:Ethernet8:0x1a2b3c4d:NORMAL");
    EXPECT_EQ(vobs::kfvOp(entries[0]), "SET");
    // Compared as vectors, so the order of the eight fields counts as well as their values.
    EXPECT_EQ(vobs::kfvFieldsValues(entries[0]), eight);
    EXPECT_EQ(mLog.count("APP_ICMP_ECHO_SESSION_TABLE::key: default:Ethernet8:0x1a2b3c4d:NORMAL, field: dst_mac, "
                         "value: 04:27:28:7a:00:08"),
              1u);

    // A create and a delete from one thread arrive in that order.
    mDb->createIcmpEchoSession("default:Ethernet8:0x00000001:RX", fields({{"tx_interval", "100"}}));
    mDb->deleteIcmpEchoSession("default:Ethernet8:0x00000001:RX");
    // The space after the key picks out the delete's log line: a create logs a comma and the field
    // there, as in the dst_mac line above.
    ASSERT_TRUE(
        waitFor([&] { return mLog.count("APP_ICMP_ECHO_SESSION_TABLE::key: default:Ethernet8:0x00000001:RX ") == 1; }));
    entries = consume(1);
    // Two requests for one key leave a single pending entry, and it carries the later operation.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(vobs::kfvOp(entries[0]), "DEL");
    EXPECT_EQ(cli("APPL_DB", {"EXISTS", "ICMP_ECHO_SESSION_TABLE:default:Ethernet8:0x00000001:RX"}), "0");
}

TEST_F(IcmpEchoSessionTest, IntervalUpdates) {
    start();
    // Nothing to re-time: nothing written.
    mDb->updateIntervalv4(50, 150);
    // The log line shows that the request was taken up; the pause after it leaves time for a write
    // that should not come. SCARD then counts the keys waiting for the consumer.
    ASSERT_TRUE(waitFor([&] { return mLog.count("Updating Interval v4 tx(50) rx(150)") == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cli("APPL_DB", {"SCARD", "ICMP_ECHO_SESSION_TABLE_KEY_SET"}), "0");

    // Sessions of two ports as the switch holds them.
    const std::vector<std::string> keys = {"default:Ethernet4:0x00000004:NORMAL", "default:Ethernet8:0x00000008:NORMAL",
                                           "default:Ethernet8:0x00000009:RX"};
    // Written as plain hashes, past the request path, so no key is pending before the updates
    // below.
    for (const auto& key : keys) {
        // The guid is cut out of the key: "default:" is 8 characters and "Ethernet4:" 10, so
        // position 18 starts the 10 characters "0x00000004".
        cli("APPL_DB", {"HSET", "ICMP_ECHO_SESSION_TABLE:" + key, "tx_interval", "100", "rx_interval", "300",
                        "session_guid", key.substr(18, 10)});
    }
    // This request logs its line too, which is why the wait at the end of the test expects 2.
    mDb->updateIntervalv6(1000, 3000);
    mDb->updateIntervalv4(50, 150);
    Entries entries = consume(keys.size());
    ASSERT_EQ(entries.size(), keys.size()) << "every session of every port, once";
    std::vector<std::string> got;
    for (const auto& entry : entries) {
        got.push_back(vobs::kfvKey(entry));
        // An update carries the two intervals alone. The session_guid read further down shows that
        // the other fields of the hash survive it.
        EXPECT_EQ(vobs::kfvFieldsValues(entry), (Fields{{"tx_interval", "50"}, {"rx_interval", "150"}}));
    }
    // Arrival order is not part of the contract; keys is written in ascending order so that the
    // sorted list can be compared with it.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, keys);
    EXPECT_EQ(cli("APPL_DB", {"HGET", "ICMP_ECHO_SESSION_TABLE:" + keys[2], "session_guid"}), "0x00000009");

    // The IPv6 timing re-times no IPv4 session.
    mDb->updateIntervalv6(1000, 3000);
    ASSERT_TRUE(waitFor([&] { return mLog.count("Updating Interval v6 tx(1000) rx(3000)") == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cli("APPL_DB", {"SCARD", "ICMP_ECHO_SESSION_TABLE_KEY_SET"}), "0");
}

TEST_F(IcmpEchoSessionTest, ConfigurationWithBothIntervalsKeepsTheIpv4Timing) {
    start();
    const std::vector<std::string> keys = {"default:Ethernet4:0x00000004:NORMAL",
                                           "default:Ethernet8:0x00000008:NORMAL"};
    for (const auto& key : keys) {
        // 250 and 750 match neither configured timing, so finding 100 and 300 later proves that
        // the IPv4 update was applied.
        cli("APPL_DB", {"HSET", "ICMP_ECHO_SESSION_TABLE:" + key, "tx_interval", "250", "rx_interval", "750"});
    }
    // The subscription hands over every field whenever one changes.
    cli("CONFIG_DB", {"HSET", "MUX_TETHRON|LINK_PROBER", "interval_v4", "100", "interval_v6", "1000"});
    // Only the tx interval is configured; rx is expected at three times that, 1000 giving 3000
    // here and 100 giving 300 below.
    ASSERT_TRUE(waitFor([&] { return mLog.count("Updating Interval v6 tx(1000) rx(3000)") == keys.size(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The hashes are read after the pending updates are consumed, so they show what the switch
    // side ends up with.
    const Entries entries = consume(keys.size());
    ASSERT_EQ(entries.size(), keys.size());
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(cli("APPL_DB", {"HGET", "ICMP_ECHO_SESSION_TABLE:" + key, "tx_interval"}), "100");
        EXPECT_EQ(cli("APPL_DB", {"HGET", "ICMP_ECHO_SESSION_TABLE:" + key, "rx_interval"}), "300");
    }
}

TEST_F(IcmpEchoSessionTest, StatesReachActiveActivePortsOfRequestedSessions) {
    start();
    for (const char* key : {"default:Ethernet8:0x00000008:NORMAL", "default:Ethernet8:0x00000009:RX",
                            "default:Ethernet4:0x00000004:NORMAL", "default:Ethernet8:0x0000000a:RX|x",
                            "default:Ethernet8:0x0000000c:NORMAL"}) {
        mDb->createIcmpEchoSession(key, fields({{"tx_interval", "100"}}));
    }
    mDb->createIcmpEchoSession("default:Ethernet8:0x0000000b:NORMAL", fields({{"tx_interval", "100"}}));
    mDb->deleteIcmpEchoSession("default:Ethernet8:0x0000000b:NORMAL");
    // Five created sessions plus the one created and deleted make 6, as a delete waits for the
    // consumer like any other request. Nothing is consumed in this test.
    ASSERT_TRUE(waitFor([&] { return cli("APPL_DB", {"SCARD", "ICMP_ECHO_SESSION_TABLE_KEY_SET"}) == "6"; }));

    struct Case {
        std::string key;
        std::vector<std::string> fields;
        const char* reaches;  // what Ethernet8's link manager gets, or ""
    };
    // A state key is the requested key with '|' in place of the ':' separators. The type is
    // whatever follows the third separator, so "RX|x" has to come through whole.
    const std::vector<Case> cases = {
        {"default|Ethernet8|0x00000008|NORMAL", {"state", "Up"}, "Up/NORMAL"},
        {"default|Ethernet8|0x00000009|RX", {"state", "Down"}, "Down/RX"},
        {"default|Ethernet8|0x0000000a|RX|x", {"state", "Up"}, "Up/RX|x"},
        {"default|Ethernet8|0x0000000c|NORMAL", {"other", "1"}, ""},
        // Another run's session, a deleted one, one never asked for.
        {"default|Ethernet8|0x00000007|NORMAL", {"state", "Up"}, ""},
        {"default|Ethernet8|0x0000000b|NORMAL", {"state", "Up"}, ""},
        {"default|Ethernet8|0x00000008", {"state", "Up"}, ""},
        // An active-standby port's state goes no further than the manager.
        {"default|Ethernet4|0x00000004|NORMAL", {"state", "Up"}, ""},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        std::vector<std::string> args{"HSET", "ICMP_ECHO_SESSION_TABLE|" + c.key};
        args.insert(args.end(), c.fields.begin(), c.fields.end());
        cli("STATE_DB", args);
        if (c.reaches[0]) expected.push_back(c.reaches);
    }
    // A last state marks the point every earlier one was handled.
    cli("STATE_DB", {"HSET", "ICMP_ECHO_SESSION_TABLE|default|Ethernet8|0x00000009|RX", "state", "Up"});
    expected.push_back("Up/RX");
    // Waits for at least the expected number, so that a surplus call shows up in the comparison
    // instead of stalling the wait.
    ASSERT_TRUE(waitFor([&] { return states("Ethernet8").size() >= expected.size(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(states("Ethernet8"), expected);
    EXPECT_EQ(states("Ethernet4"), std::vector<std::string>{});
    // Sessions 0x00000008 and 0x0000000a and the closing 0x00000009 make 3. The Up states of
    // sessions not requested are turned away before this line is logged.
    EXPECT_EQ(mLog.count("port: Ethernet8, f: state, v: Up"), 3u);
    EXPECT_EQ(mLog.count("Ethernet4: link failure detection state for NORMAL : Up"), 1u);
    EXPECT_EQ(mLog.count("port: Ethernet8, f: other"), 0u);
    // These are 0x00000007 and the deleted 0x0000000b. The short key is not counted, since it
    // yields no port name at all.
    EXPECT_EQ(mLog.count("state Up of a session not requested here"), 2u);
    EXPECT_EQ(mManager->findMuxPort(""), nullptr) << "a short key names no port";
}

}  // namespace
