// Metadata tables, lookups, generic calls and attribute lists.

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Looks an attribute up by its name. A miss is recorded together with the name, but the null
// pointer is still returned, because EXPECT does not leave the function.
const sai_attr_metadata_t* attr(const char* name) {
    const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata_by_attr_id_name(name);
    EXPECT_NE(md, nullptr) << name;
    return md;
}

// Compares the complete flag set with a fixed table and then checks that the four booleans in the
// metadata say the same as the flags.
TEST(SaiMetadata, FlagsThatTheComparisonEngineDecidesBy) {
    struct Case {
        const char* name;
        int flags;
    };
    // Plain ints, so that the rows can combine them with | without casts.
    const int MOC = SAI_ATTR_FLAGS_MANDATORY_ON_CREATE, CO = SAI_ATTR_FLAGS_CREATE_ONLY,
              CAS = SAI_ATTR_FLAGS_CREATE_AND_SET, RO = SAI_ATTR_FLAGS_READ_ONLY;
    const Case cases[] = {
        {"SAI_PORT_ATTR_HW_LANE_LIST", MOC | CO},
        {"SAI_PORT_ATTR_SPEED", MOC | CAS},
        {"SAI_PORT_ATTR_QOS_QUEUE_LIST", RO},
        {"SAI_SWITCH_ATTR_INIT_SWITCH", MOC | CO},
        {"SAI_SWITCH_ATTR_PORT_LIST", RO},
        {"SAI_SWITCH_ATTR_SRC_MAC_ADDRESS", CAS},
        {"SAI_SWITCH_ATTR_TYPE", CO},
        {"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", CAS},
        {"SAI_NEXT_HOP_ATTR_TYPE", MOC | CO},
        {"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID", MOC | CO},
        {"SAI_QUEUE_ATTR_TYPE", MOC | CO},
        {"SAI_SCHEDULER_GROUP_ATTR_SCHEDULER_PROFILE_ID", MOC | CAS},
        {"SAI_BUFFER_PROFILE_ATTR_POOL_ID", MOC | CAS},
        {"SAI_ACL_ENTRY_ATTR_TABLE_ID", MOC | CO},
        {"SAI_ACL_COUNTER_ATTR_PACKETS", CAS},
        {"SAI_LAG_MEMBER_ATTR_LAG_ID", MOC | CO},
        {"SAI_FDB_ENTRY_ATTR_TYPE", MOC | CAS},
        {"SAI_NAT_ENTRY_ATTR_HIT_BIT", RO},
        {"SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE", MOC | CO},
        {"SAI_TUNNEL_MAP_ENTRY_ATTR_VLAN_ID_VALUE", MOC | CO},
    };
    for (const auto& c : cases) {
        const sai_attr_metadata_t* md = attr(c.name);
        // Ends the test on an unknown name, since the lines below dereference the pointer.
        ASSERT_NE(md, nullptr);
        // An exact comparison, so an additional flag fails as well as a missing one.
        EXPECT_EQ(static_cast<int>(md->flags), c.flags) << c.name;
        // Each boolean must mirror one flag bit. For MOC | CO, ismandatoryoncreate and
        // iscreateonly must be true while iscreateandset and isreadonly must be false.
        EXPECT_EQ(md->ismandatoryoncreate, (c.flags & MOC) != 0) << c.name;
        EXPECT_EQ(md->iscreateonly, (c.flags & CO) != 0) << c.name;
        EXPECT_EQ(md->iscreateandset, (c.flags & CAS) != 0) << c.name;
        EXPECT_EQ(md->isreadonly, (c.flags & RO) != 0) << c.name;
    }
}

// Takes one or more attributes for each kind of default, condition and classification, and checks
// the fields that go with that kind.
TEST(SaiMetadata, DefaultsConditionsAndKinds) {
    const sai_attr_metadata_t* mtu = attr("SAI_PORT_ATTR_MTU");
    EXPECT_EQ(mtu->defaultvaluetype, SAI_DEFAULT_VALUE_TYPE_CONST);
    // The union member to read follows from the attribute's value type: u32 here, oid and s32
    // further down.
    EXPECT_EQ(mtu->defaultvalue->u32, 1514u);

    const sai_attr_metadata_t* nh = attr("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID");
    EXPECT_TRUE(nh->isoidattribute);
    // A null object ID is both permitted and the default, so a route may be created without naming
    // a next hop.
    EXPECT_TRUE(nh->allownullobjectid);
    EXPECT_EQ(nh->defaultvaluetype, SAI_DEFAULT_VALUE_TYPE_CONST);
    EXPECT_EQ(nh->defaultvalue->oid, SAI_NULL_OBJECT_ID);
    // Copied into a set so that the order of the allowed types in the table does not matter; a
    // missing or additional type still fails.
    std::set<int> allowed(nh->allowedobjecttypes, nh->allowedobjecttypes + nh->allowedobjecttypeslength);
    EXPECT_EQ(allowed, (std::set<int>{SAI_OBJECT_TYPE_NEXT_HOP, SAI_OBJECT_TYPE_NEXT_HOP_GROUP,
                                      SAI_OBJECT_TYPE_ROUTER_INTERFACE, SAI_OBJECT_TYPE_PORT}));

    EXPECT_EQ(attr("SAI_PORT_ATTR_ADVERTISED_SPEED")->defaultvaluetype, SAI_DEFAULT_VALUE_TYPE_EMPTY_LIST);
    EXPECT_EQ(attr("SAI_SWITCH_ATTR_SRC_MAC_ADDRESS")->defaultvaluetype, SAI_DEFAULT_VALUE_TYPE_VENDOR_SPECIFIC);
    // The default of this attribute is not a constant but the value of another object's attribute.
    // The metadata therefore has to name both the object type and the attribute ID to read it
    // from.
    const sai_attr_metadata_t* tg = attr("SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP");
    EXPECT_EQ(tg->defaultvaluetype, SAI_DEFAULT_VALUE_TYPE_ATTR_VALUE);
    EXPECT_EQ(tg->defaultvalueobjecttype, SAI_OBJECT_TYPE_SWITCH);
    EXPECT_EQ(tg->defaultvalueattrid, static_cast<sai_attr_id_t>(SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP));
    EXPECT_EQ(attr("SAI_PORT_ATTR_SPEED")->defaultvaluetype, SAI_DEFAULT_VALUE_TYPE_NONE);

    const sai_attr_metadata_t* ip = attr("SAI_NEXT_HOP_ATTR_IP");
    EXPECT_TRUE(ip->isconditional);
    // Must hold before the elements are indexed, so it stops the test instead of only recording a
    // failure.
    ASSERT_EQ(ip->conditionslength, 2u);
    EXPECT_EQ(ip->conditions[0]->attrid, static_cast<sai_attr_id_t>(SAI_NEXT_HOP_ATTR_TYPE));
    EXPECT_EQ(ip->conditions[0]->condition.s32, SAI_NEXT_HOP_TYPE_IP);
    // The condition array has a null entry after its last element: with length 2, index 2 is the
    // terminator.
    EXPECT_EQ(ip->conditions[2], nullptr);

    const sai_attr_metadata_t* action = attr("SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION");
    EXPECT_TRUE(action->isenum);
    // Compares addresses, so the attribute must refer to the shared enum table itself and not to a
    // copy with equal contents.
    EXPECT_EQ(action->enummetadata, &sai_metadata_enum_sai_packet_action_t);
    EXPECT_EQ(action->defaultvalue->s32, SAI_PACKET_ACTION_FORWARD);

    EXPECT_TRUE(attr("SAI_ACL_ENTRY_ATTR_FIELD_SRC_IP")->isaclfield);
    EXPECT_TRUE(attr("SAI_ACL_ENTRY_ATTR_ACTION_COUNTER")->isaclaction);
    // An ACL action can be an object ID attribute at the same time; the two classifications do not
    // exclude each other.
    EXPECT_TRUE(attr("SAI_ACL_ENTRY_ATTR_ACTION_COUNTER")->isoidattribute);
    EXPECT_FALSE(attr("SAI_ACL_ENTRY_ATTR_PRIORITY")->isaclfield);
    EXPECT_TRUE(attr("SAI_PORT_ATTR_SERDES_PREEMPHASIS_LIST")->nextrelease);
    EXPECT_EQ(attr("SAI_PORT_ATTR_SERDES_PREEMPHASIS_LIST")->apiversion, 11601u);
    EXPECT_TRUE(attr("SAI_REDIS_SWITCH_ATTR_NOTIFY_VEXORD")->iscustom);
    // The custom attribute still belongs to the switch object type, although its name has a
    // different prefix.
    EXPECT_EQ(attr("SAI_REDIS_SWITCH_ATTR_NOTIFY_VEXORD")->objecttype, SAI_OBJECT_TYPE_SWITCH);
}

// Checks one object type record against the lookup functions and against its own counts. A failed
// ASSERT leaves only this function, so the caller goes on to the next type.
void checkInfo(const sai_object_type_info_t* info) {
    SCOPED_TRACE(info->objecttypename);
    EXPECT_EQ(sai_serialize_object_type(info->objecttype), info->objecttypename);
    // Exactly one of the two must be set; both true or both false fails.
    EXPECT_NE(info->isobjectid, info->isnonobjectid);
    size_t n = 0;
    // Walks up to the null terminator, and n is later compared with the stored length, so the two
    // ways of finding the end must agree.
    for (; info->attrmetadata[n]; ++n) {
        const sai_attr_metadata_t* md = info->attrmetadata[n];
        EXPECT_EQ(md->objecttype, info->objecttype) << md->attridname;
        if (n) {
            // Strictly ascending IDs, which also rules out duplicates. The first attribute has no
            // predecessor and is skipped.
            EXPECT_LT(info->attrmetadata[n - 1]->attrid, md->attrid) << md->attridname;
        }
        if (md->isoidattribute) {
            EXPECT_GT(md->allowedobjecttypeslength, 0u) << md->attridname;
        }
        // Looking the attribute up by type and ID, and then by name, must return this very record
        // and not an equal one.
        EXPECT_EQ(sai_metadata_get_attr_metadata(info->objecttype, md->attrid), md);
        EXPECT_EQ(sai_metadata_get_attr_metadata_by_attr_id_name(md->attridname), md);
        // Optional writable attributes always say what their default is.
        if (!md->ismandatoryoncreate && !md->isreadonly) {
            EXPECT_NE(md->defaultvaluetype, SAI_DEFAULT_VALUE_TYPE_NONE) << md->attridname;
        }
    }
    EXPECT_EQ(n, info->attrmetadatalength);
    // Types identified by an object ID are done here; the rest applies to entries whose key is a
    // struct.
    if (!info->isnonobjectid) return;
    ASSERT_NE(info->structmembers, nullptr);
    EXPECT_STREQ(info->structmembers[0]->membername, "switch_id");
    size_t members = 0;
    for (; info->structmembers[members]; ++members) {
        const sai_struct_member_info_t* m = info->structmembers[members];
        // Members that are not object IDs, such as a prefix or a MAC address, have no accessors to
        // try, but the loop still counts them.
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        ASSERT_NE(m->getoid, nullptr) << m->membername;
        sai_object_meta_key_t mk;
        memset(&mk, 0, sizeof(mk));
        mk.objecttype = info->objecttype;
        // Gives each member its own value, 0x1234 for index 0, 0x1235 for index 1 and so on, then
        // reads it back. The setter and getter must therefore address the same place in the meta
        // key.
        m->setoid(&mk, 0x1234 + members);
        EXPECT_EQ(m->getoid(&mk), 0x1234 + members) << m->membername;
    }
    EXPECT_EQ(members, info->structmemberscount);
}

TEST(SaiMetadata, EveryObjectTypeInfoIsConsistent) {
    size_t types = 0;
    // This table is indexed by the object type value and may have empty slots, which are skipped.
    // The extension table below is walked by position, up to its stored count.
    for (size_t t = 0; t < SAI_OBJECT_TYPE_MAX; ++t)
        if (const sai_object_type_info_t* info = sai_metadata_all_object_type_infos[t]) {
            checkInfo(info);
            ++types;
        }
    for (size_t t = 0; t < sai_metadata_all_extension_object_type_infos_count; ++t)
        if (const sai_object_type_info_t* info = sai_metadata_all_extension_object_type_infos[t]) {
            checkInfo(info);
            ++types;
        }
    EXPECT_EQ(types + 1, sai_metadata_enum_sai_object_type_t.valuescount);  // all but the NULL type

    EXPECT_EQ(sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_NULL), nullptr);
    EXPECT_FALSE(sai_metadata_is_object_type_valid(SAI_OBJECT_TYPE_NULL));
    // The MAX value is an end marker and not a type, so the validity check must refuse it, as it
    // must a large value that no type uses.
    EXPECT_FALSE(sai_metadata_is_object_type_valid(static_cast<sai_object_type_t>(SAI_OBJECT_TYPE_MAX)));
    EXPECT_FALSE(sai_metadata_is_object_type_valid(static_cast<sai_object_type_t>(0x20000100)));
    EXPECT_TRUE(sai_metadata_is_object_type_valid(SAI_OBJECT_TYPE_ENI));
    EXPECT_EQ(sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_VIP_ENTRY)->objecttype, SAI_OBJECT_TYPE_VIP_ENTRY);
    EXPECT_EQ(sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_PORT, 29), nullptr);  // an unused ID
    EXPECT_EQ(sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_SWITCH, 0x20000000)->attrvaluetype,
              SAI_ATTR_VALUE_TYPE_UINT32);
    // A null name is answered with null, so callers may pass one without checking first.
    EXPECT_EQ(sai_metadata_get_attr_metadata_by_attr_id_name(nullptr), nullptr);
    EXPECT_EQ(sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_ENI)->statenum, &sai_metadata_enum_sai_eni_stat_t);
}

// For a target type, the reverse graph lists the places that can hold its object ID. The test
// looks for known referrers and for one that must be absent.
TEST(SaiMetadata, ReverseGraphNamesEveryReferrer) {
    // Searches the target's null-terminated list for a link from the type dep by the given name.
    // The name is either an attribute or a member of an entry's key: a route refers to a next hop
    // through an attribute, but to a virtual router through its key member vr_id.
    auto refersTo = [](sai_object_type_t target, sai_object_type_t dep, const char* what) {
        const sai_object_type_info_t* info = sai_metadata_get_object_type_info(target);
        for (size_t i = 0; info->revgraphmembers[i]; ++i) {
            const sai_rev_graph_member_t* r = info->revgraphmembers[i];
            EXPECT_EQ(r->objecttype, target);
            if (r->depobjecttype != dep) continue;
            // A record describes an attribute or a key member, so each pointer is tested before
            // its name is compared.
            if (r->attrmetadata && strcmp(r->attrmetadata->attridname, what) == 0) return true;
            if (r->structmember && strcmp(r->structmember->membername, what) == 0) return true;
        }
        return false;
    };
    EXPECT_TRUE(refersTo(SAI_OBJECT_TYPE_NEXT_HOP, SAI_OBJECT_TYPE_ROUTE_ENTRY, "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID"));
    EXPECT_TRUE(refersTo(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, SAI_OBJECT_TYPE_ROUTE_ENTRY, "vr_id"));
    EXPECT_TRUE(refersTo(SAI_OBJECT_TYPE_ACL_COUNTER, SAI_OBJECT_TYPE_ACL_ENTRY, "SAI_ACL_ENTRY_ATTR_ACTION_COUNTER"));
    EXPECT_TRUE(refersTo(SAI_OBJECT_TYPE_LAG, SAI_OBJECT_TYPE_LAG_MEMBER, "SAI_LAG_MEMBER_ATTR_LAG_ID"));
    // The next hop attribute allows next hops, next hop groups, router interfaces and ports, but
    // not a LAG, so no such link may exist.
    EXPECT_FALSE(refersTo(SAI_OBJECT_TYPE_LAG, SAI_OBJECT_TYPE_ROUTE_ENTRY, "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID"));
}

// ---------------------------------------------------------------- generic calls

struct FakeRouteApi {
    // Static, because the API tables hold plain function pointers with no argument that could
    // carry an object. The count includes calls that create refuses.
    static inline int creates = 0;
    // A copy of the key from the latest create, kept so that the test can see which entry arrived.
    static inline sai_route_entry_t last{};
    static sai_status_t create(const sai_route_entry_t* e, uint32_t n, const sai_attribute_t*) {
        ++creates;
        last = *e;
        // Succeeds only for two attributes, so the returned status shows whether the count was
        // passed through unchanged.
        return n == 2 ? SAI_STATUS_SUCCESS : SAI_STATUS_INVALID_PARAMETER;
    }
    // Derives each counter from its own ID, so that a mix-up in order or a lost ID shows in the
    // result.
    static sai_status_t getStats(sai_object_id_t, uint32_t n, const sai_stat_id_t* ids, uint64_t* counters) {
        for (uint32_t i = 0; i < n; ++i) counters[i] = ids[i] * 10;
        return SAI_STATUS_SUCCESS;
    }
};

sai_route_api_t routeApi;
sai_port_api_t portApi;

// Stands in for a library's query function. It offers the route and port tables and refuses the
// others, leaving their table pointer alone.
sai_status_t fakeQuery(sai_api_t api, void** table) {
    if (api == SAI_API_ROUTE) {
        *table = &routeApi;
        return SAI_STATUS_SUCCESS;
    }
    if (api == SAI_API_PORT) {
        *table = &portApi;
        return SAI_STATUS_SUCCESS;
    }
    return SAI_STATUS_NOT_SUPPORTED;
}

// The order matters here: the tables are filled, the query stores them, the generic calls use
// them, and a last query with no function clears them again.
TEST(SaiMetadata, GenericCallsReachTheApiTables) {
    // Zeroing leaves each function pointer null, and then one is set in each table. The null ones
    // are what the NOT_IMPLEMENTED checks below depend on.
    memset(&routeApi, 0, sizeof(routeApi));
    memset(&portApi, 0, sizeof(portApi));
    routeApi.create_route_entry = FakeRouteApi::create;
    portApi.get_port_stats = FakeRouteApi::getStats;

    sai_apis_t apis;
    int apiCount = 0;
    // Counts the APIs that a query should try. UNSPECIFIED is a value of the enum but has no
    // table.
    for (size_t i = 0; i < sai_metadata_enum_sai_api_t.valuescount; ++i)
        apiCount += sai_metadata_enum_sai_api_t.values[i] != SAI_API_UNSPECIFIED;
    // The return value is the number of APIs that could not be obtained, here all but route and
    // port.
    EXPECT_EQ(sai_metadata_apis_query(fakeQuery, &apis), apiCount - 2);
    EXPECT_EQ(apis.route_api, &routeApi);
    // An API that the library refused must end up null in the struct, whose memory was not cleared
    // beforehand.
    EXPECT_EQ(apis.switch_api, nullptr);
    // The query also fills global pointers besides the struct; the object type records used below
    // depend on these.
    EXPECT_EQ(sai_metadata_sai_route_api, &routeApi);

    sai_object_meta_key_t mk;
    sai_deserialize_object_meta_key(
        R"(SAI_OBJECT_TYPE_ROUTE_ENTRY:{"destination":"10.0.0.0/8","switch_id":"oid:0x21000000000000","vr_id":"oid:0x3"})",
        mk);
    sai_attribute_t attrs[2] = {};
    // Two attributes make the fake return success, which shows that the count and the key reach
    // the route table's function.
    EXPECT_EQ(sai_metadata_generic_create(&apis, &mk, SAI_NULL_OBJECT_ID, 2, attrs), SAI_STATUS_SUCCESS);
    EXPECT_EQ(FakeRouteApi::last.vr_id, 3u);
    // The object-type record's own functions go through the tables the query filled.
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_ROUTE_ENTRY);
    // No struct is passed here, so the call must find the table through the globals. With one
    // attribute the fake returns INVALID_PARAMETER, which proves that it was called and not
    // skipped.
    EXPECT_EQ(info->create(&mk, SAI_NULL_OBJECT_ID, 1, attrs), SAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(FakeRouteApi::creates, 2);
    // A function the library left empty, or an API it does not provide, is not implemented.
    EXPECT_EQ(sai_metadata_generic_remove(&apis, &mk), SAI_STATUS_NOT_IMPLEMENTED);
    // Only the type changes and the key still holds the route. The call must stop at the missing
    // switch table before the key matters.
    mk.objecttype = SAI_OBJECT_TYPE_SWITCH;
    EXPECT_EQ(sai_metadata_generic_get(&apis, &mk, 0, nullptr), SAI_STATUS_NOT_IMPLEMENTED);

    mk.objecttype = SAI_OBJECT_TYPE_PORT;
    // A port is identified by an object ID, so another member of the key union is filled now that
    // the type has changed.
    mk.objectkey.key.object_id = 0x1000000000001;
    sai_stat_id_t ids[2] = {SAI_PORT_STAT_IF_IN_OCTETS, SAI_PORT_STAT_IF_OUT_OCTETS};
    uint64_t counters[2] = {};
    EXPECT_EQ(sai_metadata_generic_get_stats(&apis, &mk, 2, ids, counters), SAI_STATUS_SUCCESS);
    // Checks the second element, so both the ID order and the position of the counters have to be
    // right: the result is ten times the outgoing octets ID.
    EXPECT_EQ(counters[1], SAI_PORT_STAT_IF_OUT_OCTETS * 10u);
    EXPECT_EQ(sai_metadata_generic_clear_stats(&apis, &mk, 2, ids), SAI_STATUS_NOT_IMPLEMENTED);

    // With no query function each API counts as failed and the global pointers go back to null.
    // This also keeps later tests from reaching the fake tables.
    EXPECT_EQ(sai_metadata_apis_query(nullptr, &apis), apiCount);
    EXPECT_EQ(sai_metadata_sai_route_api, nullptr);
}

// Empty handlers whose addresses are all that matters. Each signature must match the field it is
// assigned to in the notifications struct.
void onFdb(uint32_t, const sai_fdb_event_notification_data_t*) {}
void onState(sai_object_id_t, sai_switch_oper_status_t) {}
void onHaScope(uint32_t, const sai_ha_scope_event_data_t*) {}

// The update takes handler addresses from the struct and writes them into attributes with a
// matching ID, in the caller's own array.
TEST(SaiMetadata, NotificationPointersAreReplacedInPlace) {
    sai_switch_notifications_t sn{};
    sn.on_fdb_event = onFdb;
    sn.on_switch_state_change = onState;
    sn.on_ha_scope_event = onHaScope;
    sai_attribute_t attrs[4] = {};
    attrs[0].id = SAI_SWITCH_ATTR_FDB_EVENT_NOTIFY;
    // An arbitrary non-null address that is never called. The third and fourth attributes start
    // with null instead, so replacement must not depend on the old value.
    attrs[0].value.ptr = reinterpret_cast<void*>(0x1234);
    attrs[1].id = SAI_SWITCH_ATTR_INIT_SWITCH;
    // An attribute that is not a notification, placed between the others to show that it is passed
    // over and keeps its value.
    attrs[1].value.booldata = true;
    attrs[2].id = SAI_SWITCH_ATTR_SWITCH_STATE_CHANGE_NOTIFY;
    attrs[3].id = SAI_SWITCH_ATTR_HA_SCOPE_EVENT_NOTIFY;
    sai_metadata_update_attribute_notification_pointers(&sn, 4, attrs);
    EXPECT_EQ(attrs[0].value.ptr, reinterpret_cast<void*>(onFdb));
    EXPECT_TRUE(attrs[1].value.booldata);
    EXPECT_EQ(attrs[2].value.ptr, reinterpret_cast<void*>(onState));
    EXPECT_EQ(attrs[3].value.ptr, reinterpret_cast<void*>(onHaScope));
    sai_metadata_update_attribute_notification_pointers(nullptr, 4, attrs);  // does nothing
}

// ---------------------------------------------------------------- attribute lists

TEST(SaiAttributeListTest, ParsesSkipsNullAndSerialisesBack) {
    // Four pairs give three attributes, because the "NULL" pair stands for no attribute and is
    // left out.
    const std::vector<mervash::FieldValue> values = {
        {"NULL", "NULL"},
        {"SAI_PORT_ATTR_HW_LANE_LIST", "4:1,2,3,4"},
        {"SAI_PORT_ATTR_SPEED", "100000"},
        {"SAI_PORT_ATTR_QOS_QUEUE_LIST", "8:null"},
    };
    mervash::SaiAttributeList list(SAI_OBJECT_TYPE_PORT, values, false);
    ASSERT_EQ(list.get_attr_count(), 3u);
    sai_attribute_t* a = list.get_attr_list();
    EXPECT_EQ(a[0].id, static_cast<sai_attr_id_t>(SAI_PORT_ATTR_HW_LANE_LIST));
    EXPECT_EQ(a[0].value.u32list.list[3], 4u);
    // "8:null" names a count without elements. The list must still have room for eight object IDs,
    // so that it can serve as a buffer to be filled.
    EXPECT_EQ(a[2].value.objlist.count, 8u);
    ASSERT_NE(a[2].value.objlist.list, nullptr);
    a[1].value.u32 = 400000;  // callers may change values in place

    auto back = mervash::SaiAttributeList::serialize_attr_list(SAI_OBJECT_TYPE_PORT, list.get_attr_count(), a, false);
    // The speed is the one changed in place above. The eight queue IDs print as oid:0x0, so the
    // space reserved for "8:null" must have been zeroed.
    const std::vector<mervash::FieldValue> expected = {
        {"SAI_PORT_ATTR_HW_LANE_LIST", "4:1,2,3,4"},
        {"SAI_PORT_ATTR_SPEED", "400000"},
        {"SAI_PORT_ATTR_QOS_QUEUE_LIST", "8:oid:0x0,oid:0x0,oid:0x0,oid:0x0,oid:0x0,oid:0x0,oid:0x0,oid:0x0"},
    };
    EXPECT_EQ(back, expected);
    // With the last argument true, lists are written as a count only, so four lanes become
    // "4:null".
    auto counts = mervash::SaiAttributeList::serialize_attr_list(SAI_OBJECT_TYPE_PORT, list.get_attr_count(), a, true);
    EXPECT_EQ(counts[0].second, "4:null");

    sai_attribute_t unknown{};
    // The port type has no attribute with this ID, so there is no name to write and the call must
    // throw.
    unknown.id = 29;
    EXPECT_THROW(mervash::SaiAttributeList::serialize_attr_list(SAI_OBJECT_TYPE_PORT, 1, &unknown, false),
                 std::invalid_argument);

    // A list made only of the placeholder pair is valid and simply empty.
    mervash::SaiAttributeList empty(SAI_OBJECT_TYPE_PORT, {{"NULL", "NULL"}}, false);
    EXPECT_EQ(empty.get_attr_count(), 0u);
}

TEST(SaiAttributeListTest, JoinFieldValuesEscapesSeparators) {
    EXPECT_EQ(mervash::Globals::joinFieldValues({}), "");
    EXPECT_EQ(mervash::Globals::joinFieldValues({{"SAI_PORT_ATTR_MTU", "9100"}, {"SAI_PORT_ATTR_SPEED", "10"}}),
              "SAI_PORT_ATTR_MTU=9100|SAI_PORT_ATTR_SPEED=10");
    // In the joined text a | becomes \| and a backslash is doubled, but = stays as it is. The name
    // a|b with the value c=d\e gives a\|b=c=d\\e once the C++ escapes are removed.
    EXPECT_EQ(mervash::Globals::joinFieldValues({{"a|b", "c=d\\e"}}), "a\\|b=c=d\\\\e");
}

// Whatever a value holds, the reader gets back the pairs the writer joined:
// character data with '|', '\\' and '=', flag sets written "A|B", an item
// without '='.
TEST(SaiAttributeListTest, SplitFieldValuesReadsBackWhatJoinWrote) {
    sai_attribute_t label{};
    label.id = SAI_VIRTUAL_ROUTER_ATTR_LABEL;
    // Puts the separator, the escape character and = into one label. The two bars at the end test
    // that a trailing separator is not taken for the start of another item.
    strcpy(label.value.chardata, "a|b\\c=d||");
    auto serialised = mervash::SaiAttributeList::serialize_attr_list(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 1, &label, false);
    // Covers no pairs at all, the label alone and between others, a flag value with a bar in it,
    // and values that are just a backslash, just a bar or empty.
    const std::vector<std::vector<mervash::FieldValue>> cases = {
        {},
        serialised,
        {{"SAI_PORT_ATTR_MTU", "9100"}, serialised[0], {"SAI_PORT_ATTR_SPEED", "10"}},
        {{"SAI_X_ATTR_FLAGS", "SAI_PORT_ERROR_STATUS_DATA_UNIT_CRC_ERROR|SAI_PORT_ERROR_STATUS_CODE_GROUP_ERROR"}},
        {{"SAI_X_ATTR_A", "\\"}, {"SAI_X_ATTR_B", "|"}, {"SAI_X_ATTR_C", ""}},
    };
    for (const auto& pairs : cases) {
        // A new vector for each case, so pairs from one case cannot appear in the next.
        std::vector<mervash::FieldValue> back;
        mervash::Globals::splitFieldValues(mervash::Globals::joinFieldValues(pairs), back);
        EXPECT_EQ(back, pairs) << mervash::Globals::joinFieldValues(pairs);
    }

    std::vector<mervash::FieldValue> back;
    // Goes the whole way back: split the joined text, parse the attribute, compare the characters.
    // Serialising and joining are separate steps, and each must be undone in reverse order.
    mervash::Globals::splitFieldValues(mervash::Globals::joinFieldValues(serialised), back);
    mervash::SaiAttributeList list(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, back, false);
    ASSERT_EQ(list.get_attr_count(), 1u);
    EXPECT_STREQ(list.get_attr_list()[0].value.chardata, "a|b\\c=d||");

    back.clear();
    // An item without = comes back with its text as both name and value, so a bare NULL becomes
    // the pair that attribute lists skip.
    mervash::Globals::splitFieldValues("NULL|SAI_X_ATTR_A=1", back);
    EXPECT_EQ(back, (std::vector<mervash::FieldValue>{{"NULL", "NULL"}, {"SAI_X_ATTR_A", "1"}}));
}

int logCalls = 0;
// Must have the exact variadic signature of the hook pointer. It ignores its arguments and only
// counts.
void logHook(sai_log_level_t, const char*, int, const char*, const char*, ...) { ++logCalls; }

TEST(SaiMetadata, LogHookIsAPlainSettablePointer) {
    // Relies on no earlier test having left a hook installed.
    EXPECT_EQ(sai_metadata_log, nullptr);
    sai_metadata_log = logHook;
    sai_metadata_log(SAI_LOG_LEVEL_NOTICE, __FILE__, __LINE__, __func__, "x %d", 1);
    EXPECT_EQ(logCalls, 1);
    // The pointer is global to the process, so it is put back to null for whatever runs
    // afterwards.
    sai_metadata_log = nullptr;
}

}  // namespace
