// Pins every number that the system's wire and database forms depend on.

#include <sai_serialize.h>

#include <gtest/gtest.h>

namespace {

// One row of the table below: the constant's name as spelled in the source, the value the headers
// give it, and the literal it must equal. Both numbers are widened to long long, so enums of
// different types, negative statuses such as -19 and extension numbers such as 0x2000001f fit in
// one array and compare without mixing signed and unsigned types.
struct Pinned {
    const char* name;
    long long actual;
    long long expected;
};

// #x takes the argument as written, before macro expansion, so a row prints the constant's name
// even where the constant is itself a macro. The braces fill Pinned in member order, so
// P(SAI_OBJECT_TYPE_LAG, 2) becomes {"SAI_OBJECT_TYPE_LAG", 2, 2} as long as the headers agree.
#define P(x, v) \
    { #x, static_cast < long long>(x), static_cast < long long>(v) }

// Compares header constants with literals typed in by hand. Numbers that have been stored or sent
// keep their old meaning, so a header update that renumbers an enum has to show up here and not as
// misread data. When a row fails, the literal is the reference: changing it to match the headers
// accepts a new wire or database form.
TEST(SaiNumbers, FixedValues) {
    // The rows are independent and their order has no effect, so SAI_SWITCH_ATTR_RESTART_WARM (71)
    // can stand after an attribute numbered 0x20000000. A constant without a row is not checked by
    // this test; add one when code starts to depend on its number.
    const Pinned table[] = {
        // API version of the headers and the oldest accepted implementation.
        P(SAI_API_VERSION, 11601),
        P(SAI_API_MIN_VERSION, 10900),
        // Statuses.
        P(SAI_STATUS_SUCCESS, 0),
        P(SAI_STATUS_FAILURE, -1),
        P(SAI_STATUS_NOT_SUPPORTED, -2),
        P(SAI_STATUS_INVALID_PARAMETER, -5),
        P(SAI_STATUS_BUFFER_OVERFLOW, -8),
        P(SAI_STATUS_NOT_IMPLEMENTED, -15),
        P(SAI_STATUS_INVALID_OBJECT_ID, -19),
        // Object types.
        P(SAI_OBJECT_TYPE_NULL, 0),
        P(SAI_OBJECT_TYPE_PORT, 1),
        P(SAI_OBJECT_TYPE_LAG, 2),
        P(SAI_OBJECT_TYPE_NEXT_HOP, 4),
        P(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 5),
        P(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 6),
        P(SAI_OBJECT_TYPE_ACL_COUNTER, 9),
        P(SAI_OBJECT_TYPE_STP, 16),
        P(SAI_OBJECT_TYPE_POLICER, 18),
        P(SAI_OBJECT_TYPE_QUEUE, 21),
        P(SAI_OBJECT_TYPE_BUFFER_POOL, 24),
        P(SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, 26),
        P(SAI_OBJECT_TYPE_LAG_MEMBER, 27),
        P(SAI_OBJECT_TYPE_FDB_ENTRY, 32),
        P(SAI_OBJECT_TYPE_SWITCH, 33),
        P(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, 36),
        P(SAI_OBJECT_TYPE_ROUTE_ENTRY, 37),
        P(SAI_OBJECT_TYPE_VLAN_MEMBER, 39),
        P(SAI_OBJECT_TYPE_TUNNEL, 42),
        P(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 45),
        P(SAI_OBJECT_TYPE_STP_PORT, 46),
        P(SAI_OBJECT_TYPE_L2MC_ENTRY, 53),
        P(SAI_OBJECT_TYPE_IPMC_ENTRY, 54),
        P(SAI_OBJECT_TYPE_MCAST_FDB_ENTRY, 55),
        P(SAI_OBJECT_TYPE_SRV6_SIDLIST, 61),
        P(SAI_OBJECT_TYPE_INSEG_ENTRY, 63),
        P(SAI_OBJECT_TYPE_NAT_ENTRY, 82),
        P(SAI_OBJECT_TYPE_COUNTER, 84),
        P(SAI_OBJECT_TYPE_MACSEC_FLOW, 90),
        P(SAI_OBJECT_TYPE_MACSEC_SA, 92),
        P(SAI_OBJECT_TYPE_MY_SID_ENTRY, 96),
        P(SAI_OBJECT_TYPE_PREFIX_COMPRESSION_ENTRY, 113),
        // Extension object types.
        P(SAI_OBJECT_TYPE_DROX_ACL_GROUP, 0x20000003),
        P(SAI_OBJECT_TYPE_DROX_ACL_RULE, 0x20000004),
        P(SAI_OBJECT_TYPE_DIRECTION_LOOKUP_ENTRY, 0x20000005),
        P(SAI_OBJECT_TYPE_ENI_ETHER_ADDRESS_MAP_ENTRY, 0x20000006),
        P(SAI_OBJECT_TYPE_ENI, 0x20000007),
        P(SAI_OBJECT_TYPE_INBOUND_ROUTING_ENTRY, 0x20000008),
        P(SAI_OBJECT_TYPE_METER_BUCKET_ENTRY, 0x20000009),
        P(SAI_OBJECT_TYPE_METER_RULE, 0x2000000b),
        P(SAI_OBJECT_TYPE_OUTBOUND_CA_TO_PA_ENTRY, 0x2000000c),
        P(SAI_OBJECT_TYPE_OUTBOUND_ROUTING_ENTRY, 0x2000000d),
        P(SAI_OBJECT_TYPE_VNET, 0x2000000e),
        P(SAI_OBJECT_TYPE_PA_VALIDATION_ENTRY, 0x2000000f),
        P(SAI_OBJECT_TYPE_VIP_ENTRY, 0x20000010),
        P(SAI_OBJECT_TYPE_DROX_TUNNEL, 0x20000013),
        P(SAI_OBJECT_TYPE_FLOW_ENTRY, 0x20000016),
        P(SAI_OBJECT_TYPE_DROX_TUNNEL_MEMBER, 0x2000001a),
        P(SAI_OBJECT_TYPE_DROX_TUNNEL_NEXT_HOP, 0x2000001b),
        P(SAI_OBJECT_TYPE_OUTBOUND_PORT_MAP, 0x2000001c),
        P(SAI_OBJECT_TYPE_OUTBOUND_PORT_MAP_PORT_RANGE_ENTRY, 0x2000001d),
        P(SAI_OBJECT_TYPE_GLOBAL_TRUSTED_VNI_ENTRY, 0x2000001e),
        P(SAI_OBJECT_TYPE_ENI_TRUSTED_VNI_ENTRY, 0x2000001f),
        // Attribute IDs.
        P(SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP, 68),
        P(SAI_SWITCH_ATTR_SRC_MAC_ADDRESS, 83),
        P(SAI_SWITCH_ATTR_SWITCH_SHELL_ENABLE, 112),
        P(SAI_SWITCH_ATTR_INIT_SWITCH, 116),
        P(SAI_SWITCH_ATTR_FAST_API_ENABLE, 122),
        P(SAI_SWITCH_ATTR_UNINIT_DATA_PLANE_ON_REMOVAL, 153),
        P(SAI_SWITCH_ATTR_PRE_SHUTDOWN, 157),
        P(SAI_REDIS_SWITCH_ATTR_RECORD, 0x10000000),
        P(SAI_REDIS_SWITCH_ATTR_NOTIFY_VEXORD, 0x10000001),
        P(SAI_SWITCH_ATTR_DROX_CAPS_MAX_METER_BUCKET_COUNT_PER_ENI, 0x20000000),
        P(SAI_SWITCH_ATTR_RESTART_WARM, 71),
        P(SAI_SWITCH_ATTR_SWITCH_HARDWARE_INFO, 114),
        P(SAI_FDB_FLUSH_ATTR_BRIDGE_PORT_ID, 0),
        P(SAI_FDB_FLUSH_ATTR_BV_ID, 1),
        P(SAI_FDB_FLUSH_ATTR_ENTRY_TYPE, 2),
        P(SAI_ACL_COUNTER_ATTR_PACKETS, 3),
        P(SAI_ACL_COUNTER_ATTR_BYTES, 4),
        P(SAI_NAT_ENTRY_ATTR_HIT_BIT_COR, 12),
        P(SAI_NAT_ENTRY_ATTR_HIT_BIT, 13),
        P(SAI_LAG_MEMBER_ATTR_PORT_ID, 1),
        P(SAI_ACL_ENTRY_ATTR_PRIORITY, 1),
        P(SAI_ACL_ENTRY_ATTR_FIELD_ACL_IP_TYPE, 0x1027),
        P(SAI_TUNNEL_TYPE_VXLAN, 2),
        P(SAI_PORT_ATTR_HW_LANE_LIST, 30),
        P(SAI_PORT_ATTR_SPEED, 31),
        P(SAI_STP_ATTR_BRIDGE_ID, 1),
        P(SAI_HOSTIF_ATTR_QUEUE, 4),
        P(SAI_HOSTIF_TRAP_GROUP_ATTR_QUEUE, 1),
        P(SAI_LAG_ATTR_LABEL, 9),
        P(SAI_VIRTUAL_ROUTER_ATTR_LABEL, 6),
        P(SAI_SCHEDULER_GROUP_ATTR_SCHEDULER_PROFILE_ID, 5),
        P(SAI_TUNNEL_ATTR_TYPE, 0),
        P(SAI_NEXT_HOP_ATTR_TYPE, 0),
        P(SAI_NEXT_HOP_ATTR_IP, 1),
        P(SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID, 2),
        P(SAI_NEXT_HOP_GROUP_ATTR_TYPE, 2),
        P(SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID, 0),
        P(SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID, 1),
        P(SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID, 0),
        P(SAI_ROUTER_INTERFACE_ATTR_TYPE, 1),
        P(SAI_ROUTER_INTERFACE_ATTR_PORT_ID, 2),
        P(SAI_BRIDGE_ATTR_TYPE, 0),
        P(SAI_BRIDGE_PORT_ATTR_TYPE, 0),
        P(SAI_BRIDGE_PORT_ATTR_PORT_ID, 1),
        P(SAI_FDB_ENTRY_ATTR_TYPE, 0),
        P(SAI_FDB_ENTRY_ATTR_PACKET_ACTION, 1),
        P(SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID, 3),
        P(SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS, 0),
        P(SAI_NEIGHBOR_ENTRY_ATTR_PACKET_ACTION, 1),
        P(SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION, 0),
        P(SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID, 2),
        // Value types.
        P(SAI_ATTR_VALUE_TYPE_BOOL, 0),
        P(SAI_ATTR_VALUE_TYPE_UINT8, 2),
        P(SAI_ATTR_VALUE_TYPE_INT8, 3),
        P(SAI_ATTR_VALUE_TYPE_UINT16, 4),
        P(SAI_ATTR_VALUE_TYPE_INT16, 5),
        P(SAI_ATTR_VALUE_TYPE_UINT32, 6),
        P(SAI_ATTR_VALUE_TYPE_INT32, 7),
        P(SAI_ATTR_VALUE_TYPE_UINT64, 8),
        P(SAI_ATTR_VALUE_TYPE_INT64, 9),
        P(SAI_ATTR_VALUE_TYPE_POINTER, 10),
        P(SAI_ATTR_VALUE_TYPE_MAC, 11),
        P(SAI_ATTR_VALUE_TYPE_OBJECT_ID, 17),
        P(SAI_ATTR_VALUE_TYPE_OBJECT_LIST, 18),
        P(SAI_ATTR_VALUE_TYPE_INT8_LIST, 20),
        P(SAI_ATTR_VALUE_TYPE_UINT32_LIST, 23),
        P(SAI_ATTR_VALUE_TYPE_INT32_LIST, 24),
        P(SAI_ATTR_VALUE_TYPE_UINT32_RANGE, 25),
        P(SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_ID, 40),
        P(SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST, 41),
        P(SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID, 54),
        P(SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST, 55),
        P(SAI_ATTR_VALUE_TYPE_ACL_CAPABILITY, 56),
        // Flags and default kinds.
        P(SAI_ATTR_FLAGS_MANDATORY_ON_CREATE, 0x1),
        P(SAI_ATTR_FLAGS_CREATE_ONLY, 0x2),
        P(SAI_ATTR_FLAGS_CREATE_AND_SET, 0x4),
        P(SAI_DEFAULT_VALUE_TYPE_NONE, 0),
        P(SAI_DEFAULT_VALUE_TYPE_CONST, 1),
        P(SAI_DEFAULT_VALUE_TYPE_EMPTY_LIST, 4),
        // APIs.
        P(SAI_API_SWITCH, 1),
        P(SAI_API_FDB, 3),
        P(SAI_API_VIRTUAL_ROUTER, 5),
        P(SAI_API_ROUTE, 6),
        P(SAI_API_NEXT_HOP, 7),
        P(SAI_API_NEXT_HOP_GROUP, 8),
        P(SAI_API_ROUTER_INTERFACE, 9),
        P(SAI_API_NEIGHBOR, 10),
        P(SAI_API_LAG, 16),
        P(SAI_API_BRIDGE, 33),
        P(SAI_API_MAX, 55),
        // Enums.
        P(SAI_COMMON_API_CREATE, 0),
        P(SAI_COMMON_API_REMOVE, 1),
        P(SAI_COMMON_API_SET, 2),
        P(SAI_COMMON_API_GET, 3),
        P(SAI_COMMON_API_BULK_CREATE, 4),
        P(SAI_COMMON_API_BULK_REMOVE, 5),
        P(SAI_COMMON_API_BULK_SET, 6),
        P(SAI_COMMON_API_BULK_GET, 7),
        P(SAI_STATS_MODE_READ, 1),
        P(SAI_STATS_MODE_READ_AND_CLEAR, 2),
        P(SAI_STATS_MODE_BULK_READ, 4),
        P(SAI_STATS_MODE_BULK_READ_AND_CLEAR, 16),
        P(SAI_LOG_LEVEL_DEBUG, 0),
        P(SAI_LOG_LEVEL_NOTICE, 2),
        P(SAI_LOG_LEVEL_CRITICAL, 5),
        P(SAI_SWITCH_TYPE_NPU, 0),
        P(SAI_SWITCH_TYPE_VOQ, 2),
        P(SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, 1),
        P(SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW, 0),
        P(SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW, 1),
        P(SAI_REDIS_NOTIFY_VEXORD_INSPECT_ASIC, 2),
        P(SAI_REDIS_NOTIFY_VEXORD_INVOKE_DUMP, 3),
        P(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC, 0),
        P(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC, 1),
        P(SAI_REDIS_COMMUNICATION_MODE_ZMQ_SYNC, 2),
        P(SAI_NEXT_HOP_TYPE_IP, 0),
        P(SAI_ROUTER_INTERFACE_TYPE_PORT, 0),
        P(SAI_PACKET_ACTION_DROP, 0),
        P(SAI_PACKET_ACTION_FORWARD, 1),
        P(SAI_FDB_ENTRY_TYPE_DYNAMIC, 0),
        P(SAI_FDB_ENTRY_TYPE_STATIC, 1),
        P(SAI_BRIDGE_TYPE_1Q, 0),
        P(SAI_BRIDGE_PORT_TYPE_PORT, 0),
        P(SAI_IP_ADDR_FAMILY_IPV4, 0),
        // Notification record.
        P(SAI_SWITCH_NOTIFICATION_COUNT, 18),
    };
    // EXPECT, not ASSERT, lets the loop go on after a mismatch. A value inserted in the middle of
    // an enum shifts the ones after it, and one run then lists all the pinned rows that moved.
    for (const auto& p : table) EXPECT_EQ(p.actual, p.expected) << p.name;
}

// Ties three things together for a switch notification: the attribute that sets its handler, the
// notification number in that attribute's metadata, and the place of the handler in the record of
// pointers. If they drift apart, a handler set through one attribute would land in the slot of
// another event. Positions 5, 8, 9 and 15 have no row here.
TEST(SaiNumbers, NotificationPointerAttributesMapToRecordMembers) {
    // Member position (from 1) of each switch pointer attribute in sai_switch_notifications_t.
    const std::pair<sai_attr_id_t, int> table[] = {
        {SAI_SWITCH_ATTR_SWITCH_STATE_CHANGE_NOTIFY, 1},
        {SAI_SWITCH_ATTR_SWITCH_SHUTDOWN_REQUEST_NOTIFY, 2},
        {SAI_SWITCH_ATTR_FDB_EVENT_NOTIFY, 3},
        {SAI_SWITCH_ATTR_PORT_STATE_CHANGE_NOTIFY, 4},
        {SAI_SWITCH_ATTR_QUEUE_PFC_DEADLOCK_NOTIFY, 6},
        {SAI_SWITCH_ATTR_BFD_SESSION_STATE_CHANGE_NOTIFY, 7},
        {SAI_SWITCH_ATTR_NAT_EVENT_NOTIFY, 10},
        {SAI_SWITCH_ATTR_SWITCH_ASIC_SDK_HEALTH_EVENT_NOTIFY, 11},
        {SAI_SWITCH_ATTR_PORT_HOST_TX_READY_NOTIFY, 12},
        {SAI_SWITCH_ATTR_TWAMP_SESSION_EVENT_NOTIFY, 13},
        {SAI_SWITCH_ATTR_ICMP_ECHO_SESSION_STATE_CHANGE_NOTIFY, 14},
        {SAI_SWITCH_ATTR_TAM_TEL_TYPE_CONFIG_CHANGE_NOTIFY, 16},
        {SAI_SWITCH_ATTR_HA_SET_EVENT_NOTIFY, 17},
        {SAI_SWITCH_ATTR_HA_SCOPE_EVENT_NOTIFY, 18},
    };
    for (const auto& [id, position] : table) {
        // The lookup is by object type and attribute ID together, because attribute IDs are
        // numbered separately for each object type: ID 1 is a port ID on a LAG member and a
        // priority on an ACL entry.
        const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_SWITCH, id);
        // The lines below read through md, so a null result has to end the test here. The message
        // is the numeric ID because the name would have to come from the missing metadata.
        ASSERT_NE(md, nullptr) << id;
        EXPECT_EQ(md->attrvaluetype, SAI_ATTR_VALUE_TYPE_POINTER) << md->attridname;
        // The table counts from 1 and notificationtype counts from 0. The FDB event is member 3,
        // so its metadata must say 2.
        EXPECT_EQ(md->notificationtype, position - 1) << md->attridname;
    }
    // Checks the real layout of the record and not just its metadata. The third member has two
    // pointers before it, which makes 16 bytes where a pointer takes 8.
    EXPECT_EQ(offsetof(sai_switch_notifications_t, on_fdb_event), 2 * sizeof(void*));
    // Member 18 has 17 pointers before it. Together with SAI_SWITCH_NOTIFICATION_COUNT pinned at
    // 18 above, this makes it the last counted member, and a member slipped in anywhere before it
    // would move the offset.
    EXPECT_EQ(offsetof(sai_switch_notifications_t, on_ha_scope_event), 17 * sizeof(void*));
}

// The lookups use bare numbers on purpose, since the number is what has to keep its meaning. A
// symbolic name would follow a renumbering and hide it.
TEST(SaiNumbers, AttributesTheDiscoveryToolKnowsByNumber) {
    // Port 30, 51 and 58 and STP 1 are named by number; 51 and 58 must not be object IDs.
    const auto* p30 = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_PORT, 30);
    const auto* p51 = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_PORT, 51);
    const auto* p58 = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_PORT, 58);
    const auto* stp1 = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_STP, 1);
    // All four pointers must be valid before the checks below read through them. For port
    // attribute 30 this is the whole check here; its number is tied to SAI_PORT_ATTR_HW_LANE_LIST
    // in FixedValues.
    ASSERT_TRUE(p30 && p51 && p58 && stp1);
    EXPECT_FALSE(p51->isoidattribute);
    EXPECT_FALSE(p58->isoidattribute);
    // Unlike the two port attributes above, this one must hold a single object ID. FixedValues
    // ties the same number to SAI_STP_ATTR_BRIDGE_ID.
    EXPECT_EQ(stp1->attrvaluetype, SAI_ATTR_VALUE_TYPE_OBJECT_ID);
    // Value type 59 is a count-then-list value with elements of at most 64 bits.
    sai_attribute_value_t v{};
    // The attribute value is a union. Comparing the two addresses as void pointers shows that
    // count lies at offset 0, so it can be found at the start of the value without naming the list
    // member.
    EXPECT_EQ(static_cast<void*>(&v.porterror.count), static_cast<void*>(&v));
    // sizeof does not evaluate its operand, so the null list pointer in the zeroed value is never
    // followed.
    EXPECT_LE(sizeof(*v.porterror.list), sizeof(uint64_t));
    EXPECT_EQ(SAI_ATTR_VALUE_TYPE_PORT_ERR_STATUS_LIST, 59);
}

// Treats both tables as plain runs of pointers: size divided by pointer size gives the number of
// slots. A new API makes a count here fail, which is the sign that code relying on the table
// layout needs a look.
TEST(SaiNumbers, ApiTableAndGlobalEntryRecordSizes) {
    // One method-table pointer per API, switch through the last extension API.
    EXPECT_EQ(sizeof(sai_apis_t) / sizeof(void*), 71u);
    // First and last slot are pinned along with the size. The last one starts after 70 pointers
    // and fills slot 71, so there is no room for a member behind it.
    EXPECT_EQ(offsetof(sai_apis_t, switch_api), 0u);
    EXPECT_EQ(offsetof(sai_apis_t, drox_trusted_vni_api), 70 * sizeof(void*));
    EXPECT_EQ(sizeof(sai_global_apis_t) / sizeof(void*), 21u);
    // The end of the extension range is one past its last API, so an API added after this one
    // breaks the equality even if the table above was not extended.
    EXPECT_EQ(SAI_API_DROX_TRUSTED_VNI + 1, SAI_API_EXTENSIONS_RANGE_END);
}

// With switch_id at offset 0, a pointer to an entry struct is also a pointer to its switch ID, so
// code can get the switch from a key without knowing which entry type it has.
TEST(SaiNumbers, EntryStructsStartWithSwitchId) {
// SAI_METADATA_ENTRY_TYPES applies the macro it is given to the listed entry types, passing the
// name, the object type suffix and the struct type. The semicolon is part of the macro, as the use
// below adds none.
#define CHECK_SWITCH_FIRST(name, ot, type) EXPECT_EQ(offsetof(type, switch_id), 0u) << #type;
    SAI_METADATA_ENTRY_TYPES(CHECK_SWITCH_FIRST)
#undef CHECK_SWITCH_FIRST
    int entries = 0;
// Ignores its arguments and just counts expansions. The total of 22 guards the loop above against
// a shortened list, which would otherwise pass with fewer checks, and it equals the number of rows
// in entryCases() of the round-trip tests.
#define COUNT(name, ot, type) ++entries;
    SAI_METADATA_ENTRY_TYPES(COUNT)
#undef COUNT
    EXPECT_EQ(entries, 22);
}

}  // namespace
