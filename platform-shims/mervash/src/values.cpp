// Text forms of scalar values, enums, lists and attribute values.

#include "codec.h"

#include <arpa/inet.h>

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

using mervash::codec::fail;
using mervash::codec::ip4Text;
using mervash::codec::ip6Text;
using mervash::codec::ipText;
using mervash::codec::macText;
using mervash::codec::MaxListCount;
using mervash::codec::parseIp;
using mervash::codec::parseIp4;
using mervash::codec::parseIp6;
using mervash::codec::parseMac;
using mervash::codec::parsePrefix;
using mervash::codec::prefixText;
namespace json = mervash::json;

namespace mervash {
namespace codec {

bool parseU64(const std::string& s, size_t begin, size_t end, uint64_t& out, bool hex) {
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
        if (v > (std::numeric_limits<uint64_t>::max() - d) / base) return false;
        v = v * base + d;
    }
    out = v;
    return true;
}

}  // namespace codec
}  // namespace mervash

using mervash::codec::parseU64;

namespace {

// ---------------------------------------------------------------- numbers

template <typename T>
T parseUnsigned(const std::string& s) {
    uint64_t v;
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (!parseU64(s, hex ? 2 : 0, s.size(), v, hex) || v > std::numeric_limits<T>::max())
        fail("invalid or out-of-range unsigned number", s);
    return static_cast<T>(v);
}

template <typename T>
T parseSigned(const std::string& s) {
    bool neg = !s.empty() && s[0] == '-';
    uint64_t v;
    if (!parseU64(s, neg ? 1 : 0, s.size(), v, false)) fail("invalid signed number", s);
    using L = std::numeric_limits<T>;
    if (neg) {
        if (v > static_cast<uint64_t>(L::max()) + 1) fail("signed number out of range", s);
        return static_cast<T>(-static_cast<int64_t>(v - 1) - 1);
    }
    if (v > static_cast<uint64_t>(L::max())) fail("signed number out of range", s);
    return static_cast<T>(v);
}

template <typename T>
T parseNumber(const std::string& s) {
    if constexpr (std::is_signed<T>::value)
        return parseSigned<T>(s);
    else
        return parseUnsigned<T>(s);
}

std::string hexText(uint64_t v) {
    char buf[24];
    snprintf(buf, sizeof(buf), "0x%" PRIx64, v);
    return buf;
}

uint64_t parsePrefixedHex(const std::string& s, const char* prefix, size_t prefixLen, const char* what) {
    uint64_t v;
    if (s.compare(0, prefixLen, prefix) != 0 || !parseU64(s, prefixLen, s.size(), v, true))
        fail(std::string("invalid ") + what, s);
    return v;
}

// ---------------------------------------------------------------- enums

struct EnumIndex {
    std::unordered_map<std::string, int32_t> byName;
};

struct Indexes {
    std::unordered_map<const sai_enum_metadata_t*, EnumIndex> enums;
    std::unordered_map<std::string, const sai_attr_metadata_t*> attrs;
};

const Indexes& indexes() {
    static const Indexes* idx = [] {
        auto* i = new Indexes();
        for (size_t e = 0; e < sai_metadata_all_enums_count; ++e) {
            const sai_enum_metadata_t* m = sai_metadata_all_enums[e];
            EnumIndex& ei = i->enums[m];
            for (size_t v = 0; v < m->valuescount; ++v) ei.byName.emplace(m->valuesnames[v], m->values[v]);
            if (m->ignorevaluesnames)
                for (size_t v = 0; m->ignorevaluesnames[v]; ++v)
                    ei.byName.emplace(m->ignorevaluesnames[v], m->ignorevalues[v]);
        }
        auto addType = [i](const sai_object_type_info_t* info) {
            if (!info) return;
            for (size_t a = 0; info->attrmetadata[a]; ++a)
                i->attrs.emplace(info->attrmetadata[a]->attridname, info->attrmetadata[a]);
        };
        for (size_t t = 0; t < SAI_OBJECT_TYPE_MAX; ++t) addType(sai_metadata_all_object_type_infos[t]);
        for (size_t t = 0; t < sai_metadata_all_extension_object_type_infos_count; ++t)
            addType(sai_metadata_all_extension_object_type_infos[t]);
        return i;
    }();
    return *idx;
}

const char* enumName(const sai_enum_metadata_t* meta, int32_t value) {
    // Values are mostly dense from 0, so try the index first.
    if (value >= 0 && static_cast<size_t>(value) < meta->valuescount && meta->values[value] == value)
        return meta->valuesnames[value];
    for (size_t i = 0; i < meta->valuescount; ++i)
        if (meta->values[i] == value) return meta->valuesnames[i];
    return nullptr;
}

bool isDecimal(const std::string& s) {
    if (s.empty()) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// ---------------------------------------------------------------- chardata

std::string charText(const char* data) {
    size_t n = strnlen(data, 32);
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[5];
            snprintf(buf, sizeof(buf), "\\x%02X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

void parseChar(const std::string& s, char* data) {
    char out[32];
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (n == 32) fail("character data longer than 32 bytes", s);
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            if (i + 1 < s.size() && s[i + 1] == '\\') {
                out[n++] = '\\';
                ++i;
                continue;
            }
            uint64_t v;
            if (i + 3 >= s.size() || s[i + 1] != 'x' || !parseU64(s, i + 2, i + 4, v, true) || v == 0 ||
                (v >= 0x20 && v < 0x7f && v != '\\'))
                fail("invalid escape in character data", s);
            out[n++] = static_cast<char>(v);
            i += 3;
        } else if (c < 0x20 || c >= 0x7f) {
            fail("unescaped control character in character data", s);
        } else {
            out[n++] = static_cast<char>(c);
        }
    }
    memset(data, 0, 32);
    memcpy(data, out, n);
}

// ---------------------------------------------------------------- lists

// Splits "N:rest". countOnly forms are "N:null".
uint32_t listCount(const std::string& s, std::string& rest) {
    size_t colon = s.find(':');
    uint64_t n;
    if (colon == std::string::npos || !parseU64(s, 0, colon, n, false))
        fail("invalid list (expected count:elements)", s);
    if (n > MaxListCount) fail("list count too large", s);
    rest = s.substr(colon + 1);
    return static_cast<uint32_t>(n);
}

std::vector<std::string> splitElements(const std::string& s, uint32_t count, const std::string& input) {
    std::vector<std::string> out;
    if (count == 0) {
        if (s != "null") fail("list of count 0 must be null", input);
        return out;
    }
    out.reserve(count);
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (out.size() != count) fail("list count does not match its elements", input);
    return out;
}

template <typename L, typename E, typename Ser>
std::string listText(const L& list, bool countOnly, Ser&& ser) {
    std::string out = std::to_string(list.count);
    out.push_back(':');
    if (countOnly || list.list == nullptr || list.count == 0) {
        out += "null";
        return out;
    }
    for (uint32_t i = 0; i < list.count; ++i) {
        if (i) out.push_back(',');
        out += ser(list.list[i]);
    }
    return out;
}

template <typename L, typename E, typename Par>
void parseList(const std::string& s, L& list, bool countOnly, Par&& par) {
    std::string rest;
    uint32_t n = listCount(s, rest);
    list.count = n;
    list.list = nullptr;
    if (n == 0) {
        if (rest != "null") fail("list of count 0 must be null", s);
        return;
    }
    list.list = new E[n]();
    if (rest == "null") return;
    std::vector<std::string> items = splitElements(rest, n, s);
    for (uint32_t i = 0; i < n; ++i) par(items[i], list.list[i]);
    if (countOnly) memset(static_cast<void*>(list.list), 0, sizeof(E) * n);
}

template <typename L>
void freeList(L& list) noexcept {
    delete[] list.list;
    list.list = nullptr;
}

// Lists of plain integers: decimal elements, signed as their element type is.
template <typename L>
std::string numberListText(const L& list, bool countOnly) {
    using E = std::remove_pointer_t<decltype(list.list)>;
    return listText<L, E>(list, countOnly, [](E x) { return std::to_string(x); });
}

template <typename L>
void parseNumberList(const std::string& s, L& list, bool countOnly) {
    using E = std::remove_pointer_t<decltype(list.list)>;
    parseList<L, E>(s, list, countOnly, [](const std::string& e, E& x) { x = parseNumber<E>(e); });
}

// Structured lists use JSON: {"count":"N","list":[...]} or "list":null.
template <typename L, typename E, typename Ser>
std::string jsonListText(const L& list, bool countOnly, Ser&& ser) {
    std::string out = "{\"count\":\"" + std::to_string(list.count) + "\",\"list\":";
    if (countOnly || list.list == nullptr || list.count == 0) {
        out += "null}";
        return out;
    }
    out.push_back('[');
    for (uint32_t i = 0; i < list.count; ++i) {
        if (i) out.push_back(',');
        ser(out, list.list[i]);
    }
    out += "]}";
    return out;
}

template <typename L, typename E, typename Par>
void parseJsonList(const std::string& s, L& list, bool countOnly, Par&& par) {
    json::Value v = json::parse(s);
    json::expectObject(v, 2, s);
    uint32_t n = parseUnsigned<uint32_t>(json::str(v, "count", s));
    if (n > MaxListCount) fail("list count too large", s);
    const json::Value& l = json::member(v, "list", s);
    list.count = n;
    list.list = nullptr;
    if (l.kind == json::Value::Null) {
        if (n) list.list = new E[n]();
        return;
    }
    if (l.kind != json::Value::Array || l.items.size() != n || n == 0)
        fail("list count does not match its elements", s);
    list.list = new E[n]();
    for (uint32_t i = 0; i < n; ++i) par(l.items[i], list.list[i]);
    if (countOnly) memset(static_cast<void*>(list.list), 0, sizeof(E) * n);
}

std::string enumText(int32_t v, const sai_enum_metadata_t* m) { return sai_serialize_enum(v, m); }

int32_t parseEnum(const std::string& s, const sai_enum_metadata_t* m) {
    int32_t v;
    sai_deserialize_enum(s, m, v);
    return v;
}

std::string boolText(bool b) { return b ? "true" : "false"; }

bool parseBool(const std::string& s) {
    if (s == "true") return true;
    if (s == "false") return false;
    fail("invalid bool", s);
}

std::string rangeText(int64_t a, int64_t b) { return std::to_string(a) + "," + std::to_string(b); }

template <typename T, bool Signed>
void parseRange(const std::string& s, T& lo, T& hi) {
    size_t comma = s.find(',');
    if (comma == std::string::npos) fail("invalid range (expected min,max)", s);
    std::string a = s.substr(0, comma), b = s.substr(comma + 1);
    if (Signed) {
        lo = static_cast<T>(parseSigned<int32_t>(a));
        hi = static_cast<T>(parseSigned<int32_t>(b));
    } else {
        lo = static_cast<T>(parseUnsigned<uint32_t>(a));
        hi = static_cast<T>(parseUnsigned<uint32_t>(b));
    }
}

// ---------------------------------------------------------------- structured elements

void qosParamsJson(std::string& out, const sai_qos_map_params_t& p) {
    out += "{\"color\":";
    json::appendString(out, enumText(p.color, &sai_metadata_enum_sai_packet_color_t));
    out += ",\"dot1p\":\"" + std::to_string(p.dot1p) + "\",\"dscp\":\"" + std::to_string(p.dscp) + "\",\"fc\":\"" +
           std::to_string(p.fc) + "\",\"mpls_exp\":\"" + std::to_string(p.mpls_exp) + "\",\"pg\":\"" +
           std::to_string(p.pg) + "\",\"prio\":\"" + std::to_string(p.prio) + "\",\"qidx\":\"" +
           std::to_string(p.queue_index) + "\",\"tc\":\"" + std::to_string(p.tc) + "\"}";
}

void parseQosParams(const json::Value& v, const std::string& in, sai_qos_map_params_t& p) {
    json::expectObject(v, 9, in);
    p.color = parseEnum(json::str(v, "color", in), &sai_metadata_enum_sai_packet_color_t);
    p.dot1p = parseUnsigned<uint8_t>(json::str(v, "dot1p", in));
    p.dscp = parseUnsigned<uint8_t>(json::str(v, "dscp", in));
    p.fc = parseUnsigned<uint8_t>(json::str(v, "fc", in));
    p.mpls_exp = parseUnsigned<uint8_t>(json::str(v, "mpls_exp", in));
    p.pg = parseUnsigned<uint8_t>(json::str(v, "pg", in));
    p.prio = parseUnsigned<uint8_t>(json::str(v, "prio", in));
    p.queue_index = parseUnsigned<uint8_t>(json::str(v, "qidx", in));
    p.tc = parseUnsigned<uint8_t>(json::str(v, "tc", in));
}

void qosMapJson(std::string& out, const sai_qos_map_t& m) {
    out += "{\"key\":";
    qosParamsJson(out, m.key);
    out += ",\"value\":";
    qosParamsJson(out, m.value);
    out += "}";
}

void parseQosMap(const json::Value& v, const std::string& in, sai_qos_map_t& m) {
    json::expectObject(v, 2, in);
    parseQosParams(json::member(v, "key", in), in, m.key);
    parseQosParams(json::member(v, "value", in), in, m.value);
}

void natKeyJson(std::string& out, sai_ip4_t src, sai_ip4_t dst, uint8_t proto, uint16_t l4s, uint16_t l4d) {
    out += "{\"dst_ip\":\"" + ip4Text(dst) + "\",\"l4_dst_port\":\"" + std::to_string(l4d) + "\",\"l4_src_port\":\"" +
           std::to_string(l4s) + "\",\"proto\":\"" + std::to_string(proto) + "\",\"src_ip\":\"" + ip4Text(src) + "\"}";
}

template <typename K>
void parseNatKey(const json::Value& v, const std::string& in, K& k) {
    json::expectObject(v, 5, in);
    parseIp4(json::str(v, "dst_ip", in), k.dst_ip);
    k.l4_dst_port = parseUnsigned<uint16_t>(json::str(v, "l4_dst_port", in));
    k.l4_src_port = parseUnsigned<uint16_t>(json::str(v, "l4_src_port", in));
    k.proto = parseUnsigned<uint8_t>(json::str(v, "proto", in));
    parseIp4(json::str(v, "src_ip", in), k.src_ip);
}

// ---------------------------------------------------------------- ACL data

// The value type inside an ACL field or action type; any other type is unsupported.
sai_attr_value_type_t aclSubType(sai_attr_value_type_t t, bool& field) {
#define F(x) \
    { SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_##x, SAI_ATTR_VALUE_TYPE_##x }
#define A(x) \
    { SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_##x, SAI_ATTR_VALUE_TYPE_##x }
    static const std::pair<sai_attr_value_type_t, sai_attr_value_type_t> fields[] = {
        F(BOOL),   F(UINT8), F(INT8), F(UINT16), F(INT16),     F(UINT32),      F(INT32),
        F(UINT64), F(MAC),   F(IPV4), F(IPV6),   F(OBJECT_ID), F(OBJECT_LIST), F(UINT8_LIST)};
    static const std::pair<sai_attr_value_type_t, sai_attr_value_type_t> actions[] = {
        A(BOOL), A(UINT8), A(INT8), A(UINT16),     A(INT16),     A(UINT32),     A(INT32),
        A(MAC),  A(IPV4),  A(IPV6), A(IP_ADDRESS), A(OBJECT_ID), A(OBJECT_LIST)};
#undef A
#undef F
    for (const auto& [outer, inner] : fields)
        if (outer == t) {
            field = true;
            return inner;
        }
    for (const auto& [outer, inner] : actions)
        if (outer == t) {
            field = false;
            return inner;
        }
    throw std::invalid_argument("unsupported attribute value type " + std::to_string(t));
}

// ACL field data/mask and action parameters share the union layout of
// sai_attribute_value_t at offset 0, so the scalar codec serves them.
static_assert(offsetof(sai_acl_field_data_data_t, u8) == 0, "layout");

std::string scalarText(sai_attr_value_type_t base, const sai_enum_metadata_t* em, const void* p, bool countOnly) {
    sai_attribute_value_t v;
    memset(&v, 0, sizeof(v));
    size_t sz = base == SAI_ATTR_VALUE_TYPE_IP_ADDRESS ? sizeof(sai_ip_address_t) : sizeof(sai_acl_field_data_data_t);
    memcpy(&v, p, std::min(sz, sizeof(v)));
    return mervash::codec::serializeValue(base, em, v, countOnly);
}

void parseScalar(const std::string& s, sai_attr_value_type_t base, const sai_enum_metadata_t* em, void* p, size_t size,
                 bool countOnly) {
    sai_attribute_value_t v;
    memset(&v, 0, sizeof(v));
    mervash::codec::deserializeValue(s, base, em, v, countOnly);
    memcpy(p, &v, size);
}

}  // namespace

// ==================================================================== public scalars

std::string sai_serialize_number(uint64_t number, bool hex) { return hex ? hexText(number) : std::to_string(number); }

std::string sai_serialize_number(int64_t number) { return std::to_string(number); }

void sai_deserialize_number(const std::string& s, uint64_t& number, bool hex) {
    if (hex) {
        number = parsePrefixedHex(s, "0x", 2, "hex number");
        return;
    }
    uint64_t v;
    if (!parseU64(s, 0, s.size(), v, false)) fail("invalid number", s);
    number = v;
}

void sai_deserialize_number(const std::string& s, uint32_t& number, bool hex) {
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
    uint64_t v = 0;
    for (size_t i = 6; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9')
            v = (v << 4) | static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = (v << 4) | static_cast<uint64_t>(c - 'a' + 10);
        else
            fail("invalid object id", s);
    }
    oid = v;
}

// ==================================================================== enums

std::string sai_serialize_enum(int32_t value, const sai_enum_metadata_t* meta) {
    if (meta == nullptr) return std::to_string(value);
    if (const char* n = enumName(meta, value)) return n;
    if (meta->containsflags && value != 0) {
        std::string out;
        uint32_t rest = static_cast<uint32_t>(value);
        for (size_t i = 0; i < meta->valuescount && rest; ++i) {
            uint32_t f = static_cast<uint32_t>(meta->values[i]);
            if (f && (rest & f) == f) {
                if (!out.empty()) out.push_back('|');
                out += meta->valuesnames[i];
                rest &= ~f;
            }
        }
        if (rest == 0) return out;
    }
    // Values the metadata does not know keep their number.
    return std::to_string(value);
}

void sai_deserialize_enum(const std::string& s, const sai_enum_metadata_t* meta, int32_t& value) {
    if (meta == nullptr) {
        value = parseSigned<int32_t>(s);
        return;
    }
    const auto& idx = indexes().enums.at(meta).byName;
    auto it = idx.find(s);
    if (it != idx.end()) {
        value = it->second;
        return;
    }
    if (meta->containsflags && s.find('|') != std::string::npos) {
        int32_t v = 0;
        size_t start = 0;
        for (;;) {
            size_t bar = s.find('|', start);
            auto f = idx.find(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (f == idx.end()) fail(std::string("unknown value of ") + meta->name, s);
            v |= f->second;
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        value = v;
        return;
    }
    if (isDecimal(s)) {
        value = parseSigned<int32_t>(s);
        return;
    }
    fail(std::string("unknown value of ") + meta->name, s);
}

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
    return sai_serialize_enum(static_cast<int32_t>(type), &sai_metadata_enum_sai_object_type_t);
}

void sai_deserialize_object_type(const std::string& s, sai_object_type_t& type) {
    // Object types are names only: a number is not a type a key may carry.
    const auto& idx = indexes().enums.at(&sai_metadata_enum_sai_object_type_t).byName;
    auto it = idx.find(s);
    if (it == idx.end()) fail("unknown object type", s);
    type = static_cast<sai_object_type_t>(it->second);
}

std::string sai_serialize_redis_communication_mode(sai_redis_communication_mode_t mode) {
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

std::string sai_serialize_status(sai_status_t status) {
    if (const char* n = enumName(&sai_metadata_enum_sai_status_t, status)) return n;
    for (const sai_status_range_t* r = sai_metadata_status_ranges; r->prefix; ++r)
        if (status <= r->base && status > r->base - 0x10000)
            return std::string(r->prefix) + std::to_string(r->base - status);
    return std::to_string(status);
}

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
        if (s.compare(0, n, r->prefix) == 0 && parseU64(s, n, s.size(), i, false) && i <= 0xffff &&
            (s.size() == n + 1 || s[n] != '0')) {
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

void sai_deserialize_attr_id(const std::string& s, const sai_attr_metadata_t*& meta) {
    const auto& idx = indexes().attrs;
    auto it = idx.find(s);
    if (it == idx.end()) fail("unknown attribute id", s);
    meta = it->second;
}

extern "C" const sai_attr_metadata_t* sai_metadata_get_attr_metadata_by_attr_id_name(const char* name) {
    if (name == nullptr) return nullptr;
    const auto& idx = indexes().attrs;
    auto it = idx.find(name);
    return it == idx.end() ? nullptr : it->second;
}

std::string sai_serialize_qos_map_item(const sai_qos_map_t& item) {
    std::string out;
    qosMapJson(out, item);
    return out;
}

namespace mervash {
namespace codec {

std::string serializeValue(sai_attr_value_type_t type, const sai_enum_metadata_t* em, const sai_attribute_value_t& v,
                           bool countOnly) {
    switch (type) {
        case SAI_ATTR_VALUE_TYPE_BOOL:
            return boolText(v.booldata);
        case SAI_ATTR_VALUE_TYPE_CHARDATA:
            return charText(v.chardata);
        case SAI_ATTR_VALUE_TYPE_UINT8:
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
            return em ? enumText(v.s32, em) : std::to_string(v.s32);
        case SAI_ATTR_VALUE_TYPE_UINT64:
            return std::to_string(v.u64);
        case SAI_ATTR_VALUE_TYPE_INT64:
            return std::to_string(v.s64);
        case SAI_ATTR_VALUE_TYPE_POINTER:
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
        case SAI_ATTR_VALUE_TYPE_TIMESPEC:
            return "{\"tv_nsec\":\"" + std::to_string(v.timespec.tv_nsec) + "\",\"tv_sec\":\"" +
                   std::to_string(v.timespec.tv_sec) + "\"}";
        case SAI_ATTR_VALUE_TYPE_NAT_ENTRY_DATA: {
            std::string out = "{\"key\":";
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
        default:
            break;
    }
    bool field;
    sai_attr_value_type_t base = aclSubType(type, field);
    if (field) {
        const sai_acl_field_data_t& f = v.aclfield;
        if (!f.enable) return "disabled";
        switch (base) {
            case SAI_ATTR_VALUE_TYPE_BOOL:
                return boolText(f.data.booldata);
            case SAI_ATTR_VALUE_TYPE_OBJECT_ID:
                return sai_serialize_object_id(f.data.oid);
            case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
                return scalarText(base, nullptr, &f.data, countOnly);
            case SAI_ATTR_VALUE_TYPE_INT32:
                // The mask of an enum field is a plain number.
                return scalarText(base, em, &f.data, countOnly) + "&mask:" + hexText(static_cast<uint32_t>(f.mask.s32));
            default:
                return scalarText(base, nullptr, &f.data, countOnly) +
                       "&mask:" + scalarText(base, nullptr, &f.mask, countOnly);
        }
    }
    const sai_acl_action_data_t& a = v.aclaction;
    if (!a.enable) return "disabled";
    return scalarText(base, em, &a.parameter, countOnly);
}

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
        case SAI_ATTR_VALUE_TYPE_UINT16_RANGE_LIST:
            freeList(v.u16rangelist);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_LIST:
            freeList(v.aclfield.data.objlist);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_UINT8_LIST:
            freeList(v.aclfield.data.u8list);
            freeList(v.aclfield.mask.u8list);
            break;
        case SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_LIST:
            freeList(v.aclaction.parameter.objlist);
            break;
        default:
            break;
    }
}

namespace {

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
            v.s32 = em ? parseEnum(s, em) : parseSigned<int32_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_UINT64:
            v.u64 = parseUnsigned<uint64_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_INT64:
            v.s64 = parseSigned<int64_t>(s);
            return;
        case SAI_ATTR_VALUE_TYPE_POINTER:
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
                if (x > 4095) fail("VLAN ID out of range", e);
            });
            return;
        case SAI_ATTR_VALUE_TYPE_QOS_MAP_LIST:
            parseJsonList<sai_qos_map_list_t, sai_qos_map_t>(
                s, v.qosmap, countOnly, [&s](const json::Value& j, sai_qos_map_t& m) { parseQosMap(j, s, m); });
            return;
        case SAI_ATTR_VALUE_TYPE_ACL_CAPABILITY: {
            json::Value j = json::parse(s);
            json::expectObject(j, 2, s);
            v.aclcapability.is_action_list_mandatory = parseBool(json::str(j, "is_action_list_mandatory", s));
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
    sai_attr_value_type_t base = aclSubType(type, field);
    if (s == "disabled") {
        if (field)
            v.aclfield.enable = false;
        else
            v.aclaction.enable = false;
        return;
    }
    if (!field) {
        v.aclaction.enable = true;
        parseScalar(s, base, em, &v.aclaction.parameter, sizeof(v.aclaction.parameter), countOnly);
        return;
    }
    sai_acl_field_data_t& f = v.aclfield;
    f.enable = true;
    if (base == SAI_ATTR_VALUE_TYPE_BOOL || base == SAI_ATTR_VALUE_TYPE_OBJECT_ID ||
        base == SAI_ATTR_VALUE_TYPE_OBJECT_LIST) {
        parseScalar(s, base, em, &f.data, sizeof(f.data), countOnly);
        return;
    }
    size_t amp = s.find("&mask:");
    if (amp == std::string::npos) fail("ACL field without &mask:", s);
    std::string data = s.substr(0, amp), mask = s.substr(amp + 6);
    if (base == SAI_ATTR_VALUE_TYPE_INT32) {
        parseScalar(data, base, em, &f.data, sizeof(f.data), countOnly);
        f.mask.s32 = static_cast<int32_t>(parseUnsigned<uint32_t>(mask));
        return;
    }
    parseScalar(data, base, nullptr, &f.data, sizeof(f.data), countOnly);
    if (base == SAI_ATTR_VALUE_TYPE_UINT8_LIST) {
        // The data list is already ours; release it should the mask fail.
        try {
            parseScalar(mask, base, nullptr, &f.mask, sizeof(f.mask), countOnly);
        } catch (...) {
            delete[] f.data.u8list.list;
            f.data.u8list.list = nullptr;
            throw;
        }
        if (f.mask.u8list.count != f.data.u8list.count) fail("ACL field mask count differs from data count", s);
        return;
    }
    parseScalar(mask, base, nullptr, &f.mask, sizeof(f.mask), countOnly);
}

}  // namespace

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

std::string sai_serialize_attr_value(const sai_attr_metadata_t& meta, const sai_attribute_t& attr, bool countOnly) {
    return mervash::codec::serializeValue(meta.attrvaluetype, meta.enummetadata, attr.value, countOnly);
}

void sai_deserialize_attr_value(const std::string& s, const sai_attr_metadata_t& meta, sai_attribute_t& attr,
                                bool countOnly) {
    sai_attribute_value_t v;
    memset(&v, 0, sizeof(v));
    mervash::codec::guarded(meta.attridname, s, [&] {
        mervash::codec::deserializeValue(s, meta.attrvaluetype, meta.enummetadata, v, countOnly);
    });
    attr.value = v;
}

void sai_deserialize_free_attribute_value(sai_attr_value_type_t type, sai_attribute_t& attr) {
    mervash::codec::freeValue(type, attr.value);
}
