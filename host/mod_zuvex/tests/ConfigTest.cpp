// Configuration handed to the host: exact config_start / config_line /
// config_end sequences for database states, and how keyspace
// notifications and the wait for SYSTEM_READY move them.
#include "ZuvexFixture.h"

namespace zuvex::sflow::testing {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One database state and the host calls it must lead to. The collectors are pairs of key suffix
// and hash fields, and expected holds both startup sequences one after the other, so a missing or
// extra sequence fails as well as a wrong line.
struct ConfigCase {
    const char* name;
    Fields global;  // SFLOW|global; empty: no such key
    std::vector<std::pair<std::string, Fields>> collectors;
    std::vector<std::string> expected;
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

// The number after "end:" is the count of collector lines in that sequence. A sequence without
// even a polling line is what the host gets while sampling is off.
const std::vector<std::string> NOTHING{"start", "end:0"};
const std::vector<std::string> POLLING_ONLY{"start", "line:polling=30", "end:0"};

// The first list is taken by value, so appending to it leaves the shared constants above unchanged
// for the other cases.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ConfigSequenceTest : public SeededTest, public ::testing::WithParamInterface<ConfigCase> {};

// The first sequence follows the port indexes (collectors not read yet), the
// second the collectors' settings.
TEST_P(ConfigSequenceTest, DatabaseStateGivesTheseLines) {
    const ConfigCase& tc = GetParam();
    // HSET only merges fields into an existing hash, so the key is deleted first. Otherwise
    // earlier fields could survive into the case, and an empty global would not mean an absent
    // key.
    cli->del(CONFIG_DB, "SFLOW|global");
    if (!tc.global.empty()) cli->hset(CONFIG_DB, "SFLOW|global", tc.global);
    // All keys are in place before start(), so the module meets them in its first reads and not
    // through keyspace notifications.
    for (auto& [name, fields] : tc.collectors) cli->hset(CONFIG_DB, "SFLOW_COLLECTOR|" + name, fields);
    start();
    EXPECT_EQ(joined(host->rec().configText()), joined(tc.expected));
}

const Fields UP{{"admin_state", "up"}, {"polling_interval", "30"}};

// A port that is absent or 0 becomes 6343, while 70000 (above 65535) or a host name drops the
// collector, so the second sequence repeats "end:0". The "default" VRF is sent as an empty last
// part. In the two-collector case c2 is written first but c1 is expected first, so the order does
// not follow insertion. With the global key down or absent, even a valid collector is left out.
INSTANTIATE_TEST_SUITE_P(
    States, ConfigSequenceTest,
    ::testing::Values(
        ConfigCase{"NoCollectors", UP, {}, POLLING_ONLY},
        ConfigCase{"PortAbsent",
                   UP,
                   {{"c1", {{"collector_ip", "192.0.2.10"}}}},
                   concat(POLLING_ONLY, {"start", "line:polling=30", "line:collector=192.0.2.10/6343/", "end:1"})},
        ConfigCase{"PortZero",
                   UP,
                   {{"c1", {{"collector_ip", "192.0.2.10"}, {"collector_port", "0"}}}},
                   concat(POLLING_ONLY, {"start", "line:polling=30", "line:collector=192.0.2.10/6343/", "end:1"})},
        ConfigCase{"PortTooLarge",
                   UP,
                   {{"c1", {{"collector_ip", "192.0.2.10"}, {"collector_port", "70000"}}}},
                   concat(POLLING_ONLY, POLLING_ONLY)},
        ConfigCase{"HostName",
                   UP,
                   {{"c1", {{"collector_ip", "collector.example.net"}, {"collector_port", "6400"}}}},
                   concat(POLLING_ONLY, POLLING_ONLY)},
        ConfigCase{"DefaultVrf",
                   UP,
                   {{"c1", {{"collector_ip", "192.0.2.10"}, {"collector_vrf", "default"}}}},
                   concat(POLLING_ONLY, {"start", "line:polling=30", "line:collector=192.0.2.10/6343/", "end:1"})},
        ConfigCase{
            "AgentAndTwoCollectors",
            {{"admin_state", "up"}, {"agent_id", "Loopback0"}, {"polling_interval", "30"}},
            {{"c2", {{"collector_ip", "2001:db8::5"}, {"collector_vrf", "mgmt"}}},
             {"c1", {{"collector_ip", "198.51.100.7"}, {"collector_port", "6400"}}}},
            {"start", "line:agent=Loopback0", "line:polling=30", "end:0", "start", "line:agent=Loopback0",
             "line:polling=30", "line:collector=198.51.100.7/6400/", "line:collector=2001:db8::5/6343/mgmt", "end:2"}},
        ConfigCase{"Down",
                   {{"admin_state", "down"}, {"polling_interval", "30"}},
                   {{"c1", {{"collector_ip", "192.0.2.10"}}}},
                   concat(NOTHING, NOTHING)},
        ConfigCase{"GlobalDeleted", {}, {{"c1", {{"collector_ip", "192.0.2.10"}}}}, concat(NOTHING, NOTHING)}),
    [](const auto& info) { return std::string(info.param.name); });

class KeyspaceTest : public SeededTest {
protected:
    // The collector is stored before start() and the startup sequences are then discarded, so a
    // later nextConfig() returns only what a change in the test caused.
    void SetUp() override {
        SeededTest::SetUp();
        cli->hset(CONFIG_DB, "SFLOW_COLLECTOR|c1", {{"collector_ip", "192.0.2.10"}});
        start();
        host->rec().config.clear();
    }
    // Ticks until a config_end arrives after a change made in the database.
    std::vector<std::string> nextConfig(int ticks = 6) {
        // The first pump delivers the notification, the ticks let the module act on it, and the
        // last pump lets a sequence that has begun reach its end. If nothing arrives within the
        // given ticks the result is empty and the caller's comparison fails. The record is cleared
        // so that calls can follow one another.
        host->pumpQuiet();
        for (int i = 0; i < ticks && host->rec().config.empty(); i++) cycle();
        host->pumpQuiet();
        auto out = host->rec().configText();
        host->rec().config.clear();
        return out;
    }
};

TEST_F(KeyspaceTest, CollectorsFollowTheirKeys) {
    // One changed key makes the module send the whole configuration again: c1 is repeated with its
    // default port beside the new c2, and the count rises to 2.
    cli->hset(CONFIG_DB, "SFLOW_COLLECTOR|c2", {{"collector_ip", "203.0.113.9"}, {"collector_port", "7000"}});
    EXPECT_EQ(joined(nextConfig()), joined({"start", "line:polling=30", "line:collector=192.0.2.10/6343/",
                                            "line:collector=203.0.113.9/7000/", "end:2"}));
    cli->del(CONFIG_DB, "SFLOW_COLLECTOR|c1");
    EXPECT_EQ(joined(nextConfig()), joined({"start", "line:polling=30", "line:collector=203.0.113.9/7000/", "end:1"}));
    EXPECT_TRUE(seen("zuvex collector removed c1"));
}

TEST_F(KeyspaceTest, GlobalSettingsFollowTheirKey) {
    // Turning sampling down removes the collector line too, although the key of c1 stays. It comes
    // back with the next "up", without being written again.
    cli->hset(CONFIG_DB, "SFLOW|global", {{"admin_state", "down"}});
    EXPECT_EQ(joined(nextConfig()), joined(NOTHING));
    cli->hset(CONFIG_DB, "SFLOW|global", {{"admin_state", "up"}, {"polling_interval", "5"}});
    EXPECT_EQ(joined(nextConfig()), joined({"start", "line:polling=5", "line:collector=192.0.2.10/6343/", "end:1"}));
    cli->del(CONFIG_DB, "SFLOW|global");
    EXPECT_EQ(joined(nextConfig()), joined(NOTHING));
    // Deleting the key also puts the interval back from 5 to 20. The sequence has no polling line
    // at that point, so only the debug line shows this.
    EXPECT_TRUE(seen("zuvex sflow_polling 5 -> 20"));
}

using StepTest = SeededTest;

TEST_F(StepTest, SystemReadyUpEndsTheWait) {
    // The test neither moves the clock nor writes SYSTEM_READY, so the seeded state has to end the
    // wait. The absent timeout line shows that the 60 seconds did not.
    host->settings().zuvex_waitReady = 60;
    loadModule();
    ASSERT_TRUE(runUntilRun());
    EXPECT_TRUE(seen("zuvex getSystemReady()"));
    EXPECT_TRUE(seen("zuvex system_ready 0 -> 1"));
    EXPECT_FALSE(seen("waitReady timeout"));
}

TEST_F(StepTest, WaitReadyTimesOutOnTheHostClock) {
    cli->hset(STATE_DB, "SYSTEM_READY|SYSTEM_STATE", {{"Status", "DOWN"}});
    host->settings().zuvex_waitReady = 5;
    loadModule();
    // Eight ticks are more than the limit of 5, yet the metadata is not read: the wait is measured
    // on the host clock, not in ticks.
    cycles(8);
    EXPECT_TRUE(seen("zuvex getSystemReady()"));
    EXPECT_FALSE(seen("zuvex db_getMeta"));
    // Four of the five seconds have passed here, so the module must still wait. The one second
    // added below reaches the limit exactly, and that is enough to end it.
    host->setClock(host->clock() + 4);
    cycles(2);
    EXPECT_FALSE(seen("zuvex db_getMeta"));
    host->setClock(host->clock() + 1);
    size_t mark = debugMark();
    ASSERT_TRUE(runUntilRun());
    EXPECT_TRUE(seen("zuvex: waitReady timeout after 5 seconds", mark));
}

TEST_F(StepTest, WaitReadyZeroNeverAsks) {
    // The wait setting is left as the fixture has it. The expected "after 0 seconds" line shows
    // that the timeout path is taken at once, without a query.
    loadModule();
    ASSERT_TRUE(runUntilRun());
    EXPECT_FALSE(seen("zuvex getSystemReady()"));
    EXPECT_TRUE(seen("zuvex: waitReady timeout after 0 seconds"));
}

TEST_F(StepTest, LagEventWhileReadingIndexesStillEndsInRun) {
    loadModule();
    // The loop stops at the first tick that reports a port, since further ticks could finish the
    // index reads before the event is injected.
    for (int i = 0; i < 20 && !seen("zuvex db_portNamesCB: new port"); i++) cycle();
    ASSERT_TRUE(seen("zuvex db_portNamesCB: new port"));
    // Now in GET_IFINDEX_MAP with both ports queued; the event's reply sets RUN.
    cli->hset(CONFIG_DB, "PORTCHANNEL_MEMBER|PortChannel1|Ethernet0", {{"NULL", "NULL"}});
    ASSERT_TRUE(host->pumpUntil([&] { return seen("zuvex dbEvt_lagOp"); }));
    host->pumpQuiet();
    // Only a few ticks are allowed because the event's reply already moves the state. The cycles
    // after it give the queued index reads time to complete.
    ASSERT_TRUE(runUntilRun(3));
    cycles(4);
    // The queued indexes were still read.
    EXPECT_EQ(host->adaptor("Ethernet0")->selectionPriority, 5u);
    EXPECT_EQ(host->adaptor("Ethernet4")->selectionPriority, 6u);
    EXPECT_STREQ(host->adaptor("Ethernet4")->alias, "Ethernet4");
}

}  // namespace
}  // namespace zuvex::sflow::testing
