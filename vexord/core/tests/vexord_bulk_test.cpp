// Bulk requests end to end: the vendor's bulk call, its absence and the
// option switched off give the same answers and the same stored copy; vendor
// failures give per-object statuses; refusals leave everything untouched.
#include "vexord_objects_fixture.h"

#include <vobs/util.h>

#include <algorithm>

extern "C" {
#include <sai.h>
}

namespace vexord_test {
namespace {

// Adds nothing to VexordObjectsTest. The client, the options, the stub set-up and helpers such as
// bulk(), ridOf() and settle() come from there, and each test sets the bulk option itself before
// it calls start().
class VexordBulkTest : public VexordObjectsTest {};

// VendorBulk has the option on and the vendor methods in place. VendorWithoutBulk keeps the option
// on but nulls the methods, so the fallback is what runs. OneByOne turns the option off. A failure
// trace shows the path as its number: 0, 1 or 2.
enum class Path { VendorBulk, VendorWithoutBulk, OneByOne };

// What one path produced. answers holds one pair per recorded step, in order: the overall status
// and the per-object results. stored maps each database key to its fields. Both are compared whole
// between paths, so every path has to record the same steps in the same order.
struct PathRun {
    std::vector<std::pair<sai_status_t, FV>> answers;
    std::map<std::string, std::map<std::string, std::string>> stored;
};

// What the client sees and what is stored, through every path in turn.
TEST_F(VexordBulkTest, ThePathsAnswerAndStoreTheSame) {
    std::map<Path, PathRun> runs;
    for (Path path : {Path::VendorBulk, Path::VendorWithoutBulk, Path::OneByOne}) {
        SCOPED_TRACE(static_cast<int>(path));
        // Each path starts from an emptied database. The steps use the same VIDs and entries every
        // time, and rows left by the path before would turn creates into duplicates and spoil the
        // comparison of the stored copies.
        flushAsicDb();
        saistub::resetControl();
        // Set before start(), and false only for OneByOne. VendorWithoutBulk must keep it true, or
        // it would only repeat the option-off run and not exercise the missing methods.
        m_options->m_enableSaiBulkSupport = path != Path::OneByOne;
        start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
        prepare();
        // The list covers the creates, removes and sets that the steps below send in bulk. The
        // assertion ends the test when a method cannot be nulled; otherwise this path could go on
        // using the vendor's bulk call and still pass as the fallback.
        if (path == Path::VendorWithoutBulk) {
            for (auto [api, method] :
                 std::vector<std::pair<sai_api_t, const char*>>{{SAI_API_NEXT_HOP, "create_next_hops"},
                                                                {SAI_API_NEXT_HOP, "remove_next_hops"},
                                                                {SAI_API_ROUTE, "create_route_entries"},
                                                                {SAI_API_ROUTE, "remove_route_entries"},
                                                                {SAI_API_ROUTE, "set_route_entries_attribute"},
                                                                {SAI_API_NEIGHBOR, "create_neighbor_entries"},
                                                                {SAI_API_NEIGHBOR, "remove_neighbor_entries"},
                                                                {SAI_API_FDB, "create_fdb_entries"},
                                                                {SAI_API_FDB, "remove_fdb_entries"},
                                                                {SAI_API_SRV6, "create_my_sid_entries"},
                                                                {SAI_API_SRV6, "set_my_sid_entries_attribute"},
                                                                {SAI_API_SRV6, "remove_my_sid_entries"}})
                ASSERT_TRUE(saistub::nullMethod(api, method)) << method;
        }
        const bool vendorBulk = path == Path::VendorBulk;
        auto& run = runs[path];
        // Sends one bulk request and records its answer before handing back the status. The
        // position of a step in run.answers is the index used after the loop, so adding or moving
        // a step shifts the numbers 9 to 12 there and the expected count of 13.
        auto step = [&](const std::string& op, const std::string& type, const FV& objects) {
            FV out;
            sai_status_t st = bulk(op, type, objects, &out);
            run.answers.emplace_back(st, out);
            return st;
        };
        const std::string drop = "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION=SAI_PACKET_ACTION_DROP";

        // The next hops come first because routes 0 and 1 refer to them by VID, and a VID without
        // a RID in an attribute gets the whole request refused. Next hop 2 stays unreferenced,
        // which leaves it free for the remove further down.
        EXPECT_EQ(step("bulkcreate", "NEXT_HOP",
                       {{nextHop(0), nextHopAttrs(0)}, {nextHop(1), nextHopAttrs(1)}, {nextHop(2), nextHopAttrs(2)}}),
                  SAI_STATUS_SUCCESS);
        EXPECT_EQ(step("bulkcreate", "ROUTE_ENTRY",
                       {{route(0), "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID=" + nextHop(0)},
                        {route(1), "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID=" + nextHop(1)},
                        {route(2), drop}}),
                  SAI_STATUS_SUCCESS);
        // Only the first attribute of an entry set is applied and stored.
        EXPECT_EQ(
            step("bulkset", "ROUTE_ENTRY", {{route(0), drop + "|SAI_ROUTE_ENTRY_ATTR_META_DATA=7"}, {route(1), drop}}),
            SAI_STATUS_SUCCESS);
        EXPECT_EQ(step("bulkcreate", "NEIGHBOR_ENTRY",
                       {{neighbor(0), "SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS=02:00:00:00:01:01"},
                        {neighbor(1), "SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS=02:00:00:00:01:02"}}),
                  SAI_STATUS_SUCCESS);
        EXPECT_EQ(step("bulkcreate", "FDB_ENTRY",
                       {{fdb(0), "SAI_FDB_ENTRY_ATTR_TYPE=SAI_FDB_ENTRY_TYPE_STATIC"},
                        {fdb(1), "SAI_FDB_ENTRY_ATTR_TYPE=SAI_FDB_ENTRY_TYPE_STATIC"}}),
                  SAI_STATUS_SUCCESS);
        // The last object of each type goes and at least one stays, so the stored copy can show
        // both a row that is gone and a row that was left alone.
        EXPECT_EQ(step("bulkremove", "ROUTE_ENTRY", {{route(2), ""}}), SAI_STATUS_SUCCESS);
        EXPECT_EQ(step("bulkremove", "NEIGHBOR_ENTRY", {{neighbor(1), ""}}), SAI_STATUS_SUCCESS);
        EXPECT_EQ(step("bulkremove", "FDB_ENTRY", {{fdb(1), ""}}), SAI_STATUS_SUCCESS);
        EXPECT_EQ(step("bulkremove", "NEXT_HOP", {{nextHop(2), ""}}), SAI_STATUS_SUCCESS);
        EXPECT_EQ(step("bulkget", "NEXT_HOP",
                       {{nextHop(0), "SAI_NEXT_HOP_ATTR_IP=0.0.0.0"}, {nextHop(1), "SAI_NEXT_HOP_ATTR_TYPE=0"}}),
                  SAI_STATUS_SUCCESS);

        // A vendor failing the second of three objects.
        saistub::failNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_NEXT_HOP, SAI_STATUS_INSUFFICIENT_RESOURCES,
                              saistub::kAnyAttr, 1);
        // One failed object makes the overall status a failure, although the other two next hops
        // are created. Which object failed can be seen only in the per-object statuses, checked as
        // answer 10 after the loop.
        EXPECT_EQ(step("bulkcreate", "NEXT_HOP",
                       {{nextHop(3), nextHopAttrs(3)}, {nextHop(4), nextHopAttrs(4)}, {nextHop(5), nextHopAttrs(5)}}),
                  SAI_STATUS_FAILURE);
        // The object after the failed one must exist too: the request goes on past a failure and
        // does not stop at it. The failed one must not leave a VID to RID mapping behind.
        EXPECT_NE(ridOf(nextHop(3)), SAI_NULL_OBJECT_ID);
        EXPECT_EQ(ridOf(nextHop(4)), SAI_NULL_OBJECT_ID);
        EXPECT_NE(ridOf(nextHop(5)), SAI_NULL_OBJECT_ID);
        // The last argument is the number of matching calls let through first. With 1 above, the
        // second next hop failed; with 0 here the first object, route 3, fails and route 4 is
        // created.
        saistub::failNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_ROUTE_ENTRY, SAI_STATUS_ITEM_ALREADY_EXISTS,
                              saistub::kAnyAttr, 0);
        EXPECT_EQ(step("bulkcreate", "ROUTE_ENTRY", {{route(3), drop}, {route(4), drop}}), SAI_STATUS_FAILURE);

        // A VID already in use is refused before the vendor sees it; the
        // others are created.
        const sai_object_id_t nh0Rid = ridOf(nextHop(0));
        EXPECT_EQ(step("bulkcreate", "NEXT_HOP", {{nextHop(0), nextHopAttrs(0)}, {nextHop(6), nextHopAttrs(6)}}),
                  SAI_STATUS_FAILURE);
        // The mapping of the VID in use must still lead to the old RID. Had the create gone
        // through, the VID could now point to a second vendor object and routes using it would be
        // translated wrongly.
        EXPECT_EQ(ridOf(nextHop(0)), nh0Rid);
        EXPECT_NE(ridOf(nextHop(6)), SAI_NULL_OBJECT_ID);

        // My-SID entries have a vendor bulk path only.
        sai_status_t mySidStatus = step("bulkcreate", "MY_SID_ENTRY",
                                        {{mySid(0),
                                          "SAI_MY_SID_ENTRY_ATTR_ENDPOINT_BEHAVIOR=SAI_MY_SID_ENTRY_"
                                          "ENDPOINT_BEHAVIOR_E"},
                                         {mySid(1),
                                          "SAI_MY_SID_ENTRY_ATTR_ENDPOINT_BEHAVIOR=SAI_MY_SID_ENTRY_"
                                          "ENDPOINT_BEHAVIOR_E"}});
        // There is no falling back to single calls for this type, so both paths without the
        // vendor's bulk methods answer with a failure.
        EXPECT_EQ(mySidStatus, vendorBulk ? SAI_STATUS_SUCCESS : SAI_STATUS_FAILURE);
        // This answer differs between the paths by design, so it is taken out again. What remains
        // are the 13 answers that must be equal.
        run.answers.pop_back();
        // Calls bulk() and not step(), because these requests run on one path only and must not be
        // recorded. Both entries are removed again at the end for the same reason: a row left here
        // would make the stored copy differ from that of the other paths.
        if (vendorBulk) {
            const std::string key = "ASIC_STATE:SAI_OBJECT_TYPE_MY_SID_ENTRY:" + mySid(0);
            settle();
            EXPECT_TRUE(exists(kAsicDb, key));
            EXPECT_EQ(bulk("bulkset", "MY_SID_ENTRY",
                           {{mySid(0), "SAI_MY_SID_ENTRY_ATTR_PACKET_ACTION=SAI_PACKET_ACTION_DROP"}}),
                      SAI_STATUS_SUCCESS);
            settle();
            EXPECT_EQ(hgetall(kAsicDb, key)["SAI_MY_SID_ENTRY_ATTR_PACKET_ACTION"], "SAI_PACKET_ACTION_DROP");
            EXPECT_EQ(bulk("bulkremove", "MY_SID_ENTRY", {{mySid(0), ""}, {mySid(1), ""}}), SAI_STATUS_SUCCESS);
            settle();
            EXPECT_FALSE(exists(kAsicDb, key));
        }

        // One request costs one vendor call on the bulk path, one per object otherwise.
        EXPECT_EQ(saistub::callCount(saistub::Op::BulkCreate, SAI_OBJECT_TYPE_ROUTE_ENTRY), vendorBulk ? 2u : 0u);

        settle();
        run.stored = storedObjects();
        stop();
    }

    // The vendor bulk run is checked in detail and the other two are then compared with it as a
    // whole, so the detailed checks hold for all three.
    const PathRun& ref = runs[Path::VendorBulk];
    // The answers, object by object.
    ASSERT_EQ(ref.answers.size(), 13u);
    EXPECT_EQ(ref.answers[0].second,
              (FV{{"SAI_STATUS_SUCCESS", ""}, {"SAI_STATUS_SUCCESS", ""}, {"SAI_STATUS_SUCCESS", ""}}));
    // Answer 9 is the bulk get, the only recorded step whose answer carries values next to the
    // statuses.
    EXPECT_EQ(ref.answers[9].second, (FV{{"SAI_STATUS_SUCCESS", "SAI_NEXT_HOP_ATTR_IP=192.0.2.1"},
                                         {"SAI_STATUS_SUCCESS", "SAI_NEXT_HOP_ATTR_TYPE=SAI_NEXT_HOP_TYPE_IP"}}));
    EXPECT_EQ(ref.answers[10].second,
              (FV{{"SAI_STATUS_SUCCESS", ""}, {"SAI_STATUS_INSUFFICIENT_RESOURCES", ""}, {"SAI_STATUS_SUCCESS", ""}}));
    EXPECT_EQ(ref.answers[11].second, (FV{{"SAI_STATUS_ITEM_ALREADY_EXISTS", ""}, {"SAI_STATUS_SUCCESS", ""}}));
    // The same statuses as in answer 11, from a different cause. There the vendor call was made to
    // fail; here the duplicate VID was found before the vendor was called.
    EXPECT_EQ(ref.answers[12].second, (FV{{"SAI_STATUS_ITEM_ALREADY_EXISTS", ""}, {"SAI_STATUS_SUCCESS", ""}}));

    // The stored copy: successful objects only, sets merged into the rows.
    auto row = [&](const std::string& key) {
        // A key that is not stored gives a map with the field "<missing>", so a failed comparison
        // tells an absent row from one with the wrong fields.
        auto it = ref.stored.find("ASIC_STATE:SAI_OBJECT_TYPE_" + key);
        return it == ref.stored.end() ? std::map<std::string, std::string>{{"<missing>", ""}} : it->second;
    };
    // The next hop comes from the create and the packet action from the later set, so the set has
    // added to the row without replacing it. SAI_ROUTE_ENTRY_ATTR_META_DATA is absent because it
    // was the second attribute of that set.
    EXPECT_EQ(row("ROUTE_ENTRY:" + route(0)),
              (std::map<std::string, std::string>{{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", nextHop(0)},
                                                  {"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}));
    EXPECT_EQ(row("FDB_ENTRY:" + fdb(0)),
              (std::map<std::string, std::string>{{"SAI_FDB_ENTRY_ATTR_TYPE", "SAI_FDB_ENTRY_TYPE_STATIC"}}));
    EXPECT_TRUE(row("NEIGHBOR_ENTRY:" + neighbor(0)).count("SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS"));
    // The first four were created and later removed. Next hop 4 and route 3 failed in the vendor
    // call and must never have been stored.
    for (const std::string& gone : {"ROUTE_ENTRY:" + route(2), "NEIGHBOR_ENTRY:" + neighbor(1), "FDB_ENTRY:" + fdb(1),
                                    "NEXT_HOP:" + nextHop(2), "NEXT_HOP:" + nextHop(4), "ROUTE_ENTRY:" + route(3)})
        EXPECT_FALSE(ref.stored.count("ASIC_STATE:SAI_OBJECT_TYPE_" + gone)) << gone;
    // These two follow a failed object in their request. A store that stopped at the first
    // failure, or that matched statuses to the wrong objects, would lose them.
    EXPECT_TRUE(ref.stored.count("ASIC_STATE:SAI_OBJECT_TYPE_NEXT_HOP:" + nextHop(5)));
    EXPECT_TRUE(ref.stored.count("ASIC_STATE:SAI_OBJECT_TYPE_ROUTE_ENTRY:" + route(4)));

    for (Path path : {Path::VendorWithoutBulk, Path::OneByOne}) {
        SCOPED_TRACE(static_cast<int>(path));
        EXPECT_EQ(runs[path].answers, ref.answers);
        EXPECT_EQ(runs[path].stored, ref.stored);
    }
}

// Asynchronous mode: creates, removes and sets are not answered, gets are.
TEST_F(VexordBulkTest, AsyncModeAnswersOnlyGets) {
    m_options->m_enableSaiBulkSupport = true;
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);
    prepare(true);
    // Sent directly through the client, since no answer comes back for a create in this mode and
    // bulk() would wait for one.
    m_client->set("SAI_OBJECT_TYPE_NEXT_HOP", {{nextHop(0), nextHopAttrs(0)}, {nextHop(1), nextHopAttrs(1)}},
                  "bulkcreate");
    FV out;
    // The create gave no status, so this get is the check on it: both next hops can be read back,
    // which means the create was handled before the get.
    ASSERT_EQ(bulk("bulkget", "NEXT_HOP",
                   {{nextHop(0), "SAI_NEXT_HOP_ATTR_IP=0.0.0.0"}, {nextHop(1), "SAI_NEXT_HOP_ATTR_IP=0.0.0.0"}}, &out),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(out, (FV{{"SAI_STATUS_SUCCESS", "SAI_NEXT_HOP_ATTR_IP=192.0.2.1"},
                       {"SAI_STATUS_SUCCESS", "SAI_NEXT_HOP_ATTR_IP=192.0.2.2"}}));
    EXPECT_EQ(saistub::callCount(saistub::Op::BulkCreate, SAI_OBJECT_TYPE_NEXT_HOP), 1u);
}

// Ports: only created ports reach the switch's port bookkeeping; a removed
// port's queues are collected while the port still exists.
TEST_F(VexordBulkTest, PortBookkeepingFollowsThePerObjectStatuses) {
    m_options->m_enableSaiBulkSupport = true;
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    const std::string p0 = vidOf(SAI_OBJECT_TYPE_PORT, 0x900), p1 = vidOf(SAI_OBJECT_TYPE_PORT, 0x901);
    // Lets the first port through and fails the second, so p0 exists and p1 does not.
    saistub::failNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE, saistub::kAnyAttr, 1);
    FV out;
    EXPECT_EQ(bulk("bulkcreate", "PORT",
                   {{p0, "SAI_PORT_ATTR_HW_LANE_LIST=2:100,101|SAI_PORT_ATTR_SPEED=100000"},
                    {p1, "SAI_PORT_ATTR_HW_LANE_LIST=2:102,103|SAI_PORT_ATTR_SPEED=100000"}},
                   &out),
              SAI_STATUS_FAILURE);
    EXPECT_EQ(out, (FV{{"SAI_STATUS_SUCCESS", ""}, {"SAI_STATUS_FAILURE", ""}}));
    sai_object_id_t rid0 = ridOf(p0);
    ASSERT_NE(rid0, SAI_NULL_OBJECT_ID);
    EXPECT_EQ(ridOf(p1), SAI_NULL_OBJECT_ID);
    // LANES maps a lane number to the RID of its port. The lane list "2:100,101" is a count
    // followed by the lanes, so lane 100 must lead to p0. Lane 102 belongs to the failed p1 and
    // must not appear.
    auto lanes = hgetall(kAsicDb, "LANES");
    EXPECT_EQ(lanes["100"], sai_serialize_object_id(rid0));
    EXPECT_FALSE(lanes.count("102"));

    // A bulk get with one list too short and one failure.
    saistub::failNextCall(saistub::Op::Get, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE, SAI_PORT_ATTR_MTU);
    // The CPU port came with the switch and was not created by this test, so the get also covers a
    // port known only from the switch.
    const std::string existing = getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
    // Three outcomes in one request. The queue list has room for one entry, which is too few; the
    // speed is read normally; the MTU read fails. The failure was armed for SAI_PORT_ATTR_MTU
    // only, so the two objects before it do not use it up.
    EXPECT_EQ(bulk("bulkget", "PORT",
                   {{p0, "SAI_PORT_ATTR_QOS_QUEUE_LIST=1:oid:0x0"},
                    {p0, "SAI_PORT_ATTR_SPEED=0"},
                    {existing, "SAI_PORT_ATTR_MTU=0"}},
                   &out),
              SAI_STATUS_FAILURE);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].first, "SAI_STATUS_BUFFER_OVERFLOW");
    EXPECT_NE(out[0].second.find("SAI_PORT_ATTR_QOS_QUEUE_LIST="), std::string::npos);
    EXPECT_EQ(out[0].second.find("oid:"), std::string::npos);  // counts only
    EXPECT_EQ(out[1], (vobs::FieldValueTuple{"SAI_STATUS_SUCCESS", "SAI_PORT_ATTR_SPEED=100000"}));
    EXPECT_EQ(out[2], (vobs::FieldValueTuple{"SAI_STATUS_FAILURE", ""}));

    // Asks again with room for 32 queues, which is enough for the full list to come back.
    ASSERT_EQ(call("SAI_OBJECT_TYPE_PORT:" + p0, "get", {{"SAI_PORT_ATTR_QOS_QUEUE_LIST", "32:null"}}, &out),
              SAI_STATUS_SUCCESS);
    // The value is a count, a colon and the IDs. Cutting after the first colon only keeps the
    // colon inside each ID: "2:oid:0x1,oid:0x2" becomes "oid:0x1" and "oid:0x2".
    auto queues = vobs::tokenize(out.at(0).second.substr(out.at(0).second.find(':') + 1), ',');
    ASSERT_FALSE(queues.empty());
    // The queue must be known before the port goes. Without this check the test for its absence
    // below would pass even if it had never been mapped.
    ASSERT_NE(ridOf(queues[0]), SAI_NULL_OBJECT_ID);

    EXPECT_EQ(bulk("bulkremove", "PORT", {{p0, ""}}, &out), SAI_STATUS_SUCCESS);
    settle();
    EXPECT_EQ(ridOf(p0), SAI_NULL_OBJECT_ID);
    // Only the port was named in the request. Its queue loses the RID mapping and the stored row
    // along with it, and the port's lanes leave LANES.
    EXPECT_EQ(ridOf(queues[0]), SAI_NULL_OBJECT_ID);
    EXPECT_FALSE(exists(kAsicDb, "ASIC_STATE:SAI_OBJECT_TYPE_QUEUE:" + queues[0]));
    EXPECT_FALSE(exists(kAsicDb, "ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + p0));
    EXPECT_FALSE(hgetall(kAsicDb, "LANES").count("100"));
}

// The calls of a Redis command the server has counted so far.
uint64_t commandCalls(zuvex::testing::RedisServer& redis, const std::string& command) {
    std::string stats = redis.cli(0, {"INFO", "commandstats"});
    // The ":calls=" is part of the search text, so "hget" does not match the line of "hgetall".
    // Redis lists no line for a command that has not been called, hence the 0. "cmdstat_" has 8
    // characters and ":calls=" has 7, which gives the 15 added to the length of the name; stoull
    // then stops at the comma after the number.
    auto at = stats.find("cmdstat_" + command + ":calls=");
    return at == std::string::npos ? 0 : std::stoull(stats.substr(at + command.size() + 15));
}

// Whether the VIDs of a bulk create name new objects is asked of the
// database once per request, whatever the number of objects and the path.
TEST_F(VexordBulkTest, TheVidCheckOfABulkCreateIsOneRoundTrip) {
    for (bool saiBulk : {true, false}) {
        m_options->m_enableSaiBulkSupport = saiBulk;
        start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
        prepare();
        FV objects;
        for (int i = 0; i < 50; i++) objects.emplace_back(nextHop(i), nextHopAttrs(i));
        // Read after prepare(), so the lookups made while setting up do not count. Only the
        // differences caused by the one request are compared: 1 HMGET with the option on, 50 with
        // it off, and no HGET in either case.
        uint64_t hgets = commandCalls(redis(), "hget"), hmgets = commandCalls(redis(), "hmget");
        FV out;
        EXPECT_EQ(bulk("bulkcreate", "NEXT_HOP", objects, &out), SAI_STATUS_SUCCESS);
        EXPECT_EQ(out.size(), objects.size());
        EXPECT_EQ(commandCalls(redis(), "hget"), hgets);
        // One-by-one, each create asks for its own VID.
        EXPECT_EQ(commandCalls(redis(), "hmget"), hmgets + (saiBulk ? 1 : objects.size()));
        // The second round creates the same 50 VIDs. They must be gone from the database by then,
        // or they would be refused as already in use. The flush comes last, after the service has
        // been stopped and released.
        stop();
        m_vexord.reset();
        m_sai.reset();
        flushAsicDb();
    }
}

// A request without objects: a failure on the vendor's bulk path, which
// needs objects, and nothing to do object by object.
TEST_F(VexordBulkTest, EmptyRequests) {
    for (bool bulkOn : {true, false}) {
        SCOPED_TRACE(bulkOn);
        flushAsicDb();
        m_options->m_enableSaiBulkSupport = bulkOn;
        start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
        createSwitch();
        // Taken after createSwitch(), which makes vendor calls of its own.
        const auto before = vendorCallCounts();
        const sai_status_t expected = bulkOn ? SAI_STATUS_FAILURE : SAI_STATUS_SUCCESS;
        for (const char* op : {"bulkcreate", "bulkremove", "bulkset", "bulkget"}) {
            // Starts with a dummy entry, so an empty result shows that the answer has really
            // replaced it.
            FV out{{"x", "y"}};
            bool gotAnswer = false;
            EXPECT_EQ(answered("SAI_OBJECT_TYPE_NEXT_HOP", op, {}, "getresponse", gotAnswer, &out), expected) << op;
            EXPECT_TRUE(gotAnswer) << op;
            EXPECT_TRUE(out.empty()) << op;
        }
        // bulkget is left out because a bulk get of entries is refused whatever the number of
        // objects, so it would not give success with the option off.
        for (const char* op : {"bulkcreate", "bulkremove", "bulkset"})
            EXPECT_EQ(bulk(op, "ROUTE_ENTRY", {}), expected) << op;
        // Holds for both settings: even where the empty request is a failure, it is not the vendor
        // that was asked.
        EXPECT_EQ(vendorCallCounts(), before);
        stop();
    }
}

// Requests refused before the first vendor call: answered with a failure in
// synchronous mode, and the ASIC and both views stay as they were.
TEST_F(VexordBulkTest, RefusedRequestsTouchNothing) {
    m_options->m_enableSaiBulkSupport = true;
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    prepare();
    // A well-formed next hop VID that belongs to another switch than the one created here, for the
    // case that mixes two switches.
    const std::string otherSwitchNh = sai_serialize_object_id(
        brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_NEXT_HOP, 1, 0x801, 0));
    // The key uses the existing switch and VLAN, so that the entry type is left as the reason for
    // the refusal and not an ID that cannot be translated.
    sai_object_meta_key_t l2mc{};
    l2mc.objecttype = SAI_OBJECT_TYPE_L2MC_ENTRY;
    l2mc.objectkey.key.l2mc_entry.switch_id = m_switchVid;
    l2mc.objectkey.key.l2mc_entry.bv_id = oidOf(m_vlan);
    const std::string drop = "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION=SAI_PACKET_ACTION_DROP";
    // Gives the set and get cases existing objects to name, and puts rows in the stored state that
    // a wrongly applied request would change.
    ASSERT_EQ(bulk("bulkcreate", "NEXT_HOP", {{nextHop(0), nextHopAttrs(0)}}), SAI_STATUS_SUCCESS);
    ASSERT_EQ(bulk("bulkcreate", "ROUTE_ENTRY", {{route(0), drop}}), SAI_STATUS_SUCCESS);
    settle();

    // One request that must be refused as a whole. Several cases put a valid object before the bad
    // one, such as route 0 with an attribute before route 1 without: the good one must not be
    // applied either. The neighbor case swaps the router interface inside the serialized entry for
    // a VID that was never created.
    struct Case {
        const char* what;
        // The type is given without the SAI_OBJECT_TYPE_ prefix, which the loop adds. This lets a
        // case use a name that is no type at all.
        std::string op, type;
        FV objects;
    } cases[] = {
        {"objects of two switches",
         "bulkcreate",
         "NEXT_HOP",
         {{nextHop(1), nextHopAttrs(1)}, {otherSwitchNh, nextHopAttrs(2)}}},
        {"switch remove", "bulkremove", "SWITCH", {{sai_serialize_object_id(m_switchVid), ""}}},
        {"entry set without attribute", "bulkset", "ROUTE_ENTRY", {{route(0), drop}, {route(1), ""}}},
        {"object set without attribute", "bulkset", "NEXT_HOP", {{nextHop(0), ""}}},
        {"object set with two attributes",
         "bulkset",
         "ROUTER_INTERFACE",
         {{m_rif, "SAI_ROUTER_INTERFACE_ATTR_MTU=9000|SAI_ROUTER_INTERFACE_ATTR_ADMIN_V4_STATE=false"}}},
        {"unknown type name", "bulkcreate", "NO_SUCH_TYPE", {{nextHop(1), nextHopAttrs(1)}}},
        {"bad object ID", "bulkcreate", "NEXT_HOP", {{"oid:zz", nextHopAttrs(1)}}},
        {"bad entry JSON", "bulkcreate", "ROUTE_ENTRY", {{"{\"destination\":", drop}}},
        {"unknown attribute", "bulkcreate", "NEXT_HOP", {{nextHop(1), "SAI_NEXT_HOP_ATTR_NO_SUCH=1"}}},
        {"bad attribute value", "bulkcreate", "NEXT_HOP", {{nextHop(1), "SAI_NEXT_HOP_ATTR_IP=not-an-ip"}}},
        {"item without =", "bulkcreate", "NEXT_HOP", {{nextHop(1), "SAI_NEXT_HOP_ATTR_TYPE"}}},
        {"VID without RID in an attribute",
         "bulkcreate",
         "ROUTE_ENTRY",
         {{route(1), "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID=" + nextHop(9)}}},
        {"VID without RID in an entry",
         "bulkcreate",
         "NEIGHBOR_ENTRY",
         {{neighbor(0), "SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS=02:00:00:00:01:01"},
          {neighbor(0).replace(neighbor(0).find(m_rif), m_rif.size(), vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 0x7ff)),
           "SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS=02:00:00:00:01:01"}}},
        {"entry type outside the table", "bulkcreate", "L2MC_ENTRY", {{entryId(l2mc), ""}}},
        {"bulk get of entries", "bulkget", "ROUTE_ENTRY", {{route(0), drop}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both snapshots are taken anew for each case, so a change is reported under the case that
        // caused it and not under the ones after it.
        const auto stored = storedState();
        const auto calls = vendorCallCounts();
        // Tells a failure that was answered from an answer that never came; the status alone would
        // not be enough.
        bool gotAnswer = false;
        FV out;
        EXPECT_EQ(answered("SAI_OBJECT_TYPE_" + c.type, c.op, c.objects, "getresponse", gotAnswer, &out),
                  SAI_STATUS_FAILURE);
        EXPECT_TRUE(gotAnswer);
        // A refusal carries no per-object statuses, unlike a request that reached the vendor and
        // failed for some of its objects.
        EXPECT_TRUE(out.empty());
        settle();
        // The counts are compared for creates, removes, sets and their bulk forms. Gets are not
        // compared, since they change nothing on the ASIC.
        EXPECT_EQ(vendorCallCounts()[static_cast<int>(saistub::Op::Create)],
                  calls[static_cast<int>(saistub::Op::Create)]);
        for (auto op : {saistub::Op::Remove, saistub::Op::Set, saistub::Op::BulkCreate, saistub::Op::BulkRemove,
                        saistub::Op::BulkSet})
            EXPECT_EQ(saistub::callCount(op), calls[static_cast<int>(op)]);
        EXPECT_EQ(storedState(), stored);
    }
}

// In asynchronous mode a refused request takes the main loop's failure path.
TEST_F(VexordBulkTest, AsyncRefusalEndsService) {
    m_options->m_enableSaiBulkSupport = true;
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);
    prepare(true);
    // The same request as the "switch remove" case above. It is sent without waiting for an
    // answer, because a remove gets none in this mode.
    m_client->set("SAI_OBJECT_TYPE_SWITCH", {{sai_serialize_object_id(m_switchVid), ""}}, "bulkremove");
    // With no answer to carry the failure, the client learns of it through this notification.
    EXPECT_EQ(nextNotification().first, "switch_shutdown_request");
    EXPECT_EQ(saistub::callCount(saistub::Op::BulkRemove), 0u);
}

}  // namespace
}  // namespace vexord_test
