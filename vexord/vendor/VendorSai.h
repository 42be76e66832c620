// The synchroniser's only road to the vendor's SAI library. Takes and
// returns RIDs only, serialises the SAI calls of every thread through one API
// mutex, and refuses every call until the SAI API was initialised through it.
// SAI failures come back as statuses; nothing here throws for them.
#pragma once

#include "VendorSaiEntries.h"

#include <brontel/SaiInterface.h>

extern "C" {
#include <sai.h>
#include <saimetadata.h>
}

#include <atomic>
#include <map>
#include <mutex>

namespace vexord {

// The vendor library's global entry points, filled once by the adapter.
// Entries the adapter never calls stay null.
struct SaiGlobalEntries {
    // decltype(&sai_...) copies the exact pointer type from the SAI header. Its operand is never
    // evaluated, so the line itself needs no such symbol at link time, and a changed vendor
    // signature shows up as a compile error.
    decltype(&sai_api_initialize) api_initialize = nullptr;
    decltype(&sai_api_query) api_query = nullptr;
    decltype(&sai_api_uninitialize) api_uninitialize = nullptr;
    decltype(&sai_bulk_get_attribute) bulk_get_attribute = nullptr;
    decltype(&sai_bulk_object_clear_stats) bulk_object_clear_stats = nullptr;
    decltype(&sai_bulk_object_get_stats) bulk_object_get_stats = nullptr;
    decltype(&sai_dbg_generate_dump) dbg_generate_dump = nullptr;
    // Entries of type void* carry no signature. They can be stored and compared with null, but not
    // called without a cast to the right function type.
    void* get_maximum_attribute_count = nullptr;
    void* get_object_count = nullptr;
    void* get_object_key = nullptr;
    void* link_check = nullptr;
    decltype(&sai_log_set) log_set = nullptr;
    decltype(&sai_object_type_get_availability) object_type_get_availability = nullptr;
    decltype(&sai_object_type_query) object_type_query = nullptr;
    decltype(&sai_query_api_version) query_api_version = nullptr;
    decltype(&sai_query_attribute_capability) query_attribute_capability = nullptr;
    decltype(&sai_query_attribute_enum_values_capability) query_attribute_enum_values_capability = nullptr;
    void* query_object_stage = nullptr;
    decltype(&sai_query_stats_capability) query_stats_capability = nullptr;
    decltype(&sai_query_stats_st_capability) query_stats_st_capability = nullptr;
    decltype(&sai_switch_id_query) switch_id_query = nullptr;
};

// Two tables lead to the vendor: m_apiTable for the method tables of the single SAI APIs and
// m_globalEntries for the library's global functions. Both belong to this object, together with
// the mutex and the initialised flag, so the locking covers only calls made through the same
// instance.
class VendorSai : public brontel::SaiInterface {
public:
    // The minimum vendor API version the adapter accepts (1.9.0).
    static constexpr sai_api_version_t MIN_API_VERSION = 10900;

    // m_initialized, m_serviceMethodTable and m_apiTable have no initialiser in the class, so
    // their start values have to come from here. m_globalEntries nulls itself.
    VendorSai();
    ~VendorSai() override;

    // A copy would have its own mutex and flag while driving the same vendor library, so two
    // threads could enter SAI at once.
    VendorSai(const VendorSai&) = delete;
    VendorSai& operator=(const VendorSai&) = delete;

    // m_serviceMethodTable is a whole table, not a pointer, which gives the object room to hold
    // the callbacks independently of the caller's table.
    sai_status_t apiInitialize(uint64_t flags, const sai_service_method_table_t* serviceMethodTable) override;
    sai_status_t apiUninitialize() override;

    // For types identified by an object id. objectId is an output, so check the status before
    // using it. Entry types have overloads without it, because there the caller's struct is itself
    // the key.
    sai_status_t create(sai_object_type_t objectType, sai_object_id_t* objectId, sai_object_id_t switchId,
                        uint32_t attrCount, const sai_attribute_t* attrList) override;
    sai_status_t remove(sai_object_type_t objectType, sai_object_id_t objectId) override;
    // Takes exactly one attribute. Several changes to an object are several calls, and another
    // thread's call may run between them.
    sai_status_t set(sai_object_type_t objectType, sai_object_id_t objectId, const sai_attribute_t* attr) override;
    // attrList is both input and output: the caller fills in the ids, the values come back. List
    // attributes also need a buffer and its count. With room for 8 items and 12 present, SAI
    // reports a buffer overflow and sets count to 12, so the caller can retry.
    sai_status_t get(sai_object_type_t objectType, sai_object_id_t objectId, uint32_t attrCount,
                     sai_attribute_t* attrList) override;

// name is pasted between sai_ and _t, so route_entry gives sai_route_entry_t. The bulk macro below
// adds _entry itself and therefore takes the shorter stem, route.
#define VENDOR_SAI_DECLARE_ENTRY(name, OT)                                                                          \
    sai_status_t create(const sai_##name##_t* entry, uint32_t attrCount, const sai_attribute_t* attrList) override; \
    sai_status_t remove(const sai_##name##_t* entry) override;                                                      \
    sai_status_t set(const sai_##name##_t* entry, const sai_attribute_t* attr) override;                            \
    sai_status_t get(const sai_##name##_t* entry, uint32_t attrCount, sai_attribute_t* attrList) override;
    // A type added to this list gains four overrides here. Each needs a matching virtual in
    // SaiInterface, or override stops the build, and a definition of its own.
    VENDOR_SAI_ENTRY_TYPES(VENDOR_SAI_DECLARE_ENTRY)
#undef VENDOR_SAI_DECLARE_ENTRY

#define VENDOR_SAI_DECLARE_BULK(stem, api)                                                                            \
    sai_status_t bulkCreate(uint32_t objectCount, const sai_##stem##_entry_t* entries, const uint32_t* attrCount,     \
                            const sai_attribute_t** attrList, sai_bulk_op_error_mode_t mode,                          \
                            sai_status_t* objectStatuses) override;                                                   \
    sai_status_t bulkRemove(uint32_t objectCount, const sai_##stem##_entry_t* entries, sai_bulk_op_error_mode_t mode, \
                            sai_status_t* objectStatuses) override;                                                   \
    sai_status_t bulkSet(uint32_t objectCount, const sai_##stem##_entry_t* entries, const sai_attribute_t* attrList,  \
                         sai_bulk_op_error_mode_t mode, sai_status_t* objectStatuses) override;                       \
    sai_status_t bulkGet(uint32_t objectCount, const sai_##stem##_entry_t* entries, const uint32_t* attrCount,        \
                         sai_attribute_t** attrList, sai_bulk_op_error_mode_t mode, sai_status_t* objectStatuses)     \
        override;
    VENDOR_SAI_BULK_ENTRY_TYPES(VENDOR_SAI_DECLARE_BULK, VENDOR_SAI_DECLARE_BULK)
#undef VENDOR_SAI_DECLARE_BULK

    sai_status_t bulkCreate(sai_object_type_t objectType, sai_object_id_t switchId, uint32_t objectCount,
                            const uint32_t* attrCount, const sai_attribute_t** attrList, sai_bulk_op_error_mode_t mode,
                            sai_object_id_t* objectId, sai_status_t* objectStatuses) override;
    // objectStatuses needs objectCount slots. If the second of three removals fails in
    // stop-on-error mode, the third is reported as not executed; in ignore-error mode it is still
    // tried.
    sai_status_t bulkRemove(sai_object_type_t objectType, uint32_t objectCount, const sai_object_id_t* objectId,
                            sai_bulk_op_error_mode_t mode, sai_status_t* objectStatuses) override;
    // There is no attribute count: attrList[i] is the single attribute applied to objectId[i].
    sai_status_t bulkSet(sai_object_type_t objectType, uint32_t objectCount, const sai_object_id_t* objectId,
                         const sai_attribute_t* attrList, sai_bulk_op_error_mode_t mode,
                         sai_status_t* objectStatuses) override;
    // attrList[i] points to an array of attrCount[i] attributes. Counts of {2, 1} mean two reads
    // for the first object and one for the second.
    sai_status_t bulkGet(sai_object_type_t objectType, uint32_t objectCount, const sai_object_id_t* objectId,
                         const uint32_t* attrCount, sai_attribute_t** attrList, sai_bulk_op_error_mode_t mode,
                         sai_status_t* objectStatuses) override;

    // The meta-key forms dispatch to the operations above.
    using brontel::SaiInterface::clearStats;
    using brontel::SaiInterface::create;
    using brontel::SaiInterface::get;
    using brontel::SaiInterface::getStats;
    using brontel::SaiInterface::getStatsExt;
    using brontel::SaiInterface::remove;
    using brontel::SaiInterface::set;

    // counters[i] receives the value of counterIds[i], so the buffer must hold numberOfCounters
    // values.
    sai_status_t getStats(sai_object_type_t objectType, sai_object_id_t objectId, uint32_t numberOfCounters,
                          const sai_stat_id_t* counterIds, uint64_t* counters) override;
    // The list's count is the caller's capacity on entry and the number of capabilities on return.
    sai_status_t queryStatsCapability(sai_object_id_t switchId, sai_object_type_t objectType,
                                      sai_stat_capability_list_t* statsCapability) override;
    sai_status_t queryStatsStCapability(sai_object_id_t switchId, sai_object_type_t objectType,
                                        sai_stat_st_capability_list_t* statsCapability) override;
    // mode decides whether the counters are only read or also cleared by the read.
    sai_status_t getStatsExt(sai_object_type_t objectType, sai_object_id_t objectId, uint32_t numberOfCounters,
                             const sai_stat_id_t* counterIds, sai_stats_mode_t mode, uint64_t* counters) override;
    sai_status_t clearStats(sai_object_type_t objectType, sai_object_id_t objectId, uint32_t numberOfCounters,
                            const sai_stat_id_t* counterIds) override;
    // counters is one flat array of objectCount * numberOfCounters values, grouped by object. With
    // 3 objects and 4 counters it needs 12 slots, and counter 1 of object 2 is at 2 * 4 + 1 = 9.
    sai_status_t bulkGetStats(sai_object_id_t switchId, sai_object_type_t objectType, uint32_t objectCount,
                              const sai_object_key_t* objectKey, uint32_t numberOfCounters,
                              const sai_stat_id_t* counterIds, sai_stats_mode_t mode, sai_status_t* objectStatuses,
                              uint64_t* counters) override;
    sai_status_t bulkClearStats(sai_object_id_t switchId, sai_object_type_t objectType, uint32_t objectCount,
                                const sai_object_key_t* objectKey, uint32_t numberOfCounters,
                                const sai_stat_id_t* counterIds, sai_stats_mode_t mode,
                                sai_status_t* objectStatuses) override;

    // The attributes narrow the flush, for example to one port or VLAN. With none given, it covers
    // all entries of the switch.
    sai_status_t flushFdbEntries(sai_object_id_t switchId, uint32_t attrCount,
                                 const sai_attribute_t* attrList) override;

    sai_status_t switchMdioRead(sai_object_id_t switchId, uint32_t deviceAddr, uint32_t startRegAddr,
                                uint32_t numberOfRegisters, uint32_t* regVal) override;
    sai_status_t switchMdioWrite(sai_object_id_t switchId, uint32_t deviceAddr, uint32_t startRegAddr,
                                 uint32_t numberOfRegisters, const uint32_t* regVal) override;
    // Clause 22 MDIO has its own pair of calls because its frames address registers differently
    // from clause 45.
    sai_status_t switchMdioCl22Read(sai_object_id_t switchId, uint32_t deviceAddr, uint32_t startRegAddr,
                                    uint32_t numberOfRegisters, uint32_t* regVal) override;
    sai_status_t switchMdioCl22Write(sai_object_id_t switchId, uint32_t deviceAddr, uint32_t startRegAddr,
                                     uint32_t numberOfRegisters, const uint32_t* regVal) override;

    // attrList describes the kind of object asked about, for types whose resources depend on it;
    // count receives how many more can be created.
    sai_status_t objectTypeGetAvailability(sai_object_id_t switchId, sai_object_type_t objectType, uint32_t attrCount,
                                           const sai_attribute_t* attrList, uint64_t* count) override;
    sai_status_t queryAttributeCapability(sai_object_id_t switchId, sai_object_type_t objectType, sai_attr_id_t attrId,
                                          sai_attr_capability_t* capability) override;
    sai_status_t queryAttributeEnumValuesCapability(sai_object_id_t switchId, sai_object_type_t objectType,
                                                    sai_attr_id_t attrId,
                                                    sai_s32_list_t* enumValuesCapability) override;

    // This query and the next return no status, so a failure can only show in the returned value.
    sai_object_type_t objectTypeQuery(sai_object_id_t objectId) override;
    sai_object_id_t switchIdQuery(sai_object_id_t objectId) override;

    sai_status_t logSet(sai_api_t api, sai_log_level_t logLevel) override;
    // The version is major * 10000 + minor * 100 + revision, the same scale as MIN_API_VERSION:
    // 1.9.0 is 10900 and 1.10.0 is 11000.
    sai_status_t queryApiVersion(sai_api_version_t* version) override;
    // The global entries include log_set but nothing that reads a level back, which is why levels
    // are kept in m_logLevels.
    sai_log_level_t logGet(sai_api_t api) override;

private:
    // Read without the mutex by the unlocked queries, hence atomic.
    std::atomic<bool> m_initialized;
    // Not recursive: a method that holds it must not call another method that locks it, or the
    // thread deadlocks.
    std::mutex m_apiMutex;
    sai_service_method_table_t m_serviceMethodTable;
    sai_apis_t m_apiTable;
    SaiGlobalEntries m_globalEntries;
    // Keyed by API. An API whose level was never recorded has no entry, so a lookup must allow for
    // a miss.
    std::map<sai_api_t, sai_log_level_t> m_logLevels;
};

}  // namespace vexord
