// Parsing attribute values from their text forms.

#include "value_text.h"

using namespace mervash::codec::text;

namespace mervash {
namespace codec {

namespace {

// Turns the text form of one attribute value into the matching member of the sai_attribute_value_t
// union, chosen by the attribute's type. Plain types are handled in the switch; a type it doesn't
// name is tried as an ACL field or action, whose enable flag, data and mask are filled in by
// sending the inner text back through parseScalar. Callers come in through
// sai_deserialize_attr_value, which zeroes the value, then deserializeValue, which cleans up when
// parsing throws. List arrays come from new[] and belong to whoever receives the finished value.
void deserializeInto(const std::string& s, sai_attr_value_type_t type, const sai_enum_metadata_t* em,
                     sai_attribute_value_t& v, bool countOnly) {
    switch (type) {
        case SAI_ATTR_VALUE_TYPE_BOOL:
            v.booldata = parseBool(s);
            return;
        case SAI_ATTR_VALUE_TYPE_CHARDATA:
            parseChar(s, v.chardata);
            return;
        case SAI_ATTR_VALUE_TYPE_UINT8:
            v.u8 = parseUnsigned<uint8_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_INT8:
            v.s8 = parseSigned<int8_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_UINT16:
            v.u16 = parseUnsigned<uint16_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_INT16:
            v.s16 = parseSigned<int16_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_UINT32:
            v.u32 = parseUnsigned<uint32_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_INT32:
            // With enum metadata the text must be an enum form that parseEnum accepts; without it
            // the same type code means a plain signed decimal.
            v.s32 = em ? parseEnum(s, em) : parseSigned<int32_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_UINT64:
            v.u64 = parseUnsigned<uint64_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_INT64:
            v.s64 = parseSigned<int64_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_POINTER:
            // Six is the length of "ptr:0x", so in "ptr:0x1f" the digits start at index 6 and the
            // pointer becomes 0x1f.
            v.ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(parsePrefixedHex(s, "ptr:0x", 6, "pointer")));
            return;
        case SAI_ATTR_VALUE_TYPE_MAC:
            parseMac(s, v.mac);
            return;
        case SAI_ATTR_VALUE_TYPE_IPV4:
            parseIp4(s, v.ip4);
            return;
        case SAI_ATTR_VALUE_TYPE_IPV6:
            parseIp6(s, v.ip6);
            return;
        case SAI_ATTR_VALUE_TYPE_IP_ADDRESS:
            parseIp(s, v.ipaddr);
            return;
        case SAI_ATTR_VALUE_TYPE_IP_PREFIX:
            parsePrefix(s, v.ipprefix);
            return;
        case SAI_ATTR_VALUE_TYPE_PRBS_RX_STATE: {
            json::Value j = json::parse(s);
            // The 2 goes with the two members read below; a new field needs both places changed.
            json::expectObject(j, 2, s);
            v.rx_state.error_count = parseUnsigned<uint32_t>(json::str(j, "error_count", s));
            v.rx_state.rx_status =
                parseEnum(json::str(j, "rx_status", s), &sai_metadata_enum_sai_port_prbs_rx_status_t);
            return;
        }
        case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
            sai_deserialize_object_id(s, v.oid);
            return;
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            parseList<sai_object_list_t, sai_object_id_t>(s, v.objlist, countOnly, sai_deserialize_object_id);
            return;
        case SAI_ATTR_VALUE_TYPE_UINT8_LIST:
            parseNumberList(s, v.u8list, countOnly);
            return;
        case SAI_ATTR_VALUE_TYPE_INT8_LIST:
            parseNumberList(s, v.s8list, countOnly);
            return;
        case SAI_ATTR_VALUE_TYPE_UINT16_LIST:
            parseNumberList(s, v.u16list, countOnly);
            return;
        case SAI_ATTR_VALUE_TYPE_INT16_LIST:
            parseNumberList(s, v.s16list, countOnly);
            return;
        case SAI_ATTR_VALUE_TYPE_UINT32_LIST:
            parseNumberList(s, v.u32list, countOnly);
            return;
        case SAI_ATTR_VALUE_TYPE_INT32_LIST:
            // The element parser follows the same rule as the single INT32 case: enum text when em
            // is set, signed decimals otherwise.
            parseList<sai_s32_list_t, int32_t>(s, v.s32list, countOnly, [em](const std::string& e, int32_t& x) {
                x = em ? parseEnum(e, em) : parseSigned<int32_t>(e);
            });
            return;
        case SAI_ATTR_VALUE_TYPE_UINT32_RANGE:
            parseRange<uint32_t, false>(s, v.u32range.min, v.u32range.max);
            return;
        case SAI_ATTR_VALUE_TYPE_INT32_RANGE:
            parseRange<int32_t, true>(s, v.s32range.min, v.s32range.max);
            return;
        case SAI_ATTR_VALUE_TYPE_VLAN_LIST:
            parseList<sai_vlan_list_t, sai_vlan_id_t>(s, v.vlanlist, countOnly, [](const std::string& e, uint16_t& x) {
                x = parseUnsigned<uint16_t>(e);
                // The 16-bit parse alone would let 4096 to 65535 through, but a VLAN ID has 12
                // bits. By now the array is allocated, so this failure relies on the cleanup in
                // deserializeValue.
                if (x > 4095) fail("VLAN ID out of range", e);
            });
            return;
        case SAI_ATTR_VALUE_TYPE_QOS_MAP_LIST:
            // The lambda captures s so that an error in one element can quote the whole input; the
            // reference is good because parseJsonList calls it before returning.
            parseJsonList<sai_qos_map_list_t, sai_qos_map_t>(
                s, v.qosmap, countOnly, [&s](const json::Value& j, sai_qos_map_t& m) { parseQosMap(j, s, m); });
            return;
        case SAI_ATTR_VALUE_TYPE_ACL_CAPABILITY: {
            json::Value j = json::parse(s);
            json::expectObject(j, 2, s);
            v.aclcapability.is_action_list_mandatory = parseBool(json::str(j, "is_action_list_mandatory", s));
            // The list sits inside a JSON string in the "count:elements" form, not as a JSON
            // array, which is why parseList reads it here rather than parseJsonList.
            parseList<sai_s32_list_t, int32_t>(
                json::str(j, "action_list", s), v.aclcapability.action_list, countOnly,
                [](const std::string& e, int32_t& x) { x = parseEnum(e, &sai_metadata_enum_sai_acl_action_type_t); });
            return;
        }
        case SAI_ATTR_VALUE_TYPE_ACL_RESOURCE_LIST:
            parseJsonList<sai_acl_resource_list_t, sai_acl_resource_t>(
                s, v.aclresource, countOnly, [&s](const json::Value& j, sai_acl_resource_t& r) {
                    json::expectObject(j, 3, s);
                    r.avail_num = parseUnsigned<uint32_t>(json::str(j, "avail_num", s));
                    r.bind_point =
                        parseEnum(json::str(j, "bind_point", s), &sai_metadata_enum_sai_acl_bind_point_type_t);
                    r.stage = parseEnum(json::str(j, "stage", s), &sai_metadata_enum_sai_acl_stage_t);
                });
            return;
        case SAI_ATTR_VALUE_TYPE_SEGMENT_LIST:
            parseList<sai_segment_list_t, sai_ip6_t>(s, v.segmentlist, countOnly,
                                                     [](const std::string& e, sai_ip6_t& x) { parseIp6(e, x); });
            return;
        case SAI_ATTR_VALUE_TYPE_PORT_ERR_STATUS_LIST:
            parseList<sai_port_err_status_list_t, int32_t>(
                s, v.porterror, countOnly,
                [](const std::string& e, int32_t& x) { x = parseEnum(e, &sai_metadata_enum_sai_port_err_status_t); });
            return;
        case SAI_ATTR_VALUE_TYPE_PORT_SNR_LIST:
            parseJsonList<sai_port_snr_list_t, sai_port_snr_values_t>(
                s, v.portsnrlist, countOnly, [&s](const json::Value& j, sai_port_snr_values_t& e) {
                    json::expectObject(j, 2, s);
                    e.lane = parseUnsigned<uint32_t>(json::str(j, "lane", s));
                    // The lane may use 32 bits but snr must fit 16, so "65535" is accepted and
                    // "65536" fails.
                    e.snr = parseUnsigned<uint16_t>(json::str(j, "snr", s));
                });
            return;
        case SAI_ATTR_VALUE_TYPE_PORT_LANE_LATCH_STATUS_LIST:
            parseJsonList<sai_port_lane_latch_status_list_t, sai_port_lane_latch_status_t>(
                s, v.portlanelatchstatuslist, countOnly, [&s](const json::Value& j, sai_port_lane_latch_status_t& e) {
                    json::expectObject(j, 2, s);
                    e.lane = parseUnsigned<uint32_t>(json::str(j, "lane", s));
                    // The latch state is an object of its own inside the element, so it gets its
                    // own member check before its two flags are read.
                    const json::Value& value = json::member(j, "value", s);
                    json::expectObject(value, 2, s);
                    e.value.changed = parseBool(json::str(value, "changed", s));
                    e.value.current_status = parseBool(json::str(value, "current_status", s));
                });
            return;
        case SAI_ATTR_VALUE_TYPE_MAP_LIST:
            parseJsonList<sai_map_list_t, sai_map_t>(s, v.maplist, countOnly, [&s](const json::Value& j, sai_map_t& m) {
                json::expectObject(j, 2, s);
                m.key = parseUnsigned<uint32_t>(json::str(j, "key", s));
                m.value = parseSigned<int32_t>(json::str(j, "value", s));
            });
            return;
        case SAI_ATTR_VALUE_TYPE_IP_ADDRESS_LIST:
            parseList<sai_ip_address_list_t, sai_ip_address_t>(s, v.ipaddrlist, countOnly, parseIp);
            return;
        case SAI_ATTR_VALUE_TYPE_TIMESPEC: {
            json::Value j = json::parse(s);
            json::expectObject(j, 2, s);
            v.timespec.tv_nsec = parseUnsigned<uint32_t>(json::str(j, "tv_nsec", s));
            v.timespec.tv_sec = parseUnsigned<uint64_t>(json::str(j, "tv_sec", s));
            return;
        }
        case SAI_ATTR_VALUE_TYPE_NAT_ENTRY_DATA: {
            json::Value j = json::parse(s);
            json::expectObject(j, 2, s);
            parseNatKey(json::member(j, "key", s), s, v.natdata.key);
            parseNatKey(json::member(j, "mask", s), s, v.natdata.mask);
            return;
        }
        case SAI_ATTR_VALUE_TYPE_UINT16_RANGE_LIST:
            parseList<sai_u16_range_list_t, sai_u16_range_t>(s, v.u16rangelist, countOnly,
                                                             [](const std::string& e, sai_u16_range_t& r) {
                                                                 // Elements use a dash because the comma already
                                                                 // separates them: "2:10-20,30-40" is split at the
                                                                 // comma first, then "10-20" gives min 10 and max 20.
                                                                 size_t dash = e.find('-');
                                                                 if (dash == std::string::npos)
                                                                     fail("invalid range (expected min-max)", e);
                                                                 r.min = parseUnsigned<uint16_t>(e.substr(0, dash));
                                                                 r.max = parseUnsigned<uint16_t>(e.substr(dash + 1));
                                                             });
            return;
        default:
            break;
    }
    bool field;
    // aclSubType throws for a type that is neither an ACL field nor an action, and does so before
    // the text is looked at, so even "disabled" is refused for an unsupported type.
    sai_attr_value_type_t base = aclSubType(type, field);
    // "disabled" stands for the whole value. Data, mask and parameter keep what they held, which
    // is zero when the caller cleared v first.
    if (s == "disabled") {
        if (field)
            v.aclfield.enable = false;
        else
            v.aclaction.enable = false;
        return;
    }
    if (!field) {
        v.aclaction.enable = true;
        // Actions have no mask, so the whole text is the parameter. The size passed is that of the
        // destination union, since parseScalar copies raw bytes into it.
        parseScalar(s, base, em, &v.aclaction.parameter, sizeof(v.aclaction.parameter), countOnly);
        return;
    }
    sai_acl_field_data_t& f = v.aclfield;
    f.enable = true;
    // These three inner types are written without a mask part, so the whole text is data and
    // f.mask is left as it was.
    if (base == SAI_ATTR_VALUE_TYPE_BOOL || base == SAI_ATTR_VALUE_TYPE_OBJECT_ID ||
        base == SAI_ATTR_VALUE_TYPE_OBJECT_LIST) {
        parseScalar(s, base, em, &f.data, sizeof(f.data), countOnly);
        return;
    }
    size_t amp = s.find("&mask:");
    if (amp == std::string::npos) fail("ACL field without &mask:", s);
    // The separator "&mask:" is 6 characters long. For "10&mask:0xff" amp is 2, data becomes "10"
    // and the mask text starts at index 8 as "0xff".
    std::string data = s.substr(0, amp), mask = s.substr(amp + 6);
    if (base == SAI_ATTR_VALUE_TYPE_INT32) {
        parseScalar(data, base, em, &f.data, sizeof(f.data), countOnly);
        // Data may be an enum name, but its mask is a bit pattern. Reading it as unsigned lets
        // "0xffffffff" through, which parseSigned would refuse, and the cast stores it as -1.
        f.mask.s32 = static_cast<int32_t>(parseUnsigned<uint32_t>(mask));
        return;
    }
    parseScalar(data, base, nullptr, &f.data, sizeof(f.data), countOnly);
    if (base == SAI_ATTR_VALUE_TYPE_UINT8_LIST) {
        // The data list is already ours; release it should the mask fail.
        try {
            // parseScalar writes f.mask only on success, so when it throws there is just the data
            // list left to release.
            parseScalar(mask, base, nullptr, &f.mask, sizeof(f.mask), countOnly);
        } catch (...) {
            delete[] f.data.u8list.list;
            // Clearing the pointer matters because the exception goes on to deserializeValue,
            // whose freeValue call would otherwise be handed an array already deleted.
            f.data.u8list.list = nullptr;
            throw;
        }
        // Mask bytes pair with data bytes by index, so the lengths must agree: "2:1,2&mask:1:255"
        // has counts 2 and 1 and fails. This can be checked only once both sides are parsed.
        if (f.mask.u8list.count != f.data.u8list.count) fail("ACL field mask count differs from data count", s);
        return;
    }
    // The remaining field types write the mask in the same form as the data, for example a second
    // MAC or IP address.
    parseScalar(mask, base, nullptr, &f.mask, sizeof(f.mask), countOnly);
}

}  // namespace

// Wraps deserializeInto so that an exception doesn't strand arrays allocated before it. v must
// arrive zeroed: parsing can fail before a list pointer is written, and freeValue is then given v
// as the caller left it. parseScalar also calls this, so ACL parts are cleaned up at their own
// level first.
void deserializeValue(const std::string& s, sai_attr_value_type_t type, const sai_enum_metadata_t* em,
                      sai_attribute_value_t& v, bool countOnly) {
    try {
        deserializeInto(s, type, em, v, countOnly);
    } catch (...) {
        freeValue(type, v);
        throw;
    }
}

}  // namespace codec
}  // namespace mervash

void sai_deserialize_attr_value(const std::string& s, const sai_attr_metadata_t& meta, sai_attribute_t& attr,
                                bool countOnly) {
    sai_attribute_value_t v;
    // Clearing the whole union gives freeValue null pointers to work with after an early failure
    // and leaves unused bytes at zero.
    memset(&v, 0, sizeof(v));
    mervash::codec::guarded(meta.attridname, s, [&] {
        mervash::codec::deserializeValue(s, meta.attrvaluetype, meta.enummetadata, v, countOnly);
    });
    // Reached only when parsing succeeded, so an exception leaves attr untouched. The copy is
    // shallow: list arrays now belong to the caller through attr.value. The attribute's id is not
    // set here.
    attr.value = v;
}
