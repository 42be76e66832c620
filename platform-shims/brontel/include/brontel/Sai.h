// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// The client library's own SAI: every operation becomes a request on the
// request channel to the synchroniser, with VIDs allocated here through the
// VID manager (one "VIDCOUNTER" shared by every client of the database).
//
// Communication: database asynchronous by default (create, remove and set
// return success once queued; gets and notifies wait for their answer);
// ZeroMQ, always synchronous, when the context configuration enables it.
// The context comes from the profile values "SAI_VX_GLOBAL_CONTEXT" and
// "SAI_VX_CONTEXT_CONFIG" (absent: context 0 of the default configuration).
//
// Switch attributes of the client itself, set on SAI_OBJECT_TYPE_SWITCH (any
// object ID): SAI_REDIS_SWITCH_ATTR_RECORD (bool, recording on/off) and
// SAI_REDIS_SWITCH_ATTR_NOTIFY_VEXORD (init view, apply view, inspect ASIC,
// invoke dump; always waits for the synchroniser's answer).
//
// Thread-safe: one lock serialises every operation. No exception leaves an
// operation: failures are logged and returned as statuses.
#pragma once

#include <brontel/Channel.h>
#include <brontel/ContextConfigContainer.h>
#include <brontel/SaiInterface.h>
#include <brontel/VirtualObjectIdManager.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brontel {

class Sai : public SaiInterface {
public:
    Sai();
    ~Sai() override;

    using SaiInterface::clearStats;
    using SaiInterface::create;
    using SaiInterface::get;
    using SaiInterface::getStats;
    using SaiInterface::getStatsExt;
    using SaiInterface::remove;
    using SaiInterface::set;

    // SAI_STATUS_FAILURE when already initialised or the context cannot be
    // set up, SAI_STATUS_INVALID_PARAMETER without a service-method table.
    sai_status_t apiInitialize(uint64_t flags, const sai_service_method_table_t* service_method_table) override;
    sai_status_t apiUninitialize() override;

    sai_status_t create(sai_object_type_t object_type, sai_object_id_t* object_id, sai_object_id_t switch_id,
                        uint32_t attr_count, const sai_attribute_t* attr_list) override;
    sai_status_t remove(sai_object_type_t object_type, sai_object_id_t object_id) override;
    sai_status_t set(sai_object_type_t object_type, sai_object_id_t object_id, const sai_attribute_t* attr) override;
    sai_status_t get(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t attr_count,
                     sai_attribute_t* attr_list) override;

    BRONTEL_SAI_ENTRY_TYPES(BRONTEL_DECLARE_OVERRIDE_ENTRY_OPS)
    BRONTEL_SAI_BULK_ENTRY_TYPES(BRONTEL_DECLARE_OVERRIDE_BULK_ENTRY_OPS)

    sai_status_t bulkCreate(sai_object_type_t object_type, sai_object_id_t switch_id, uint32_t object_count,
                            const uint32_t* attr_count, const sai_attribute_t** attr_list,
                            sai_bulk_op_error_mode_t mode, sai_object_id_t* object_id,
                            sai_status_t* object_statuses) override;
    sai_status_t bulkRemove(sai_object_type_t object_type, uint32_t object_count, const sai_object_id_t* object_id,
                            sai_bulk_op_error_mode_t mode, sai_status_t* object_statuses) override;
    sai_status_t bulkSet(sai_object_type_t object_type, uint32_t object_count, const sai_object_id_t* object_id,
                         const sai_attribute_t* attr_list, sai_bulk_op_error_mode_t mode,
                         sai_status_t* object_statuses) override;
    sai_status_t bulkGet(sai_object_type_t object_type, uint32_t object_count, const sai_object_id_t* object_id,
                         const uint32_t* attr_count, sai_attribute_t** attr_list, sai_bulk_op_error_mode_t mode,
                         sai_status_t* object_statuses) override;

    // Not carried by this client: logged, SAI_STATUS_NOT_IMPLEMENTED.
    sai_status_t getStats(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t number_of_counters,
                          const sai_stat_id_t* counter_ids, uint64_t* counters) override;
    sai_status_t queryStatsCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                      sai_stat_capability_list_t* stats_capability) override;
    sai_status_t queryStatsStCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                        sai_stat_st_capability_list_t* stats_capability) override;
    sai_status_t getStatsExt(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t number_of_counters,
                             const sai_stat_id_t* counter_ids, sai_stats_mode_t mode, uint64_t* counters) override;
    sai_status_t clearStats(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t number_of_counters,
                            const sai_stat_id_t* counter_ids) override;
    sai_status_t bulkGetStats(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                              const sai_object_key_t* object_key, uint32_t number_of_counters,
                              const sai_stat_id_t* counter_ids, sai_stats_mode_t mode, sai_status_t* object_statuses,
                              uint64_t* counters) override;
    sai_status_t bulkClearStats(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                                const sai_object_key_t* object_key, uint32_t number_of_counters,
                                const sai_stat_id_t* counter_ids, sai_stats_mode_t mode,
                                sai_status_t* object_statuses) override;
    sai_status_t flushFdbEntries(sai_object_id_t switch_id, uint32_t attr_count,
                                 const sai_attribute_t* attr_list) override;
    sai_status_t switchMdioRead(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                uint32_t number_of_registers, uint32_t* reg_val) override;
    sai_status_t switchMdioWrite(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                 uint32_t number_of_registers, const uint32_t* reg_val) override;
    sai_status_t switchMdioCl22Read(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                    uint32_t number_of_registers, uint32_t* reg_val) override;
    sai_status_t switchMdioCl22Write(sai_object_id_t switch_id, uint32_t device_addr, uint32_t start_reg_addr,
                                     uint32_t number_of_registers, const uint32_t* reg_val) override;
    sai_status_t objectTypeGetAvailability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                           uint32_t attr_count, const sai_attribute_t* attr_list,
                                           uint64_t* count) override;
    sai_status_t queryAttributeCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                          sai_attr_id_t attr_id, sai_attr_capability_t* capability) override;
    sai_status_t queryAttributeEnumValuesCapability(sai_object_id_t switch_id, sai_object_type_t object_type,
                                                    sai_attr_id_t attr_id,
                                                    sai_s32_list_t* enum_values_capability) override;

    // Decoded from the VID itself.
    sai_object_type_t objectTypeQuery(sai_object_id_t object_id) override;
    sai_object_id_t switchIdQuery(sai_object_id_t object_id) override;

    // Kept per API for logGet; nothing reaches the synchroniser.
    sai_status_t logSet(sai_api_t api, sai_log_level_t log_level) override;
    sai_status_t queryApiVersion(sai_api_version_t* version) override;
    sai_log_level_t logGet(sai_api_t api) override;

    bool isInitialized() const { return m_apiInitialized; }
    bool isRecording() const { return m_recording; }
    // How long a waiting operation waits for its answer (tests shorten it).
    void setResponseTimeout(uint64_t timeoutMs);

private:
    sai_status_t createEntry(sai_object_meta_key_t& metaKey, uint32_t attr_count, const sai_attribute_t* attr_list);
    sai_status_t removeEntry(const sai_object_meta_key_t& metaKey);
    sai_status_t setEntry(const sai_object_meta_key_t& metaKey, const sai_attribute_t* attr);
    sai_status_t getEntry(const sai_object_meta_key_t& metaKey, uint32_t attr_count, sai_attribute_t* attr_list);
    sai_status_t bulkEntries(const std::string& op, sai_object_type_t object_type, const std::vector<std::string>& ids,
                             const uint32_t* attr_count, const sai_attribute_t** attr_list,
                             const sai_attribute_t* oneAttrEach, sai_status_t* object_statuses);

    // Unlocked helpers: the caller holds m_apiMutex and has checked m_apiInitialized.
    sai_status_t sendQuadUnlocked(const std::string& op, const std::string& key,
                                  const std::vector<vobs::FieldValueTuple>& values);
    sai_status_t sendGetUnlocked(sai_object_type_t object_type, const std::string& key, uint32_t attr_count,
                                 sai_attribute_t* attr_list);
    sai_status_t sendBulkUnlocked(const std::string& op, sai_object_type_t object_type,
                                  const std::vector<vobs::FieldValueTuple>& values, sai_status_t* object_statuses);
    sai_status_t notifyVexordUnlocked(int32_t value);

    std::mutex m_apiMutex;
    bool m_apiInitialized = false;
    bool m_syncMode = false;
    bool m_recording = false;
    sai_redis_communication_mode_t m_communicationMode = SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC;
    uint64_t m_responseTimeoutMs = Channel::DEFAULT_RESPONSE_TIMEOUT_MS;
    sai_service_method_table_t m_service{};
    std::shared_ptr<ContextConfig> m_contextConfig;
    std::shared_ptr<vobs::DBConnector> m_dbAsic;
    std::shared_ptr<Channel> m_channel;
    std::shared_ptr<VirtualObjectIdManager> m_virtualObjectIdManager;
    std::map<sai_api_t, sai_log_level_t> m_logLevels;
};

}  // namespace brontel
