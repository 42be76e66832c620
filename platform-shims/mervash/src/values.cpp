// Text forms of scalar values, enums, lists and attribute values.

#include "value_text.h"

#include <cinttypes>
#include <cstdio>

using namespace mervash::codec::text;

namespace mervash {
namespace codec {

// Reads the digits in s[begin, end) with no prefix, sign or space allowed, and reports failure by
// returning false so that callers choose their own error. The caller must keep end within
// s.size(). out is written on success only, so a failed parse leaves it as it was.
bool parseU64(const std::string& s, size_t begin, size_t end, uint64_t& out, bool hex) {
    // An empty range is not zero: a bare prefix with no digits after it must fail.
    if (begin >= end) return false;
    uint64_t v = 0;
    const uint64_t base = hex ? 16 : 10;
    for (size_t i = begin; i < end; ++i) {
        char c = s[i];
        uint64_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint64_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<uint64_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<uint64_t>(c - 'A' + 10);
        else
            return false;
        // Tests for overflow before multiplying, because unsigned arithmetic would wrap silently.
        // In base 10 with v = 1844674407370955161, the digit 5 gives a limit equal to v and
        // passes, reaching the 64-bit maximum; the digit 6 lowers the limit by one and is refused.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / base) return false;
        v = v * base + d;
    }
    out = v;
    return true;
}

}  // namespace codec
}  // namespace mervash

using mervash::codec::parseU64;

// ==================================================================== public scalars

std::string sai_serialize_number(uint64_t number, bool hex) { return hex ? hexText(number) : std::to_string(number); }

std::string sai_serialize_number(int64_t number) { return std::to_string(number); }

// Hex input goes through the shared prefixed parser and decimal input through parseU64, so a "0x"
// prefix is refused when hex is false. The result goes through a local in the decimal path, which
// keeps number unchanged when the text is bad.
void sai_deserialize_number(const std::string& s, uint64_t& number, bool hex) {
    if (hex) {
        number = parsePrefixedHex(s, "0x", 2, "hex number");
        return;
    }
    uint64_t v;
    if (!parseU64(s, 0, s.size(), v, false)) fail("invalid number", s);
    number = v;
}

// Parses at 64 bits first and narrows afterwards, so an oversized value is reported instead of
// truncated: 4294967295 is accepted and 4294967296 fails.
void sai_deserialize_number(const std::string& s, uint32_t& number, bool hex) {
    // The type of this local selects the uint64_t overload. Passing number itself would make the
    // function call itself without end.
    uint64_t v;
    sai_deserialize_number(s, v, hex);
    if (v > UINT32_MAX) fail("number out of range", s);
    number = static_cast<uint32_t>(v);
}

void sai_deserialize_number(const std::string& s, int32_t& number) { number = parseSigned<int32_t>(s); }

std::string sai_serialize_object_id(sai_object_id_t oid) { return "oid:" + hexText(oid); }

void sai_deserialize_object_id(const std::string& s, sai_object_id_t& oid) {
    // "oid:0x" then 1..16 lowercase hex digits: exactly what the serialiser writes.
    if (s.size() < 7 || s.size() > 22 || s.compare(0, 6, "oid:0x") != 0) fail("invalid object id", s);
    // Sixteen digits of four bits fill the 64 bits exactly, so the length check above is also the
    // overflow check and the loop needs none. For "oid:0x1a", v goes from 0 to 1 to 0x1a.
    uint64_t v = 0;
    for (size_t i = 6; i < s.size(); ++i) {
        char c = s[i];
        // The digits are decoded here instead of in parseU64 because that one also takes A to F,
        // which would give one id several accepted spellings.
        if (c >= '0' && c <= '9')
            v = (v << 4) | static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = (v << 4) | static_cast<uint64_t>(c - 'a' + 10);
        else
            fail("invalid object id", s);
    }
    // Stored only after every digit has passed, so a rejected text leaves the caller's id
    // untouched.
    oid = v;
}

// ==================================================================== enums

std::string sai_serialize_enum(int32_t value, const sai_enum_metadata_t* meta) {
    // Without metadata the value is a plain signed number, and sai_deserialize_enum reads it back
    // the same way when its meta is null.
    if (meta == nullptr) return std::to_string(value);
    // An exact name wins over splitting into flags, so a combination that has its own name is
    // written with that name.
    if (const char* n = enumName(meta, value)) return n;
    // Zero is kept out because no flag would be collected and rest would already be 0, which would
    // return an empty text. An unnamed zero is written as "0" instead.
    if (meta->containsflags && value != 0) {
        std::string out;
        // The bits are handled unsigned so that a value with the top bit set is masked without
        // sign trouble.
        uint32_t rest = static_cast<uint32_t>(value);
        // Takes names in metadata order and removes their bits from rest. With A=1, B=2 and C=4,
        // the value 5 becomes "A|C". The order matters for names that cover several bits: one
        // equal to 3 and listed after A and B finds its bits already taken.
        for (size_t i = 0; i < meta->valuescount && rest; ++i) {
            uint32_t f = static_cast<uint32_t>(meta->values[i]);
            // A name counts only if all its bits are still present. The test for nonzero f is
            // needed because a zero value would match everything and add a name that carries no
            // bits.
            if (f && (rest & f) == f) {
                if (!out.empty()) out.push_back('|');
                out += meta->valuesnames[i];
                rest &= ~f;
            }
        }
        // Leftover bits mean the names do not describe the whole value, so the partial text is
        // dropped. With the flags 1, 2 and 4, the value 13 leaves 8 and is written as "13".
        if (rest == 0) return out;
    }
    // Values the metadata does not know keep their number.
    return std::to_string(value);
}

// Tries a whole name first, then a list of flag names, then a decimal number, which mirrors the
// forms sai_serialize_enum can write. value is assigned only once a form has been accepted in
// full.
void sai_deserialize_enum(const std::string& s, const sai_enum_metadata_t* meta, int32_t& value) {
    if (meta == nullptr) {
        value = parseSigned<int32_t>(s);
        return;
    }
    // The index is keyed by the address of the metadata object, so callers must pass the
    // registered object itself and not a copy of it.
    const auto& idx = indexes().enums.at(meta).byName;
    auto it = idx.find(s);
    if (it != idx.end()) {
        value = it->second;
        return;
    }
    // Only enums marked as flags may be combined. For other enums a text with a bar goes on to the
    // number test and the final error.
    if (meta->containsflags && s.find('|') != std::string::npos) {
        int32_t v = 0;
        size_t start = 0;
        for (;;) {
            size_t bar = s.find('|', start);
            // Each part must be a known name; numbers are not accepted inside a combination. A
            // doubled or trailing bar yields an empty part, which is looked up like any other.
            // After a trailing bar start equals s.size(), which substr still allows.
            auto f = idx.find(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (f == idx.end()) fail(std::string("unknown value of ") + meta->name, s);
            // The parts are joined with OR, so their order is irrelevant and a repeated name
            // changes nothing.
            v |= f->second;
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        value = v;
        return;
    }
    // Reads back the numbers that the serialiser writes for values without a name.
    if (isDecimal(s)) {
        value = parseSigned<int32_t>(s);
        return;
    }
    fail(std::string("unknown value of ") + meta->name, s);
}

// Defines the serialise and deserialise pair for one enum type. The parse goes into an int32_t
// because a reference to the enum type cannot bind to the int32_t& parameter, and v is assigned
// only after the parse succeeds.
#define ZUVEX_ENUM_CODEC(name, type, meta)                                                                  \
    std::string sai_serialize_##name(type v) { return sai_serialize_enum(static_cast<int32_t>(v), &meta); } \
    void sai_deserialize_##name(const std::string& s, type& v) {                                            \
        int32_t x;                                                                                          \
        sai_deserialize_enum(s, &meta, x);                                                                  \
        v = static_cast<type>(x);                                                                           \
    }

ZUVEX_ENUM_CODEC(common_api, sai_common_api_t, sai_metadata_enum_sai_common_api_t)
ZUVEX_ENUM_CODEC(api, sai_api_t, sai_metadata_enum_sai_api_t)
ZUVEX_ENUM_CODEC(log_level, sai_log_level_t, sai_metadata_enum_sai_log_level_t)
ZUVEX_ENUM_CODEC(stats_mode, sai_stats_mode_t, sai_metadata_enum_sai_stats_mode_t)
ZUVEX_ENUM_CODEC(attr_value_type, sai_attr_value_type_t, sai_metadata_enum_sai_attr_value_type_t)
ZUVEX_ENUM_CODEC(redis_notify_vexord, sai_redis_notify_vexord_t, sai_metadata_enum_sai_redis_notify_vexord_t)
ZUVEX_ENUM_CODEC(fdb_event, sai_fdb_event_t, sai_metadata_enum_sai_fdb_event_t)

std::string sai_serialize_object_type(sai_object_type_t type) {
    // A type without a name comes out as a number here, a form that sai_deserialize_object_type
    // refuses.
    return sai_serialize_enum(static_cast<int32_t>(type), &sai_metadata_enum_sai_object_type_t);
}

void sai_deserialize_object_type(const std::string& s, sai_object_type_t& type) {
    // Object types are names only: a number is not a type a key may carry.
    const auto& idx = indexes().enums.at(&sai_metadata_enum_sai_object_type_t).byName;
    auto it = idx.find(s);
    // The dereference below depends on fail not returning, as do the other lookups in these
    // functions.
    if (it == idx.end()) fail("unknown object type", s);
    type = static_cast<sai_object_type_t>(it->second);
}

std::string sai_serialize_redis_communication_mode(sai_redis_communication_mode_t mode) {
    // There is no default case, so a compiler can warn when a new enumerator is not listed. Values
    // outside the list fall through to the number below.
    switch (mode) {
        case SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC:
            return "redis_async";
        case SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC:
            return "redis_sync";
        case SAI_REDIS_COMMUNICATION_MODE_ZMQ_SYNC:
            return "zmq_sync";
    }
    return std::to_string(static_cast<int>(mode));
}

// Accepts the three names only; the numeric form written for an unlisted mode is an error here.
void sai_deserialize_redis_communication_mode(const std::string& s, sai_redis_communication_mode_t& mode) {
    if (s == "redis_async")
        mode = SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC;
    else if (s == "redis_sync")
        mode = SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC;
    else if (s == "zmq_sync")
        mode = SAI_REDIS_COMMUNICATION_MODE_ZMQ_SYNC;
    else
        fail("unknown communication mode", s);
}

// Statuses come from a table of names plus ranges in which an index is added to a base. The exact
// name is tried first, so a named status inside a range keeps its name.
std::string sai_serialize_status(sai_status_t status) {
    if (const char* n = enumName(&sai_metadata_enum_sai_status_t, status)) return n;
    // The table ends at an entry with a null prefix. Ranges run downwards from base and hold 65536
    // codes, so with a base of -65536 the status -65539 is written as the prefix followed by 3.
    for (const sai_status_range_t* r = sai_metadata_status_ranges; r->prefix; ++r)
        if (status <= r->base && status > r->base - 0x10000)
            return std::string(r->prefix) + std::to_string(r->base - status);
    return std::to_string(status);
}

// Reverses sai_serialize_status in the same order: name, prefix with index, then plain number. A
// change to one function needs the matching change in the other.
void sai_deserialize_status(const std::string& s, sai_status_t& status) {
    const auto& idx = indexes().enums.at(&sai_metadata_enum_sai_status_t).byName;
    auto it = idx.find(s);
    if (it != idx.end()) {
        status = it->second;
        return;
    }
    for (const sai_status_range_t* r = sai_metadata_status_ranges; r->prefix; ++r) {
        size_t n = strlen(r->prefix);
        uint64_t i;
        // The order of these tests matters. A matching prefix proves that s has at least n
        // characters, and parseU64 then proves that a digit exists at s[n] before the next line
        // reads it. The limit of 0xffff keeps the index inside its range. An index of 0 is
        // allowed, but a leading zero as in 07 is not, so each index has a single spelling.
        if (s.compare(0, n, r->prefix) == 0 && parseU64(s, n, s.size(), i, false) && i <= 0xffff &&
            (s.size() == n + 1 || s[n] != '0')) {
            // The index is subtracted because codes grow more negative: with a base of -65536, an
            // index of 3 gives -65539.
            status = r->base - static_cast<sai_status_t>(i);
            return;
        }
    }
    if (isDecimal(s)) {
        status = parseSigned<int32_t>(s);
        return;
    }
    fail("unknown status", s);
}

// Statistics use a C string and a pointer for the result, so both are tested for null before s is
// turned into a std::string, which may not be built from a null pointer. The parse uses
// sai_deserialize_enum, so plain numbers are accepted as well as names.
#define ZUVEX_STAT_CODEC(name, type)                                                                                  \
    std::string sai_serialize_##name(const type value) {                                                              \
        return sai_serialize_enum(static_cast<int32_t>(value), &sai_metadata_enum_##type);                            \
    }                                                                                                                 \
    void sai_deserialize_##name(const char* s, type* value) {                                                         \
        if (s == nullptr || value == nullptr) throw std::invalid_argument("NULL argument to sai_deserialize_" #name); \
        int32_t v;                                                                                                    \
        sai_deserialize_enum(s, &sai_metadata_enum_##type, v);                                                        \
        *value = static_cast<type>(v);                                                                                \
    }
// The list macro applies the codec to each of its entries, and the metadata object's name is
// pasted together from the type name. A new statistics enum therefore needs an entry in that list
// and a metadata object named to match.
SAI_METADATA_STATS_ENUMS(ZUVEX_STAT_CODEC)
#undef ZUVEX_STAT_CODEC

#define ZUVEX_ATTR_CODEC(name, type)                                                       \
    std::string sai_serialize_##name##_attr(const type value) {                            \
        return sai_serialize_enum(static_cast<int32_t>(value), &sai_metadata_enum_##type); \
    }                                                                                      \
    void sai_deserialize_##name##_attr(const std::string& s, type& value) {                \
        const auto& idx = indexes().enums.at(&sai_metadata_enum_##type).byName;            \
        auto it = idx.find(s);                                                             \
        if (it == idx.end()) fail("unknown attribute of " #type, s);                       \
        value = static_cast<type>(it->second);                                             \
    }
SAI_METADATA_ATTR_ENUMS(ZUVEX_ATTR_CODEC)
#undef ZUVEX_ATTR_CODEC

// ==================================================================== attribute values

std::string sai_serialize_attr_id(const sai_attr_metadata_t& meta) { return meta.attridname; }

// Hands back the metadata pointer held in the index, not a copy, so the caller must not free it.
// An unknown name is an error here, while the C lookup below returns null for the same case.
void sai_deserialize_attr_id(const std::string& s, const sai_attr_metadata_t*& meta) {
    const auto& idx = indexes().attrs;
    auto it = idx.find(s);
    if (it == idx.end()) fail("unknown attribute id", s);
    meta = it->second;
}

// For callers that treat a missing attribute as an ordinary answer: both a null name and an
// unknown one give null.
extern "C" const sai_attr_metadata_t* sai_metadata_get_attr_metadata_by_attr_id_name(const char* name) {
    if (name == nullptr) return nullptr;
    const auto& idx = indexes().attrs;
    auto it = idx.find(name);
    return it == idx.end() ? nullptr : it->second;
}

// Uses the writer that serializeValue passes for whole QoS map lists, so a change to the item's
// form affects both.
std::string sai_serialize_qos_map_item(const sai_qos_map_t& item) {
    std::string out;
    qosMapJson(out, item);
    return out;
}

namespace mervash {
namespace codec {

// Works in two stages. Plain types return from the first switch; what is left is treated as an ACL
// field or action, split into a base type and formatted by scalarText. em may be null and matters
// only for 32-bit signed values, their lists and the ACL forms. countOnly is passed on to the list
// writers. type must match the member that was filled in, because the value is a union.
std::string serializeValue(sai_attr_value_type_t type, const sai_enum_metadata_t* em, const sai_attribute_value_t& v,
                           bool countOnly) {
    switch (type) {
        case SAI_ATTR_VALUE_TYPE_BOOL:
            return boolText(v.booldata);
        case SAI_ATTR_VALUE_TYPE_CHARDATA:
            return charText(v.chardata);
        case SAI_ATTR_VALUE_TYPE_UINT8:
            // std::to_string promotes the byte to int, so 65 is written as "65" and not as the
            // letter A. The signed case below relies on the same promotion.
            return std::to_string(v.u8);
        case SAI_ATTR_VALUE_TYPE_INT8:
            return std::to_string(v.s8);
        case SAI_ATTR_VALUE_TYPE_UINT16:
            return std::to_string(v.u16);
        case SAI_ATTR_VALUE_TYPE_INT16:
            return std::to_string(v.s16);
        case SAI_ATTR_VALUE_TYPE_UINT32:
            return std::to_string(v.u32);
        case SAI_ATTR_VALUE_TYPE_INT32:
            // An enum attribute is stored as a plain int32_t; the presence of enum metadata is
            // what turns the number into a name.
            return em ? enumText(v.s32, em) : std::to_string(v.s32);
        case SAI_ATTR_VALUE_TYPE_UINT64:
            return std::to_string(v.u64);
        case SAI_ATTR_VALUE_TYPE_INT64:
            return std::to_string(v.s64);
        case SAI_ATTR_VALUE_TYPE_POINTER:
            // Writes the address itself, not what it points to, so the text has meaning only
            // within the process that owns the pointer.
            return "ptr:" + hexText(reinterpret_cast<uintptr_t>(v.ptr));
        case SAI_ATTR_VALUE_TYPE_MAC:
            return macText(v.mac);
        case SAI_ATTR_VALUE_TYPE_IPV4:
            return ip4Text(v.ip4);
        case SAI_ATTR_VALUE_TYPE_IPV6:
            return ip6Text(v.ip6);
        case SAI_ATTR_VALUE_TYPE_IP_ADDRESS:
            return ipText(v.ipaddr);
        case SAI_ATTR_VALUE_TYPE_IP_PREFIX:
            return prefixText(v.ipprefix);
        case SAI_ATTR_VALUE_TYPE_PRBS_RX_STATE: {
            // In the JSON objects built here numbers are quoted as strings and members appear in
            // alphabetical order. Keep both when adding a member, or the text changes for anything
            // that compares it. Text from enumText goes through appendString, which supplies the
            // surrounding quotes.
            std::string out = "{\"error_count\":\"" + std::to_string(v.rx_state.error_count) + "\",\"rx_status\":";
            json::appendString(out, enumText(v.rx_state.rx_status, &sai_metadata_enum_sai_port_prbs_rx_status_t));
            return out + "}";
        }
        case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
            return sai_serialize_object_id(v.oid);
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            return listText<sai_object_list_t, sai_object_id_t>(v.objlist, countOnly, sai_serialize_object_id);
        case SAI_ATTR_VALUE_TYPE_UINT8_LIST:
            return numberListText(v.u8list, countOnly);
        case SAI_ATTR_VALUE_TYPE_INT8_LIST:
            return numberListText(v.s8list, countOnly);
        case SAI_ATTR_VALUE_TYPE_UINT16_LIST:
            return numberListText(v.u16list, countOnly);
        case SAI_ATTR_VALUE_TYPE_INT16_LIST:
            return numberListText(v.s16list, countOnly);
        case SAI_ATTR_VALUE_TYPE_UINT32_LIST:
            return numberListText(v.u32list, countOnly);
        case SAI_ATTR_VALUE_TYPE_INT32_LIST:
            return listText<sai_s32_list_t, int32_t>(
                v.s32list, countOnly, [em](int32_t x) { return em ? enumText(x, em) : std::to_string(x); });
        case SAI_ATTR_VALUE_TYPE_UINT32_RANGE:
            return rangeText(v.u32range.min, v.u32range.max);
        case SAI_ATTR_VALUE_TYPE_INT32_RANGE:
            return rangeText(v.s32range.min, v.s32range.max);
        case SAI_ATTR_VALUE_TYPE_VLAN_LIST:
            return numberListText(v.vlanlist, countOnly);
        case SAI_ATTR_VALUE_TYPE_QOS_MAP_LIST:
            return jsonListText<sai_qos_map_list_t, sai_qos_map_t>(v.qosmap, countOnly, qosMapJson);
        case SAI_ATTR_VALUE_TYPE_ACL_CAPABILITY: {
            std::string out = "{\"action_list\":";
            // The action list is embedded as a single JSON string holding the usual list text, not
            // as a JSON array, so a reader has to parse it a second time.
            json::appendString(out,
                               listText<sai_s32_list_t, int32_t>(v.aclcapability.action_list, countOnly, [](int32_t x) {
                                   return enumText(x, &sai_metadata_enum_sai_acl_action_type_t);
                               }));
            out += ",\"is_action_list_mandatory\":\"" + boolText(v.aclcapability.is_action_list_mandatory) + "\"}";
            return out;
        }
        case SAI_ATTR_VALUE_TYPE_ACL_RESOURCE_LIST:
            return jsonListText<sai_acl_resource_list_t, sai_acl_resource_t>(
                v.aclresource, countOnly, [](std::string& out, const sai_acl_resource_t& r) {
                    out += "{\"avail_num\":\"" + std::to_string(r.avail_num) + "\",\"bind_point\":";
                    json::appendString(out, enumText(r.bind_point, &sai_metadata_enum_sai_acl_bind_point_type_t));
                    out += ",\"stage\":";
                    json::appendString(out, enumText(r.stage, &sai_metadata_enum_sai_acl_stage_t));
                    out += "}";
                });
        case SAI_ATTR_VALUE_TYPE_SEGMENT_LIST:
            return listText<sai_segment_list_t, sai_ip6_t>(v.segmentlist, countOnly,
                                                           [](const sai_ip6_t& x) { return ip6Text(x); });
        case SAI_ATTR_VALUE_TYPE_PORT_ERR_STATUS_LIST:
            return listText<sai_port_err_status_list_t, int32_t>(v.porterror, countOnly, [](int32_t x) {
                return enumText(x, &sai_metadata_enum_sai_port_err_status_t);
            });
        case SAI_ATTR_VALUE_TYPE_MAP_LIST:
            return jsonListText<sai_map_list_t, sai_map_t>(
                v.maplist, countOnly, [](std::string& out, const sai_map_t& m) {
                    out += "{\"key\":\"" + std::to_string(m.key) + "\",\"value\":\"" + std::to_string(m.value) + "\"}";
                });
        case SAI_ATTR_VALUE_TYPE_IP_ADDRESS_LIST:
            return listText<sai_ip_address_list_t, sai_ip_address_t>(v.ipaddrlist, countOnly, ipText);
        case SAI_ATTR_VALUE_TYPE_PORT_SNR_LIST:
            return jsonListText<sai_port_snr_list_t, sai_port_snr_values_t>(
                v.portsnrlist, countOnly, [](std::string& out, const sai_port_snr_values_t& e) {
                    out += "{\"lane\":\"" + std::to_string(e.lane) + "\",\"snr\":\"" + std::to_string(e.snr) + "\"}";
                });
        case SAI_ATTR_VALUE_TYPE_PORT_LANE_LATCH_STATUS_LIST:
            return jsonListText<sai_port_lane_latch_status_list_t, sai_port_lane_latch_status_t>(
                v.portlanelatchstatuslist, countOnly, [](std::string& out, const sai_port_lane_latch_status_t& e) {
                    // Each latch status is an object nested under "value", which is why the
                    // closing text carries two braces.
                    out += "{\"lane\":\"" + std::to_string(e.lane) + "\",\"value\":{\"changed\":\"" +
                           boolText(e.value.changed) + "\",\"current_status\":\"" + boolText(e.value.current_status) +
                           "\"}}";
                });
        case SAI_ATTR_VALUE_TYPE_TIMESPEC:
            // tv_nsec comes before tv_sec because of the alphabetical member order.
            return "{\"tv_nsec\":\"" + std::to_string(v.timespec.tv_nsec) + "\",\"tv_sec\":\"" +
                   std::to_string(v.timespec.tv_sec) + "\"}";
        case SAI_ATTR_VALUE_TYPE_NAT_ENTRY_DATA: {
            std::string out = "{\"key\":";
            // Key and mask go through the same writer and are both written in full, including the
            // fields whose mask is zero.
            const auto& k = v.natdata.key;
            const auto& m = v.natdata.mask;
            natKeyJson(out, k.src_ip, k.dst_ip, k.proto, k.l4_src_port, k.l4_dst_port);
            out += ",\"mask\":";
            natKeyJson(out, m.src_ip, m.dst_ip, m.proto, m.l4_src_port, m.l4_dst_port);
            return out + "}";
        }
        case SAI_ATTR_VALUE_TYPE_UINT16_RANGE_LIST:
            return listText<sai_u16_range_list_t, sai_u16_range_t>(
                v.u16rangelist, countOnly,
                [](const sai_u16_range_t& r) { return std::to_string(r.min) + "-" + std::to_string(r.max); });
        // Not an error: the ACL types are left to the code below.
        default:
            break;
    }
    bool field;
    // aclSubType returns the type of the wrapped value and sets field, which decides whether the
    // union is read as aclfield or aclaction.
    sai_attr_value_type_t base = aclSubType(type, field);
    if (field) {
        const sai_acl_field_data_t& f = v.aclfield;
        // The stored data and mask are ignored when the entry is off, so disabled fields share one
        // text whatever they hold.
        if (!f.enable) return "disabled";
        switch (base) {
            case SAI_ATTR_VALUE_TYPE_BOOL:
                return boolText(f.data.booldata);
            case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
                return sai_serialize_object_id(f.data.oid);
            case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
                // Booleans, object ids and object lists are written without a mask, unlike the
                // numeric and address fields handled below.
                return scalarText(base, nullptr, &f.data, countOnly);
            case SAI_ATTR_VALUE_TYPE_INT32:
                // The mask of an enum field is a plain number.
                return scalarText(base, em, &f.data, countOnly) + "&mask:" + hexText(static_cast<uint32_t>(f.mask.s32));
            default:
                // Data and mask are formatted by the same call with the same base type, and joined
                // by "&mask:".
                return scalarText(base, nullptr, &f.data, countOnly) +
                       "&mask:" + scalarText(base, nullptr, &f.mask, countOnly);
        }
    }
    // Actions carry a parameter and no mask, so one scalar text is enough. em is passed on so that
    // an enum parameter can be written by name.
    const sai_acl_action_data_t& a = v.aclaction;
    if (!a.enable) return "disabled";
    return scalarText(base, em, &a.parameter, countOnly);
}

// Releases the lists inside a value and leaves scalar types alone. type picks the union member, so
// it must be the type the value was filled with; another type would treat unrelated bytes as a
// list pointer. A new list type needs a case here as well as in serializeValue, or its memory is
// never released.
void freeValue(sai_attr_value_type_t type, sai_attribute_value_t& v) noexcept {
    switch (type) {
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            freeList(v.objlist);
            break;
        case SAI_ATTR_VALUE_TYPE_UINT8_LIST:
            freeList(v.u8list);
            break;
        case SAI_ATTR_VALUE_TYPE_INT8_LIST:
            freeList(v.s8list);
            break;
        case SAI_ATTR_VALUE_TYPE_UINT16_LIST:
            freeList(v.u16list);
            break;
        case SAI_ATTR_VALUE_TYPE_INT16_LIST:
            freeList(v.s16list);
            break;
        case SAI_ATTR_VALUE_TYPE_UINT32_LIST:
            freeList(v.u32list);
            break;
        case SAI_ATTR_VALUE_TYPE_INT32_LIST:
            freeList(v.s32list);
            break;
        case SAI_ATTR_VALUE_TYPE_VLAN_LIST:
            freeList(v.vlanlist);
            break;
        case SAI_ATTR_VALUE_TYPE_QOS_MAP_LIST:
            freeList(v.qosmap);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_CAPABILITY:
            freeList(v.aclcapability.action_list);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_RESOURCE_LIST:
            freeList(v.aclresource);
            break;
        case SAI_ATTR_VALUE_TYPE_SEGMENT_LIST:
            freeList(v.segmentlist);
            break;
        case SAI_ATTR_VALUE_TYPE_PORT_ERR_STATUS_LIST:
            freeList(v.porterror);
            break;
        case SAI_ATTR_VALUE_TYPE_MAP_LIST:
            freeList(v.maplist);
            break;
        case SAI_ATTR_VALUE_TYPE_IP_ADDRESS_LIST:
            freeList(v.ipaddrlist);
            break;
        case SAI_ATTR_VALUE_TYPE_PORT_SNR_LIST:
            freeList(v.portsnrlist);
            break;
        case SAI_ATTR_VALUE_TYPE_PORT_LANE_LATCH_STATUS_LIST:
            freeList(v.portlanelatchstatuslist);
            break;
        case SAI_ATTR_VALUE_TYPE_UINT16_RANGE_LIST:
            freeList(v.u16rangelist);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST:
            // The enable flag is not consulted, so a disabled field's list is released too. Object
            // list fields have no mask list to release.
            freeList(v.aclfield.data.objlist);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_UINT8_LIST:
            freeList(v.aclfield.data.u8list);
            // A byte list field owns two separate arrays, and releasing only the data would leak
            // the mask.
            freeList(v.aclfield.mask.u8list);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST:
            freeList(v.aclaction.parameter.objlist);
            break;
        // The remaining types hold their value inline and own no list.
        default:
            break;
    }
}

}  // namespace codec
}  // namespace mervash

// Takes the type and enum metadata from meta, not from attr.id, so the caller must pair the
// attribute with its own metadata.
std::string sai_serialize_attr_value(const sai_attr_metadata_t& meta, const sai_attribute_t& attr, bool countOnly) {
    return mervash::codec::serializeValue(meta.attrvaluetype, meta.enummetadata, attr.value, countOnly);
}

// Releases only what the value points to; the attribute structure itself stays with the caller.
void sai_deserialize_free_attribute_value(sai_attr_value_type_t type, sai_attribute_t& attr) {
    mervash::codec::freeValue(type, attr.value);
}
