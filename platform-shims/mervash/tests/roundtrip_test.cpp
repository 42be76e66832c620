// Text forms: golden texts that must read back and write out byte for byte.

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include <arpa/inet.h>

namespace {

// Switch ID text spliced into the entry keys and the FDB event text. Some tests compare the parsed
// result with the number 0x21000000000000, so the two have to change together. It is a std::string
// so that raw literals can be joined to it with +.
const std::string SW = "oid:0x21000000000000";

// Builds metadata for a value type by copying a real attribute's record, the port MTU, and
// replacing the parts that choose the text form. The copy leaves the shared metadata untouched;
// fields not set here keep the MTU's values. With an enum given, numbers are read and written as
// names, and without one as plain integers. The enum record is held by pointer and must outlive
// the copy.
sai_attr_metadata_t metaOf(sai_attr_value_type_t type, const sai_enum_metadata_t* em = nullptr) {
    sai_attr_metadata_t md = *sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_MTU);
    md.attrvaluetype = type;
    md.enummetadata = em;
    md.isenum = em != nullptr;
    return md;
}

// One text with the type it belongs to. The same string is both the input and the expected output,
// so it must be written exactly as the serializer would write it, including letter case and the
// order of JSON members.
struct ValueCase {
    sai_attr_value_type_t type;
    const sai_enum_metadata_t* em;
    std::string text;
};

// Pastes the suffix onto the common prefix, so VT(BOOL) gives SAI_ATTR_VALUE_TYPE_BOOL and the
// rows below stay short.
#define VT(x) SAI_ATTR_VALUE_TYPE_##x

// A local static is built on the first call, when a test is already running, so SW is sure to be
// constructed by then. The rows favour the ends of a range, such as 255, -128 and
// 18446744073709551615, where a wrong width or sign would change the text.
const std::vector<ValueCase>& valueCases() {
    static const std::vector<ValueCase> cases = {
        {VT(BOOL), nullptr, "true"},
        {VT(BOOL), nullptr, "false"},
        {VT(CHARDATA), nullptr, "Ethernet0"},
        {VT(CHARDATA), nullptr, "a\\x01b\\\\c"},
        {VT(CHARDATA), nullptr, ""},
        {VT(UINT8), nullptr, "255"},
        {VT(INT8), nullptr, "-128"},
        {VT(UINT16), nullptr, "65535"},
        {VT(INT16), nullptr, "-32768"},
        {VT(UINT32), nullptr, "4294967295"},
        {VT(INT32), nullptr, "-2147483648"},
        {VT(INT32), &sai_metadata_enum_sai_packet_action_t, "SAI_PACKET_ACTION_TRAP"},
        {VT(UINT64), nullptr, "18446744073709551615"},
        {VT(INT64), nullptr, "-9223372036854775808"},
        {VT(POINTER), nullptr, "ptr:0x7f00dead"},
        {VT(POINTER), nullptr, "ptr:0x0"},
        {VT(MAC), nullptr, "00:11:22:AA:BB:CC"},
        {VT(IPV4), nullptr, "192.0.2.1"},
        {VT(IPV6), nullptr, "2001:db8::1"},
        {VT(IPV6), nullptr, "::ffff:192.0.2.1"},
        {VT(IP_ADDRESS), nullptr, "198.51.100.7"},
        {VT(IP_ADDRESS), nullptr, "2001:db8::2"},
        {VT(IP_PREFIX), nullptr, "203.0.113.0/24"},
        {VT(IP_PREFIX), nullptr, "2001:db8::/32"},
        {VT(IP_PREFIX), nullptr, "0.0.0.0/0"},
        {VT(IP_PREFIX), nullptr, "192.0.2.0/255.0.255.0"},
        {VT(PRBS_RX_STATE), nullptr, R"({"error_count":"5","rx_status":"SAI_PORT_PRBS_RX_STATUS_LOCK_WITH_ERRORS"})"},
        {VT(OBJECT_ID), nullptr, "oid:0x0"},
        {VT(OBJECT_ID), nullptr, SW},
        {VT(OBJECT_LIST), nullptr, "2:oid:0x1,oid:0xffffffffffffffff"},
        {VT(OBJECT_LIST), nullptr, "0:null"},
        {VT(UINT8_LIST), nullptr, "3:1,2,255"},
        {VT(INT8_LIST), nullptr, "2:-1,127"},
        {VT(UINT16_LIST), nullptr, "1:65535"},
        {VT(INT16_LIST), nullptr, "2:-5,5"},
        {VT(UINT32_LIST), nullptr, "2:0,4294967295"},
        {VT(INT32_LIST), nullptr, "1:-7"},
        {VT(INT32_LIST), &sai_metadata_enum_sai_packet_action_t, "2:SAI_PACKET_ACTION_DROP,SAI_PACKET_ACTION_FORWARD"},
        {VT(UINT32_RANGE), nullptr, "1,100"},
        {VT(INT32_RANGE), nullptr, "-5,5"},
        {VT(VLAN_LIST), nullptr, "2:1,4094"},
        {VT(QOS_MAP_LIST), nullptr,
         R"({"count":"1","list":[{"key":{"color":"SAI_PACKET_COLOR_GREEN","dot1p":"0","dscp":"10","fc":"0","mpls_exp":"0","pg":"0","prio":"0","qidx":"0","tc":"0"},"value":{"color":"SAI_PACKET_COLOR_RED","dot1p":"1","dscp":"0","fc":"0","mpls_exp":"0","pg":"2","prio":"0","qidx":"7","tc":"3"}}]})"},
        {VT(ACL_FIELD_DATA_BOOL), nullptr, "true"},
        {VT(ACL_FIELD_DATA_BOOL), nullptr, "disabled"},
        {VT(ACL_FIELD_DATA_UINT8), nullptr, "6&mask:255"},
        {VT(ACL_FIELD_DATA_INT8), nullptr, "-1&mask:127"},
        {VT(ACL_FIELD_DATA_UINT16), nullptr, "80&mask:65535"},
        {VT(ACL_FIELD_DATA_INT16), nullptr, "-2&mask:-1"},
        {VT(ACL_FIELD_DATA_UINT32), nullptr, "10&mask:4294967295"},
        {VT(ACL_FIELD_DATA_INT32), nullptr, "-5&mask:0xffffffff"},
        {VT(ACL_FIELD_DATA_INT32), &sai_metadata_enum_sai_acl_ip_type_t, "SAI_ACL_IP_TYPE_IPV4ANY&mask:0xffffffff"},
        {VT(ACL_FIELD_DATA_UINT64), nullptr, "1099511627776&mask:18446744073709551615"},
        {VT(ACL_FIELD_DATA_MAC), nullptr, "00:11:22:33:44:55&mask:FF:FF:FF:FF:FF:FF"},
        {VT(ACL_FIELD_DATA_IPV4), nullptr, "192.0.2.0&mask:255.255.255.0"},
        {VT(ACL_FIELD_DATA_IPV6), nullptr, "2001:db8::&mask:ffff:ffff::"},
        {VT(ACL_FIELD_DATA_OBJECT_ID), nullptr, "oid:0x5"},
        {VT(ACL_FIELD_DATA_OBJECT_LIST), nullptr, "2:oid:0x5,oid:0x6"},
        {VT(ACL_FIELD_DATA_UINT8_LIST), nullptr, "2:1,2&mask:2:255,15"},
        {VT(ACL_FIELD_DATA_UINT8_LIST), nullptr, "disabled"},
        {VT(ACL_ACTION_DATA_BOOL), nullptr, "true"},
        {VT(ACL_ACTION_DATA_UINT8), nullptr, "3"},
        {VT(ACL_ACTION_DATA_INT8), nullptr, "-3"},
        {VT(ACL_ACTION_DATA_UINT16), nullptr, "100"},
        {VT(ACL_ACTION_DATA_INT16), nullptr, "-100"},
        {VT(ACL_ACTION_DATA_UINT32), nullptr, "70000"},
        {VT(ACL_ACTION_DATA_INT32), &sai_metadata_enum_sai_packet_action_t, "SAI_PACKET_ACTION_DROP"},
        {VT(ACL_ACTION_DATA_MAC), nullptr, "02:00:00:00:00:01"},
        {VT(ACL_ACTION_DATA_IPV4), nullptr, "203.0.113.9"},
        {VT(ACL_ACTION_DATA_IPV6), nullptr, "2001:db8::9"},
        {VT(ACL_ACTION_DATA_IP_ADDRESS), nullptr, "2001:db8::a"},
        {VT(ACL_ACTION_DATA_OBJECT_ID), nullptr, "oid:0x1000000000002"},
        {VT(ACL_ACTION_DATA_OBJECT_LIST), nullptr, "1:oid:0x9"},
        {VT(ACL_ACTION_DATA_OBJECT_LIST), nullptr, "disabled"},
        {VT(ACL_CAPABILITY), nullptr,
         R"({"action_list":"2:SAI_ACL_ACTION_TYPE_REDIRECT,SAI_ACL_ACTION_TYPE_COUNTER","is_action_list_mandatory":"true"})"},
        {VT(ACL_RESOURCE_LIST), nullptr,
         R"({"count":"1","list":[{"avail_num":"10","bind_point":"SAI_ACL_BIND_POINT_TYPE_PORT","stage":"SAI_ACL_STAGE_INGRESS"}]})"},
        {VT(SEGMENT_LIST), nullptr, "2:2001:db8::1,2001:db8::2"},
        {VT(PORT_ERR_STATUS_LIST), nullptr, "2:SAI_PORT_ERR_STATUS_CRC_RATE,SAI_PORT_ERR_STATUS_REMOTE_FAULT_STATUS"},
        {VT(MAP_LIST), nullptr, R"({"count":"1","list":[{"key":"1","value":"-2"}]})"},
        {VT(IP_ADDRESS_LIST), nullptr, "2:192.0.2.1,2001:db8::1"},
        {VT(TIMESPEC), nullptr, R"({"tv_nsec":"5","tv_sec":"1700000000"})"},
        {VT(NAT_ENTRY_DATA), nullptr,
         R"({"key":{"dst_ip":"198.51.100.1","l4_dst_port":"80","l4_src_port":"1024","proto":"6","src_ip":"192.0.2.1"},"mask":{"dst_ip":"255.255.255.255","l4_dst_port":"65535","l4_src_port":"0","proto":"255","src_ip":"255.255.255.255"}})"},
        {VT(UINT16_RANGE_LIST), nullptr, "2:1-5,7-9"},
        {VT(PORT_SNR_LIST), nullptr, R"({"count":"2","list":[{"lane":"0","snr":"6000"},{"lane":"1","snr":"65535"}]})"},
        {VT(PORT_LANE_LATCH_STATUS_LIST), nullptr,
         R"({"count":"2","list":[{"lane":"0","value":{"changed":"false","current_status":"true"}},)"
         R"({"lane":"11","value":{"changed":"true","current_status":"false"}}]})"},
    };
    return cases;
}

// Reads each text, writes it again and expects the same bytes. The set of types seen on the way is
// then compared with the library's own list, so the table cannot fall behind the headers
// unnoticed.
TEST(SaiRoundTrip, EveryValueTypeReadsBackToTheSameText) {
    std::set<int> covered;
    for (const auto& c : valueCases()) {
        sai_attr_metadata_t md = metaOf(c.type, c.em);
        sai_attribute_t attr{};
        // If the text is rejected there is no value to write, so the test stops here. The
        // remaining rows and the coverage check are then not run, and the message names the text
        // that failed.
        ASSERT_NO_THROW(sai_deserialize_attr_value(c.text, md, attr)) << c.text;
        EXPECT_EQ(sai_serialize_attr_value(md, attr), c.text);
        // Reading a list type allocates its elements, and the type tells the free function which
        // union member owns memory. It has to come after the last use of attr.
        sai_deserialize_free_attribute_value(c.type, attr);
        covered.insert(c.type);
    }
    const sai_enum_metadata_t& vts = sai_metadata_enum_sai_attr_value_type_t;
    // Walks the enum's metadata and not a list kept by hand, so a value type that a header update
    // adds fails here by name until valueCases() has a row for it.
    for (size_t i = 0; i < vts.valuescount; ++i)
        EXPECT_TRUE(covered.count(vts.values[i])) << "no round-trip case for " << vts.valuesnames[i];
}

// A round trip still passes when reader and writer share the same mistake, for example when both
// swap data and mask. Looking at the parsed members directly closes that gap for a prefix, a list
// and an ACL field.
TEST(SaiRoundTrip, ValuesReadIntoTheRightFields) {
    sai_attribute_t attr{};
    auto md = metaOf(VT(IP_PREFIX));
    sai_deserialize_attr_value("192.0.2.0/24", md, attr);
    EXPECT_EQ(attr.value.ipprefix.addr_family, SAI_IP_ADDR_FAMILY_IPV4);
    EXPECT_EQ(attr.value.ipprefix.mask.ip4, htonl(0xffffff00));
    EXPECT_EQ(attr.value.ipprefix.addr.ip4, htonl(0xc0000200));

    md = metaOf(VT(OBJECT_LIST));
    sai_deserialize_attr_value("2:oid:0x1,oid:0x2", md, attr);
    // The count must be right before element 1 is read; going on with a shorter list would read
    // past its end.
    ASSERT_EQ(attr.value.objlist.count, 2u);
    EXPECT_EQ(attr.value.objlist.list[1], 2u);
    // Frees the list while attr still points to it; the next read writes another member into the
    // same union and the pointer would be lost.
    sai_deserialize_free_attribute_value(VT(OBJECT_LIST), attr);

    md = metaOf(VT(ACL_FIELD_DATA_UINT16));
    // Data and mask are different numbers, 80 and 65280 (0xff00), so a mix-up of the two shows.
    // Giving a value instead of "disabled" is what turns enable on.
    sai_deserialize_attr_value("80&mask:65280", md, attr);
    EXPECT_TRUE(attr.value.aclfield.enable);
    EXPECT_EQ(attr.value.aclfield.data.u16, 80);
    EXPECT_EQ(attr.value.aclfield.mask.u16, 65280);
}

// Covers the form used when a caller knows how many elements it has room for but has no contents
// yet. Writing a full value in this form drops the elements and keeps the counts; reading the form
// back allocates that many empty elements.
TEST(SaiRoundTrip, CountsOnlyFormsCarryCountsAndAllocateZeroedElements) {
    // Both texts describe the same value type and the same count: full carries the elements, and
    // countOnly is what must be left of it.
    struct Case {
        sai_attr_value_type_t type;
        std::string full;
        std::string countOnly;
    };
    // Plain lists turn into "2:null", while a list in JSON form keeps its count member and gets
    // null for the list. For the ACL capability the shortening applies to the inner action list,
    // and the flag beside it is still written.
    const Case cases[] = {
        {VT(OBJECT_LIST), "2:oid:0x1,oid:0x2", "2:null"},
        {VT(UINT32_LIST), "3:1,2,3", "3:null"},
        {VT(INT32_LIST), "1:-1", "1:null"},
        {VT(VLAN_LIST), "1:10", "1:null"},
        {VT(QOS_MAP_LIST),
         R"({"count":"1","list":[{"key":{"color":"SAI_PACKET_COLOR_GREEN","dot1p":"0","dscp":"0","fc":"0","mpls_exp":"0","pg":"0","prio":"0","qidx":"0","tc":"0"},"value":{"color":"SAI_PACKET_COLOR_GREEN","dot1p":"0","dscp":"0","fc":"0","mpls_exp":"0","pg":"0","prio":"0","qidx":"0","tc":"1"}}]})",
         R"({"count":"1","list":null})"},
        {VT(ACL_CAPABILITY), R"({"action_list":"1:SAI_ACL_ACTION_TYPE_FLOOD","is_action_list_mandatory":"false"})",
         R"({"action_list":"1:null","is_action_list_mandatory":"false"})"},
        {VT(IP_ADDRESS_LIST), "1:192.0.2.1", "1:null"},
    };
    for (const auto& c : cases) {
        // No enum is passed, so the INT32_LIST row uses plain numbers. The ACL capability row has
        // action names all the same, as its text form does not take them from this metadata.
        auto md = metaOf(c.type);
        sai_attribute_t attr{};
        sai_deserialize_attr_value(c.full, md, attr);
        // The last argument asks for counts only. The value itself still holds its elements, so it
        // is freed below like a fully written one.
        EXPECT_EQ(sai_serialize_attr_value(md, attr, true), c.countOnly);
        sai_deserialize_free_attribute_value(c.type, attr);

        // A counts-only text gives the count and zeroed room for a get to fill.
        sai_attribute_t room{};
        // The flag must be given on reading as well: it makes the reader take "2:null" as a
        // request for two elements instead of a list without contents.
        sai_deserialize_attr_value(c.countOnly, md, room, true);
        EXPECT_EQ(sai_serialize_attr_value(md, room, true), c.countOnly);
        // The room is looked at directly for one type. "2:null" must give a real array with both
        // IDs 0, so that a slot left unfilled by a get reads as the null object ID and not as
        // leftover memory.
        if (c.type == VT(OBJECT_LIST)) {
            ASSERT_EQ(room.value.objlist.count, 2u);
            ASSERT_NE(room.value.objlist.list, nullptr);
            EXPECT_EQ(room.value.objlist.list[0], 0u);
            EXPECT_EQ(room.value.objlist.list[1], 0u);
        }
        // The reader allocated this room even though nothing was filled in, so it needs freeing
        // just as a full list does.
        sai_deserialize_free_attribute_value(c.type, room);
    }
}

// The key is the JSON part alone. Tests for typed functions use it as it stands, while the meta
// key test puts the object type name in front.
struct EntryCase {
    sai_object_type_t type;
    std::string key;
};

// One key for each of the 22 entry types. The order matters: TypedEntryFunctionsAndObjectIdKeys
// takes the route key by its index, 20, so a row inserted before it would hand that test another
// type's key. Add new rows at the end.
const std::vector<EntryCase>& entryCases() {
    // The raw literals end and begin right at a quote character, so SW lands between the quotes of
    // the switch_id member. Member names are in alphabetical order, as the result is compared byte
    // for byte.
    static const std::vector<EntryCase> cases = {
        {SAI_OBJECT_TYPE_DIRECTION_LOOKUP_ENTRY, R"({"switch_id":")" + SW + R"(","vni":"100"})"},
        {SAI_OBJECT_TYPE_ENI_ETHER_ADDRESS_MAP_ENTRY, R"({"address":"00:AA:BB:CC:DD:EE","switch_id":")" + SW + R"("})"},
        {SAI_OBJECT_TYPE_ENI_TRUSTED_VNI_ENTRY,
         R"({"eni_id":"oid:0x7","switch_id":")" + SW + R"(","vni_range":"10,20"})"},
        {SAI_OBJECT_TYPE_FDB_ENTRY,
         R"({"bv_id":"oid:0x26000000000001","mac_address":"0D:00:00:00:00:00","switch_id":")" + SW + R"("})"},
        {SAI_OBJECT_TYPE_FLOW_ENTRY,
         R"({"dst_ip":"198.51.100.2","dst_port":"443","eni_mac":"00:11:22:33:44:55","ip_proto":"6","src_ip":"192.0.2.2","src_port":"5000","switch_id":")" +
             SW + R"(","vnet_id":"7"})"},
        {SAI_OBJECT_TYPE_GLOBAL_TRUSTED_VNI_ENTRY, R"({"switch_id":")" + SW + R"(","vni_range":"1,2"})"},
        {SAI_OBJECT_TYPE_INBOUND_ROUTING_ENTRY,
         R"({"eni_id":"oid:0x7","priority":"1","sip":"192.0.2.0","sip_mask":"255.255.255.0","switch_id":")" + SW +
             R"(","vni":"5"})"},
        {SAI_OBJECT_TYPE_INSEG_ENTRY, R"({"label":"1000","switch_id":")" + SW + R"("})"},
        {SAI_OBJECT_TYPE_IPMC_ENTRY, R"({"destination":"203.0.113.1","source":"192.0.2.9","switch_id":")" + SW +
                                         R"(","type":"SAI_IPMC_ENTRY_TYPE_SG","vr_id":"oid:0x3000000000001"})"},
        {SAI_OBJECT_TYPE_L2MC_ENTRY,
         R"({"bv_id":"oid:0x26000000000001","destination":"203.0.113.1","source":"0.0.0.0","switch_id":")" + SW +
             R"(","type":"SAI_L2MC_ENTRY_TYPE_XG"})"},
        {SAI_OBJECT_TYPE_MCAST_FDB_ENTRY,
         R"({"bv_id":"oid:0x26000000000001","mac_address":"01:00:5E:00:00:01","switch_id":")" + SW + R"("})"},
        {SAI_OBJECT_TYPE_METER_BUCKET_ENTRY, R"({"eni_id":"oid:0x7","meter_class":"3","switch_id":")" + SW + R"("})"},
        {SAI_OBJECT_TYPE_MY_SID_ENTRY,
         R"({"args_len":"0","function_len":"16","locator_block_len":"32","locator_node_len":"16","sid":"2001:db8::100","switch_id":")" +
             SW + R"(","vr_id":"oid:0x3000000000001"})"},
        {SAI_OBJECT_TYPE_NAT_ENTRY,
         R"({"data":{"key":{"dst_ip":"0.0.0.0","l4_dst_port":"0","l4_src_port":"0","proto":"0","src_ip":"192.0.2.1"},"mask":{"dst_ip":"0.0.0.0","l4_dst_port":"0","l4_src_port":"0","proto":"0","src_ip":"255.255.255.255"}},"nat_type":"SAI_NAT_TYPE_SOURCE_NAT","switch_id":")" +
             SW + R"(","vr_id":"oid:0x3000000000001"})"},
        {SAI_OBJECT_TYPE_NEIGHBOR_ENTRY,
         R"({"ip_address":"192.0.2.10","rif_id":"oid:0x6000000000001","switch_id":")" + SW + R"("})"},
        {SAI_OBJECT_TYPE_OUTBOUND_CA_TO_PA_ENTRY,
         R"({"dip":"192.0.2.44","dst_vnet_id":"oid:0xe","switch_id":")" + SW + R"("})"},
        {SAI_OBJECT_TYPE_OUTBOUND_PORT_MAP_PORT_RANGE_ENTRY,
         R"({"dst_port_range":"80,90","outbound_port_map_id":"oid:0x1c","switch_id":")" + SW + R"("})"},
        {SAI_OBJECT_TYPE_OUTBOUND_ROUTING_ENTRY,
         R"({"destination":"2001:db8::/48","outbound_routing_group_id":"oid:0x15","switch_id":")" + SW + R"("})"},
        {SAI_OBJECT_TYPE_PA_VALIDATION_ENTRY,
         R"({"sip":"192.0.2.33","switch_id":")" + SW + R"(","vnet_id":"oid:0xe"})"},
        {SAI_OBJECT_TYPE_PREFIX_COMPRESSION_ENTRY,
         R"({"prefix":"198.51.100.0/24","prefix_table_id":"oid:0x70","switch_id":")" + SW + R"("})"},
        {SAI_OBJECT_TYPE_ROUTE_ENTRY,
         R"({"destination":"10.0.0.15/32","switch_id":")" + SW + R"(","vr_id":"oid:0x3000000000001"})"},
        {SAI_OBJECT_TYPE_VIP_ENTRY, R"({"switch_id":")" + SW + R"(","vip":"203.0.113.5"})"},
    };
    return cases;
}

// Keys in this form name objects, so two spellings of one entry would count as two objects. The
// test therefore demands the very same bytes after reading and writing, not just an equal entry.
TEST(SaiRoundTrip, EveryEntryTypeKeyIsByteStable) {
    std::set<int> covered;
    for (const auto& c : entryCases()) {
        std::string key = sai_serialize_object_type(c.type) + ":" + c.key;
        sai_object_meta_key_t mk;
        // mk is not initialized before the call, so after an exception its contents mean nothing
        // and the test has to stop.
        ASSERT_NO_THROW(sai_deserialize_object_meta_key(key, mk)) << key;
        EXPECT_EQ(mk.objecttype, c.type);
        EXPECT_EQ(sai_serialize_object_meta_key(mk), key);
        covered.insert(c.type);
    }
// Expands to one check for each type in the library's list, with the suffix pasted onto
// SAI_OBJECT_TYPE_. An entry type new to the headers fails here by name until entryCases() has a
// key for it.
#define COVERED(name, ot, type) EXPECT_TRUE(covered.count(SAI_OBJECT_TYPE_##ot)) << #ot;
    SAI_METADATA_ENTRY_TYPES(COVERED)
#undef COVERED
}

// Checks the functions for one known entry type, which work on the bare JSON without a type name,
// and then the other kind of meta key, whose object is identified by an ID.
TEST(SaiRoundTrip, TypedEntryFunctionsAndObjectIdKeys) {
    sai_route_entry_t r{};
    // Index 20 is the ROUTE_ENTRY row of entryCases(). The numbers expected below are the IDs
    // written in that row.
    sai_deserialize_route_entry(entryCases()[20].key, r);
    EXPECT_EQ(r.switch_id, 0x21000000000000u);
    EXPECT_EQ(r.vr_id, 0x3000000000001u);
    EXPECT_EQ(sai_serialize_route_entry(r), entryCases()[20].key);
    EXPECT_EQ(sai_serialize_ip_prefix(r.destination), "10.0.0.15/32");

    sai_object_meta_key_t mk;
    // For a type that is not an entry, the part after the type name is an object ID and fills the
    // object_id member of the key union. The text has two colons: one after the type name and one
    // inside the ID.
    sai_deserialize_object_meta_key("SAI_OBJECT_TYPE_PORT:oid:0x1000000000001", mk);
    EXPECT_EQ(mk.objecttype, SAI_OBJECT_TYPE_PORT);
    EXPECT_EQ(mk.objectkey.key.object_id, 0x1000000000001u);
    EXPECT_EQ(sai_serialize_object_meta_key(mk), "SAI_OBJECT_TYPE_PORT:oid:0x1000000000001");

    // Object IDs carry no character that is special in a Redis glob pattern.
    for (char c : sai_serialize_object_id(0xffffffffffffffffull))
        EXPECT_EQ(std::string("*?[]\\^").find(c), std::string::npos);
}

// Takes names through a read and a write for several enum types, then checks single points that a
// round trip alone would not prove: the number behind a name, the handling of an alias, and the
// hexadecimal form.
TEST(SaiRoundTrip, EnumStatusAndApiTexts) {
    // The functions under test have different enum types and signatures. Wrapping each pair in a
    // string-to-string function lets them share one table and one loop.
    struct Case {
        std::string text;
        std::function<std::string(const std::string&)> roundTrip;
    };
    auto status = [](const std::string& s) {
        sai_status_t v;
        sai_deserialize_status(s, v);
        return sai_serialize_status(v);
    };
    auto api = [](const std::string& s) {
        sai_api_t v;
        sai_deserialize_api(s, v);
        return sai_serialize_api(v);
    };
    auto level = [](const std::string& s) {
        sai_log_level_t v;
        sai_deserialize_log_level(s, v);
        return sai_serialize_log_level(v);
    };
    // The texts for this type are short lower-case words such as "redis_async", not the names of
    // the constants.
    auto mode = [](const std::string& s) {
        sai_redis_communication_mode_t v;
        sai_deserialize_redis_communication_mode(s, v);
        return sai_serialize_redis_communication_mode(v);
    };
    auto notify = [](const std::string& s) {
        sai_redis_notify_vexord_t v;
        sai_deserialize_redis_notify_vexord(s, v);
        return sai_serialize_redis_notify_vexord(v);
    };
    // This reader takes a C string and a pointer to the result, where the other lambdas pass a
    // string and a reference.
    auto portStat = [](const std::string& s) {
        sai_port_stat_t v;
        sai_deserialize_port_stat(s.c_str(), &v);
        return sai_serialize_port_stat(v);
    };
    auto queueAttr = [](const std::string& s) {
        sai_queue_attr_t v;
        sai_deserialize_queue_attr(s, v);
        return sai_serialize_queue_attr(v);
    };
    // Besides plain names, the status rows cover names with an attribute index at the end and
    // "-99", which stands for a status that has no name and must survive as a number. The two API
    // rows take one from the base range and one from the extensions.
    const Case cases[] = {
        {"SAI_STATUS_SUCCESS", status},
        {"SAI_STATUS_BUFFER_OVERFLOW", status},
        {"SAI_STATUS_INVALID_ATTRIBUTE_3", status},
        {"SAI_STATUS_ATTR_NOT_SUPPORTED_0", status},
        {"-99", status},
        {"SAI_API_SWITCH", api},
        {"SAI_API_DROX_ENI", api},
        {"SAI_LOG_LEVEL_NOTICE", level},
        {"redis_async", mode},
        {"zmq_sync", mode},
        {"SAI_REDIS_NOTIFY_VEXORD_INVOKE_DUMP", notify},
        {"SAI_PORT_STAT_IF_IN_OCTETS", portStat},
        {"SAI_PORT_STAT_IN_DROP_REASON_RANGE_BASE", portStat},
        {"SAI_QUEUE_ATTR_PAUSE_STATUS", queueAttr},
    };
    // c.text passes through the reader and writer chosen by its row. The failure output shows both
    // strings, which is enough to find the row.
    for (const auto& c : cases) EXPECT_EQ(c.roundTrip(c.text), c.text);

    sai_status_t st;
    sai_deserialize_status("SAI_STATUS_INVALID_ATTRIBUTE_3", st);
    // Statuses are negative, so a higher attribute index means a lower number. Index 3 is three
    // below the status for index 0; adding the index would go the wrong way.
    EXPECT_EQ(st, SAI_STATUS_INVALID_ATTRIBUTE_0 - 3);
    EXPECT_EQ(sai_serialize_common_api(SAI_COMMON_API_BULK_SET), "SAI_COMMON_API_BULK_SET");
    EXPECT_EQ(sai_serialize_object_type(SAI_OBJECT_TYPE_ENI), "SAI_OBJECT_TYPE_ENI");
    EXPECT_EQ(sai_serialize_attr_value_type(SAI_ATTR_VALUE_TYPE_ACL_CAPABILITY), "SAI_ATTR_VALUE_TYPE_ACL_CAPABILITY");

    // A deprecated alias is read but never written.
    auto md = *sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, SAI_NEXT_HOP_GROUP_ATTR_TYPE);
    // Makes sure the enum really lists ignored names; without them the alias check below would
    // have nothing to stand on.
    ASSERT_NE(md.enummetadata->ignorevaluesnames, nullptr);
    sai_attribute_t attr{};
    sai_deserialize_attr_value("SAI_NEXT_HOP_GROUP_TYPE_ECMP", md, attr);
    // Both names stand for the same number, so once the text is read the alias is gone. The writer
    // has to pick the current name, which is why this pair cannot be a round-trip row above.
    EXPECT_EQ(sai_serialize_attr_value(md, attr), "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP");

    // The extra argument selects hexadecimal with a 0x prefix: 255 becomes "0xff". The reader is
    // given the same flag to get 255 back.
    EXPECT_EQ(sai_serialize_number(uint64_t{255}, true), "0xff");
    uint64_t n;
    sai_deserialize_number("0xff", n, true);
    EXPECT_EQ(n, 255u);
}

// ---------------------------------------------------------------- notifications

template <typename T>
T* arrayOf(std::initializer_list<T> items) {
    T* a = new T[items.size()];
    std::copy(items.begin(), items.end(), a);
    return a;
}

// Uses a fixed text instead of one made by the serializer, so the form itself is pinned. The two
// events cover a record with attributes and one whose attribute list is empty.
TEST(SaiRoundTrip, FdbEventGoldenText) {
    const std::string text =
        R"([{"fdb_entry":{"bv_id":"oid:0x26000000000001","mac_address":"0D:00:00:00:00:00","switch_id":")" + SW +
        R"("},"fdb_event":"SAI_FDB_EVENT_LEARNED","list":[{"id":"SAI_FDB_ENTRY_ATTR_TYPE","value":"SAI_FDB_ENTRY_TYPE_DYNAMIC"},{"id":"SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID","value":"oid:0x3a000000000005"}]},{"fdb_entry":{"bv_id":"oid:0x26000000000001","mac_address":"0D:00:00:00:00:01","switch_id":")" +
        SW + R"("},"fdb_event":"SAI_FDB_EVENT_AGED","list":[]}])";
    uint32_t count = 0;
    sai_fdb_event_notification_data_t* data = nullptr;
    // The reader allocates the array and returns it through data together with the count. Both are
    // needed again for the free call at the end.
    sai_deserialize_fdb_event_ntf(text, count, &data);
    // Must hold before data[1] is touched, as a shorter array would be read past its end. The
    // ASSERT on attr_count guards attr[1] in the same way.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(data[0].event_type, SAI_FDB_EVENT_LEARNED);
    ASSERT_EQ(data[0].attr_count, 2u);
    // Attributes keep the order of the text, so index 1 is the bridge port ID and its value is
    // read as an object ID.
    EXPECT_EQ(data[0].attr[1].value.oid, 0x3a000000000005u);
    // The two MAC addresses differ in their last byte, which shows that the second record was
    // filled from its own text and not from the first.
    EXPECT_EQ(data[1].fdb_entry.mac_address[5], 1);
    EXPECT_EQ(sai_serialize_fdb_event_ntf(count, data), text);
    // Each event can own an attribute list, so the free function needs the count to reach them
    // all, as well as the array itself.
    sai_deserialize_free_fdb_event_ntf(count, data);
}

// Shared check for notifications that carry an array. It writes the items, reads the text into a
// new array, and writes that again; equal texts mean that the reader lost nothing the writer puts
// out. No fixed text is involved, so this shows that the two agree, not what the form looks like.
// The function types are deduced, so one template serves all payloads.
template <typename T, typename Ser, typename De, typename Free>
void arrayRoundTrip(const char* name, T* items, uint32_t n, Ser ser, De de, Free fr) {
    std::string text = ser(n, items);
    uint32_t count = 0;
    T* back = nullptr;
    // When reading fails there is no array to compare or free, so the helper returns. ASSERT
    // leaves just this function, and the caller goes on with its next payload.
    ASSERT_NO_THROW(de(text, count, &back)) << name << ": " << text;
    EXPECT_EQ(count, n) << name;
    // Texts are compared instead of structs because the structs can hold pointers and padding,
    // which differ between two equal values.
    EXPECT_EQ(ser(count, back), text) << name;
    fr(count, back);
    // An empty array is a valid notification too.
    EXPECT_EQ(ser(0, nullptr), "[]") << name;
    // An empty array must read as count 0 with a pointer that the free function accepts, so
    // receivers need no special case for it.
    de("[]", count, &back);
    EXPECT_EQ(count, 0u);
    fr(count, back);
}

// Each block fills one kind of payload by hand and passes it to arrayRoundTrip with its writer,
// reader and free function. The notifications after the blocks carry a single record as separate
// arguments, so they are checked one by one.
TEST(SaiRoundTrip, EveryNotificationPayload) {
    {
        sai_nat_event_notification_data_t d[1] = {};
        d[0].event_type = SAI_NAT_EVENT_AGED;
        d[0].nat_entry.switch_id = 0x21000000000000;
        d[0].nat_entry.nat_type = SAI_NAT_TYPE_DESTINATION_NAT;
        d[0].nat_entry.data.key.dst_ip = htonl(0xc6336401);
        arrayRoundTrip("nat", d, 1, sai_serialize_nat_event_ntf, sai_deserialize_nat_event_ntf,
                       sai_deserialize_free_nat_event_ntf);
    }
    {
        // The second port has two error flags set at once, while the first has the clear value, so
        // both ways of writing the error status are used.
        sai_port_oper_status_notification_t d[2] = {
            {0x1000000000001, SAI_PORT_OPER_STATUS_UP, SAI_PORT_ERROR_STATUS_CLEAR},
            {0x1000000000002, SAI_PORT_OPER_STATUS_DOWN,
             static_cast<sai_port_error_status_t>(SAI_PORT_ERROR_STATUS_DATA_UNIT_CRC_ERROR |
                                                  SAI_PORT_ERROR_STATUS_CRC_RATE)}};
        std::string text = sai_serialize_port_oper_status_ntf(2, d);
        // Shows that combined flags are written as names joined by "|". The round trip below would
        // also pass if they came out as a number, so the text is checked here first.
        EXPECT_NE(text.find("SAI_PORT_ERROR_STATUS_DATA_UNIT_CRC_ERROR|SAI_PORT_ERROR_STATUS_CRC_RATE"),
                  std::string::npos)
            << text;
        arrayRoundTrip("port state", d, 2, sai_serialize_port_oper_status_ntf, sai_deserialize_port_oper_status_ntf,
                       sai_deserialize_free_port_oper_status_ntf);
    }
    {
        sai_queue_deadlock_notification_data_t d[1] = {
            {0x15000000000001, SAI_QUEUE_PFC_DEADLOCK_EVENT_TYPE_RECOVERED, true}};
        arrayRoundTrip("queue deadlock", d, 1, sai_serialize_queue_deadlock_ntf, sai_deserialize_queue_deadlock_ntf,
                       sai_deserialize_free_queue_deadlock_ntf);
    }
    {
        sai_bfd_session_state_notification_t d[1] = {{0x45000000000001, SAI_BFD_SESSION_STATE_UP}};
        arrayRoundTrip("bfd", d, 1, sai_serialize_bfd_session_state_ntf, sai_deserialize_bfd_session_state_ntf,
                       sai_deserialize_free_bfd_session_state_ntf);
    }
    {
        sai_icmp_echo_session_state_notification_t d[1] = {{0x6f000000000001, SAI_ICMP_ECHO_SESSION_STATE_DOWN}};
        arrayRoundTrip("icmp", d, 1, sai_serialize_icmp_echo_session_state_ntf,
                       sai_deserialize_icmp_echo_session_state_ntf, sai_deserialize_free_icmp_echo_session_state_ntf);
    }
    {
        // The stats record refers to these arrays by pointer and does not contain them, so they
        // have to stay alive until the round trip is over.
        sai_stat_id_t ids[2] = {1, 2};
        uint64_t counters[2] = {10, 20};
        sai_twamp_session_event_notification_data_t d[1] = {};
        d[0].twamp_session_id = 0x6a000000000001;
        d[0].session_state = SAI_TWAMP_SESSION_STATE_ACTIVE;
        // The 2 is the length of both arrays, which run in parallel: ID 1 goes with counter 10 and
        // ID 2 with counter 20.
        d[0].session_stats = {4, 2, ids, counters};
        arrayRoundTrip("twamp", d, 1, sai_serialize_twamp_session_event_ntf, sai_deserialize_twamp_session_event_ntf,
                       sai_deserialize_free_twamp_session_event_ntf);
    }
    {
        sai_ha_set_event_data_t d[1] = {{SAI_HA_SET_EVENT_DP_CHANNEL_DOWN, 0x20000011}};
        arrayRoundTrip("ha set", d, 1, sai_serialize_ha_set_event_ntf, sai_deserialize_ha_set_event_ntf,
                       sai_deserialize_free_ha_set_event_ntf);
    }
    {
        sai_ha_scope_event_data_t d[1] = {
            {SAI_HA_SCOPE_EVENT_STATE_CHANGED, 0x20000012, SAI_DROX_HA_ROLE_STANDBY, 9, SAI_DROX_HA_STATE_STANDBY}};
        arrayRoundTrip("ha scope", d, 1, sai_serialize_ha_scope_event_ntf, sai_deserialize_ha_scope_event_ntf,
                       sai_deserialize_free_ha_scope_event_ntf);
    }

    // From here on the writers take the fields one by one and the readers return them through
    // references, so there is no array and, apart from the health event, nothing to free.
    std::string text =
        sai_serialize_port_host_tx_ready_ntf(0x21000000000000, 0x1000000000003, SAI_PORT_HOST_TX_READY_STATUS_READY);
    sai_object_id_t sw, port;
    sai_port_host_tx_ready_status_t ready;
    sai_deserialize_port_host_tx_ready_ntf(text, sw, port, ready);
    EXPECT_EQ(sai_serialize_port_host_tx_ready_ntf(sw, port, ready), text);

    text = sai_serialize_switch_shutdown_request(0x21000000000000);
    // The one notification in this test whose whole text is fixed, so a renamed member fails here
    // even if reader and writer both follow the new name.
    EXPECT_EQ(text, R"({"switch_id":"oid:0x21000000000000"})");
    sai_deserialize_switch_shutdown_request(text, sw);
    EXPECT_EQ(sw, 0x21000000000000u);

    text = sai_serialize_switch_oper_status(0x21000000000000, SAI_SWITCH_OPER_STATUS_FAILED);
    sai_switch_oper_status_t st;
    sai_deserialize_switch_oper_status(text, sw, st);
    EXPECT_EQ(sai_serialize_switch_oper_status(sw, st), text);

    // Three bytes without a terminating zero: the length comes from the count in desc, and code
    // that treats the list as a C string would run past its end.
    uint8_t bytes[3] = {'o', 'k', '!'};
    sai_u8_list_t desc = {3, bytes};
    sai_timespec_t ts = {1700000000, 42};
    // Zeroed first, so that the parts of the health data not set below have known values when they
    // are written.
    sai_switch_health_data_t hd{};
    hd.data_type = SAI_HEALTH_DATA_TYPE_SER;
    text = sai_serialize_switch_asic_sdk_health_event(0x21000000000000, SAI_SWITCH_ASIC_SDK_HEALTH_SEVERITY_WARNING, ts,
                                                      SAI_SWITCH_ASIC_SDK_HEALTH_CATEGORY_FW, hd, desc);
    sai_switch_asic_sdk_health_severity_t sev;
    sai_switch_asic_sdk_health_category_t cat;
    sai_switch_health_data_t hd2;
    sai_timespec_t ts2;
    sai_u8_list_t desc2;
    // Gives desc2 memory of its own for the bytes; the other results are plain values. That makes
    // desc2 the one thing to release afterwards.
    sai_deserialize_switch_asic_sdk_health_event(text, sw, sev, ts2, cat, hd2, desc2);
    EXPECT_EQ(sai_serialize_switch_asic_sdk_health_event(sw, sev, ts2, cat, hd2, desc2), text);
    EXPECT_EQ(desc2.count, 3u);
    // Comes after the comparison above, which still reads the bytes.
    sai_deserialize_free_switch_asic_sdk_health_event(desc2);
    // The free function also resets the caller's list pointer, so the record no longer points at
    // released memory.
    EXPECT_EQ(desc2.list, nullptr);

    // The TAM telemetry type change carries only the object ID.
    EXPECT_EQ(sai_serialize_object_id(0x4b000000000001), "oid:0x4b000000000001");
}

}  // namespace
