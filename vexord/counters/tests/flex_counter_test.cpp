// One group: its settings, its registrations and its polling thread.
#include "flex_counter_fixture.h"

namespace vexord_test {
namespace {

using Fv = std::vector<vobs::FieldValueTuple>;

// Two stages on one live group. In plain read mode the hash follows the vendor's counter and the
// vendor keeps its 22; after the mode change, the poll that reads 33 also sets it to zero.
TEST_F(FlexCounterTest, PollsChangingCountersAndReadAndClearClearsThem) {
    auto polls = counter();
    auto g = group("PORT_STAT", polls);
    g->addCounter(portVid(0), m_ports[0], {{"PORT_COUNTER_ID_LIST", kInOctets}});
    g->addCounterPlugin({{"POLL_INTERVAL", "100"}, {"FLEX_COUNTER_STATUS", "enable"}});

    for (uint64_t value : {11u, 22u}) {
        setCounter(SAI_OBJECT_TYPE_PORT, m_ports[0], SAI_PORT_STAT_IF_IN_OCTETS, value);
        EXPECT_TRUE(await([&] { return countersField(*m_db, portVid(0), kInOctets) == std::to_string(value); }))
            << "waiting for " << value;
    }
    EXPECT_EQ(vendorCounter(SAI_OBJECT_TYPE_PORT, m_ports[0], SAI_PORT_STAT_IF_IN_OCTETS), 22u) << "read, not cleared";

    // The group is already polling here: an entry with one field changes that setting and leaves
    // interval and status as they were.
    g->addCounterPlugin({{"STATS_MODE", "STATS_MODE_READ_AND_CLEAR"}});
    setCounter(SAI_OBJECT_TYPE_PORT, m_ports[0], SAI_PORT_STAT_IF_IN_OCTETS, 33);
    EXPECT_TRUE(
        await([&] { return vendorCounter(SAI_OBJECT_TYPE_PORT, m_ports[0], SAI_PORT_STAT_IF_IN_OCTETS) == 0; }));
}

TEST_F(FlexCounterTest, PluginRunsOncePerPollOverTheContextVids) {
    const std::string sha = loadRecorder("port");
    auto polls = counter();
    auto g = group("PORT_STAT", polls);
    // Port 1 goes in before port 0, so that the expected key order can be told from the order of
    // the ports.
    g->addCounter(portVid(1), m_ports[1], {{"PORT_COUNTER_ID_LIST", kInOctets}});
    g->addCounter(portVid(0), m_ports[0], {{"PORT_COUNTER_ID_LIST", kInOctets}});
    g->addCounterPlugin({{"POLL_INTERVAL", "100"}, {"PORT_PLUGIN_LIST", sha}, {"FLEX_COUNTER_STATUS", "enable"}});
    ASSERT_TRUE(await([&] { return *polls >= 3; }));
    g.reset();  // joins the thread: no poll after this

    auto runs = pluginRuns();
    EXPECT_EQ(runs.size(), size_t(polls->load()));
    // Recorder lines read tag|keys|arguments, here "port|<VID 1>,<VID 0>|2,COUNTERS,100,''". The
    // keys are bare VIDs without the table name; the arguments start with database index, table
    // name and interval.
    const std::string expected = "port|" + key(portVid(1)) + "," + key(portVid(0)) + "|" +
                                 std::to_string(zuvex::testing::RedisServer::dbIndex("COUNTERS_DB")) +
                                 ",COUNTERS,100,''";
    for (const auto& run : runs) EXPECT_EQ(run, expected);
    // Bulk objects in the order of their registration; every run saw this
    // poll's counters already flushed.
    EXPECT_FALSE(m_db->hgetall("COUNTERS:" + key(portVid(1))).empty());
}

// Groups that must stay idle next to one that polls at the same interval.
struct IdleCase {
    const char* what;
    Fv settings;
    bool withObject;
};

TEST_F(FlexCounterTest, IdleGroupsNeverPoll) {
    const Fv counters = {{"PORT_COUNTER_ID_LIST", kInOctets}};
    // The status must be exactly "enable", so "Enable" leaves the group disabled. Fields apply in
    // the order given, duplicates included: in the last case the later "disable" wins over the
    // "enable" before it.
    const std::vector<IdleCase> cases = {
        {"disabled", {{"POLL_INTERVAL", "10"}}, true},
        {"enabled in capitals", {{"POLL_INTERVAL", "10"}, {"FLEX_COUNTER_STATUS", "Enable"}}, true},
        {"without objects", {{"POLL_INTERVAL", "10"}, {"FLEX_COUNTER_STATUS", "enable"}}, false},
        {"interval 0", {{"POLL_INTERVAL", "0"}, {"FLEX_COUNTER_STATUS", "enable"}}, true},
        {"disabled again",
         {{"POLL_INTERVAL", "10"}, {"FLEX_COUNTER_STATUS", "enable"}, {"FLEX_COUNTER_STATUS", "disable"}},
         true},
    };
    std::vector<std::pair<std::shared_ptr<vexord::FlexCounter>, std::shared_ptr<std::atomic<int>>>> idle;
    for (size_t i = 0; i < cases.size(); i++) {
        auto polls = counter();
        auto g = group("IDLE" + std::to_string(i), polls);
        if (cases[i].withObject) g->addCounter(portVid(i), m_ports[i], counters);
        g->addCounterPlugin(cases[i].settings);
        idle.emplace_back(g, polls);
    }
    // The control group replaces a fixed sleep: once it has made five polls at 10 ms, an idle
    // group with the same interval would have had time to poll too. It takes port 7, apart from
    // ports 0 to 4 of the cases, so the hash checks below are not disturbed.
    auto polls = counter();
    auto control = group("CONTROL", polls);
    control->addCounter(portVid(7), m_ports[7], counters);
    control->addCounterPlugin({{"POLL_INTERVAL", "10"}, {"FLEX_COUNTER_STATUS", "enable"}});
    ASSERT_TRUE(await([&] { return *polls >= 5; }));
    for (size_t i = 0; i < cases.size(); i++) EXPECT_EQ(*idle[i].second, 0) << cases[i].what;
    for (size_t i = 0; i < cases.size(); i++) EXPECT_TRUE(m_db->hgetall("COUNTERS:" + key(portVid(i))).empty());
}

// The expected sleep is the interval minus (duration modulo interval). With interval 100, a poll
// of 30 leaves 70 and one of 250 leaves 50, while the exact multiples 200 and 100 leave a full
// 100, not 0.
TEST_F(FlexCounterTest, SleepIsTheRestOfTheIntervalAfterEachPoll) {
    // Each poll reads the clock at its start and its end; the end lies the
    // poll's scripted duration after the start.
    auto base = std::chrono::steady_clock::now();
    auto reads = std::make_shared<std::atomic<int>>(0);
    const std::vector<int> durations = {30, 250, 200, 100};
    auto clock = [=] {
        // Read n belongs to poll n / 2; an even n is its start, an odd one its end. Read 3 thus
        // gives poll 1 and 10250 ms, 250 after that poll's start at 10000. Polls beyond the
        // scripted four last 0 ms.
        int n = (*reads)++;
        int poll = n / 2;
        int extra = (n % 2 && poll < int(durations.size())) ? durations[poll] : 0;
        return base + std::chrono::milliseconds(10000 * poll + extra);
    };
    // The polling thread's callback captures both by reference, so they are declared before the
    // group and outlive it. The mutex is needed as long as that thread runs.
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    auto g = group("TIMED");
    g->setPollTiming(clock, [&](uint32_t duration, uint32_t sleep) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(duration, sleep);
    });
    g->addCounter(portVid(0), m_ports[0], {{"PORT_COUNTER_ID_LIST", kInOctets}});
    g->addCounterPlugin({{"POLL_INTERVAL", "100"}, {"FLEX_COUNTER_STATUS", "enable"}});
    ASSERT_TRUE(await([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size() >= durations.size();
    }));
    // Joining the thread allows the unlocked access below. The resize then drops polls recorded
    // beyond the fourth while this thread was waiting.
    g.reset();
    seen.resize(durations.size());
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{30, 70}, {250, 50}, {200, 100}, {100, 100}}));
}

TEST_F(FlexCounterTest, GroupDestroyedDuringItsSleepIsJoinedAtOnce) {
    auto polls = counter();
    auto g = group("HOURLY", polls);
    g->addCounter(portVid(0), m_ports[0], {{"PORT_COUNTER_ID_LIST", kInOctets}});
    g->addCounterPlugin({{"POLL_INTERVAL", "3600000"}, {"FLEX_COUNTER_STATUS", "enable"}});
    // The interval is an hour. Once the first poll is counted, nearly all of it is still to be
    // slept, so the 10 second bound below tells a thread that was woken from one that slept it
    // out.
    ASSERT_TRUE(await([&] { return *polls == 1; }));
    auto start = std::chrono::steady_clock::now();
    g.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(*polls, 1);
}

TEST_F(FlexCounterTest, BadSettingsAreLoggedAndTheRestOfTheEntryApplied) {
    zuvex::testing::SyslogCapture log;
    const std::string sha = loadRecorder("port");
    auto polls = counter();
    auto g = group("PORT_STAT", polls);
    g->addCounter(portVid(0), m_ports[0], {{"PORT_COUNTER_ID_LIST", kInOctets}});
    // Fields are applied one after another, so a bad one costs only itself. The good interval and
    // "enable" come last, which means the first poll already runs with the final settings. "-1"
    // wraps to 4294967295, the largest 32-bit value, over 49 days in milliseconds.
    g->addCounterPlugin({{"POLL_INTERVAL", "abc"},
                         {"POLL_INTERVAL", "99999999999"},
                         {"FLEX_COUNTER_STATUS", "Enable"},
                         {"BULK_CHUNK_SIZE", "x1"},
                         {"NO_SUCH_FIELD", "1"},
                         {"STATS_MODE", "READ"},
                         {"PORT_PLUGIN_LIST", sha + ",0123456789012345678901234567890123456789"},
                         {"POLL_INTERVAL", "-1"},
                         {"FLEX_COUNTER_STATUS", "enable"}});
    // "-1" is the largest interval: one poll, then a very long sleep.
    ASSERT_TRUE(await([&] { return !pluginRuns().empty(); }));
    EXPECT_EQ(pluginRuns().at(0), "port|" + key(portVid(0)) + "|2,COUNTERS,4294967295,''");
    for (const char* line :
         {"Invalid poll interval abc", "Invalid poll interval 99999999999",
          "Input value Enable is not supported for Flex counter status", "Invalid bulk chunk size x1",
          "Field is not supported NO_SUCH_FIELD", "Input value READ is not supported for Flex counter stats mode",
          "Caught exception while running Redis lua script: "})
        EXPECT_NE(log.waitFor(line), "") << line;
    // Redis answers NOSCRIPT to a hash it has no script for. The second hash in the plug-in list
    // has the right length but was not loaded, and its failure does not keep the first from
    // running.
    EXPECT_NE(log.waitFor("NOSCRIPT"), "") << "the unloaded plug-in's error reply";
}

TEST_F(FlexCounterTest, RegistrationSkipsWhatItCannotApply) {
    zuvex::testing::SyslogCapture log;
    auto g = group("PORT_STAT");
    const sai_object_id_t lag = vidOf(SAI_OBJECT_TYPE_LAG, 1);
    // Of the four fields one is applied: the first names an unknown counter, the second belongs to
    // queues, the third to group settings, and the last is valid for a port.
    g->addCounter(portVid(0), m_ports[0],
                  {{"PORT_COUNTER_ID_LIST", "SAI_PORT_STAT_NO_SUCH_COUNTER"},
                   {"QUEUE_COUNTER_ID_LIST", "SAI_QUEUE_STAT_PACKETS"},
                   {"STATS_MODE", "STATS_MODE_READ"},
                   {"PORT_DEBUG_COUNTER_ID_LIST", kInOctets}});
    g->removeCounter(lag);
    // An unknown object type in the VID is thrown to the caller, unlike the bad fields and the
    // removal above, which are only logged.
    EXPECT_THROW(g->addCounter(0x7700000000000001ull, m_ports[1], {{"PORT_COUNTER_ID_LIST", kInOctets}}),
                 std::runtime_error);
    EXPECT_FALSE(g->isEmpty()) << "the debug counter field registered the port";

    setCounter(SAI_OBJECT_TYPE_PORT, m_ports[0], SAI_PORT_STAT_IF_IN_OCTETS, 5);
    g->addCounterPlugin({{"POLL_INTERVAL", "20"}, {"FLEX_COUNTER_STATUS", "enable"}});
    EXPECT_TRUE(await([&] { return countersField(*m_db, portVid(0), kInOctets) == "5"; }));
    for (const char* line :
         {"field PORT_COUNTER_ID_LIST not applied to Port Counter",
          "Object type and field combination is not supported, object type SAI_OBJECT_TYPE_PORT, field "
          "QUEUE_COUNTER_ID_LIST",
          "Object type and field combination is not supported, object type SAI_OBJECT_TYPE_PORT, field STATS_MODE",
          "Object type for removal not supported, SAI_OBJECT_TYPE_LAG"})
        EXPECT_NE(log.waitFor(line), "") << line;
}

// Removing an object deletes its counters only where its rates are kept too.
struct RemovalCase {
    sai_object_type_t type;
    const char* pluginField;  // creates the context
    const char* suffix;
};

// Neither object is ever registered: removal works from the VID alone, once the group has a
// context for the object's type.
TEST_F(FlexCounterTest, RemovalDeletesCountersAndBothRatesKeys) {
    const std::vector<RemovalCase> cases = {
        {SAI_OBJECT_TYPE_ROUTER_INTERFACE, "RIF_PLUGIN_LIST", ":RIF"},
        {SAI_OBJECT_TYPE_COUNTER, "FLOW_COUNTER_PLUGIN_FIELD", ":TRAP"},
    };
    const std::string sha = loadRecorder("any");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        auto g = group("G");
        const sai_object_id_t v = vidOf(c.type, 7), other = vidOf(c.type, 8);
        for (sai_object_id_t x : {v, other})
            for (const std::string& k : {"COUNTERS:" + key(x), "RATES:" + key(x), "RATES:" + key(x) + c.suffix})
                m_db->hset(k, "f", "1");
        g->removeCounter(v);
        EXPECT_TRUE(m_db->exists("COUNTERS:" + key(v))) << "no context yet: nothing removed";
        // The group gets neither an interval nor "enable", so the script itself is not run; naming
        // it is enough for the removal below to take effect.
        g->addCounterPlugin({{c.pluginField, sha}});
        g->removeCounter(v);
        EXPECT_FALSE(m_db->exists("COUNTERS:" + key(v)));
        EXPECT_FALSE(m_db->exists("RATES:" + key(v)));
        EXPECT_FALSE(m_db->exists("RATES:" + key(v) + c.suffix));
        EXPECT_TRUE(m_db->exists("COUNTERS:" + key(other)));
        EXPECT_TRUE(m_db->exists("RATES:" + key(other) + c.suffix));
        // FLUSHDB leaves the script cache of Redis alone, so the hash loaded before the loop stays
        // good for the second case.
        m_db->flushdb();
    }
}

TEST_F(FlexCounterTest, PollingGoesOnAfterLosingRedis) {
    zuvex::testing::SyslogCapture log;
    auto g = group("PORT_STAT");
    g->addCounter(portVid(0), m_ports[0], {{"PORT_COUNTER_ID_LIST", kInOctets}});
    g->addCounterPlugin({{"POLL_INTERVAL", "20"}, {"FLEX_COUNTER_STATUS", "enable"}});
    setCounter(SAI_OBJECT_TYPE_PORT, m_ports[0], SAI_PORT_STAT_IF_IN_OCTETS, 1);
    ASSERT_TRUE(await([&] { return countersField(*m_db, portVid(0), kInOctets) == "1"; }));

    // Seeing 1 first proves the group had a working connection to lose. The 2 is set after the
    // restart, so it can be written only by a poll that has connected again.
    m_redis->restart();
    setCounter(SAI_OBJECT_TYPE_PORT, m_ports[0], SAI_PORT_STAT_IF_IN_OCTETS, 2);
    // The fixture's m_db was connected to the server before its restart, so the check opens a
    // connection of its own.
    vobs::DBConnector db("COUNTERS_DB", 0);
    EXPECT_TRUE(await([&] { return countersField(db, portVid(0), kInOctets) == "2"; }));
}

TEST_F(FlexCounterTest, AnUnreachableCountersDatabaseIsLoggedAndTriedAgainEachPoll) {
    zuvex::testing::SyslogCapture log;
    auto polls = counter();
    auto g = std::make_shared<vexord::FlexCounter>("NOWHERE", m_sai, "NO_SUCH_DB", false);
    // The callback is called for failed polls too, so a count of 3 shows that the thread lives
    // through the failures. It holds its own copy of the shared pointer, which keeps the counter
    // valid for the thread.
    g->setPollTiming(nullptr, [polls](uint32_t, uint32_t) { ++*polls; });
    g->addCounter(portVid(0), m_ports[0], {{"PORT_COUNTER_ID_LIST", kInOctets}});
    g->addCounterPlugin({{"POLL_INTERVAL", "10"}, {"FLEX_COUNTER_STATUS", "enable"}});
    ASSERT_TRUE(await([&] { return *polls >= 3; }));
    g.reset();
    EXPECT_GE(countLines(log, "FC NOWHERE: poll failed, reconnecting before the next poll"), 3u);
}

}  // namespace
}  // namespace vexord_test
