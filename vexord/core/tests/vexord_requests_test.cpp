// Request integrity end to end: every request is either applied whole or
// refused whole, and what the caller is told matches the ASIC, the ID maps
// and the stored copy left behind.
#include "vexord_fixture.h"

#include <vobs/util.h>

#include <chrono>
#include <thread>

extern "C" {
#include <sai.h>
}

namespace vexord_test {
namespace {

using FV = std::vector<vobs::FieldValueTuple>;

const FV kPortAttrs = {{"SAI_PORT_ATTR_HW_LANE_LIST", "2:100,101"}, {"SAI_PORT_ATTR_SPEED", "100000"}};

class VexordRequestsTest : public VexordTest {
protected:
    sai_object_id_t switchRid() { return ridOf(sai_serialize_object_id(m_switchVid)); }

    std::map<sai_object_type_t, size_t> asicObjects() {
        std::map<sai_object_type_t, size_t> out;
        for (const auto& kv : saistub::objectCounts(switchRid())) out[kv.first] = kv.second;
        return out;
    }

    // The lanes stored for a port RID.
    std::vector<std::string> lanesOf(sai_object_id_t portRid) {
        std::vector<std::string> lanes;
        for (const auto& kv : hgetall(kAsicDb, "LANES"))
            if (kv.second == sai_serialize_object_id(portRid)) lanes.push_back(kv.first);
        return lanes;
    }
};

// Malformed requests get their own status in synchronous mode, before the
// time-out, and touch neither the vendor library nor the stored copy.
TEST_F(VexordRequestsTest, BadRequestsAreRefusedWithoutSideEffects) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    const std::string vlan = vidOf(SAI_OBJECT_TYPE_VLAN, 0x500);
    ASSERT_EQ(call("SAI_OBJECT_TYPE_VLAN:" + vlan, "create", {{"SAI_VLAN_ATTR_VLAN_ID", "100"}}), SAI_STATUS_SUCCESS);
    getValue("SAI_OBJECT_TYPE_VLAN:" + vlan, "SAI_VLAN_ATTR_VLAN_ID", "1");  // the VLAN's rows are written

    struct Case {
        const char* what;
        std::string key, op;
        FV fvs;
        std::string responseOp;
        sai_status_t status;
    } cases[] = {
        {"key without object id",
         "SAI_OBJECT_TYPE_PORT",
         "get",
         {{"SAI_PORT_ATTR_MTU", "0"}},
         "getresponse",
         SAI_STATUS_FAILURE},
        {"unknown object type", "SAI_OBJECT_TYPE_BOGUS:oid:0x1", "create", {}, "getresponse", SAI_STATUS_FAILURE},
        {"unknown attribute",
         switchKey(),
         "set",
         {{"SAI_SWITCH_ATTR_NO_SUCH_THING", "1"}},
         "getresponse",
         SAI_STATUS_FAILURE},
        {"wrong value text",
         switchKey(),
         "set",
         {{"SAI_SWITCH_ATTR_FDB_AGING_TIME", "not-a-number"}},
         "getresponse",
         SAI_STATUS_FAILURE},
        {"unknown VID",
         "SAI_OBJECT_TYPE_PORT:" + vidOf(SAI_OBJECT_TYPE_PORT, 0x999),
         "get",
         {{"SAI_PORT_ATTR_MTU", "0"}},
         "getresponse",
         SAI_STATUS_FAILURE},
        {"unknown attribute VID",
         "SAI_OBJECT_TYPE_VLAN_MEMBER:" + vidOf(SAI_OBJECT_TYPE_VLAN_MEMBER, 0x501),
         "create",
         {{"SAI_VLAN_MEMBER_ATTR_VLAN_ID", vlan},
          {"SAI_VLAN_MEMBER_ATTR_BRIDGE_PORT_ID", vidOf(SAI_OBJECT_TYPE_BRIDGE_PORT, 0x998)}},
         "getresponse",
         SAI_STATUS_FAILURE},
        {"unknown operation", switchKey(), "frobnicate", {}, "getresponse", SAI_STATUS_FAILURE},
        {"unknown notify verb", "SAI_REDIS_NOTIFY_VEXORD_BOGUS", "notify", {}, "notify", SAI_STATUS_FAILURE},
        {"VID of another type",
         "SAI_OBJECT_TYPE_VLAN:" + vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 0x502),
         "create",
         {{"SAI_VLAN_ATTR_VLAN_ID", "200"}},
         "getresponse",
         SAI_STATUS_INVALID_PARAMETER},
        {"null VID",
         "SAI_OBJECT_TYPE_VLAN:oid:0x0",
         "create",
         {{"SAI_VLAN_ATTR_VLAN_ID", "200"}},
         "getresponse",
         SAI_STATUS_INVALID_PARAMETER},
        {"VID in use",
         "SAI_OBJECT_TYPE_VLAN:" + vlan,
         "create",
         {{"SAI_VLAN_ATTR_VLAN_ID", "300"}},
         "getresponse",
         SAI_STATUS_ITEM_ALREADY_EXISTS},
        {"switch VID in use",
         switchKey(),
         "create",
         {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}},
         "getresponse",
         SAI_STATUS_ITEM_ALREADY_EXISTS},
    };
    const auto storedBefore = storedState();
    const auto callsBefore = vendorCallCounts();
    for (const auto& c : cases) {
        bool gotAnswer = false;
        EXPECT_EQ(answered(c.key, c.op, c.fvs, c.responseOp, gotAnswer), c.status) << c.what;
        EXPECT_TRUE(gotAnswer) << c.what << ": no answer before the time-out";
        EXPECT_EQ(vendorCallCounts(), callsBefore) << c.what;
        EXPECT_EQ(storedState(), storedBefore) << c.what;
    }
    // No shutdown was asked for, and the loop goes on serving.
    EXPECT_TRUE(nextNotification(200).first.empty());
    EXPECT_EQ(getValue("SAI_OBJECT_TYPE_VLAN:" + vlan, "SAI_VLAN_ATTR_VLAN_ID", "1"), "100");
}

// A port whose lane read fails after the ASIC created it: the create is
// undone (the ASIC, the maps and the stored copy as before) and answered as a
// failure; a retry then succeeds.
TEST_F(VexordRequestsTest, PortCreateFailingAfterTheAsicIsRolledBack) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    const std::string port = vidOf(SAI_OBJECT_TYPE_PORT, 0x600);
    const std::string portKey = "SAI_OBJECT_TYPE_PORT:" + port;

    const auto storedBefore = storedState();
    const auto asicBefore = asicObjects();
    saistub::failNextCall(saistub::Op::Get, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE, SAI_PORT_ATTR_HW_LANE_LIST);
    bool gotAnswer = false;
    EXPECT_EQ(answered(portKey, "create", kPortAttrs, "getresponse", gotAnswer), SAI_STATUS_FAILURE);
    EXPECT_TRUE(gotAnswer);
    EXPECT_EQ(saistub::callCount(saistub::Op::Remove, SAI_OBJECT_TYPE_PORT), 1u);
    EXPECT_EQ(asicObjects(), asicBefore);
    EXPECT_EQ(ridOf(port), SAI_NULL_OBJECT_ID);
    EXPECT_EQ(storedState(), storedBefore);
    EXPECT_TRUE(nextNotification(200).first.empty());

    ASSERT_EQ(call(portKey, "create", kPortAttrs), SAI_STATUS_SUCCESS);
    sai_object_id_t rid = ridOf(port);
    ASSERT_NE(rid, SAI_NULL_OBJECT_ID);
    EXPECT_EQ(getValue(portKey, "SAI_PORT_ATTR_SPEED", "0"), "100000");
    EXPECT_EQ(hgetall(kAsicDb, "ASIC_STATE:" + portKey)["SAI_PORT_ATTR_HW_LANE_LIST"], "2:100,101");
    EXPECT_EQ(lanesOf(rid), (std::vector<std::string>{"100", "101"}));
    // The port's queues came with it and are stored.
    FV out;
    ASSERT_EQ(call(portKey, "get", {{"SAI_PORT_ATTR_QOS_QUEUE_LIST", "32:null"}}, &out), SAI_STATUS_SUCCESS);
    auto queues = vobs::tokenize(out.at(0).second.substr(out.at(0).second.find(':') + 1), ',');
    ASSERT_FALSE(queues.empty());
    EXPECT_TRUE(exists(kAsicDb, "ASIC_STATE:SAI_OBJECT_TYPE_QUEUE:" + queues[0]));

    // Removed again: the port, its queues and its lanes go.
    ASSERT_EQ(call(portKey, "remove", {}), SAI_STATUS_SUCCESS);
    EXPECT_EQ(asicObjects(), asicBefore);
    EXPECT_EQ(ridOf(port), SAI_NULL_OBJECT_ID);
    EXPECT_EQ(ridOf(queues[0]), SAI_NULL_OBJECT_ID);
    EXPECT_FALSE(exists(kAsicDb, "ASIC_STATE:SAI_OBJECT_TYPE_QUEUE:" + queues[0]));
    EXPECT_TRUE(lanesOf(rid).empty());
}

// A switch whose construction fails after the ASIC created it is removed
// again with everything its discovery stored.
TEST_F(VexordRequestsTest, SwitchCreateFailingAfterTheAsicIsRolledBack) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    saistub::failNextCall(saistub::Op::Get, SAI_OBJECT_TYPE_SWITCH, SAI_STATUS_FAILURE,
                          SAI_SWITCH_ATTR_NUMBER_OF_ACTIVE_PORTS);
    bool gotAnswer = false;
    EXPECT_EQ(answered(switchKey(), "create", {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "getresponse", gotAnswer),
              SAI_STATUS_FAILURE);
    EXPECT_TRUE(gotAnswer);
    EXPECT_EQ(saistub::callCount(saistub::Op::Remove, SAI_OBJECT_TYPE_SWITCH), 1u);
    EXPECT_TRUE(storedState().empty());

    createSwitch();
    EXPECT_NE(switchRid(), SAI_NULL_OBJECT_ID);
    EXPECT_FALSE(hgetall(kAsicDb, "LANES").empty());
    EXPECT_FALSE(hgetall(kAsicDb, "HIDDEN").empty());
}

// A port removed from the ASIC whose bookkeeping then fails cannot be put
// back: no answer would be true, so normal service ends.
TEST_F(VexordRequestsTest, PortRemoveFailingAfterTheAsicEndsService) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    const std::string portKey = "SAI_OBJECT_TYPE_PORT:" + vidOf(SAI_OBJECT_TYPE_PORT, 0x601);
    ASSERT_EQ(call(portKey, "create", kPortAttrs), SAI_STATUS_SUCCESS);
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
    db.hdel("LANES", "100");
    db.hdel("LANES", "101");

    m_client->setResponseTimeout(300);
    EXPECT_EQ(call(portKey, "remove", {}), SAI_STATUS_FAILURE);
    auto ntf = nextNotification();
    EXPECT_EQ(ntf.first, "switch_shutdown_request");
    EXPECT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_CPU_PORT", "oid:0x0"}}), SAI_STATUS_FAILURE);
}

// What a successful get writes back into the stored copy.
TEST_F(VexordRequestsTest, GetResponseWritesBackIntoTheStoredCopy) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    const std::string cpu = getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
    const std::string cpuKey = "ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + cpu;
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);

    // A settable attribute is stored; a read-only one and the hardware lane
    // list are answered only.
    EXPECT_EQ(getValue("SAI_OBJECT_TYPE_PORT:" + cpu, "SAI_PORT_ATTR_MTU", "0"), "1514");
    EXPECT_FALSE(
        getValue("SAI_OBJECT_TYPE_PORT:" + cpu, "SAI_PORT_ATTR_OPER_STATUS", "SAI_PORT_OPER_STATUS_UP").empty());
    FV out;
    FV front;
    ASSERT_EQ(call(switchKey(), "get", {{"SAI_SWITCH_ATTR_PORT_LIST", "4:null"}}, &front), SAI_STATUS_SUCCESS);
    const std::string port = vobs::tokenize(front.at(0).second.substr(2), ',').at(0);
    EXPECT_EQ(call("SAI_OBJECT_TYPE_PORT:" + port, "get", {{"SAI_PORT_ATTR_HW_LANE_LIST", "8:0,0,0,0,0,0,0,0"}}, &out),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(out.at(0).second.substr(0, 2), "4:");
    auto cpuRow = hgetall(kAsicDb, cpuKey);
    EXPECT_EQ(cpuRow["SAI_PORT_ATTR_MTU"], "1514");
    EXPECT_EQ(cpuRow.count("SAI_PORT_ATTR_OPER_STATUS"), 0u);
    EXPECT_EQ(hgetall(kAsicDb, "ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + port).count("SAI_PORT_ATTR_HW_LANE_LIST"), 0u);

    // A discovered object that a get shows gets no row of its own.
    db.del(cpuKey);
    getValue(switchKey(), "SAI_SWITCH_ATTR_CPU_PORT");
    EXPECT_FALSE(db.exists(cpuKey));

    // An object the vendor library made behind the synchroniser's back: its
    // RID gets a new VID on the switch, the answer carries that VID and the
    // object a placeholder row.
    sai_scheduler_api_t* schedulerApi = nullptr;
    sai_port_api_t* portApi = nullptr;
    ASSERT_EQ(sai_api_query(SAI_API_SCHEDULER, reinterpret_cast<void**>(&schedulerApi)), SAI_STATUS_SUCCESS);
    ASSERT_EQ(sai_api_query(SAI_API_PORT, reinterpret_cast<void**>(&portApi)), SAI_STATUS_SUCCESS);
    sai_object_id_t schedulerRid = SAI_NULL_OBJECT_ID;
    ASSERT_EQ(schedulerApi->create_scheduler(&schedulerRid, switchRid(), 0, nullptr), SAI_STATUS_SUCCESS);
    sai_attribute_t attr{};
    attr.id = SAI_PORT_ATTR_QOS_SCHEDULER_PROFILE_ID;
    attr.value.oid = schedulerRid;
    ASSERT_EQ(portApi->set_port_attribute(ridOf(port), &attr), SAI_STATUS_SUCCESS);

    std::string vid = getValue("SAI_OBJECT_TYPE_PORT:" + port, "SAI_PORT_ATTR_QOS_SCHEDULER_PROFILE_ID");
    ASSERT_EQ(vid.rfind("oid:0x", 0), 0u) << vid;
    EXPECT_EQ(ridOf(vid), schedulerRid);
    sai_object_id_t v = SAI_NULL_OBJECT_ID;
    sai_deserialize_object_id(vid, v);
    EXPECT_EQ(brontel::VirtualObjectIdManager::objectTypeQuery(v), SAI_OBJECT_TYPE_SCHEDULER);
    EXPECT_EQ(brontel::VirtualObjectIdManager::switchIdQuery(v), m_switchVid);
    EXPECT_EQ(hgetall(kAsicDb, "ASIC_STATE:SAI_OBJECT_TYPE_SCHEDULER:" + vid),
              (std::map<std::string, std::string>{{"NULL", "NULL"}}));
    EXPECT_EQ(hgetall(kAsicDb, "ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + port)["SAI_PORT_ATTR_QOS_SCHEDULER_PROFILE_ID"],
              vid);
    // The same RID again keeps its VID.
    EXPECT_EQ(getValue("SAI_OBJECT_TYPE_PORT:" + port, "SAI_PORT_ATTR_QOS_SCHEDULER_PROFILE_ID"), vid);
}

}  // namespace
}  // namespace vexord_test
