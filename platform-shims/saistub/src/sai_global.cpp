// The SAI global functions of libsai: initialisation, the API tables,
// object type and switch queries, the dump, availability and capability
// queries.
#include <saistub/control.h>

#include <fstream>

#include "call.h"
#include "defaults.h"
#include "engine.h"
#include "notifier.h"

using namespace saistub;
using namespace saistub::detail;

namespace {

// A caller's list filled with need items; a list too short is told the count it needs.
template <typename List, typename ItemOf>
sai_status_t fillList(List& l, uint32_t need, ItemOf itemOf) {
    // Nothing is copied into a short list, so a caller can ask with count 0 and call again with
    // the count it was given.
    if (l.count < need) {
        l.count = need;
        return SAI_STATUS_BUFFER_OVERFLOW;
    }
    // A null list passes when there is nothing to write.
    if (need > 0 && !l.list) return SAI_STATUS_INVALID_PARAMETER;
    for (uint32_t i = 0; i < need; i++) l.list[i] = itemOf(i);
    l.count = need;
    return SAI_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

sai_status_t sai_api_initialize(uint64_t flags, const sai_service_method_table_t* services) {
    (void)flags;
    sai_status_t s = hook(Op::ApiInitialize, SAI_OBJECT_TYPE_NULL);
    // A status injected by the hook ends the call before any state has changed.
    if (s != SAI_STATUS_SUCCESS) return s;
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    // A second initialisation fails and keeps the service table of the first.
    if (g.initialized) return SAI_STATUS_FAILURE;
    if (!services) return SAI_STATUS_INVALID_PARAMETER;
    // The table is copied, so the caller's struct may go away, but the functions it points to must
    // stay callable: profileValue calls one of them later.
    g.services = *services;
    g.initialized = true;
    startNotifier();
    return SAI_STATUS_SUCCESS;
}

sai_status_t sai_api_uninitialize(void) {
    sai_status_t s = hook(Op::ApiUninitialize, SAI_OBJECT_TYPE_NULL);
    if (s != SAI_STATUS_SUCCESS) return s;
    {
        // The lock covers only this block. stopNotifier joins the notification thread, and a
        // closure running there may be waiting for g_mutex, so holding it across the join would
        // deadlock.
        std::lock_guard<std::recursive_mutex> lk(g_mutex);
        CHECK_INIT();
        g.initialized = false;
    }
    // Pending notifications name switches that are about to go.
    stopNotifier();
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    // byId holds raw pointers to the objects that g.objects owns, so the store and its indexes are
    // emptied under one lock. The index counters are not reset here, so a later initialisation in
    // the same process continues with further RIDs.
    g.objects.clear();
    g.byId.clear();
    g.live.clear();
    g.entries.clear();
    g.referrers.clear();
    g.owned.clear();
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
        // A withheld API is told apart from an unknown one by its status, and the caller's pointer
        // is left unwritten.
        if (ctl().withheld.count(int(api))) return SAI_STATUS_NOT_SUPPORTED;
    }
    *api_method_table = table;
    return SAI_STATUS_SUCCESS;
}

sai_status_t sai_log_set(sai_api_t api, sai_log_level_t log_level) {
    // apiTable serves here only to tell whether the API number is known. There is no check for
    // initialisation, so levels can be set beforehand.
    if (log_level < SAI_LOG_LEVEL_DEBUG || log_level > SAI_LOG_LEVEL_CRITICAL || !apiTable(api))
        return SAI_STATUS_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    g.logLevels[int(api)] = log_level;
    return SAI_STATUS_SUCCESS;
}

sai_object_type_t sai_object_type_query(sai_object_id_t object_id) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Object* o = findObject(object_id);
    // Entries also have a RID inside the store, but clients address them by key, so such a RID is
    // answered like an unknown one.
    return (o && o->entryKey.empty()) ? o->type : SAI_OBJECT_TYPE_NULL;
}

sai_object_id_t sai_switch_id_query(sai_object_id_t object_id) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Object* o = findObject(object_id);
    // Entry RIDs are hidden here for the same reason as in sai_object_type_query.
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
        // The base set on a stream persists, hence the switch back to decimal for the count. A
        // port with index 1 on switch index 0 and three attributes begins with 0x1000000000001 and
        // ends with "attrs 3".
        f << std::hex << "0x" << kv.first << std::dec << " " << (info ? info->objecttypename : "?") << " attrs "
          << kv.second->attrs.size() << "\n";
    }
    // Writes can fail after a successful open, so the stream is tested once more.
    return f ? SAI_STATUS_SUCCESS : SAI_STATUS_FAILURE;
}

sai_status_t sai_object_type_get_availability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                              uint32_t attr_count, const sai_attribute_t* attr_list, uint64_t* count) {
    Call call(Op::ObjectTypeGetAvailability, object_type, attr_count, attr_list);
    if (!call.onSwitch(switch_id)) return call.status();
    if (!count || !typeInfo(object_type) || (attr_count > 0 && !attr_list)) return SAI_STATUS_INVALID_PARAMETER;
    // The attributes are only checked for being known; their values do not narrow the count. The
    // status carries the position of the first unknown one.
    for (uint32_t i = 0; i < attr_count; i++)
        if (!attrMeta(object_type, attr_list[i].id)) return attrStatus(SAI_STATUS_UNKNOWN_ATTRIBUTE_0, i);
    // Capacity can be set below what already exists, and the unsigned difference would then wrap.
    // With capacity 8, 3 live objects leave 5, while 10 live objects leave 0.
    uint64_t used = liveCount(switch_id, object_type), capacity = capacityOf(switch_id, object_type);
    *count = used >= capacity ? 0 : capacity - used;
    return SAI_STATUS_SUCCESS;
}

sai_status_t sai_query_attribute_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                            sai_attr_id_t attr_id, sai_attr_capability_t* attr_capability) {
    Call call(Op::QueryAttributeCapability, object_type);
    if (!call.onSwitch(switch_id)) return call.status();
    const sai_attr_metadata_t* md = attrMeta(object_type, attr_id);
    if (!attr_capability || !md) return SAI_STATUS_INVALID_PARAMETER;
    // The answer comes from the metadata flags alone. A create-only attribute reports create and
    // get but not set; a read-only one reports get alone.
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
    // An attribute that is no enum is refused rather than answered with an empty list.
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
    // The type is valid but has no counters, which gets a status of its own.
    if (!info->statenum) return SAI_STATUS_NOT_SUPPORTED;
    std::vector<sai_stat_capability_t> caps;
    for (size_t i = 0; i < info->statenum->valuescount; i++) {
        sai_stat_capability_t cap{};
        cap.stat_enum = sai_stat_id_t(info->statenum->values[i]);
        cap.stat_modes = statModes(object_type, cap.stat_enum);
        // A counter without any mode would be refused by each statistics call, so it is not
        // listed. The count reported to the caller is therefore that of the filtered list, not of
        // the enum.
        if (cap.stat_modes != 0) caps.push_back(cap);
    }
    return fillList(*stats_capability, uint32_t(caps.size()), [&caps](uint32_t i) { return caps[i]; });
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
    // The version belongs to the control state, which has its own mutex apart from g_mutex.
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
    // A null switch_id is accepted; the keys alone then name the objects.
    if (switch_id != SAI_NULL_OBJECT_ID && !call.onSwitch(switch_id)) return call.status();
    // Element i of attr_count and attr_list belongs to key i. A failing key does not stop the
    // others, so the caller finds the outcome of each in object_statuses.
    return eachKey(object_type, object_count, object_key, object_statuses,
                   [&](Object& o, uint32_t i) { return getAttrs(o, attr_count[i], attr_list[i]); });
}

}  // extern "C"
