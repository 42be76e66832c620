// The SAI C API served by the client brontel::Sai: API initialisation and
// query, and the method tables of the APIs carried so far (switch, FDB,
// virtual router, route, next hop, next-hop group, router interface,
// neighbour, LAG, bridge). Other APIs answer SAI_STATUS_NOT_IMPLEMENTED
// from sai_api_query. No exception leaves these functions.
#include <brontel/Sai.h>

#include <vobs/logger.h>

#include <memory>
#include <mutex>

namespace {

// Guards the g_sai pointer, not the work done through it; calls into the client run after the lock
// is released.
std::mutex g_apiMutex;
// Set once by the first sai_api_initialize and kept from then on, even after sai_api_uninitialize,
// so a later initialisation reuses the same object.
std::shared_ptr<brontel::Sai> g_sai;

// Returns a copy of the shared pointer, so the caller holds its own reference while using the
// client without the lock. The result is null until the first sai_api_initialize.
std::shared_ptr<brontel::Sai> client() {
    std::lock_guard<std::mutex> lock(g_apiMutex);
    return g_sai;
}

// Common gate for the C functions that need an initialised client. It takes a reference to the
// client, refuses with SAI_STATUS_UNINITIALIZED if there is none or it is not initialised, and
// otherwise returns whatever f returns. A std::exception from f becomes SAI_STATUS_FAILURE,
// because it must not unwind into C callers: a std::runtime_error thrown inside s.create, for
// instance, is logged and returned as that status. f runs before call returns, which is what lets
// the lambdas capture their arguments by reference.
template <typename F>
sai_status_t call(const char* name, F&& f) {
    auto sai = client();
    if (!sai || !sai->isInitialized()) {
        VOBS_LOG_ERROR("%s: SAI API not initialized", name);
        return SAI_STATUS_UNINITIALIZED;
    }
    try {
        return f(*sai);
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("%s: %s", name, e.what());
        return SAI_STATUS_FAILURE;
    }
}

// Object-ID operations of one object type.
template <sai_object_type_t OT>
struct Oid {
    // The C signature carries no object type, so it comes from the template argument: each OT
    // yields a distinct function whose address can fill a method table slot. Static members are
    // needed because those slots are plain function pointers. __func__ is read outside the lambda,
    // so log lines show "create" rather than the lambda's operator name.
    static sai_status_t create(sai_object_id_t* id, sai_object_id_t sw, uint32_t n, const sai_attribute_t* a) {
        return call(__func__, [&](brontel::Sai& s) { return s.create(OT, id, sw, n, a); });
    }
    static sai_status_t remove(sai_object_id_t id) {
        return call(__func__, [&](brontel::Sai& s) { return s.remove(OT, id); });
    }
    static sai_status_t set(sai_object_id_t id, const sai_attribute_t* a) {
        return call(__func__, [&](brontel::Sai& s) { return s.set(OT, id, a); });
    }
    static sai_status_t get(sai_object_id_t id, uint32_t n, sai_attribute_t* a) {
        return call(__func__, [&](brontel::Sai& s) { return s.get(OT, id, n, a); });
    }
    // n and a are parallel arrays with one element per object: with count 2 and n = {1, 3}, a[0]
    // points to one attribute and a[1] to three. ids and st receive one result per object.
    static sai_status_t bulkCreate(sai_object_id_t sw, uint32_t count, const uint32_t* n, const sai_attribute_t** a,
                                   sai_bulk_op_error_mode_t mode, sai_object_id_t* ids, sai_status_t* st) {
        return call(__func__, [&](brontel::Sai& s) { return s.bulkCreate(OT, sw, count, n, a, mode, ids, st); });
    }
    static sai_status_t bulkRemove(uint32_t count, const sai_object_id_t* ids, sai_bulk_op_error_mode_t mode,
                                   sai_status_t* st) {
        return call(__func__, [&](brontel::Sai& s) { return s.bulkRemove(OT, count, ids, mode, st); });
    }
    // Unlike bulkCreate, there is no count array: a holds exactly one attribute per object, so
    // a[i] belongs to ids[i].
    static sai_status_t bulkSet(uint32_t count, const sai_object_id_t* ids, const sai_attribute_t* a,
                                sai_bulk_op_error_mode_t mode, sai_status_t* st) {
        return call(__func__, [&](brontel::Sai& s) { return s.bulkSet(OT, count, ids, a, mode, st); });
    }
    // Here n again gives a length per object, and each a[i] points to that object's own attribute
    // array, which is not const because the values read are written into it.
    static sai_status_t bulkGet(uint32_t count, const sai_object_id_t* ids, const uint32_t* n, sai_attribute_t** a,
                                sai_bulk_op_error_mode_t mode, sai_status_t* st) {
        return call(__func__, [&](brontel::Sai& s) { return s.bulkGet(OT, count, ids, n, a, mode, st); });
    }
};

// Entry operations of one entry type.
template <typename E>
struct Entry {
    // The entry struct is itself the key, so no ID is returned and no switch argument is needed;
    // SAI entries such as sai_route_entry_t hold their switch ID inside. The type E selects the
    // matching overload in the client, which is why there is no object type argument either.
    static sai_status_t create(const E* e, uint32_t n, const sai_attribute_t* a) {
        return call(__func__, [&](brontel::Sai& s) { return s.create(e, n, a); });
    }
    static sai_status_t remove(const E* e) {
        return call(__func__, [&](brontel::Sai& s) { return s.remove(e); });
    }
    static sai_status_t set(const E* e, const sai_attribute_t* a) {
        return call(__func__, [&](brontel::Sai& s) { return s.set(e, a); });
    }
    static sai_status_t get(const E* e, uint32_t n, sai_attribute_t* a) {
        return call(__func__, [&](brontel::Sai& s) { return s.get(e, n, a); });
    }
    // e points to an array of count entries, and n, a and st run parallel to it. There is no
    // output array of IDs as in the object-ID form, since the caller already knows every key.
    static sai_status_t bulkCreate(uint32_t count, const E* e, const uint32_t* n, const sai_attribute_t** a,
                                   sai_bulk_op_error_mode_t mode, sai_status_t* st) {
        return call(__func__, [&](brontel::Sai& s) { return s.bulkCreate(count, e, n, a, mode, st); });
    }
    static sai_status_t bulkRemove(uint32_t count, const E* e, sai_bulk_op_error_mode_t mode, sai_status_t* st) {
        return call(__func__, [&](brontel::Sai& s) { return s.bulkRemove(count, e, mode, st); });
    }
    static sai_status_t bulkSet(uint32_t count, const E* e, const sai_attribute_t* a, sai_bulk_op_error_mode_t mode,
                                sai_status_t* st) {
        return call(__func__, [&](brontel::Sai& s) { return s.bulkSet(count, e, a, mode, st); });
    }
    static sai_status_t bulkGet(uint32_t count, const E* e, const uint32_t* n, sai_attribute_t** a,
                                sai_bulk_op_error_mode_t mode, sai_status_t* st) {
        return call(__func__, [&](brontel::Sai& s) { return s.bulkGet(count, e, n, a, mode, st); });
    }
};

// The SAI create_switch slot has no switch parameter, so Oid::create does not fit it directly. A
// switch has no parent switch, hence the null ID passed in that place.
sai_status_t createSwitch(sai_object_id_t* id, uint32_t n, const sai_attribute_t* a) {
    return Oid<SAI_OBJECT_TYPE_SWITCH>::create(id, SAI_NULL_OBJECT_ID, n, a);
}

// Fills the four single-object slots of table T. BRONTEL_OID_QUAD(lagApi, lag, LAG) sets
// lagApi.create_lag to Oid<SAI_OBJECT_TYPE_LAG>::create, and likewise remove_lag,
// set_lag_attribute and get_lag_attribute. The expansion ends in its own semicolon, so uses are
// written without one. A mismatch between slot and function signature fails to compile.
#define BRONTEL_OID_QUAD(T, noun, OT)                          \
    T.create_##noun = Oid<SAI_OBJECT_TYPE_##OT>::create;       \
    T.remove_##noun = Oid<SAI_OBJECT_TYPE_##OT>::remove;       \
    T.set_##noun##_attribute = Oid<SAI_OBJECT_TYPE_##OT>::set; \
    T.get_##noun##_attribute = Oid<SAI_OBJECT_TYPE_##OT>::get;
// Takes the plural noun, because the bulk slots are named that way: lag_members with LAG_MEMBER
// sets create_lag_members and set_lag_members_attribute. The object type stays singular.
#define BRONTEL_OID_BULK(T, nouns, OT)                              \
    T.create_##nouns = Oid<SAI_OBJECT_TYPE_##OT>::bulkCreate;       \
    T.remove_##nouns = Oid<SAI_OBJECT_TYPE_##OT>::bulkRemove;       \
    T.set_##nouns##_attribute = Oid<SAI_OBJECT_TYPE_##OT>::bulkSet; \
    T.get_##nouns##_attribute = Oid<SAI_OBJECT_TYPE_##OT>::bulkGet;
// The noun names both the slot and the key type: route_entry sets create_route_entry to
// Entry<sai_route_entry_t>::create.
#define BRONTEL_ENTRY_QUAD(T, noun)                        \
    T.create_##noun = Entry<sai_##noun##_t>::create;       \
    T.remove_##noun = Entry<sai_##noun##_t>::remove;       \
    T.set_##noun##_attribute = Entry<sai_##noun##_t>::set; \
    T.get_##noun##_attribute = Entry<sai_##noun##_t>::get;
// Needs both forms of the noun, since the type is built from the singular and the slots from the
// plural, which is irregular: route_entry gives sai_route_entry_t, route_entries gives
// create_route_entries.
#define BRONTEL_ENTRY_BULK(T, noun, nouns)                      \
    T.create_##nouns = Entry<sai_##noun##_t>::bulkCreate;       \
    T.remove_##nouns = Entry<sai_##noun##_t>::bulkRemove;       \
    T.set_##nouns##_attribute = Entry<sai_##noun##_t>::bulkSet; \
    T.get_##nouns##_attribute = Entry<sai_##noun##_t>::bulkGet;

// Holds one method table per supported API. The empty braces zero each table, so a slot the
// constructor does not assign is a null pointer rather than garbage. Adding an API takes a member
// here, its assignments in the constructor and a case in sai_api_query.
struct Tables {
    sai_switch_api_t switchApi{};
    sai_fdb_api_t fdbApi{};
    sai_virtual_router_api_t virtualRouterApi{};
    sai_route_api_t routeApi{};
    sai_next_hop_api_t nextHopApi{};
    sai_next_hop_group_api_t nextHopGroupApi{};
    sai_router_interface_api_t routerInterfaceApi{};
    sai_neighbor_api_t neighborApi{};
    sai_lag_api_t lagApi{};
    sai_bridge_api_t bridgeApi{};

    Tables() {
        // The switch slots are written out by hand because create goes through createSwitch; the
        // quad macro would assign Oid::create, whose signature has an extra parameter.
        switchApi.create_switch = createSwitch;
        switchApi.remove_switch = Oid<SAI_OBJECT_TYPE_SWITCH>::remove;
        switchApi.set_switch_attribute = Oid<SAI_OBJECT_TYPE_SWITCH>::set;
        switchApi.get_switch_attribute = Oid<SAI_OBJECT_TYPE_SWITCH>::get;
        BRONTEL_ENTRY_QUAD(fdbApi, fdb_entry)
        BRONTEL_ENTRY_BULK(fdbApi, fdb_entry, fdb_entries)
        BRONTEL_OID_QUAD(virtualRouterApi, virtual_router, VIRTUAL_ROUTER)
        BRONTEL_ENTRY_QUAD(routeApi, route_entry)
        BRONTEL_ENTRY_BULK(routeApi, route_entry, route_entries)
        BRONTEL_OID_QUAD(nextHopApi, next_hop, NEXT_HOP)
        BRONTEL_OID_BULK(nextHopApi, next_hops, NEXT_HOP)
        BRONTEL_OID_QUAD(nextHopGroupApi, next_hop_group, NEXT_HOP_GROUP)
        BRONTEL_OID_QUAD(nextHopGroupApi, next_hop_group_member, NEXT_HOP_GROUP_MEMBER)
        BRONTEL_OID_BULK(nextHopGroupApi, next_hop_group_members, NEXT_HOP_GROUP_MEMBER)
        BRONTEL_OID_QUAD(routerInterfaceApi, router_interface, ROUTER_INTERFACE)
        BRONTEL_ENTRY_QUAD(neighborApi, neighbor_entry)
        BRONTEL_ENTRY_BULK(neighborApi, neighbor_entry, neighbor_entries)
        BRONTEL_OID_QUAD(lagApi, lag, LAG)
        BRONTEL_OID_QUAD(lagApi, lag_member, LAG_MEMBER)
        BRONTEL_OID_BULK(lagApi, lag_members, LAG_MEMBER)
        BRONTEL_OID_QUAD(bridgeApi, bridge, BRIDGE)
        BRONTEL_OID_QUAD(bridgeApi, bridge_port, BRIDGE_PORT)
    }
};

// The local static is built on first use, and the language makes that safe when several threads
// arrive together. Its address then stays fixed, so the table pointers handed out by sai_api_query
// remain valid until static destruction at exit.
Tables& tables() {
    static Tables t;
    return t;
}

}  // namespace

extern "C" {

sai_status_t sai_api_initialize(uint64_t flags, const sai_service_method_table_t* services) {
    std::shared_ptr<brontel::Sai> sai;
    {
        // The check and the creation share one lock, so two threads initialising at once end up
        // with the same client.
        std::lock_guard<std::mutex> lock(g_apiMutex);
        if (!g_sai) g_sai = std::make_shared<brontel::Sai>();
        sai = g_sai;
    }
    try {
        // Runs outside the lock on the local reference. Under the lock it would hold up every
        // other entry point that calls client(), and a call back into this API from the same
        // thread would lock a non-recursive mutex twice. If it fails, g_sai stays set, and call()
        // keeps refusing work for as long as isInitialized is false.
        return sai->apiInitialize(flags, services);
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("%s", e.what());
        return SAI_STATUS_FAILURE;
    }
}

// Bypasses call(), so only a client that was never created is refused here; one that exists but is
// not initialised is left to apiUninitialize to answer.
sai_status_t sai_api_uninitialize(void) {
    auto sai = client();
    if (!sai) return SAI_STATUS_UNINITIALIZED;
    return sai->apiUninitialize();
}

// On success the caller gets a pointer into the shared static tables, which it must not free. On
// any failure *api_method_table is left as it was. The null check comes first, so a null argument
// gives SAI_STATUS_INVALID_PARAMETER even before initialisation. A table kept by the caller does
// not bypass the state check, as each method in it goes through call() again.
sai_status_t sai_api_query(sai_api_t api, void** api_method_table) {
    if (!api_method_table) return SAI_STATUS_INVALID_PARAMETER;
    auto sai = client();
    if (!sai || !sai->isInitialized()) {
        VOBS_LOG_ERROR("SAI API not initialized before querying API %d", api);
        return SAI_STATUS_UNINITIALIZED;
    }
    Tables& t = tables();
    switch (api) {
        case SAI_API_SWITCH:
            *api_method_table = &t.switchApi;
            break;
        case SAI_API_FDB:
            *api_method_table = &t.fdbApi;
            break;
        case SAI_API_VIRTUAL_ROUTER:
            *api_method_table = &t.virtualRouterApi;
            break;
        case SAI_API_ROUTE:
            *api_method_table = &t.routeApi;
            break;
        case SAI_API_NEXT_HOP:
            *api_method_table = &t.nextHopApi;
            break;
        case SAI_API_NEXT_HOP_GROUP:
            *api_method_table = &t.nextHopGroupApi;
            break;
        case SAI_API_ROUTER_INTERFACE:
            *api_method_table = &t.routerInterfaceApi;
            break;
        case SAI_API_NEIGHBOR:
            *api_method_table = &t.neighborApi;
            break;
        case SAI_API_LAG:
            *api_method_table = &t.lagApi;
            break;
        case SAI_API_BRIDGE:
            *api_method_table = &t.bridgeApi;
            break;
        default:
            return SAI_STATUS_NOT_IMPLEMENTED;
    }
    return SAI_STATUS_SUCCESS;
}

sai_status_t sai_log_set(sai_api_t api, sai_log_level_t log_level) {
    return call(__func__, [&](brontel::Sai& s) { return s.logSet(api, log_level); });
}

// Does not use g_sai or call(), so the answer depends on the ID alone and not on whether the API
// was initialised. The same holds for sai_switch_id_query.
sai_object_type_t sai_object_type_query(sai_object_id_t object_id) {
    return brontel::VirtualObjectIdManager::objectTypeQuery(object_id);
}

sai_object_id_t sai_switch_id_query(sai_object_id_t object_id) {
    return brontel::VirtualObjectIdManager::switchIdQuery(object_id);
}

// Produces no dump and ignores the file name, whatever the initialisation state.
sai_status_t sai_dbg_generate_dump(const char*) { return SAI_STATUS_NOT_IMPLEMENTED; }

sai_status_t sai_object_type_get_availability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                              uint32_t attr_count, const sai_attribute_t* attr_list, uint64_t* count) {
    // count is passed straight to the client; if call() refuses, nothing is written to it, so the
    // caller must check the status before reading it. The capability queries below follow the same
    // pattern.
    return call(__func__, [&](brontel::Sai& s) {
        return s.objectTypeGetAvailability(switch_id, object_type, attr_count, attr_list, count);
    });
}

sai_status_t sai_query_attribute_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                            sai_attr_id_t attr_id, sai_attr_capability_t* attr_capability) {
    return call(__func__, [&](brontel::Sai& s) {
        return s.queryAttributeCapability(switch_id, object_type, attr_id, attr_capability);
    });
}

sai_status_t sai_query_attribute_enum_values_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                        sai_attr_id_t attr_id, sai_s32_list_t* enum_values_capability) {
    return call(__func__, [&](brontel::Sai& s) {
        return s.queryAttributeEnumValuesCapability(switch_id, object_type, attr_id, enum_values_capability);
    });
}

sai_status_t sai_query_stats_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                        sai_stat_capability_list_t* stats_capability) {
    return call(__func__,
                [&](brontel::Sai& s) { return s.queryStatsCapability(switch_id, object_type, stats_capability); });
}

sai_status_t sai_query_stats_st_capability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                           sai_stat_st_capability_list_t* stats_capability) {
    return call(__func__,
                [&](brontel::Sai& s) { return s.queryStatsStCapability(switch_id, object_type, stats_capability); });
}

// Needs no client, so a caller can compare versions before sai_api_initialize. The value is the
// SAI_API_VERSION constant of the headers this library was built with.
sai_status_t sai_query_api_version(sai_api_version_t* version) {
    if (!version) return SAI_STATUS_INVALID_PARAMETER;
    *version = SAI_API_VERSION;
    return SAI_STATUS_SUCCESS;
}

// Refuses before looking at any argument, so the per-object status array is not filled in and only
// the return value counts.
sai_status_t sai_bulk_get_attribute(sai_object_id_t, sai_object_type_t, uint32_t, const sai_object_key_t*, uint32_t*,
                                    sai_attribute_t**, sai_status_t*) {
    return SAI_STATUS_NOT_IMPLEMENTED;
}

// counters is one flat array holding object_count times number_of_counters values, grouped by
// object. With 3 objects and 4 counters it needs 12 elements, and counter 1 of object 2 is at 2 *
// 4 + 1 = 9.
sai_status_t sai_bulk_object_get_stats(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                                       const sai_object_key_t* object_key, uint32_t number_of_counters,
                                       const sai_stat_id_t* counter_ids, sai_stats_mode_t mode,
                                       sai_status_t* object_statuses, uint64_t* counters) {
    return call(__func__, [&](brontel::Sai& s) {
        return s.bulkGetStats(switch_id, object_type, object_count, object_key, number_of_counters, counter_ids, mode,
                              object_statuses, counters);
    });
}

sai_status_t sai_bulk_object_clear_stats(sai_object_id_t switch_id, sai_object_type_t object_type,
                                         uint32_t object_count, const sai_object_key_t* object_key,
                                         uint32_t number_of_counters, const sai_stat_id_t* counter_ids,
                                         sai_stats_mode_t mode, sai_status_t* object_statuses) {
    return call(__func__, [&](brontel::Sai& s) {
        return s.bulkClearStats(switch_id, object_type, object_count, object_key, number_of_counters, counter_ids, mode,
                                object_statuses);
    });
}

}  // extern "C"
