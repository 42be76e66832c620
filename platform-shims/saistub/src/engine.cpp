// Object operations of libsai: create, remove, set and get of objects and
// entries, singly and in bulk, and the FDB flush.
#include "engine.h"

#include <saistub/control.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "call.h"
#include "defaults.h"
#include "warm_boot.h"

namespace saistub {
namespace detail {
namespace {

// Creates, removes, changes and reads objects and keyed entries in the shared store g, where both
// kinds live in one map of objects under ids. An operation builds a Call first, which runs the
// entry step and yields either the object or the status to answer, and the create paths then run
// their checks before they touch the store. Attributes go in through storeAll, and addRefs
// follows, so that removeObject can tell from g.referrers whether something is still in use. The
// bulk functions hand a lambda around the single operations to bulkCall, so an element of a batch
// passes the same checks as a single call. The FDB flush picks its entries by attribute and key
// and erases them directly.
uint8_t freeSwitchIndex() {
    for (unsigned i = 0; i < 256; i++) {
        bool used = false;
        for (const auto& kv : g.switches) used = used || kv.second.index == i;
        if (!used) return uint8_t(i);
    }
    // Callers read 0xff as "none left". The loop can also answer 255 as a free index, which is the
    // same value, so usable indexes run from 0 to 254.
    return 0xff;
}

// Removes the switch with whatever belongs to it, without asking for referrers as removeObject
// does for other types. When a warm restart was requested and a write file is known, the state is
// saved first, while the objects still exist.
sai_status_t removeSwitch(Object& sw) {
    auto ss = g.switches.find(sw.id);
    const StoredValue* warm = stored(sw, SAI_SWITCH_ATTR_RESTART_WARM);
    if (warm && warm->value().booldata && ss != g.switches.end() && !ss->second.warmWriteFile.empty() &&
        !writeWarmFile(sw.id, ss->second.warmWriteFile))
        return SAI_STATUS_FAILURE;  // the switch stays, nothing is lost
    // The id is copied because sw itself is among the objects erased below: a switch carries its
    // own id as switchRid.
    sai_object_id_t id = sw.id;
    std::vector<sai_object_id_t> mine;
    for (const auto& kv : g.objects)
        if (kv.second->switchRid == id) mine.push_back(kv.first);
    // The ids were gathered beforehand, since erasing from g.objects while walking it would
    // invalidate the loop's iterator.
    for (sai_object_id_t m : mine) eraseObject(m);
    g.switches.erase(id);
    return SAI_STATUS_SUCCESS;
}

// Runs one(i) for each index and puts its answer in st[i]. With four elements of which the second
// fails, stop-on-error leaves success, the error, and twice NOT_EXECUTED; ignore-error runs the
// last two as well. Both return SAI_STATUS_FAILURE for the batch, so the caller has to look in st
// for the cause.
sai_status_t bulkLoop(uint32_t count, sai_bulk_op_error_mode_t mode, sai_status_t* st,
                      const std::function<sai_status_t(uint32_t)>& one) {
    if (count == 0 || !st) return SAI_STATUS_INVALID_PARAMETER;
    if (mode != SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR && mode != SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR)
        return SAI_STATUS_INVALID_PARAMETER;
    bool failed = false;
    for (uint32_t i = 0; i < count; i++) {
        if (failed && mode == SAI_BULK_OP_ERROR_MODE_STOP_ON_ERROR) {
            st[i] = SAI_STATUS_NOT_EXECUTED;
            continue;
        }
        st[i] = one(i);
        failed = failed || st[i] != SAI_STATUS_SUCCESS;
    }
    return failed ? SAI_STATUS_FAILURE : SAI_STATUS_SUCCESS;
}

// A bulk call of the method tables: the hook, then its own arrays, then the loop.
sai_status_t bulkCall(Op op, sai_object_type_t t, bool arraysGiven, uint32_t count, sai_bulk_op_error_mode_t mode,
                      sai_status_t* st, const std::function<sai_status_t(uint32_t)>& one) {
    // A status from the hook ends the whole batch before st is written, and so do the argument
    // checks that follow. The caller's status array then still holds its old contents.
    sai_status_t s = hook(op, t);
    if (s != SAI_STATUS_SUCCESS) return s;
    if (!arraysGiven) return SAI_STATUS_INVALID_PARAMETER;
    return bulkLoop(count, mode, st, one);
}

// The first key's type stands for the batch at the hook, while each element is later handled by
// the type in its own key. An empty vector gives the NULL type here and is refused in bulkLoop for
// its count of 0.
sai_object_type_t typeOfKeys(const std::vector<sai_object_meta_key_t>& keys) {
    return keys.empty() ? SAI_OBJECT_TYPE_NULL : keys[0].objecttype;
}

}  // namespace
}  // namespace detail

using namespace detail;

// ---- object operations

sai_status_t createSwitch(sai_object_id_t* id, uint32_t n, const sai_attribute_t* attrs) {
    Call call(Op::Create, SAI_OBJECT_TYPE_SWITCH, n, attrs);
    if (!call.ok()) return call.status();
    if (!id) return SAI_STATUS_INVALID_PARAMETER;
    sai_status_t s = checkCreate(SAI_OBJECT_TYPE_SWITCH, SAI_NULL_OBJECT_ID, n, attrs);
    if (s != SAI_STATUS_SUCCESS) return s;
    const char* bootType = profileValue("SAI_BOOT_TYPE");
    // Only the exact text "1" asks for a warm boot; an unset key or any other value means a cold
    // start.
    bool warm = bootType && std::string(bootType) == "1";
    uint32_t ports = kDefaultPorts;
    if (const char* p = profileValue("SAI_NUM_PORTS")) {
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 10);
        // Refuses an empty text, trailing characters as in "32x", zero, and more than kMaxPorts.
        // This runs before the warm branch, so a bad port number also fails a warm boot, which
        // otherwise makes no use of ports.
        if (!*p || *end || v == 0 || v > kMaxPorts) return SAI_STATUS_INVALID_PARAMETER;
        ports = uint32_t(v);
    }
    Capacities capacities;
    if (!readCapacities(capacities)) return SAI_STATUS_INVALID_PARAMETER;
    const char* writeFile = profileValue("SAI_WARM_BOOT_WRITE_FILE");
    if (warm) {
        s = warmBootSwitch(profileValue("SAI_WARM_BOOT_READ_FILE"), writeFile, n, attrs, id);
        // Capacities come from the current profile on a warm boot too, so they are put in place
        // once the restored switch has its id.
        if (s == SAI_STATUS_SUCCESS) g.switches[*id].capacities = capacities;
        return s;
    }
    uint8_t index = freeSwitchIndex();
    if (index == 0xff) return SAI_STATUS_INSUFFICIENT_RESOURCES;
    auto o = std::make_unique<Object>();
    o->type = SAI_OBJECT_TYPE_SWITCH;
    o->id = makeId(typeCode(SAI_OBJECT_TYPE_SWITCH), index, g.nextIndex++);
    // The switch counts as its own member, which lets the sweep over switchRid in removeSwitch
    // find it along with the rest.
    o->switchRid = o->id;
    Object& sw = insertObject(std::move(o));
    SwitchState ss;
    ss.index = index;
    ss.warmWriteFile = writeFile ? writeFile : "";
    ss.capacities = capacities;
    g.switches[sw.id] = ss;
    storeAll(sw, n, attrs);
    addRefs(sw);
    buildDefaultGraph(sw, ports);
    *id = sw.id;
    return SAI_STATUS_SUCCESS;
}

// Creates an object of a type that is addressed by id. The general checks come first, then the
// rules for ports, VLANs and serdes, then the capacity. Each refusal returns before newObject, so
// a failed create needs no rollback and leaves *id untouched.
sai_status_t createObject(sai_object_type_t t, sai_object_id_t* id, sai_object_id_t sw, uint32_t n,
                          const sai_attribute_t* attrs) {
    Call call(Op::Create, t, n, attrs);
    if (!call.ok()) return call.status();
    if (!id) return SAI_STATUS_INVALID_PARAMETER;
    if (!call.onSwitch(sw)) return call.status();
    sai_status_t s = checkCreate(t, sw, n, attrs);
    if (s != SAI_STATUS_SUCCESS) return s;
    if (t == SAI_OBJECT_TYPE_PORT) {
        const sai_attribute_t* lanes = nullptr;
        for (uint32_t i = 0; i < n; i++)
            if (attrs[i].id == SAI_PORT_ATTR_HW_LANE_LIST) lanes = &attrs[i];
        if (!lanes || lanes->value.u32list.count == 0) return SAI_STATUS_INVALID_ATTR_VALUE_0;
        // A lane may belong to one port per switch. If a port holds lanes 4 and 5, a new one
        // asking for 5 and 6 is refused because of lane 5, while a port on another switch does not
        // matter.
        std::set<uint32_t> wanted(lanes->value.u32list.list, lanes->value.u32list.list + lanes->value.u32list.count);
        for (const auto& kv : g.objects) {
            const Object& p = *kv.second;
            const StoredValue* pl =
                p.type == SAI_OBJECT_TYPE_PORT && p.switchRid == sw ? stored(p, SAI_PORT_ATTR_HW_LANE_LIST) : nullptr;
            // pl is null for objects that are no port, sit on another switch or have no stored
            // lane list, and the loop condition then skips them.
            for (uint32_t k = 0; pl && k < pl->value().u32list.count; k++)
                if (wanted.count(pl->value().u32list.list[k])) return SAI_STATUS_ITEM_ALREADY_EXISTS;
        }
    }
    if (t == SAI_OBJECT_TYPE_VLAN) {
        for (uint32_t i = 0; i < n; i++)
            if (attrs[i].id == SAI_VLAN_ATTR_VLAN_ID) {
                // Valid VLAN ids are 1 to 4094, so 0 and 4095 are refused. The position i goes
                // into the status to point at the offending attribute.
                if (attrs[i].value.u16 == 0 || attrs[i].value.u16 > 4094)
                    return attrStatus(SAI_STATUS_INVALID_ATTR_VALUE_0, i);
                for (const auto& kv : g.objects) {
                    const Object& v = *kv.second;
                    // This id is the stored VLAN number and hides the output parameter of the same
                    // name within the loop. The number has to be unique per switch, not across
                    // switches.
                    const StoredValue* id = v.type == SAI_OBJECT_TYPE_VLAN && v.switchRid == sw
                                                ? stored(v, SAI_VLAN_ATTR_VLAN_ID)
                                                : nullptr;
                    if (id && id->value().u16 == attrs[i].value.u16) return SAI_STATUS_ITEM_ALREADY_EXISTS;
                }
            }
    }
    if (t == SAI_OBJECT_TYPE_PORT_SERDES) {
        for (uint32_t i = 0; i < n; i++)
            if (attrs[i].id == SAI_PORT_SERDES_ATTR_PORT_ID &&
                !referringVia(attrs[i].value.oid, SAI_OBJECT_TYPE_PORT_SERDES, SAI_PORT_SERDES_ATTR_PORT_ID).empty())
                return SAI_STATUS_ITEM_ALREADY_EXISTS;
    }
    // The same capacity that the availability query reports.
    if (liveCount(sw, t) >= capacityOf(sw, t)) return SAI_STATUS_INSUFFICIENT_RESOURCES;
    // From here on nothing returns an error. addRefs is given just the object, so the attributes
    // have to be stored before it runs.
    Object& o = newObject(t, sw, 0);
    storeAll(o, n, attrs);
    addRefs(o);
    if (t == SAI_OBJECT_TYPE_PORT) {
        // A created port starts as a logical port with its link down, whatever the caller passed,
        // and gets its child objects without serdes.
        sai_attribute_value_t v{};
        v.s32 = SAI_PORT_TYPE_LOGICAL;
        storeInternal(o, SAI_PORT_ATTR_TYPE, v);
        v.s32 = SAI_PORT_OPER_STATUS_DOWN;
        storeInternal(o, SAI_PORT_ATTR_OPER_STATUS, v);
        createPortChildren(sw, o.id, false);
    }
    if (t == SAI_OBJECT_TYPE_ENI) createMeterBuckets(sw, o.id);
    *id = o.id;
    return SAI_STATUS_SUCCESS;
}

sai_status_t removeObject(sai_object_type_t t, sai_object_id_t id) {
    Call call(Op::Remove, t);
    Object* o = call.object(t, id);
    if (!o) return call.status();
    if (t == SAI_OBJECT_TYPE_SWITCH) return removeSwitch(*o);
    // The object goes together with those g.owned lists under it, as the meter buckets of an ENI
    // do.
    std::set<sai_object_id_t> going{id};
    auto owned = g.owned.find(id);
    if (owned != g.owned.end()) going.insert(owned->second.begin(), owned->second.end());
    // References inside the group do not count. If a port owns a queue, the queue may refer to the
    // port, but an outside object that refers to either one makes the call answer OBJECT_IN_USE.
    for (sai_object_id_t g1 : going) {
        auto it = g.referrers.find(g1);
        if (it == g.referrers.end()) continue;
        for (sai_object_id_t r : it->second)
            if (!going.count(r)) return SAI_STATUS_OBJECT_IN_USE;
    }
    // Erasing waits until the whole group has passed, so a refused remove leaves the group
    // complete.
    for (sai_object_id_t g1 : going) eraseObject(g1);
    return SAI_STATUS_SUCCESS;
}

sai_status_t setObject(sai_object_type_t t, sai_object_id_t id, const sai_attribute_t* attr) {
    // A null attr is announced with a count of 0, so the count never promises an attribute that is
    // not there.
    Call call(Op::Set, t, attr ? 1 : 0, attr);
    Object* o = call.object(t, id);
    return o ? storeSet(*o, attr) : call.status();
}

sai_status_t getObject(sai_object_type_t t, sai_object_id_t id, uint32_t n, sai_attribute_t* attrs) {
    Call call(Op::Get, t, n, attrs);
    Object* o = call.object(t, id);
    return o ? getAttrs(*o, n, attrs) : call.status();
}

// Creates an entry that is addressed by its key. The switch is not a parameter but comes out of
// sanitizeKey, and the sanitized key, not the caller's, serves both the duplicate test and
// storage. That test precedes checkCreate, so an existing key answers ALREADY_EXISTS even when the
// attributes are bad.
sai_status_t createEntry(const sai_object_meta_key_t& mk, uint32_t n, const sai_attribute_t* attrs) {
    Call call(Op::Create, mk.objecttype, n, attrs);
    if (!call.ok()) return call.status();
    sai_object_key_entry_t key;
    sai_object_id_t sw;
    sai_status_t s = sanitizeKey(mk, key, sw);
    if (s != SAI_STATUS_SUCCESS) return s;
    if (indexedEntry(mk.objecttype, keyBytes(key))) return SAI_STATUS_ITEM_ALREADY_EXISTS;
    s = checkCreate(mk.objecttype, sw, n, attrs);
    if (s != SAI_STATUS_SUCCESS) return s;
    if (liveCount(sw, mk.objecttype) >= capacityOf(sw, mk.objecttype)) return SAI_STATUS_INSUFFICIENT_RESOURCES;
    auto o = std::make_unique<Object>();
    o->type = mk.objecttype;
    // Entries need an id to live in g.objects beside the other objects. It draws on the same
    // counter and is not handed to the caller.
    o->id = makeId(kInternalCode, switchIndexOf(sw), g.nextIndex++);
    o->switchRid = sw;
    o->entryKey = keyBytes(key);
    storeAll(*o, n, attrs);
    addRefs(*o);
    // The entry is filled in completely before this, because the move leaves o empty.
    insertObject(std::move(o));
    return SAI_STATUS_SUCCESS;
}

// The key leads to the object, and its internal id is what eraseObject takes. Unlike removeObject,
// this looks for no referrers and no owned objects.
sai_status_t removeEntry(const sai_object_meta_key_t& mk) {
    Call call(Op::Remove, mk.objecttype);
    Object* o = call.entry(mk);
    if (!o) return call.status();
    eraseObject(o->id);
    return SAI_STATUS_SUCCESS;
}

sai_status_t setEntry(const sai_object_meta_key_t& mk, const sai_attribute_t* attr) {
    Call call(Op::Set, mk.objecttype, attr ? 1 : 0, attr);
    Object* o = call.entry(mk);
    return o ? storeSet(*o, attr) : call.status();
}

sai_status_t getEntry(const sai_object_meta_key_t& mk, uint32_t n, sai_attribute_t* attrs) {
    Call call(Op::Get, mk.objecttype, n, attrs);
    Object* o = call.entry(mk);
    return o ? getAttrs(*o, n, attrs) : call.status();
}

// ---- bulk

sai_status_t bulkCreate(sai_object_type_t t, sai_object_id_t sw, uint32_t count, const uint32_t* ac,
                        const sai_attribute_t** al, sai_bulk_op_error_mode_t mode, sai_object_id_t* ids,
                        sai_status_t* st) {
    // An element that fails leaves ids[i] as the caller had it, so st[i] tells whether the id is
    // valid.
    return bulkCall(Op::BulkCreate, t, ac && al && ids, count, mode, st,
                    [&](uint32_t i) { return createObject(t, &ids[i], sw, ac[i], al[i]); });
}

sai_status_t bulkRemove(sai_object_type_t t, uint32_t count, const sai_object_id_t* ids, sai_bulk_op_error_mode_t mode,
                        sai_status_t* st) {
    // Elements go in array order, so a referrer should stand before the object it refers to. The
    // other way round, the first remove answers OBJECT_IN_USE, although the second may still
    // succeed when errors are ignored.
    return bulkCall(Op::BulkRemove, t, ids, count, mode, st, [&](uint32_t i) { return removeObject(t, ids[i]); });
}

sai_status_t bulkSet(sai_object_type_t t, uint32_t count, const sai_object_id_t* ids, const sai_attribute_t* al,
                     sai_bulk_op_error_mode_t mode, sai_status_t* st) {
    // A set carries one attribute per object, so al is a flat array here, not an array of lists as
    // for create and get.
    return bulkCall(Op::BulkSet, t, ids && al, count, mode, st,
                    [&](uint32_t i) { return setObject(t, ids[i], &al[i]); });
}

sai_status_t bulkGet(sai_object_type_t t, uint32_t count, const sai_object_id_t* ids, const uint32_t* ac,
                     sai_attribute_t** al, sai_bulk_op_error_mode_t mode, sai_status_t* st) {
    return bulkCall(Op::BulkGet, t, ids && ac && al, count, mode, st,
                    [&](uint32_t i) { return getObject(t, ids[i], ac[i], al[i]); });
}

sai_status_t bulkCreateEntries(const std::vector<sai_object_meta_key_t>& keys, const uint32_t* ac,
                               const sai_attribute_t** al, sai_bulk_op_error_mode_t mode, sai_status_t* st) {
    return bulkCall(Op::BulkCreate, typeOfKeys(keys), ac && al, uint32_t(keys.size()), mode, st,
                    [&](uint32_t i) { return createEntry(keys[i], ac[i], al[i]); });
}

sai_status_t bulkRemoveEntries(const std::vector<sai_object_meta_key_t>& keys, sai_bulk_op_error_mode_t mode,
                               sai_status_t* st) {
    // The keys arrive in a vector and there is no other input array to test, hence the constant
    // true.
    return bulkCall(Op::BulkRemove, typeOfKeys(keys), true, uint32_t(keys.size()), mode, st,
                    [&](uint32_t i) { return removeEntry(keys[i]); });
}

sai_status_t bulkSetEntries(const std::vector<sai_object_meta_key_t>& keys, const sai_attribute_t* al,
                            sai_bulk_op_error_mode_t mode, sai_status_t* st) {
    return bulkCall(Op::BulkSet, typeOfKeys(keys), al, uint32_t(keys.size()), mode, st,
                    [&](uint32_t i) { return setEntry(keys[i], &al[i]); });
}

sai_status_t bulkGetEntries(const std::vector<sai_object_meta_key_t>& keys, const uint32_t* ac, sai_attribute_t** al,
                            sai_bulk_op_error_mode_t mode, sai_status_t* st) {
    return bulkCall(Op::BulkGet, typeOfKeys(keys), ac && al, uint32_t(keys.size()), mode, st,
                    [&](uint32_t i) { return getEntry(keys[i], ac[i], al[i]); });
}

// ---- FDB flush

sai_status_t flushFdbEntries(sai_object_id_t sw, uint32_t n, const sai_attribute_t* attrs) {
    Call call(Op::FlushFdbEntries, SAI_OBJECT_TYPE_FDB_FLUSH, n, attrs);
    if (!call.onSwitch(sw)) return call.status();
    // The flush filters are checked like the attributes of an object to be created, though none is
    // created.
    sai_status_t s = checkCreate(SAI_OBJECT_TYPE_FDB_FLUSH, sw, n, attrs);
    if (s != SAI_STATUS_SUCCESS) return s;
    // A null port or bv means no filter on it. Without a type attribute just the dynamic entries
    // go, so a plain flush keeps the static ones.
    sai_object_id_t port = SAI_NULL_OBJECT_ID, bv = SAI_NULL_OBJECT_ID;
    int32_t type = SAI_FDB_FLUSH_ENTRY_TYPE_DYNAMIC;
    for (uint32_t i = 0; i < n; i++) {
        if (attrs[i].id == SAI_FDB_FLUSH_ATTR_BRIDGE_PORT_ID)
            port = attrs[i].value.oid;
        else if (attrs[i].id == SAI_FDB_FLUSH_ATTR_BV_ID)
            bv = attrs[i].value.oid;
        else if (attrs[i].id == SAI_FDB_FLUSH_ATTR_ENTRY_TYPE)
            type = attrs[i].value.s32;
    }
    std::vector<sai_object_id_t> victims;
    for (const auto& kv : g.objects) {
        const Object& e = *kv.second;
        if (e.type != SAI_OBJECT_TYPE_FDB_ENTRY || e.switchRid != sw) continue;
        sai_fdb_entry_t key;
        std::memcpy(&key, e.entryKey.data(), sizeof(key));
        const StoredValue* et = stored(e, SAI_FDB_ENTRY_ATTR_TYPE);
        // An entry stored without a type counts as dynamic.
        bool isStatic = et && et->value().s32 == SAI_FDB_ENTRY_TYPE_STATIC;
        // A flush type other than dynamic or static matches neither half of this test and so takes
        // both kinds.
        if ((type == SAI_FDB_FLUSH_ENTRY_TYPE_DYNAMIC && isStatic) ||
            (type == SAI_FDB_FLUSH_ENTRY_TYPE_STATIC && !isStatic))
            continue;
        if (port != SAI_NULL_OBJECT_ID && storedOid(e, SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID) != port) continue;
        if (bv != SAI_NULL_OBJECT_ID && key.bv_id != bv) continue;
        victims.push_back(kv.first);
    }
    // Erased after the walk to keep its iterator valid. Finding no match is also a success.
    for (sai_object_id_t v : victims) eraseObject(v);
    return SAI_STATUS_SUCCESS;
}

}  // namespace saistub
