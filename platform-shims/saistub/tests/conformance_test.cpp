// Conformance of libsai's object model: the default graph, attribute rules,
// references, lists, bulk error modes, warm and cold boot, notifications and
// the fault hooks.
#include "stub_fixture.h"

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

using namespace saistub_test;

namespace {

// Runs libsai through its public SAI API tables and checks statuses and read-back values, using
// the saistub hooks to set counters, raise events and inject faults. A test normally begins with
// createSwitch, takes the IDs of default objects from the switch's attributes, and follows those
// into ports, bridge ports and VLAN members. Tests in WarmBootTest also end and restart the SAI
// session, carrying state across through a file in a temporary directory. The notification test
// hands plain functions to the library and reads what they saw from globals, so it must flush
// before it looks. Fault hooks are armed just before the call they should hit.
class ConformanceTest : public StubTest {};

// Follows links in both directions where it can: a port lists its queues and each queue must name
// that port in return. A graph with the right object counts but crossed links therefore still
// fails.
TEST_F(ConformanceTest, DefaultGraphHasPortsWithLanesAndTheirObjects) {
    sai_object_id_t sw = createSwitch();
    EXPECT_EQ(sai_object_type_query(sw), SAI_OBJECT_TYPE_SWITCH);
    EXPECT_EQ(sai_switch_id_query(sw), sw);

    auto ports = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST);
    ASSERT_EQ(ports.size(), 4u);
    sai_attribute_t count{};
    count.id = SAI_SWITCH_ATTR_NUMBER_OF_ACTIVE_PORTS;
    ASSERT_EQ(sw_api->get_switch_attribute(sw, 1, &count), SAI_STATUS_SUCCESS);
    EXPECT_EQ(count.value.u32, 4u);

    // A set drops duplicates, so its final size shows whether ports share lanes: 4 ports with 4
    // lanes each give 16 only if no lane occurs twice.
    std::set<uint32_t> lanes;
    for (sai_object_id_t p : ports) {
        EXPECT_EQ(sai_object_type_query(p), SAI_OBJECT_TYPE_PORT);
        EXPECT_EQ(sai_switch_id_query(p), sw);
        uint32_t buf[8];
        sai_attribute_t a{};
        a.id = SAI_PORT_ATTR_HW_LANE_LIST;
        // The count is the buffer's capacity on the way in and the number of lanes on the way out.
        // Here 8 goes in and 4 comes back, so only the first four elements of buf hold data
        // afterwards.
        a.value.u32list.count = 8;
        a.value.u32list.list = buf;
        ASSERT_EQ(port_api->get_port_attribute(p, 1, &a), SAI_STATUS_SUCCESS);
        EXPECT_EQ(a.value.u32list.count, 4u);
        lanes.insert(buf, buf + a.value.u32list.count);

        auto queues = getList(SAI_OBJECT_TYPE_PORT, p, SAI_PORT_ATTR_QOS_QUEUE_LIST);
        EXPECT_EQ(queues.size(), 8u);
        for (sai_object_id_t q : queues) {
            EXPECT_EQ(sai_object_type_query(q), SAI_OBJECT_TYPE_QUEUE);
            EXPECT_EQ(getOid(SAI_OBJECT_TYPE_QUEUE, q, SAI_QUEUE_ATTR_PORT), p);
        }
        auto groups = getList(SAI_OBJECT_TYPE_PORT, p, SAI_PORT_ATTR_QOS_SCHEDULER_GROUP_LIST);
        ASSERT_EQ(groups.size(), 1u);
        // Vectors compare element by element, so the scheduler group must list the same queues as
        // the port and in the same order.
        EXPECT_EQ(getList(SAI_OBJECT_TYPE_SCHEDULER_GROUP, groups[0], SAI_SCHEDULER_GROUP_ATTR_CHILD_LIST), queues);
        EXPECT_EQ(getList(SAI_OBJECT_TYPE_PORT, p, SAI_PORT_ATTR_INGRESS_PRIORITY_GROUP_LIST).size(), 8u);
        sai_object_id_t serdes = getOid(SAI_OBJECT_TYPE_PORT, p, SAI_PORT_ATTR_PORT_SERDES_ID);
        EXPECT_EQ(sai_object_type_query(serdes), SAI_OBJECT_TYPE_PORT_SERDES);
    }
    EXPECT_EQ(lanes.size(), 16u) << "every lane belongs to exactly one port";

    sai_object_id_t cpu = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_CPU_PORT);
    EXPECT_EQ(sai_object_type_query(cpu), SAI_OBJECT_TYPE_PORT);
    // The CPU port has the same object type as the front ports, yet it must stay out of the port
    // list. That is why the active port count above is 4 and not 5.
    EXPECT_EQ(std::count(ports.begin(), ports.end(), cpu), 0);

    // Pairs a switch attribute with the object type its value must have. ECMP and LAG hash share
    // one type, so a swap between those two would not show here.
    const std::pair<sai_attr_id_t, sai_object_type_t> defaults[] = {
        {SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID, SAI_OBJECT_TYPE_VIRTUAL_ROUTER},
        {SAI_SWITCH_ATTR_DEFAULT_VLAN_ID, SAI_OBJECT_TYPE_VLAN},
        {SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID, SAI_OBJECT_TYPE_BRIDGE},
        {SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID, SAI_OBJECT_TYPE_STP},
        {SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP, SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP},
        {SAI_SWITCH_ATTR_ECMP_HASH, SAI_OBJECT_TYPE_HASH},
        {SAI_SWITCH_ATTR_LAG_HASH, SAI_OBJECT_TYPE_HASH},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(sai_object_type_query(getOid(SAI_OBJECT_TYPE_SWITCH, sw, d.first)), d.second) << d.first;

    sai_object_id_t vlan = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID);
    sai_attribute_t vid{};
    vid.id = SAI_VLAN_ATTR_VLAN_ID;
    ASSERT_EQ(vlan_api->get_vlan_attribute(vlan, 1, &vid), SAI_STATUS_SUCCESS);
    EXPECT_EQ(vid.value.u16, 1);
    auto members = getList(SAI_OBJECT_TYPE_VLAN, vlan, SAI_VLAN_ATTR_MEMBER_LIST);
    auto bridgePorts =
        getList(SAI_OBJECT_TYPE_BRIDGE, getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID),
                SAI_BRIDGE_ATTR_PORT_LIST);
    sai_object_id_t stp = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID);
    EXPECT_EQ(members.size(), 4u);
    ASSERT_EQ(bridgePorts.size(), 4u);
    EXPECT_EQ(getList(SAI_OBJECT_TYPE_STP, stp, SAI_STP_ATTR_PORT_LIST).size(), 4u);
    // Relies on the lists having matching order: entry i of the bridge's list sits on port i, and
    // entry i of the VLAN's list sits on bridge port i. Other tests use this pairing when they
    // take element 0 of several lists and treat them as belonging together.
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(getOid(SAI_OBJECT_TYPE_BRIDGE_PORT, bridgePorts[i], SAI_BRIDGE_PORT_ATTR_PORT_ID), ports[i]);
        EXPECT_EQ(getOid(SAI_OBJECT_TYPE_VLAN_MEMBER, members[i], SAI_VLAN_MEMBER_ATTR_BRIDGE_PORT_ID), bridgePorts[i]);
    }
    // VLAN 1 falls back to the switch's default STP instance.
    EXPECT_EQ(getOid(SAI_OBJECT_TYPE_VLAN, vlan, SAI_VLAN_ATTR_STP_INSTANCE), stp);
}

// Checks refusals on create first, then a mandatory attribute that depends on another one, then
// refusals on set. The creates all go through VLAN, whose single mandatory attribute keeps the
// rows short.
TEST_F(ConformanceTest, AttributeFlagsAreEnforced) {
    sai_object_id_t sw = createSwitch();
    sai_object_id_t port = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST)[0];
    sai_object_id_t vr = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
    auto* lag_api = api<sai_lag_api_t>(SAI_API_LAG);

    // One create call and the status it must return. SAI puts the index of the offending attribute
    // into the status, and status codes are negative, so index 1 is the _0 code minus 1. Rows with
    // a valid VLAN ID in front therefore expect "- 1", while the out-of-range VLAN ID is itself
    // attribute 0 and expects the plain _0 code.
    struct Case {
        const char* what;
        std::vector<sai_attribute_t> attrs;
        sai_status_t expected;
    } creates[] = {
        {"missing mandatory", {}, SAI_STATUS_MANDATORY_ATTRIBUTE_MISSING},
        {"read-only on create",
         {attrU16(SAI_VLAN_ATTR_VLAN_ID, 20), attrOid(SAI_VLAN_ATTR_MEMBER_LIST, 0)},
         SAI_STATUS_INVALID_ATTRIBUTE_0 - 1},
        {"unknown attribute",
         {attrU16(SAI_VLAN_ATTR_VLAN_ID, 20), attrU16(0x7777, 1)},
         SAI_STATUS_UNKNOWN_ATTRIBUTE_0 - 1},
        {"repeated attribute",
         {attrU16(SAI_VLAN_ATTR_VLAN_ID, 20), attrU16(SAI_VLAN_ATTR_VLAN_ID, 21)},
         SAI_STATUS_INVALID_ATTRIBUTE_0 - 1},
        {"OID of a type not allowed",
         {attrU16(SAI_VLAN_ATTR_VLAN_ID, 20), attrOid(SAI_VLAN_ATTR_STP_INSTANCE, vr)},
         SAI_STATUS_INVALID_ATTR_VALUE_0 - 1},
        {"OID of no object",
         {attrU16(SAI_VLAN_ATTR_VLAN_ID, 20), attrOid(SAI_VLAN_ATTR_STP_INSTANCE, 0x0010000000123456ULL)},
         SAI_STATUS_INVALID_ATTR_VALUE_0 - 1},
        {"null where not allowed",
         {attrU16(SAI_VLAN_ATTR_VLAN_ID, 20), attrOid(SAI_VLAN_ATTR_STP_INSTANCE, 0)},
         SAI_STATUS_INVALID_ATTR_VALUE_0 - 1},
        {"VLAN ID out of range", {attrU16(SAI_VLAN_ATTR_VLAN_ID, 4095)}, SAI_STATUS_INVALID_ATTR_VALUE_0},
        {"VLAN ID taken", {attrU16(SAI_VLAN_ATTR_VLAN_ID, 1)}, SAI_STATUS_ITEM_ALREADY_EXISTS},
    };
    for (auto& c : creates) {
        // A recognisable value that the library would have to overwrite, so the check below can
        // tell an untouched ID from one that was cleared or assigned.
        sai_object_id_t id = 0x1234;
        EXPECT_EQ(vlan_api->create_vlan(&id, sw, uint32_t(c.attrs.size()), c.attrs.data()), c.expected) << c.what;
        EXPECT_EQ(id, 0x1234u) << c.what << ": a refused create leaves the ID alone";
    }

    // Mandatory only under its condition: a port bridge port needs its port.
    sai_attribute_t bpType = attrS32(SAI_BRIDGE_PORT_ATTR_TYPE, SAI_BRIDGE_PORT_TYPE_PORT);
    sai_object_id_t bp;
    EXPECT_EQ(bridge_api->create_bridge_port(&bp, sw, 1, &bpType), SAI_STATUS_MANDATORY_ATTRIBUTE_MISSING);
    sai_object_id_t lag;
    ASSERT_EQ(lag_api->create_lag(&lag, sw, 0, nullptr), SAI_STATUS_SUCCESS);
    // The port attribute of a bridge port accepts a LAG as well as a port, so an empty LAG is
    // enough to meet the condition. This also avoids the front ports, which already have bridge
    // ports by default.
    sai_attribute_t bpAttrs[] = {bpType, attrOid(SAI_BRIDGE_PORT_ATTR_PORT_ID, lag)};
    EXPECT_EQ(bridge_api->create_bridge_port(&bp, sw, 2, bpAttrs), SAI_STATUS_SUCCESS);

    // A set call carries one attribute, so every refusal here has index 0. In the create-only row
    // the value is a bool although the attribute is a list: the expected status blames the
    // attribute, not its value.
    struct SetCase {
        const char* what;
        sai_attribute_t attr;
        sai_status_t expected;
    } sets[] = {
        {"create-only", attrBool(SAI_PORT_ATTR_HW_LANE_LIST, false), SAI_STATUS_INVALID_ATTRIBUTE_0},
        {"read-only", attrS32(SAI_PORT_ATTR_OPER_STATUS, SAI_PORT_OPER_STATUS_UP), SAI_STATUS_INVALID_ATTRIBUTE_0},
        {"unknown", attrBool(0x7777, true), SAI_STATUS_UNKNOWN_ATTRIBUTE_0},
        {"enum out of range", attrS32(SAI_PORT_ATTR_FEC_MODE, 0x4444), SAI_STATUS_INVALID_ATTR_VALUE_0},
        {"create-and-set", attrBool(SAI_PORT_ATTR_ADMIN_STATE, true), SAI_STATUS_SUCCESS},
    };
    for (auto& c : sets) EXPECT_EQ(port_api->set_port_attribute(port, &c.attr), c.expected) << c.what;
    // Reads back the last row of the table, the one set that was accepted, to show that success
    // also stored the value.
    sai_attribute_t admin{};
    admin.id = SAI_PORT_ATTR_ADMIN_STATE;
    ASSERT_EQ(port_api->get_port_attribute(port, 1, &admin), SAI_STATUS_SUCCESS);
    EXPECT_TRUE(admin.value.booldata);
    // A create-and-set attribute never set reads back its default.
    sai_attribute_t mtu{};
    mtu.id = SAI_PORT_ATTR_MTU;
    ASSERT_EQ(port_api->get_port_attribute(port, 1, &mtu), SAI_STATUS_SUCCESS);
    EXPECT_EQ(mtu.value.u32, 1514u);
}

// Checks that an object cannot be removed while another one refers to it, first for single
// references, then for moved and doubled ones, and last for a port with a whole chain on top of
// it. The steps build on each other, so their order matters.
TEST_F(ConformanceTest, ReferencedObjectsAreInUse) {
    sai_object_id_t sw = createSwitch();
    sai_object_id_t port = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST)[0];
    sai_object_id_t bridge = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID);
    // Element 0 of the bridge's list is the bridge port on element 0 of the switch's port list, so
    // bp and port belong together. The port removal further down depends on that.
    sai_object_id_t bp = getList(SAI_OBJECT_TYPE_BRIDGE, bridge, SAI_BRIDGE_ATTR_PORT_LIST)[0];

    // Used for two creates in turn. The second one, with the same VLAN ID 10, is accepted only
    // because the first VLAN has been removed by then; otherwise it would return
    // ITEM_ALREADY_EXISTS.
    sai_attribute_t vid = attrU16(SAI_VLAN_ATTR_VLAN_ID, 10);
    sai_object_id_t vlan, member;
    ASSERT_EQ(vlan_api->create_vlan(&vlan, sw, 1, &vid), SAI_STATUS_SUCCESS);
    sai_attribute_t m[] = {attrOid(SAI_VLAN_MEMBER_ATTR_VLAN_ID, vlan),
                           attrOid(SAI_VLAN_MEMBER_ATTR_BRIDGE_PORT_ID, bp)};
    ASSERT_EQ(vlan_api->create_vlan_member(&member, sw, 2, m), SAI_STATUS_SUCCESS);
    EXPECT_EQ(vlan_api->remove_vlan(vlan), SAI_STATUS_OBJECT_IN_USE);
    EXPECT_EQ(vlan_api->remove_vlan_member(member), SAI_STATUS_SUCCESS);
    EXPECT_EQ(vlan_api->remove_vlan(vlan), SAI_STATUS_SUCCESS);
    // The second removal of the same ID tells a gone object from a held one: INVALID_OBJECT_ID
    // here, OBJECT_IN_USE above.
    EXPECT_EQ(vlan_api->remove_vlan(vlan), SAI_STATUS_INVALID_OBJECT_ID);

    // Switch defaults are held by the switch.
    EXPECT_EQ(vlan_api->remove_vlan(getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID)),
              SAI_STATUS_OBJECT_IN_USE);

    // A set moves the reference: the old target is free again.
    sai_object_id_t stp2;
    ASSERT_EQ(stp_api->create_stp(&stp2, sw, 0, nullptr), SAI_STATUS_SUCCESS);
    ASSERT_EQ(vlan_api->create_vlan(&vlan, sw, 1, &vid), SAI_STATUS_SUCCESS);
    sai_attribute_t use = attrOid(SAI_VLAN_ATTR_STP_INSTANCE, stp2);
    ASSERT_EQ(vlan_api->set_vlan_attribute(vlan, &use), SAI_STATUS_SUCCESS);
    EXPECT_EQ(stp_api->remove_stp(stp2), SAI_STATUS_OBJECT_IN_USE);
    // The reference has to move to another STP instance instead of to null, because this attribute
    // refuses a null OID.
    use.value.oid = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID);
    ASSERT_EQ(vlan_api->set_vlan_attribute(vlan, &use), SAI_STATUS_SUCCESS);
    EXPECT_EQ(stp_api->remove_stp(stp2), SAI_STATUS_SUCCESS);

    // An object that refers to one target through two attributes holds it
    // until both have moved away.
    auto* acl_api = api<sai_acl_api_t>(SAI_API_ACL);
    sai_attribute_t stage = attrS32(SAI_ACL_TABLE_GROUP_ATTR_ACL_STAGE, SAI_ACL_STAGE_INGRESS);
    sai_object_id_t group;
    ASSERT_EQ(acl_api->create_acl_table_group(&group, sw, 1, &stage), SAI_STATUS_SUCCESS);
    sai_attribute_t ingress = attrOid(SAI_PORT_ATTR_INGRESS_ACL, group);
    sai_attribute_t egress = attrOid(SAI_PORT_ATTR_EGRESS_ACL, group);
    ASSERT_EQ(port_api->set_port_attribute(port, &ingress), SAI_STATUS_SUCCESS);
    ASSERT_EQ(port_api->set_port_attribute(port, &egress), SAI_STATUS_SUCCESS);
    // Setting an unchanged value must not add a reference. The group is held by two attributes
    // before and after this line; if it were counted a third time, clearing both attributes would
    // leave one over and the final removal would fail.
    ASSERT_EQ(port_api->set_port_attribute(port, &egress), SAI_STATUS_SUCCESS) << "the same value again";
    // Clearing the ingress side brings the references from two to one, so the group is still held.
    // Clearing the egress side brings them to zero and the removal goes through.
    ingress.value.oid = SAI_NULL_OBJECT_ID;
    ASSERT_EQ(port_api->set_port_attribute(port, &ingress), SAI_STATUS_SUCCESS);
    EXPECT_EQ(acl_api->remove_acl_table_group(group), SAI_STATUS_OBJECT_IN_USE) << "still the egress ACL";
    egress.value.oid = SAI_NULL_OBJECT_ID;
    ASSERT_EQ(port_api->set_port_attribute(port, &egress), SAI_STATUS_SUCCESS);
    EXPECT_EQ(acl_api->remove_acl_table_group(group), SAI_STATUS_SUCCESS);

    // A port goes once its bridge port chain is gone, taking its queues along.
    auto queues = getList(SAI_OBJECT_TYPE_PORT, port, SAI_PORT_ATTR_QOS_QUEUE_LIST);
    // The port's own queues also name it in an attribute, but they do not block its removal. What
    // holds it is the bridge port, which is in turn held by a VLAN member and an STP port.
    EXPECT_EQ(port_api->remove_port(port), SAI_STATUS_OBJECT_IN_USE);
    sai_object_id_t vlan1 = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID);
    sai_object_id_t stp = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID);
    // Takes the chain down from the outside in. The VLAN member and the STP port must go before
    // the bridge port they use, and the bridge port before the port. The refusal checked in
    // between shows that removing the outer two is not enough.
    ASSERT_EQ(vlan_api->remove_vlan_member(getList(SAI_OBJECT_TYPE_VLAN, vlan1, SAI_VLAN_ATTR_MEMBER_LIST)[0]),
              SAI_STATUS_SUCCESS);
    ASSERT_EQ(stp_api->remove_stp_port(getList(SAI_OBJECT_TYPE_STP, stp, SAI_STP_ATTR_PORT_LIST)[0]),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(port_api->remove_port(port), SAI_STATUS_OBJECT_IN_USE);
    ASSERT_EQ(bridge_api->remove_bridge_port(bp), SAI_STATUS_SUCCESS);
    EXPECT_EQ(port_api->remove_port(port), SAI_STATUS_SUCCESS);
    EXPECT_EQ(sai_object_type_query(port), SAI_OBJECT_TYPE_NULL);
    // IDs saved before the removal are needed here, since the removed port can no longer be asked
    // for its queues. A removed object's ID reads as the NULL type.
    for (sai_object_id_t q : queues) EXPECT_EQ(sai_object_type_query(q), SAI_OBJECT_TYPE_NULL);
    EXPECT_EQ(getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST).size(), 3u);

    // The freed lanes take a new port, which brings queues of its own.
    uint32_t lanes[] = {0, 1, 2, 3};
    sai_attribute_t pa[2] = {};
    pa[0].id = SAI_PORT_ATTR_HW_LANE_LIST;
    pa[0].value.u32list.count = 4;
    pa[0].value.u32list.list = lanes;
    pa[1].id = SAI_PORT_ATTR_SPEED;
    pa[1].value.u32 = 100000;
    sai_object_id_t newPort;
    ASSERT_EQ(port_api->create_port(&newPort, sw, 2, pa), SAI_STATUS_SUCCESS);
    EXPECT_EQ(getList(SAI_OBJECT_TYPE_PORT, newPort, SAI_PORT_ATTR_QOS_QUEUE_LIST).size(), 8u);
    // The same attributes again, now clashing with the port just made. As a refused create leaves
    // the ID alone, newPort still names the first one.
    EXPECT_EQ(port_api->create_port(&newPort, sw, 2, pa), SAI_STATUS_ITEM_ALREADY_EXISTS) << "lanes in use";
}

// Checks attributes whose default is the value of an attribute on another object. The value is
// looked up through a chain, from router interface to virtual router to switch, and the first
// object with a value of its own ends the chain.
TEST_F(ConformanceTest, DefaultsThatNameAnotherObjectFollowTheReference) {
    sai_object_id_t sw = createSwitch();
    auto* rif_api = api<sai_router_interface_api_t>(SAI_API_ROUTER_INTERFACE);
    auto* vr_api = api<sai_virtual_router_api_t>(SAI_API_VIRTUAL_ROUTER);
    auto* hostif_api = api<sai_hostif_api_t>(SAI_API_HOSTIF);
    sai_object_id_t vr = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
    sai_object_id_t port = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST)[0];
    // Reads a MAC attribute from any object type through the generic metadata call, so that one
    // helper serves switch, router and router interface. It uses EXPECT because ASSERT can only be
    // used in functions that return void.
    auto mac = [&](sai_object_type_t t, sai_object_id_t id, sai_attr_id_t attr) {
        sai_attribute_t a{};
        a.id = attr;
        sai_object_meta_key_t mk = saistub::objectKey(t, id);
        EXPECT_EQ(sai_metadata_generic_get(&apis(), &mk, 1, &a), SAI_STATUS_SUCCESS);
        return std::vector<uint8_t>(a.value.mac, a.value.mac + 6);
    };
    auto rifMac = [&](sai_object_id_t rif) {
        return mac(SAI_OBJECT_TYPE_ROUTER_INTERFACE, rif, SAI_ROUTER_INTERFACE_ATTR_SRC_MAC_ADDRESS);
    };
    const std::vector<uint8_t> switchMac = mac(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_SRC_MAC_ADDRESS);
    // Rules out an all-zero MAC. Without this, the comparisons below would also pass if every
    // object simply returned an unset value.
    ASSERT_NE(switchMac, std::vector<uint8_t>(6, 0));

    // A port and a VLAN router interface on the default router: the router's
    // MAC, which the vendor takes from the switch.
    sai_attribute_t portRif[] = {attrOid(SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID, vr),
                                 attrS32(SAI_ROUTER_INTERFACE_ATTR_TYPE, SAI_ROUTER_INTERFACE_TYPE_PORT),
                                 attrOid(SAI_ROUTER_INTERFACE_ATTR_PORT_ID, port)};
    sai_object_id_t rif1, rif2, rif3, vlan, vr2;
    ASSERT_EQ(rif_api->create_router_interface(&rif1, sw, 3, portRif), SAI_STATUS_SUCCESS);
    sai_attribute_t vid = attrU16(SAI_VLAN_ATTR_VLAN_ID, 100);
    ASSERT_EQ(vlan_api->create_vlan(&vlan, sw, 1, &vid), SAI_STATUS_SUCCESS);
    sai_attribute_t vlanRif[] = {attrOid(SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID, vr),
                                 attrS32(SAI_ROUTER_INTERFACE_ATTR_TYPE, SAI_ROUTER_INTERFACE_TYPE_VLAN),
                                 attrOid(SAI_ROUTER_INTERFACE_ATTR_VLAN_ID, vlan)};
    ASSERT_EQ(rif_api->create_router_interface(&rif2, sw, 3, vlanRif), SAI_STATUS_SUCCESS);
    EXPECT_EQ(rifMac(rif1), switchMac);
    EXPECT_EQ(rifMac(rif2), switchMac);
    EXPECT_EQ(mac(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, vr, SAI_VIRTUAL_ROUTER_ATTR_SRC_MAC_ADDRESS), switchMac);

    // A router with a MAC of its own gives it to its interfaces.
    sai_attribute_t own{};
    own.id = SAI_VIRTUAL_ROUTER_ATTR_SRC_MAC_ADDRESS;
    const uint8_t routerMac[6] = {0x02, 0x00, 0x5e, 0x00, 0x53, 0x01};
    std::memcpy(own.value.mac, routerMac, 6);
    ASSERT_EQ(vr_api->create_virtual_router(&vr2, sw, 1, &own), SAI_STATUS_SUCCESS);
    // Reuses the attributes of rif2 with only the router changed. rif2 and rif3 then differ in
    // nothing but their router, so a different MAC can only come from there.
    vlanRif[0].value.oid = vr2;
    vlanRif[2].value.oid = vlan;
    ASSERT_EQ(rif_api->create_router_interface(&rif3, sw, 3, vlanRif), SAI_STATUS_SUCCESS);
    EXPECT_EQ(rifMac(rif3), std::vector<uint8_t>(routerMac, routerMac + 6));

    // The switch's MAC set later: the default router's interfaces follow.
    sai_attribute_t swMac{};
    swMac.id = SAI_SWITCH_ATTR_SRC_MAC_ADDRESS;
    const uint8_t newMac[6] = {0x02, 0x00, 0x5e, 0x00, 0x53, 0x02};
    std::memcpy(swMac.value.mac, newMac, 6);
    ASSERT_EQ(sw_api->set_switch_attribute(sw, &swMac), SAI_STATUS_SUCCESS);
    // rif1 was created while the switch still had its old MAC and now shows the new one, so the
    // default is not frozen at creation. rif3 keeps its value because its chain ends at vr2 and
    // never reaches the switch.
    EXPECT_EQ(rifMac(rif1), std::vector<uint8_t>(newMac, newMac + 6));
    EXPECT_EQ(rifMac(rif3), std::vector<uint8_t>(routerMac, routerMac + 6));

    // A default on the switch itself: a trap's group is the switch's default.
    sai_attribute_t trap[] = {attrS32(SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE, SAI_HOSTIF_TRAP_TYPE_LLDP),
                              attrS32(SAI_HOSTIF_TRAP_ATTR_PACKET_ACTION, SAI_PACKET_ACTION_TRAP)};
    sai_object_id_t trapId;
    ASSERT_EQ(hostif_api->create_hostif_trap(&trapId, sw, 2, trap), SAI_STATUS_SUCCESS);
    EXPECT_EQ(getOid(SAI_OBJECT_TYPE_HOSTIF_TRAP, trapId, SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP),
              getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP));
}

// A list attribute's count is both input and output: capacity going in, needed size coming out.
// Callers depend on this to retry with a buffer that is large enough.
TEST_F(ConformanceTest, ShortListsOverflowWithTheNeededCount) {
    sai_object_id_t sw = createSwitch();
    // One slot for a list of four ports, filled with a marker so that a partial copy of the first
    // element would be noticed.
    sai_object_id_t buf[1] = {0x55};
    sai_attribute_t a{};
    a.id = SAI_SWITCH_ATTR_PORT_LIST;
    a.value.objlist.count = 1;
    a.value.objlist.list = buf;
    EXPECT_EQ(sw_api->get_switch_attribute(sw, 1, &a), SAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(a.value.objlist.count, 4u);
    EXPECT_EQ(buf[0], 0x55u) << "nothing is copied on overflow";

    // Zero capacity with no buffer is the way to ask for the size alone. It gives the same
    // overflow status and the count 4, not an error about the null pointer.
    a.value.objlist.count = 0;
    a.value.objlist.list = nullptr;
    EXPECT_EQ(sw_api->get_switch_attribute(sw, 1, &a), SAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(a.value.objlist.count, 4u);

    // Eight slots would be enough for four ports, but there is nowhere to write them. That is a
    // caller's mistake, so it gets INVALID_PARAMETER and not the overflow status that invites a
    // retry.
    a.value.objlist.count = 8;
    a.value.objlist.list = nullptr;
    EXPECT_EQ(sw_api->get_switch_attribute(sw, 1, &a), SAI_STATUS_INVALID_PARAMETER);

    // With several attributes the others are still filled.
    sai_object_id_t cpu = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_CPU_PORT);
    // Zero-initialised, so the port list entry has count 0 and a null buffer and must overflow.
    // The CPU port entry next to it is still filled although the call as a whole reports the
    // overflow.
    sai_attribute_t two[2] = {};
    two[0].id = SAI_SWITCH_ATTR_CPU_PORT;
    two[1].id = SAI_SWITCH_ATTR_PORT_LIST;
    EXPECT_EQ(sw_api->get_switch_attribute(sw, 2, two), SAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(two[0].value.oid, cpu);
    EXPECT_EQ(two[1].value.objlist.count, 4u);
}

// Runs the same three-part bulk create in both modes, with the fault in the middle, so that the
// third status shows whether the library stopped or went on. Route entries then show the same for
// keys that are structs instead of OIDs.
TEST_F(ConformanceTest, BulkCreateHonoursBothErrorModes) {
    sai_object_id_t sw = createSwitch();
    sai_object_id_t bridge = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID);
    auto bps = getList(SAI_OBJECT_TYPE_BRIDGE, bridge, SAI_BRIDGE_ATTR_PORT_LIST);
    // The VLAN ID differs per mode because the VLAN of the first round is not removed, and a
    // repeated ID would be refused.
    struct Mode {
        sai_bulk_op_error_mode_t mode;
        uint16_t vid;
        std::vector<sai_status_t> statuses;
    } modes[] = {
        {SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR,
         100,
         {SAI_STATUS_SUCCESS, SAI_STATUS_MANDATORY_ATTRIBUTE_MISSING, SAI_STATUS_NOT_EXECUTED}},
        {SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR,
         200,
         {SAI_STATUS_SUCCESS, SAI_STATUS_MANDATORY_ATTRIBUTE_MISSING, SAI_STATUS_SUCCESS}},
    };
    for (auto& m : modes) {
        sai_attribute_t vid = attrU16(SAI_VLAN_ATTR_VLAN_ID, m.vid);
        sai_object_id_t vlan;
        ASSERT_EQ(vlan_api->create_vlan(&vlan, sw, 1, &vid), SAI_STATUS_SUCCESS);
        sai_attribute_t a0[] = {attrOid(SAI_VLAN_MEMBER_ATTR_VLAN_ID, vlan),
                                attrOid(SAI_VLAN_MEMBER_ATTR_BRIDGE_PORT_ID, bps[0])};
        // Lacks the mandatory bridge port, so this is the object that fails. Its entry in counts
        // is 1 to match; the other two have 2.
        sai_attribute_t a1[] = {attrOid(SAI_VLAN_MEMBER_ATTR_VLAN_ID, vlan)};
        sai_attribute_t a2[] = {attrOid(SAI_VLAN_MEMBER_ATTR_VLAN_ID, vlan),
                                attrOid(SAI_VLAN_MEMBER_ATTR_BRIDGE_PORT_ID, bps[2])};
        const sai_attribute_t* lists[] = {a0, a1, a2};
        uint32_t counts[] = {2, 1, 2};
        sai_object_id_t ids[3] = {};
        sai_status_t st[3];
        // The bulk call returns FAILURE as soon as one object fails, even when others were
        // created. The status array is the only place that tells which ones.
        EXPECT_EQ(vlan_api->create_vlan_members(sw, 3, counts, lists, m.mode, ids, st), SAI_STATUS_FAILURE);
        EXPECT_EQ(std::vector<sai_status_t>(st, st + 3), m.statuses);
        // Confirms the statuses against the store. Stopping leaves only the first member; ignoring
        // errors leaves the first and the third.
        EXPECT_EQ(getList(SAI_OBJECT_TYPE_VLAN, vlan, SAI_VLAN_ATTR_MEMBER_LIST).size(),
                  m.mode == SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR ? 1u : 2u);
    }

    // Entries: a duplicate route fails in its slot, the rest go in.
    sai_object_id_t vr = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
    // The first two entries are identical and so have the same key, which makes the second a
    // duplicate. The third differs in both address and mask.
    sai_route_entry_t routes[] = {routeEntry(sw, vr, 0x000200c0, 0xffffffff),
                                  routeEntry(sw, vr, 0x000200c0, 0xffffffff),
                                  routeEntry(sw, vr, 0x006433c6, 0x00ffffff)};
    sai_attribute_t drop = attrS32(SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION, SAI_PACKET_ACTION_DROP);
    const sai_attribute_t* rl[] = {&drop, &drop, &drop};
    uint32_t rc[] = {1, 1, 1};
    sai_status_t rs[3];
    EXPECT_EQ(route_api->create_route_entries(3, routes, rc, rl, SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, rs),
              SAI_STATUS_FAILURE);
    EXPECT_EQ(std::vector<sai_status_t>(rs, rs + 3),
              (std::vector<sai_status_t>{SAI_STATUS_SUCCESS, SAI_STATUS_ITEM_ALREADY_EXISTS, SAI_STATUS_SUCCESS}));
    // The first removal deletes the shared key, so the second slot finds nothing. With
    // stop-on-error the third slot is not run, and that route stays in place.
    EXPECT_EQ(route_api->remove_route_entries(3, routes, SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR, rs), SAI_STATUS_FAILURE);
    EXPECT_EQ(std::vector<sai_status_t>(rs, rs + 3),
              (std::vector<sai_status_t>{SAI_STATUS_SUCCESS, SAI_STATUS_ITEM_NOT_FOUND, SAI_STATUS_NOT_EXECUTED}));

    // Bad bulk input is refused as a whole.
    sai_status_t one[1];
    // Neither of these calls reaches the individual entries: a count of zero and a mode outside
    // the enum are rejected up front.
    EXPECT_EQ(route_api->create_route_entries(0, routes, rc, rl, SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR, one),
              SAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(route_api->create_route_entries(1, routes, rc, rl, sai_bulk_op_error_mode_t(7), one),
              SAI_STATUS_INVALID_PARAMETER);
    // The library offers only the bulk methods it implements.
    auto* queue_api = api<sai_queue_api_t>(SAI_API_QUEUE);
    EXPECT_NE(queue_api->set_queues_attribute, nullptr);
    // A bulk method without an implementation is a null pointer in the table, not a function
    // returning an error. Callers have to test the pointer before the call.
    EXPECT_EQ(queue_api->create_queues, nullptr);
}

// Adds a private directory for the warm-boot file and helpers that end one SAI session and begin
// the next. A test must call restart first, even for a cold boot, because that is what puts the
// file's path into the profile.
class WarmBootTest : public StubTest {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/saistub-warm-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        StubTest::SetUp();
    }

    // Mirrors SetUp in reverse, so the directory exists for as long as the base fixture is active.
    void TearDown() override {
        StubTest::TearDown();
        std::filesystem::remove_all(m_dir);
    }

    // Ends the SAI session and starts a new one with this boot type.
    void restart(const char* bootType) {
        ASSERT_EQ(sai_api_uninitialize(), SAI_STATUS_SUCCESS);
        // Replaces the whole profile and has to come before sai_api_initialize. Read and write
        // path are the same, so what one session saves on shutdown is what the next one loads.
        profile() = {{"SAI_NUM_PORTS", "4"},
                     {"SAI_BOOT_TYPE", bootType},
                     {"SAI_WARM_BOOT_READ_FILE", file()},
                     {"SAI_WARM_BOOT_WRITE_FILE", file()}};
        ASSERT_EQ(sai_api_initialize(0, services()), SAI_STATUS_SUCCESS);
        // Fetches the method tables again, so that the test works with those of the new session.
        loadApis();
    }

    // Marks the switch for warm restart and then removes it. The order is essential, since the
    // removal is what writes the file and without the mark it counts as a cold shutdown.
    // Afterwards the switch ID is unusable until a warm boot restores it.
    void warmShutdown(sai_object_id_t sw) {
        sai_attribute_t warm = attrBool(SAI_SWITCH_ATTR_RESTART_WARM, true);
        ASSERT_EQ(sw_api->set_switch_attribute(sw, &warm), SAI_STATUS_SUCCESS);
        ASSERT_EQ(sw_api->remove_switch(sw), SAI_STATUS_SUCCESS);
    }

    std::string file() const { return m_dir + "/warm.bin"; }

    std::string m_dir;
};

// Saves one of each kind of state, namely a created object, an entry, a counter and an MDIO
// register, then compares after a warm boot. It goes on to a cold boot, where only the default
// objects may keep their IDs, and ends with a different profile.
TEST_F(WarmBootTest, WarmBootRestoresTheSameRidsAndColdBootKeepsOnlyTheDefaults) {
    restart("0");
    sai_object_id_t sw = createSwitch();
    auto ports = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST);
    auto queues = getList(SAI_OBJECT_TYPE_PORT, ports[1], SAI_PORT_ATTR_QOS_QUEUE_LIST);
    sai_attribute_t vid = attrU16(SAI_VLAN_ATTR_VLAN_ID, 300);
    sai_object_id_t vlan;
    ASSERT_EQ(vlan_api->create_vlan(&vlan, sw, 1, &vid), SAI_STATUS_SUCCESS);
    sai_object_id_t vr = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
    sai_route_entry_t route = routeEntry(sw, vr, 0x007100cb, 0x00ffffff);
    sai_attribute_t drop = attrS32(SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION, SAI_PACKET_ACTION_DROP);
    ASSERT_EQ(route_api->create_route_entry(&route, 1, &drop), SAI_STATUS_SUCCESS);
    ASSERT_TRUE(
        saistub::setCounter(saistub::objectKey(SAI_OBJECT_TYPE_PORT, ports[0]), SAI_PORT_STAT_IF_IN_OCTETS, 77));
    uint32_t mdio = 0x1234;
    // Writes a single register, number 16 of device 1. The read after the warm boot must use the
    // same three numbers.
    ASSERT_EQ(sw_api->switch_mdio_write(sw, 1, 16, 1, &mdio), SAI_STATUS_SUCCESS);
    warmShutdown(sw);
    ASSERT_TRUE(std::filesystem::exists(file()));

    restart("1");
    sai_object_id_t sw2 = createSwitch();
    // With the same ID back, the code below can go on using sw and every ID saved before the
    // restart.
    EXPECT_EQ(sw2, sw);
    EXPECT_EQ(getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST), ports);
    EXPECT_EQ(getList(SAI_OBJECT_TYPE_PORT, ports[1], SAI_PORT_ATTR_QOS_QUEUE_LIST), queues);
    EXPECT_EQ(sai_object_type_query(vlan), SAI_OBJECT_TYPE_VLAN);
    // The removal is only a probe. It must be refused, which shows that reference counts were
    // rebuilt and not just the objects themselves.
    EXPECT_EQ(vlan_api->remove_vlan(getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID)),
              SAI_STATUS_OBJECT_IN_USE)
        << "references come back too";
    sai_attribute_t action{};
    action.id = SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION;
    ASSERT_EQ(route_api->get_route_entry_attribute(&route, 1, &action), SAI_STATUS_SUCCESS);
    EXPECT_EQ(action.value.s32, SAI_PACKET_ACTION_DROP);
    sai_stat_id_t octets = SAI_PORT_STAT_IF_IN_OCTETS;
    uint64_t value = 0;
    ASSERT_EQ(port_api->get_port_stats(ports[0], 1, &octets, &value), SAI_STATUS_SUCCESS);
    EXPECT_EQ(value, 77u);
    // Clears the old value, so that 0x1234 can only come from the library and not from a read that
    // left the variable alone.
    mdio = 0;
    ASSERT_EQ(sw_api->switch_mdio_read(sw, 1, 16, 1, &mdio), SAI_STATUS_SUCCESS);
    EXPECT_EQ(mdio, 0x1234u);
    // New objects do not collide with restored ones.
    sai_object_id_t vlan2;
    // 301 and not 300, because the restored VLAN still owns 300.
    vid.value.u16 = 301;
    ASSERT_EQ(vlan_api->create_vlan(&vlan2, sw, 1, &vid), SAI_STATUS_SUCCESS);
    EXPECT_NE(vlan2, vlan);

    // A cold shutdown writes nothing; the next cold boot with the same profile
    // brings the same default objects, while the switch and what was created
    // get new RIDs.
    sai_object_id_t defaultVlan = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID);
    // No warm mark is set this time, so this is the cold case. The file from the earlier warm
    // shutdown is still on disk, and boot type 0 must not load it.
    ASSERT_EQ(sw_api->remove_switch(sw), SAI_STATUS_SUCCESS);
    restart("0");
    sai_object_id_t sw3 = createSwitch();
    EXPECT_NE(sw3, sw);
    EXPECT_EQ(getList(SAI_OBJECT_TYPE_SWITCH, sw3, SAI_SWITCH_ATTR_PORT_LIST), ports);
    EXPECT_EQ(getList(SAI_OBJECT_TYPE_PORT, ports[1], SAI_PORT_ATTR_QOS_QUEUE_LIST), queues);
    EXPECT_EQ(getOid(SAI_OBJECT_TYPE_SWITCH, sw3, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID), defaultVlan);
    EXPECT_EQ(sai_object_type_query(vlan), SAI_OBJECT_TYPE_NULL);
    sai_object_id_t vlan3;
    // VLAN ID 300 is free again after the cold boot, but the new object must not get an RID that
    // an earlier session handed out. It is compared with both VLANs created before.
    vid.value.u16 = 300;
    ASSERT_EQ(vlan_api->create_vlan(&vlan3, sw3, 1, &vid), SAI_STATUS_SUCCESS);
    EXPECT_NE(vlan3, vlan);
    EXPECT_NE(vlan3, vlan2);

    // Another profile is another board: its defaults differ where it does.
    ASSERT_EQ(sw_api->remove_switch(sw3), SAI_STATUS_SUCCESS);
    ASSERT_EQ(sai_api_uninitialize(), SAI_STATUS_SUCCESS);
    // Set by hand because restart would put the port count back to 4. With no boot type or file
    // paths in it, the profile differs from the earlier one in more than the number of ports.
    profile() = {{"SAI_NUM_PORTS", "6"}};
    ASSERT_EQ(sai_api_initialize(0, services()), SAI_STATUS_SUCCESS);
    loadApis();
    sai_object_id_t sw4 = createSwitch();
    auto ports4 = getList(SAI_OBJECT_TYPE_SWITCH, sw4, SAI_SWITCH_ATTR_PORT_LIST);
    ASSERT_EQ(ports4.size(), 6u);
    EXPECT_NE(getOid(SAI_OBJECT_TYPE_SWITCH, sw4, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID), defaultVlan);
}

// Covers two ways for the file to be unusable: absent and unreadable in content. Both calls go to
// create_switch directly, so that its status can be checked.
TEST_F(WarmBootTest, WarmBootWithoutAUsableFileFails) {
    // The directory is fresh for each test and nothing has been saved yet, so the path in the
    // profile points to no file.
    restart("1");
    sai_attribute_t init = attrBool(SAI_SWITCH_ATTR_INIT_SWITCH, true);
    sai_object_id_t sw = SAI_NULL_OBJECT_ID;
    EXPECT_EQ(sw_api->create_switch(&sw, 1, &init), SAI_STATUS_FAILURE) << "no file";
    // Now the file exists and can be opened, which means the second failure has to come from what
    // is in it.
    FILE* f = std::fopen(file().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("zuvex-saistub-warm 1\nobject 12 nonsense\n", f);
    std::fclose(f);
    EXPECT_EQ(sw_api->create_switch(&sw, 1, &init), SAI_STATUS_FAILURE) << "damaged file";
    EXPECT_EQ(sw, SAI_NULL_OBJECT_ID);
}

// Checks the hook that makes a warm-booted switch come up with one queue more than was saved, so
// that a caller can be tested against a device that changed during the restart.
TEST_F(WarmBootTest, ExtraQueueOnWarmBootHasANewRid) {
    restart("0");
    sai_object_id_t sw = createSwitch();
    auto ports = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST);
    auto before = getList(SAI_OBJECT_TYPE_PORT, ports[0], SAI_PORT_ATTR_QOS_QUEUE_LIST);
    warmShutdown(sw);
    restart("1");
    // Must be set before createSwitch, as that call performs the warm boot, and it comes after
    // restart so that it is set in the new session.
    saistub::addExtraQueueOnWarmBoot();
    createSwitch();
    auto after = getList(SAI_OBJECT_TYPE_PORT, ports[0], SAI_PORT_ATTR_QOS_QUEUE_LIST);
    // Has to be an ASSERT: std::equal below reads as many elements from after as before has. With
    // 8 queues saved there are now 9, the first 8 unchanged and the additional one at the end.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    // The extra queue goes to the first port alone; the second port, checked here, keeps its saved
    // number.
    EXPECT_EQ(getList(SAI_OBJECT_TYPE_PORT, ports[1], SAI_PORT_ATTR_QOS_QUEUE_LIST).size(), before.size());
}

// SAI notification callbacks are plain function pointers without a user argument, so results have
// to travel through globals. Most are atomic because another thread writes them. g_fdbThread is
// not, and relies on being written before g_fdbCalls and read after it.
std::atomic<int> g_fdbCalls{0};
std::atomic<uint32_t> g_fdbCount{0};
std::atomic<uint64_t> g_fdbBv{0};
std::thread::id g_fdbThread;
std::atomic<sai_object_id_t> g_shutdownSwitch{0};

// Records the batch size and the bv_id of its last event, with 0 for an empty batch to avoid
// reading before the array. The call counter comes last: whoever sees it go up also sees the other
// values.
void onFdb(uint32_t count, const sai_fdb_event_notification_data_t* data) {
    g_fdbThread = std::this_thread::get_id();
    g_fdbCount = count;
    g_fdbBv = count ? data[count - 1].fdb_entry.bv_id : 0;
    g_fdbCalls++;
}

void onShutdown(sai_object_id_t sw) { g_shutdownSwitch = sw; }

// Raises events through the saistub hooks and checks who delivers them, how they are grouped, and
// what happens while no callback is set.
TEST_F(ConformanceTest, NotificationsArriveFromTheLibraryThread) {
    sai_attribute_t fdb{};
    fdb.id = SAI_SWITCH_ATTR_FDB_EVENT_NOTIFY;
    fdb.value.ptr = reinterpret_cast<void*>(&onFdb);
    sai_object_id_t sw = createSwitch({fdb});
    sai_object_id_t vlan = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID);

    std::vector<sai_fdb_event_notification_data_t> events(3);
    for (auto& e : events) {
        e.event_type = SAI_FDB_EVENT_LEARNED;
        e.fdb_entry.switch_id = sw;
        e.fdb_entry.bv_id = vlan;
    }
    // The globals outlive a single test, so they are cleared before the first event to keep
    // results of an earlier run out of the counts.
    g_fdbCalls = 0;
    g_shutdownSwitch = 0;
    ASSERT_TRUE(saistub::raiseFdbEvent(sw, events));
    // Delivery happens on another thread, so the raise can return before the callback has run.
    // Nothing below may be read until the flush has succeeded.
    ASSERT_TRUE(saistub::flushNotifications(std::chrono::seconds(5)));
    // Three events raised together arrive as one call with count 3, not as three calls.
    EXPECT_EQ(g_fdbCalls.load(), 1);
    EXPECT_EQ(g_fdbCount.load(), 3u);
    EXPECT_EQ(g_fdbBv.load(), vlan);
    EXPECT_NE(g_fdbThread, std::this_thread::get_id());

    // Pointers set later are used; a kind without a pointer is skipped.
    ASSERT_TRUE(saistub::raiseSwitchShutdownRequest(sw));
    ASSERT_TRUE(saistub::flushNotifications(std::chrono::seconds(5)));
    EXPECT_EQ(g_shutdownSwitch.load(), 0u);
    sai_attribute_t sd{};
    sd.id = SAI_SWITCH_ATTR_SWITCH_SHUTDOWN_REQUEST_NOTIFY;
    sd.value.ptr = reinterpret_cast<void*>(&onShutdown);
    ASSERT_EQ(sw_api->set_switch_attribute(sw, &sd), SAI_STATUS_SUCCESS);
    ASSERT_TRUE(saistub::raiseSwitchShutdownRequest(sw));
    ASSERT_TRUE(saistub::flushNotifications(std::chrono::seconds(5)));
    EXPECT_EQ(g_shutdownSwitch.load(), sw);
    EXPECT_FALSE(saistub::raiseSwitchShutdownRequest(0x1234)) << "no such switch";
}

// Covers the hooks that make the library misbehave on request. Other tests build on them, so it
// matters exactly which call a hook hits and when it wears off.
class FaultHookTest : public StubTest {};

TEST_F(FaultHookTest, FailNextCallFiresOnceOnItsMatch) {
    sai_object_id_t sw = createSwitch();
    sai_object_id_t port = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST)[0];
    // Armed for one operation, object type and attribute. Reading the speed does not match and
    // leaves the hook armed, the first MTU read uses it up, and the second one works again.
    saistub::failNextCall(saistub::Op::Get, SAI_OBJECT_TYPE_PORT, SAI_STATUS_NOT_SUPPORTED, SAI_PORT_ATTR_MTU);
    sai_attribute_t a{};
    a.id = SAI_PORT_ATTR_SPEED;
    EXPECT_EQ(port_api->get_port_attribute(port, 1, &a), SAI_STATUS_SUCCESS) << "other attribute";
    a.id = SAI_PORT_ATTR_MTU;
    EXPECT_EQ(port_api->get_port_attribute(port, 1, &a), SAI_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(port_api->get_port_attribute(port, 1, &a), SAI_STATUS_SUCCESS) << "fires once";

    // With a skip it fails one object inside a bulk call.
    sai_object_id_t ids[3] = {};
    auto* lag_api = api<sai_lag_api_t>(SAI_API_LAG);
    sai_object_id_t lag;
    ASSERT_EQ(lag_api->create_lag(&lag, sw, 0, nullptr), SAI_STATUS_SUCCESS);
    auto ports = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST);
    sai_attribute_t m[3][2];
    const sai_attribute_t* lists[3];
    uint32_t counts[3] = {2, 2, 2};
    for (int i = 0; i < 3; i++) {
        m[i][0] = attrOid(SAI_LAG_MEMBER_ATTR_LAG_ID, lag);
        m[i][1] = attrOid(SAI_LAG_MEMBER_ATTR_PORT_ID, ports[i]);
        lists[i] = m[i];
    }
    // Armed after create_lag and limited to LAG members. The skip of 1 lets the first member
    // through, the second one fails, and by the third the hook is spent. The bulk call must ignore
    // errors, or the third member would never be tried.
    saistub::failNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_LAG_MEMBER, SAI_STATUS_INSUFFICIENT_RESOURCES,
                          saistub::kAnyAttr, 1);
    sai_status_t st[3];
    EXPECT_EQ(lag_api->create_lag_members(sw, 3, counts, lists, SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, ids, st),
              SAI_STATUS_FAILURE);
    EXPECT_EQ(std::vector<sai_status_t>(st, st + 3),
              (std::vector<sai_status_t>{SAI_STATUS_SUCCESS, SAI_STATUS_INSUFFICIENT_RESOURCES, SAI_STATUS_SUCCESS}));
    EXPECT_EQ(saistub::callCount(saistub::Op::BulkCreate, SAI_OBJECT_TYPE_LAG_MEMBER), 1u);
    // A bulk call is counted twice over: once as BulkCreate, and once as Create for each object in
    // it, including the one that failed.
    EXPECT_EQ(saistub::callCount(saistub::Op::Create, SAI_OBJECT_TYPE_LAG_MEMBER), 3u);
    // One switch, one LAG and three members make 5. The ports, queues and other defaults that come
    // with the switch are not counted as creates.
    EXPECT_EQ(saistub::callCount(saistub::Op::Create), 5u) << "switch, LAG and three members";
}

// Simulates a library that lacks a whole API or single methods, which callers must detect from the
// query status or from a null pointer.
TEST_F(FaultHookTest, WithheldApisAndNulledMethods) {
    saistub::withholdApi(SAI_API_DROX_VIP);
    void* table = nullptr;
    EXPECT_EQ(sai_api_query(SAI_API_DROX_VIP, &table), SAI_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(sai_api_query(SAI_API_ROUTE, &table), SAI_STATUS_SUCCESS);

    EXPECT_TRUE(saistub::nullMethod(SAI_API_ROUTE, "create_route_entries"));
    // The return value tells whether the table has a method of that name, so a misspelt name does
    // not pass unnoticed.
    EXPECT_FALSE(saistub::nullMethod(SAI_API_ROUTE, "create_nothing"));
    // route_api was fetched before the hook ran and still sees the null, so the table is changed
    // in place. Everyone who holds this pointer is affected until the reset.
    EXPECT_EQ(route_api->create_route_entries, nullptr);
    EXPECT_NE(route_api->create_route_entry, nullptr);
    sai_apis_t apis{};
    // The metadata helper returns the number of APIs it could not get, not a status, so 1 stands
    // for the single withheld API.
    EXPECT_EQ(sai_metadata_apis_query(sai_api_query, &apis), 1) << "one API withheld";
    EXPECT_EQ(apis.drox_vip_api, nullptr);

    // Undoes both hooks. The pointer fetched earlier gets its method back without another query.
    saistub::resetControl();
    EXPECT_NE(route_api->create_route_entries, nullptr);
    EXPECT_EQ(sai_api_query(SAI_API_DROX_VIP, &table), SAI_STATUS_SUCCESS);
}

TEST_F(FaultHookTest, ApiVersionIsSettable) {
    sai_api_version_t v = 0;
    ASSERT_EQ(sai_query_api_version(&v), SAI_STATUS_SUCCESS);
    EXPECT_EQ(v, sai_api_version_t(SAI_API_VERSION));
    saistub::setApiVersion(10899);
    ASSERT_EQ(sai_query_api_version(&v), SAI_STATUS_SUCCESS);
    EXPECT_EQ(v, 10899u);
    EXPECT_EQ(sai_query_api_version(nullptr), SAI_STATUS_INVALID_PARAMETER);
    // Counts the two successful queries and also the refused one with a null pointer, so calls are
    // recorded whether or not they succeed.
    EXPECT_EQ(saistub::callCount(saistub::Op::QueryApiVersion), 3u);
}

// Parks one call inside the library and shows that a call from another thread still gets through,
// so a test can create overlaps on purpose without relying on timing.
TEST_F(FaultHookTest, BlockedCallParksWhileOthersProceed) {
    sai_object_id_t sw = createSwitch();
    sai_object_id_t port = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST)[0];
    saistub::blockNextCall(saistub::Op::Set, SAI_OBJECT_TYPE_SWITCH);
    std::atomic<bool> done{false};
    // The blocked call holds up whoever makes it, so it needs a thread of its own. On the test's
    // thread nobody would be left to release it.
    std::thread t([&] {
        sai_attribute_t shell = attrBool(SAI_SWITCH_ATTR_SWITCH_SHELL_ENABLE, true);
        EXPECT_EQ(sw_api->set_switch_attribute(sw, &shell), SAI_STATUS_SUCCESS);
        done = true;
    });
    // Waits until the set call is really parked. Without this, the read below might run before the
    // other thread had entered the library and would prove nothing.
    ASSERT_TRUE(saistub::waitUntilBlocked(std::chrono::seconds(5)));
    sai_attribute_t a{};
    a.id = SAI_PORT_ATTR_SPEED;
    EXPECT_EQ(port_api->get_port_attribute(port, 1, &a), SAI_STATUS_SUCCESS) << "the library is not locked";
    EXPECT_FALSE(done.load());
    // Has to come before the join, which would otherwise wait forever for a thread that is still
    // parked.
    saistub::releaseBlockedCall();
    t.join();
    EXPECT_TRUE(done.load());
    // With the call released, nothing is blocked and the hook is used up. The wait therefore runs
    // out after its 10 ms and returns false.
    EXPECT_FALSE(saistub::waitUntilBlocked(std::chrono::milliseconds(10)));
}

}  // namespace
