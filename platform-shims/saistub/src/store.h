// Object store of libsai: objects and entries in memory under one lock,
// the references between them, and the checks of attribute lists against
// the SAI metadata. Everything here runs with g_mutex held.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "values.h"

namespace saistub::detail {

constexpr uint16_t kInternalCode = 0xffff;  // type code of entry handles, never a RID
constexpr uint64_t kCapacityPerType = 16384;
// Indexes below this are those of default objects; created objects start above.
constexpr uint64_t kFirstFreshIndex = 1ULL << 16;

struct Object {
    sai_object_type_t type = SAI_OBJECT_TYPE_NULL;
    sai_object_id_t id = 0;  // RID, or an internal handle for entries
    sai_object_id_t switchRid = 0;
    sai_object_id_t owner = 0;  // the port a default queue/group/serdes came with
    std::map<sai_attr_id_t, StoredValue> attrs;
    std::map<sai_stat_id_t, uint64_t> counters;
    std::string entryKey;  // canonical key bytes of an entry
};

// Objects of one type a switch holds at most, default objects included.
struct Capacities {
    uint64_t all = kCapacityPerType;
    std::map<sai_object_type_t, uint64_t> perType;
};

struct SwitchState {
    uint8_t index = 0;
    std::string warmWriteFile;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> cl45;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> cl22;
    Capacities capacities;
};

// An entry's type and cleaned key bytes, as the entry index holds them. A
// key is one fixed-size struct, so a lookup builds its key on the stack and
// a node holds the bytes itself.
struct EntryKey {
    EntryKey(sai_object_type_t t, std::string_view bytes) : type(t), size(uint32_t(bytes.size())) {
        std::memset(&key, 0, sizeof(key));
        std::memcpy(&key, bytes.data(), std::min(bytes.size(), sizeof(key)));
    }
    bool operator==(const EntryKey& o) const {
        return type == o.type && size == o.size && std::memcmp(&key, &o.key, sizeof(key)) == 0;
    }

    sai_object_type_t type;
    uint32_t size;
    sai_object_key_entry_t key;
};

struct EntryKeyHash {
    size_t operator()(const EntryKey& k) const {
        std::string_view bytes(reinterpret_cast<const char*>(&k.key), sizeof(k.key));
        return std::hash<std::string_view>()(bytes) ^ ((size_t(k.type) << 32 | k.size) * 0x9e3779b97f4a7c15ULL);
    }
};

using EntryIndex = std::unordered_map<EntryKey, sai_object_id_t, EntryKeyHash>;

struct State {
    bool initialized = false;
    sai_service_method_table_t services{};
    std::map<sai_object_id_t, std::unique_ptr<Object>> objects;  // walks go in RID order
    std::unordered_map<sai_object_id_t, Object*> byId;           // the same objects, for lookups
    EntryIndex entries;
    std::map<sai_object_id_t, std::multiset<sai_object_id_t>> referrers;
    // The objects that came with an owner (Object::owner), by owner: a
    // removal takes them along without a walk over every object.
    std::map<sai_object_id_t, std::set<sai_object_id_t>> owned;
    std::map<sai_object_id_t, SwitchState> switches;
    std::map<std::pair<sai_object_id_t, sai_object_type_t>, uint64_t> live;  // per switch and type
    uint64_t nextIndex = 1;
    // Non-zero while a switch's default graph is built: defaults take
    // indexes from here, so a cold boot with the same profile gives them
    // the same RIDs every time.
    uint64_t nextDefaultIndex = 0;
    std::map<int, sai_log_level_t> logLevels;
};

extern std::recursive_mutex g_mutex;
extern State g;

// A status of an attribute at index: base less the index.
sai_status_t attrStatus(sai_status_t base, uint32_t index);

const sai_object_type_info_t* typeInfo(sai_object_type_t t);
const sai_attr_metadata_t* attrMeta(sai_object_type_t t, sai_attr_id_t id);

// RIDs: type code, switch index and a running index.
uint16_t typeCode(sai_object_type_t t);
sai_object_type_t typeOfCode(uint16_t c);
sai_object_id_t makeId(uint16_t code, uint8_t sw, uint64_t index);
uint8_t switchIndexOf(sai_object_id_t rid);

Object* findObject(sai_object_id_t id);
Object* findTyped(sai_object_type_t t, sai_object_id_t id);
const StoredValue* stored(const Object& o, sai_attr_id_t id);
sai_object_id_t storedOid(const Object& o, sai_attr_id_t id);

void addRefs(const Object& o);
void dropRefs(const Object& o);
void storeInternal(Object& o, sai_attr_id_t id, const sai_attribute_value_t& v);
void storeAll(Object& o, uint32_t n, const sai_attribute_t* attrs);
// Takes o into the store (and its key into the entry index).
Object& insertObject(std::unique_ptr<Object> o);
Object& newObject(sai_object_type_t t, sai_object_id_t sw, sai_object_id_t owner);
void eraseObject(sai_object_id_t id);

// Objects that refer to rid through attribute attr, ascending RID.
std::vector<sai_object_id_t> referringVia(sai_object_id_t rid, sai_object_type_t t, sai_attr_id_t attr);
bool isCpuPort(const Object& o);
std::vector<sai_object_id_t> frontPorts(sai_object_id_t sw);
StoredValue listValue(const std::vector<sai_object_id_t>& ids);
StoredValue u32Value(uint32_t n);

sai_status_t checkCreate(sai_object_type_t t, sai_object_id_t sw, uint32_t n, const sai_attribute_t* attrs);
sai_status_t checkSet(sai_object_type_t t, sai_object_id_t sw, const sai_attribute_t* attr);
sai_status_t storeSet(Object& o, const sai_attribute_t* attr);

// Entries: the key with its padding cleared, checked member by member.
sai_status_t sanitizeKey(const sai_object_meta_key_t& mk, sai_object_key_entry_t& clean, sai_object_id_t& sw);
inline std::string_view keyBytes(const sai_object_key_entry_t& clean) {
    return std::string_view(reinterpret_cast<const char*>(&clean), sizeof(clean));
}
// The entry of this type and key in the index, nullptr when there is none.
const sai_object_id_t* indexedEntry(sai_object_type_t t, std::string_view key);
Object* findEntry(const sai_object_meta_key_t& mk, sai_status_t& status);
Object* findForStats(const sai_object_meta_key_t& mk, sai_status_t& status);
sai_status_t checkSwitch(sai_object_id_t sw);

// The bulk calls by object key: every object is tried, FAILURE when any fails.
sai_status_t eachKey(sai_object_type_t t, uint32_t count, const sai_object_key_t* keys, sai_status_t* st,
                     const std::function<sai_status_t(Object&, uint32_t)>& one);

// A value of the profile given to sai_api_initialize, nullptr when unset.
const char* profileValue(const char* key);

// The capacities the profile sets: "SAI_OBJECT_CAPACITY" for every type,
// "SAI_OBJECT_CAPACITY_<type>" ("SAI_OBJECT_CAPACITY_ROUTE_ENTRY") for one.
// false when a value is no number.
bool readCapacities(Capacities& out);
// What a switch may hold of type t (the test-control API overrides the
// profile), and what it holds.
uint64_t capacityOf(sai_object_id_t sw, sai_object_type_t t);
uint64_t liveCount(sai_object_id_t sw, sai_object_type_t t);

}  // namespace saistub::detail
