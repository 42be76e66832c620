// Malformed flex-counter input against a running synchroniser, through the
// database tables and through the requests of both modes: it is logged and
// skipped, the switch is never asked to shut down, the next valid entry is
// polled. And the polling threads end with the synchroniser.
#include "vexord_fixture.h"

#include <dirent.h>
#include <vobs/util.h>

#include <fstream>

namespace vexord_test {
namespace {

// Set before the logger first writes, so every line reaches the capture.
const bool g_syslogReady = (vexordSyslog(), true);

using FV = std::vector<vobs::FieldValueTuple>;

// How the input reaches the synchroniser.
enum class Road { SyncRequests, AsyncRequests, Tables };

// The parameter decides two things at once: the mode the synchroniser starts in and how send()
// hands over an entry. One test body covers the three roads, and a check that holds on some of
// them has to ask GetParam().
class VexordFlexCounterInputTest : public VexordTest, public ::testing::WithParamInterface<Road> {
protected:
    static constexpr int kCountersDb = 2;

    void SetUp() override {
        VexordTest::SetUp();
        // The table road runs in asynchronous mode too, since only SyncRequests selects the
        // synchronous one.
        start(GetParam() == Road::SyncRequests ? SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC
                                               : SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);
        if (GetParam() == Road::SyncRequests)
            createSwitch();
        else
            m_client->set(switchKey(), {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "create");
        // Gets are answered in every mode; this one also waits out the create.
        FV out;
        ASSERT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_PORT_LIST", "4:null"}}, &out), SAI_STATUS_SUCCESS);
        // The answer has the form "4:oid,oid,oid,oid". Cutting two characters drops the count and
        // its colon, which works only while the count has one digit.
        m_ports = vobs::tokenize(out.at(0).second.substr(2), ',');
        ASSERT_EQ(m_ports.size(), 4u);
        m_flexDb = std::make_unique<vobs::DBConnector>("FLEX_COUNTER_DB", 0);
        // Both tables are handed the bare connector pointer, so m_flexDb has to outlive them;
        // TearDown() and the order of the members see to that.
        m_groups = std::make_unique<vobs::ProducerTable>(m_flexDb.get(), "FLEX_COUNTER_GROUP_TABLE");
        m_counters = std::make_unique<vobs::ProducerTable>(m_flexDb.get(), "FLEX_COUNTER_TABLE");
    }

    void TearDown() override {
        m_counters.reset();
        m_groups.reset();
        m_flexDb.reset();
        VexordTest::TearDown();
    }

    // Group settings or an object entry by the road of the test; the
    // answer in synchronous mode, success elsewhere.
    sai_status_t send(const std::string& key, const FV& fvs, bool group) {
        switch (GetParam()) {
            case Road::SyncRequests:
                return call(key, group ? "set_counter_group" : "start_poll", fvs);
            case Road::AsyncRequests:
                m_client->set(key, fvs, group ? "set_counter_group" : "start_poll");
                return SAI_STATUS_SUCCESS;
            case Road::Tables:
                (group ? m_groups : m_counters)->set(key, fvs);
                return SAI_STATUS_SUCCESS;
        }
        return SAI_STATUS_FAILURE;
    }

    // The vendor side knows a port by its RID, the database by its VID, hence the translation. A
    // failed ASSERT in here leaves this helper only; the calling test goes on.
    void setInOctets(const std::string& vid, uint64_t value) {
        ASSERT_TRUE(saistub::setCounter(saistub::objectKey(SAI_OBJECT_TYPE_PORT, ridOf(vid)),
                                        SAI_PORT_STAT_IF_IN_OCTETS, value));
    }
    // A hash or field that is absent reads as an empty string, so "" stands for a port that was
    // not written.
    std::string inOctets(const std::string& vid) {
        return hgetall(kCountersDb, "COUNTERS:" + vid)["SAI_PORT_STAT_IF_IN_OCTETS"];
    }
    bool awaitInOctets(const std::string& vid, const std::string& value) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (inOctets(vid) != value) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::vector<std::string> m_ports;
    std::unique_ptr<vobs::DBConnector> m_flexDb;
    std::unique_ptr<vobs::ProducerTable> m_groups;
    std::unique_ptr<vobs::ProducerTable> m_counters;
};

// Sets a group going without objects, feeds it the bad entries, then registers the one port no
// case has touched. That port's counter and the interval recorded by the plug-in show what the bad
// input left unchanged.
TEST_P(VexordFlexCounterInputTest, MalformedEntriesAreSkippedAndServiceGoesOn) {
    const FV counterFvs = {{"PORT_COUNTER_ID_LIST", "SAI_PORT_STAT_IF_IN_OCTETS"}};
    // A plug-in that records the poll interval it is handed.
    const std::string sha =
        redis().cli(kCountersDb, {"SCRIPT", "LOAD", "redis.call('RPUSH', 'INTERVALS', ARGV[3]) return 1"});
    // Plug-in arguments begin with database index, table name and interval. Lua counts from 1,
    // which makes ARGV[3] above the interval, 50 here.
    ASSERT_EQ(send("PORT_STAT_COUNTER",
                   {{"POLL_INTERVAL", "50"}, {"PORT_PLUGIN_LIST", sha}, {"FLEX_COUNTER_STATUS", "enable"}}, true),
              SAI_STATUS_SUCCESS);
    // The ports get 10, 11, 12 and 13, so a value read later also tells which port it came from.
    for (size_t i = 0; i < m_ports.size(); i++) setInOctets(m_ports[i], 10 + i);

    struct Case {
        const char* name;
        std::string key;
        FV fvs;
        bool group;
        sai_status_t answer;  // in synchronous mode
    };
    // A VID that cannot be parsed fails the whole request, even beside a good one. A VID of
    // unknown type, an unknown counter or field and a bad group setting are answered with success,
    // so the caller cannot tell them from applied ones by the status.
    const std::vector<Case> cases = {
        {"bad VID", "PORT_STAT_COUNTER:oid:0xzz", counterFvs, false, SAI_STATUS_FAILURE},
        {"VID without its prefix", "PORT_STAT_COUNTER:0x1000000000001", counterFvs, false, SAI_STATUS_FAILURE},
        {"empty VID", "PORT_STAT_COUNTER:" + m_ports[0] + ",", counterFvs, false, SAI_STATUS_FAILURE},
        {"bad VID beside a good one", "PORT_STAT_COUNTER:" + m_ports[1] + ",oid:0x", counterFvs, false,
         SAI_STATUS_FAILURE},
        {"VID of no known type", "PORT_STAT_COUNTER:oid:0x7700000000000001", counterFvs, false, SAI_STATUS_SUCCESS},
        {"unknown counter name",
         "PORT_STAT_COUNTER:" + m_ports[2],
         {{"PORT_COUNTER_ID_LIST", "SAI_PORT_STAT_NO"}},
         false,
         SAI_STATUS_SUCCESS},
        {"unknown field", "PORT_STAT_COUNTER:" + m_ports[2], {{"NO_SUCH_LIST", "x"}}, false, SAI_STATUS_SUCCESS},
        {"bad interval", "PORT_STAT_COUNTER", {{"POLL_INTERVAL", "abc"}}, true, SAI_STATUS_SUCCESS},
        {"interval out of range", "PORT_STAT_COUNTER", {{"POLL_INTERVAL", "99999999999"}}, true, SAI_STATUS_SUCCESS},
        {"bad stats mode", "PORT_STAT_COUNTER", {{"STATS_MODE", "SOMETIMES"}}, true, SAI_STATUS_SUCCESS},
        {"bad chunk sizes",
         "PORT_STAT_COUNTER",
         {{"BULK_CHUNK_SIZE", "x"}, {"BULK_CHUNK_SIZE_PER_PREFIX", "a:b;"}},
         true,
         SAI_STATUS_SUCCESS},
    };
    vexordSyslog().clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // send() returns success by itself on the other two roads, so the answer of each case is
        // tested in synchronous mode alone.
        EXPECT_EQ(send(c.key, c.fvs, c.group), GetParam() == Road::SyncRequests ? c.answer : SAI_STATUS_SUCCESS);
    }
    EXPECT_NE(vexordSyslog().waitFor("bad VID oid:0xzz"), "") << "the bad key is logged with its text";

    // The next valid entry is polled, with the interval the group had.
    ASSERT_EQ(send("PORT_STAT_COUNTER:" + m_ports[3], counterFvs, false), SAI_STATUS_SUCCESS);
    EXPECT_TRUE(awaitInOctets(m_ports[3], "13"));
    // Index -1 is the last element of a Redis list, so this is the most recent run: neither "abc"
    // nor 99999999999 has replaced the 50.
    EXPECT_EQ(redis().cli(kCountersDb, {"LINDEX", "INTERVALS", "-1"}), "50");
    // Nothing of a refused or partly bad key was registered, nor, on the
    // request roads, stored (the table road's entries are its producer's).
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(inOctets(m_ports[i]), "") << i;
    if (GetParam() != Road::Tables) {
        // Ports 0 and 1 stood in the refused keys. Port 2 is left out, because its entries were
        // answered with success.
        for (size_t i = 0; i < 2; i++)
            EXPECT_FALSE(exists(kFlexDb, "FLEX_COUNTER_TABLE:PORT_STAT_COUNTER:" + m_ports[i])) << i;
    }
    EXPECT_TRUE(nextNotification(300).first.empty()) << "no shutdown request";
    EXPECT_FALSE(getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT").empty()) << "requests are still served";
}

INSTANTIATE_TEST_SUITE_P(Roads, VexordFlexCounterInputTest,
                         ::testing::Values(Road::SyncRequests, Road::AsyncRequests, Road::Tables),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             switch (info.param) {
                                 case Road::SyncRequests:
                                     return "SyncRequests";
                                 case Road::AsyncRequests:
                                     return "AsyncRequests";
                                 case Road::Tables:
                                     return "Tables";
                             }
                             return "Unknown";
                         });

// Polling threads of this process, by the name they give themselves.
size_t pollingThreads() {
    size_t n = 0;
    // Linux lists one directory per thread of the process here. If it cannot be opened the result
    // is 0, the same as for no polling thread.
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        // A thread may end between the listing and this open. The read then fails, the name stays
        // empty and the thread is not counted.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        // With position 0, rfind tests for the prefix only, and the comparison adds 0 or 1. Linux
        // cuts thread names to 15 characters, so the text after the prefix may be shortened.
        n += name.rfind("fc ", 0) == 0;
    }
    closedir(dir);
    return n;
}

TEST_F(VexordTest, PollingThreadsEndWithTheSynchroniser) {
    // A thread left over from an earlier test in this process would spoil the later counts, so the
    // start has to be zero.
    ASSERT_EQ(pollingThreads(), 0u);
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    FV out;
    ASSERT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_PORT_LIST", "4:null"}}, &out), SAI_STATUS_SUCCESS);
    auto ports = vobs::tokenize(out.at(0).second.substr(2), ',');
    // One group polling, one idle without settings, one with settings only.
    ASSERT_EQ(
        call("PORT_STAT_COUNTER", "set_counter_group", {{"POLL_INTERVAL", "20"}, {"FLEX_COUNTER_STATUS", "enable"}}),
        SAI_STATUS_SUCCESS);
    ASSERT_EQ(
        call("PORT_STAT_COUNTER:" + ports[0], "start_poll", {{"PORT_COUNTER_ID_LIST", "SAI_PORT_STAT_IF_IN_OCTETS"}}),
        SAI_STATUS_SUCCESS);
    // stop_poll for a group not mentioned before creates that group all the same; its thread is
    // one of the three counted below.
    ASSERT_EQ(call("IDLE:" + ports[1], "stop_poll", {}), SAI_STATUS_SUCCESS);
    ASSERT_EQ(call("SETTINGS", "set_counter_group", {{"POLL_INTERVAL", "20"}}), SAI_STATUS_SUCCESS);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!exists(2, "COUNTERS:" + ports[0]) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(exists(2, "COUNTERS:" + ports[0]));
    EXPECT_EQ(pollingThreads(), 3u);

    // No wait follows, so stop() has to have joined the threads by the time it returns.
    stop();
    EXPECT_EQ(pollingThreads(), 0u) << "with the synchroniser object still alive";
}

}  // namespace
}  // namespace vexord_test
