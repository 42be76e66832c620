// Object store of libsai: see store.h.
#include "store.h"

#include <cerrno>
#include <cstdlib>
#include <random>
#include <unordered_map>

#include "engine.h"
#include "hooks.h"

namespace saistub::detail {

// Keeps the library's objects and entries in g and checks attributes and keys against the SAI
// metadata. g.objects owns them; byId, entries, live, owned and referrers are indexes over it,
// kept in step mainly by insertObject, addRefs, storeSet and eraseObject. Values are judged by
// checkCreate or checkSet before they are stored, and an entry key is brought into one canonical
// form by sanitizeKey before it is looked up. No function here takes g_mutex, so callers that
// touch g must hold it.
std::recursive_mutex g_mutex;
State g;

namespace {

uint64_t freshIndexBase() {
    // Each process starts its created RIDs elsewhere, so a cold boot never
    // reuses the RIDs of objects that a previous run created; default
    // objects keep the indexes below kFirstFreshIndex.
    std::random_device rd;
    // Adding 1 to the random number keeps a draw of 0 out of the default range: it gives a base of
    // at least kFirstFreshIndex.
    return ((uint64_t(rd()) & 0xfffff) + 1) * kFirstFreshIndex | 1;
}

// The constructor of the static object below runs after that of g, which is defined earlier in
// this same file, so the index set here is not overwritten by the initialisation of g.
struct TablesInit {
    TablesInit() {
        resetApiTables();
        g.nextIndex = freshIndexBase();
    }
} g_tablesInit;

bool enumHas(const sai_enum_metadata_t* e, int32_t v) {
    // Without enum metadata there is nothing to check against, so the value passes.
    if (!e) return true;
    // Combined flags need not appear in the value list, so flag enums are not checked.
    if (e->containsflags) return true;
    for (size_t i = 0; i < e->valuescount; i++)
        if (e->values[i] == v) return true;
    return false;
}

// The object IDs a stored value refers to.
template <typename Fn>
void forEachValueRef(const StoredValue& v, Fn&& fn) {
    forEachOid(v.type(), v.value(), [&](sai_object_id_t oid) {
        // A null ID names no object and is not counted as a reference.
        if (oid != SAI_NULL_OBJECT_ID) fn(oid);
        return true;
    });
}

// The object IDs an object refers to: its attributes', then those in its
// entry key other than the switch.
template <typename Fn>
void forEachRef(const Object& o, Fn&& fn) {
    for (const auto& kv : o.attrs) forEachValueRef(kv.second, fn);
    const sai_object_type_info_t* info = typeInfo(o.type);
    if (!info || !info->structmembers || o.entryKey.empty()) return;
    for (size_t i = 0; info->structmembers[i]; i++) {
        const sai_struct_member_info_t* m = info->structmembers[i];
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID || std::strcmp(m->membername, "switch_id") == 0)
            continue;
        sai_object_id_t oid;
        // The key is held as plain bytes, so the ID is copied out instead of being read through a
        // cast pointer.
        std::memcpy(&oid, o.entryKey.data() + m->offset, sizeof(oid));
        if (oid != SAI_NULL_OBJECT_ID) fn(oid);
    }
}

void addRef(sai_object_id_t oid, sai_object_id_t from) {
    // RIDs mostly grow, so the newest referrer belongs at the end.
    auto& referrers = g.referrers[oid];
    // The position is only a hint: a RID that belongs elsewhere is still placed correctly, just
    // more slowly.
    referrers.insert(referrers.end(), from);
}

void dropRef(sai_object_id_t oid, sai_object_id_t from) {
    auto it = g.referrers.find(oid);
    if (it == g.referrers.end()) return;
    // One occurrence goes, not all of them: an object can name the same ID in two attributes, and
    // each of these references is dropped on its own.
    auto one = it->second.find(from);
    if (one != it->second.end()) it->second.erase(one);
    // Removing the empty set keeps the rule that a missing key means no referrers.
    if (it->second.empty()) g.referrers.erase(it);
}

// Attribute IDs seen in one list: in place for the short lists of nearly
// every call, in a set for long ones.
class SeenIds {
public:
    // n is the most IDs that will be inserted, and the caller must keep to it. With n = 32 the IDs
    // fit the array, which has no bounds check of its own; n = 33 selects the set.
    explicit SeenIds(uint32_t n) : m_small(n <= kSmall) {}
    bool insert(sai_attr_id_t id) {
        if (!m_small) return m_set.insert(id).second;
        if (contains(id)) return false;
        m_ids[m_n++] = id;
        return true;
    }
    bool contains(sai_attr_id_t id) const {
        if (!m_small) return m_set.count(id) != 0;
        for (uint32_t i = 0; i < m_n; i++)
            if (m_ids[i] == id) return true;
        return false;
    }

private:
    static constexpr uint32_t kSmall = 32;
    bool m_small;
    uint32_t m_n = 0;
    // Left uninitialised; only the first m_n elements are read.
    sai_attr_id_t m_ids[kSmall];
    std::set<sai_attr_id_t> m_set;
};

bool conditionHolds(const sai_attr_metadata_t* md, sai_object_type_t t, uint32_t n, const sai_attribute_t* attrs) {
    for (size_t c = 0; c < md->conditionslength; c++) {
        const sai_attr_condition_t* cond = md->conditions[c];
        const sai_attr_metadata_t* cmd = attrMeta(t, cond->attrid);
        if (!cmd) continue;
        const sai_attribute_value_t* val = nullptr;
        for (uint32_t i = 0; i < n; i++)
            if (attrs[i].id == cond->attrid) val = &attrs[i].value;
        // An attribute missing from the list counts with its metadata default. Without a default
        // either, the condition is passed over.
        if (!val) val = cmd->defaultvalue;
        if (!val) continue;
        bool eq = false;
        switch (cmd->attrvaluetype) {
            case SAI_ATTR_VALUE_TYPE_BOOL:
                eq = val->booldata == cond->condition.booldata;
                break;
            case SAI_ATTR_VALUE_TYPE_UINT8:
                eq = val->u8 == cond->condition.u8;
                break;
            case SAI_ATTR_VALUE_TYPE_UINT16:
                eq = val->u16 == cond->condition.u16;
                break;
            case SAI_ATTR_VALUE_TYPE_UINT32:
                eq = val->u32 == cond->condition.u32;
                break;
            // Enum attributes keep their value in s32 and are compared here.
            default:
                eq = val->s32 == cond->condition.s32;
                break;
        }
        if (eq) return true;
    }
    return false;
}

// Checks one value: its lists, enum values and object IDs.
sai_status_t checkValue(const sai_attr_metadata_t* md, const sai_attribute_value_t& v, sai_object_id_t sw,
                        uint32_t index) {
    // The copy is shallow: its list pointers still lead to the caller's elements.
    sai_attribute_value_t copy = v;
    ListRef lists[2];
    size_t nl = listsOf(md->attrvaluetype, copy, lists);
    // This has to come first, because the checks below read the list elements.
    for (size_t i = 0; i < nl; i++)
        if (*lists[i].count > 0 && *lists[i].list == nullptr) return SAI_STATUS_INVALID_PARAMETER;
    if (md->isenum && md->attrvaluetype == SAI_ATTR_VALUE_TYPE_INT32 && !enumHas(md->enummetadata, v.s32))
        return attrStatus(SAI_STATUS_INVALID_ATTR_VALUE_0, index);
    if (md->isenumlist && md->attrvaluetype == SAI_ATTR_VALUE_TYPE_INT32_LIST)
        for (uint32_t i = 0; i < v.s32list.count; i++)
            if (!enumHas(md->enummetadata, v.s32list.list[i]))
                return attrStatus(SAI_STATUS_INVALID_ATTR_VALUE_0, index);
    bool single = md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID ||
                  md->attrvaluetype == SAI_ATTR_VALUE_TYPE_ACL_FIELD_DATA_OBJECT_ID ||
                  md->attrvaluetype == SAI_ATTR_VALUE_TYPE_ACL_ACTION_DATA_OBJECT_ID;
    bool good = forEachOid(md->attrvaluetype, v, [&](sai_object_id_t oid) {
        // A null ID is refused inside a list. A plain object ID attribute may be null only where
        // the metadata allows it, while the single ACL field and action values may be null in any
        // case.
        if (oid == SAI_NULL_OBJECT_ID)
            return single && (md->allownullobjectid || md->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID);
        Object* o = findObject(oid);
        // An entry has a RID too but cannot be the target of an attribute. If a switch is given,
        // the target must belong to it.
        if (!o || !o->entryKey.empty() || (sw != SAI_NULL_OBJECT_ID && o->switchRid != sw)) return false;
        // An empty list of allowed types places no limit on the type.
        bool allowed = md->allowedobjecttypeslength == 0;
        for (size_t i = 0; i < md->allowedobjecttypeslength; i++)
            allowed = allowed || md->allowedobjecttypes[i] == o->type;
        return allowed;
    });
    return good ? SAI_STATUS_SUCCESS : attrStatus(SAI_STATUS_INVALID_ATTR_VALUE_0, index);
}

}  // namespace

// SAI status codes are negative and the indexed ones count downwards, so attribute 3 gives base -
// 3. The mask keeps the index within 16 bits; index 65536 comes out as 0.
sai_status_t attrStatus(sai_status_t base, uint32_t index) { return base - sai_status_t(index & 0xffff); }

const sai_object_type_info_t* typeInfo(sai_object_type_t t) {
    if (t > SAI_OBJECT_TYPE_NULL && t < SAI_OBJECT_TYPE_MAX) return sai_metadata_all_object_type_infos[t];
    // Extension types are numbered from a separate start, so the offset from it is the index into
    // their own table.
    if (t >= SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START &&
        size_t(t - SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START) < sai_metadata_all_extension_object_type_infos_count)
        return sai_metadata_all_extension_object_type_infos[t - SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START];
    return nullptr;
}

const sai_attr_metadata_t* attrMeta(sai_object_type_t t, sai_attr_id_t id) {
    static std::unordered_map<uint64_t, const sai_attr_metadata_t*> cache;
    static std::once_flag once;
    // The map is filled once, on first use, and only read afterwards, so lookups need no lock. Its
    // key has the type in the upper 32 bits and the attribute ID in the lower: type 1 with
    // attribute 5 is 0x100000005.
    std::call_once(once, [] {
        auto add = [](const sai_object_type_info_t* info) {
            if (!info || !info->attrmetadata) return;
            for (size_t i = 0; info->attrmetadata[i]; i++)
                cache[(uint64_t(info->objecttype) << 32) | info->attrmetadata[i]->attrid] = info->attrmetadata[i];
        };
        for (int t = 1; t < SAI_OBJECT_TYPE_MAX; t++) add(sai_metadata_all_object_type_infos[t]);
        for (size_t i = 0; i < sai_metadata_all_extension_object_type_infos_count; i++)
            add(sai_metadata_all_extension_object_type_infos[i]);
    });
    auto it = cache.find((uint64_t(t) << 32) | id);
    return it == cache.end() ? nullptr : it->second;
}

uint16_t typeCode(sai_object_type_t t) {
    // Both ranges are folded into 16 bits, with the top bit marking extensions: the second
    // extension type becomes 0x8001. typeOfCode turns it back.
    return t < SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START ? uint16_t(t)
                                                      : uint16_t(0x8000 | (t - SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START));
}

sai_object_type_t typeOfCode(uint16_t c) {
    if (c & 0x8000) return sai_object_type_t(SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START + (c & 0x7fff));
    return sai_object_type_t(c);
}

sai_object_id_t makeId(uint16_t code, uint8_t sw, uint64_t index) {
    // The type code takes the top 16 bits, the switch index the next 8 and the object index the
    // low 40. Code 1, switch 2 and index 5 give 0x0001020000000005. Higher bits of the index are
    // cut off.
    return (uint64_t(code) << 48) | (uint64_t(sw) << 40) | (index & 0xffffffffffULL);
}

Object* findObject(sai_object_id_t id) {
    auto it = g.byId.find(id);
    return it == g.byId.end() ? nullptr : it->second;
}

Object* findTyped(sai_object_type_t t, sai_object_id_t id) {
    Object* o = findObject(id);
    // findObject also returns entries, which a client cannot name by object ID, so they are left
    // out here.
    return (o && o->type == t && o->entryKey.empty()) ? o : nullptr;
}

const StoredValue* stored(const Object& o, sai_attr_id_t id) {
    auto it = o.attrs.find(id);
    return it == o.attrs.end() ? nullptr : &it->second;
}

sai_object_id_t storedOid(const Object& o, sai_attr_id_t id) {
    const StoredValue* v = stored(o, id);
    // The type of the value is not checked, so id must be an attribute that holds a single object
    // ID.
    return v ? v->value().oid : SAI_NULL_OBJECT_ID;
}

// Adds one reference for each ID found, so calling it twice for the same object would count its
// references twice.
void addRefs(const Object& o) {
    forEachRef(o, [&](sai_object_id_t oid) { addRef(oid, o.id); });
}

void dropRefs(const Object& o) {
    forEachRef(o, [&](sai_object_id_t oid) { dropRef(oid, o.id); });
}

namespace {

StoredValue* storeValue(Object& o, sai_attr_id_t id, const sai_attribute_value_t& v) {
    const sai_attr_metadata_t* md = attrMeta(o.type, id);
    // An attribute without metadata has no value type to store it under, so nothing is stored.
    if (!md) return nullptr;
    return &o.attrs.insert_or_assign(id, StoredValue(md->attrvaluetype, v)).first->second;
}

}  // namespace

// Leaves g.referrers alone, unlike storeSet; whoever stores an object ID this way must see to its
// references.
void storeInternal(Object& o, sai_attr_id_t id, const sai_attribute_value_t& v) { storeValue(o, id, v); }

// Reads back the 8 bits that makeId puts above the index: 0x0001020000000005 gives 2.
uint8_t switchIndexOf(sai_object_id_t rid) { return uint8_t((rid >> 40) & 0xff); }

namespace {

void disown(const Object& o) {
    if (!o.owner) return;
    auto it = g.owned.find(o.owner);
    if (it == g.owned.end()) return;
    it->second.erase(o.id);
    // An owner without objects has no element in g.owned.
    if (it->second.empty()) g.owned.erase(it);
}

}  // namespace

Object& insertObject(std::unique_ptr<Object> o) {
    // Taken before the pointer is moved away; the object itself keeps its address when g.objects
    // takes ownership.
    Object& ref = *o;
    if (!o->entryKey.empty()) g.entries.insert_or_assign(EntryKey(o->type, o->entryKey), o->id);
    g.live[{o->switchRid, o->type}]++;
    auto [slot, added] = g.objects.try_emplace(o->id);
    // try_emplace leaves an occupied slot as it is, so the old object can still be read here. It
    // must be disowned before the next line, or the same RID just added for the new object would
    // be removed again.
    if (!added) disown(*slot->second);
    if (o->owner) g.owned[o->owner].insert(o->id);
    g.byId.insert_or_assign(o->id, &ref);
    slot->second = std::move(o);
    return ref;
}

Object& newObject(sai_object_type_t t, sai_object_id_t sw, sai_object_id_t owner) {
    auto o = std::make_unique<Object>();
    o->type = t;
    // A nonzero nextDefaultIndex means that default objects are being made, and they draw from
    // that counter; otherwise the fresh range is used.
    uint64_t index = g.nextDefaultIndex ? g.nextDefaultIndex++ : g.nextIndex++;
    o->id = makeId(typeCode(t), switchIndexOf(sw), index);
    o->switchRid = sw;
    o->owner = owner;
    return insertObject(std::move(o));
}

// Objects that refer to rid through attribute attr, ascending RID.
std::vector<sai_object_id_t> referringVia(sai_object_id_t rid, sai_object_type_t t, sai_attr_id_t attr) {
    std::vector<sai_object_id_t> out;
    auto it = g.referrers.find(rid);
    if (it == g.referrers.end()) return out;
    // An object is listed once for each reference it holds, so the set reduces it to one.
    std::set<sai_object_id_t> uniq(it->second.begin(), it->second.end());
    for (sai_object_id_t id : uniq) {
        Object* o = findObject(id);
        // The index does not record which attribute a reference came from, so the attribute is
        // read again. This finds single IDs only, not members of lists.
        if (o && o->type == t && storedOid(*o, attr) == rid) out.push_back(id);
    }
    return out;
}

bool isCpuPort(const Object& o) {
    const StoredValue* v = stored(o, SAI_PORT_ATTR_TYPE);
    // A port without a stored type counts as a front port.
    return v && v->value().s32 == SAI_PORT_TYPE_CPU;
}

std::vector<sai_object_id_t> frontPorts(sai_object_id_t sw) {
    std::vector<sai_object_id_t> out;
    // There is no index by type alone that gives RIDs, so this walks the whole store.
    for (const auto& kv : g.objects)
        if (kv.second->type == SAI_OBJECT_TYPE_PORT && kv.second->switchRid == sw && !isCpuPort(*kv.second))
            out.push_back(kv.first);
    return out;
}

StoredValue listValue(const std::vector<sai_object_id_t>& ids) {
    sai_attribute_value_t v{};
    v.objlist.count = uint32_t(ids.size());
    // The cast only satisfies the non-const pointer of the C struct; the IDs are not changed here.
    v.objlist.list = const_cast<sai_object_id_t*>(ids.data());
    return StoredValue(SAI_ATTR_VALUE_TYPE_OBJECT_LIST, v);
}

StoredValue u32Value(uint32_t n) {
    sai_attribute_value_t v{};
    v.u32 = n;
    return StoredValue(SAI_ATTR_VALUE_TYPE_UINT32, v);
}

sai_status_t checkCreate(sai_object_type_t t, sai_object_id_t sw, uint32_t n, const sai_attribute_t* attrs) {
    if (n > 0 && !attrs) return SAI_STATUS_INVALID_PARAMETER;
    SeenIds seen(n);
    for (uint32_t i = 0; i < n; i++) {
        const sai_attr_metadata_t* md = attrMeta(t, attrs[i].id);
        if (!md) return attrStatus(SAI_STATUS_UNKNOWN_ATTRIBUTE_0, i);
        // A repeated attribute is reported at its later position: for the IDs 7, 9, 7 the status
        // carries index 2.
        if (SAI_HAS_FLAG_READ_ONLY(md->flags) || !seen.insert(attrs[i].id))
            return attrStatus(SAI_STATUS_INVALID_ATTRIBUTE_0, i);
        sai_status_t s = checkValue(md, attrs[i].value, sw, i);
        if (s != SAI_STATUS_SUCCESS) return s;
    }
    const sai_object_type_info_t* info = typeInfo(t);
    // The first pass judged what was given; this one looks for what is absent. A conditional
    // attribute is demanded only if its condition holds for the values in the same list. The type
    // must have metadata, as info is used without a test.
    for (size_t i = 0; info->attrmetadata[i]; i++) {
        const sai_attr_metadata_t* md = info->attrmetadata[i];
        if (!SAI_HAS_FLAG_MANDATORY_ON_CREATE(md->flags) || seen.contains(md->attrid)) continue;
        if (md->isconditional && !conditionHolds(md, t, n, attrs)) continue;
        return SAI_STATUS_MANDATORY_ATTRIBUTE_MISSING;
    }
    return SAI_STATUS_SUCCESS;
}

sai_status_t checkSet(sai_object_type_t t, sai_object_id_t sw, const sai_attribute_t* attr) {
    if (!attr) return SAI_STATUS_INVALID_PARAMETER;
    const sai_attr_metadata_t* md = attrMeta(t, attr->id);
    // A set carries a single attribute, so the index in its status codes is 0.
    if (!md) return SAI_STATUS_UNKNOWN_ATTRIBUTE_0;
    // Refuses create-only attributes as well as read-only ones.
    if (!SAI_HAS_FLAG_CREATE_AND_SET(md->flags)) return SAI_STATUS_INVALID_ATTRIBUTE_0;
    return checkValue(md, attr->value, sw, 0);
}

sai_status_t storeSet(Object& o, const sai_attribute_t* attr) {
    // Checked before anything changes, so a refused set leaves the old value and its references in
    // place.
    sai_status_t s = checkSet(o.type, o.switchRid, attr);
    if (s != SAI_STATUS_SUCCESS) return s;
    // Only the replaced value's references change; the key's stay.
    if (const StoredValue* old = stored(o, attr->id))
        forEachValueRef(*old, [&](sai_object_id_t oid) { dropRef(oid, o.id); });
    // The old references had to be dropped first, because storing replaces the value that old
    // points to.
    if (const StoredValue* now = storeValue(o, attr->id, attr->value))
        forEachValueRef(*now, [&](sai_object_id_t oid) { addRef(oid, o.id); });
    return SAI_STATUS_SUCCESS;
}

void storeAll(Object& o, uint32_t n, const sai_attribute_t* attrs) {
    // Neither checks the values nor records references; checkCreate does the one and addRefs the
    // other.
    for (uint32_t i = 0; i < n; i++) storeInternal(o, attrs[i].id, attrs[i].value);
}

void eraseObject(sai_object_id_t id) {
    auto slot = g.objects.find(id);
    if (slot == g.objects.end()) return;
    Object* o = slot->second.get();
    // The references are found by reading the attributes and the key, so this needs the object
    // intact. Whether other objects still refer to this one is not checked here.
    dropRefs(*o);
    if (!o->entryKey.empty()) g.entries.erase(EntryKey(o->type, o->entryKey));
    auto live = g.live.find({o->switchRid, o->type});
    // A count that reaches 0 is removed, and liveCount reads a missing one as 0.
    if (live != g.live.end() && --live->second == 0) g.live.erase(live);
    disown(*o);
    g.byId.erase(id);
    // Comes last because it frees the object that the steps above read through o.
    g.objects.erase(slot);
}

const char* profileValue(const char* key) {
    // The client may leave this service out; each key then counts as not set.
    if (!g.services.profile_get_value) return nullptr;
    return g.services.profile_get_value(0, key);
}

bool readCapacities(Capacities& out) {
    auto parse = [](const char* text, uint64_t& value) {
        // A key that is not set leaves the value as it was and is no error.
        if (!text) return true;
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(text, &end, 10);
        // The text must be consumed to its end, so an empty string and "12k" are refused. errno
        // catches values beyond 64 bits, and the test for a minus is needed because strtoull
        // accepts "-1" and wraps it to a huge number.
        if (!*text || *end || errno != 0 || text[0] == '-') return false;
        value = v;
        return true;
    };
    out = Capacities{};
    if (!parse(profileValue("SAI_OBJECT_CAPACITY"), out.all)) return false;
    auto perType = [&](const sai_object_type_info_t* info) {
        const char* prefix = "SAI_OBJECT_TYPE_";
        std::string name = info->objecttypename;
        // The key is formed from the type's name without its prefix: SAI_OBJECT_TYPE_PORT is
        // looked up as SAI_OBJECT_CAPACITY_PORT.
        if (name.compare(0, std::strlen(prefix), prefix) == 0) name.erase(0, std::strlen(prefix));
        std::string key = "SAI_OBJECT_CAPACITY_" + name;
        uint64_t v = 0;
        const char* text = profileValue(key.c_str());
        if (!parse(text, v)) return false;
        // Only types with a key of their own get an element, which lets capacityOf fall back to
        // the general value for the rest.
        if (text) out.perType[info->objecttype] = v;
        return true;
    };
    for (int t = 1; t < SAI_OBJECT_TYPE_MAX; t++)
        if (sai_metadata_all_object_type_infos[t] && !perType(sai_metadata_all_object_type_infos[t])) return false;
    for (size_t i = 0; i < sai_metadata_all_extension_object_type_infos_count; i++)
        if (sai_metadata_all_extension_object_type_infos[i] &&
            !perType(sai_metadata_all_extension_object_type_infos[i]))
            return false;
    return true;
}

uint64_t capacityOf(sai_object_id_t sw, sai_object_type_t t) {
    {
        std::lock_guard<std::mutex> lk(ctl().mutex);
        auto it = ctl().capacity.find(t);
        // The control state comes first, with the type's own value before the one for any type.
        // Only then do the capacities of the switch count, again type before general, and an
        // unknown switch gets kCapacityPerType.
        if (it == ctl().capacity.end()) it = ctl().capacity.find(kAnyObjectType);
        if (it != ctl().capacity.end()) return it->second;
    }
    auto ss = g.switches.find(sw);
    if (ss == g.switches.end()) return kCapacityPerType;
    auto it = ss->second.capacities.perType.find(t);
    return it != ss->second.capacities.perType.end() ? it->second : ss->second.capacities.all;
}

uint64_t liveCount(sai_object_id_t sw, sai_object_type_t t) {
    auto it = g.live.find({sw, t});
    return it == g.live.end() ? 0 : it->second;
}

sai_status_t sanitizeKey(const sai_object_meta_key_t& mk, sai_object_key_entry_t& clean, sai_object_id_t& sw) {
    const sai_object_type_info_t* info = typeInfo(mk.objecttype);
    // Only types keyed by a struct pass; objects with a plain object ID have no entry key.
    if (!info || !info->isnonobjectid || !info->structmembers) return SAI_STATUS_INVALID_PARAMETER;
    // Entries are looked up by the bytes of their key. Starting from zeros and copying only the
    // members keeps padding from making two equal keys differ.
    std::memset(&clean, 0, sizeof(clean));
    const uint8_t* src = reinterpret_cast<const uint8_t*>(&mk.objectkey.key);
    uint8_t* dst = reinterpret_cast<uint8_t*>(&clean);
    sw = SAI_NULL_OBJECT_ID;
    for (size_t i = 0; info->structmembers[i]; i++) {
        const sai_struct_member_info_t* m = info->structmembers[i];
        if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_IP_ADDRESS ||
            m->membervaluetype == SAI_ATTR_VALUE_TYPE_IP_PREFIX) {
            int32_t family;
            std::memcpy(&family, src + m->offset, sizeof(family));
            // An IPv4 address fills 4 of the 16 bytes of the address union. The other 12 stay
            // zero, whatever the caller left in them; the mask is treated the same way.
            size_t alen = family == SAI_IP_ADDR_FAMILY_IPV4 ? 4 : 16;
            if (family != SAI_IP_ADDR_FAMILY_IPV4 && family != SAI_IP_ADDR_FAMILY_IPV6)
                return SAI_STATUS_INVALID_PARAMETER;
            std::memcpy(dst + m->offset, &family, sizeof(family));
            size_t addr = offsetof(sai_ip_address_t, addr);
            std::memcpy(dst + m->offset + addr, src + m->offset + addr, alen);
            if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_IP_PREFIX) {
                size_t mask = offsetof(sai_ip_prefix_t, mask);
                std::memcpy(dst + m->offset + mask, src + m->offset + mask, alen);
            }
            continue;
        }
        std::memcpy(dst + m->offset, src + m->offset, m->size);
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) continue;
        sai_object_id_t oid;
        std::memcpy(&oid, src + m->offset, sizeof(oid));
        if (std::strcmp(m->membername, "switch_id") == 0) {
            sw = oid;
            // sw is set before this test, so it holds the caller's ID even when the key is
            // refused.
            if (!findTyped(SAI_OBJECT_TYPE_SWITCH, oid)) return SAI_STATUS_INVALID_PARAMETER;
            continue;
        }
        // A null ID in a key member other than the switch is accepted.
        if (oid == SAI_NULL_OBJECT_ID) continue;
        Object* o = findObject(oid);
        // As for attribute values, an empty list of allowed types accepts any object, but never an
        // entry.
        bool allowed = o && o->entryKey.empty() && m->allowedobjecttypeslength == 0;
        for (size_t k = 0; o && o->entryKey.empty() && k < m->allowedobjecttypeslength; k++)
            allowed = allowed || m->allowedobjecttypes[k] == o->type;
        if (!allowed) return SAI_STATUS_INVALID_PARAMETER;
    }
    return SAI_STATUS_SUCCESS;
}

const sai_object_id_t* indexedEntry(sai_object_type_t t, std::string_view key) {
    auto it = g.entries.find(EntryKey(t, key));
    return it == g.entries.end() ? nullptr : &it->second;
}

Object* findEntry(const sai_object_meta_key_t& mk, sai_status_t& status) {
    sai_object_key_entry_t key;
    sai_object_id_t sw;
    status = sanitizeKey(mk, key, sw);
    // A malformed key keeps the status from sanitizeKey, while a well-formed key without an entry
    // gives SAI_STATUS_ITEM_NOT_FOUND, so callers can tell the two apart.
    if (status != SAI_STATUS_SUCCESS) return nullptr;
    const sai_object_id_t* id = indexedEntry(mk.objecttype, keyBytes(key));
    if (!id) {
        status = SAI_STATUS_ITEM_NOT_FOUND;
        return nullptr;
    }
    return findObject(*id);
}

Object* findForStats(const sai_object_meta_key_t& mk, sai_status_t& status) {
    const sai_object_type_info_t* info = typeInfo(mk.objecttype);
    if (!info) {
        status = SAI_STATUS_INVALID_PARAMETER;
        return nullptr;
    }
    // Entries are found by their key struct and other objects by RID, so the statistics and bulk
    // calls need not distinguish them.
    if (info->isnonobjectid) return findEntry(mk, status);
    Object* o = findTyped(mk.objecttype, mk.objectkey.key.object_id);
    status = o ? SAI_STATUS_SUCCESS : SAI_STATUS_INVALID_OBJECT_ID;
    return o;
}

sai_status_t eachKey(sai_object_type_t t, uint32_t count, const sai_object_key_t* keys, sai_status_t* st,
                     const std::function<sai_status_t(Object&, uint32_t)>& one) {
    bool failed = false;
    for (uint32_t i = 0; i < count; i++) {
        sai_object_meta_key_t mk{};
        mk.objecttype = t;
        mk.objectkey = keys[i];
        sai_status_t s;
        Object* o = findForStats(mk, s);
        // A missing object or a failing step does not end the loop. Of three keys with the second
        // unknown, the first and third are still handled, the second gets its own status, and the
        // overall result is SAI_STATUS_FAILURE.
        st[i] = o ? one(*o, i) : s;
        failed = failed || st[i] != SAI_STATUS_SUCCESS;
    }
    return failed ? SAI_STATUS_FAILURE : SAI_STATUS_SUCCESS;
}

sai_status_t checkSwitch(sai_object_id_t sw) {
    return findTyped(SAI_OBJECT_TYPE_SWITCH, sw) ? SAI_STATUS_SUCCESS : SAI_STATUS_INVALID_OBJECT_ID;
}

}  // namespace saistub::detail
