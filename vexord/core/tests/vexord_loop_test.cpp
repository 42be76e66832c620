// The synchroniser end to end: requests through the real request channel,
// answers, the stored ASIC copy, notifications, restart queries and the
// watchdog.
#include "vexord_fixture.h"

#include <vobs/util.h>
#include <zuvex/testing/private_run.h>
#include <zuvex/testing/syslog_capture.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace {

// The MDIO server listens under /var/run/zvxvexord: give this process a
// private mount namespace with an empty tmpfs there, before any thread runs.
struct PrivateRun {
    // The constructor enters the namespace through this member initialiser, so the work is done as
    // soon as the object exists. The result is kept instead of acted on, because a test assertion
    // cannot be made this early.
    bool ok = zuvex::testing::enterPrivateRun({"/run/zvxvexord"});
};
// A namespace-scope object is built before main runs a test. Objects of one source file are
// initialised in the order of their definition, so this one has to stay above the log capture set
// up below.
PrivateRun g_privateRun;

// Returns a reference to one capture shared by the whole program, so lines from earlier tests can
// still be in it. A test that waits for a message clears the capture first, or an old line could
// satisfy the wait.
zuvex::testing::SyslogCapture& syslog() { return vexord_test::vexordSyslog(); }
// Set before the logger first writes, so every line reaches the capture.
const bool g_syslogReady = (syslog(), true);

// The exit status that the replaced exec reports. The test body writes it while the synchroniser
// reads it when serving a dump request, so it is atomic. It outlives a single test, so a test that
// changes it puts 0 back.
std::atomic<int> g_dumpResult{0};

}  // namespace

// The failure-dump script belongs to the platform; the synchroniser runs it
// through the common library's command runner, which a program may replace.
namespace vobs {
// No process is started: the command is echoed into the output text and the status the test chose
// is returned. In NotifyVerbs a status of 0 is answered with SUCCESS and a status of 3 with
// FAILURE.
int exec(const std::string& cmd, std::string& stdout_text) {
    stdout_text = "ran " + cmd;
    return g_dumpResult.load();
}
}  // namespace vobs

namespace vexord_test {

using FV = std::vector<vobs::FieldValueTuple>;

TEST_F(VexordTest, SwitchCreateDiscoversAndStoresTheSwitch) {
    // ASSERT ends the test before start when the private directory could not be set up, so the
    // synchroniser is not started on the system's own one.
    ASSERT_TRUE(g_privateRun.ok);
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();

    // The map is read with the index operator, which yields an empty string for a missing field.
    // An absent entry or attribute therefore shows up as a failed comparison and needs no separate
    // check.
    auto stored = hgetall(kAsicDb, "ASIC_STATE:" + switchKey());
    EXPECT_EQ(stored["SAI_SWITCH_ATTR_INIT_SWITCH"], "true");
    // Discovery stored the default objects, the lanes and the hidden hash.
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
    // The colon before the star matters: without it the pattern would also match object types
    // whose names merely begin with PORT.
    EXPECT_EQ(db.keys("ASIC_STATE:SAI_OBJECT_TYPE_PORT:*").size(), 5u);  // four front ports and the CPU port
    EXPECT_FALSE(db.keys("HIDDEN*").empty());
    EXPECT_FALSE(db.keys("LANES*").empty());
    // A VID alone does not prove that the switch reached the vendor library. The lookup of its RID
    // does, since it gives the null id when no mapping was recorded.
    EXPECT_NE(ridOf(sai_serialize_object_id(m_switchVid)), SAI_NULL_OBJECT_ID);
}

TEST_F(VexordTest, RouteLifecycleKeepsTheStoredCopy) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    // rfind with position 0 looks only at the start of the string, so the next line is a prefix
    // test. It is an ASSERT because the route key is built from this id and every later step
    // depends on it.
    std::string vr = getValue(switchKey(), "SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID");
    ASSERT_EQ(vr.rfind("oid:0x", 0), 0u);

    // The key is parsed and serialised again because the stored key uses the serialiser's own
    // spelling. Comparing against the request text directly would make the test depend on how
    // routeKey happens to order or space its fields.
    std::string key = routeKey(vr, "198.51.100.0/24");
    sai_object_meta_key_t mk{};
    sai_deserialize_object_meta_key(key, mk);
    std::string storedKey = "ASIC_STATE:" + sai_serialize_object_meta_key(mk);

    // The answer leaves before the stored copy is written: wait for the copy.
    auto storedAction = [&](const std::string& want) {
        // Polls up to 200 times with 10 ms between reads, about two seconds. It returns the last
        // value read and not a flag, so after a timeout the caller's EXPECT_EQ prints what was
        // really stored.
        std::string got;
        for (int i = 0; i < 200; i++) {
            got = hgetall(kAsicDb, storedKey)["SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION"];
            if (got == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return got;
    };

    ASSERT_EQ(call(key, "create", {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(storedAction("SAI_PACKET_ACTION_DROP"), "SAI_PACKET_ACTION_DROP");

    // The value sent along with the get is FORWARD while the route holds DROP. An answer that
    // merely echoed the request would fail here.
    EXPECT_EQ(getValue(key, "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_FORWARD"),
              "SAI_PACKET_ACTION_DROP");

    ASSERT_EQ(call(key, "set", {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_FORWARD"}}),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(storedAction("SAI_PACKET_ACTION_FORWARD"), "SAI_PACKET_ACTION_FORWARD");

    // A set without an attribute is refused before the ASIC sees it.
    uint64_t setsBefore = saistub::callCount(saistub::Op::Set, SAI_OBJECT_TYPE_ROUTE_ENTRY);
    // The count taken just before is compared again afterwards, because the status alone would not
    // tell a refusal by the synchroniser from one by the vendor library.
    EXPECT_EQ(call(key, "set", {}), SAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(saistub::callCount(saistub::Op::Set, SAI_OBJECT_TYPE_ROUTE_ENTRY), setsBefore);

    // A create of an existing entry fails on the ASIC: answered, copy untouched.
    EXPECT_NE(call(key, "create", {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}),
              SAI_STATUS_SUCCESS);
    // The refused create carried DROP while the last successful set left FORWARD. Finding FORWARD
    // shows that the attributes of the failed create did not replace the stored ones.
    EXPECT_EQ(hgetall(kAsicDb, storedKey)["SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION"], "SAI_PACKET_ACTION_FORWARD");

    ASSERT_EQ(call(key, "remove", {}), SAI_STATUS_SUCCESS);
    // The stored entry is deleted after the answer too, so its absence is awaited for up to about
    // two seconds. The loop stops early once the key is gone, and the check below decides the
    // result.
    for (int i = 0; i < 200 && exists(kAsicDb, storedKey); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(exists(kAsicDb, storedKey));
    EXPECT_NE(call(key, "get", {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}), SAI_STATUS_SUCCESS);
}

TEST_F(VexordTest, GetAnswersBufferOverflowWithCountsOnly) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    FV out;
    // A list in a get is written as a count and the word null, meaning room for that many
    // elements. Room for 1 is offered and 4 ports exist, so the answer is an overflow whose value
    // gives the needed count and no ids.
    EXPECT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_PORT_LIST", "1:null"}}, &out), SAI_STATUS_BUFFER_OVERFLOW);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], vobs::FieldValueTuple("SAI_SWITCH_ATTR_PORT_LIST", "4:null"));

    // The count from the overflow answer is used as the new room. An exact fit of 4 succeeds, and
    // the value now starts with the count followed by the first object id.
    EXPECT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_PORT_LIST", "4:null"}}, &out), SAI_STATUS_SUCCESS);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].second.rfind("4:oid:0x", 0), 0u) << out[0].second;
}

TEST_F(VexordTest, SwitchRemoveIsRefusedBeforeTheAsic) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    // Three facts together make up the refusal: the FAILURE answer, no remove call in the vendor
    // stub and the entry still in the stored copy. The expected count of 0 is absolute, so it
    // needs the stub's counters to start from zero in this test.
    EXPECT_EQ(call(switchKey(), "remove", {}), SAI_STATUS_FAILURE);
    EXPECT_EQ(saistub::callCount(saistub::Op::Remove, SAI_OBJECT_TYPE_SWITCH), 0u);
    EXPECT_TRUE(exists(kAsicDb, "ASIC_STATE:" + switchKey()));
    // The loop keeps serving.
    EXPECT_FALSE(getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT").empty());
}

TEST_F(VexordTest, AsynchronousModeAppliesWithoutAnswers) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);
    // The request is sent directly through the client because no answer to a create comes in this
    // mode. The helper call would wait for one and return a failure.
    m_client->set(switchKey(), {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "create");
    // Gets are answered in every mode; this one also waits out the create.
    std::string vr = getValue(switchKey(), "SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID");
    ASSERT_FALSE(vr.empty());
    std::string key = routeKey(vr, "203.0.113.0/24");
    m_client->set(key, {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}, "create");
    // The get is queued behind the create on the same channel, so it is served after it. DROP in
    // the answer, with FORWARD in the request, shows that the unanswered create was applied.
    EXPECT_EQ(getValue(key, "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_FORWARD"),
              "SAI_PACKET_ACTION_DROP");
    // A failed request would have raised a shutdown request here, as the next test shows. An empty
    // notification name after the wait means that none came.
    EXPECT_TRUE(nextNotification(200).first.empty());
}

// In asynchronous mode a failed request ends normal service: every switch
// is asked to shut down and only restart queries are read from then on.
class VexordAsyncFailureTest : public VexordTest, public ::testing::WithParamInterface<int> {};

TEST_P(VexordAsyncFailureTest, RequestsSwitchShutdown) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);
    m_client->set(switchKey(), {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "create");
    // The switch must exist before the bad request is sent, since the shutdown notification is
    // expected to carry its VID. The get also waits until the create has been served.
    ASSERT_FALSE(getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT").empty());
    // Each parameter fails at a different stage: an unknown operation, an object type that does
    // not exist, an attribute value that is no number, and a well-formed create that the vendor
    // library turns down. All four must lead to the same notification.
    switch (GetParam()) {
        case 0:
            m_client->set("whatever", {}, "frobnicate");
            break;
        case 1:
            m_client->set("SAI_OBJECT_TYPE_BOGUS:oid:0x1", {}, "create");
            break;
        case 2:
            m_client->set(switchKey(), {{"SAI_SWITCH_ATTR_FDB_AGING_TIME", "abc"}}, "set");
            break;
        case 3:
            // The failure is armed before the request is sent, because the loop runs in parallel
            // and may execute the create at once.
            saistub::failNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_VLAN, SAI_STATUS_INSUFFICIENT_RESOURCES);
            m_client->set("SAI_OBJECT_TYPE_VLAN:oid:0x26000000000777", {{"SAI_VLAN_ATTR_VLAN_ID", "100"}}, "create");
            break;
    }
    auto ntf = nextNotification();
    EXPECT_EQ(ntf.first, "switch_shutdown_request");
    sai_object_id_t vid = SAI_NULL_OBJECT_ID;
    sai_deserialize_switch_shutdown_request(ntf.second, vid);
    EXPECT_EQ(vid, m_switchVid);
    // Only restart queries are read now: a get stays unanswered.
    m_client->setResponseTimeout(300);
    EXPECT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_CPU_PORT", "oid:0x0"}}), SAI_STATUS_FAILURE);
}

INSTANTIATE_TEST_SUITE_P(BadInput, VexordAsyncFailureTest, ::testing::Values(0, 1, 2, 3));

TEST_F(VexordTest, StatisticsGetAndClear) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    std::string port = getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
    std::string portKey = "SAI_OBJECT_TYPE_PORT:" + port;
    // The stub keeps its counters under the vendor's own ids, so the port's VID has to be
    // translated before values can be planted. A null RID would plant them on no object, hence the
    // ASSERT.
    auto rid = ridOf(port);
    ASSERT_NE(rid, SAI_NULL_OBJECT_ID);
    ASSERT_TRUE(saistub::setCounter(saistub::objectKey(SAI_OBJECT_TYPE_PORT, rid), SAI_PORT_STAT_IF_IN_OCTETS, 1234));
    ASSERT_TRUE(saistub::setCounter(saistub::objectKey(SAI_OBJECT_TYPE_PORT, rid), SAI_PORT_STAT_IF_OUT_OCTETS, 7));

    FV out;
    // The counters are requested in the opposite order to the one they were planted in, with the
    // distinct values 7 and 1234. The comparison of the whole list therefore checks both the
    // values and that the answer keeps the order of the request.
    EXPECT_EQ(
        call(portKey, "get_stats", {{"SAI_PORT_STAT_IF_OUT_OCTETS", ""}, {"SAI_PORT_STAT_IF_IN_OCTETS", ""}}, &out),
        SAI_STATUS_SUCCESS);
    EXPECT_EQ(out, (FV{{"SAI_PORT_STAT_IF_OUT_OCTETS", "7"}, {"SAI_PORT_STAT_IF_IN_OCTETS", "1234"}}));

    EXPECT_EQ(call(portKey, "clear_stats", {{"SAI_PORT_STAT_IF_IN_OCTETS", ""}}, &out), SAI_STATUS_SUCCESS);
    EXPECT_TRUE(out.empty());
    // The clear itself returns no pairs, so a second read is needed to see its effect: the counter
    // that held 1234 must now read 0.
    EXPECT_EQ(call(portKey, "get_stats", {{"SAI_PORT_STAT_IF_IN_OCTETS", ""}}, &out), SAI_STATUS_SUCCESS);
    EXPECT_EQ(out, (FV{{"SAI_PORT_STAT_IF_IN_OCTETS", "0"}}));

    // No counters: the adapter refuses an empty counter list before the
    // vendor library; the refusal is answered with no pairs.
    uint64_t gets = saistub::callCount(saistub::Op::GetStats);
    EXPECT_EQ(call(portKey, "get_stats", {}, &out), SAI_STATUS_INVALID_PARAMETER);
    // The vector still held the pair from the read before, so finding it empty also shows that a
    // call replaces the earlier content.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(saistub::callCount(saistub::Op::GetStats), gets);

    // An unknown VID: clear answers INVALID_OBJECT_ID without the ASIC.
    uint64_t clears = saistub::callCount(saistub::Op::ClearStats);
    // This id was never created, so no RID can be found for it. The unchanged count of clear calls
    // below shows that the lookup stops the request.
    EXPECT_EQ(call("SAI_OBJECT_TYPE_PORT:oid:0x1000000000999", "clear_stats", {{"SAI_PORT_STAT_IF_IN_OCTETS", ""}}),
              SAI_STATUS_INVALID_OBJECT_ID);
    EXPECT_EQ(saistub::callCount(saistub::Op::ClearStats), clears);

    // An ASIC failure is answered with its status.
    saistub::failNextCall(saistub::Op::GetStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(call(portKey, "get_stats", {{"SAI_PORT_STAT_IF_IN_OCTETS", ""}}, &out), SAI_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(out.empty());
}

TEST_F(VexordTest, CapabilityAndAvailabilityQueries) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);  // answered in every mode
    m_client->set(switchKey(), {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "create");
    ASSERT_FALSE(getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT").empty());
    std::string sw = sai_serialize_object_id(m_switchVid);
    FV out;

    // Each query operation has its own response operation, and request is told which one to wait
    // for. The switch VID serves as the key here.
    EXPECT_EQ(request(sw, "attribute_capability_query",
                      {{"OBJECT_TYPE", "SAI_OBJECT_TYPE_PORT"}, {"ATTR_ID", "SAI_PORT_ATTR_ADMIN_STATE"}},
                      "attribute_capability_response", &out),
              SAI_STATUS_SUCCESS);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], vobs::FieldValueTuple("CREATE_IMPLEMENTED", "true"));
    EXPECT_EQ(out[1], vobs::FieldValueTuple("SET_IMPLEMENTED", "true"));
    EXPECT_EQ(out[2], vobs::FieldValueTuple("GET_IMPLEMENTED", "true"));

    // LIST_SIZE is the room offered for the answer. 64 is generous, so this query learns the true
    // number of values for the overflow check that follows.
    EXPECT_EQ(request(sw, "attr_enum_values_capability_query",
                      {{"OBJECT_TYPE", "SAI_OBJECT_TYPE_ROUTE_ENTRY"},
                       {"ATTR_ID", "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION"},
                       {"LIST_SIZE", "64"}},
                      "attr_enum_values_capability_response", &out),
              SAI_STATUS_SUCCESS);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, "ENUM_CAPABILITIES");
    // Every value is followed by a comma, the last one included. The number of commas therefore
    // equals the number of values, which the statistics checks further down rely on.
    EXPECT_EQ(out[0].second.back(), ',');
    EXPECT_EQ(out[1].first, "ENUM_COUNT");
    int enumCount = std::stoi(out[1].second);
    // The next query offers room for one value and must overflow, which it can only do when there
    // are at least two. Hence an ASSERT and not an EXPECT.
    ASSERT_GT(enumCount, 1);

    EXPECT_EQ(request(sw, "attr_enum_values_capability_query",
                      {{"OBJECT_TYPE", "SAI_OBJECT_TYPE_ROUTE_ENTRY"},
                       {"ATTR_ID", "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION"},
                       {"LIST_SIZE", "1"}},
                      "attr_enum_values_capability_response", &out),
              SAI_STATUS_BUFFER_OVERFLOW);
    // On overflow only the count is sent. Comparing the whole list rules out a partial list of
    // values next to it.
    EXPECT_EQ(out, (FV{{"ENUM_COUNT", std::to_string(enumCount)}}));

    EXPECT_EQ(request(sw, "stats_capability_query", {{"OBJECT_TYPE", "SAI_OBJECT_TYPE_QUEUE"}, {"LIST_SIZE", "1"}},
                      "stats_capability_response", &out),
              SAI_STATUS_BUFFER_OVERFLOW);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, "STAT_COUNT");
    int statCount = std::stoi(out[0].second);
    EXPECT_GT(statCount, 1);

    // The count from the overflow answer is passed back as the room, which tests the exact
    // boundary: a list of statCount entries must fit into statCount places.
    EXPECT_EQ(request(sw, "stats_capability_query",
                      {{"OBJECT_TYPE", "SAI_OBJECT_TYPE_QUEUE"}, {"LIST_SIZE", std::to_string(statCount)}},
                      "stats_capability_response", &out),
              SAI_STATUS_SUCCESS);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].first, "STAT_ENUM");
    // Names and modes are parallel lists, so both must hold the same number of entries. With the
    // trailing comma, three counters would give three commas and not two.
    EXPECT_EQ(std::count(out[0].second.begin(), out[0].second.end(), ','), statCount);
    EXPECT_EQ(out[1].first, "STAT_MODES");
    EXPECT_EQ(std::count(out[1].second.begin(), out[1].second.end(), ','), statCount);
    EXPECT_EQ(out[2], vobs::FieldValueTuple("STAT_COUNT", std::to_string(statCount)));

    EXPECT_EQ(request(sw, "stats_st_capability_query",
                      {{"OBJECT_TYPE", "SAI_OBJECT_TYPE_QUEUE"}, {"LIST_SIZE", std::to_string(statCount)}},
                      "stats_st_capability_response", &out),
              SAI_STATUS_NOT_IMPLEMENTED);  // this vendor library offers no polling intervals
    EXPECT_TRUE(out.empty());

    EXPECT_EQ(request(sw, "object_type_get_availability_query", {{"OBJECT_TYPE", "SAI_OBJECT_TYPE_ROUTE_ENTRY"}},
                      "object_type_get_availability_response", &out),
              SAI_STATUS_SUCCESS);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, "OBJECT_COUNT");

    // Attribute VIDs reach the ASIC as RIDs.
    FV vrOut;
    ASSERT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID", "oid:0x0"}}, &vrOut),
              SAI_STATUS_SUCCESS);
    const std::string vr = vrOut.at(0).second;
    // Two pairs are sent but one attribute is expected at the vendor library: the OBJECT_TYPE pair
    // selects the type and is not passed on as an attribute. Its place behind the attribute must
    // not matter.
    EXPECT_EQ(request(sw, "object_type_get_availability_query",
                      {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", vr},
                       {"OBJECT_TYPE", "SAI_OBJECT_TYPE_ROUTER_INTERFACE"}},
                      "object_type_get_availability_response", &out),
              SAI_STATUS_SUCCESS);
    auto attrs = m_sai->availabilityAttrs();
    // The size is asserted before the first element is read. The value is then compared with the
    // RID of the virtual router, as the request carried its VID.
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].id, SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID);
    EXPECT_EQ(attrs[0].value.oid, ridOf(vr));

    // Refused before the ASIC: wrong argument counts, list sizes out of
    // range, an availability query without its object type.
    uint64_t statsQueries = saistub::callCount(saistub::Op::QueryStatsCapability);
    // One row for each malformed query. The first row has three pairs where the accepted query
    // above had two, and the second has one pair where three were accepted. The list sizes -1 and
    // 1000000000 parse as numbers but lie outside the accepted range.
    struct Refused {
        std::string op;
        FV fvs;
        std::string responseOp;
    } refused[] = {
        {"attribute_capability_query",
         {{"A", "SAI_OBJECT_TYPE_PORT"}, {"B", "SAI_PORT_ATTR_MTU"}, {"C", "x"}},
         "attribute_capability_response"},
        {"attr_enum_values_capability_query", {{"A", "SAI_OBJECT_TYPE_PORT"}}, "attr_enum_values_capability_response"},
        {"stats_capability_query",
         {{"OBJECT_TYPE", "SAI_OBJECT_TYPE_QUEUE"}, {"LIST_SIZE", "-1"}},
         "stats_capability_response"},
        {"stats_st_capability_query",
         {{"OBJECT_TYPE", "SAI_OBJECT_TYPE_QUEUE"}, {"LIST_SIZE", "1000000000"}},
         "stats_st_capability_response"},
        {"stats_st_capability_query", {{"OBJECT_TYPE", "SAI_OBJECT_TYPE_QUEUE"}}, "stats_st_capability_response"},
        {"object_type_get_availability_query", {}, "object_type_get_availability_response"},
    };
    for (const auto& r : refused) {
        // The operation name is attached to the check on the status because all rows share one
        // loop and the line number alone would not tell which one failed.
        sai_status_t status = request(sw, r.op, r.fvs, r.responseOp, &out);
        EXPECT_EQ(status, SAI_STATUS_INVALID_PARAMETER) << r.op;
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(saistub::callCount(saistub::Op::QueryStatsCapability), statsQueries);
}

TEST_F(VexordTest, FdbFlushRemovesMatchingStoredEntries) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    const std::string sw = sai_serialize_object_id(m_switchVid);
    const std::string vlan1 = getValue(switchKey(), "SAI_SWITCH_ATTR_DEFAULT_VLAN_ID");
    const std::string vlan20 = vidOf(SAI_OBJECT_TYPE_VLAN, 0x20);
    ASSERT_EQ(call("SAI_OBJECT_TYPE_VLAN:" + vlan20, "create", {{"SAI_VLAN_ATTR_VLAN_ID", "20"}}), SAI_STATUS_SUCCESS);
    const std::string bridge = getValue(switchKey(), "SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID");
    // The answer has the form count, colon, ids. Cutting two characters removes the count only if
    // it is a single digit, which holds because room for at most 8 elements is offered.
    auto bridgePorts = vobs::tokenize(
        getValue("SAI_OBJECT_TYPE_BRIDGE:" + bridge, "SAI_BRIDGE_ATTR_PORT_LIST", "8:null").substr(2), ',');
    ASSERT_GE(bridgePorts.size(), 2u);
    const std::string bp1 = bridgePorts[0], bp2 = bridgePorts[1];

    // Eight stored entries: both VLANs, both types, both bridge ports; keys
    // as the system writes them.
    struct Entry {
        // The name is a short label such as sta-v20-p1 for a static entry in VLAN 20 on the first
        // bridge port. Expectations are written in these labels, so a failure prints them instead
        // of long serialised keys.
        std::string name, bv, type, port;
    };
    std::vector<Entry> entries;
    // The three nested loops build every combination, 2 x 2 x 2 = 8. A flush that ignores one of
    // its filters then removes at least one entry too many and is noticed.
    for (const auto& bv : {std::make_pair("v1", vlan1), std::make_pair("v20", vlan20)})
        for (const auto& type :
             {std::make_pair("sta", "SAI_FDB_ENTRY_TYPE_STATIC"), std::make_pair("dyn", "SAI_FDB_ENTRY_TYPE_DYNAMIC")})
            for (const auto& port : {std::make_pair("p1", bp1), std::make_pair("p2", bp2)})
                entries.push_back(
                    {std::string(type.first) + "-" + bv.first + "-" + port.first, bv.second, type.second, port.second});
    std::map<std::string, std::string> nameOf;
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
    // Restores the full set before each case by deleting what is left and writing all eight
    // entries again. The MAC addresses restart at 02:00:00:00:00:01 and end at 08, so each entry
    // gets the same key in every round.
    auto store = [&] {
        for (const auto& key : db.keys("ASIC_STATE:SAI_OBJECT_TYPE_FDB_ENTRY:*")) db.del(key);
        uint8_t macByte = 1;
        for (const auto& e : entries) {
            sai_object_meta_key_t mk{};
            mk.objecttype = SAI_OBJECT_TYPE_FDB_ENTRY;
            mk.objectkey.key.fdb_entry.switch_id = m_switchVid;
            sai_deserialize_object_id(e.bv, mk.objectkey.key.fdb_entry.bv_id);
            // The address has to differ for each entry. Type and bridge port are stored as fields
            // and are not part of the key, so with one shared address the four entries of a VLAN
            // would collapse into one.
            uint8_t mac[6] = {0x02, 0, 0, 0, 0, macByte++};
            memcpy(mk.objectkey.key.fdb_entry.mac_address, mac, sizeof(mac));
            std::string key = "ASIC_STATE:" + sai_serialize_object_meta_key(mk);
            // The flush is tested against keys spelt the way the serialiser writes them, so that
            // spelling is checked here. ASSERT leaves only this lambda, not the whole test.
            ASSERT_NE(key.find("\"mac_address\":\"02:00:00:00:00:"), std::string::npos) << key;
            db.hset(key, "SAI_FDB_ENTRY_ATTR_TYPE", e.type);
            db.hset(key, "SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID", e.port);
            nameOf[key] = e.name;
        }
    };
    auto left = [&] {
        std::set<std::string> out;
        // A key that store did not write has no label and yields an empty string, so an unexpected
        // entry also breaks the comparison of the sets.
        for (const auto& key : db.keys("ASIC_STATE:SAI_OBJECT_TYPE_FDB_ENTRY:*")) out.insert(nameOf[key]);
        return out;
    };
    auto allBut = [&](std::set<std::string> gone) {
        std::set<std::string> out;
        for (const auto& e : entries)
            if (!gone.count(e.name)) out.insert(e.name);
        return out;
    };

    // The rows show that a flush without an entry type touches dynamic entries only. Filtering by
    // bp1 alone removes dyn-v1-p1 and dyn-v20-p1 and leaves six of eight, including the static
    // entries on that port. Several filters must all match, so port bp2 with VLAN 1 and type ALL
    // removes exactly two.
    struct Case {
        const char* what;
        FV fvs;
        sai_status_t asicStatus;
        std::set<std::string> left;
    } cases[] = {
        {"refused by the ASIC", {}, SAI_STATUS_FAILURE, allBut({})},
        {"no attributes: dynamic entries everywhere",
         {},
         SAI_STATUS_SUCCESS,
         allBut({"dyn-v1-p1", "dyn-v1-p2", "dyn-v20-p1", "dyn-v20-p2"})},
        {"static entries of one VLAN",
         {{"SAI_FDB_FLUSH_ATTR_BV_ID", vlan20}, {"SAI_FDB_FLUSH_ATTR_ENTRY_TYPE", "SAI_FDB_FLUSH_ENTRY_TYPE_STATIC"}},
         SAI_STATUS_SUCCESS,
         allBut({"sta-v20-p1", "sta-v20-p2"})},
        {"dynamic entries of one bridge port",
         {{"SAI_FDB_FLUSH_ATTR_BRIDGE_PORT_ID", bp1}},
         SAI_STATUS_SUCCESS,
         allBut({"dyn-v1-p1", "dyn-v20-p1"})},
        {"every entry of one port in one VLAN",
         {{"SAI_FDB_FLUSH_ATTR_BRIDGE_PORT_ID", bp2},
          {"SAI_FDB_FLUSH_ATTR_BV_ID", vlan1},
          {"SAI_FDB_FLUSH_ATTR_ENTRY_TYPE", "SAI_FDB_FLUSH_ENTRY_TYPE_ALL"}},
         SAI_STATUS_SUCCESS,
         allBut({"sta-v1-p2", "dyn-v1-p2"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store();
        // The failure is armed only for the row that expects one, and the flush in that row uses
        // it up. In that case the stored entries must all remain, since the ASIC kept its own.
        if (c.asicStatus != SAI_STATUS_SUCCESS)
            saistub::failNextCall(saistub::Op::FlushFdbEntries, saistub::kAnyObjectType, c.asicStatus);
        EXPECT_EQ(request("SAI_OBJECT_TYPE_FDB_FLUSH:" + sw, "flush", c.fvs, "flushresponse"), c.asicStatus);
        // The answer leaves before the stored copy is updated; the next
        // request is served after it.
        getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
        EXPECT_EQ(left(), c.left);
    }
}

TEST_F(VexordTest, NotifyVerbs) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    // Temporary view off: the view verbs are answered and ignored.
    for (const char* verb : {"SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW", "SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW",
                             "SAI_REDIS_NOTIFY_VEXORD_INSPECT_ASIC"})
        EXPECT_EQ(request(verb, "notify", {}, "notify"), SAI_STATUS_SUCCESS) << verb;

    g_dumpResult = 0;
    EXPECT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INVOKE_DUMP", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
    g_dumpResult = 3;
    EXPECT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INVOKE_DUMP", "notify", {}, "notify"), SAI_STATUS_FAILURE);
    g_dumpResult = 0;
}

TEST_F(VexordTest, NotifyWithTemporaryView) {
    // The option is set before start, so that the synchroniser runs with it from its first
    // request.
    m_options->m_enableTempView = true;
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    // Very first run: init view and apply view end it without a comparison;
    // an inspection is answered once.
    EXPECT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
    EXPECT_FALSE(getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT").empty());  // still straight to the ASIC
    EXPECT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INSPECT_ASIC", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
    EXPECT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
    // After the very first run apply view compares: a replay of the switch
    // alone queues nothing, and requests go to the ASIC again.
    EXPECT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
    // This create arrives between init view and apply view, so it describes the wanted state. The
    // switch exists already, and answering SUCCESS does not mean that a second one was created.
    ASSERT_EQ(call(switchKey(), "create", {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}), SAI_STATUS_SUCCESS);
    // The sum is taken after the replay and before apply view, so it isolates what the comparison
    // sends. Adding creates, removes and sets over all object types means that a single write of
    // these kinds is enough to fail the test.
    const auto writes = saistub::callCount(saistub::Op::Create) + saistub::callCount(saistub::Op::Remove) +
                        saistub::callCount(saistub::Op::Set);
    EXPECT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
    EXPECT_EQ(saistub::callCount(saistub::Op::Create) + saistub::callCount(saistub::Op::Remove) +
                  saistub::callCount(saistub::Op::Set),
              writes);
    EXPECT_FALSE(getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT").empty());
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
    // Applying the view must leave no temporary keys behind, while the regular table still holds
    // the switch with the attribute that was replayed.
    EXPECT_TRUE(db.keys("TEMP_ASIC_STATE:*").empty());
    EXPECT_EQ(db.hgetall("ASIC_STATE:" + switchKey())["SAI_SWITCH_ATTR_INIT_SWITCH"], "true");
}

// The inspection compares every stored attribute with the ASIC's, logs what
// differs and changes nothing.
TEST_F(VexordTest, InspectAsicLogsMismatches) {
    m_options->m_enableTempView = true;  // otherwise the verb is only answered
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    const std::string vlan = vidOf(SAI_OBJECT_TYPE_VLAN, 0x30);
    const std::string vlanKey = "SAI_OBJECT_TYPE_VLAN:" + vlan;
    ASSERT_EQ(call(vlanKey, "create", {{"SAI_VLAN_ATTR_VLAN_ID", "30"}, {"SAI_VLAN_ATTR_LEARN_DISABLE", "false"}}),
              SAI_STATUS_SUCCESS);
    // The result is ignored on purpose. Serving this get proves that the create before it is
    // finished, including its stored copy. Otherwise that late write could put false back over the
    // value planted next.
    getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
    // The database is edited behind the synchroniser's back: the stored value becomes true while
    // the ASIC keeps false. This is the one mismatch the inspection should find.
    db.hset("ASIC_STATE:" + vlanKey, "SAI_VLAN_ATTR_LEARN_DISABLE", "true");
    const auto stored = storedState();
    const uint64_t sets = saistub::callCount(saistub::Op::Set);

    syslog().clear();
    EXPECT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INSPECT_ASIC", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
    sai_object_meta_key_t mk{};
    mk.objecttype = SAI_OBJECT_TYPE_VLAN;
    // The log line names the object by its RID and not by its VID, so the expected key is built
    // from the translated id.
    mk.objectkey.key.object_id = ridOf(vlan);
    std::string line = syslog().waitFor("failed to match SAI_VLAN_ATTR_LEARN_DISABLE", std::chrono::seconds(5));
    EXPECT_NE(line.find("REDIS attr 'true' with ASIC attr 'false' for " + sai_serialize_object_meta_key(mk)),
              std::string::npos)
        << line;
    // waitFor returns an empty string when nothing matches in time. VLAN_ID agrees on both sides,
    // so no such line may appear. The short limit is enough because the mismatch of the same
    // object has been logged already.
    EXPECT_EQ(syslog().waitFor("failed to match SAI_VLAN_ATTR_VLAN_ID", std::chrono::milliseconds(200)), "");
    // Both sides must be as before: the planted value stays in the database and no set was sent to
    // the ASIC to repair the difference.
    EXPECT_EQ(storedState(), stored);
    EXPECT_EQ(saistub::callCount(saistub::Op::Set), sets);
}

// Polls of the real manager, awaited in COUNTERS_DB.
class VexordFlexCounterTest : public VexordTest {
protected:
    static constexpr int kCountersDb = 2;

    // Reads the counter every 5 ms until it has the wanted value, for at most 20 seconds. A
    // counter that has not been written yet reads as an empty string and so just keeps the loop
    // going. The caller turns false into a test failure.
    bool awaitCounter(const std::string& vid, const std::string& value) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (hgetall(kCountersDb, "COUNTERS:" + vid)["SAI_PORT_STAT_IF_IN_OCTETS"] != value) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Plants a value under the port's RID, where the next poll will find it. The ASSERT needs a
    // void function and ends only this helper, so the calling test goes on.
    void setInOctets(const std::string& vid, uint64_t value) {
        ASSERT_TRUE(saistub::setCounter(saistub::objectKey(SAI_OBJECT_TYPE_PORT, ridOf(vid)),
                                        SAI_PORT_STAT_IF_IN_OCTETS, value));
    }
};

TEST_F(VexordFlexCounterTest, RequestsAndTablesDriveThePolling) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    FV out;
    EXPECT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_PORT_LIST", "4:null"}}, &out), SAI_STATUS_SUCCESS);
    auto ports = vobs::tokenize(out.at(0).second.substr(2), ',');
    ASSERT_EQ(ports.size(), 4u);
    // Every port gets its own value, 10 to 13 in list order, so a counter published under the
    // wrong port is noticed.
    for (size_t i = 0; i < ports.size(); i++) setInOctets(ports[i], 10 + i);

    // A plug-in that records its keys and arguments.
    const std::string sha = redis().cli(
        kCountersDb,
        {"SCRIPT", "LOAD",
         "redis.call('RPUSH', 'RUNS', table.concat(KEYS, ',') .. '|' .. table.concat(ARGV, ',')) return 1"});
    // The plug-in is named by the hash that SCRIPT LOAD returned, so the script has to be loaded
    // before the group is configured.
    const FV groupFvs = {{"POLL_INTERVAL", "100"}, {"PORT_PLUGIN_LIST", sha}, {"FLEX_COUNTER_STATUS", "enable"}};
    EXPECT_EQ(call("PORT_STAT_COUNTER", "set_counter_group", groupFvs), SAI_STATUS_SUCCESS);
    EXPECT_EQ(hgetall(kFlexDb, "FLEX_COUNTER_GROUP_TABLE:PORT_STAT_COUNTER")["POLL_INTERVAL"], "100");

    // The second VID has no RID: it is removed, the other two bulk-added.
    const std::string gone = "oid:0x1000000000999";
    const FV counterFvs = {{"PORT_COUNTER_ID_LIST", "SAI_PORT_STAT_IF_IN_OCTETS"}};
    // One request carries several objects: the group name, a colon and then the VIDs separated by
    // commas. SUCCESS is answered although one of the three cannot be polled.
    EXPECT_EQ(call("PORT_STAT_COUNTER:" + ports[0] + "," + gone + "," + ports[1], "start_poll", counterFvs),
              SAI_STATUS_SUCCESS);
    EXPECT_TRUE(exists(kFlexDb, "FLEX_COUNTER_TABLE:PORT_STAT_COUNTER:" + ports[0]));
    EXPECT_TRUE(exists(kFlexDb, "FLEX_COUNTER_TABLE:PORT_STAT_COUNTER:" + ports[1]));
    EXPECT_FALSE(exists(kFlexDb, "FLEX_COUNTER_TABLE:PORT_STAT_COUNTER:" + gone));
    EXPECT_TRUE(awaitCounter(ports[0], "10"));
    EXPECT_TRUE(awaitCounter(ports[1], "11"));
    // The expected record starts with both ports as keys, in request order, and without the
    // missing one. The arguments after the bar repeat the database number 2, the table name
    // COUNTERS and the poll interval 100.
    const std::string run = ports[0] + "," + ports[1] + "|2,COUNTERS,100,''";
    // The script appends to the list, so index 0 is its very first run. Finding both ports there
    // shows that they were added together and not one poll apart.
    EXPECT_EQ(redis().cli(kCountersDb, {"LINDEX", "RUNS", "0"}), run);

    // Bad input is logged and answered as usual; the loop goes on.
    EXPECT_EQ(call("PORT_STAT_COUNTER", "set_counter_group", {{"POLL_INTERVAL", "abc"}, {"NO_SUCH", "x"}}),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(call("PORT_STAT_COUNTER:" + ports[2], "start_poll",
                   {{"PORT_COUNTER_ID_LIST", "SAI_PORT_STAT_NO_SUCH"}, {"QUEUE_COUNTER_ID_LIST", "x"}}),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(call("PORT_STAT_COUNTER:oid:0x7700000000000001", "stop_poll", {}), SAI_STATUS_SUCCESS);
    // Without a colon the key cannot be split into a group and its objects, which is the one
    // malformed request here that is answered with FAILURE. A key that ends in the colon merely
    // names no objects and is answered with SUCCESS.
    EXPECT_EQ(call("NOCOLON", "start_poll", counterFvs), SAI_STATUS_FAILURE);
    EXPECT_EQ(call("PORT_STAT_COUNTER:", "start_poll", counterFvs), SAI_STATUS_SUCCESS);

    EXPECT_EQ(call("PORT_STAT_COUNTER:" + ports[0], "stop_poll", {}), SAI_STATUS_SUCCESS);
    EXPECT_FALSE(exists(kFlexDb, "FLEX_COUNTER_TABLE:PORT_STAT_COUNTER:" + ports[0]));
    // Settings deleted while a port remains: that port is still polled.
    EXPECT_EQ(call("PORT_STAT_COUNTER", "del_counter_group", {}), SAI_STATUS_SUCCESS);
    EXPECT_FALSE(exists(kFlexDb, "FLEX_COUNTER_GROUP_TABLE:PORT_STAT_COUNTER"));
    setInOctets(ports[0], 100);
    setInOctets(ports[1], 101);
    // The new value 101 can only come from a poll made after the change, so the group is still
    // running without its settings. By then the stopped port would have been polled as well; its
    // value is still 10 and not 100, so stop_poll took effect.
    EXPECT_TRUE(awaitCounter(ports[1], "101"));
    EXPECT_EQ(hgetall(kCountersDb, "COUNTERS:" + ports[0])["SAI_PORT_STAT_IF_IN_OCTETS"], "10");

    // The database road: group settings and objects from the tables, a
    // removed port handled as a removal.
    vobs::DBConnector flex("FLEX_COUNTER_DB", 0);
    vobs::ProducerTable groups(&flex, "FLEX_COUNTER_GROUP_TABLE");
    vobs::ProducerTable counters(&flex, "FLEX_COUNTER_TABLE");
    groups.set("QUEUE_STAT_COUNTER", {{"POLL_INTERVAL", "50"}, {"FLEX_COUNTER_STATUS", "enable"}});
    // The missing id is sent next to a valid one to show that it does not hold up the rest. The
    // group is named after queues but is given a port counter list, and the port is polled all the
    // same: the field decides what is read, not the group's name.
    counters.set("QUEUE_STAT_COUNTER:" + gone, counterFvs);
    counters.set("QUEUE_STAT_COUNTER:" + ports[3], counterFvs);
    EXPECT_TRUE(awaitCounter(ports[3], "13"));
    // The tables are their producer's on this road: the removed port's entry,
    // which the request road would delete, stays as it was sent.
    EXPECT_EQ(hgetall(kFlexDb, "FLEX_COUNTER_TABLE:QUEUE_STAT_COUNTER:" + gone),
              (std::map<std::string, std::string>{{"PORT_COUNTER_ID_LIST", "SAI_PORT_STAT_IF_IN_OCTETS"}}));
    EXPECT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_PORT_LIST", "4:null"}}, &out), SAI_STATUS_SUCCESS);
}

// Each restart type: the switch attributes the vendor was asked to set, and
// what STATE_DB "WARM_RESTART_TABLE" reports.
struct RestartCase {
    // The query is the text sent to the synchroniser. The sets are compared as a sequence, so
    // their order counts as well as their names and values.
    std::string query;
    std::vector<std::pair<std::string, bool>> sets;
    std::string state;  // empty: nothing written
};

class VexordRestartTest : public VexordTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(VexordRestartTest, SetsSwitchAttributesAndReports) {
    const auto& c = GetParam();
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    const std::string wrt = "WARM_RESTART_TABLE|warm-shutdown";
    // The types that begin with PRE- do not end the loop by themselves. They need a second query
    // to finish, so the test treats them apart.
    bool preShutdown = c.query.rfind("PRE-", 0) == 0;
    sendRestartQuery(c.query);
    if (preShutdown) {
        // The loop goes on, reading restart queries only.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits for the entry to appear, for at most five seconds. If it never does, the read
        // below yields an empty state and the comparison fails.
        while (hgetall(kStateDb, wrt).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(hgetall(kStateDb, wrt)["state"], c.state);
        m_client->setResponseTimeout(300);
        EXPECT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_CPU_PORT", "oid:0x0"}}), SAI_STATUS_FAILURE);
        // Ends the loop, without which the join below would wait for ever. COLD sets no attribute
        // and writes no state, so the checks after the join still see only what the PRE- query
        // did.
        sendRestartQuery("COLD");
    }
    m_thread.join();
    EXPECT_EQ(m_sai->switchBoolSets(), c.sets);
    auto state = hgetall(kStateDb, wrt);
    if (c.state.empty())
        EXPECT_TRUE(state.empty());
    else
        EXPECT_EQ(state["state"], c.state);
    // Whatever the type, the switch is removed exactly once, also when two queries were sent.
    EXPECT_EQ(saistub::callCount(saistub::Op::Remove, SAI_OBJECT_TYPE_SWITCH), 1u);
}

const std::pair<std::string, bool> kWarm{"SAI_SWITCH_ATTR_RESTART_WARM", true};
// The value false asks the vendor library to leave the data plane in place when the switch is
// removed. WARM, FAST and EXPRESS expect it. COLD does not, and for the PRE- types it is absent
// because they do not remove the switch themselves.
const std::pair<std::string, bool> kKeepPlane{"SAI_SWITCH_ATTR_UNINIT_DATA_PLANE_ON_REMOVAL", false};
const std::pair<std::string, bool> kFastApi{"SAI_SWITCH_ATTR_FAST_API_ENABLE", true};
const std::pair<std::string, bool> kPre{"SAI_SWITCH_ATTR_PRE_SHUTDOWN", true};

// EXPRESS reports the warm state although it does not set the warm attribute, while FAST reports
// nothing. The last row is a type nobody knows: it has the same expectations as COLD, so it still
// ends the loop and removes the switch.
INSTANTIATE_TEST_SUITE_P(
    Types, VexordRestartTest,
    ::testing::Values(RestartCase{"COLD", {}, ""}, RestartCase{"WARM", {kWarm, kKeepPlane}, "warm-shutdown-succeeded"},
                      RestartCase{"FAST", {kKeepPlane}, ""},
                      RestartCase{"EXPRESS", {kKeepPlane}, "warm-shutdown-succeeded"},
                      RestartCase{"PRE-SHUTDOWN", {kWarm, kPre}, "pre-shutdown-succeeded"},
                      RestartCase{"PRE-EXPRESS-SHUTDOWN", {kWarm, kFastApi, kPre}, "pre-shutdown-succeeded"},
                      RestartCase{"REBOOT-SOMEHOW", {}, ""}));

TEST_F(VexordTest, RestartQueryDrainsQueuedRequestsFirst) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);
    m_client->set(switchKey(), {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "create");
    std::string vr = getValue(switchKey(), "SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID");
    // Hold the loop inside one request while the next one and the restart
    // query arrive.
    saistub::blockNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_ROUTE_ENTRY);
    m_client->set(routeKey(vr, "198.51.100.0/25"), {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}},
                  "create");
    // The test must not go on before the loop is really inside the vendor call. Otherwise the
    // second route could be served before the restart query is sent, and nothing would be left to
    // drain.
    ASSERT_TRUE(saistub::waitUntilBlocked(std::chrono::seconds(5)));
    m_client->set(routeKey(vr, "198.51.100.128/25"), {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}},
                  "create");
    // Sent after the second route and while the loop is still held, so both are pending when the
    // loop is let go. The release has to come before the join, or neither side could continue.
    sendRestartQuery("COLD");
    saistub::releaseBlockedCall();
    m_thread.join();
    // The held create counts as one and the queued one as the second. A total of 1 would mean that
    // the restart had dropped the waiting request.
    EXPECT_EQ(saistub::callCount(saistub::Op::Create, SAI_OBJECT_TYPE_ROUTE_ENTRY), 2u);
    EXPECT_EQ(saistub::callCount(saistub::Op::Remove, SAI_OBJECT_TYPE_SWITCH), 1u);
}

TEST_F(VexordTest, PreShutdownFailureKeepsServing) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    // The failure is bound to one attribute. PRE-EXPRESS-SHUTDOWN sets RESTART_WARM first, which
    // goes through, and then meets the failure at FAST_API_ENABLE, so the sequence breaks off
    // partway.
    saistub::failNextCall(saistub::Op::Set, SAI_OBJECT_TYPE_SWITCH, SAI_STATUS_FAILURE,
                          SAI_SWITCH_ATTR_FAST_API_ENABLE);
    sendRestartQuery("PRE-EXPRESS-SHUTDOWN");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hgetall(kStateDb, "WARM_RESTART_TABLE|warm-shutdown").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(hgetall(kStateDb, "WARM_RESTART_TABLE|warm-shutdown")["state"], "set-flag-failed");
    // After a successful pre-shutdown this get would stay unanswered, as the restart test shows.
    // An answer here means that the loop did not switch to reading restart queries only.
    EXPECT_FALSE(getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT").empty());
}

TEST_F(VexordTest, DiagShellThreadsEndWithTheSynchroniser) {
    m_options->m_enableDiagShell = true;
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The test sends no switch set of its own, so a count above zero is taken as the sign that the
    // shell thread is running. The thread starts on its own time, hence the wait of up to five
    // seconds.
    while (saistub::callCount(saistub::Op::Set, SAI_OBJECT_TYPE_SWITCH) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(saistub::callCount(saistub::Op::Set, SAI_OBJECT_TYPE_SWITCH), 0u);
    stop();
    // Joined by the shutdown: nothing sets the shell any more, and the
    // synchroniser and adapter can go.
    uint64_t sets = saistub::callCount(saistub::Op::Set, SAI_OBJECT_TYPE_SWITCH);
    // The synchroniser goes before the adapter it works with. The count was taken after stop, so a
    // thread that was still alive would raise it or use an object that is gone.
    m_vexord.reset();
    m_sai.reset();
    EXPECT_EQ(saistub::callCount(saistub::Op::Set, SAI_OBJECT_TYPE_SWITCH), sets);
}

TEST_F(VexordTest, WatchdogReportsALongEvent) {
    m_options->m_watchdogWarnTimeSpan = 200 * 1000;
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    std::string vr = getValue(switchKey(), "SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID");
    std::string key = routeKey(vr, "192.0.2.0/24");
    syslog().clear();
    saistub::blockNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_ROUTE_ENTRY);
    // The request is sent without waiting for its answer, because the vendor call is about to be
    // held and the test thread has to be free to watch the log.
    m_client->set(key, {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}, "create");
    ASSERT_TRUE(saistub::waitUntilBlocked(std::chrono::seconds(5)));
    // The warning must appear while the create is still held, so it cannot come from the blocked
    // loop itself. It names the operation and the key, and a further line lists the attributes, so
    // the stuck request can be recognised from the log alone.
    std::string line = syslog().waitFor("time span WD exceeded", std::chrono::seconds(5));
    EXPECT_NE(line.find("create:" + key), std::string::npos) << line;
    EXPECT_NE(syslog().waitFor("fv: SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION: SAI_PACKET_ACTION_DROP"), "");
    saistub::releaseBlockedCall();
    vobs::KeyOpFieldsValuesTuple kco;
    // Collects the answer that was left open when the create was sent. SUCCESS shows that the long
    // event was only reported and not aborted.
    EXPECT_EQ(m_client->wait("getresponse", kco), SAI_STATUS_SUCCESS);
    EXPECT_NE(syslog().waitFor("to execute"), "");
}

}  // namespace vexord_test
