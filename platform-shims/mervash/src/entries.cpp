// Entries, meta keys and the metadata lookups.

#include "codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

using mervash::codec::fail;
namespace json = mervash::json;

extern "C" {

// Finds metadata records in the constant tables and uses them to convert entry structures and
// object meta keys to text and back. An entry is handled member by member: the records give each
// field's offset, size and value type, and the value codec does the conversion. Reading first
// tries a quick pass that accepts just the exact form the writer produces, then falls back to the
// JSON parser. Both work on zeroed temporaries that are copied to the caller after success. The
// member order and the last type name read are cached between calls.
volatile sai_metadata_log_fn sai_metadata_log = nullptr;

const sai_object_type_info_t* sai_metadata_get_object_type_info(sai_object_type_t type) {
    // As an unsigned number, a negative type becomes a large one that fails both range tests, so
    // it ends in nullptr instead of indexing before the table.
    uint32_t t = static_cast<uint32_t>(type);
    if (t < SAI_OBJECT_TYPE_MAX) return sai_metadata_all_object_type_infos[t];
    // Extension types have a table of their own, indexed from the start of their range: start + 1
    // is element 1. The first test must come before the subtraction, which would wrap for a
    // smaller t.
    if (t >= SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START &&
        t - SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START < sai_metadata_all_extension_object_type_infos_count)
        return sai_metadata_all_extension_object_type_infos[t - SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START];
    return nullptr;
}

bool sai_metadata_is_object_type_valid(sai_object_type_t type) {
    return sai_metadata_get_object_type_info(type) != nullptr;
}

const sai_attr_metadata_t* sai_metadata_get_attr_metadata(sai_object_type_t type, sai_attr_id_t id) {
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(type);
    if (info == nullptr) return nullptr;
    // Lists are ascending by ID; core IDs are mostly dense.
    const sai_attr_metadata_t* const* md = info->attrmetadata;
    size_t n = info->attrmetadatalength;
    // Where the IDs run from 0 without gaps, the ID is its own index. The attrid comparison
    // catches lists with gaps, which go on to the search.
    if (id < n && md[id]->attrid == id) return md[id];
    // Finds the first record whose ID is not below the wanted one. For IDs 0, 1, 5 and a wanted 5:
    // mid = 1 moves lo to 2, mid = 2 moves hi to 2, and element 2 matches.
    size_t lo = 0, hi = n;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (md[mid]->attrid < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo equals n when every ID is smaller, so it is tested before the element is read.
    return lo < n && md[lo]->attrid == id ? md[lo] : nullptr;
}

// The result points into the caller's list and is valid only as long as that list is. If an ID
// occurs twice, the first one is returned.
const sai_attribute_t* sai_metadata_get_attr_by_id(sai_attr_id_t id, uint32_t count, const sai_attribute_t* list) {
    if (list == nullptr) return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (list[i].id == id) return &list[i];
    return nullptr;
}

const char* sai_metadata_get_enum_value_name(const sai_enum_metadata_t* meta, int value) {
    if (meta == nullptr) return nullptr;
    for (size_t i = 0; i < meta->valuescount; ++i)
        if (meta->values[i] == value) return meta->valuesnames[i];
    return nullptr;
}

void sai_metadata_update_attribute_notification_pointers(const sai_switch_notifications_t* sn, uint32_t count,
                                                         sai_attribute_t* attrs) {
    if (sn == nullptr || attrs == nullptr) return;
    // The record is a plain array of function pointers in notify-index order.
    static_assert(sizeof(sai_switch_notifications_t) == SAI_SWITCH_NOTIFICATION_COUNT * sizeof(void (*)(void)),
                  "notification record layout");
    // Lets notificationtype pick the function by index instead of a switch over member names. This
    // relies on the members standing in index order, which the size check above cannot prove.
    void (*const* fns)(void) = reinterpret_cast<void (*const*)(void)>(sn);
    for (uint32_t i = 0; i < count; ++i) {
        const sai_attr_metadata_t* md = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_SWITCH, attrs[i].id);
        // Besides ordinary values, this skips pointer attributes that are not notifications, which
        // have -1 here. Both bounds are tested because the number is used as an index next.
        if (md == nullptr || md->attrvaluetype != SAI_ATTR_VALUE_TYPE_POINTER || md->notificationtype < 0 ||
            md->notificationtype >= SAI_SWITCH_NOTIFICATION_COUNT)
            continue;
        // A NULL function in the record is copied too, and replaces whatever pointer the attribute
        // had.
        attrs[i].value.ptr = reinterpret_cast<void*>(fns[md->notificationtype]);
    }
}

}  // extern "C"

namespace {

// Struct members of each entry type in name order: the key text sorts them.
struct SortedMembers {
    std::vector<const sai_struct_member_info_t*> members;
};

// Returns the cached name-ordered members for an entry type, and throws for any other type.
// Writing and both ways of reading use this order, so the quick reader can expect the members just
// as the writer put them.
const SortedMembers& sortedMembers(const sai_object_type_info_t& info) {
    struct Cache {
        std::vector<std::pair<const sai_object_type_info_t*, SortedMembers>> byInfo;
    };
    // Built once, on first use; the language makes other threads wait for the initialisation of a
    // local static. The cache is never deleted, so the references handed out stay valid until the
    // process ends.
    static const Cache* cache = [] {
        auto* c = new Cache();
        auto add = [c](const sai_object_type_info_t* i) {
            // Skips empty table slots and object-ID types, which have no entry members to sort.
            if (!i || !i->isnonobjectid) return;
            SortedMembers sm;
            for (size_t m = 0; i->structmembers[m]; ++m) sm.members.push_back(i->structmembers[m]);
            std::sort(sm.members.begin(), sm.members.end(),
                      [](auto* a, auto* b) { return strcmp(a->membername, b->membername) < 0; });
            c->byInfo.emplace_back(i, std::move(sm));
        };
        for (size_t t = 0; t < SAI_OBJECT_TYPE_MAX; ++t) add(sai_metadata_all_object_type_infos[t]);
        for (size_t t = 0; t < sai_metadata_all_extension_object_type_infos_count; ++t)
            add(sai_metadata_all_extension_object_type_infos[t]);
        return c;
    }();
    // Compares addresses, not contents, so info must be the record from the table.
    for (const auto& e : cache->byInfo)
        if (e.first == &info) return e.second;
    throw std::invalid_argument(std::string("object type is not an entry: ") + info.objecttypename);
}

}  // namespace

namespace mervash {
namespace codec {

// Appends to out and does not clear it, which lets the meta-key writer put the type name and colon
// in front.
void serializeEntryJson(std::string& out, const sai_object_type_info_t& info, const void* entry) {
    const auto& sm = sortedMembers(info);
    out.push_back('{');
    bool first = true;
    for (const sai_struct_member_info_t* m : sm.members) {
        if (!first) out.push_back(',');
        first = false;
        json::appendString(out, m->membername);
        out.push_back(':');
        sai_attribute_value_t v;
        // The member fills only its first m->size bytes of the value, so the rest is zeroed.
        // Copying to the start works for each value type because all members of a union begin at
        // the same address.
        memset(&v, 0, sizeof(v));
        memcpy(&v, static_cast<const char*>(entry) + m->offset, m->size);
        std::string text = serializeValue(m->membervaluetype, m->isenum ? m->enummetadata : nullptr, v, false);
        if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_NAT_ENTRY_DATA)
            out += text;  // already a JSON object
        else
            json::appendString(out, text);
    }
    out.push_back('}');
}

// Writes each member to entry as soon as it is read, so an exception can leave entry partly
// filled. The callers here pass a temporary for that reason. Values are read in name order
// whatever their order in the text, which also decides which bad value is reported first.
void deserializeEntryJson(const json::Value& v, const std::string& input, const sai_object_type_info_t& info,
                          void* entry) {
    const auto& sm = sortedMembers(info);
    json::expectObject(v, sm.members.size(), input);
    for (const sai_struct_member_info_t* m : sm.members) {
        const json::Value& mv = json::member(v, m->membername, input);
        sai_attribute_value_t val;
        memset(&val, 0, sizeof(val));
        if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_NAT_ENTRY_DATA) {
            if (mv.kind != json::Value::Object)
                fail(std::string("member \"") + m->membername + "\" is not an object", input);
            // Re-serialise the sub-object and read it with the value codec.
            std::string sub = "{";
            for (size_t k = 0; k < mv.members.size(); ++k) {
                const auto& part = mv.members[k];
                // The accepted shape is exactly two levels, {"part":{"field":"value"}}, and a part
                // or field of another kind is refused before the value codec sees it.
                if (part.second.kind != json::Value::Object) fail("NAT data parts must be objects", input);
                if (k) sub.push_back(',');
                json::appendString(sub, part.first);
                sub += ":{";
                for (size_t f = 0; f < part.second.members.size(); ++f) {
                    if (part.second.members[f].second.kind != json::Value::String)
                        fail("NAT data fields must be strings", input);
                    if (f) sub.push_back(',');
                    json::appendString(sub, part.second.members[f].first);
                    sub.push_back(':');
                    // The parsed string has lost its quotes, so it is written as a JSON string
                    // again and not just appended.
                    json::appendString(sub, part.second.members[f].second.str);
                }
                sub.push_back('}');
            }
            sub.push_back('}');
            deserializeValue(sub, m->membervaluetype, nullptr, val, false);
        } else {
            if (mv.kind != json::Value::String)
                fail(std::string("member \"") + m->membername + "\" is not a string", input);
            deserializeValue(mv.str, m->membervaluetype, m->isenum ? m->enummetadata : nullptr, val, false);
        }
        // Copies only this member's bytes, so the neighbouring fields are not touched.
        memcpy(static_cast<char*>(entry) + m->offset, &val, m->size);
    }
}

// Works in two passes: the first checks the whole text and notes where each value lies, the second
// converts the values. Every return of false comes from the first pass, before entry is written.
// In the second pass a bad value throws, and the members before it have then been stored.
bool deserializeCanonicalEntry(const std::string& s, size_t begin, const sai_object_type_info_t& info, void* entry) {
    if (!info.isnonobjectid) return false;
    const auto& sm = sortedMembers(info);
    // Sizes the two position arrays on the stack. An entry type with more members is still read,
    // through the JSON parser.
    constexpr size_t kMaxMembers = 16;
    size_t count = sm.members.size();
    if (count == 0 || count > kMaxMembers) return false;
    size_t from[kMaxMembers], to[kMaxMembers];
    size_t p = begin;
    auto literal = [&](const char* text, size_t n) {
        // p moves only after a match, so it never passes the end of the text. When fewer than n
        // characters are left, compare reports a difference and does not read further.
        if (s.compare(p, n, text, n) != 0) return false;
        p += n;
        return true;
    };
    if (!literal("{", 1)) return false;
    for (size_t i = 0; i < count; ++i) {
        const sai_struct_member_info_t* m = sm.members[i];
        // This value is a nested object, not a plain string, so such entries are left to the JSON
        // parser.
        if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_NAT_ENTRY_DATA) return false;
        if ((i && !literal(",", 1)) || !literal("\"", 1) || !literal(m->membername, strlen(m->membername)) ||
            !literal("\":\"", 3))
            return false;
        // The characters the JSON parser copies as they stand.
        from[i] = p;
        while (p < s.size() && s[p] != '"' && s[p] != '\\' && static_cast<unsigned char>(s[p]) >= 0x20) ++p;
        // The run also stops at a backslash or control character, and the quote expected next then
        // fails, so escaped text goes to the JSON parser. For {"a":"x"} read from 0, from is 6 and
        // to is 7, and the closing brace brings p to 9, the length.
        to[i] = p;
        if (!literal("\"", 1)) return false;
    }
    // Text after the closing brace makes this form fail too.
    if (!literal("}", 1) || p != s.size()) return false;
    // Kept per thread so that its storage is reused from value to value. deserializeValue reads it
    // by reference, so that call must not lead back into this function.
    thread_local std::string text;
    for (size_t i = 0; i < count; ++i) {
        const sai_struct_member_info_t* m = sm.members[i];
        text.assign(s, from[i], to[i] - from[i]);
        sai_attribute_value_t val;
        memset(&val, 0, sizeof(val));
        deserializeValue(text, m->membervaluetype, m->isenum ? m->enummetadata : nullptr, val, false);
        memcpy(static_cast<char*>(entry) + m->offset, &val, m->size);
    }
    return true;
}

std::string serializeEntry(sai_object_type_t type, const void* entry) {
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(type);
    // Unknown types and types keyed by an object ID are both refused, since neither has an entry
    // structure to walk.
    if (info == nullptr || !info->isnonobjectid)
        throw std::invalid_argument("not an entry object type: " + std::to_string(type));
    std::string out;
    out.reserve(96);
    serializeEntryJson(out, *info, entry);
    return out;
}

void deserializeEntry(const std::string& s, sai_object_type_t type, void* entry) {
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(type);
    if (info == nullptr || !info->isnonobjectid)
        throw std::invalid_argument("not an entry object type: " + std::to_string(type));
    // Holds an entry of whichever type is asked for, so the caller's entry stays unchanged if
    // reading fails halfway.
    sai_object_key_entry_t tmp;
    memset(&tmp, 0, sizeof(tmp));
    guarded(info->objecttypename, s, [&] {
        if (!deserializeCanonicalEntry(s, 0, *info, &tmp)) deserializeEntryJson(json::parse(s), s, *info, &tmp);
    });
    // The number of bytes to copy is the end of the farthest member. With members at 0 (8 bytes)
    // and 8 (4 bytes) it is 12, so padding behind the last member is not written. The caller's
    // entry must have room for that much.
    size_t size = 0;
    for (size_t m = 0; info->structmembers[m]; ++m)
        size = std::max(size, info->structmembers[m]->offset + info->structmembers[m]->size);
    memcpy(entry, &tmp, size);
}

}  // namespace codec
}  // namespace mervash

// Defines a typed pair of functions for one entry type. Reading goes into a zeroed local first,
// because deserializeEntry does not write the bytes behind the last member.
#define ZUVEX_ENTRY_CODEC(name, ot, type)                                    \
    std::string sai_serialize_##name(const type& entry) {                    \
        return mervash::codec::serializeEntry(SAI_OBJECT_TYPE_##ot, &entry); \
    }                                                                        \
    void sai_deserialize_##name(const std::string& s, type& entry) {         \
        type tmp;                                                            \
        memset(&tmp, 0, sizeof(tmp));                                        \
        mervash::codec::deserializeEntry(s, SAI_OBJECT_TYPE_##ot, &tmp);     \
        entry = tmp;                                                         \
    }
// Expands the pair for each row of the entry-type table, so a type added to that table gets its
// functions without a change here.
SAI_METADATA_ENTRY_TYPES(ZUVEX_ENTRY_CODEC)
#undef ZUVEX_ENTRY_CODEC

std::string sai_serialize_object_meta_key(const sai_object_meta_key_t& key) {
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(key.objecttype);
    if (info == nullptr)
        throw std::invalid_argument("invalid object type in meta key: " + std::to_string(key.objecttype));
    std::string out = info->objecttypename;
    out.push_back(':');
    // The text is the type name, a colon, and then either an object ID or the entry's JSON object.
    // The key is a union, so for an entry its address is also the address of the entry structure.
    if (info->isobjectid)
        out += sai_serialize_object_id(key.objectkey.key.object_id);
    else
        mervash::codec::serializeEntryJson(out, *info, &key.objectkey.key);
    return out;
}

void sai_deserialize_object_meta_key(const std::string& s, sai_object_meta_key_t& key) {
    // The first colon ends the type name. Later ones belong to the object ID or to the JSON text
    // and are left in place.
    size_t colon = s.find(':');
    if (colon == std::string::npos) fail("invalid object meta key (no colon)", s);
    sai_object_meta_key_t tmp;
    memset(&tmp, 0, sizeof(tmp));
    mervash::codec::guarded("object meta key", s, [&] {
        // Keys of one type come in runs: the last type name read is kept.
        thread_local std::string lastName;
        thread_local sai_object_type_t lastType = SAI_OBJECT_TYPE_NULL;
        // The NULL type means that nothing is cached yet. Lengths are compared first, so a cached
        // name that is only the beginning of this one does not match.
        if (lastType != SAI_OBJECT_TYPE_NULL && lastName.size() == colon && s.compare(0, colon, lastName) == 0) {
            tmp.objecttype = lastType;
        } else {
            std::string name = s.substr(0, colon);
            sai_deserialize_object_type(name, tmp.objecttype);
            // Reached only when the name was valid, as an unknown one throws above. Name and type
            // are replaced together, so a failed key leaves the earlier pair usable.
            lastName = std::move(name);
            lastType = tmp.objecttype;
        }
        const sai_object_type_info_t* info = sai_metadata_get_object_type_info(tmp.objecttype);
        if (info == nullptr) fail("object type has no metadata", s);
        // An object ID is read from the text after the colon. For an entry, the quick reader works
        // inside s from that position, and only the JSON fallback needs a copy of the rest; it
        // still gets all of s for its error messages.
        if (info->isobjectid)
            sai_deserialize_object_id(s.substr(colon + 1), tmp.objectkey.key.object_id);
        else if (!mervash::codec::deserializeCanonicalEntry(s, colon + 1, *info, &tmp.objectkey.key))
            mervash::codec::deserializeEntryJson(json::parse(s.substr(colon + 1)), s, *info, &tmp.objectkey.key);
    });
    // Reached only when everything was read, so a key that fails leaves the caller's value as it
    // was.
    key = tmp;
}
