/*
 * Forwards SAI calls to the vendor library linked into the process. A typical operation holds
 * m_apiMutex for the whole call, checks m_initialized and then goes one of three ways: global
 * functions through m_globalEntries, single-object operations through the SAI metadata helpers,
 * and bulk, FDB and MDIO functions through m_apiTable. apiInitialize has to succeed first, because
 * it fills m_apiTable and sets m_initialized; a successful apiUninitialize reverts both. A bulk,
 * FDB or MDIO function that the library lacks is answered with a "not supported" status.
 */
#include "VendorSai.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <cstring>

// Every locked operation: the API mutex for the whole call, the scope logger,
// and a refusal before initialisation.
#define VENDOR_LOCK_AND_ENTER()                       \
    std::lock_guard<std::mutex> _apiLock(m_apiMutex); \
    VOBS_LOG_ENTER()

// Returns from the function that uses it, so it fits only functions with a sai_status_t result;
// objectTypeQuery and switchIdQuery return other types and spell the check out. It belongs after
// the lock, since apiInitialize and apiUninitialize change m_initialized while they hold the
// mutex. The do/while makes the macro a single statement.
#define VENDOR_CHECK_API_INITIALIZED()                                      \
    do {                                                                    \
        if (!m_initialized) {                                               \
            VOBS_LOG_ERROR("%s: api not initialized", __PRETTY_FUNCTION__); \
            return SAI_STATUS_FAILURE;                                      \
        }                                                                   \
    } while (0)

namespace vexord {

namespace {

// The header version the adapter is built against (1.16.1).
constexpr int SAI_HEADERS_API_VERSION = 11601;

// Builds the key the generic metadata functions expect for an object named by an id. The key is a
// union that also has room for the larger entry structs, so it is zeroed whole before the id is
// set, and no stack bytes reach the library through the unused part.
sai_object_meta_key_t objectMetaKey(sai_object_type_t objectType, sai_object_id_t objectId) {
    sai_object_meta_key_t mk;
    std::memset(&mk, 0, sizeof(mk));
    mk.objecttype = objectType;
    mk.objectkey.key.object_id = objectId;
    return mk;
}

}  // namespace

VendorSai::VendorSai() : m_initialized(false) {
    VOBS_LOG_ENTER();
    // A zeroed API table means null pointers for every API, which the bulk, FDB and MDIO lookups
    // read as "function missing".
    std::memset(&m_serviceMethodTable, 0, sizeof(m_serviceMethodTable));
    std::memset(&m_apiTable, 0, sizeof(m_apiTable));

    // Binds the global SAI functions at link time, so these pointers are usable before
    // apiInitialize; apiInitialize itself, queryApiVersion and logSet depend on that. The methods
    // below call the global functions through this table and not by name, which leaves one place
    // to change when an entry is added.
    m_globalEntries.api_initialize = &sai_api_initialize;
    m_globalEntries.api_query = &sai_api_query;
    m_globalEntries.api_uninitialize = &sai_api_uninitialize;
    m_globalEntries.bulk_object_clear_stats = &sai_bulk_object_clear_stats;
    m_globalEntries.bulk_object_get_stats = &sai_bulk_object_get_stats;
    m_globalEntries.log_set = &sai_log_set;
    m_globalEntries.object_type_get_availability = &sai_object_type_get_availability;
    m_globalEntries.object_type_query = &sai_object_type_query;
    m_globalEntries.query_api_version = &sai_query_api_version;
    m_globalEntries.query_attribute_capability = &sai_query_attribute_capability;
    m_globalEntries.query_attribute_enum_values_capability = &sai_query_attribute_enum_values_capability;
    m_globalEntries.query_stats_capability = &sai_query_stats_capability;
    m_globalEntries.switch_id_query = &sai_switch_id_query;
}

VendorSai::~VendorSai() {
    VOBS_LOG_ENTER();
    // The mutex is not taken here because apiUninitialize takes it itself, and a std::mutex locked
    // twice by one thread would deadlock. Without this call the library would stay initialised
    // after its only owner of the state is gone.
    if (m_initialized) apiUninitialize();
}

// ---- frame ----

sai_status_t VendorSai::apiInitialize(uint64_t flags, const sai_service_method_table_t* serviceMethodTable) {
    VENDOR_LOCK_AND_ENTER();
    // A second initialisation is refused before the library or the API table is touched, so the
    // running session goes on undisturbed.
    if (m_initialized) {
        VOBS_LOG_ERROR("%s: api already initialized", __PRETTY_FUNCTION__);
        return SAI_STATUS_FAILURE;
    }
    // Also checked before the library is called, so there is nothing to undo on this path.
    if (serviceMethodTable == nullptr) {
        VOBS_LOG_ERROR("invalid service_method_table handle passed to SAI API initialize");
        return SAI_STATUS_INVALID_PARAMETER;
    }
    m_serviceMethodTable = *serviceMethodTable;

    // The result is kept in status and not returned at once: the version check below runs in
    // either case, and refuse() needs to know whether the library came up.
    sai_status_t status = m_globalEntries.api_initialize(flags, serviceMethodTable);
    if (status == SAI_STATUS_SUCCESS) {
        std::memset(&m_apiTable, 0, sizeof(m_apiTable));
        // Asks the library for the method table of each API and returns how many of those queries
        // failed. Failures are not fatal: the library may leave out APIs, and calls into those are
        // answered one by one later. The table is cleared first so that no pointer from an earlier
        // session survives in a gap.
        int failed = sai_metadata_apis_query(m_globalEntries.api_query, &m_apiTable);
        if (failed > 0) VOBS_LOG_NOTICE("sai_api_query failed for %d apis", failed);
    }

    // A library that came up but cannot be used must not stay initialised:
    // nothing would ever uninitialise it.
    auto refuse = [&](sai_status_t result) {
        // status still holds the result of api_initialize. If that failed there is nothing to shut
        // down and only the given result is passed on. If it succeeded, the library is shut down
        // and the table emptied, since its pointers belong to the ended session. A failing
        // shutdown is only logged; the caller gets the reason for the refusal.
        if (status == SAI_STATUS_SUCCESS) {
            sai_status_t us = m_globalEntries.api_uninitialize();
            if (us != SAI_STATUS_SUCCESS)
                VOBS_LOG_ERROR("sai_api_uninitialize after a refused initialisation failed: %s",
                               sai_serialize_status(us).c_str());
            std::memset(&m_apiTable, 0, sizeof(m_apiTable));
        }
        return result;
    };

    sai_api_version_t version = 0;
    // Asked even when api_initialize failed, so the log shows the vendor version in that case too.
    // If both calls fail, the caller receives the status of the version query, not that of the
    // initialisation.
    sai_status_t vs = m_globalEntries.query_api_version(&version);
    if (vs != SAI_STATUS_SUCCESS) {
        VOBS_LOG_ERROR("failed to query SAI API version: %s", sai_serialize_status(vs).c_str());
        return refuse(vs);
    }
    VOBS_LOG_NOTICE("SAI API vendor version: %ld", (long)version);
    VOBS_LOG_NOTICE("SAI API min version: %ld", (long)MIN_API_VERSION);
    VOBS_LOG_NOTICE("SAI API headers version: %d", SAI_HEADERS_API_VERSION);
    // SAI packs a version as major * 10000 + minor * 100 + revision, so 1.16.1 is 1 * 10000 + 16 *
    // 100 + 1 = 11601 and a plain integer comparison orders versions: 1.9.0 gives 10900, which is
    // smaller. Only the vendor's version decides here; the header version is printed for
    // comparison.
    if (version < MIN_API_VERSION) {
        VOBS_LOG_ERROR(
            "SAI implementation API version %ld or SAI headers API version %d does not meet minimum "
            "version requirements, min version required: %ld",
            (long)version, SAI_HEADERS_API_VERSION, (long)MIN_API_VERSION);
        return refuse(SAI_STATUS_FAILURE);
    }
    // Set last, when the API table is filled and the version accepted, so the flag implies both.
    // If api_initialize failed but the version was fine, control also gets here: the flag stays
    // false and the failure is returned.
    if (status == SAI_STATUS_SUCCESS) m_initialized = true;
    return status;
}

sai_status_t VendorSai::apiUninitialize() {
    // Locked as well: the API table it empties is read by every locked call.
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // The flag and the table change only when the library agrees. After a failure the object still
    // counts as initialised, so the other operations keep working, a caller can try again, and the
    // destructor makes one more attempt.
    sai_status_t status = m_globalEntries.api_uninitialize();
    if (status == SAI_STATUS_SUCCESS) {
        m_initialized = false;
        std::memset(&m_apiTable, 0, sizeof(m_apiTable));
    }
    return status;
}

// ---- generic object operations ----

sai_status_t VendorSai::create(sai_object_type_t objectType, sai_object_id_t* objectId, sai_object_id_t switchId,
                               uint32_t attrCount, const sai_attribute_t* attrList) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // The key goes in with a null id, and the metadata function writes the id of the new object
    // into it.
    sai_object_meta_key_t mk = objectMetaKey(objectType, SAI_NULL_OBJECT_ID);
    sai_status_t status = sai_metadata_generic_create(&m_apiTable, &mk, switchId, attrCount, attrList);
    // On failure *objectId keeps what the caller had in it, so the status has to be checked before
    // the id is used.
    if (status == SAI_STATUS_SUCCESS) *objectId = mk.objectkey.key.object_id;
    return status;
}

sai_status_t VendorSai::remove(sai_object_type_t objectType, sai_object_id_t objectId) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // For an existing object the key carries the id in. The metadata function uses the object type
    // to choose the API and the function in m_apiTable.
    sai_object_meta_key_t mk = objectMetaKey(objectType, objectId);
    return sai_metadata_generic_remove(&m_apiTable, &mk);
}

sai_status_t VendorSai::set(sai_object_type_t objectType, sai_object_id_t objectId, const sai_attribute_t* attr) {
    // A unique_lock instead of the usual macro, because the lock_guard in that macro cannot be
    // released early. The initialised check still runs under the mutex, before any unlock.
    std::unique_lock<std::mutex> apiLock(m_apiMutex);
    VOBS_LOG_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // Enabling the switch shell blocks inside the vendor library until the
    // shell ends; the other threads must keep their access meanwhile.
    if (objectType == SAI_OBJECT_TYPE_SWITCH && attr != nullptr && attr->id == SAI_SWITCH_ATTR_SWITCH_SHELL_ENABLE)
        apiLock.unlock();
    // With the shell attribute the mutex is already free at this point. For other attributes
    // apiLock holds it until the function returns, as in the neighbouring operations.
    sai_object_meta_key_t mk = objectMetaKey(objectType, objectId);
    return sai_metadata_generic_set(&m_apiTable, &mk, attr);
}

sai_status_t VendorSai::get(sai_object_type_t objectType, sai_object_id_t objectId, uint32_t attrCount,
                            sai_attribute_t* attrList) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    sai_object_meta_key_t mk = objectMetaKey(objectType, objectId);
    // attrList is both input and output: the caller fills in the attribute ids, and the library
    // writes the values into the same elements.
    return sai_metadata_generic_get(&m_apiTable, &mk, attrCount, attrList);
}

// ---- typed entry operations ----

#define VENDOR_SAI_ENTRY_INFO(OT)                                                                 \
    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_##OT); \
    sai_object_meta_key_t mk;                                                                     \
    std::memset(&mk, 0, sizeof(mk));                                                              \
    mk.objecttype = info->objecttype

// Defines create, remove, set and get for one entry type. An entry is identified by its key struct
// and not by an object id, so *entry is copied into the matching union member of mk, and create
// has no id to hand back. The functions come from the metadata record of the object type. The
// switch argument of create is null because SAI entry structs such as sai_route_entry_t carry a
// switch_id themselves.
#define VENDOR_SAI_DEFINE_ENTRY(name, OT)                                                                              \
    sai_status_t VendorSai::create(const sai_##name##_t* entry, uint32_t attrCount, const sai_attribute_t* attrList) { \
        VENDOR_LOCK_AND_ENTER();                                                                                       \
        VENDOR_CHECK_API_INITIALIZED();                                                                                \
        VENDOR_SAI_ENTRY_INFO(OT);                                                                                     \
        mk.objectkey.key.name = *entry;                                                                                \
        return info->create(&mk, SAI_NULL_OBJECT_ID, attrCount, attrList);                                             \
    }                                                                                                                  \
    sai_status_t VendorSai::remove(const sai_##name##_t* entry) {                                                      \
        VENDOR_LOCK_AND_ENTER();                                                                                       \
        VENDOR_CHECK_API_INITIALIZED();                                                                                \
        VENDOR_SAI_ENTRY_INFO(OT);                                                                                     \
        mk.objectkey.key.name = *entry;                                                                                \
        return info->remove(&mk);                                                                                      \
    }                                                                                                                  \
    sai_status_t VendorSai::set(const sai_##name##_t* entry, const sai_attribute_t* attr) {                            \
        VENDOR_LOCK_AND_ENTER();                                                                                       \
        VENDOR_CHECK_API_INITIALIZED();                                                                                \
        VENDOR_SAI_ENTRY_INFO(OT);                                                                                     \
        mk.objectkey.key.name = *entry;                                                                                \
        return info->set(&mk, attr);                                                                                   \
    }                                                                                                                  \
    sai_status_t VendorSai::get(const sai_##name##_t* entry, uint32_t attrCount, sai_attribute_t* attrList) {          \
        VENDOR_LOCK_AND_ENTER();                                                                                       \
        VENDOR_CHECK_API_INITIALIZED();                                                                                \
        VENDOR_SAI_ENTRY_INFO(OT);                                                                                     \
        mk.objectkey.key.name = *entry;                                                                                \
        return info->get(&mk, attrCount, attrList);                                                                    \
    }

// The list macro calls the definition once per (name, OT) pair. A pair such as (route_entry,
// ROUTE_ENTRY) would need three things to compile: the type sai_route_entry_t, a key union member
// named route_entry and the constant SAI_OBJECT_TYPE_ROUTE_ENTRY.
VENDOR_SAI_ENTRY_TYPES(VENDOR_SAI_DEFINE_ENTRY)
#undef VENDOR_SAI_DEFINE_ENTRY
#undef VENDOR_SAI_ENTRY_INFO

// ---- typed bulk operations ----

// A whole API missing from the vendor library leaves its table pointer null;
// that answers like a missing function instead of being dereferenced.
#define VENDOR_SAI_BULK_FN(api, fn) (m_apiTable.api != nullptr ? m_apiTable.api->fn : nullptr)

#define VENDOR_SAI_BULK_CALL(api, fn, ...)      \
    auto f = VENDOR_SAI_BULK_FN(api, fn);       \
    if (f == nullptr) {                         \
        VOBS_LOG_INFO(#fn " is not supported"); \
        return SAI_STATUS_NOT_SUPPORTED;        \
    }                                           \
    return f(__VA_ARGS__)

#define VENDOR_SAI_DEFINE_BULK_COMMON(stem, api)                                                               \
    sai_status_t VendorSai::bulkCreate(uint32_t objectCount, const sai_##stem##_entry_t* entries,              \
                                       const uint32_t* attrCount, const sai_attribute_t** attrList,            \
                                       sai_bulk_op_error_mode_t mode, sai_status_t* objectStatuses) {          \
        VENDOR_LOCK_AND_ENTER();                                                                               \
        VENDOR_CHECK_API_INITIALIZED();                                                                        \
        VENDOR_SAI_BULK_CALL(api, create_##stem##_entries, objectCount, entries, attrCount, attrList, mode,    \
                             objectStatuses);                                                                  \
    }                                                                                                          \
    sai_status_t VendorSai::bulkRemove(uint32_t objectCount, const sai_##stem##_entry_t* entries,              \
                                       sai_bulk_op_error_mode_t mode, sai_status_t* objectStatuses) {          \
        VENDOR_LOCK_AND_ENTER();                                                                               \
        VENDOR_CHECK_API_INITIALIZED();                                                                        \
        VENDOR_SAI_BULK_CALL(api, remove_##stem##_entries, objectCount, entries, mode, objectStatuses);        \
    }                                                                                                          \
    sai_status_t VendorSai::bulkGet(uint32_t, const sai_##stem##_entry_t*, const uint32_t*, sai_attribute_t**, \
                                    sai_bulk_op_error_mode_t, sai_status_t*) {                                 \
        VENDOR_LOCK_AND_ENTER();                                                                               \
        VENDOR_CHECK_API_INITIALIZED();                                                                        \
        VOBS_LOG_ERROR("FIXME not implemented");                                                               \
        return SAI_STATUS_NOT_IMPLEMENTED;                                                                     \
    }

#define VENDOR_SAI_DEFINE_BULK_NOSET(stem, api)                                                    \
    VENDOR_SAI_DEFINE_BULK_COMMON(stem, api)                                                       \
    sai_status_t VendorSai::bulkSet(uint32_t, const sai_##stem##_entry_t*, const sai_attribute_t*, \
                                    sai_bulk_op_error_mode_t, sai_status_t*) {                     \
        VENDOR_LOCK_AND_ENTER();                                                                   \
        VENDOR_CHECK_API_INITIALIZED();                                                            \
        return SAI_STATUS_NOT_SUPPORTED;                                                           \
    }

#define VENDOR_SAI_DEFINE_BULK_SET(stem, api)                                                           \
    VENDOR_SAI_DEFINE_BULK_COMMON(stem, api)                                                            \
    sai_status_t VendorSai::bulkSet(uint32_t objectCount, const sai_##stem##_entry_t* entries,          \
                                    const sai_attribute_t* attrList, sai_bulk_op_error_mode_t mode,     \
                                    sai_status_t* objectStatuses) {                                     \
        VENDOR_LOCK_AND_ENTER();                                                                        \
        VENDOR_CHECK_API_INITIALIZED();                                                                 \
        VENDOR_SAI_BULK_CALL(api, set_##stem##_entries_attribute, objectCount, entries, attrList, mode, \
                             objectStatuses);                                                           \
    }

VENDOR_SAI_BULK_ENTRY_TYPES(VENDOR_SAI_DEFINE_BULK_NOSET, VENDOR_SAI_DEFINE_BULK_SET)
#undef VENDOR_SAI_DEFINE_BULK_SET
#undef VENDOR_SAI_DEFINE_BULK_NOSET
#undef VENDOR_SAI_DEFINE_BULK_COMMON
#undef VENDOR_SAI_BULK_CALL

// ---- bulk operations by object type ----

sai_status_t VendorSai::bulkCreate(sai_object_type_t objectType, sai_object_id_t switchId, uint32_t objectCount,
                                   const uint32_t* attrCount, const sai_attribute_t** attrList,
                                   sai_bulk_op_error_mode_t mode, sai_object_id_t* objectId,
                                   sai_status_t* objectStatuses) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // The per-type bulk create functions share this one signature, so the switch only has to
    // choose a pointer and the call is written once at the end.
    sai_bulk_object_create_fn fn = nullptr;
    switch (objectType) {
// CASE(PORT, port_api, create_ports) becomes a case for SAI_OBJECT_TYPE_PORT that sets fn to
// m_apiTable.port_api->create_ports, or to null when port_api itself is null. A new object type
// needs one line here and its counterpart in bulkRemove.
#define CASE(OT, api, f)                 \
    case SAI_OBJECT_TYPE_##OT:           \
        fn = VENDOR_SAI_BULK_FN(api, f); \
        break;
        CASE(PORT, port_api, create_ports)
        CASE(NEXT_HOP, next_hop_api, create_next_hops)
        CASE(LAG_MEMBER, lag_api, create_lag_members)
        CASE(VLAN_MEMBER, vlan_api, create_vlan_members)
        CASE(NEXT_HOP_GROUP_MEMBER, next_hop_group_api, create_next_hop_group_members)
        CASE(STP_PORT, stp_api, create_stp_ports)
        CASE(SRV6_SIDLIST, srv6_api, create_srv6_sidlists)
        CASE(DROX_ACL_GROUP, drox_acl_api, create_drox_acl_groups)
        CASE(DROX_ACL_RULE, drox_acl_api, create_drox_acl_rules)
        CASE(ENI, drox_eni_api, create_enis)
        CASE(METER_RULE, drox_meter_api, create_meter_rules)
        CASE(VNET, drox_vnet_api, create_vnets)
        CASE(DROX_TUNNEL, drox_tunnel_api, create_drox_tunnels)
        CASE(DROX_TUNNEL_MEMBER, drox_tunnel_api, create_drox_tunnel_members)
        CASE(DROX_TUNNEL_NEXT_HOP, drox_tunnel_api, create_drox_tunnel_next_hops)
        CASE(OUTBOUND_PORT_MAP, drox_outbound_port_map_api, create_outbound_port_maps)
#undef CASE
        default:
            // A type without a CASE is a gap in this adapter and gets "not implemented", logged as
            // an error. That differs from the null check below, where the adapter knows the type
            // but the library has no function for it.
            VOBS_LOG_ERROR("not implemented %s, FIXME", sai_serialize_object_type(objectType).c_str());
            return SAI_STATUS_NOT_IMPLEMENTED;
    }
    // Covers both a missing API table and a null function inside an existing one. It is logged at
    // info level only, since a vendor library may leave out bulk support.
    if (fn == nullptr) {
        VOBS_LOG_INFO("create bulk not supported from SAI, object_type = %s",
                      sai_serialize_object_type(objectType).c_str());
        return SAI_STATUS_NOT_SUPPORTED;
    }
    // The library reports the outcome of each object in objectStatuses; the return value speaks
    // for the batch as a whole. mode tells it whether to go on after the first object that fails.
    return fn(switchId, objectCount, attrCount, attrList, mode, objectId, objectStatuses);
}

sai_status_t VendorSai::bulkRemove(sai_object_type_t objectType, uint32_t objectCount, const sai_object_id_t* objectId,
                                   sai_bulk_op_error_mode_t mode, sai_status_t* objectStatuses) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // Works like bulkCreate, with the remove signature, which takes no switch id.
    sai_bulk_object_remove_fn fn = nullptr;
    switch (objectType) {
// Lists the same object types as bulkCreate. If the two lists drift apart, objects made in bulk
// could only be removed one at a time.
#define CASE(OT, api, f)                 \
    case SAI_OBJECT_TYPE_##OT:           \
        fn = VENDOR_SAI_BULK_FN(api, f); \
        break;
        CASE(PORT, port_api, remove_ports)
        CASE(NEXT_HOP, next_hop_api, remove_next_hops)
        CASE(LAG_MEMBER, lag_api, remove_lag_members)
        CASE(VLAN_MEMBER, vlan_api, remove_vlan_members)
        CASE(NEXT_HOP_GROUP_MEMBER, next_hop_group_api, remove_next_hop_group_members)
        CASE(STP_PORT, stp_api, remove_stp_ports)
        CASE(SRV6_SIDLIST, srv6_api, remove_srv6_sidlists)
        CASE(DROX_ACL_GROUP, drox_acl_api, remove_drox_acl_groups)
        CASE(DROX_ACL_RULE, drox_acl_api, remove_drox_acl_rules)
        CASE(ENI, drox_eni_api, remove_enis)
        CASE(METER_RULE, drox_meter_api, remove_meter_rules)
        CASE(VNET, drox_vnet_api, remove_vnets)
        CASE(DROX_TUNNEL, drox_tunnel_api, remove_drox_tunnels)
        CASE(DROX_TUNNEL_MEMBER, drox_tunnel_api, remove_drox_tunnel_members)
        CASE(DROX_TUNNEL_NEXT_HOP, drox_tunnel_api, remove_drox_tunnel_next_hops)
        CASE(OUTBOUND_PORT_MAP, drox_outbound_port_map_api, remove_outbound_port_maps)
#undef CASE
        default:
            // As in bulkCreate, this status means the switch has no case for the type; nothing has
            // been sent to the library.
            VOBS_LOG_ERROR("not implemented %s, FIXME", sai_serialize_object_type(objectType).c_str());
            return SAI_STATUS_NOT_IMPLEMENTED;
    }
    if (fn == nullptr) {
        VOBS_LOG_INFO("remove bulk not supported from SAI, object_type = %s",
                      sai_serialize_object_type(objectType).c_str());
        return SAI_STATUS_NOT_SUPPORTED;
    }
    // objectId is input only here, while in bulkCreate the library fills that array with the new
    // ids.
    return fn(objectCount, objectId, mode, objectStatuses);
}

sai_status_t VendorSai::bulkSet(sai_object_type_t objectType, uint32_t objectCount, const sai_object_id_t* objectId,
                                const sai_attribute_t* attrList, sai_bulk_op_error_mode_t mode,
                                sai_status_t* objectStatuses) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // Far fewer types than in bulkCreate: ports, queues and ingress priority groups. Of these only
    // ports can also be created and removed in bulk through this class; a type such as NEXT_HOP,
    // accepted by bulkCreate, falls into the default branch here.
    sai_bulk_object_set_attribute_fn fn = nullptr;
    switch (objectType) {
        case SAI_OBJECT_TYPE_PORT:
            fn = VENDOR_SAI_BULK_FN(port_api, set_ports_attribute);
            break;
        case SAI_OBJECT_TYPE_QUEUE:
            fn = VENDOR_SAI_BULK_FN(queue_api, set_queues_attribute);
            break;
        case SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP:
            fn = VENDOR_SAI_BULK_FN(buffer_api, set_ingress_priority_groups_attribute);
            break;
        default:
            VOBS_LOG_ERROR("not implemented %s, FIXME", sai_serialize_object_type(objectType).c_str());
            return SAI_STATUS_NOT_IMPLEMENTED;
    }
    if (fn == nullptr) {
        VOBS_LOG_INFO("set bulk not supported from SAI, object_type = %s",
                      sai_serialize_object_type(objectType).c_str());
        return SAI_STATUS_NOT_SUPPORTED;
    }
    // A single attrCount is absent because bulk set applies exactly one attribute per object:
    // attrList[i] goes to objectId[i].
    return fn(objectCount, objectId, attrList, mode, objectStatuses);
}

sai_status_t VendorSai::bulkGet(sai_object_type_t objectType, uint32_t objectCount, const sai_object_id_t* objectId,
                                const uint32_t* attrCount, sai_attribute_t** attrList, sai_bulk_op_error_mode_t mode,
                                sai_status_t* objectStatuses) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // Ports are the only type read in bulk, so a plain test replaces the switch. The bulkGet
    // overloads for entry types answer "not implemented" as well.
    if (objectType != SAI_OBJECT_TYPE_PORT) {
        VOBS_LOG_ERROR("not implemented %s, FIXME", sai_serialize_object_type(objectType).c_str());
        return SAI_STATUS_NOT_IMPLEMENTED;
    }
    sai_bulk_object_get_attribute_fn fn = VENDOR_SAI_BULK_FN(port_api, get_ports_attribute);
    if (fn == nullptr) {
        VOBS_LOG_INFO("get bulk not supported in SAI, object_type = %s", sai_serialize_object_type(objectType).c_str());
        return SAI_STATUS_NOT_SUPPORTED;
    }
    // Unlike in bulkSet, each object has its own list: object i reads attrCount[i] attributes into
    // the array attrList[i] points to.
    return fn(objectCount, objectId, attrCount, attrList, mode, objectStatuses);
}

// ---- statistics ----

sai_status_t VendorSai::getStats(sai_object_type_t objectType, sai_object_id_t objectId, uint32_t numberOfCounters,
                                 const sai_stat_id_t* counterIds, uint64_t* counters) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // Comes after the initialised check, so before initialisation even null arrays are answered
    // with SAI_STATUS_FAILURE. Null arrays are refused with numberOfCounters 0 too.
    if (counterIds == nullptr || counters == nullptr) {
        VOBS_LOG_ERROR("NULL pointer function argument");
        return SAI_STATUS_INVALID_PARAMETER;
    }
    sai_object_meta_key_t mk = objectMetaKey(objectType, objectId);
    return sai_metadata_generic_get_stats(&m_apiTable, &mk, numberOfCounters, counterIds, counters);
}

sai_status_t VendorSai::queryStatsCapability(sai_object_id_t switchId, sai_object_type_t objectType,
                                             sai_stat_capability_list_t* statsCapability) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // Called without a null test, as the constructor points this entry at the linked library
    // function.
    return m_globalEntries.query_stats_capability(switchId, objectType, statsCapability);
}

sai_status_t VendorSai::queryStatsStCapability(sai_object_id_t switchId, sai_object_type_t objectType,
                                               sai_stat_st_capability_list_t* statsCapability) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // This entry is tested before use, and a null one answers "not implemented" instead of being
    // called.
    if (m_globalEntries.query_stats_st_capability == nullptr) return SAI_STATUS_NOT_IMPLEMENTED;
    return m_globalEntries.query_stats_st_capability(switchId, objectType, statsCapability);
}

sai_status_t VendorSai::getStatsExt(sai_object_type_t objectType, sai_object_id_t objectId, uint32_t numberOfCounters,
                                    const sai_stat_id_t* counterIds, sai_stats_mode_t mode, uint64_t* counters) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    sai_object_meta_key_t mk = objectMetaKey(objectType, objectId);
    // The same path as getStats with mode added, which lets the caller choose, for example, to
    // have the counters cleared as they are read.
    return sai_metadata_generic_get_stats_ext(&m_apiTable, &mk, numberOfCounters, counterIds, mode, counters);
}

sai_status_t VendorSai::clearStats(sai_object_type_t objectType, sai_object_id_t objectId, uint32_t numberOfCounters,
                                   const sai_stat_id_t* counterIds) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    sai_object_meta_key_t mk = objectMetaKey(objectType, objectId);
    // Resets only the counters named in counterIds, for this one object.
    return sai_metadata_generic_clear_stats(&m_apiTable, &mk, numberOfCounters, counterIds);
}

sai_status_t VendorSai::bulkGetStats(sai_object_id_t switchId, sai_object_type_t objectType, uint32_t objectCount,
                                     const sai_object_key_t* objectKey, uint32_t numberOfCounters,
                                     const sai_stat_id_t* counterIds, sai_stats_mode_t mode,
                                     sai_status_t* objectStatuses, uint64_t* counters) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // Goes through the global entries and not m_apiTable, because one function serves all object
    // types. A null entry gives "not implemented" here, while a function missing from an API table
    // gives "not supported", so callers that fall back to single reads should accept either.
    if (m_globalEntries.bulk_object_get_stats == nullptr) return SAI_STATUS_NOT_IMPLEMENTED;
    return m_globalEntries.bulk_object_get_stats(switchId, objectType, objectCount, objectKey, numberOfCounters,
                                                 counterIds, mode, objectStatuses, counters);
}

sai_status_t VendorSai::bulkClearStats(sai_object_id_t switchId, sai_object_type_t objectType, uint32_t objectCount,
                                       const sai_object_key_t* objectKey, uint32_t numberOfCounters,
                                       const sai_stat_id_t* counterIds, sai_stats_mode_t mode,
                                       sai_status_t* objectStatuses) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // Same rule as in bulkGetStats: a null entry is answered, not called.
    if (m_globalEntries.bulk_object_clear_stats == nullptr) return SAI_STATUS_NOT_IMPLEMENTED;
    return m_globalEntries.bulk_object_clear_stats(switchId, objectType, objectCount, objectKey, numberOfCounters,
                                                   counterIds, mode, objectStatuses);
}

// ---- FDB flush and MDIO ----

#define VENDOR_SAI_API_CALL(api, fn, ...)       \
    auto f = VENDOR_SAI_BULK_FN(api, fn);       \
    if (f == nullptr) {                         \
        VOBS_LOG_INFO(#fn " is not supported"); \
        return SAI_STATUS_NOT_SUPPORTED;        \
    }                                           \
    return f(__VA_ARGS__)

sai_status_t VendorSai::flushFdbEntries(sai_object_id_t switchId, uint32_t attrCount, const sai_attribute_t* attrList) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // The macro returns on both of its paths, so nothing placed after it would run. It also
    // declares a local f, which allows one use per scope.
    VENDOR_SAI_API_CALL(fdb_api, flush_fdb_entries, switchId, attrCount, attrList);
}

sai_status_t VendorSai::switchMdioRead(sai_object_id_t switchId, uint32_t deviceAddr, uint32_t startRegAddr,
                                       uint32_t numberOfRegisters, uint32_t* regVal) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // The mutex is held for the whole register access, so it waits for a SAI call of another
    // thread and delays the next one. That is why set() gives up the mutex for the switch shell:
    // otherwise register access would stall until the shell ends.
    VENDOR_SAI_API_CALL(switch_api, switch_mdio_read, switchId, deviceAddr, startRegAddr, numberOfRegisters, regVal);
}

sai_status_t VendorSai::switchMdioWrite(sai_object_id_t switchId, uint32_t deviceAddr, uint32_t startRegAddr,
                                        uint32_t numberOfRegisters, const uint32_t* regVal) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // regVal is input here and must hold numberOfRegisters values; in the read it is the output
    // buffer of that size.
    VENDOR_SAI_API_CALL(switch_api, switch_mdio_write, switchId, deviceAddr, startRegAddr, numberOfRegisters, regVal);
}

sai_status_t VendorSai::switchMdioCl22Read(sai_object_id_t switchId, uint32_t deviceAddr, uint32_t startRegAddr,
                                           uint32_t numberOfRegisters, uint32_t* regVal) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // Clause 22 has an entry point of its own in the switch API, tested separately, so a library
    // may support the clause 45 calls and still answer "not supported" here.
    VENDOR_SAI_API_CALL(switch_api, switch_mdio_cl22_read, switchId, deviceAddr, startRegAddr, numberOfRegisters,
                        regVal);
}

sai_status_t VendorSai::switchMdioCl22Write(sai_object_id_t switchId, uint32_t deviceAddr, uint32_t startRegAddr,
                                            uint32_t numberOfRegisters, const uint32_t* regVal) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    VENDOR_SAI_API_CALL(switch_api, switch_mdio_cl22_write, switchId, deviceAddr, startRegAddr, numberOfRegisters,
                        regVal);
}

#undef VENDOR_SAI_API_CALL
#undef VENDOR_SAI_BULK_FN

// ---- capability and availability ----

sai_status_t VendorSai::objectTypeGetAvailability(sai_object_id_t switchId, sai_object_type_t objectType,
                                                  uint32_t attrCount, const sai_attribute_t* attrList,
                                                  uint64_t* count) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // The attributes narrow the question, since availability can depend on them, and the answer is
    // written to *count.
    return m_globalEntries.object_type_get_availability(switchId, objectType, attrCount, attrList, count);
}

sai_status_t VendorSai::queryAttributeCapability(sai_object_id_t switchId, sai_object_type_t objectType,
                                                 sai_attr_id_t attrId, sai_attr_capability_t* capability) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    return m_globalEntries.query_attribute_capability(switchId, objectType, attrId, capability);
}

sai_status_t VendorSai::queryAttributeEnumValuesCapability(sai_object_id_t switchId, sai_object_type_t objectType,
                                                           sai_attr_id_t attrId, sai_s32_list_t* enumValuesCapability) {
    VENDOR_LOCK_AND_ENTER();
    VENDOR_CHECK_API_INITIALIZED();
    // enumValuesCapability is a SAI list: the caller supplies the buffer and its capacity in
    // count, and the library reports the number of values there.
    return m_globalEntries.query_attribute_enum_values_capability(switchId, objectType, attrId, enumValuesCapability);
}

// ---- unlocked queries ----

sai_object_type_t VendorSai::objectTypeQuery(sai_object_id_t objectId) {
    VOBS_LOG_ENTER();
    // Written out because the result is an object type and not a status; "null type" therefore
    // stands for "not initialised" as well as for whatever the library itself reports that way. No
    // mutex is taken, so the query does not wait for a long locked call and can be made by a
    // thread that already holds the mutex.
    if (!m_initialized) {
        VOBS_LOG_ERROR("%s: SAI API not initialized", __PRETTY_FUNCTION__);
        return SAI_OBJECT_TYPE_NULL;
    }
    return m_globalEntries.object_type_query(objectId);
}

sai_object_id_t VendorSai::switchIdQuery(sai_object_id_t objectId) {
    VOBS_LOG_ENTER();
    // Unlocked like objectTypeQuery, with the null id as the answer before initialisation.
    if (!m_initialized) {
        VOBS_LOG_ERROR("%s: SAI API not initialized", __PRETTY_FUNCTION__);
        return SAI_NULL_OBJECT_ID;
    }
    return m_globalEntries.switch_id_query(objectId);
}

sai_status_t VendorSai::queryApiVersion(sai_api_version_t* version) {
    VOBS_LOG_ENTER();
    // Has no initialised check: the version can be asked at any time, and apiInitialize itself
    // queries it before setting m_initialized.
    return m_globalEntries.query_api_version(version);
}

// ---- log levels ----

sai_status_t VendorSai::logSet(sai_api_t api, sai_log_level_t logLevel) {
    VENDOR_LOCK_AND_ENTER();
    // Recorded before the library is asked, so logGet returns the requested level even when this
    // call ends in an error. There is no initialised check, so a level can be requested ahead of
    // apiInitialize.
    m_logLevels[api] = logLevel;
    void* table = nullptr;
    // Serves only to find out whether the library knows this API; the returned table is dropped
    // and m_apiTable stays as it is. If the query fails, log_set is skipped and the caller gets
    // the status of the query.
    sai_status_t status = m_globalEntries.api_query(api, &table);
    if (status == SAI_STATUS_SUCCESS) status = m_globalEntries.log_set(api, logLevel);
    return status;
}

sai_log_level_t VendorSai::logGet(sai_api_t api) {
    VENDOR_LOCK_AND_ENTER();
    auto it = m_logLevels.find(api);
    // Answers from the recorded levels without asking the library. An API for which logSet was
    // never called reports NOTICE, and find() is used so that asking does not add an entry to the
    // map.
    return it == m_logLevels.end() ? SAI_LOG_LEVEL_NOTICE : it->second;
}

}  // namespace vexord
