// Stand-in for the SAI-over-Redis client library's abstract SAI interface:
// the base of the synchroniser's vendor adapter and of the client brontel::Sai.
//
// The virtual operations keep one fixed order (adapters override them all,
// except the meta-key forms and the meter-bucket statistics, which this base
// implements). A class that overrides `create` and friends hides the
// meta-key overloads: bring them back with `using SaiInterface::create;`.
#pragma once

#include <brontel/SaiOptions.h>

#include <sai.h>
#include <saimetadata.h>

#include <map>
#include <memory>
#include <string>

// Entry types with single operations, in interface order: X(name, OBJECT_TYPE).
#define BRONTEL_SAI_ENTRY_TYPES(X)                                            \
    X(direction_lookup_entry, DIRECTION_LOOKUP_ENTRY)                         \
    X(eni_ether_address_map_entry, ENI_ETHER_ADDRESS_MAP_ENTRY)               \
    X(eni_trusted_vni_entry, ENI_TRUSTED_VNI_ENTRY)                           \
    X(fdb_entry, FDB_ENTRY)                                                   \
    X(flow_entry, FLOW_ENTRY)                                                 \
    X(global_trusted_vni_entry, GLOBAL_TRUSTED_VNI_ENTRY)                     \
    X(inbound_routing_entry, INBOUND_ROUTING_ENTRY)                           \
    X(inseg_entry, INSEG_ENTRY)                                               \
    X(ipmc_entry, IPMC_ENTRY)                                                 \
    X(l2mc_entry, L2MC_ENTRY)                                                 \
    X(mcast_fdb_entry, MCAST_FDB_ENTRY)                                       \
    X(meter_bucket_entry, METER_BUCKET_ENTRY)                                 \
    X(my_sid_entry, MY_SID_ENTRY)                                             \
    X(nat_entry, NAT_ENTRY)                                                   \
    X(neighbor_entry, NEIGHBOR_ENTRY)                                         \
    X(outbound_ca_to_pa_entry, OUTBOUND_CA_TO_PA_ENTRY)                       \
    X(outbound_port_map_port_range_entry, OUTBOUND_PORT_MAP_PORT_RANGE_ENTRY) \
    X(outbound_routing_entry, OUTBOUND_ROUTING_ENTRY)                         \
    X(pa_validation_entry, PA_VALIDATION_ENTRY)                               \
    X(prefix_compression_entry, PREFIX_COMPRESSION_ENTRY)                     \
    X(route_entry, ROUTE_ENTRY)                                               \
    X(vip_entry, VIP_ENTRY)

// Entry types with bulk operations, in interface order.
#define BRONTEL_SAI_BULK_ENTRY_TYPES(X)                                       \
    X(direction_lookup_entry, DIRECTION_LOOKUP_ENTRY)                         \
    X(eni_ether_address_map_entry, ENI_ETHER_ADDRESS_MAP_ENTRY)               \
    X(eni_trusted_vni_entry, ENI_TRUSTED_VNI_ENTRY)                           \
    X(fdb_entry, FDB_ENTRY)                                                   \
    X(flow_entry, FLOW_ENTRY)                                                 \
    X(global_trusted_vni_entry, GLOBAL_TRUSTED_VNI_ENTRY)                     \
    X(inbound_routing_entry, INBOUND_ROUTING_ENTRY)                           \
    X(inseg_entry, INSEG_ENTRY)                                               \
    X(meter_bucket_entry, METER_BUCKET_ENTRY)                                 \
    X(my_sid_entry, MY_SID_ENTRY)                                             \
    X(nat_entry, NAT_ENTRY)                                                   \
    X(neighbor_entry, NEIGHBOR_ENTRY)                                         \
    X(outbound_ca_to_pa_entry, OUTBOUND_CA_TO_PA_ENTRY)                       \
    X(outbound_port_map_port_range_entry, OUTBOUND_PORT_MAP_PORT_RANGE_ENTRY) \
    X(outbound_routing_entry, OUTBOUND_ROUTING_ENTRY)                         \
    X(pa_validation_entry, PA_VALIDATION_ENTRY)                               \
    X(prefix_compression_entry, PREFIX_COMPRESSION_ENTRY)                     \
    X(route_entry, ROUTE_ENTRY)                                               \
    X(vip_entry, VIP_ENTRY)

// Declarations of the per-entry operations, shared by implementers:
// BRONTEL_SAI_ENTRY_TYPES(BRONTEL_SAI_DECLARE_ENTRY_OPS(override)).
#define BRONTEL_SAI_ENTRY_OPS(name, OT, SPEC)                                                                       \
    virtual sai_status_t create(const sai_##name##_t* entry, uint32_t attr_count, const sai_attribute_t* attr_list) \
        SPEC;                                                                                                       \
    virtual sai_status_t remove(const sai_##name##_t* entry) SPEC;                                                  \
    virtual sai_status_t set(const sai_##name##_t* entry, const sai_attribute_t* attr) SPEC;                        \
    virtual sai_status_t get(const sai_##name##_t* entry, uint32_t attr_count, sai_attribute_t* attr_list) SPEC;

// Declares the four bulk operations for one entry type. `name` is pasted into the C type, so
// route_entry gives sai_route_entry_t, and SPEC lands just before each semicolon. OT is not used
// in the body; it is a parameter because the type lists pass it along. The semicolons are inside,
// so uses of the macro need none. bulkCreate and bulkGet take an array of attribute pointers with
// a count for each entry, while bulkSet takes one flat array with a single attribute per entry.
#define BRONTEL_SAI_BULK_ENTRY_OPS(name, OT, SPEC)                                                                    \
    virtual sai_status_t bulkCreate(uint32_t object_count, const sai_##name##_t* entries, const uint32_t* attr_count, \
                                    const sai_attribute_t** attr_list, sai_bulk_op_error_mode_t mode,                 \
                                    sai_status_t* object_statuses) SPEC;                                              \
    virtual sai_status_t bulkRemove(uint32_t object_count, const sai_##name##_t* entries,                             \
                                    sai_bulk_op_error_mode_t mode, sai_status_t* object_statuses) SPEC;               \
    virtual sai_status_t bulkSet(uint32_t object_count, const sai_##name##_t* entries,                                \
                                 const sai_attribute_t* attr_list, sai_bulk_op_error_mode_t mode,                     \
                                 sai_status_t* object_statuses) SPEC;                                                 \
    virtual sai_status_t bulkGet(uint32_t object_count, const sai_##name##_t* entries, const uint32_t* attr_count,    \
                                 sai_attribute_t** attr_list, sai_bulk_op_error_mode_t mode,                          \
                                 sai_status_t* object_statuses) SPEC;

// These two are the possible SPEC endings: a declaration closes with `= 0;` in the abstract base
// or with `override;` in an implementer.
#define BRONTEL_PURE = 0
#define BRONTEL_OVERRIDE override
// The type lists call X with exactly two arguments, while the declaring macros need three, so
// these adapters supply the last one. For example, X(fdb_entry, FDB_ENTRY) becomes
// BRONTEL_SAI_ENTRY_OPS(fdb_entry, FDB_ENTRY, BRONTEL_PURE), which declares create, remove, set
// and get on const sai_fdb_entry_t* as pure virtual.
#define BRONTEL_DECLARE_PURE_ENTRY_OPS(name, OT) BRONTEL_SAI_ENTRY_OPS(name, OT, BRONTEL_PURE)
// Meant for BRONTEL_SAI_BULK_ENTRY_TYPES, which is shorter than the single list: ipmc_entry,
// l2mc_entry and mcast_fdb_entry have no bulk form. Applying it to the single list would add bulk
// operations for those three as well.
#define BRONTEL_DECLARE_PURE_BULK_ENTRY_OPS(name, OT) BRONTEL_SAI_BULK_ENTRY_OPS(name, OT, BRONTEL_PURE)
// Because base and implementer expand the same macro, their signatures change together, and
// `override` makes the compiler reject an implementer that expands a type the base does not
// declare.
#define BRONTEL_DECLARE_OVERRIDE_ENTRY_OPS(name, OT) BRONTEL_SAI_ENTRY_OPS(name, OT, BRONTEL_OVERRIDE)
#define BRONTEL_DECLARE_OVERRIDE_BULK_ENTRY_OPS(name, OT) BRONTEL_SAI_BULK_ENTRY_OPS(name, OT, BRONTEL_OVERRIDE)

namespace brontel {

// A type added to either list adds four pure virtual functions here. An implementer that expands
// the same lists, as brontel::Sai does, gets the declarations automatically but still has to
// define each function; one that writes its overrides by hand stays abstract until it has added
// them.
class SaiInterface {
public:
    // Has to be spelled out: declaring the copy constructor below, even as deleted, suppresses the
    // implicit default constructor that derived classes call.
    SaiInterface() = default;
    // Virtual so that an implementation can be deleted through a SaiInterface pointer.
    virtual ~SaiInterface() = default;
    // Deleting the copy operations also leaves the class without implicit moves, so
    // implementations are handed around by pointer or reference and keep one identity and one set
    // of options.
    SaiInterface(const SaiInterface&) = delete;
    SaiInterface& operator=(const SaiInterface&) = delete;

    // The method table carries the callbacks through which an implementation reads its profile
    // values; brontel::Sai picks its context from them, so the table is needed before any other
    // operation can work.
    virtual sai_status_t apiInitialize(uint64_t flags, const sai_service_method_table_t* service_method_table) = 0;
    virtual sai_status_t apiUninitialize() = 0;

    // By object type and object ID.
    virtual sai_status_t create(sai_object_type_t object_type, sai_object_id_t* object_id, sai_object_id_t switch_id,
                                uint32_t attr_count, const sai_attribute_t* attr_list) = 0;
    // Takes the ID by value, unlike create above, which writes the new ID through its pointer.
    virtual sai_status_t remove(sai_object_type_t object_type, sai_object_id_t object_id) = 0;
    // Carries exactly one attribute per call, hence no count; several attributes need several
    // calls.
    virtual sai_status_t set(sai_object_type_t object_type, sai_object_id_t object_id, const sai_attribute_t* attr) = 0;
    // attr_list is both input and output: the caller fills in the attribute ids, and the values
    // come back in the same elements, which is why it is not const here.
    virtual sai_status_t get(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t attr_count,
                             sai_attribute_t* attr_list) = 0;

    // Expands to four overloads for each entry type, told apart only by the entry pointer type, so
    // a bare nullptr as entry would be ambiguous. The caller builds the whole key in the entry
    // struct, so these forms of create take no switch ID and return no object ID.
    BRONTEL_SAI_ENTRY_TYPES(BRONTEL_DECLARE_PURE_ENTRY_OPS)

    BRONTEL_SAI_BULK_ENTRY_TYPES(BRONTEL_DECLARE_PURE_BULK_ENTRY_OPS)

    // Bulk by object type.
    virtual sai_status_t bulkCreate(sai_object_type_t object_type, sai_object_id_t switch_id, uint32_t object_count,
                                    const uint32_t* attr_count, const sai_attribute_t** attr_list,
                                    sai_bulk_op_error_mode_t mode, sai_object_id_t* object_id,
                                    sai_status_t* object_statuses) = 0;
    // object_statuses receives one status per object, so it needs room for object_count elements.
    // The mode says whether to stop at the first failure or carry on with the remaining objects.
    virtual sai_status_t bulkRemove(sai_object_type_t object_type, uint32_t object_count,
                                    const sai_object_id_t* object_id, sai_bulk_op_error_mode_t mode,
                                    sai_status_t* object_statuses) = 0;
    // attr_list is flat: attr_list[i] is the one attribute for object_id[i]. With object_count 3
    // it holds three attributes, and no count array is needed.
    virtual sai_status_t bulkSet(sai_object_type_t object_type, uint32_t object_count, const sai_object_id_t* object_id,
                                 const sai_attribute_t* attr_list, sai_bulk_op_error_mode_t mode,
                                 sai_status_t* object_statuses) = 0;
    // attr_list[i] points to attr_count[i] attributes for object_id[i]. With counts {2, 1},
    // attr_list[0] points to two elements and attr_list[1] to one. The inner pointers are not
    // const because the values are written there.
    virtual sai_status_t bulkGet(sai_object_type_t object_type, uint32_t object_count, const sai_object_id_t* object_id,
                                 const uint32_t* attr_count, sai_attribute_t** attr_list, sai_bulk_op_error_mode_t mode,
                                 sai_status_t* object_statuses) = 0;

    // By meta key: the object type picks the object-ID form or the typed entry
    // operation. An object type without metadata gives
    // SAI_STATUS_INVALID_PARAMETER, an entry type this interface does not
    // carry SAI_STATUS_NOT_IMPLEMENTED; both are logged.
    virtual sai_status_t create(sai_object_meta_key_t& metaKey, sai_object_id_t switch_id, uint32_t attr_count,
                                const sai_attribute_t* attr_list);
    // The key is const here and in set and get; create takes it by non-const reference because its
    // object-ID form has a new ID to hand back.
    virtual sai_status_t remove(const sai_object_meta_key_t& metaKey);
    // Not pure, so an adapter gets this form by implementing the typed ones. A key of type
    // SAI_OBJECT_TYPE_FDB_ENTRY goes to the sai_fdb_entry_t overload, and one of type
    // SAI_OBJECT_TYPE_PORT goes to the object-ID overload.
    virtual sai_status_t set(const sai_object_meta_key_t& metaKey, const sai_attribute_t* attr);
    virtual sai_status_t get(const sai_object_meta_key_t& metaKey, uint32_t attr_count, sai_attribute_t* attr_list);

    // Statistics.
    virtual sai_status_t getStats(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t number_of_counters,
                                  const sai_stat_id_t* counter_ids, uint64_t* counters) = 0;
    // Here the switch ID comes before the object type, whereas getStats starts with the object
    // type. The result is a count and a buffer supplied by the caller.
    virtual sai_status_t queryStatsCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                              sai_stat_capability_list_t* stats_capability) = 0;
    virtual sai_status_t queryStatsStCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                sai_stat_st_capability_list_t* stats_capability) = 0;
    // Differs from getStats by the mode, which selects a plain read or a read that also clears.
    // counters[i] answers counter_ids[i], so both arrays need number_of_counters elements.
    virtual sai_status_t getStatsExt(sai_object_type_t object_type, sai_object_id_t object_id,
                                     uint32_t number_of_counters, const sai_stat_id_t* counter_ids,
                                     sai_stats_mode_t mode, uint64_t* counters) = 0;
    virtual sai_status_t clearStats(sai_object_type_t object_type, sai_object_id_t object_id,
                                    uint32_t number_of_counters, const sai_stat_id_t* counter_ids) = 0;
    // Objects are named by sai_object_key_t, a union that can hold an object ID or an entry, and
    // object_type tells which member is valid. The same counter_ids apply to each object, so
    // counters needs object_count * number_of_counters elements: 3 objects with 4 counters need
    // 12.
    virtual sai_status_t bulkGetStats(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                                      const sai_object_key_t* object_key, uint32_t number_of_counters,
                                      const sai_stat_id_t* counter_ids, sai_stats_mode_t mode,
                                      sai_status_t* object_statuses, uint64_t* counters) = 0;
    // Same keys and statuses as bulkGetStats, but no counter values come back.
    virtual sai_status_t bulkClearStats(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                                        const sai_object_key_t* object_key, uint32_t number_of_counters,
                                        const sai_stat_id_t* counter_ids, sai_stats_mode_t mode,
                                        sai_status_t* object_statuses) = 0;

    // Meter-bucket statistics: logged and answered SAI_STATUS_NOT_IMPLEMENTED.
    virtual sai_status_t getStats(const sai_meter_bucket_entry_t* entry, uint32_t number_of_counters,
                                  const sai_stat_id_t* counter_ids, uint64_t* counters);
    // The entry pointer replaces object type and ID. A derived class that declares its own
    // getStatsExt hides this overload unless it adds a using declaration, as brontel::Sai does;
    // the same holds for getStats and clearStats.
    virtual sai_status_t getStatsExt(const sai_meter_bucket_entry_t* entry, uint32_t number_of_counters,
                                     const sai_stat_id_t* counter_ids, sai_stats_mode_t mode, uint64_t* counters);
    virtual sai_status_t clearStats(const sai_meter_bucket_entry_t* entry, uint32_t number_of_counters,
                                    const sai_stat_id_t* counter_ids);

    // The attributes are a filter that narrows which learned entries are flushed, not values to be
    // set.
    virtual sai_status_t flushFdbEntries(sai_object_id_t switch_id, uint32_t attr_count,
                                         const sai_attribute_t* attr_list) = 0;

    // Covers number_of_registers consecutive registers, one reg_val element each: start 0x10 with
    // 4 registers means 0x10 to 0x13.
    virtual sai_status_t switchMdioRead(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                        uint32_t number_of_registers, uint32_t* reg_val) = 0;
    virtual sai_status_t switchMdioWrite(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                         uint32_t number_of_registers, const uint32_t* reg_val) = 0;
    // The Cl22 pair has the same parameter lists as the pair above, so the compiler will not
    // notice if one is called or forwarded in place of the other.
    virtual sai_status_t switchMdioCl22Read(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                            uint32_t number_of_registers, uint32_t* reg_val) = 0;
    virtual sai_status_t switchMdioCl22Write(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                             uint32_t number_of_registers, const uint32_t* reg_val) = 0;

    // The attributes narrow the question to objects created with those values; the answer goes to
    // count, separate from the returned status.
    virtual sai_status_t objectTypeGetAvailability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                   uint32_t attr_count, const sai_attribute_t* attr_list,
                                                   uint64_t* count) = 0;
    virtual sai_status_t queryAttributeCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                  sai_attr_id_t attr_id, sai_attr_capability_t* capability) = 0;
    // enum_values_capability is in and out: the caller provides the buffer and its size, and the
    // count comes back with the values.
    virtual sai_status_t queryAttributeEnumValuesCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                            sai_attr_id_t attr_id,
                                                            sai_s32_list_t* enum_values_capability) = 0;

    // This query and switchIdQuery return the answer itself rather than a status, so a failure can
    // show only as a null type or a null ID. Entries have no object ID and cannot be asked about
    // this way.
    virtual sai_object_type_t objectTypeQuery(sai_object_id_t object_id) = 0;
    virtual sai_object_id_t switchIdQuery(sai_object_id_t object_id) = 0;

    virtual sai_status_t logSet(sai_api_t api, sai_log_level_t log_level) = 0;
    virtual sai_status_t queryApiVersion(sai_api_version_t* version) = 0;
    // Returns the level directly, so there is no status to report an unknown API.
    virtual sai_log_level_t logGet(sai_api_t api) = 0;

    // Options by key; a later set under the same key replaces the earlier.
    void setOptions(const std::string& key, std::shared_ptr<SaiOptions> options);
    // The options stored under key, or an empty pointer.
    std::shared_ptr<SaiOptions> getOptions(const std::string& key) const;

private:
    // Shared pointers let a caller go on using a record obtained from getOptions after setOptions
    // has replaced it under the same key.
    std::map<std::string, std::shared_ptr<SaiOptions>> m_optionsMap;
};

}  // namespace brontel
