// The run-time table handlers, in process against a real redis-server: the
// manager runs its database thread with recording link managers, values
// are written as the switch writes them and the resulting calls awaited.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vobs/dbconnector.h>
#include <zuvex/testing/redis_fixture.h>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "ManagerStop.h"
#include "MuxManager.h"
#include "RecordingLinkManager.h"
#include "common/MuxLogger.h"

namespace {

using common::MuxPortConfig;
using link_state::LinkState;
using mux_state::MuxState;
using tethrond_test::LinkManagerCall;
using zuvex::testing::RedisServer;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Each test writes hashes to redis, lets the manager's database thread turn them into calls on the
// ports' recorders, and compares operations, labels and log records. start() must come before the
// run-time writes, since it fills CONFIG_DB and waits for the start-up reads to end. Handling is
// asynchronous: an expected call is awaited at the recorder, and a write that should have no
// effect is followed by another one whose effect can be seen. The log capture and the recorders
// keep growing during a test, so exact counts need a clear() or a known starting number.
class NotificationsTest : public zuvex::testing::RedisTest {
protected:
    void SetUp() override {
        RedisTest::SetUp();
        // Many checks count info records, and tethronMarker() waits for one, so nothing may be
        // filtered.
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
    }
    void TearDown() override {
        // The manager is stopped before the redis fixture is taken down. A test may have called
        // stop() itself, so stopping twice has to work.
        stop();
        // The logger is shared by the whole process and some tests lower its level, which would
        // otherwise carry over into the next test.
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
        RedisTest::TearDown();
    }

    // Starts the daemon's manager with active-standby ports made by the
    // start-up reads, and waits until those reads are over.
    void start(const std::vector<std::string>& ports = {"Ethernet0", "Ethernet4", "Ethernet12"}) {
        hset("CONFIG_DB", "DEVICE_METADATA|localhost", {{"mac", "00:aa:bb:cc:dd:ee"}});
        hset("CONFIG_DB", "VLAN|Vlan1000", {{"mac", "00:aa:bb:cc:dd:10"}});
        for (const auto& port : ports) {
            hset("CONFIG_DB", "MUX_CABLE|" + port, {{"cable_type", "active-standby"}});
        }
        mManager = std::make_unique<mux::MuxManager>();
        // The factory must be set before initialize(), because the start-up reads already make
        // ports and each needs its recorder.
        mManager->setLinkManagerFactory(mRecorders.factory<mux::MuxPort>());
        mManager->initialize(false, false);
        // Waits for exactly one such record, so a test that starts a second manager has to clear
        // mLog first.
        ASSERT_TRUE(waitFor([&] { return mLog.count("Reading SoC IP addresses") == 1; }));
        ASSERT_EQ(mManager->getPortCount(), ports.size());
    }

    void stop() { tethrond_test::stopManager(mManager); }

    // Sends the fields in one HSET, in the order given. Fields is a list of pairs and not a map
    // because several tests depend on which field comes first.
    void hset(const char* db, const std::string& key, const Fields& fields) {
        std::vector<std::string> args{"HSET", key};
        for (const auto& [f, v] : fields) {
            args.push_back(f);
            args.push_back(v);
        }
        redis().cli(RedisServer::dbIndex(db), args);
    }

    // Gives the other threads about five seconds, 1000 rounds of 5 ms, and looks once more after
    // the last sleep.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The calls of a port's recorder, once at least count of operation have run.
    std::vector<LinkManagerCall> await(const std::string& port, const std::string& operation, size_t count = 1) {
        // Returns the whole record of the operation and not just count calls, so callers can
        // compare the size and notice a repeated call.
        EXPECT_TRUE(waitFor([&] { return mRecorders.callsOf(port, operation).size() >= count; }))
            << port << " " << operation;
        return mRecorders.callsOf(port, operation);
    }
    // Does not wait: call it after await() has seen the last call of interest.
    std::vector<int> labels(const std::string& port, const std::string& operation) {
        std::vector<int> found;
        for (const auto& call : mRecorders.callsOf(port, operation)) found.push_back(call.label);
        return found;
    }
    std::vector<std::string> operations(const std::string& port) {
        std::vector<std::string> found;
        // A port without a recorder gives an empty list, so this may be asked about a port that
        // has not been made yet.
        if (auto recorder = mRecorders.get(port)) {
            for (const auto& call : recorder->snapshot()) found.push_back(call.operation);
        }
        return found;
    }

    // A "MUX_TETHRON" entry whose info record shows that every earlier entry
    // of the table has been handled.
    void tethronMarker() {
        // The values run m1, m2 and so on, so a marker record left from before is not taken for
        // the new one. The record is at info level: with the logger set higher this would wait in
        // vain.
        const std::string value = "m" + std::to_string(++mMarkers);
        hset("CONFIG_DB", "MUX_TETHRON|MUXLOGGER", {{"marker", value}});
        ASSERT_TRUE(waitFor([&] { return mLog.count("f: marker, v: " + value) == 1; }));
    }

    size_t countAt(boost::log::trivial::severity_level severity, const std::string& text) {
        size_t n = 0;
        for (const auto& r : mLog.records()) {
            // The severity must be equal, not just at least as high, so a text logged at two
            // levels can be counted apart.
            if (r.severity == severity && r.message.find(text) != std::string::npos) ++n;
        }
        return n;
    }

    tethrond_test::LogCapture mLog;
    tethrond_test::RecordingFactory mRecorders;
    std::unique_ptr<mux::MuxManager> mManager;
    int mMarkers = 0;
};

using boost::log::trivial::fatal;
using boost::log::trivial::info;
using boost::log::trivial::warning;

TEST_F(NotificationsTest, LinkProberValues) {
    struct Case {
        const char* name;
        Fields fields;
        // Values expected in the configuration afterwards. Where a field was refused or not
        // written, the default stays: 100, 3, 500 and 300.
        uint32_t ipv4, negative, suspend, pckLoss;
        // infoRecords counts the fields that were handled, one record each. A refused field leaves
        // none, whereas an unknown name is still recorded.
        size_t castWarnings, infoRecords;
    };
    // A refused value ends the handling of its entry, but earlier fields stay stored: "abc" before
    // suspend_timer leaves 500, after it 200. Zero is refused the same way. Numbers are unsigned
    // 32-bit, so "-1" becomes 4294967295, while 4294967296 is one too large and refused. A
    // packet-loss interval of 10 is raised to 50.
    const Case cases[] = {
        {"bad number first drops the rest", {{"interval_v4", "abc"}, {"suspend_timer", "200"}}, 100, 3, 500, 300, 1, 0},
        {"bad number last keeps the earlier",
         {{"suspend_timer", "200"}, {"interval_v4", "abc"}},
         100,
         3,
         200,
         300,
         1,
         1},
        {"zero interval refused", {{"interval_v4", "0"}, {"suspend_timer", "200"}}, 100, 3, 500, 300, 1, 0},
        {"zero miss count refused", {{"negative_signal_count", "0"}}, 100, 3, 500, 300, 1, 0},
        {"minus one wraps",
         {{"interval_v4", "-1"}, {"interval_pck_loss_count_update", "-1"}},
         4294967295u,
         3,
         500,
         4294967295u,
         0,
         2},
        {"values stored",
         {{"interval_v4", "250"}, {"negative_signal_count", "5"}, {"suspend_timer", "+7"}},
         250,
         5,
         7,
         300,
         0,
         3},
        {"low packet-loss interval raised",
         {{"interval_pck_loss_count_update", "10"}, {"unknown_field", "x"}},
         100,
         3,
         500,
         50,
         0,
         2},
        {"number too large", {{"suspend_timer", "4294967296"}}, 100, 3, 500, 300, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the databases, or the LINK_PROBER entry of the previous case would be there when
        // the next manager starts.
        redis().cli(0, {"FLUSHALL"});
        mLog.clear();
        start();
        hset("CONFIG_DB", "MUX_TETHRON|LINK_PROBER", c.fields);
        // A refused entry may leave no info record and no changed value to wait for, so the marker
        // tells when it has been dealt with.
        tethronMarker();
        auto& config = mManager->getMuxConfig();
        EXPECT_EQ(config.getTimeoutIpv4_msec(), c.ipv4);
        EXPECT_EQ(config.getNegativeSignalCount(), c.negative);
        EXPECT_EQ(config.getSuspendTimeout_msec(), c.suspend);
        EXPECT_EQ(config.getPckLossCountUpdateInterval(), c.pckLoss);
        EXPECT_EQ(countAt(warning, "bad lexical cast: "), c.castWarnings);
        EXPECT_EQ(countAt(info, "key: LINK_PROBER, Operation: SET"), c.infoRecords);
        // The next round replaces mManager, so the running one has to be stopped first.
        stop();
    }
}

TEST_F(NotificationsTest, IntervalReachesEveryPortInNameOrder) {
    start();
    hset("CONFIG_DB", "MUX_TETHRON|LINK_PROBER", {{"interval_v4", "250"}});
    tethronMarker();
    EXPECT_EQ(mManager->getMuxConfig().getTimeoutIpv4_msec(), 250u);
    std::vector<std::string> order;
    std::string last;
    for (const auto& r : mLog.records()) {
        // The interval record does not name its port, but the record just before it ends with the
        // name, so that one is remembered. The rx time is three times tx: 3 * 250 = 750.
        if (r.message.find("Updating Interval v4 tx(250) rx(750)") != std::string::npos) order.push_back(last);
        last = r.message;
    }
    auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Name order is text order and not numeric order: "Ethernet12" comes before "Ethernet4"
    // because '1' sorts before '4'.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_TRUE(endsWith(order[0], ": Ethernet0")) << order[0];
    EXPECT_TRUE(endsWith(order[1], ": Ethernet12")) << order[1];
    EXPECT_TRUE(endsWith(order[2], ": Ethernet4")) << order[2];
}

TEST_F(NotificationsTest, MacSettingsTellThePorts) {
    start();
    // One counter for the three ports, atomic because the callbacks run on other threads while the
    // test reads it.
    std::atomic<int> frameUpdates{0};
    for (const char* port : {"Ethernet0", "Ethernet4", "Ethernet12"}) {
        // Recorders exist once start() has made the ports, so the callbacks can be set no earlier.
        mRecorders.get(port)->setUpdateEthernetFrame([&frameUpdates] { ++frameUpdates; });
    }
    // The same text written twice: a changed source MAC is told once, the
    // well-known MAC setting every time.
    for (int i = 0; i < 2; ++i) {
        hset("CONFIG_DB", "MUX_TETHRON|LINK_PROBER", {{"src_mac", "ToRMac"}, {"use_well_known_mac", "enable"}});
        tethronMarker();
    }
    for (const char* port : {"Ethernet0", "Ethernet4", "Ethernet12"}) {
        EXPECT_EQ(await(port, "handleUseWellKnownMacAddressNotification", 2).size(), 2u) << port;
    }
    // Three is one update per port from the first round; six would mean that the unchanged source
    // MAC had been told again.
    EXPECT_EQ(frameUpdates.load(), 3);
    EXPECT_TRUE(mManager->getMuxConfig().getSrcMacIsTorMac());
    EXPECT_TRUE(mManager->getMuxConfig().getUseWellKnownMac());

    // Both texts are compared with case, so "tormac" and "Enable" switch the settings off. The
    // source MAC setting really changes this time, which adds one frame update per port: 3 + 3 =
    // 6.
    hset("CONFIG_DB", "MUX_TETHRON|LINK_PROBER", {{"src_mac", "tormac"}, {"use_well_known_mac", "Enable"}});
    tethronMarker();
    EXPECT_FALSE(mManager->getMuxConfig().getSrcMacIsTorMac());
    EXPECT_FALSE(mManager->getMuxConfig().getUseWellKnownMac());
    await("Ethernet0", "handleUseWellKnownMacAddressNotification", 3);
    EXPECT_TRUE(waitFor([&] { return frameUpdates.load() == 6; }));
}

TEST_F(NotificationsTest, ResetSuspendTimerList) {
    start();
    // Commas and spaces both separate names, here mixed in one list.
    hset("CONFIG_DB", "MUX_TETHRON|LINK_PROBER", {{"reset_suspend_timer", "Ethernet0,Ethernet4 Ethernet12"}});
    for (const char* port : {"Ethernet0", "Ethernet4", "Ethernet12"}) {
        EXPECT_EQ(await(port, "handleResetSuspendTimer").size(), 1u) << port;
    }
    std::vector<std::string> order;
    for (const auto& r : mLog.records()) {
        if (r.severity == info && r.message.find(": reset heartbeat suspend timer") != std::string::npos) {
            order.push_back(r.message);
        }
    }
    // The ports are reset in the order of the list. Name order would have put Ethernet12 before
    // Ethernet4.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_NE(order[0].find("Ethernet0:"), std::string::npos);
    EXPECT_NE(order[1].find("Ethernet4:"), std::string::npos);
    EXPECT_NE(order[2].find("Ethernet12:"), std::string::npos);

    // Thousands of names, nearly all of no port.
    std::string list;
    // Makes the names Ethernet1000 to Ethernet5999, with a space after even and a comma after odd
    // values of i. The one real port comes last, so its reset shows that the whole list was gone
    // through.
    for (int i = 0; i < 5000; ++i) list += "Ethernet" + std::to_string(1000 + i) + (i % 2 ? "," : " ");
    list += "Ethernet4";
    hset("CONFIG_DB", "MUX_TETHRON|LINK_PROBER", {{"reset_suspend_timer", list}});
    EXPECT_EQ(await("Ethernet4", "handleResetSuspendTimer", 2).size(), 2u);
    // Still the one reset from the first list, and the port count below shows that unknown names
    // did not make ports.
    EXPECT_EQ(mRecorders.callsOf("Ethernet0", "handleResetSuspendTimer").size(), 1u);
    EXPECT_EQ(mManager->getPortCount(), 3u);
}

TEST_F(NotificationsTest, TimedOscillation) {
    start();
    auto& config = mManager->getMuxConfig();
    // Unlike for LINK_PROBER, a bad number here does not end the entry: the interval stays at 300
    // and the field after it is still applied.
    hset("CONFIG_DB", "MUX_TETHRON|TIMED_OSCILLATION", {{"interval_sec", "abc"}, {"oscillation_enabled", "false"}});
    tethronMarker();
    EXPECT_EQ(config.getOscillationInterval_sec(), 300u);
    EXPECT_FALSE(config.getOscillationEnabled());
    EXPECT_EQ(countAt(warning, "bad lexical cast: "), 1u);
    // The field records of this key are warnings and not info records, one for each of the two
    // fields, including the one that failed.
    EXPECT_EQ(countAt(warning, "key: TIMED_OSCILLATION, Operation: SET, f: "), 2u);

    struct Case {
        const char* interval;
        const char* enabled;
        uint32_t storedInterval;
        bool storedEnabled;
    };
    // The cases share one manager, so each starts from the values the last one left. Just the
    // exact texts "true" and "false" change the flag: "TRUE" leaves it false and "yes" leaves it
    // true. An interval of 120 is raised to 300, 301 is kept, and "-1" wraps to 4294967295.
    const Case cases[] = {
        {"301", "TRUE", 301, false},
        {"120", "true", 300, true},
        {"-1", "yes", 4294967295u, true},
        {"", "false", 4294967295u, false},  // an empty number keeps the old value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        hset("CONFIG_DB", "MUX_TETHRON|TIMED_OSCILLATION",
             {{"interval_sec", c.interval}, {"oscillation_enabled", c.enabled}});
        tethronMarker();
        EXPECT_EQ(config.getOscillationInterval_sec(), c.storedInterval);
        EXPECT_EQ(config.getOscillationEnabled(), c.storedEnabled);
    }
}

TEST_F(NotificationsTest, LogVerbosityAndUnknownKeys) {
    start();
    // The unknown text "verbose" ends at the same level as "warning".
    for (const char* level : {"verbose", "warning"}) {
        SCOPED_TRACE(level);
        mLog.clear();
        // Back to trace in each round, so that finding warning afterwards is the work of this
        // write and not left over from the round before.
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
        hset("CONFIG_DB", "MUX_TETHRON|MUXLOGGER", {{"log_verbosity", level}});
        // The update is logged as fatal, so it gets through whatever level has just been chosen.
        ASSERT_TRUE(waitFor([&] { return countAt(fatal, "Updated log level to: warning") == 1; }));
        EXPECT_EQ(common::MuxLogger::getLogger()->getLevel(), boost::log::trivial::warning);
    }
    common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
    mLog.clear();
    hset("CONFIG_DB", "MUX_TETHRON|MUXLOGGER", {{"log_verbosity", "debug"}});
    ASSERT_TRUE(waitFor([&] { return countAt(fatal, "Updated log level to: debug") == 1; }));

    common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
    mLog.clear();
    hset("CONFIG_DB", "MUX_TETHRON|OTHER", {{"interval_v4", "7"}});
    tethronMarker();
    // The marker came later in the same table, so the entry was seen and passed over without a
    // record; under LINK_PROBER the field would have set the interval to 7.
    EXPECT_EQ(mLog.count("OTHER"), 0u);
    EXPECT_EQ(mManager->getMuxConfig().getTimeoutIpv4_msec(), 100u);
}

// The child hands back a text, empty for success, because a gtest failure inside it would not
// count in the parent. Start-up is written out here, since start() waits for a record that a
// linked logger filters.
TEST_F(NotificationsTest, LogVerbosityIgnoredWhenLinkedToTheLibrary) {
    // Linking is for the life of the process: done in a child.
    auto failure = tethrond_test::inChild([this]() -> std::string {
        auto logger = common::MuxLogger::getLogger();
        logger->initialize("/nonexistent/unused.log", boost::log::trivial::trace, false, true);
        if (!logger->isLinkedToVobs()) return "not linked";
        // Info records are filtered now: the marker alone shows the thread runs.
        hset("CONFIG_DB", "DEVICE_METADATA|localhost", {{"mac", "00:aa:bb:cc:dd:ee"}});
        mManager = std::make_unique<mux::MuxManager>();
        mManager->setLinkManagerFactory(mRecorders.factory<mux::MuxPort>());
        mManager->initialize(false, false);
        hset("CONFIG_DB", "MUX_TETHRON|MUXLOGGER", {{"log_verbosity", "error"}});
        // Records of this key are warnings and pass the filter, so it stands in for
        // tethronMarker(). Being written after the verbosity entry of the same table, it shows
        // that that one has been handled.
        hset("CONFIG_DB", "MUX_TETHRON|TIMED_OSCILLATION", {{"marker", "m"}});
        const bool handled = waitFor([&] { return countAt(warning, "key: TIMED_OSCILLATION, Operation: SET") == 1; });
        // Level and record count are taken before stop(), and the verdict is given after it, so
        // the manager is stopped on each of the outcomes below.
        const auto level = logger->getLevel();
        const size_t updates = mLog.count("Updated log level to");
        stop();
        if (!handled) return "marker not handled";
        if (level != boost::log::trivial::warning) return "level changed";
        if (updates != 0) return "level update logged";
        return "";
    });
    EXPECT_EQ(failure, "");
}

TEST_F(NotificationsTest, MuxCableModeAndReset) {
    start();
    hset("CONFIG_DB", "MUX_CABLE|Ethernet0", {{"pck_loss_data_reset", "reset"}, {"state", "standby"}});
    await("Ethernet0", "handleResetLinkProberPckLossCount");
    // The mode is told before the reset although the reset field was written first: the order of
    // calls does not follow the order of fields. Waiting for the reset, the later of the two, is
    // therefore enough.
    EXPECT_EQ(operations("Ethernet0"),
              (std::vector<std::string>{"handleMuxConfigNotification", "handleResetLinkProberPckLossCount"}));
    EXPECT_EQ(labels("Ethernet0", "handleMuxConfigNotification"), (std::vector<int>{MuxPortConfig::Standby}));

    // A change of a start-up-only field does nothing; a port that does not
    // exist is not made.
    mLog.clear();
    hset("CONFIG_DB", "MUX_CABLE|Ethernet4", {{"server_ipv4", "192.0.2.9/32"}});
    hset("CONFIG_DB", "MUX_CABLE|Ethernet40", {{"state", "active"}});
    hset("CONFIG_DB", "MUX_CABLE|Ethernet12", {{"state", "bogus"}});
    // The three entries are in one table and this is the last, so its call shows that the two
    // before it are done. The unknown mode "bogus" is taken as auto.
    await("Ethernet12", "handleMuxConfigNotification");
    EXPECT_EQ(labels("Ethernet12", "handleMuxConfigNotification"), (std::vector<int>{MuxPortConfig::Auto}));
    EXPECT_EQ(mLog.count("key: Ethernet4,"), 0u);
    // The entry is read and recorded, but the missing port is not made, unlike with the link state
    // tables.
    EXPECT_EQ(mLog.count("key: Ethernet40, Operation: SET, f: state, v: active"), 1u);
    EXPECT_EQ(mManager->findMuxPort("Ethernet40"), nullptr);
    EXPECT_TRUE(mRecorders.callsOf("Ethernet4", "handleMuxConfigNotification").empty());
}

TEST_F(NotificationsTest, LinkStates) {
    start();
    struct Case {
        const char* port;
        const char* value;
        int label;
    };
    // The own port counts only "up" as up; the peer counts only "down" as down.
    const Case own[] = {
        {"Ethernet0", "up", LinkState::Up},
        {"Ethernet4", "down", LinkState::Down},
        {"Ethernet12", "Up", LinkState::Down},
        {"Ethernet16", "", LinkState::Down},  // no port yet: made
    };
    const Case peer[] = {
        {"Ethernet0", "down", LinkState::Down},
        {"Ethernet4", "up", LinkState::Up},
        {"Ethernet12", "unknown", LinkState::Up},
        {"Ethernet20", "", LinkState::Up},
    };
    // The writes go out together and are awaited afterwards. Three ports are in both lists and get
    // one call of each kind, told apart by the operation; Ethernet16 and Ethernet20 are made by
    // their first entry.
    for (const auto& c : own) hset("APPL_DB", std::string("PORT_TABLE:") + c.port, {{"oper_status", c.value}});
    for (const auto& c : peer)
        hset("STATE_DB", std::string("MUX_CABLE_INFO|") + c.port, {{"link_status_peer", c.value}});
    for (const auto& c : own) {
        SCOPED_TRACE(c.port);
        auto calls = await(c.port, "handleVobsLinkStateNotification");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].label, c.label);
    }
    for (const auto& c : peer) {
        SCOPED_TRACE(c.port);
        auto calls = await(c.port, "handlePeerLinkStateNotification");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].label, c.label);
    }
    // An empty value is still a value: it is recorded and taken as down, whereas a missing field
    // is passed over.
    EXPECT_EQ(mLog.count("port: Ethernet16, operation: SET, f: oper_status, v: "), 1u);

    // Entries without the field: no record, no port; the same port going
    // down and up again passes both on, in order.
    hset("APPL_DB", "PORT_TABLE:Ethernet24", {{"speed", "100000"}, {"mtu", "9100"}, {"Oper_Status", "up"}});
    hset("APPL_DB", "PORT_TABLE:Ethernet0", {{"oper_status", "down"}});
    // Each change is awaited before the next write. The hash keeps just its latest value, so a
    // quick down and up could be read as up alone.
    await("Ethernet0", "handleVobsLinkStateNotification", 2);
    hset("APPL_DB", "PORT_TABLE:Ethernet0", {{"oper_status", "up"}});
    await("Ethernet0", "handleVobsLinkStateNotification", 3);
    EXPECT_EQ(labels("Ethernet0", "handleVobsLinkStateNotification"),
              (std::vector<int>{LinkState::Up, LinkState::Down, LinkState::Up}));
    // Ethernet24 was written before the changes of Ethernet0 in the same table, so by now it has
    // been handled and is not merely late.
    EXPECT_EQ(mManager->findMuxPort("Ethernet24"), nullptr);
    EXPECT_EQ(mLog.count("Ethernet24"), 0u);
}

TEST_F(NotificationsTest, ManyLinkChangesArriveInOrder) {
    start();
    // One connection for the 300 writes sends them in a quick burst, so entries can pile up while
    // earlier ones are being handled.
    vobs::DBConnector appDb("APPL_DB", 0);
    std::vector<std::string> ports;
    for (int i = 0; i < 300; ++i) {
        ports.push_back("Ethernet" + std::to_string(i));
        // Odd numbers go up and even ones down, so a value given to the neighbouring port would
        // show. Three of the ports exist already; the others are made on the way.
        appDb.hset("PORT_TABLE:" + ports.back(), "oper_status", i % 2 ? "up" : "down");
    }
    for (int i = 0; i < 300; ++i) {
        auto calls = await(ports[i], "handleVobsLinkStateNotification");
        ASSERT_EQ(calls.size(), 1u) << ports[i];
        EXPECT_EQ(calls[0].label, i % 2 ? LinkState::Up : LinkState::Down) << ports[i];
    }
    // Each recorder sees its own port alone, so the order across ports has to be taken from the
    // log.
    std::vector<std::string> order;
    for (const auto& r : mLog.records()) {
        if (r.severity == warning && r.message.find(": link state: ") != std::string::npos) {
            // Steps back from ": link state: " to the space before it and keeps what follows, for
            // example "Ethernet7: link state: up"; the loop below cuts that at the first colon.
            // Without a space, npos + 1 is 0 and the text is taken from its start.
            order.push_back(r.message.substr(r.message.rfind(' ', r.message.find(": link state: ") - 1) + 1));
        }
    }
    // Exactly one record per write: none was lost, merged or told twice.
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(order[i].substr(0, order[i].find(':')), ports[i]);
    }
}

TEST_F(NotificationsTest, MuxStatesAndResponses) {
    start();
    // Own state of a port not seen yet: made, then told.
    hset("STATE_DB", "MUX_CABLE_TABLE|Ethernet40", {{"state", "active"}});
    EXPECT_EQ(await("Ethernet40", "handleMuxStateNotification")[0].label, MuxState::Active);

    struct Case {
        // The database name, a space, then the table name with its separator, which is '|' in
        // STATE_DB and ':' in APPL_DB.
        const char* table;
        const char* port;
        Fields fields;
        std::vector<std::string> operations;
        std::vector<int> labels;
    };
    // Field names match with case, and an empty or unknown state becomes Unknown. "error" depends
    // on the field: Error for the own state and for response_peer, but Unknown for response in
    // FORWARDING_STATE_RESPONSE. When both responses are present the probe call comes first,
    // whichever field was written first.
    const Case cases[] = {
        {"STATE_DB MUX_CABLE_TABLE|",
         "Ethernet0",
         {{"State", "active"}, {"state", ""}},
         {"handleMuxStateNotification"},
         {MuxState::Unknown}},
        {"STATE_DB MUX_CABLE_TABLE|",
         "Ethernet4",
         {{"state", "error"}},
         {"handleMuxStateNotification"},
         {MuxState::Error}},
        {"APPL_DB MUX_CABLE_RESPONSE_TABLE:",
         "Ethernet12",
         {{"response", "standby"}},
         {"handleProbeMuxStateNotification"},
         {MuxState::Standby}},
        {"APPL_DB FORWARDING_STATE_RESPONSE:",
         "Ethernet0",
         {{"response_peer", "standby"}},
         {"handlePeerMuxStateNotification"},
         {MuxState::Standby}},
        {"APPL_DB FORWARDING_STATE_RESPONSE:",
         "Ethernet4",
         {{"response_peer", "active"}, {"response", "error"}},
         {"handleProbeMuxStateNotification", "handlePeerMuxStateNotification"},
         {MuxState::Unknown, MuxState::Active}},
        {"APPL_DB FORWARDING_STATE_RESPONSE:",
         "Ethernet12",
         {{"response", "active"}, {"response_peer", "error"}},
         {"handleProbeMuxStateNotification", "handlePeerMuxStateNotification"},
         {MuxState::Active, MuxState::Error}},
        {"STATE_DB HW_MUX_CABLE_TABLE_PEER|",
         "Ethernet12",
         {{"state", "failure"}},
         {"handlePeerMuxStateNotification"},
         {MuxState::Unknown}},
    };
    for (const auto& c : cases) {
        const std::string where = c.table;
        const std::string db = where.substr(0, where.find(' '));
        const std::string table = where.substr(where.find(' ') + 1);
        SCOPED_TRACE(table + c.port);
        // Ports appear in several cases and their recorders are not cleared, so just the calls
        // after this number belong to the present one.
        const size_t before = operations(c.port).size();
        hset(db.c_str(), table + c.port, c.fields);
        ASSERT_TRUE(waitFor([&] { return operations(c.port).size() >= before + c.operations.size(); }));
        // A stray call would be posted before the last awaited one.
        auto calls = mRecorders.get(c.port)->snapshot();
        std::vector<std::string> ops;
        std::vector<int> got;
        for (size_t i = before; i < calls.size(); ++i) {
            ops.push_back(calls[i].operation);
            got.push_back(calls[i].label);
        }
        EXPECT_EQ(ops, c.operations);
        EXPECT_EQ(got, c.labels);
    }

    // A response for a port that does not exist is dropped.
    mLog.clear();
    hset("APPL_DB", "MUX_CABLE_RESPONSE_TABLE:Ethernet44", {{"response", "active"}});
    hset("APPL_DB", "MUX_CABLE_RESPONSE_TABLE:Ethernet0", {{"response", "active"}});
    // No case above gave Ethernet0 a probe call, so the first one must come from this write. It
    // follows the Ethernet44 entry in the same table, which has therefore been handled.
    await("Ethernet0", "handleProbeMuxStateNotification");
    EXPECT_EQ(mLog.count("port: Ethernet44, operation: SET, f: response, v: active"), 1u);
    EXPECT_EQ(mManager->findMuxPort("Ethernet44"), nullptr);
}

TEST_F(NotificationsTest, DefaultRoutes) {
    start();
    // Neither of these two is a default route. The first has a state field and is refused with a
    // fatal record; the second lacks the field and is passed over without one.
    hset("STATE_DB", "ROUTE_TABLE|203.0.113.0/24", {{"state", "ok"}});
    hset("STATE_DB", "ROUTE_TABLE|198.51.100.0/24", {{"nexthop", "ok"}});
    hset("STATE_DB", "ROUTE_TABLE|::/0", {{"state", "ok"}});
    // A single call, from the IPv6 default route: the two other routes told the ports nothing.
    EXPECT_EQ(await("Ethernet0", "handleDefaultRouteStateNotification").size(), 1u);
    // IPv4 decides: still none.
    EXPECT_EQ(mLog.count("Default route state: na"), 1u);
    EXPECT_EQ(countAt(fatal, "Received Invalid IP: 203.0.113.0/24"), 1u);
    EXPECT_EQ(mLog.count("198.51.100.0/24"), 0u);
    // Now the IPv4 default route is there too, the ports are told a second time and the state
    // turns from na to ok.
    hset("STATE_DB", "ROUTE_TABLE|0.0.0.0/0", {{"state", "ok"}});
    EXPECT_EQ(await("Ethernet0", "handleDefaultRouteStateNotification", 2).size(), 2u);
    EXPECT_EQ(mLog.count("Default route state: ok"), 1u);
    EXPECT_EQ(mLog.count("key: 0.0.0.0/0, operation: SET, field: state, value: ok"), 1u);
}

TEST_F(NotificationsTest, TrafficShift) {
    start();
    struct Case {
        const char* value;
        int mode;
        const char* flag;
    };
    // Just the exact text "true" puts the ports in standby; "True" counts as false and gives auto.
    const Case cases[] = {
        {"true", MuxPortConfig::Standby, "1"}, {"True", MuxPortConfig::Auto, "0"}, {"false", MuxPortConfig::Auto, "0"}};
    // Calls pile up over the rounds, so round n expects n in total with the newest at the end. The
    // third round brings auto again and is told all the same.
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        mLog.clear();
        ++n;
        hset("CONFIG_DB", "BGP_DEVICE_GLOBAL|STATE", {{"tsa_enabled", c.value}});
        for (const char* port : {"Ethernet0", "Ethernet4", "Ethernet12"}) {
            auto calls = await(port, "handleMuxConfigNotification", n);
            ASSERT_EQ(calls.size(), n) << port;
            EXPECT_EQ(calls.back().label, c.mode) << port;
        }
        // One warning for each of the three ports; mLog is cleared in each round, so this number
        // does not grow.
        EXPECT_EQ(
            countAt(warning, std::string("configuring mux mode due to CONFIG DB tsa_enable notification: ") + c.flag),
            3u);
    }
}

TEST_F(NotificationsTest, TrafficShiftWithoutPorts) {
    // The braces give an empty list, not the default of three ports.
    start({});
    hset("CONFIG_DB", "BGP_DEVICE_GLOBAL|STATE", {{"tsa_enabled", "true"}});
    // With no port there is no call to wait for; this record shows that the entry was read, so the
    // zero count after it means something.
    ASSERT_TRUE(
        waitFor([&] { return mLog.count("key: STATE, operation: SET, field: tsa_enabled, value: true") == 1; }));
    EXPECT_EQ(mLog.count("tsa_enable notification"), 0u);
    EXPECT_EQ(mManager->getPortCount(), 0u);
}

}  // namespace
