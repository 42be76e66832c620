// The counter context of the meter buckets of ENIs: every ENI owns one
// bucket per meter class, and every poll reads all counters of all buckets
// of one ENI with a single bulk call, writing each bucket with a non-zero
// counter as one hash keyed by its serialised meter bucket entry.
#pragma once

#include "BaseCounterContext.h"

#include <brontel/SaiInterface.h>

#include <map>
#include <string>
#include <vector>

namespace vexord {

class DroxMeterCounterContext : public BaseCounterContext {
public:
    // The buffers of one ENI's bulk call, sized at registration and reused
    // by every poll: counter j of bucket i at counters[i * counterIds.size() + j].
    struct BulkMeterContext {
        sai_object_id_t eniVid = SAI_NULL_OBJECT_ID;
        std::vector<sai_object_key_t> objectKeys;
        std::vector<sai_status_t> objectStatuses;
        std::vector<sai_stat_id_t> counterIds;
        std::vector<uint64_t> counters;
    };

    // vendorSai belongs to the group, which outlives the context.
    DroxMeterCounterContext(const std::string& name, const std::string& instanceId, brontel::SaiInterface* vendorSai,
                            const std::string& dbCounters);

    void addObject(sai_object_id_t vid, sai_object_id_t rid, const std::vector<std::string>& idStrings,
                   const std::string& perObjectStatsMode) override;
    void bulkAddObject(const std::vector<sai_object_id_t>& vids, const std::vector<sai_object_id_t>& rids,
                       const std::vector<std::string>& idStrings, const std::string& perObjectStatsMode) override;
    void removeObject(sai_object_id_t vid) override;
    void collectData(vobs::Table& countersTable) override;
    void runPlugin(vobs::DBConnector& countersDb, const std::vector<std::string>& argv) override;
    bool hasObject() const override;

    BulkMeterContext makeBulkMeterContext(sai_object_id_t eniVid, sai_object_id_t eniRid) const;
    void getSupportedMeterCounters(sai_object_id_t eniRid, const std::vector<std::string>& idStrings);

    std::map<sai_object_id_t, BulkMeterContext> m_bulkMeterContexts;
    std::vector<_sai_meter_bucket_entry_stat_t> m_supportedMeterCounters;
    const sai_object_type_t m_objectType = SAI_OBJECT_TYPE_METER_BUCKET_ENTRY;
    const std::string m_countersDbName;
    brontel::SaiInterface* const m_vendorSai;
    const sai_stats_mode_t m_statsMode = SAI_STATS_MODE_READ;
    sai_object_id_t m_switchId = SAI_NULL_OBJECT_ID;
    uint32_t m_meterBucketsPerEni = 0;
    bool m_capabilitiesQueried = false;

private:
    // One bulk read of ctx; false when the call failed.
    bool bulkRead(BulkMeterContext& ctx);
    void querySupportedMeterCounters(sai_object_id_t eniRid, const std::vector<_sai_meter_bucket_entry_stat_t>& ids);
};

}  // namespace vexord
