// Malformed texts: each must throw a std::exception naming the input, and
// leave the output as it was.

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// The lookup result is dereferenced directly, so the type and ID passed in must name an attribute
// that has metadata.
const sai_attr_metadata_t& md(sai_object_type_t t, sai_attr_id_t id) { return *sai_metadata_get_attr_metadata(t, id); }

// Deserialises an attribute value into a sentinel-filled attribute and checks
// that a failure leaves it untouched.
void attrValue(const sai_attr_metadata_t& meta, const std::string& text) {
    sai_attribute_t attr;
    // A pattern unlikely to come out of parsing, so that a partial write before the failure is
    // visible in the comparison.
    memset(&attr, 0xab, sizeof(attr));
    sai_attribute_t before = attr;
    try {
        sai_deserialize_attr_value(text, meta, attr);
    } catch (...) {
        EXPECT_EQ(memcmp(&attr, &before, sizeof(attr)), 0) << "output changed for " << text;
        // Passed on after the check, because the table loop needs the exception itself to inspect
        // its message.
        throw;
    }
    // Reached only if the text was accepted. The loop then reports the missing exception, and this
    // releases any list the parser allocated.
    sai_deserialize_free_attribute_value(meta.attrvaluetype, attr);
}

// One row of the table. The input is used twice, once as the argument of parse and once as the
// text that the exception message must contain; what only labels a failure.
struct Bad {
    std::string what;
    std::string input;
    std::function<void(const std::string&)> parse;
};

// Turns an attribute into a parse function for a row. The type and ID are captured by value
// because the function outlives this call, and the metadata is looked up when the row runs, not
// when the table is built.
std::function<void(const std::string&)> value(sai_object_type_t t, sai_attr_id_t id) {
    return [t, id](const std::string& s) { attrValue(md(t, id), s); };
}

// The lambdas below adapt deserialisers with different signatures to the one shape a row needs:
// take a string, and let the exception out. Those that also promise unchanged output check it
// before rethrowing.
TEST(SaiMalformed, EveryDeserialiserRejectsBadTextsNamingTheInput) {
    auto oid = [](const std::string& s) {
        // Any value that the bad texts could not plausibly produce would do; the catch block
        // expects it back unchanged.
        sai_object_id_t v = 7;
        try {
            sai_deserialize_object_id(s, v);
        } catch (...) {
            EXPECT_EQ(v, 7u);
            throw;
        }
    };
    auto metaKey = [](const std::string& s) {
        sai_object_meta_key_t k;
        // Fills the whole key, including the type, since a failure in the entry part comes after
        // the type name has already been read.
        memset(&k, 0x5a, sizeof(k));
        sai_object_meta_key_t before = k;
        try {
            sai_deserialize_object_meta_key(s, k);
        } catch (...) {
            EXPECT_EQ(memcmp(&k, &before, sizeof(k)), 0);
            throw;
        }
    };
    // Checks only that an exception is thrown. The entry's contents are not compared, so it needs
    // no starting value.
    auto route = [](const std::string& s) {
        sai_route_entry_t r;
        sai_deserialize_route_entry(s, r);
    };
    auto objectType = [](const std::string& s) {
        sai_object_type_t t;
        sai_deserialize_object_type(s, t);
    };
    auto status = [](const std::string& s) {
        sai_status_t v;
        sai_deserialize_status(s, v);
    };
    auto api = [](const std::string& s) {
        sai_api_t v;
        sai_deserialize_api(s, v);
    };
    auto mode = [](const std::string& s) {
        sai_redis_communication_mode_t v;
        sai_deserialize_redis_communication_mode(s, v);
    };
    auto portStat = [](const std::string& s) {
        sai_port_stat_t v;
        // This reader takes a C string and a pointer, so the text is adapted here.
        sai_deserialize_port_stat(s.c_str(), &v);
    };
    auto attrId = [](const std::string& s) {
        const sai_attr_metadata_t* m;
        sai_deserialize_attr_id(s, m);
    };
    auto fdbNtf = [](const std::string& s) {
        // Distinct starting values for count and pointer. In the row whose second record is
        // broken, the first record and its attribute list are well formed, so this shows that a
        // half-read array must not reach the caller through either output.
        uint32_t n = 9;
        sai_fdb_event_notification_data_t* d = nullptr;
        try {
            sai_deserialize_fdb_event_ntf(s, n, &d);
        } catch (...) {
            EXPECT_EQ(n, 9u);
            EXPECT_EQ(d, nullptr);
            throw;
        }
        // Only runs when the text was wrongly accepted, and needs the count and the pointer from
        // the same call.
        sai_deserialize_free_fdb_event_ntf(n, d);
    };
    // Frees what was read if the call returns; here the outputs are not compared after a failure.
    auto portNtf = [](const std::string& s) {
        uint32_t n;
        sai_port_oper_status_notification_t* d = nullptr;
        sai_deserialize_port_oper_status_ntf(s, n, &d);
        sai_deserialize_free_port_oper_status_ntf(n, d);
    };
    auto twampNtf = [](const std::string& s) {
        uint32_t n;
        sai_twamp_session_event_notification_data_t* d = nullptr;
        sai_deserialize_twamp_session_event_ntf(s, n, &d);
        sai_deserialize_free_twamp_session_event_ntf(n, d);
    };
    // The rejected request for this reader has a valid switch_id and an extra member, so reading
    // the ID alone is not enough to accept the text.
    auto shutdown = [](const std::string& s) {
        sai_object_id_t sw;
        sai_deserialize_switch_shutdown_request(s, sw);
    };
    // The outputs are separate arguments rather than one struct. Only the description list has a
    // matching free function, which runs when the text is accepted.
    auto health = [](const std::string& s) {
        sai_object_id_t sw;
        sai_switch_asic_sdk_health_severity_t sev;
        sai_timespec_t ts;
        sai_switch_asic_sdk_health_category_t cat;
        sai_switch_health_data_t hd;
        sai_u8_list_t desc;
        sai_deserialize_switch_asic_sdk_health_event(s, sw, sev, ts, cat, hd, desc);
        sai_deserialize_free_switch_asic_sdk_health_event(desc);
    };
    // Puts the bad name after a valid MTU pair, so the constructor fails when one attribute has
    // already been handled. The text under test is the attribute name, with "1" as a fixed value.
    auto attrList = [](const std::string& s) {
        mervash::SaiAttributeList l(SAI_OBJECT_TYPE_PORT, {{"SAI_PORT_ATTR_MTU", "9100"}, {s, "1"}}, false);
    };

    const std::string sw = "oid:0x21000000000000";
    // A well-formed entry that several rows damage in one place: a blank added at the end, or the
    // opening brace removed with substr(1). This way the damage is the only reason for a refusal.
    const std::string goodRoute = R"({"destination":"10.0.0.0/8","switch_id":")" + sw + R"(","vr_id":"oid:0x3"})";
    // Many rows sit just past a limit: 256 for eight bits, -129 for a signed byte,
    // 18446744073709551616 (2 to the power 64) for a u64, an object ID of 17 hex digits, a /33
    // IPv4 prefix and VLAN 4096, where 12 bits end at 4095. List rows give a count that disagrees
    // with the elements, such as 1 or 3 for two object IDs. Others are valid for something else,
    // such as an enum name of another type or an attribute of another object. A new row needs a
    // text that its own parse function must refuse.
    const Bad table[] = {
        // object IDs
        {"oid without prefix", "0x1234", oid},
        {"oid upper-case hex", "oid:0xABC", oid},
        {"oid trailing characters", "oid:0x12 ", oid},
        {"oid too long", "oid:0x10000000000000000", oid},
        {"oid empty hex", "oid:0x", oid},
        // numbers of the wrong type, out of range, trailing characters
        {"bool", "yes", value(SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_ADMIN_STATE)},
        {"u8 overflow", "256", value(SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_DEFAULT_VLAN_PRIORITY)},
        {"u32 negative", "-1", value(SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_MTU)},
        {"u32 trailing", "9100x", value(SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_MTU)},
        {"u32 blank", " 9100", value(SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_MTU)},
        {"u64 overflow", "18446744073709551616", value(SAI_OBJECT_TYPE_POLICER, SAI_POLICER_ATTR_CIR)},
        {"s8 underflow", "-129", value(SAI_OBJECT_TYPE_BUFFER_PROFILE, SAI_BUFFER_PROFILE_ATTR_SHARED_DYNAMIC_TH)},
        {"chardata too long", std::string(33, 'x'), value(SAI_OBJECT_TYPE_LAG, SAI_LAG_ATTR_LABEL)},
        {"chardata bad escape", "a\\q", value(SAI_OBJECT_TYPE_LAG, SAI_LAG_ATTR_LABEL)},
        {"pointer", "0x1234", value(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_FDB_EVENT_NOTIFY)},
        // addresses
        {"mac short", "00:11:22:33:44", value(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS)},
        {"mac bad digit", "00:11:22:33:44:GG",
         value(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS)},
        {"mac separator", "00-11-22-33-44-55",
         value(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS)},
        {"ip", "192.0.2.256", value(SAI_OBJECT_TYPE_NEXT_HOP, SAI_NEXT_HOP_ATTR_IP)},
        {"ip empty", "", value(SAI_OBJECT_TYPE_NEXT_HOP, SAI_NEXT_HOP_ATTR_IP)},
        {"ipv6", "2001:db8:::1", value(SAI_OBJECT_TYPE_NEXT_HOP, SAI_NEXT_HOP_ATTR_IP)},
        {"ipv4 field", "2001:db8::1", value(SAI_OBJECT_TYPE_NAT_ENTRY, SAI_NAT_ENTRY_ATTR_SRC_IP)},
        // enums
        {"unknown enum name", "SAI_PACKET_ACTION_EXPLODE",
         value(SAI_OBJECT_TYPE_ROUTE_ENTRY, SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION)},
        {"enum of another type", "SAI_SWITCH_TYPE_NPU",
         value(SAI_OBJECT_TYPE_ROUTE_ENTRY, SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION)},
        {"enum list element", "2:SAI_ACL_STAGE_INGRESS,SAI_ACL_STAGE_NOPE",
         value(SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_ADVERTISED_FEC_MODE)},
        // lists
        {"list count too small", "1:oid:0x1,oid:0x2", value(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_PORT_LIST)},
        {"list count too large", "3:oid:0x1,oid:0x2", value(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_PORT_LIST)},
        {"list without count", "oid:0x1", value(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_PORT_LIST)},
        {"list bad element", "2:oid:0x1,oid:zz", value(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_PORT_LIST)},
        {"list huge count", "4000000000:null", value(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_PORT_LIST)},
        {"empty list not null", "0:oid:0x1", value(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_PORT_LIST)},
        {"u32 list element", "2:1,x", value(SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_HW_LANE_LIST)},
        {"vlan id", "1:4096", value(SAI_OBJECT_TYPE_STP, SAI_STP_ATTR_VLAN_LIST)},
        {"range", "5", value(SAI_OBJECT_TYPE_ACL_RANGE, SAI_ACL_RANGE_ATTR_LIMIT)},
        {"qos map count", R"({"count":"2","list":[]})",
         value(SAI_OBJECT_TYPE_QOS_MAP, SAI_QOS_MAP_ATTR_MAP_TO_VALUE_LIST)},
        {"qos map json", R"({"count":"1","list":[{"key":{}}]})",
         value(SAI_OBJECT_TYPE_QOS_MAP, SAI_QOS_MAP_ATTR_MAP_TO_VALUE_LIST)},
        // prefixes
        {"prefix length", R"({"destination":"10.0.0.0/33","switch_id":")" + sw + R"(","vr_id":"oid:0x3"})", route},
        {"prefix without length", R"({"destination":"10.0.0.0","switch_id":")" + sw + R"(","vr_id":"oid:0x3"})", route},
        {"prefix mixed family", R"({"destination":"10.0.0.0/ffff::","switch_id":")" + sw + R"(","vr_id":"oid:0x3"})",
         route},
        // ACL
        {"acl field without mask", "80", value(SAI_OBJECT_TYPE_ACL_ENTRY, SAI_ACL_ENTRY_ATTR_FIELD_L4_DST_PORT)},
        {"acl field mask", "80&mask:x", value(SAI_OBJECT_TYPE_ACL_ENTRY, SAI_ACL_ENTRY_ATTR_FIELD_L4_DST_PORT)},
        {"acl u8 list mask count", "2:1,2&mask:1:255",
         value(SAI_OBJECT_TYPE_ACL_ENTRY, SAI_ACL_ENTRY_ATTR_FIELD_USER_DEFINED_FIELD_GROUP_MIN)},
        {"acl action", "oid:0xq", value(SAI_OBJECT_TYPE_ACL_ENTRY, SAI_ACL_ENTRY_ATTR_ACTION_COUNTER)},
        // entries and meta keys
        {"entry missing member", R"({"destination":"10.0.0.0/8","switch_id":")" + sw + R"("})", route},
        {"entry extra member", R"({"destination":"10.0.0.0/8","switch_id":")" + sw + R"(","vr_id":"oid:0x3","x":"1"})",
         route},
        {"entry duplicate member",
         R"({"destination":"10.0.0.0/8","switch_id":")" + sw + R"(","switch_id":")" + sw + R"("})", route},
        {"entry trailing", goodRoute + " ", route},
        {"entry blanks", R"({ "destination":"10.0.0.0/8","switch_id":")" + sw + R"(","vr_id":"oid:0x3"})", route},
        {"entry not json", "destination=10.0.0.0/8", route},
        {"entry unterminated", R"({"destination":"10.0.0.0/8)", route},
        {"meta key without colon", "SAI_OBJECT_TYPE_PORT", metaKey},
        {"meta key unknown type", "SAI_OBJECT_TYPE_BOGUS:oid:0x1", metaKey},
        {"meta key null type", "SAI_OBJECT_TYPE_NULL:oid:0x1", metaKey},
        {"meta key bad oid", "SAI_OBJECT_TYPE_PORT:oid:0xq", metaKey},
        {"meta key entry as oid", "SAI_OBJECT_TYPE_ROUTE_ENTRY:oid:0x1", metaKey},
        {"meta key oid as entry", "SAI_OBJECT_TYPE_PORT:" + goodRoute, metaKey},
        {"meta key bad entry", "SAI_OBJECT_TYPE_ROUTE_ENTRY:" + goodRoute.substr(1), metaKey},
        // names
        {"object type", "SAI_OBJECT_TYPE_PORTS", objectType},
        {"object type empty", "", objectType},
        {"object type number", "1", objectType},
        {"status", "SAI_STATUS_FINE", status},
        {"status range index", "SAI_STATUS_INVALID_ATTRIBUTE_70000", status},
        {"api", "SAI_API_TOASTER", api},
        {"communication mode", "redis", mode},
        {"stat", "SAI_PORT_STAT_IF_IN_OCTET", portStat},
        {"attribute id", "SAI_PORT_ATTR_NOPE", attrId},
        {"attribute name in list", "SAI_PORT_ATTR_NOPE", attrList},
        {"attribute of another type in list", "SAI_ROUTE_ENTRY_ATTR_META_DATA", attrList},
        // notifications
        {"fdb ntf not array", R"({"fdb_event":"SAI_FDB_EVENT_LEARNED"})", fdbNtf},
        {"fdb ntf event",
         R"([{"fdb_entry":{"bv_id":"oid:0x1","mac_address":"00:00:00:00:00:01","switch_id":"oid:0x2"},"fdb_event":"SAI_FDB_EVENT_EATEN","list":[]}])",
         fdbNtf},
        {"fdb ntf attr",
         R"([{"fdb_entry":{"bv_id":"oid:0x1","mac_address":"00:00:00:00:00:01","switch_id":"oid:0x2"},"fdb_event":"SAI_FDB_EVENT_LEARNED","list":[{"id":"SAI_FDB_ENTRY_ATTR_TYPE","value":"SAI_FDB_ENTRY_TYPE_DYNAMIC"},{"id":"SAI_PORT_ATTR_MTU","value":"1"}]}])",
         fdbNtf},
        {"fdb ntf second record",
         R"([{"fdb_entry":{"bv_id":"oid:0x1","mac_address":"00:00:00:00:00:01","switch_id":"oid:0x2"},"fdb_event":"SAI_FDB_EVENT_LEARNED","list":[{"id":"SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID","value":"oid:0x5"}]},{"fdb_entry":{}}])",
         fdbNtf},
        {"port ntf state",
         R"([{"port_error_status":"SAI_PORT_ERROR_STATUS_CLEAR","port_id":"oid:0x1","port_state":"SAI_PORT_OPER_STATUS_SIDEWAYS"}])",
         portNtf},
        {"port ntf flags",
         R"([{"port_error_status":"SAI_PORT_ERROR_STATUS_CRC_RATE|BOGUS","port_id":"oid:0x1","port_state":"SAI_PORT_OPER_STATUS_UP"}])",
         portNtf},
        {"port ntf trailing", R"([]x)", portNtf},
        {"twamp ntf counter",
         R"([{"session_state":"SAI_TWAMP_SESSION_STATE_ACTIVE","session_stats":{"counters":[{"id":"1","value":"x"}],"index":"0"},"twamp_session_id":"oid:0x1"}])",
         twampNtf},
        {"shutdown ntf", R"({"switch_id":"oid:0x1","extra":"1"})", shutdown},
        {"health ntf description",
         R"({"category":"SAI_SWITCH_ASIC_SDK_HEALTH_CATEGORY_FW","data":{"data_type":"SAI_HEALTH_DATA_TYPE_GENERAL"},"description":"2:1","severity":"SAI_SWITCH_ASIC_SDK_HEALTH_SEVERITY_FATAL","switch_id":"oid:0x1","timestamp":{"tv_nsec":"0","tv_sec":"0"}})",
         health},
    };
    // Failures inside the loop are recorded without stopping it, so one run reports each row that
    // misbehaves.
    for (const auto& b : table) {
        try {
            b.parse(b.input);
            // Reached when parse returned normally. It adds a failure and goes on to the next row.
            ADD_FAILURE() << b.what << ": no exception for '" << b.input << "'";
        } catch (const std::exception& e) {
            // Looks for the whole input, not just the faulty part. For a bad member deep inside a
            // notification, the message must therefore still quote the complete text that the
            // caller passed in. An exception not derived from std::exception is not caught here
            // and ends the test.
            EXPECT_NE(std::string(e.what()).find(b.input), std::string::npos)
                << b.what << ": message does not hold the input: " << e.what();
        }
    }
}

}  // namespace
