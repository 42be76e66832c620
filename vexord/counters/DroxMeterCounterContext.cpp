/*
 * Registers ENIs, polls their meter buckets in bulk and deletes the stored hashes when an ENI is
 * removed. The first registration settles what the whole context shares: the switch id, which both
 * capability queries need, then the bucket count and the supported counters. A registered ENI gets
 * its own prebuilt buffers in m_bulkMeterContexts, and polling, plug-ins and removal all work from
 * the keys held there. These three build their database keys with bucketKey, so scripts and
 * deletes address the same hashes that a poll writes.
 */
#include "DroxMeterCounterContext.h"

#include "RedisScript.h"
#include "StatNameConverters.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

namespace vexord {

namespace {

std::string bucketKey(const sai_object_key_t& key) {
    return sai_serialize_meter_bucket_entry(key.key.meter_bucket_entry);
}

}  // namespace

DroxMeterCounterContext::DroxMeterCounterContext(const std::string& name, const std::string& instanceId,
                                                 brontel::SaiInterface* vendorSai, const std::string& dbCounters)
    : BaseCounterContext(name, instanceId), m_countersDbName(dbCounters), m_vendorSai(vendorSai) {}

void DroxMeterCounterContext::addObject(sai_object_id_t vid, sai_object_id_t rid,
                                        const std::vector<std::string>& idStrings, const std::string&) {
    VOBS_LOG_ENTER();
    if (m_switchId == SAI_NULL_OBJECT_ID) m_switchId = m_vendorSai->switchIdQuery(rid);
    // Zero stands for both "not asked yet" and "not supported"; m_capabilitiesQueried tells them
    // apart, so once it is set a further ENI returns here without another vendor query.
    if (m_meterBucketsPerEni == 0) {
        if (m_capabilitiesQueried) return;
        sai_attribute_t attr{};
        attr.id = SAI_SWITCH_ATTR_DROX_CAPS_MAX_METER_BUCKET_COUNT_PER_ENI;
        sai_status_t status = m_vendorSai->get(SAI_OBJECT_TYPE_SWITCH, m_switchId, 1, &attr);
        // A successful answer of 0 is handled like a failed query, since no bucket key could be
        // built from it.
        if (status != SAI_STATUS_SUCCESS || attr.value.u32 == 0) {
            m_capabilitiesQueried = true;
            VOBS_LOG_NOTICE("No meter buckets supported per ENI for %s %s", m_name.c_str(),
                            sai_serialize_object_id(rid).c_str());
            return;
        }
        m_meterBucketsPerEni = attr.value.u32;
    }
    // The list is filled from the idStrings of the registration that finds it empty. While it
    // holds entries, later ENIs share it and their own idStrings are not read.
    if (m_supportedMeterCounters.empty()) {
        if (m_capabilitiesQueried) return;
        getSupportedMeterCounters(rid, idStrings);
        if (m_supportedMeterCounters.empty()) {
            m_capabilitiesQueried = true;
            VOBS_LOG_NOTICE("%s %s does not have supported counters", m_name.c_str(),
                            sai_serialize_object_id(rid).c_str());
            return;
        }
        // A trial read into buffers that are then dropped shows whether the vendor accepts the
        // bulk call. It must follow the two queries above, because makeBulkMeterContext sizes
        // everything from the bucket count and the counter list.
        BulkMeterContext scratch = makeBulkMeterContext(vid, rid);
        if (!bulkRead(scratch)) {
            m_capabilitiesQueried = true;
            VOBS_LOG_NOTICE("%s %s does not have bulk get support for Drox meter counters", m_name.c_str(),
                            sai_serialize_object_id(rid).c_str());
            return;
        }
    }
    // A vid that is already registered keeps its existing buffers, and no second set is built for
    // it.
    if (!m_bulkMeterContexts.count(vid)) m_bulkMeterContexts.emplace(vid, makeBulkMeterContext(vid, rid));
    m_capabilitiesQueried = true;
}

void DroxMeterCounterContext::bulkAddObject(const std::vector<sai_object_id_t>& vids,
                                            const std::vector<sai_object_id_t>& rids,
                                            const std::vector<std::string>& idStrings,
                                            const std::string& perObjectStatsMode) {
    VOBS_LOG_ENTER();
    addEachObject(vids, rids, idStrings, perObjectStatsMode);
}

void DroxMeterCounterContext::getSupportedMeterCounters(sai_object_id_t eniRid,
                                                        const std::vector<std::string>& idStrings) {
    std::vector<_sai_meter_bucket_entry_stat_t> ids;
    for (const auto& name : idStrings) {
        VOBS_LOG_INFO("id string %s", name.c_str());
        _sai_meter_bucket_entry_stat_t stat;
        deserializeStat(name.c_str(), &stat);
        ids.push_back(stat);
    }
    if (m_supportedMeterCounters.empty() || m_alwaysCheckSupportedCounters) {
        querySupportedMeterCounters(eniRid, ids);
    } else {
        VOBS_LOG_NOTICE("Ignore checking of supported counters");
    }
}

void DroxMeterCounterContext::querySupportedMeterCounters(sai_object_id_t eniRid,
                                                          const std::vector<_sai_meter_bucket_entry_stat_t>& ids) {
    sai_stat_capability_list_t list{};
    // Two-step query: with a count of 0 and no array, BUFFER_OVERFLOW is the expected answer and
    // list.count then holds the size needed. Any other status, success included, leaves the
    // supported list as it was; if that is empty, addObject takes it as no support.
    if (m_vendorSai->queryStatsCapability(m_switchId, m_objectType, &list) != SAI_STATUS_BUFFER_OVERFLOW) return;
    std::vector<sai_stat_capability_t> entries(list.count);
    list.list = entries.data();
    if (m_vendorSai->queryStatsCapability(m_switchId, m_objectType, &list) != SAI_STATUS_SUCCESS) {
        VOBS_LOG_INFO("Unable to get %s supported meter counters for %s", m_name.c_str(),
                      sai_serialize_object_id(eniRid).c_str());
        return;
    }
    // The result keeps the order of the requested ids, which becomes the counter order in the
    // buffers. An id passes only if its entry also has the m_statsMode bit: with ids 4, 7, 9
    // requested and 7 lacking that bit, the list becomes 4, 9. The second loop bound guards the
    // array should the second query report a larger count than the first.
    for (auto id : ids)
        for (uint32_t i = 0; i < list.count && i < entries.size(); i++)
            if (entries[i].stat_enum == sai_stat_id_t(id) && (entries[i].stat_modes & m_statsMode))
                m_supportedMeterCounters.push_back(id);
}

// Depends on m_switchId, m_meterBucketsPerEni and m_supportedMeterCounters being set already. With
// 3 buckets and 2 counters it makes keys for meter classes 0 to 2, 3 statuses and 6 counter slots.
DroxMeterCounterContext::BulkMeterContext DroxMeterCounterContext::makeBulkMeterContext(sai_object_id_t eniVid,
                                                                                        sai_object_id_t eniRid) const {
    BulkMeterContext ctx;
    ctx.eniVid = eniVid;
    for (uint32_t meterClass = 0; meterClass < m_meterBucketsPerEni; meterClass++) {
        sai_object_key_t key{};
        key.key.meter_bucket_entry.switch_id = m_switchId;
        // The key carries the rid because it goes to the vendor, while m_bulkMeterContexts is
        // indexed by vid.
        key.key.meter_bucket_entry.eni_id = eniRid;
        key.key.meter_bucket_entry.meter_class = meterClass;
        ctx.objectKeys.push_back(key);
    }
    ctx.objectStatuses.resize(ctx.objectKeys.size());
    for (auto id : m_supportedMeterCounters) ctx.counterIds.push_back(sai_stat_id_t(id));
    ctx.counters.resize(ctx.objectKeys.size() * ctx.counterIds.size());
    return ctx;
}

bool DroxMeterCounterContext::bulkRead(BulkMeterContext& ctx) {
    sai_stats_mode_t mode =
        m_statsMode == SAI_STATS_MODE_READ ? SAI_STATS_MODE_BULK_READ : SAI_STATS_MODE_BULK_READ_AND_CLEAR;
    // The switch argument is null; the switch id travels in each object key instead. The returned
    // status covers the call as a whole, while the outcome for a single bucket lands in
    // objectStatuses and is left to the caller to check.
    sai_status_t status = m_vendorSai->bulkGetStats(
        SAI_NULL_OBJECT_ID, m_objectType, uint32_t(ctx.objectKeys.size()), ctx.objectKeys.data(),
        uint32_t(ctx.counterIds.size()), ctx.counterIds.data(), mode, ctx.objectStatuses.data(), ctx.counters.data());
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_WARN("Failed to get meter bulk stats for %s: ENI 0x%lx: %u", m_name.c_str(), ctx.eniVid,
                      unsigned(status));
        return false;
    }
    return true;
}

void DroxMeterCounterContext::collectData(vobs::Table& countersTable) {
    for (auto& kv : m_bulkMeterContexts) {
        BulkMeterContext& ctx = kv.second;
        // A failed read costs this ENI one round only: it stays registered and the next poll tries
        // it again.
        if (ctx.objectKeys.empty() || !bulkRead(ctx)) continue;
        const size_t n = ctx.counterIds.size();
        for (size_t i = 0; i < ctx.objectKeys.size(); i++) {
            const auto& entry = ctx.objectKeys[i].key.meter_bucket_entry;
            if (ctx.objectStatuses[i] != SAI_STATUS_SUCCESS) {
                VOBS_LOG_ERROR("Failed to get meter bulk stats of %s for ENI 0x%lx meter-class %d : %d", m_name.c_str(),
                               entry.eni_id, int(entry.meter_class), ctx.objectStatuses[i]);
                continue;
            }
            bool allZero = true;
            // With n = 2, bucket 3 owns slots 6 and 7. One non-zero slot is enough to write the
            // whole bucket, zeros included; when all are zero, the hash in the table is left
            // untouched.
            for (size_t j = 0; j < n; j++) allZero = allZero && ctx.counters[i * n + j] == 0;
            if (allZero) continue;
            std::vector<vobs::FieldValueTuple> values;
            values.reserve(n);
            for (size_t j = 0; j < n; j++)
                values.emplace_back(serializeStat(static_cast<_sai_meter_bucket_entry_stat_t>(ctx.counterIds[j])),
                                    std::to_string(ctx.counters[i * n + j]));
            countersTable.set(bucketKey(ctx.objectKeys[i]), values, "", "");
        }
    }
}

void DroxMeterCounterContext::runPlugin(vobs::DBConnector& countersDb, const std::vector<std::string>& argv) {
    if (!hasObject()) return;
    for (const auto& kv : m_bulkMeterContexts) {
        std::vector<std::string> keys;
        // Every bucket of the ENI is passed, including those collectData skipped, so a script can
        // be given keys that have no hash.
        for (const auto& key : kv.second.objectKeys) keys.push_back(bucketKey(key));
        for (const auto& sha : m_plugins) runRedisScript(countersDb, sha, keys, argv);
    }
}

void DroxMeterCounterContext::removeObject(sai_object_id_t vid) {
    auto it = m_bulkMeterContexts.find(vid);
    if (it == m_bulkMeterContexts.end()) return;
    {
        // The inner scope closes the table, pipeline and connection before the entry is erased.
        // The deletes are buffered in the pipeline, so flush has to send what is left, and the
        // erase comes last because the loop reads the entry's keys.
        vobs::DBConnector db(m_countersDbName, 0);
        vobs::RedisPipeline pipeline(&db, 128);
        vobs::Table counters(&pipeline, "COUNTERS", true);
        for (const auto& key : it->second.objectKeys) counters.del(bucketKey(key), "", "");
        counters.flush();
    }
    m_bulkMeterContexts.erase(it);
}

bool DroxMeterCounterContext::hasObject() const { return !m_bulkMeterContexts.empty(); }

}  // namespace vexord
