// Helpers shared by the serialising and parsing halves of the value codec:
// numbers, enums, char data, lists and structured list elements.

#pragma once

#include <arpa/inet.h>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include "codec.h"

namespace mervash {
namespace codec {
namespace text {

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
using mervash::codec::parseU64;

// ---------------------------------------------------------------- numbers

template <typename T>
T parseUnsigned(const std::string& s) {
    uint64_t v;
    // Hex needs at least one character after "0x", and then parsing starts at index 2: "0x1F"
    // gives 31. A bare "0x" is handed to the decimal parser instead.
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // The range check comes after the 64-bit parse, so "256" for uint8_t parses as 256 and fails
    // against 255. For uint64_t this comparison can't be true, leaving overflow to parseU64.
    if (!parseU64(s, hex ? 2 : 0, s.size(), v, hex) || v > std::numeric_limits<T>::max())
        fail("invalid or out-of-range unsigned number", s);
    return static_cast<T>(v);
}

// Reads decimals only, with an optional leading minus; hex is not recognised here, unlike in
// parseUnsigned. The magnitude is parsed unsigned first so that the lowest value of T, whose
// magnitude doesn't fit T, can still be read.
template <typename T>
T parseSigned(const std::string& s) {
    bool neg = !s.empty() && s[0] == '-';
    uint64_t v;
    if (!parseU64(s, neg ? 1 : 0, s.size(), v, false)) fail("invalid signed number", s);
    using L = std::numeric_limits<T>;
    if (neg) {
        // The negative side reaches one further than the positive: for int8_t the limit is 127 +
        // 1, so "-128" passes and "-129" fails.
        if (v > static_cast<uint64_t>(L::max()) + 1) fail("signed number out of range", s);
        // Subtracting 1 before negating avoids overflow at the int64_t minimum. With v = 128 this
        // is -(127) - 1 = -128; with "-0", v - 1 wraps to all ones, reads as -1, and 1 - 1 gives
        // 0.
        return static_cast<T>(-static_cast<int64_t>(v - 1) - 1);
    }
    if (v > static_cast<uint64_t>(L::max())) fail("signed number out of range", s);
    return static_cast<T>(v);
}

// Picks the parser by the signedness of T, so elements of unsigned lists may be written in hex
// while those of signed lists must be decimal.
template <typename T>
T parseNumber(const std::string& s) {
    if constexpr (std::is_signed<T>::value)
        return parseSigned<T>(s);
    else
        return parseUnsigned<T>(s);
}

// "0x" and lowercase digits without leading zeros; by hand, since object
// IDs are written by the hundred thousand when views are loaded.
inline std::string hexText(uint64_t v) {
    // 18 characters hold "0x" and the 16 digits of a full 64-bit value. There is no terminator,
    // because the string is built from the range p to end.
    char buf[18];
    char* end = buf + sizeof buf;
    char* p = end;
    // Digits are filled in from the back, lowest first: 0x1f stores 'f', then '1', then the
    // prefix. Testing after the body makes zero come out as "0x0" rather than an empty number.
    do {
        *--p = "0123456789abcdef"[v & 0xf];
        v >>= 4;
    } while (v != 0);
    *--p = 'x';
    *--p = '0';
    return std::string(p, end);
}

// prefixLen must be the exact length of prefix, since it is both the span compared and the index
// where the digits start. Text shorter than the prefix fails the comparison, so parseU64 isn't
// reached.
inline uint64_t parsePrefixedHex(const std::string& s, const char* prefix, size_t prefixLen, const char* what) {
    uint64_t v;
    if (s.compare(0, prefixLen, prefix) != 0 || !parseU64(s, prefixLen, s.size(), v, true))
        fail(std::string("invalid ") + what, s);
    return v;
}

// ---------------------------------------------------------------- enums

struct EnumIndex {
    std::unordered_map<std::string, int32_t> byName;
};

// Lookup tables from text to SAI metadata: enums is keyed by the metadata pointer, so equal names
// in different enums don't clash, and attrs by the attribute's ID name.
struct Indexes {
    std::unordered_map<const sai_enum_metadata_t*, EnumIndex> enums;
    std::unordered_map<std::string, const sai_attr_metadata_t*> attrs;
};

inline const Indexes& indexes() {
    // Built on the first call; the language makes initialisation of a local static thread-safe,
    // and the tables are only read afterwards. The object is never deleted, so it stays usable
    // while other statics are destroyed at exit.
    static const Indexes* idx = [] {
        auto* i = new Indexes();
        for (size_t e = 0; e < sai_metadata_all_enums_count; ++e) {
            const sai_enum_metadata_t* m = sai_metadata_all_enums[e];
            EnumIndex& ei = i->enums[m];
            // emplace keeps the first entry for a name, so the ignored names added below can't
            // replace a regular one. That list has no count and ends at a null name.
            for (size_t v = 0; v < m->valuescount; ++v) ei.byName.emplace(m->valuesnames[v], m->values[v]);
            if (m->ignorevaluesnames)
                for (size_t v = 0; m->ignorevaluesnames[v]; ++v)
                    ei.byName.emplace(m->ignorevaluesnames[v], m->ignorevalues[v]);
        }
        auto addType = [i](const sai_object_type_info_t* info) {
            // Null entries in the type tables are skipped here, so both loops below can walk their
            // whole range.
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

// Returns null when no regular value matches; ignored values are not searched. With values {0, 1,
// 4096}, 1 is found directly at index 1, while 4096 is beyond the count of 3 and is found by the
// scan at index 2.
inline const char* enumName(const sai_enum_metadata_t* meta, int32_t value) {
    // Values are mostly dense from 0, so try the index first.
    if (value >= 0 && static_cast<size_t>(value) < meta->valuescount && meta->values[value] == value)
        return meta->valuesnames[value];
    for (size_t i = 0; i < meta->valuescount; ++i)
        if (meta->values[i] == value) return meta->valuesnames[i];
    return nullptr;
}

// Checks form, not range: "-5" passes, while an empty string, "-" alone and "+5" don't, and a
// number too long for any integer type still passes.
inline bool isDecimal(const std::string& s) {
    if (s.empty()) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// ---------------------------------------------------------------- chardata

inline std::string charText(const char* data) {
    // A full 32-byte field has no terminating zero, so the length has to be capped instead of
    // relying on strlen.
    size_t n = strnlen(data, 32);
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Where char is signed, a byte such as 0x80 would be negative and print as FFFFFF80; going
        // through unsigned char keeps the escape at two digits.
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            // Five bytes fit the backslash, the 'x', two digits and the terminator.
            char buf[5];
            snprintf(buf, sizeof(buf), "\\x%02X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Undoes charText. Bytes are decoded into a local buffer, so data stays unchanged if a later
// character is bad.
inline void parseChar(const std::string& s, char* data) {
    char out[32];
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Tested before decoding more, so exactly 32 bytes pass and anything after them fails. The
        // limit is on decoded bytes: the text may be four times as long when all are escaped.
        if (n == 32) fail("character data longer than 32 bytes", s);
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            if (i + 1 < s.size() && s[i + 1] == '\\') {
                out[n++] = '\\';
                ++i;
                continue;
            }
            uint64_t v;
            // An escape needs four characters in range, and printable bytes must be written
            // plainly: "\x0A" is accepted and "\x41" is not. The backslash is the exception and
            // may be "\x5C". A zero byte is refused because charText would stop there.
            if (i + 3 >= s.size() || s[i + 1] != 'x' || !parseU64(s, i + 2, i + 4, v, true) || v == 0 ||
                (v >= 0x20 && v < 0x7f && v != '\\'))
                fail("invalid escape in character data", s);
            out[n++] = static_cast<char>(v);
            // Together with the loop's own increment this moves past the four characters of the
            // escape.
            i += 3;
        } else if (c < 0x20 || c >= 0x7f) {
            fail("unescaped control character in character data", s);
        } else {
            out[n++] = static_cast<char>(c);
        }
    }
    // Zeroing the whole field first ends shorter text and clears old bytes. With n = 32 no
    // terminator remains, which charText allows for.
    memset(data, 0, 32);
    memcpy(data, out, n);
}

// ---------------------------------------------------------------- lists

// Splits "N:rest". countOnly forms are "N:null".
inline uint32_t listCount(const std::string& s, std::string& rest) {
    // Only the first colon splits, so elements may contain colons themselves: "1:2001:db8::1"
    // gives count 1 and rest "2001:db8::1".
    size_t colon = s.find(':');
    uint64_t n;
    if (colon == std::string::npos || !parseU64(s, 0, colon, n, false))
        fail("invalid list (expected count:elements)", s);
    // The cap is applied before parseList allocates, so a short text with a huge count can't
    // request a huge array.
    if (n > MaxListCount) fail("list count too large", s);
    rest = s.substr(colon + 1);
    return static_cast<uint32_t>(n);
}

inline std::vector<std::string> splitElements(const std::string& s, uint32_t count, const std::string& input) {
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
    // Empty pieces count as elements: "1,2," splits into three, the last one empty, and so fails
    // for a count of 2.
    if (out.size() != count) fail("list count does not match its elements", input);
    return out;
}

template <typename L, typename E, typename Ser>
std::string listText(const L& list, bool countOnly, Ser&& ser) {
    std::string out = std::to_string(list.count);
    out.push_back(':');
    // A null array with a nonzero count is written like the countOnly form, such as "4:null", so
    // the reader still learns the size.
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

// Reads "count:elements" into a new array that the list then owns. "3:null" gives count 3 with
// three zeroed elements, while "0:null" gives a null pointer. par receives the text of one element
// and the slot to fill.
template <typename L, typename E, typename Par>
void parseList(const std::string& s, L& list, bool countOnly, Par&& par) {
    std::string rest;
    uint32_t n = listCount(s, rest);
    list.count = n;
    // Any earlier pointer is dropped, not freed, so the list must not own an array on entry.
    list.list = nullptr;
    if (n == 0) {
        if (rest != "null") fail("list of count 0 must be null", s);
        return;
    }
    // Stored in the list before any element is parsed, so that when par throws, the catch in
    // deserializeValue can reach the array through the value.
    list.list = new E[n]();
    if (rest == "null") return;
    std::vector<std::string> items = splitElements(rest, n, s);
    for (uint32_t i = 0; i < n; ++i) par(items[i], list.list[i]);
    // Elements are parsed even for countOnly, so malformed ones are still refused; the contents
    // are then wiped and just the count and the room remain.
    if (countOnly) memset(static_cast<void*>(list.list), 0, sizeof(E) * n);
}

// Safe to call twice or on a null list, because deleting null does nothing and the pointer is
// cleared. The count is left as it was.
template <typename L>
void freeList(L& list) noexcept {
    delete[] list.list;
    list.list = nullptr;
}

// Lists of plain integers: decimal elements, signed as their element type is.
template <typename L>
std::string numberListText(const L& list, bool countOnly) {
    using E = std::remove_pointer_t<decltype(list.list)>;
    // to_string promotes 8-bit elements to int, so they come out as numbers and not as characters.
    return listText<L, E>(list, countOnly, [](E x) { return std::to_string(x); });
}

// Takes the element type from the list's own pointer, so the range check in parseNumber fits the
// list: "1:300" fails for 8-bit elements and passes for 16-bit ones.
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
        // Here ser appends to out itself, whereas the one given to listText returns a string.
        ser(out, list.list[i]);
    }
    out += "]}";
    return out;
}

// The JSON counterpart of parseList, with the same ownership and countOnly rules. The count is a
// quoted string, and par gets a parsed JSON value instead of text.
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
        // A null list with a nonzero count still gets zeroed room for n elements; with a count of
        // 0 the pointer stays null.
        if (n) list.list = new E[n]();
        return;
    }
    // An empty array is refused even for count 0, since jsonListText writes that case as null.
    if (l.kind != json::Value::Array || l.items.size() != n || n == 0)
        fail("list count does not match its elements", s);
    list.list = new E[n]();
    for (uint32_t i = 0; i < n; ++i) par(l.items[i], list.list[i]);
    if (countOnly) memset(static_cast<void*>(list.list), 0, sizeof(E) * n);
}

inline std::string enumText(int32_t v, const sai_enum_metadata_t* m) { return sai_serialize_enum(v, m); }

// Turns the output parameter into a return value so it can be used inside expressions. v has no
// initial value, so this relies on sai_deserialize_enum either setting it or throwing.
inline int32_t parseEnum(const std::string& s, const sai_enum_metadata_t* m) {
    int32_t v;
    sai_deserialize_enum(s, m, v);
    return v;
}

inline std::string boolText(bool b) { return b ? "true" : "false"; }

// Only the exact lowercase words that boolText writes are accepted; "1" or "True" fails.
inline bool parseBool(const std::string& s) {
    if (s == "true") return true;
    if (s == "false") return false;
    fail("invalid bool", s);
}

// 64-bit parameters take both signed and unsigned 32-bit bounds without loss.
inline std::string rangeText(int64_t a, int64_t b) { return std::to_string(a) + "," + std::to_string(b); }

template <typename T, bool Signed>
void parseRange(const std::string& s, T& lo, T& hi) {
    size_t comma = s.find(',');
    if (comma == std::string::npos) fail("invalid range (expected min,max)", s);
    // Splits at the first comma, so "1,2,3" passes "2,3" on as the upper bound. No order between
    // the two bounds is checked.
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

inline void qosParamsJson(std::string& out, const sai_qos_map_params_t& p) {
    // The numbers are quoted because parseQosParams reads each member as a string. The member
    // names here and there must match, including "qidx" for queue_index.
    out += "{\"color\":";
    json::appendString(out, enumText(p.color, &sai_metadata_enum_sai_packet_color_t));
    out += ",\"dot1p\":\"" + std::to_string(p.dot1p) + "\",\"dscp\":\"" + std::to_string(p.dscp) + "\",\"fc\":\"" +
           std::to_string(p.fc) + "\",\"mpls_exp\":\"" + std::to_string(p.mpls_exp) + "\",\"pg\":\"" +
           std::to_string(p.pg) + "\",\"prio\":\"" + std::to_string(p.prio) + "\",\"qidx\":\"" +
           std::to_string(p.queue_index) + "\",\"tc\":\"" + std::to_string(p.tc) + "\"}";
}

inline void parseQosParams(const json::Value& v, const std::string& in, sai_qos_map_params_t& p) {
    // Nine members: the colour and eight numbers, each of which must fit 8 bits.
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

inline void qosMapJson(std::string& out, const sai_qos_map_t& m) {
    out += "{\"key\":";
    qosParamsJson(out, m.key);
    out += ",\"value\":";
    qosParamsJson(out, m.value);
    out += "}";
}

// Key and value share one layout with the full set of nine parameters, so fields that don't matter
// to a given map must still be present.
inline void parseQosMap(const json::Value& v, const std::string& in, sai_qos_map_t& m) {
    json::expectObject(v, 2, in);
    parseQosParams(json::member(v, "key", in), in, m.key);
    parseQosParams(json::member(v, "value", in), in, m.value);
}

// Source comes before destination in the parameters but after it in the output. Neighbouring
// parameters share a type, so swapping them at a call would compile unnoticed.
inline void natKeyJson(std::string& out, sai_ip4_t src, sai_ip4_t dst, uint8_t proto, uint16_t l4s, uint16_t l4d) {
    out += "{\"dst_ip\":\"" + ip4Text(dst) + "\",\"l4_dst_port\":\"" + std::to_string(l4d) + "\",\"l4_src_port\":\"" +
           std::to_string(l4s) + "\",\"proto\":\"" + std::to_string(proto) + "\",\"src_ip\":\"" + ip4Text(src) + "\"}";
}

// Templated on the target struct so that the NAT key and its mask, which have the same five field
// names, go through the same code.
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
inline sai_attr_value_type_t aclSubType(sai_attr_value_type_t t, bool& field) {
// Each entry pairs an ACL wrapper type with its inner type, so F(BOOL) maps ACL_FIELD_DATA_BOOL to
// BOOL. The tables differ: UINT64 and UINT8_LIST exist just for fields, IP_ADDRESS just for
// actions.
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
            // field is written only on a match, so callers must not read it after the throw below.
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

inline std::string scalarText(sai_attr_value_type_t base, const sai_enum_metadata_t* em, const void* p,
                              bool countOnly) {
    sai_attribute_value_t v;
    memset(&v, 0, sizeof(v));
    // The copy length depends on the inner type because p may point at a field's data or an
    // action's parameter; an IP address takes the size of its own struct.
    size_t sz = base == SAI_ATTR_VALUE_TYPE_IP_ADDRESS ? sizeof(sai_ip_address_t) : sizeof(sai_acl_field_data_data_t);
    memcpy(&v, p, std::min(sz, sizeof(v)));
    return mervash::codec::serializeValue(base, em, v, countOnly);
}

// Parses into a full value and copies its first size bytes to p, which works because the members
// of a union start at offset 0. size must not exceed sizeof(v). When parsing throws, p is left
// unwritten.
inline void parseScalar(const std::string& s, sai_attr_value_type_t base, const sai_enum_metadata_t* em, void* p,
                        size_t size, bool countOnly) {
    sai_attribute_value_t v;
    memset(&v, 0, sizeof(v));
    mervash::codec::deserializeValue(s, base, em, v, countOnly);
    // For lists this copies the pointer and not the elements. v has no destructor, so the array
    // now belongs to whatever p points to.
    memcpy(p, &v, size);
}

}  // namespace text
}  // namespace codec
}  // namespace mervash
