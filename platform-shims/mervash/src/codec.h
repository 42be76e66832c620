#pragma once

// Shared internals of the text forms.

#include "json.h"

#include <sai_serialize.h>

#include <cstring>
#include <string>

namespace mervash {
namespace codec {

[[noreturn]] inline void fail(const std::string& what, const std::string& input) { json::fail(what, input); }

// Upper bound on an element count taken from a text, so a hostile count
// cannot make us allocate without bound.
constexpr uint32_t MaxListCount = 1u << 20;

// Value of one value type, in or out of a sai_attribute_value_t. enumMeta is
// the enum of INT32 (list) values, or null.
std::string serializeValue(sai_attr_value_type_t type, const sai_enum_metadata_t* enumMeta,
                           const sai_attribute_value_t& value, bool countOnly);
// Fills value (zeroed by the caller); on failure frees what it allocated and throws.
void deserializeValue(const std::string& s, sai_attr_value_type_t type, const sai_enum_metadata_t* enumMeta,
                      sai_attribute_value_t& value, bool countOnly);
void freeValue(sai_attr_value_type_t type, sai_attribute_value_t& value) noexcept;

// Digits of s[begin, end) as a decimal or hex number; false when there are
// none, any is not a digit, or the value does not fit 64 bits.
bool parseU64(const std::string& s, size_t begin, size_t end, uint64_t& out, bool hex);

// Address texts ("AA:BB:..." MACs, dotted and colon forms, "addr/len"
// prefixes); the parsers throw std::invalid_argument naming the input.
std::string macText(const uint8_t* mac);
void parseMac(const std::string& s, uint8_t* mac);
std::string ip4Text(sai_ip4_t ip);
void parseIp4(const std::string& s, sai_ip4_t& ip);
std::string ip6Text(const uint8_t* ip);
void parseIp6(const std::string& s, uint8_t* ip);
std::string ipText(const sai_ip_address_t& ip);
void parseIp(const std::string& s, sai_ip_address_t& ip);
std::string prefixText(const sai_ip_prefix_t& p);
void parsePrefix(const std::string& s, sai_ip_prefix_t& p);

// Entries by their object-type information.
void serializeEntryJson(std::string& out, const sai_object_type_info_t& info, const void* entry);
void deserializeEntryJson(const json::Value& v, const std::string& input, const sai_object_type_info_t& info,
                          void* entry);
// The text serializeEntryJson writes (members in name order, plain strings
// without escapes, nothing in between) read in place from s[begin...], each
// value through the same value parser and in the same order as the JSON
// path, so results and value errors are the same. False for any other text,
// with entry untouched: it goes to the JSON parser, which names the fault.
bool deserializeCanonicalEntry(const std::string& s, size_t begin, const sai_object_type_info_t& info, void* entry);
std::string serializeEntry(sai_object_type_t type, const void* entry);
void deserializeEntry(const std::string& s, sai_object_type_t type, void* entry);

// Runs fn; any std::exception becomes std::invalid_argument naming what was
// being read and the whole input.
template <typename Fn>
inline void guarded(const char* what, const std::string& input, Fn&& fn) {
    try {
        fn();
    } catch (const std::invalid_argument& e) {
        if (std::strstr(e.what(), input.c_str()) != nullptr) throw;
        throw std::invalid_argument(std::string("failed to deserialize ") + what + " '" + input + "': " + e.what());
    } catch (const std::exception& e) {
        throw std::invalid_argument(std::string("failed to deserialize ") + what + " '" + input + "': " + e.what());
    }
}

}  // namespace codec
}  // namespace mervash
