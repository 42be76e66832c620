// Init-view mode end to end: the replay is recorded into the temporary view
// without reaching the vendor library, gets read only what existed before,
// and a switch that does not exist yet is created at once.
#include "vexord_objects_fixture.h"

namespace vexord_test {
namespace {

// Opens the temporary view on a live service, sends requests and checks three things: the answer,
// the rows under TEMP_ASIC_STATE, and that the ASIC copy and the vendor's write calls stay as they
// were. The tests take a snapshot once the view is open and compare against it at the end. The
// service's sets of created and removed VIDs are read directly from the running object, after its
// requests have been answered. The switch is the exception, as its first create does reach the
// vendor.
class VexordInitViewTest : public VexordObjectsTest {
protected:
    // The base SetUp creates the options object, so it has to run first; the tests then call
    // start, which passes the options on.
    void SetUp() override {
        VexordObjectsTest::SetUp();
        m_options->m_enableTempView = true;
        m_options->m_enableSaiBulkSupport = true;
    }

    // The first INIT_VIEW of a very first run leaves requests going to the
    // ASIC; the second one opens the view.
    void initView(int times = 1) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        for (int i = 0; i < times; i++)
            ASSERT_EQ(request("SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW", "notify", {}, "notify"), SAI_STATUS_SUCCESS);
    }

    // The rows are keyed by their full Redis key, prefix included, which is why the tests look
    // them up with the TEMP_ASIC_STATE: prefix.
    std::map<std::string, std::map<std::string, std::string>> tempView() { return storedObjects("TEMP_ASIC_STATE:"); }

    sai_object_id_t vidOfText(const std::string& s) { return oidOf(s); }
};

TEST_F(VexordInitViewTest, RequestsAreRecordedNotApplied) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    prepare();
    const std::string drop = "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION=SAI_PACKET_ACTION_DROP";
    // These next hops and the route below are created before the view opens. They are the objects
    // that existed before, against which the later gets, sets and removes are tried.
    ASSERT_EQ(bulk("bulkcreate", "NEXT_HOP", {{nextHop(0), nextHopAttrs(0)}, {nextHop(7), nextHopAttrs(7)}}),
              SAI_STATUS_SUCCESS);
    ASSERT_EQ(bulk("bulkcreate", "ROUTE_ENTRY", {{route(0), drop}}), SAI_STATUS_SUCCESS);
    initView(2);
    // Taken after the view is open, so that the creates above are part of the baseline and any
    // later difference comes from the table below.
    const auto asicState = storedObjects();
    const auto calls = writeCalls();
    const std::string nh = "SAI_OBJECT_TYPE_NEXT_HOP:", rt = "SAI_OBJECT_TYPE_ROUTE_ENTRY:";
    const std::string tmp = "TEMP_ASIC_STATE:";

    // The rows run in order against one view and build on each other: route(1) is created with a
    // next hop and later gets a packet action by bulk set, so its expected row then has both
    // fields. Moving or removing a row can change what later ones expect.
    struct Case {
        const char* what;
        std::string key, op;
        FV fvs;
        sai_status_t status;
        // Compared as a whole, so an empty list means the answer must carry no fields.
        FV answer;
        std::string tempKey;  // a row the request leaves in the view
        // The complete row, not just the fields sent. The set on route(0) leaves the meta data
        // alone, because the packet action it was created with lives in the ASIC copy and is not
        // carried into the view.
        std::map<std::string, std::string> tempRow;
    } cases[] = {
        {"create of an object",
         nh + nextHop(1),
         "create",
         {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"}},
         SAI_STATUS_SUCCESS,
         {},
         tmp + nh + nextHop(1),
         {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"}}},
        {"create of an entry",
         rt + route(1),
         "create",
         {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", nextHop(1)}},
         SAI_STATUS_SUCCESS,
         {},
         tmp + rt + route(1),
         {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", nextHop(1)}}},
        {"set of an entry",
         rt + route(0),
         "set",
         {{"SAI_ROUTE_ENTRY_ATTR_META_DATA", "5"}},
         SAI_STATUS_SUCCESS,
         {},
         tmp + rt + route(0),
         {{"SAI_ROUTE_ENTRY_ATTR_META_DATA", "5"}}},
        {"set without attribute", rt + route(3), "set", {}, SAI_STATUS_INVALID_PARAMETER, {}, "", {}},
        {"remove of an object", nh + nextHop(0), "remove", {}, SAI_STATUS_SUCCESS, {}, "", {}},
        {"get of an object created in the view",
         nh + nextHop(1),
         "get",
         {{"SAI_NEXT_HOP_ATTR_TYPE", "0"}},
         SAI_STATUS_INVALID_OBJECT_ID,
         {},
         "",
         {}},
        {"get of an object removed in the view",
         nh + nextHop(0),
         "get",
         {{"SAI_NEXT_HOP_ATTR_IP", "0.0.0.0"}},
         SAI_STATUS_SUCCESS,
         {{"SAI_NEXT_HOP_ATTR_IP", "192.0.2.1"}},
         "",
         {}},
        {"get of an entry",
         rt + route(0),
         "get",
         {{"SAI_ROUTE_ENTRY_ATTR_META_DATA", "0"}},
         SAI_STATUS_NOT_SUPPORTED,
         {},
         "",
         {}},
        {"bulk create of objects",
         "SAI_OBJECT_TYPE_NEXT_HOP",
         "bulkcreate",
         {{nextHop(2), nextHopAttrs(2)}, {nextHop(3), nextHopAttrs(3)}},
         SAI_STATUS_SUCCESS,
         {{"SAI_STATUS_SUCCESS", ""}, {"SAI_STATUS_SUCCESS", ""}},
         tmp + nh + nextHop(3),
         {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
          {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.4"},
          {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", m_rif}}},
        {"bulk create of entries",
         "SAI_OBJECT_TYPE_ROUTE_ENTRY",
         "bulkcreate",
         {{route(2), drop}},
         SAI_STATUS_SUCCESS,
         {{"SAI_STATUS_SUCCESS", ""}},
         tmp + rt + route(2),
         {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}},
        {"bulk set of entries",
         "SAI_OBJECT_TYPE_ROUTE_ENTRY",
         "bulkset",
         {{route(1), drop}},
         SAI_STATUS_SUCCESS,
         {{"SAI_STATUS_SUCCESS", ""}},
         tmp + rt + route(1),
         {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", nextHop(1)},
          {"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}},
        {"bulk remove of entries",
         "SAI_OBJECT_TYPE_ROUTE_ENTRY",
         "bulkremove",
         {{route(2), ""}},
         SAI_STATUS_SUCCESS,
         {{"SAI_STATUS_SUCCESS", ""}},
         "",
         {}},
        {"bulk remove of objects",
         "SAI_OBJECT_TYPE_NEXT_HOP",
         "bulkremove",
         {{nextHop(7), ""}},
         SAI_STATUS_SUCCESS,
         {{"SAI_STATUS_SUCCESS", ""}},
         "",
         {}},
        {"bulk get of entries",
         "SAI_OBJECT_TYPE_ROUTE_ENTRY",
         "bulkget",
         {{route(0), "SAI_ROUTE_ENTRY_ATTR_META_DATA=0"}},
         SAI_STATUS_NOT_SUPPORTED,
         {{"SAI_STATUS_NOT_EXECUTED", ""}},
         "",
         {}},
        {"bulk get naming an object created in the view",
         "SAI_OBJECT_TYPE_NEXT_HOP",
         "bulkget",
         {{nextHop(0), "SAI_NEXT_HOP_ATTR_IP=0.0.0.0"}, {nextHop(2), "SAI_NEXT_HOP_ATTR_IP=0.0.0.0"}},
         SAI_STATUS_INVALID_OBJECT_ID,
         {{"SAI_STATUS_NOT_EXECUTED", ""}, {"SAI_STATUS_NOT_EXECUTED", ""}},
         "",
         {}},
        {"bulk set without attribute",
         "SAI_OBJECT_TYPE_ROUTE_ENTRY",
         "bulkset",
         {{route(0), ""}},
         SAI_STATUS_FAILURE,
         {},
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FV out;
        EXPECT_EQ(call(c.key, c.op, c.fvs, &out), c.status);
        EXPECT_EQ(out, c.answer);
        // The row may be written after the answer has been sent, so Redis is read only after
        // settling.
        settle();
        if (!c.tempKey.empty()) {
            // Rows without a temporary key skip this; what they leave behind is checked after the
            // loop or by the final comparisons.
            EXPECT_EQ(hgetall(kAsicDb, c.tempKey), c.tempRow);
        }
    }
    // Read once, after the whole table has run.
    const auto view = tempView();
    // The get of the removed next hop wrote what it read back into the view.
    EXPECT_EQ(view.at(tmp + nh + nextHop(0)),
              (std::map<std::string, std::string>{{"SAI_NEXT_HOP_ATTR_IP", "192.0.2.1"}}));
    // Created by one bulk request and removed by another, so the view keeps no trace of it.
    EXPECT_FALSE(view.count(tmp + rt + route(2)));
    // The set without an attribute was refused and must not have left an empty row.
    EXPECT_FALSE(view.count(tmp + rt + route(3)));
    // Creates, sets and removes, single and bulk, all went by without one more write call to the
    // vendor.
    EXPECT_EQ(writeCalls(), calls);
    EXPECT_EQ(storedObjects(), asicState);

    // Removes: a single one goes to the removed set, a bulk one to both.
    const auto& created = m_vexord->getTempViewCreatedVids();
    const auto& removed = m_vexord->getTempViewRemovedVids();
    // Only object IDs are tracked. The route entries created above are identified by their key and
    // have no VID, so they do not show up here.
    EXPECT_EQ(created, (std::set<sai_object_id_t>{vidOfText(nextHop(1)), vidOfText(nextHop(2)), vidOfText(nextHop(3)),
                                                  vidOfText(nextHop(7))}));
    EXPECT_EQ(removed, (std::set<sai_object_id_t>{vidOfText(nextHop(0)), vidOfText(nextHop(7))}));

    // A second INIT_VIEW starts the view afresh.
    initView();
    // One INIT_VIEW is enough this time because the view is already open. The rows and both VID
    // sets must be emptied together, or the new view would start with IDs that have no rows.
    EXPECT_TRUE(tempView().empty());
    EXPECT_TRUE(m_vexord->getTempViewCreatedVids().empty());
    EXPECT_TRUE(m_vexord->getTempViewRemovedVids().empty());
}

// Object types the view cannot hold are refused before anything is recorded.
TEST_F(VexordInitViewTest, RefusedTypesRecordNothing) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    prepare();
    initView(2);
    // These VIDs are only constructed, never created.
    const std::string port = vidOf(SAI_OBJECT_TYPE_PORT, 0x900);
    const std::string group = vidOf(SAI_OBJECT_TYPE_SCHEDULER_GROUP, 0x901);
    const std::string ipg = vidOf(SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, 0x902);
    const std::string sw = sai_serialize_object_id(m_switchVid);
    // Single and bulk requests are both covered, as each kind has to refuse such a type by itself.
    struct Case {
        const char* what;
        std::string key, op;
        FV fvs;
    } cases[] = {
        {"create of a port", "SAI_OBJECT_TYPE_PORT:" + port, "create", {{"SAI_PORT_ATTR_SPEED", "100000"}}},
        {"remove of a port", "SAI_OBJECT_TYPE_PORT:" + port, "remove", {}},
        {"remove of the switch", switchKey(), "remove", {}},
        {"bulk create of ports", "SAI_OBJECT_TYPE_PORT", "bulkcreate", {{port, "SAI_PORT_ATTR_SPEED=100000"}}},
        {"bulk remove of scheduler groups", "SAI_OBJECT_TYPE_SCHEDULER_GROUP", "bulkremove", {{group, ""}}},
        {"bulk create of priority groups",
         "SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP",
         "bulkcreate",
         {{ipg, "SAI_INGRESS_PRIORITY_GROUP_ATTR_INDEX=1"}}},
        {"bulk remove of switches", "SAI_OBJECT_TYPE_SWITCH", "bulkremove", {{sw, ""}}},
        {"bulk set of switches", "SAI_OBJECT_TYPE_SWITCH", "bulkset", {{sw, "SAI_SWITCH_ATTR_FDB_AGING_TIME=5"}}},
        {"bulk set of scheduler groups",
         "SAI_OBJECT_TYPE_SCHEDULER_GROUP",
         "bulkset",
         {{group, "SAI_SCHEDULER_GROUP_ATTR_MAX_CHILDS=2"}}},
    };
    // Rows still being written by the preparation would otherwise show up as a difference at the
    // end.
    settle();
    // Wider than tempView: it also covers the ASIC copy, the ID maps and the per-switch hashes, so
    // a refusal that left a stray VID mapping would be noticed.
    const auto viewBefore = storedState();
    const auto calls = writeCalls();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected status is itself a failure, so the status alone could not tell a refusal
        // from a request that was never answered.
        bool gotAnswer = false;
        FV out;
        EXPECT_EQ(answered(c.key, c.op, c.fvs, "getresponse", gotAnswer, &out), SAI_STATUS_FAILURE);
        EXPECT_TRUE(gotAnswer);
        // A refused bulk request has no per-object statuses either; nothing in it was tried.
        EXPECT_TRUE(out.empty());
    }
    // Gives a late write time to land, so that the comparison below cannot pass too early.
    settle();
    EXPECT_EQ(storedState(), viewBefore);
    EXPECT_TRUE(m_vexord->getTempViewCreatedVids().empty());
    EXPECT_TRUE(m_vexord->getTempViewRemovedVids().empty());
    EXPECT_EQ(writeCalls(), calls);
}

// The running switch is matched by its hardware information; a switch that
// does not exist yet is created on the ASIC at once.
TEST_F(VexordInitViewTest, SwitchCreates) {
    // The usual preparation is left out on purpose of the case: no switch may exist when the view
    // opens.
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    initView(2);
    // A cold start whose first switch create comes in the view.
    ASSERT_EQ(call(switchKey(), "create", {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}), SAI_STATUS_SUCCESS);
    // Exactly one vendor create, made while the view is open, unlike the other object types.
    EXPECT_EQ(saistub::callCount(saistub::Op::Create, SAI_OBJECT_TYPE_SWITCH), 1u);
    // ridOf gives the null ID when the VID has no mapping, so the next check proves that the new
    // switch was entered in the ID map.
    const sai_object_id_t rid = ridOf(sai_serialize_object_id(m_switchVid));
    EXPECT_NE(rid, SAI_NULL_OBJECT_ID);
    // A get on an object created in the view is refused, but this switch really exists on the ASIC
    // and can be read.
    EXPECT_FALSE(getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT").empty());
    // The create is recorded in the view as well as applied.
    EXPECT_EQ(hgetall(kAsicDb, "TEMP_ASIC_STATE:" + switchKey())["SAI_SWITCH_ATTR_INIT_SWITCH"], "true");
    // The switch is not counted among the objects created in the view, which agrees with the get
    // above being served.
    EXPECT_TRUE(m_vexord->getTempViewCreatedVids().empty());

    // The same switch again, without hardware information: nothing reaches the ASIC.
    ASSERT_EQ(call(switchKey(), "create", {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}), SAI_STATUS_SUCCESS);
    EXPECT_EQ(saistub::callCount(saistub::Op::Create, SAI_OBJECT_TYPE_SWITCH), 1u);
    // The VID must keep its RID; a second switch behind the same VID would show as a changed one.
    EXPECT_EQ(ridOf(sai_serialize_object_id(m_switchVid)), rid);

    // Other hardware information is refused and not recorded.
    initView();
    // The INIT_VIEW just before emptied the view, so the row from the earlier creates is gone and
    // the check for a missing row below means something.
    bool gotAnswer = false;
    EXPECT_EQ(
        answered(switchKey(), "create",
                 {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}, {"SAI_SWITCH_ATTR_SWITCH_HARDWARE_INFO", "3:97,98,99"}},
                 "getresponse", gotAnswer),
        SAI_STATUS_FAILURE);
    EXPECT_TRUE(gotAnswer);
    // The refusal has to come before recording, or the view would hold a switch that does not
    // match the running one.
    EXPECT_FALSE(exists(kAsicDb, "TEMP_ASIC_STATE:" + switchKey()));
    EXPECT_EQ(saistub::callCount(saistub::Op::Create, SAI_OBJECT_TYPE_SWITCH), 1u);
}

// Asynchronous mode: creates are not answered, gets are.
TEST_F(VexordInitViewTest, AsyncModeAnswersOnlyGets) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);
    prepare(true);
    initView(2);
    const auto calls = writeCalls();
    // Sent without waiting, since no answer will come in this mode.
    m_client->set("SAI_OBJECT_TYPE_NEXT_HOP", {{nextHop(0), nextHopAttrs(0)}}, "bulkcreate");
    FV out;
    // The refusal shows that the create was recorded first: the get finds the next hop among the
    // objects created in the view. An answer to the create would have been a success, so it could
    // not be mistaken for this one.
    EXPECT_EQ(bulk("bulkget", "NEXT_HOP", {{nextHop(0), "SAI_NEXT_HOP_ATTR_IP=0.0.0.0"}}, &out),
              SAI_STATUS_INVALID_OBJECT_ID);
    EXPECT_EQ(out, (FV{{"SAI_STATUS_NOT_EXECUTED", ""}}));
    // The unanswered create was only recorded and did not reach the vendor.
    EXPECT_EQ(writeCalls(), calls);
}

}  // namespace
}  // namespace vexord_test
