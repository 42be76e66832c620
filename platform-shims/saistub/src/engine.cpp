// Object engine of libsai: objects and entries in memory, checked against
// the SAI metadata, the default-object graph of a switch, warm boot,
// statistics, MDIO registers and the library's notification thread.
#include "engine.h"

#include <saistub/control.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "values.h"

namespace saistub {
namespace {

constexpr uint32_t kDefaultPorts = 32;
constexpr uint32_t kMaxPorts = 256;
constexpr uint32_t kLanesPerPort = 4;
constexpr uint32_t kQueuesPerPort = 8;
constexpr uint32_t kPriorityGroupsPerPort = 8;
constexpr uint64_t kCapacityPerType = 16384;
constexpr uint16_t kInternalCode = 0xffff;  // type code of entry handles, never a RID
constexpr const char* kWarmMagic = "zuvex-saistub-warm 1";

sai_status_t attrStatus(sai_status_t base, uint32_t index) { return base - sai_status_t(index & 0xffff); }

// ---- metadata

const sai_object_type_info_t* typeInfo(sai_object_type_t t) {
    if (t > SAI_OBJECT_TYPE_NULL && t < SAI_OBJECT_TYPE_MAX) return sai_metadata_all_object_type_infos[t];
    if (t >= SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START &&
        size_t(t - SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START) < sai_metadata_all_extension_object_type_infos_count)
        return sai_metadata_all_extension_object_type_infos[t - SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START];
    return nullptr;
}

const sai_attr_metadata_t* attrMeta(sai_object_type_t t, sai_attr_id_t id) {
    static std::unordered_map<uint64_t, const sai_attr_metadata_t*> cache;
    static std::once_flag once;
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

bool enumHas(const sai_enum_metadata_t* e, int32_t v) {
    if (!e) return true;
    if (e->containsflags) return true;
    for (size_t i = 0; i < e->valuescount; i++)
        if (e->values[i] == v) return true;
    return false;
}

// ---- RIDs

uint16_t typeCode(sai_object_type_t t) {
    return t < SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START ? uint16_t(t)
                                                      : uint16_t(0x8000 | (t - SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START));
}

sai_object_type_t typeOfCode(uint16_t c) {
    if (c & 0x8000) return sai_object_type_t(SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START + (c & 0x7fff));
    return sai_object_type_t(c);
}

sai_object_id_t makeId(uint16_t code, uint8_t sw, uint64_t index) {
    return (uint64_t(code) << 48) | (uint64_t(sw) << 40) | (index & 0xffffffffffULL);
}

// ---- state

struct Object {
    sai_object_type_t type = SAI_OBJECT_TYPE_NULL;
    sai_object_id_t id = 0;  // RID, or an internal handle for entries
    sai_object_id_t switchRid = 0;
    sai_object_id_t owner = 0;  // the port a default queue/group/serdes came with
    std::map<sai_attr_id_t, StoredValue> attrs;
    std::map<sai_stat_id_t, uint64_t> counters;
    std::string entryKey;  // canonical key bytes of an entry
};

struct SwitchState {
    uint8_t index = 0;
    std::string warmWriteFile;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> cl45;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> cl22;
};

struct State {
    bool initialized = false;
    sai_service_method_table_t services{};
    std::map<sai_object_id_t, std::unique_ptr<Object>> objects;
    std::map<std::pair<sai_object_type_t, std::string>, sai_object_id_t> entries;
    std::map<sai_object_id_t, std::multiset<sai_object_id_t>> referrers;
    std::map<sai_object_id_t, SwitchState> switches;
    uint64_t nextIndex = 1;
    std::map<int, sai_log_level_t> logLevels;
};

std::recursive_mutex g_mutex;
State g;

uint64_t freshIndexBase() {
    // Each process starts its RIDs elsewhere, so a cold boot never reuses the
    // RIDs that a previous run stored.
    std::random_device rd;
    return (uint64_t(rd()) & 0xfffff) << 16 | 1;
}

// ---- control state (own lock; a blocked call holds none of the others)

struct Fault {
    Op op;
    sai_object_type_t type;
    sai_attr_id_t attr;
    sai_status_t status;
    unsigned skip;
};

struct Control {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Fault> faults;
    std::map<std::pair<Op, sai_object_type_t>, uint64_t> counts;
    std::set<int> withheld;
    sai_api_version_t version = SAI_API_VERSION;
    bool blockArmed = false;
    Op blockOp = Op::Create;
    sai_object_type_t blockType = kAnyObjectType;
    bool parked = false;
    bool release = false;
    bool extraQueueOnWarmBoot = false;
};

Control& ctl() {
    static Control c;
    return c;
}

// Entry of every public call: counts it, parks it when a block is armed for
// it, and answers an injected status when a fault matches.
sai_status_t hook(Op op, sai_object_type_t type, uint32_t n = 0, const sai_attribute_t* attrs = nullptr) {
    Control& c = ctl();
    std::unique_lock<std::mutex> lk(c.mutex);
    c.counts[{op, type}]++;
    if (c.blockArmed && c.blockOp == op && (c.blockType == kAnyObjectType || c.blockType == type)) {
        c.blockArmed = false;
        c.parked = true;
        c.release = false;
        c.cv.notify_all();
        c.cv.wait(lk, [&] { return c.release; });
        c.parked = false;
        c.cv.notify_all();
    }
    for (auto it = c.faults.begin(); it != c.faults.end(); ++it) {
        if (it->op != op || (it->type != kAnyObjectType && it->type != type)) continue;
        if (it->attr != kAnyAttr) {
            bool has = false;
            for (uint32_t i = 0; attrs && i < n; i++) has = has || attrs[i].id == it->attr;
            if (!has) continue;
        }
        if (it->skip > 0) {
            it->skip--;
            continue;
        }
        sai_status_t s = it->status;
        c.faults.erase(it);
        return s;
    }
    return SAI_STATUS_SUCCESS;
}

// ---- notification thread

class Notifier {
public:
    ~Notifier() { stop(); }

    void start() {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (m_thread.joinable()) return;
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            if (!m_thread.joinable()) return;
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
            return;
        }
        m_thread.join();
        std::lock_guard<std::mutex> lk(m_mutex);
        m_queue.clear();
        m_busy = false;
        m_idle.notify_all();
    }

    bool post(std::function<void()> fn) {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!m_thread.joinable() || m_stop) return false;
        m_queue.push_back(std::move(fn));
        m_cv.notify_all();
        return true;
    }

    bool flush(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lk(m_mutex);
        return m_idle.wait_for(lk, timeout, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lk(m_mutex);
        for (;;) {
            m_cv.wait(lk, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            auto fn = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            lk.unlock();
            try {
                fn();
            } catch (...) {
                // A client callback must not take the library's thread down.
            }
            lk.lock();
            m_busy = false;
            if (m_queue.empty()) m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::thread m_thread;
    bool m_stop = false;
    bool m_busy = false;
};

Notifier& notifier() {
    static Notifier n;
    return n;
}

// ---- object helpers (g_mutex held)

Object* findObject(sai_object_id_t id) {
    auto it = g.objects.find(id);
    return it == g.objects.end() ? nullptr : it->second.get();
}

Object* findTyped(sai_object_type_t t, sai_object_id_t id) {
    Object* o = findObject(id);
    return (o && o->type == t && o->entryKey.empty()) ? o : nullptr;
}

const StoredValue* stored(const Object& o, sai_attr_id_t id) {
    auto it = o.attrs.find(id);
    return it == o.attrs.end() ? nullptr : &it->second;
}

sai_object_id_t storedOid(const Object& o, sai_attr_id_t id) {
    const StoredValue* v = stored(o, id);
    return v ? v->value().oid : SAI_NULL_OBJECT_ID;
}

// Object IDs in an entry key other than the switch.
std::vector<sai_object_id_t> keyOids(const Object& o) {
    std::vector<sai_object_id_t> out;
    const sai_object_type_info_t* info = typeInfo(o.type);
    if (!info || !info->structmembers || o.entryKey.empty()) return out;
    for (size_t i = 0; info->structmembers[i]; i++) {
        const sai_struct_member_info_t* m = info->structmembers[i];
        if (m->membervaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID || std::strcmp(m->membername, "switch_id") == 0)
            continue;
        sai_object_id_t oid;
        std::memcpy(&oid, o.entryKey.data() + m->offset, sizeof(oid));
        if (oid != SAI_NULL_OBJECT_ID) out.push_back(oid);
    }
    return out;
}

void forEachRef(const Object& o, const std::function<void(sai_object_id_t)>& fn) {
    for (const auto& kv : o.attrs)
        for (sai_object_id_t oid : oidsOf(kv.second.type(), kv.second.value()))
            if (oid != SAI_NULL_OBJECT_ID) fn(oid);
    for (sai_object_id_t oid : keyOids(o)) fn(oid);
}

void addRefs(const Object& o) {
    forEachRef(o, [&](sai_object_id_t oid) { g.referrers[oid].insert(o.id); });
}

void dropRefs(const Object& o) {
    forEachRef(o, [&](sai_object_id_t oid) {
        auto it = g.referrers.find(oid);
        if (it == g.referrers.end()) return;
        auto one = it->second.find(o.id);
        if (one != it->second.end()) it->second.erase(one);
        if (it->second.empty()) g.referrers.erase(it);
    });
}

void storeInternal(Object& o, sai_attr_id_t id, const sai_attribute_value_t& v) {
    const sai_attr_metadata_t* md = attrMeta(o.type, id);
    if (!md) return;
    o.attrs[id] = StoredValue(md->attrvaluetype, v);
}

uint8_t switchIndexOf(sai_object_id_t rid) { return uint8_t((rid >> 40) & 0xff); }

Object& newObject(sai_object_type_t t, sai_object_id_t sw, sai_object_id_t owner) {
    auto o = std::make_unique<Object>();
    o->type = t;
    o->id = makeId(typeCode(t), switchIndexOf(sw), g.nextIndex++);
    o->switchRid = sw;
    o->owner = owner;
    Object& ref = *o;
    g.objects[o->id] = std::move(o);
    return ref;
}

// Objects that refer to rid through attribute attr, ascending RID.
std::vector<sai_object_id_t> referringVia(sai_object_id_t rid, sai_object_type_t t, sai_attr_id_t attr) {
    std::vector<sai_object_id_t> out;
    auto it = g.referrers.find(rid);
    if (it == g.referrers.end()) return out;
    std::set<sai_object_id_t> uniq(it->second.begin(), it->second.end());
    for (sai_object_id_t id : uniq) {
        Object* o = findObject(id);
        if (o && o->type == t && storedOid(*o, attr) == rid) out.push_back(id);
    }
    return out;
}

bool isCpuPort(const Object& o) {
    const StoredValue* v = stored(o, SAI_PORT_ATTR_TYPE);
    return v && v->value().s32 == SAI_PORT_TYPE_CPU;
}

std::vector<sai_object_id_t> frontPorts(sai_object_id_t sw) {
    std::vector<sai_object_id_t> out;
    for (const auto& kv : g.objects)
        if (kv.second->type == SAI_OBJECT_TYPE_PORT && kv.second->switchRid == sw && !isCpuPort(*kv.second))
            out.push_back(kv.first);
    return out;
}

StoredValue listValue(const std::vector<sai_object_id_t>& ids) {
    sai_attribute_value_t v{};
    v.objlist.count = uint32_t(ids.size());
    v.objlist.list = const_cast<sai_object_id_t*>(ids.data());
    return StoredValue(SAI_ATTR_VALUE_TYPE_OBJECT_LIST, v);
}

StoredValue u32Value(uint32_t n) {
    sai_attribute_value_t v{};
    v.u32 = n;
    return StoredValue(SAI_ATTR_VALUE_TYPE_UINT32, v);
}

// Read-only attributes that the library works out from the object graph.
bool computed(const Object& o, sai_attr_id_t id, StoredValue& out) {
    switch (o.type) {
        case SAI_OBJECT_TYPE_SWITCH:
            if (id == SAI_SWITCH_ATTR_PORT_LIST) {
                out = listValue(frontPorts(o.id));
                return true;
            }
            if (id == SAI_SWITCH_ATTR_NUMBER_OF_ACTIVE_PORTS) {
                out = u32Value(uint32_t(frontPorts(o.id).size()));
                return true;
            }
            return false;
        case SAI_OBJECT_TYPE_PORT: {
            auto queues = referringVia(o.id, SAI_OBJECT_TYPE_QUEUE, SAI_QUEUE_ATTR_PORT);
            auto groups = referringVia(o.id, SAI_OBJECT_TYPE_SCHEDULER_GROUP, SAI_SCHEDULER_GROUP_ATTR_PORT_ID);
            auto pgs = referringVia(o.id, SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, SAI_INGRESS_PRIORITY_GROUP_ATTR_PORT);
            switch (id) {
                case SAI_PORT_ATTR_QOS_QUEUE_LIST:
                    out = listValue(queues);
                    return true;
                case SAI_PORT_ATTR_QOS_NUMBER_OF_QUEUES:
                    out = u32Value(uint32_t(queues.size()));
                    return true;
                case SAI_PORT_ATTR_QOS_SCHEDULER_GROUP_LIST:
                    out = listValue(groups);
                    return true;
                case SAI_PORT_ATTR_QOS_NUMBER_OF_SCHEDULER_GROUPS:
                    out = u32Value(uint32_t(groups.size()));
                    return true;
                case SAI_PORT_ATTR_INGRESS_PRIORITY_GROUP_LIST:
                    out = listValue(pgs);
                    return true;
                case SAI_PORT_ATTR_NUMBER_OF_INGRESS_PRIORITY_GROUPS:
                    out = u32Value(uint32_t(pgs.size()));
                    return true;
                case SAI_PORT_ATTR_PORT_SERDES_ID: {
                    auto s = referringVia(o.id, SAI_OBJECT_TYPE_PORT_SERDES, SAI_PORT_SERDES_ATTR_PORT_ID);
                    sai_attribute_value_t v{};
                    v.oid = s.empty() ? SAI_NULL_OBJECT_ID : s.front();
                    out = StoredValue(SAI_ATTR_VALUE_TYPE_OBJECT_ID, v);
                    return true;
                }
                default:
                    return false;
            }
        }
        case SAI_OBJECT_TYPE_SCHEDULER_GROUP:
            if (id == SAI_SCHEDULER_GROUP_ATTR_CHILD_LIST || id == SAI_SCHEDULER_GROUP_ATTR_CHILD_COUNT) {
                auto children = referringVia(o.id, SAI_OBJECT_TYPE_QUEUE, SAI_QUEUE_ATTR_PARENT_SCHEDULER_NODE);
                auto groups = referringVia(o.id, SAI_OBJECT_TYPE_SCHEDULER_GROUP, SAI_SCHEDULER_GROUP_ATTR_PARENT_NODE);
                children.insert(children.end(), groups.begin(), groups.end());
                out = id == SAI_SCHEDULER_GROUP_ATTR_CHILD_LIST ? listValue(children)
                                                                : u32Value(uint32_t(children.size()));
                return true;
            }
            return false;
        case SAI_OBJECT_TYPE_VLAN:
            if (id == SAI_VLAN_ATTR_MEMBER_LIST) {
                out = listValue(referringVia(o.id, SAI_OBJECT_TYPE_VLAN_MEMBER, SAI_VLAN_MEMBER_ATTR_VLAN_ID));
                return true;
            }
            return false;
        case SAI_OBJECT_TYPE_BRIDGE:
            if (id == SAI_BRIDGE_ATTR_PORT_LIST) {
                std::vector<sai_object_id_t> ports =
                    referringVia(o.id, SAI_OBJECT_TYPE_BRIDGE_PORT, SAI_BRIDGE_PORT_ATTR_BRIDGE_ID);
                Object* sw = findObject(o.switchRid);
                // Port and sub-port bridge ports belong to the switch's 1Q bridge.
                if (sw && storedOid(*sw, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID) == o.id) {
                    for (const auto& kv : g.objects) {
                        const Object& bp = *kv.second;
                        if (bp.type == SAI_OBJECT_TYPE_BRIDGE_PORT && bp.switchRid == o.switchRid &&
                            !stored(bp, SAI_BRIDGE_PORT_ATTR_BRIDGE_ID))
                            ports.push_back(bp.id);
                    }
                    std::sort(ports.begin(), ports.end());
                }
                out = listValue(ports);
                return true;
            }
            return false;
        case SAI_OBJECT_TYPE_STP: {
            Object* sw = findObject(o.switchRid);
            if (id == SAI_STP_ATTR_PORT_LIST) {
                out = listValue(referringVia(o.id, SAI_OBJECT_TYPE_STP_PORT, SAI_STP_PORT_ATTR_STP));
                return true;
            }
            if (id == SAI_STP_ATTR_BRIDGE_ID) {
                sai_attribute_value_t v{};
                v.oid = sw ? storedOid(*sw, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID) : SAI_NULL_OBJECT_ID;
                out = StoredValue(SAI_ATTR_VALUE_TYPE_OBJECT_ID, v);
                return true;
            }
            if (id == SAI_STP_ATTR_VLAN_LIST) {
                bool isDefault = sw && storedOid(*sw, SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID) == o.id;
                std::vector<sai_vlan_id_t> vlans;
                for (const auto& kv : g.objects) {
                    const Object& vl = *kv.second;
                    if (vl.type != SAI_OBJECT_TYPE_VLAN || vl.switchRid != o.switchRid) continue;
                    const StoredValue* stp = stored(vl, SAI_VLAN_ATTR_STP_INSTANCE);
                    if ((stp && stp->value().oid == o.id) || (!stp && isDefault))
                        vlans.push_back(stored(vl, SAI_VLAN_ATTR_VLAN_ID)->value().u16);
                }
                sai_attribute_value_t v{};
                v.vlanlist.count = uint32_t(vlans.size());
                v.vlanlist.list = vlans.data();
                out = StoredValue(SAI_ATTR_VALUE_TYPE_VLAN_LIST, v);
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

bool conditionHolds(const sai_attr_metadata_t* md, sai_object_type_t t, uint32_t n, const sai_attribute_t* attrs) {
    for (size_t c = 0; c < md->conditionslength; c++) {
        const sai_attr_condition_t* cond = md->conditions[c];
        const sai_attr_metadata_t* cmd = attrMeta(t, cond->attrid);
        if (!cmd) continue;
        const sai_attribute_value_t* val = nullptr;
        for (uint32_t i = 0; i < n; i++)
            if (attrs[i].id == cond->attrid) val = &attrs[i].value;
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
    sai_attribute_value_t copy = v;
    ListRef lists[2];
    size_t nl = listsOf(md->attrvaluetype, copy, lists);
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
    for (sai_object_id_t oid : oidsOf(md->attrvaluetype, v)) {
        if (oid == SAI_NULL_OBJECT_ID) {
            if (single && md->allownullobjectid) continue;
            if (single && (md->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID)) continue;
            return attrStatus(SAI_STATUS_INVALID_ATTR_VALUE_0, index);
        }
        Object* o = findObject(oid);
        if (!o || !o->entryKey.empty() || (sw != SAI_NULL_OBJECT_ID && o->switchRid != sw))
            return attrStatus(SAI_STATUS_INVALID_ATTR_VALUE_0, index);
        bool allowed = md->allowedobjecttypeslength == 0;
        for (size_t i = 0; i < md->allowedobjecttypeslength; i++)
            allowed = allowed || md->allowedobjecttypes[i] == o->type;
        if (!allowed) return attrStatus(SAI_STATUS_INVALID_ATTR_VALUE_0, index);
    }
    return SAI_STATUS_SUCCESS;
}

sai_status_t checkCreate(sai_object_type_t t, sai_object_id_t sw, uint32_t n, const sai_attribute_t* attrs) {
    if (n > 0 && !attrs) return SAI_STATUS_INVALID_PARAMETER;
    std::set<sai_attr_id_t> seen;
    for (uint32_t i = 0; i < n; i++) {
        const sai_attr_metadata_t* md = attrMeta(t, attrs[i].id);
        if (!md) return attrStatus(SAI_STATUS_UNKNOWN_ATTRIBUTE_0, i);
        if (SAI_HAS_FLAG_READ_ONLY(md->flags) || !seen.insert(attrs[i].id).second)
            return attrStatus(SAI_STATUS_INVALID_ATTRIBUTE_0, i);
        sai_status_t s = checkValue(md, attrs[i].value, sw, i);
        if (s != SAI_STATUS_SUCCESS) return s;
    }
    const sai_object_type_info_t* info = typeInfo(t);
    for (size_t i = 0; info->attrmetadata[i]; i++) {
        const sai_attr_metadata_t* md = info->attrmetadata[i];
        if (!SAI_HAS_FLAG_MANDATORY_ON_CREATE(md->flags) || seen.count(md->attrid)) continue;
        if (md->isconditional && !conditionHolds(md, t, n, attrs)) continue;
        return SAI_STATUS_MANDATORY_ATTRIBUTE_MISSING;
    }
    return SAI_STATUS_SUCCESS;
}

sai_status_t checkSet(sai_object_type_t t, sai_object_id_t sw, const sai_attribute_t* attr) {
    if (!attr) return SAI_STATUS_INVALID_PARAMETER;
    const sai_attr_metadata_t* md = attrMeta(t, attr->id);
    if (!md) return SAI_STATUS_UNKNOWN_ATTRIBUTE_0;
    if (!SAI_HAS_FLAG_CREATE_AND_SET(md->flags)) return SAI_STATUS_INVALID_ATTRIBUTE_0;
    return checkValue(md, attr->value, sw, 0);
}

sai_status_t storeSet(Object& o, const sai_attribute_t* attr) {
    sai_status_t s = checkSet(o.type, o.switchRid, attr);
    if (s != SAI_STATUS_SUCCESS) return s;
    dropRefs(o);
    storeInternal(o, attr->id, attr->value);
    addRefs(o);
    return SAI_STATUS_SUCCESS;
}

sai_status_t fetch(const Object& o, sai_attr_id_t id, StoredValue& out, int depth = 0) {
    const sai_attr_metadata_t* md = attrMeta(o.type, id);
    if (!md) return SAI_STATUS_UNKNOWN_ATTRIBUTE_0;
    if (const StoredValue* v = stored(o, id)) {
        out = *v;
        return SAI_STATUS_SUCCESS;
    }
    if (computed(o, id, out)) return SAI_STATUS_SUCCESS;
    sai_attribute_value_t zero{};
    switch (md->defaultvaluetype) {
        case SAI_DEFAULT_VALUE_TYPE_CONST:
            out = StoredValue(md->attrvaluetype, md->defaultvalue ? *md->defaultvalue : zero);
            return SAI_STATUS_SUCCESS;
        case SAI_DEFAULT_VALUE_TYPE_EMPTY_LIST:
        case SAI_DEFAULT_VALUE_TYPE_VENDOR_SPECIFIC:
            out = StoredValue(md->attrvaluetype, zero);
            return SAI_STATUS_SUCCESS;
        case SAI_DEFAULT_VALUE_TYPE_ATTR_VALUE: {
            const Object* from = md->defaultvalueobjecttype == SAI_OBJECT_TYPE_SWITCH ? findObject(o.switchRid) : &o;
            if (from && depth < 4 && fetch(*from, md->defaultvalueattrid, out, depth + 1) == SAI_STATUS_SUCCESS)
                return SAI_STATUS_SUCCESS;
            return SAI_STATUS_ATTR_NOT_SUPPORTED_0;
        }
        default:
            return SAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
}

sai_status_t getAttrs(const Object& o, uint32_t n, sai_attribute_t* attrs) {
    if (n == 0 || !attrs) return SAI_STATUS_INVALID_PARAMETER;
    sai_status_t result = SAI_STATUS_SUCCESS;
    for (uint32_t i = 0; i < n; i++) {
        StoredValue v;
        sai_status_t s = fetch(o, attrs[i].id, v);
        if (s != SAI_STATUS_SUCCESS) return attrStatus(s, i);
        s = v.copyOut(attrs[i].value);
        if (s == SAI_STATUS_BUFFER_OVERFLOW)
            result = s;
        else if (s != SAI_STATUS_SUCCESS)
            return s;
    }
    return result;
}

void storeAll(Object& o, uint32_t n, const sai_attribute_t* attrs) {
    for (uint32_t i = 0; i < n; i++) storeInternal(o, attrs[i].id, attrs[i].value);
}

void eraseObject(sai_object_id_t id) {
    Object* o = findObject(id);
    if (!o) return;
    dropRefs(*o);
    if (!o->entryKey.empty()) g.entries.erase({o->type, o->entryKey});
    g.objects.erase(id);
}

// ---- default objects

struct AttrInit {
    sai_attr_id_t id;
    sai_attribute_value_t value;
};

AttrInit oidAttr(sai_attr_id_t id, sai_object_id_t oid) {
    AttrInit a{id, {}};
    a.value.oid = oid;
    return a;
}

AttrInit s32Attr(sai_attr_id_t id, int32_t v) {
    AttrInit a{id, {}};
    a.value.s32 = v;
    return a;
}

AttrInit u8Attr(sai_attr_id_t id, uint8_t v) {
    AttrInit a{id, {}};
    a.value.u8 = v;
    return a;
}

sai_object_id_t makeDefault(sai_object_type_t t, sai_object_id_t sw, sai_object_id_t owner,
                            std::initializer_list<AttrInit> init) {
    Object& o = newObject(t, sw, owner);
    for (const AttrInit& a : init) storeInternal(o, a.id, a.value);
    addRefs(o);
    return o.id;
}

// The queues, scheduler group and priority groups that a port comes with.
void createPortChildren(sai_object_id_t sw, sai_object_id_t port, bool withSerdes) {
    sai_object_id_t sg =
        makeDefault(SAI_OBJECT_TYPE_SCHEDULER_GROUP, sw, port,
                    {oidAttr(SAI_SCHEDULER_GROUP_ATTR_PORT_ID, port), u8Attr(SAI_SCHEDULER_GROUP_ATTR_LEVEL, 0),
                     u8Attr(SAI_SCHEDULER_GROUP_ATTR_MAX_CHILDS, kQueuesPerPort),
                     oidAttr(SAI_SCHEDULER_GROUP_ATTR_SCHEDULER_PROFILE_ID, SAI_NULL_OBJECT_ID),
                     oidAttr(SAI_SCHEDULER_GROUP_ATTR_PARENT_NODE, port)});
    for (uint32_t q = 0; q < kQueuesPerPort; q++)
        makeDefault(SAI_OBJECT_TYPE_QUEUE, sw, port,
                    {s32Attr(SAI_QUEUE_ATTR_TYPE, SAI_QUEUE_TYPE_UNICAST), oidAttr(SAI_QUEUE_ATTR_PORT, port),
                     u8Attr(SAI_QUEUE_ATTR_INDEX, uint8_t(q)), oidAttr(SAI_QUEUE_ATTR_PARENT_SCHEDULER_NODE, sg)});
    for (uint32_t p = 0; p < kPriorityGroupsPerPort; p++)
        makeDefault(SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, sw, port,
                    {oidAttr(SAI_INGRESS_PRIORITY_GROUP_ATTR_PORT, port),
                     u8Attr(SAI_INGRESS_PRIORITY_GROUP_ATTR_INDEX, uint8_t(p))});
    if (withSerdes) makeDefault(SAI_OBJECT_TYPE_PORT_SERDES, sw, port, {oidAttr(SAI_PORT_SERDES_ATTR_PORT_ID, port)});
}

void storeLanes(Object& port, const std::vector<uint32_t>& lanes) {
    sai_attribute_value_t v{};
    v.u32list.count = uint32_t(lanes.size());
    v.u32list.list = const_cast<uint32_t*>(lanes.data());
    storeInternal(port, SAI_PORT_ATTR_HW_LANE_LIST, v);
}

void buildDefaultGraph(Object& sw, uint32_t ports) {
    sai_object_id_t s = sw.id;
    sai_object_id_t cpu = makeDefault(
        SAI_OBJECT_TYPE_PORT, s, 0,
        {s32Attr(SAI_PORT_ATTR_TYPE, SAI_PORT_TYPE_CPU), s32Attr(SAI_PORT_ATTR_OPER_STATUS, SAI_PORT_OPER_STATUS_UP)});
    createPortChildren(s, cpu, false);
    std::vector<sai_object_id_t> portIds;
    for (uint32_t p = 0; p < ports; p++) {
        Object& port = newObject(SAI_OBJECT_TYPE_PORT, s, 0);
        std::vector<uint32_t> lanes;
        for (uint32_t l = 0; l < kLanesPerPort; l++) lanes.push_back(p * kLanesPerPort + l);
        storeLanes(port, lanes);
        sai_attribute_value_t v{};
        v.u32 = 100000;
        storeInternal(port, SAI_PORT_ATTR_SPEED, v);
        v.s32 = SAI_PORT_TYPE_LOGICAL;
        storeInternal(port, SAI_PORT_ATTR_TYPE, v);
        v.s32 = SAI_PORT_OPER_STATUS_DOWN;
        storeInternal(port, SAI_PORT_ATTR_OPER_STATUS, v);
        addRefs(port);
        createPortChildren(s, port.id, true);
        portIds.push_back(port.id);
    }
    sai_object_id_t vr = makeDefault(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, s, 0, {});
    sai_object_id_t stp = makeDefault(SAI_OBJECT_TYPE_STP, s, 0, {});
    AttrInit vid{SAI_VLAN_ATTR_VLAN_ID, {}};
    vid.value.u16 = 1;
    sai_object_id_t vlan = makeDefault(SAI_OBJECT_TYPE_VLAN, s, 0, {vid});
    sai_object_id_t bridge =
        makeDefault(SAI_OBJECT_TYPE_BRIDGE, s, 0, {s32Attr(SAI_BRIDGE_ATTR_TYPE, SAI_BRIDGE_TYPE_1Q)});
    for (sai_object_id_t port : portIds) {
        sai_object_id_t bp = makeDefault(SAI_OBJECT_TYPE_BRIDGE_PORT, s, 0,
                                         {s32Attr(SAI_BRIDGE_PORT_ATTR_TYPE, SAI_BRIDGE_PORT_TYPE_PORT),
                                          oidAttr(SAI_BRIDGE_PORT_ATTR_PORT_ID, port)});
        makeDefault(SAI_OBJECT_TYPE_VLAN_MEMBER, s, 0,
                    {oidAttr(SAI_VLAN_MEMBER_ATTR_VLAN_ID, vlan), oidAttr(SAI_VLAN_MEMBER_ATTR_BRIDGE_PORT_ID, bp),
                     s32Attr(SAI_VLAN_MEMBER_ATTR_VLAN_TAGGING_MODE, SAI_VLAN_TAGGING_MODE_UNTAGGED)});
        makeDefault(SAI_OBJECT_TYPE_STP_PORT, s, 0,
                    {oidAttr(SAI_STP_PORT_ATTR_STP, stp), oidAttr(SAI_STP_PORT_ATTR_BRIDGE_PORT, bp),
                     s32Attr(SAI_STP_PORT_ATTR_STATE, SAI_STP_PORT_STATE_FORWARDING)});
    }
    sai_object_id_t trap = makeDefault(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, s, 0, {});
    sai_object_id_t ecmp = makeDefault(SAI_OBJECT_TYPE_HASH, s, 0, {});
    sai_object_id_t lag = makeDefault(SAI_OBJECT_TYPE_HASH, s, 0, {});

    // The switch refers to its defaults, so they cannot be removed under it.
    dropRefs(sw);
    for (const AttrInit& a :
         {oidAttr(SAI_SWITCH_ATTR_CPU_PORT, cpu), oidAttr(SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID, vr),
          oidAttr(SAI_SWITCH_ATTR_DEFAULT_VLAN_ID, vlan), oidAttr(SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID, stp),
          oidAttr(SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID, bridge), oidAttr(SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP, trap),
          oidAttr(SAI_SWITCH_ATTR_ECMP_HASH, ecmp), oidAttr(SAI_SWITCH_ATTR_LAG_HASH, lag)})
        storeInternal(sw, a.id, a.value);
    sai_attribute_value_t v{};
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, uint8_t(switchIndexOf(s) + 1)};
    std::memcpy(v.mac, mac, 6);
    if (!stored(sw, SAI_SWITCH_ATTR_SRC_MAC_ADDRESS)) storeInternal(sw, SAI_SWITCH_ATTR_SRC_MAC_ADDRESS, v);
    if (!stored(sw, SAI_SWITCH_ATTR_VXLAN_DEFAULT_ROUTER_MAC))
        storeInternal(sw, SAI_SWITCH_ATTR_VXLAN_DEFAULT_ROUTER_MAC, v);
    v = sai_attribute_value_t{};
    v.u32 = kMaxPorts;
    storeInternal(sw, SAI_SWITCH_ATTR_MAX_NUMBER_OF_SUPPORTED_PORTS, v);
    addRefs(sw);
}

// ---- profile and warm file

const char* profileValue(const char* key) {
    if (!g.services.profile_get_value) return nullptr;
    return g.services.profile_get_value(0, key);
}

std::string hexOf(const void* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; i++) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s.empty() ? "-" : s;
}

bool unhex(const std::string& s, std::vector<uint8_t>& out) {
    out.clear();
    if (s == "-") return true;
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; k++) {
            char c = s[i + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out.push_back(uint8_t(v));
    }
    return true;
}

bool writeWarmFile(sai_object_id_t swRid, const std::string& path) {
    std::string tmp = path + ".tmp";
    std::ofstream f(tmp, std::ios::trunc);
    if (!f) return false;
    f << kWarmMagic << "\n"
      << "index " << g.nextIndex << "\n"
      << "switch " << swRid << "\n";
    for (const auto& kv : g.objects) {
        const Object& o = *kv.second;
        if (o.switchRid != swRid) continue;
        f << "object " << o.id << " " << uint64_t(o.type) << " " << o.owner << " "
          << hexOf(o.entryKey.data(), o.entryKey.size()) << "\n";
        for (const auto& a : o.attrs) {
            if (a.second.type() == SAI_ATTR_VALUE_TYPE_POINTER)
                continue;  // callbacks belong to the process that set them
            f << "attr " << a.first << " " << int(a.second.type()) << " "
              << hexOf(&a.second.value(), sizeof(sai_attribute_value_t)) << " "
              << hexOf(a.second.buffer(0).data(), a.second.buffer(0).size()) << " "
              << hexOf(a.second.buffer(1).data(), a.second.buffer(1).size()) << "\n";
        }
        for (const auto& c : o.counters) f << "counter " << c.first << " " << c.second << "\n";
    }
    const SwitchState& ss = g.switches[swRid];
    for (const auto& r : ss.cl45) f << "mdio45 " << r.first.first << " " << r.first.second << " " << r.second << "\n";
    for (const auto& r : ss.cl22) f << "mdio22 " << r.first.first << " " << r.first.second << " " << r.second << "\n";
    f << "end\n";
    f.close();
    if (!f) return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

struct WarmImage {
    uint64_t nextIndex = 0;
    sai_object_id_t switchRid = 0;
    std::vector<std::unique_ptr<Object>> objects;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> cl45, cl22;
};

bool readWarmFile(const std::string& path, WarmImage& img) {
    std::ifstream f(path);
    std::string line;
    if (!f || !std::getline(f, line) || line != kWarmMagic) return false;
    bool ended = false;
    Object* cur = nullptr;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "index") {
            in >> img.nextIndex;
        } else if (kind == "switch") {
            in >> img.switchRid;
        } else if (kind == "object") {
            auto o = std::make_unique<Object>();
            uint64_t type;
            std::string key;
            std::vector<uint8_t> kb;
            if (!(in >> o->id >> type >> o->owner >> key) || !unhex(key, kb) || !typeInfo(sai_object_type_t(type)))
                return false;
            o->type = sai_object_type_t(type);
            o->switchRid = img.switchRid;
            o->entryKey.assign(kb.begin(), kb.end());
            if (!o->entryKey.empty() && o->entryKey.size() != sizeof(sai_object_key_entry_t)) return false;
            cur = o.get();
            img.objects.push_back(std::move(o));
        } else if (kind == "attr") {
            sai_attr_id_t id;
            int vt;
            std::string raw, b0, b1;
            std::vector<uint8_t> rb, v0, v1;
            if (!cur || !(in >> id >> vt >> raw >> b0 >> b1) || !unhex(raw, rb) || !unhex(b0, v0) || !unhex(b1, v1) ||
                rb.size() != sizeof(sai_attribute_value_t))
                return false;
            const sai_attr_metadata_t* md = attrMeta(cur->type, id);
            if (!md || md->attrvaluetype != vt) return false;
            sai_attribute_value_t value;
            std::memcpy(&value, rb.data(), sizeof(value));
            cur->attrs[id] = StoredValue::fromRaw(md->attrvaluetype, value, std::move(v0), std::move(v1));
        } else if (kind == "counter") {
            sai_stat_id_t id;
            uint64_t v;
            if (!cur || !(in >> id >> v)) return false;
            cur->counters[id] = v;
        } else if (kind == "mdio45" || kind == "mdio22") {
            uint32_t d, r, v;
            if (!(in >> d >> r >> v)) return false;
            (kind == "mdio45" ? img.cl45 : img.cl22)[{d, r}] = v;
        } else if (kind == "end") {
            ended = true;
            break;
        } else {
            return false;
        }
    }
    if (!ended || typeOfCode(uint16_t(img.switchRid >> 48)) != SAI_OBJECT_TYPE_SWITCH) return false;
    for (const auto& o : img.objects)
        if (o->id == img.switchRid) return true;
    return false;
}

uint8_t freeSwitchIndex() {
    for (unsigned i = 0; i < 256; i++) {
        bool used = false;
        for (const auto& kv : g.switches) used = used || kv.second.index == i;
        if (!used) return uint8_t(i);
    }
    return 0xff;
}

void addExtraQueue(sai_object_id_t sw) {
    auto ports = frontPorts(sw);
    if (ports.empty()) return;
    sai_object_id_t port = ports.front();
    auto queues = referringVia(port, SAI_OBJECT_TYPE_QUEUE, SAI_QUEUE_ATTR_PORT);
    auto groups = referringVia(port, SAI_OBJECT_TYPE_SCHEDULER_GROUP, SAI_SCHEDULER_GROUP_ATTR_PORT_ID);
    makeDefault(SAI_OBJECT_TYPE_QUEUE, sw, port,
                {s32Attr(SAI_QUEUE_ATTR_TYPE, SAI_QUEUE_TYPE_MULTICAST), oidAttr(SAI_QUEUE_ATTR_PORT, port),
                 u8Attr(SAI_QUEUE_ATTR_INDEX, uint8_t(queues.size())),
                 oidAttr(SAI_QUEUE_ATTR_PARENT_SCHEDULER_NODE, groups.empty() ? port : groups.front())});
}

// Attributes of a create call that still apply to a switch restored on warm
// boot: the settable ones (notification pointers and the like).
void applySettable(Object& sw, uint32_t n, const sai_attribute_t* attrs) {
    dropRefs(sw);
    for (uint32_t i = 0; i < n; i++) {
        const sai_attr_metadata_t* md = attrMeta(SAI_OBJECT_TYPE_SWITCH, attrs[i].id);
        if (md && SAI_HAS_FLAG_CREATE_AND_SET(md->flags)) storeInternal(sw, attrs[i].id, attrs[i].value);
    }
    addRefs(sw);
}

sai_status_t sanitizeKey(const sai_object_meta_key_t& mk, std::string& key, sai_object_id_t& sw) {
    const sai_object_type_info_t* info = typeInfo(mk.objecttype);
    if (!info || !info->isnonobjectid || !info->structmembers) return SAI_STATUS_INVALID_PARAMETER;
    sai_object_key_entry_t clean;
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
            if (!findTyped(SAI_OBJECT_TYPE_SWITCH, oid)) return SAI_STATUS_INVALID_PARAMETER;
            continue;
        }
        if (oid == SAI_NULL_OBJECT_ID) continue;
        Object* o = findObject(oid);
        bool allowed = o && o->entryKey.empty() && m->allowedobjecttypeslength == 0;
        for (size_t k = 0; o && o->entryKey.empty() && k < m->allowedobjecttypeslength; k++)
            allowed = allowed || m->allowedobjecttypes[k] == o->type;
        if (!allowed) return SAI_STATUS_INVALID_PARAMETER;
    }
    key.assign(reinterpret_cast<const char*>(&clean), sizeof(clean));
    return SAI_STATUS_SUCCESS;
}

Object* findEntry(const sai_object_meta_key_t& mk, sai_status_t& status) {
    std::string key;
    sai_object_id_t sw;
    status = sanitizeKey(mk, key, sw);
    if (status != SAI_STATUS_SUCCESS) return nullptr;
    auto it = g.entries.find({mk.objecttype, key});
    if (it == g.entries.end()) {
        status = SAI_STATUS_ITEM_NOT_FOUND;
        return nullptr;
    }
    return findObject(it->second);
}

Object* findForStats(const sai_object_meta_key_t& mk, sai_status_t& status) {
    const sai_object_type_info_t* info = typeInfo(mk.objecttype);
    if (!info) {
        status = SAI_STATUS_INVALID_PARAMETER;
        return nullptr;
    }
    if (info->isnonobjectid) return findEntry(mk, status);
    Object* o = findTyped(mk.objecttype, mk.objectkey.key.object_id);
    status = o ? SAI_STATUS_SUCCESS : SAI_STATUS_INVALID_OBJECT_ID;
    return o;
}

bool statKnown(sai_object_type_t t, sai_stat_id_t id) {
    const sai_object_type_info_t* info = typeInfo(t);
    if (!info || !info->statenum) return false;
    for (size_t i = 0; i < info->statenum->valuescount; i++)
        if (sai_stat_id_t(info->statenum->values[i]) == id) return true;
    return false;
}

sai_status_t checkStats(const Object& o, uint32_t nc, const sai_stat_id_t* ids) {
    if (nc == 0 || !ids) return SAI_STATUS_INVALID_PARAMETER;
    for (uint32_t i = 0; i < nc; i++)
        if (!statKnown(o.type, ids[i])) return SAI_STATUS_NOT_SUPPORTED;
    return SAI_STATUS_SUCCESS;
}

sai_status_t readCounters(Object& o, uint32_t nc, const sai_stat_id_t* ids, uint64_t* c, bool clear) {
    if (!c) return SAI_STATUS_INVALID_PARAMETER;
    sai_status_t s = checkStats(o, nc, ids);
    if (s != SAI_STATUS_SUCCESS) return s;
    for (uint32_t i = 0; i < nc; i++) {
        auto it = o.counters.find(ids[i]);
        c[i] = it == o.counters.end() ? 0 : it->second;
    }
    if (clear)
        for (uint32_t i = 0; i < nc; i++) o.counters.erase(ids[i]);
    return SAI_STATUS_SUCCESS;
}

sai_status_t removeSwitch(Object& sw) {
    auto ss = g.switches.find(sw.id);
    const StoredValue* warm = stored(sw, SAI_SWITCH_ATTR_RESTART_WARM);
    if (warm && warm->value().booldata && ss != g.switches.end() && !ss->second.warmWriteFile.empty() &&
        !writeWarmFile(sw.id, ss->second.warmWriteFile))
        return SAI_STATUS_FAILURE;  // the switch stays, nothing is lost
    sai_object_id_t id = sw.id;
    std::vector<sai_object_id_t> mine;
    for (const auto& kv : g.objects)
        if (kv.second->switchRid == id) mine.push_back(kv.first);
    for (sai_object_id_t m : mine) eraseObject(m);
    g.switches.erase(id);
    return SAI_STATUS_SUCCESS;
}

#define CHECK_INIT()                                         \
    do {                                                     \
        if (!g.initialized) return SAI_STATUS_UNINITIALIZED; \
    } while (0)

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
    sai_status_t s = hook(op, t);
    if (s != SAI_STATUS_SUCCESS) return s;
    if (!arraysGiven) return SAI_STATUS_INVALID_PARAMETER;
    return bulkLoop(count, mode, st, one);
}

sai_object_type_t typeOfKeys(const std::vector<sai_object_meta_key_t>& keys) {
    return keys.empty() ? SAI_OBJECT_TYPE_NULL : keys[0].objecttype;
}

// The bulk calls by object key: every object is tried, FAILURE when any fails.
sai_status_t eachKey(sai_object_type_t t, uint32_t count, const sai_object_key_t* keys, sai_status_t* st,
                     const std::function<sai_status_t(Object&, uint32_t)>& one) {
    bool failed = false;
    for (uint32_t i = 0; i < count; i++) {
        sai_object_meta_key_t mk{};
        mk.objecttype = t;
        mk.objectkey = keys[i];
        sai_status_t s;
        Object* o = findForStats(mk, s);
        st[i] = o ? one(*o, i) : s;
        failed = failed || st[i] != SAI_STATUS_SUCCESS;
    }
    return failed ? SAI_STATUS_FAILURE : SAI_STATUS_SUCCESS;
}

// A caller's list filled with need items; a list too short is told the count it needs.
template <typename List, typename ItemOf>
sai_status_t fillList(List& l, uint32_t need, ItemOf itemOf) {
    if (l.count < need) {
        l.count = need;
        return SAI_STATUS_BUFFER_OVERFLOW;
    }
    if (need > 0 && !l.list) return SAI_STATUS_INVALID_PARAMETER;
    for (uint32_t i = 0; i < need; i++) l.list[i] = itemOf(i);
    l.count = need;
    return SAI_STATUS_SUCCESS;
}

sai_status_t checkSwitch(sai_object_id_t sw) {
    return findTyped(SAI_OBJECT_TYPE_SWITCH, sw) ? SAI_STATUS_SUCCESS : SAI_STATUS_INVALID_OBJECT_ID;
}

// The start of a public call on the object state: the hook first (a blocked
// call holds no lock), then g_mutex for the rest of the call, then the check
// that the library is initialized. status() is the first step that failed;
// the lookups record why they found nothing, and find nothing once failed.
class Call {
public:
    Call(Op op, sai_object_type_t type, uint32_t n = 0, const sai_attribute_t* attrs = nullptr)
        : m_status(hook(op, type, n, attrs)) {
        if (m_status != SAI_STATUS_SUCCESS) return;
        m_lock = std::unique_lock<std::recursive_mutex>(g_mutex);
        if (!g.initialized) m_status = SAI_STATUS_UNINITIALIZED;
    }

    bool ok() const { return m_status == SAI_STATUS_SUCCESS; }
    sai_status_t status() const { return m_status; }

    bool onSwitch(sai_object_id_t sw) {
        if (ok()) m_status = checkSwitch(sw);
        return ok();
    }

    Object* object(sai_object_type_t t, sai_object_id_t id) {
        Object* o = ok() ? findTyped(t, id) : nullptr;
        if (ok() && !o) m_status = SAI_STATUS_INVALID_OBJECT_ID;
        return o;
    }

    Object* entry(const sai_object_meta_key_t& mk) { return ok() ? findEntry(mk, m_status) : nullptr; }
    Object* forStats(const sai_object_meta_key_t& mk) { return ok() ? findForStats(mk, m_status) : nullptr; }

private:
    sai_status_t m_status;
    std::unique_lock<std::recursive_mutex> m_lock;
};

sai_status_t mdioCheck(Call& call, sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, const void* val,
                       uint32_t regLimit) {
    if (!call.onSwitch(sw)) return call.status();
    if (!val || n == 0 || dev > 31 || reg >= regLimit || n > regLimit - reg) return SAI_STATUS_INVALID_PARAMETER;
    return SAI_STATUS_SUCCESS;
}

sai_status_t mdioReadImpl(Op op, bool cl22, sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, uint32_t* val) {
    Call call(op, SAI_OBJECT_TYPE_SWITCH);
    sai_status_t s = mdioCheck(call, sw, dev, reg, n, val, cl22 ? 32 : 0x10000);
    if (s != SAI_STATUS_SUCCESS) return s;
    auto& regs = cl22 ? g.switches[sw].cl22 : g.switches[sw].cl45;
    for (uint32_t i = 0; i < n; i++) {
        auto it = regs.find({dev, reg + i});
        val[i] = it == regs.end() ? 0 : it->second;
    }
    return SAI_STATUS_SUCCESS;
}

sai_status_t mdioWriteImpl(Op op, bool cl22, sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n,
                           const uint32_t* val) {
    Call call(op, SAI_OBJECT_TYPE_SWITCH);
    sai_status_t s = mdioCheck(call, sw, dev, reg, n, val, cl22 ? 32 : 0x10000);
    if (s != SAI_STATUS_SUCCESS) return s;
    for (uint32_t i = 0; i < n; i++)
        if (val[i] > 0xffff)  // MDIO registers are 16 bits wide
            return SAI_STATUS_INVALID_PARAMETER;
    auto& regs = cl22 ? g.switches[sw].cl22 : g.switches[sw].cl45;
    for (uint32_t i = 0; i < n; i++) regs[{dev, reg + i}] = val[i];
    return SAI_STATUS_SUCCESS;
}

sai_switch_notifications_t pointersOf(const Object& sw) {
    sai_switch_notifications_t n{};
    static_assert(sizeof(n) == SAI_SWITCH_NOTIFICATION_COUNT * sizeof(void*), "notification record layout");
    for (const auto& kv : sw.attrs) {
        const sai_attr_metadata_t* md = attrMeta(SAI_OBJECT_TYPE_SWITCH, kv.first);
        if (!md || md->notificationtype < 0 || md->notificationtype >= SAI_SWITCH_NOTIFICATION_COUNT) continue;
        void* p = kv.second.value().ptr;
        std::memcpy(reinterpret_cast<char*>(&n) + size_t(md->notificationtype) * sizeof(void*), &p, sizeof(p));
    }
    return n;
}

struct TablesInit {
    TablesInit() {
        resetApiTables();
        g.nextIndex = freshIndexBase();
    }
} g_tablesInit;

}  // namespace

// ---- object operations

sai_status_t createSwitch(sai_object_id_t* id, uint32_t n, const sai_attribute_t* attrs) {
    Call call(Op::Create, SAI_OBJECT_TYPE_SWITCH, n, attrs);
    if (!call.ok()) return call.status();
    if (!id) return SAI_STATUS_INVALID_PARAMETER;
    sai_status_t s = checkCreate(SAI_OBJECT_TYPE_SWITCH, SAI_NULL_OBJECT_ID, n, attrs);
    if (s != SAI_STATUS_SUCCESS) return s;
    const char* bootType = profileValue("SAI_BOOT_TYPE");
    bool warm = bootType && std::string(bootType) == "1";
    uint32_t ports = kDefaultPorts;
    if (const char* p = profileValue("SAI_NUM_PORTS")) {
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 10);
        if (!*p || *end || v == 0 || v > kMaxPorts) return SAI_STATUS_INVALID_PARAMETER;
        ports = uint32_t(v);
    }
    const char* writeFile = profileValue("SAI_WARM_BOOT_WRITE_FILE");
    if (warm) {
        const char* readFile = profileValue("SAI_WARM_BOOT_READ_FILE");
        WarmImage img;
        if (!readFile || !readWarmFile(readFile, img) || findObject(img.switchRid)) return SAI_STATUS_FAILURE;
        for (const auto& o : img.objects)
            if (findObject(o->id)) return SAI_STATUS_FAILURE;
        SwitchState ss;
        ss.index = switchIndexOf(img.switchRid);
        for (const auto& kv : g.switches)
            if (kv.second.index == ss.index) return SAI_STATUS_FAILURE;
        ss.warmWriteFile = writeFile ? writeFile : "";
        ss.cl45 = img.cl45;
        ss.cl22 = img.cl22;
        g.switches[img.switchRid] = ss;
        for (auto& o : img.objects) {
            if (!o->entryKey.empty()) g.entries[{o->type, o->entryKey}] = o->id;
            g.objects[o->id] = std::move(o);
        }
        for (const auto& kv : g.objects)
            if (kv.second->switchRid == img.switchRid) addRefs(*kv.second);
        g.nextIndex = std::max(g.nextIndex, img.nextIndex);
        Object& sw = *findObject(img.switchRid);
        // A restarted switch forgets the warm-restart request of its predecessor.
        sw.attrs.erase(SAI_SWITCH_ATTR_RESTART_WARM);
        sw.attrs.erase(SAI_SWITCH_ATTR_PRE_SHUTDOWN);
        applySettable(sw, n, attrs);
        bool extra;
        {
            std::lock_guard<std::mutex> clk(ctl().mutex);
            extra = ctl().extraQueueOnWarmBoot;
            ctl().extraQueueOnWarmBoot = false;
        }
        if (extra) addExtraQueue(sw.id);
        *id = sw.id;
        return SAI_STATUS_SUCCESS;
    }
    uint8_t index = freeSwitchIndex();
    if (index == 0xff) return SAI_STATUS_INSUFFICIENT_RESOURCES;
    auto o = std::make_unique<Object>();
    o->type = SAI_OBJECT_TYPE_SWITCH;
    o->id = makeId(typeCode(SAI_OBJECT_TYPE_SWITCH), index, g.nextIndex++);
    o->switchRid = o->id;
    Object& sw = *o;
    g.objects[o->id] = std::move(o);
    SwitchState ss;
    ss.index = index;
    ss.warmWriteFile = writeFile ? writeFile : "";
    g.switches[sw.id] = ss;
    storeAll(sw, n, attrs);
    addRefs(sw);
    buildDefaultGraph(sw, ports);
    *id = sw.id;
    return SAI_STATUS_SUCCESS;
}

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
        std::set<uint32_t> wanted(lanes->value.u32list.list, lanes->value.u32list.list + lanes->value.u32list.count);
        for (const auto& kv : g.objects) {
            const Object& p = *kv.second;
            const StoredValue* pl =
                p.type == SAI_OBJECT_TYPE_PORT && p.switchRid == sw ? stored(p, SAI_PORT_ATTR_HW_LANE_LIST) : nullptr;
            for (uint32_t k = 0; pl && k < pl->value().u32list.count; k++)
                if (wanted.count(pl->value().u32list.list[k])) return SAI_STATUS_ITEM_ALREADY_EXISTS;
        }
    }
    if (t == SAI_OBJECT_TYPE_VLAN) {
        for (uint32_t i = 0; i < n; i++)
            if (attrs[i].id == SAI_VLAN_ATTR_VLAN_ID) {
                if (attrs[i].value.u16 == 0 || attrs[i].value.u16 > 4094)
                    return attrStatus(SAI_STATUS_INVALID_ATTR_VALUE_0, i);
                for (const auto& kv : g.objects) {
                    const Object& v = *kv.second;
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
    Object& o = newObject(t, sw, 0);
    storeAll(o, n, attrs);
    addRefs(o);
    if (t == SAI_OBJECT_TYPE_PORT) {
        sai_attribute_value_t v{};
        v.s32 = SAI_PORT_TYPE_LOGICAL;
        storeInternal(o, SAI_PORT_ATTR_TYPE, v);
        v.s32 = SAI_PORT_OPER_STATUS_DOWN;
        storeInternal(o, SAI_PORT_ATTR_OPER_STATUS, v);
        createPortChildren(sw, o.id, false);
    }
    *id = o.id;
    return SAI_STATUS_SUCCESS;
}

sai_status_t removeObject(sai_object_type_t t, sai_object_id_t id) {
    Call call(Op::Remove, t);
    Object* o = call.object(t, id);
    if (!o) return call.status();
    if (t == SAI_OBJECT_TYPE_SWITCH) return removeSwitch(*o);
    std::set<sai_object_id_t> going{id};
    for (const auto& kv : g.objects)
        if (kv.second->owner == id) going.insert(kv.first);
    for (sai_object_id_t g1 : going) {
        auto it = g.referrers.find(g1);
        if (it == g.referrers.end()) continue;
        for (sai_object_id_t r : it->second)
            if (!going.count(r)) return SAI_STATUS_OBJECT_IN_USE;
    }
    for (sai_object_id_t g1 : going) eraseObject(g1);
    return SAI_STATUS_SUCCESS;
}

sai_status_t setObject(sai_object_type_t t, sai_object_id_t id, const sai_attribute_t* attr) {
    Call call(Op::Set, t, attr ? 1 : 0, attr);
    Object* o = call.object(t, id);
    return o ? storeSet(*o, attr) : call.status();
}

sai_status_t getObject(sai_object_type_t t, sai_object_id_t id, uint32_t n, sai_attribute_t* attrs) {
    Call call(Op::Get, t, n, attrs);
    Object* o = call.object(t, id);
    return o ? getAttrs(*o, n, attrs) : call.status();
}

sai_status_t createEntry(const sai_object_meta_key_t& mk, uint32_t n, const sai_attribute_t* attrs) {
    Call call(Op::Create, mk.objecttype, n, attrs);
    if (!call.ok()) return call.status();
    std::string key;
    sai_object_id_t sw;
    sai_status_t s = sanitizeKey(mk, key, sw);
    if (s != SAI_STATUS_SUCCESS) return s;
    if (g.entries.count({mk.objecttype, key})) return SAI_STATUS_ITEM_ALREADY_EXISTS;
    s = checkCreate(mk.objecttype, sw, n, attrs);
    if (s != SAI_STATUS_SUCCESS) return s;
    auto o = std::make_unique<Object>();
    o->type = mk.objecttype;
    o->id = makeId(kInternalCode, switchIndexOf(sw), g.nextIndex++);
    o->switchRid = sw;
    o->entryKey = key;
    storeAll(*o, n, attrs);
    addRefs(*o);
    g.entries[{mk.objecttype, key}] = o->id;
    g.objects[o->id] = std::move(o);
    return SAI_STATUS_SUCCESS;
}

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
    return bulkCall(Op::BulkCreate, t, ac && al && ids, count, mode, st,
                    [&](uint32_t i) { return createObject(t, &ids[i], sw, ac[i], al[i]); });
}

sai_status_t bulkRemove(sai_object_type_t t, uint32_t count, const sai_object_id_t* ids, sai_bulk_op_error_mode_t mode,
                        sai_status_t* st) {
    return bulkCall(Op::BulkRemove, t, ids, count, mode, st, [&](uint32_t i) { return removeObject(t, ids[i]); });
}

sai_status_t bulkSet(sai_object_type_t t, uint32_t count, const sai_object_id_t* ids, const sai_attribute_t* al,
                     sai_bulk_op_error_mode_t mode, sai_status_t* st) {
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

// ---- statistics

sai_status_t getStats(const sai_object_meta_key_t& mk, uint32_t nc, const sai_stat_id_t* ids, uint64_t* c) {
    Call call(Op::GetStats, mk.objecttype);
    Object* o = call.forStats(mk);
    return o ? readCounters(*o, nc, ids, c, false) : call.status();
}

sai_status_t getStatsExt(const sai_object_meta_key_t& mk, uint32_t nc, const sai_stat_id_t* ids, sai_stats_mode_t mode,
                         uint64_t* c) {
    Call call(Op::GetStatsExt, mk.objecttype);
    if (!call.ok()) return call.status();
    if (mode != SAI_STATS_MODE_READ && mode != SAI_STATS_MODE_READ_AND_CLEAR) return SAI_STATUS_INVALID_PARAMETER;
    Object* o = call.forStats(mk);
    return o ? readCounters(*o, nc, ids, c, mode == SAI_STATS_MODE_READ_AND_CLEAR) : call.status();
}

sai_status_t clearStats(const sai_object_meta_key_t& mk, uint32_t nc, const sai_stat_id_t* ids) {
    Call call(Op::ClearStats, mk.objecttype);
    Object* o = call.forStats(mk);
    if (!o) return call.status();
    sai_status_t s = checkStats(*o, nc, ids);
    if (s != SAI_STATUS_SUCCESS) return s;
    for (uint32_t i = 0; i < nc; i++) o->counters.erase(ids[i]);
    return SAI_STATUS_SUCCESS;
}

// ---- MDIO and FDB flush

sai_status_t mdioRead(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, uint32_t* val) {
    return mdioReadImpl(Op::MdioRead, false, sw, dev, reg, n, val);
}

sai_status_t mdioWrite(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, const uint32_t* val) {
    return mdioWriteImpl(Op::MdioWrite, false, sw, dev, reg, n, val);
}

sai_status_t mdioCl22Read(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, uint32_t* val) {
    return mdioReadImpl(Op::MdioCl22Read, true, sw, dev, reg, n, val);
}

sai_status_t mdioCl22Write(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, const uint32_t* val) {
    return mdioWriteImpl(Op::MdioCl22Write, true, sw, dev, reg, n, val);
}

sai_status_t flushFdbEntries(sai_object_id_t sw, uint32_t n, const sai_attribute_t* attrs) {
    Call call(Op::FlushFdbEntries, SAI_OBJECT_TYPE_FDB_FLUSH, n, attrs);
    if (!call.onSwitch(sw)) return call.status();
    sai_status_t s = checkCreate(SAI_OBJECT_TYPE_FDB_FLUSH, sw, n, attrs);
    if (s != SAI_STATUS_SUCCESS) return s;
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
        bool isStatic = et && et->value().s32 == SAI_FDB_ENTRY_TYPE_STATIC;
        if ((type == SAI_FDB_FLUSH_ENTRY_TYPE_DYNAMIC && isStatic) ||
            (type == SAI_FDB_FLUSH_ENTRY_TYPE_STATIC && !isStatic))
            continue;
        if (port != SAI_NULL_OBJECT_ID && storedOid(e, SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID) != port) continue;
        if (bv != SAI_NULL_OBJECT_ID && key.bv_id != bv) continue;
        victims.push_back(kv.first);
    }
    for (sai_object_id_t v : victims) eraseObject(v);
    return SAI_STATUS_SUCCESS;
}

// ---- test control

void resetControl() {
    {
        Control& c = ctl();
        std::lock_guard<std::mutex> lk(c.mutex);
        c.faults.clear();
        c.counts.clear();
        c.withheld.clear();
        c.version = SAI_API_VERSION;
        c.blockArmed = false;
        c.extraQueueOnWarmBoot = false;
        if (c.parked) {
            c.release = true;
            c.cv.notify_all();
        }
    }
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    resetApiTables();
}

void failNextCall(Op op, sai_object_type_t objectType, sai_status_t status, sai_attr_id_t attrId, unsigned skip) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().faults.push_back(Fault{op, objectType, attrId, status, skip});
}

void withholdApi(sai_api_t api) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().withheld.insert(int(api));
}

bool nullMethod(sai_api_t api, const std::string& method) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    return nullApiMethod(api, method);
}

void setApiVersion(sai_api_version_t version) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().version = version;
}

void blockNextCall(Op op, sai_object_type_t objectType) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().blockArmed = true;
    ctl().blockOp = op;
    ctl().blockType = objectType;
}

bool waitUntilBlocked(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(ctl().mutex);
    return ctl().cv.wait_for(lk, timeout, [] { return ctl().parked; });
}

void releaseBlockedCall() {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().release = true;
    ctl().cv.notify_all();
}

uint64_t callCount(Op op, sai_object_type_t objectType) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    uint64_t n = 0;
    for (const auto& kv : ctl().counts)
        if (kv.first.first == op && (objectType == kAnyObjectType || kv.first.second == objectType)) n += kv.second;
    return n;
}

void addExtraQueueOnWarmBoot() {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().extraQueueOnWarmBoot = true;
}

sai_object_meta_key_t objectKey(sai_object_type_t type, sai_object_id_t rid) {
    sai_object_meta_key_t mk{};
    mk.objecttype = type;
    mk.objectkey.key.object_id = rid;
    return mk;
}

static bool updateCounter(const sai_object_meta_key_t& key, sai_stat_id_t stat,
                          const std::function<void(uint64_t&)>& update) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    sai_status_t s;
    Object* o = findForStats(key, s);
    if (!o || !statKnown(o->type, stat)) return false;
    update(o->counters[stat]);
    return true;
}

bool setCounter(const sai_object_meta_key_t& key, sai_stat_id_t stat, uint64_t value) {
    return updateCounter(key, stat, [value](uint64_t& c) { c = value; });
}

bool addCounter(const sai_object_meta_key_t& key, sai_stat_id_t stat, uint64_t delta) {
    return updateCounter(key, stat, [delta](uint64_t& c) { c += delta; });
}

bool raiseNotification(sai_object_id_t switchRid, std::function<void(const sai_switch_notifications_t&)> fn) {
    {
        std::lock_guard<std::recursive_mutex> lk(g_mutex);
        if (!findTyped(SAI_OBJECT_TYPE_SWITCH, switchRid)) return false;
    }
    return notifier().post([switchRid, fn] {
        sai_switch_notifications_t n;
        {
            std::lock_guard<std::recursive_mutex> lk(g_mutex);
            Object* sw = findTyped(SAI_OBJECT_TYPE_SWITCH, switchRid);
            if (!sw) return;
            n = pointersOf(*sw);
        }
        fn(n);
    });
}

bool flushNotifications(std::chrono::milliseconds timeout) { return notifier().flush(timeout); }

bool raiseFdbEvent(sai_object_id_t switchRid, const std::vector<sai_fdb_event_notification_data_t>& data) {
    return raiseNotification(switchRid, [data](const sai_switch_notifications_t& n) {
        if (n.on_fdb_event) n.on_fdb_event(uint32_t(data.size()), data.data());
    });
}

bool raisePortStateChange(sai_object_id_t switchRid, const std::vector<sai_port_oper_status_notification_t>& data) {
    return raiseNotification(switchRid, [data](const sai_switch_notifications_t& n) {
        if (n.on_port_state_change) n.on_port_state_change(uint32_t(data.size()), data.data());
    });
}

bool raiseSwitchShutdownRequest(sai_object_id_t switchRid) {
    return raiseNotification(switchRid, [switchRid](const sai_switch_notifications_t& n) {
        if (n.on_switch_shutdown_request) n.on_switch_shutdown_request(switchRid);
    });
}

bool raiseSwitchStateChange(sai_object_id_t switchRid, sai_switch_oper_status_t status) {
    return raiseNotification(switchRid, [switchRid, status](const sai_switch_notifications_t& n) {
        if (n.on_switch_state_change) n.on_switch_state_change(switchRid, status);
    });
}

std::vector<std::pair<sai_object_type_t, size_t>> objectCounts(sai_object_id_t switchRid) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    std::map<sai_object_type_t, size_t> counts;
    for (const auto& kv : g.objects)
        if (kv.second->switchRid == switchRid) counts[kv.second->type]++;
    return {counts.begin(), counts.end()};
}

}  // namespace saistub

// ---- the SAI global functions

using namespace saistub;

extern "C" {

sai_status_t sai_api_initialize(uint64_t flags, const sai_service_method_table_t* services) {
    (void)flags;
    sai_status_t s = hook(Op::ApiInitialize, SAI_OBJECT_TYPE_NULL);
    if (s != SAI_STATUS_SUCCESS) return s;
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    if (g.initialized) return SAI_STATUS_FAILURE;
    if (!services) return SAI_STATUS_INVALID_PARAMETER;
    g.services = *services;
    g.initialized = true;
    notifier().start();
    return SAI_STATUS_SUCCESS;
}

sai_status_t sai_api_uninitialize(void) {
    sai_status_t s = hook(Op::ApiUninitialize, SAI_OBJECT_TYPE_NULL);
    if (s != SAI_STATUS_SUCCESS) return s;
    {
        std::lock_guard<std::recursive_mutex> lk(g_mutex);
        CHECK_INIT();
        g.initialized = false;
    }
    // Pending notifications name switches that are about to go.
    notifier().stop();
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    g.objects.clear();
    g.entries.clear();
    g.referrers.clear();
    g.switches.clear();
    g.services = sai_service_method_table_t{};
    return SAI_STATUS_SUCCESS;
}

sai_status_t sai_api_query(sai_api_t api, void** api_method_table) {
    Call call(Op::ApiQuery, SAI_OBJECT_TYPE_NULL);
    if (!call.ok()) return call.status();
    if (!api_method_table) return SAI_STATUS_INVALID_PARAMETER;
    void* table = apiTable(api);
    if (!table) return SAI_STATUS_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> clk(ctl().mutex);
        if (ctl().withheld.count(int(api))) return SAI_STATUS_NOT_SUPPORTED;
    }
    *api_method_table = table;
    return SAI_STATUS_SUCCESS;
}

sai_status_t sai_log_set(sai_api_t api, sai_log_level_t log_level) {
    if (log_level < SAI_LOG_LEVEL_DEBUG || log_level > SAI_LOG_LEVEL_CRITICAL || !apiTable(api))
        return SAI_STATUS_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    g.logLevels[int(api)] = log_level;
    return SAI_STATUS_SUCCESS;
}

sai_object_type_t sai_object_type_query(sai_object_id_t object_id) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Object* o = findObject(object_id);
    return (o && o->entryKey.empty()) ? o->type : SAI_OBJECT_TYPE_NULL;
}

sai_object_id_t sai_switch_id_query(sai_object_id_t object_id) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Object* o = findObject(object_id);
    return (o && o->entryKey.empty()) ? o->switchRid : SAI_NULL_OBJECT_ID;
}

sai_status_t sai_dbg_generate_dump(const char* dump_file_name) {
    if (!dump_file_name) return SAI_STATUS_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    CHECK_INIT();
    std::ofstream f(dump_file_name, std::ios::trunc);
    if (!f) return SAI_STATUS_FAILURE;
    for (const auto& kv : g.objects) {
        const sai_object_type_info_t* info = typeInfo(kv.second->type);
        f << std::hex << "0x" << kv.first << std::dec << " " << (info ? info->objecttypename : "?") << " attrs "
          << kv.second->attrs.size() << "\n";
    }
    return f ? SAI_STATUS_SUCCESS : SAI_STATUS_FAILURE;
}

sai_status_t sai_object_type_get_availability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                              uint32_t attr_count, const sai_attribute_t* attr_list, uint64_t* count) {
    Call call(Op::ObjectTypeGetAvailability, object_type, attr_count, attr_list);
    if (!call.onSwitch(switch_id)) return call.status();
    if (!count || !typeInfo(object_type) || (attr_count > 0 && !attr_list)) return SAI_STATUS_INVALID_PARAMETER;
    for (uint32_t i = 0; i < attr_count; i++)
        if (!attrMeta(object_type, attr_list[i].id)) return attrStatus(SAI_STATUS_UNKNOWN_ATTRIBUTE_0, i);
    uint64_t used = 0;
    for (const auto& kv : g.objects) used += kv.second->type == object_type && kv.second->switchRid == switch_id;
    *count = used >= kCapacityPerType ? 0 : kCapacityPerType - used;
    return SAI_STATUS_SUCCESS;
}

sai_status_t sai_query_attribute_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                            sai_attr_id_t attr_id, sai_attr_capability_t* attr_capability) {
    Call call(Op::QueryAttributeCapability, object_type);
    if (!call.onSwitch(switch_id)) return call.status();
    const sai_attr_metadata_t* md = attrMeta(object_type, attr_id);
    if (!attr_capability || !md) return SAI_STATUS_INVALID_PARAMETER;
    attr_capability->create_implemented = !SAI_HAS_FLAG_READ_ONLY(md->flags);
    attr_capability->set_implemented = SAI_HAS_FLAG_CREATE_AND_SET(md->flags);
    attr_capability->get_implemented = true;
    return SAI_STATUS_SUCCESS;
}

sai_status_t sai_query_attribute_enum_values_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                        sai_attr_id_t attr_id, sai_s32_list_t* enum_values_capability) {
    Call call(Op::QueryAttributeEnumValuesCapability, object_type);
    if (!call.onSwitch(switch_id)) return call.status();
    const sai_attr_metadata_t* md = attrMeta(object_type, attr_id);
    if (!enum_values_capability || !md || !(md->isenum || md->isenumlist) || !md->enummetadata)
        return SAI_STATUS_INVALID_PARAMETER;
    return fillList(*enum_values_capability, uint32_t(md->enummetadata->valuescount),
                    [md](uint32_t i) { return md->enummetadata->values[i]; });
}

sai_status_t sai_query_stats_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                        sai_stat_capability_list_t* stats_capability) {
    Call call(Op::QueryStatsCapability, object_type);
    if (!call.onSwitch(switch_id)) return call.status();
    const sai_object_type_info_t* info = typeInfo(object_type);
    if (!stats_capability || !info) return SAI_STATUS_INVALID_PARAMETER;
    if (!info->statenum) return SAI_STATUS_NOT_SUPPORTED;
    return fillList(*stats_capability, uint32_t(info->statenum->valuescount), [info](uint32_t i) {
        sai_stat_capability_t cap{};
        cap.stat_enum = sai_stat_id_t(info->statenum->values[i]);
        cap.stat_modes = SAI_STATS_MODE_READ | SAI_STATS_MODE_READ_AND_CLEAR | SAI_STATS_MODE_BULK_READ |
                         SAI_STATS_MODE_BULK_CLEAR | SAI_STATS_MODE_BULK_READ_AND_CLEAR;
        return cap;
    });
}

sai_status_t sai_query_stats_st_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                           sai_stat_st_capability_list_t* stats_capability) {
    (void)switch_id;
    (void)object_type;
    (void)stats_capability;
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    CHECK_INIT();
    return SAI_STATUS_NOT_IMPLEMENTED;
}

sai_status_t sai_query_api_version(sai_api_version_t* version) {
    sai_status_t s = hook(Op::QueryApiVersion, SAI_OBJECT_TYPE_NULL);
    if (s != SAI_STATUS_SUCCESS) return s;
    if (!version) return SAI_STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lk(ctl().mutex);
    *version = ctl().version;
    return SAI_STATUS_SUCCESS;
}

sai_status_t sai_bulk_get_attribute(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                                    const sai_object_key_t* object_key, uint32_t* attr_count,
                                    sai_attribute_t** attr_list, sai_status_t* object_statuses) {
    Call call(Op::BulkGet, object_type);
    if (!call.ok()) return call.status();
    const sai_object_type_info_t* info = typeInfo(object_type);
    if (!info || !object_key || !attr_count || !attr_list || !object_statuses || object_count == 0)
        return SAI_STATUS_INVALID_PARAMETER;
    if (switch_id != SAI_NULL_OBJECT_ID && !call.onSwitch(switch_id)) return call.status();
    return eachKey(object_type, object_count, object_key, object_statuses,
                   [&](Object& o, uint32_t i) { return getAttrs(o, attr_count[i], attr_list[i]); });
}

static sai_status_t bulkStats(Op op, sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                              const sai_object_key_t* object_key, uint32_t number_of_counters,
                              const sai_stat_id_t* counter_ids, sai_stats_mode_t mode, sai_status_t* object_statuses,
                              uint64_t* counters) {
    Call call(op, object_type);
    if (!call.ok() || (switch_id != SAI_NULL_OBJECT_ID && !call.onSwitch(switch_id))) return call.status();
    if (!typeInfo(object_type) || object_count == 0 || !object_key || number_of_counters == 0 || !counter_ids ||
        !object_statuses || (op == Op::BulkGetStats && !counters))
        return SAI_STATUS_INVALID_PARAMETER;
    bool clear;
    if (op == Op::BulkClearStats)
        clear = true;
    else if (mode == SAI_STATS_MODE_READ || mode == SAI_STATS_MODE_BULK_READ)
        clear = false;
    else if (mode == SAI_STATS_MODE_READ_AND_CLEAR || mode == SAI_STATS_MODE_BULK_READ_AND_CLEAR)
        clear = true;
    else
        return SAI_STATUS_INVALID_PARAMETER;
    std::vector<uint64_t> scratch(number_of_counters);
    return eachKey(object_type, object_count, object_key, object_statuses, [&](Object& o, uint32_t i) {
        uint64_t* out = counters ? counters + size_t(i) * number_of_counters : scratch.data();
        return readCounters(o, number_of_counters, counter_ids, out, clear);
    });
}

sai_status_t sai_bulk_object_get_stats(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                                       const sai_object_key_t* object_key, uint32_t number_of_counters,
                                       const sai_stat_id_t* counter_ids, sai_stats_mode_t mode,
                                       sai_status_t* object_statuses, uint64_t* counters) {
    return bulkStats(Op::BulkGetStats, switch_id, object_type, object_count, object_key, number_of_counters,
                     counter_ids, mode, object_statuses, counters);
}

sai_status_t sai_bulk_object_clear_stats(sai_object_id_t switch_id, sai_object_type_t object_type,
                                         uint32_t object_count, const sai_object_key_t* object_key,
                                         uint32_t number_of_counters, const sai_stat_id_t* counter_ids,
                                         sai_stats_mode_t mode, sai_status_t* object_statuses) {
    return bulkStats(Op::BulkClearStats, switch_id, object_type, object_count, object_key, number_of_counters,
                     counter_ids, mode, object_statuses, nullptr);
}

}  // extern "C"
