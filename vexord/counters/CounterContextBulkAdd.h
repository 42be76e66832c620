// CounterContext<T>: registration of a batch of objects that share one
// counter list ("start_poll"), partition by partition, with the bulk
// capability check and the fall-back to single calls. Member definitions,
// included only by the files that instantiate the template.
#pragma once

#include "CounterContext.h"
#include "StatNameConverters.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>

namespace vexord {

// The state one bulkAddObject shares with its partition steps.
template <typename T>
struct CounterContext<T>::BulkAddBatch {
    std::vector<sai_object_id_t> vids;
    std::vector<sai_object_id_t> rids;
    sai_stats_mode_t statsMode;
    sai_stats_mode_t bulkStatsMode;
    // Partitions whose trial read of the whole batch failed: counter list to
    // chunk size and partition name.
    std::map<CounterIdList, std::pair<uint32_t, std::string>> recheck;
    // Per object of the batch: the counters of the partitions it fell back
    // to single calls in. Its single-call record holds exactly these, so no
    // counter is read both in bulk and singly, nor dropped.
    std::vector<std::set<T>> fallback;
    // Bulk places found per partition (counter list): its name, chunk size
    // and the batch indexes it took. Nothing joins a context before the
    // whole batch is settled, so an object whose new registration failed can
    // keep its old one.
    struct Placement {
        std::string name;
        uint32_t chunkSize = 0;
        std::vector<size_t> members;
    };
    std::map<CounterIdList, Placement> placed;
    size_t partitions = 0;
    // Per object: the partitions that took it, in bulk or singly.
    std::vector<size_t> taken;

    void place(const CounterIdList& counterIds, const std::string& name, uint32_t chunkSize, size_t i) {
        Placement& p = placed[counterIds];
        p.name = name;
        p.chunkSize = chunkSize;
        p.members.push_back(i);
        taken[i]++;
    }
    void fallBack(const CounterIdList& counterIds, size_t i) {
        fallback[i].insert(counterIds.begin(), counterIds.end());
        taken[i]++;
    }
};

template <typename T>
void CounterContext<T>::bulkAddObject(const std::vector<sai_object_id_t>& vids,
                                      const std::vector<sai_object_id_t>& rids,
                                      const std::vector<std::string>& idStrings,
                                      const std::string& perObjectStatsMode) {
    VOBS_LOG_ENTER();
    if (vids.empty() || vids.size() != rids.size()) {
        VOBS_LOG_ERROR("%s %s: %zu VIDs and %zu RIDs do not make a batch, nothing registered", m_name.c_str(),
                       m_instanceId.c_str(), vids.size(), rids.size());
        return;
    }

    if constexpr (isBufferPoolStat<T>) {
        VOBS_LOG_INFO("Counter group %s %s does not support bulk. Fallback to single call", m_name.c_str(),
                      m_instanceId.c_str());
        for (size_t i = 0; i < vids.size(); i++) addObject(vids[i], rids[i], idStrings, perObjectStatsMode);
        return;
    }

    BulkAddBatch batch;
    batch.statsMode = m_statsMode;
    CounterIdList requestedIds;
    for (const auto& name : idStrings) {
        T counter;
        deserializeStat(name.c_str(), &counter);
        requestedIds.push_back(counter);
    }

    updateSupportedCounters(rids[0], requestedIds, batch.statsMode);
    CounterIdList acceptedIds;
    for (T counter : requestedIds)
        if (isCounterSupported(counter)) acceptedIds.push_back(counter);
    if (acceptedIds.empty()) {
        VOBS_LOG_NOTICE("%s %s does not have supported counters", m_name.c_str(), m_instanceId.c_str());
        return;
    }

    // A VID named twice in one batch is registered once.
    std::set<sai_object_id_t> seen;
    for (size_t i = 0; i < vids.size(); i++) {
        if (!seen.insert(vids[i]).second) continue;
        batch.vids.push_back(vids[i]);
        batch.rids.push_back(rids[i]);
    }
    batch.bulkStatsMode = bulkStatsMode();
    batch.fallback.resize(batch.vids.size());
    batch.taken.resize(batch.vids.size());

    if (m_prefixBulkChunkSizes.empty()) {
        CounterIdList sorted = acceptedIds;
        std::sort(sorted.begin(), sorted.end());
        bulkAddPartition(batch, sorted, "default", m_defaultBulkChunkSize);
    } else {
        std::map<std::string, CounterIdList> partitions;
        CounterIdList defaultPartition;
        createCounterBulkChunkSizePerPrefixPartition(acceptedIds, partitions, defaultPartition, false);
        for (auto& kv : partitions) {
            std::sort(kv.second.begin(), kv.second.end());
            bulkAddPartition(batch, kv.second, kv.first, static_cast<uint32_t>(m_prefixBulkChunkSizes.at(kv.first)));
        }
        std::sort(defaultPartition.begin(), defaultPartition.end());
        bulkAddPartition(batch, defaultPartition, "default", m_defaultBulkChunkSize);
    }
    recheckPartitions(batch);
    commitBatch(batch, acceptedIds);
}

template <typename T>
bool CounterContext<T>::isRegistered(sai_object_id_t vid) const {
    if (m_objectCounterIds.count(vid)) return true;
    for (const auto& kv : m_bulkContexts)
        if (kv.second->slots.count(vid)) return true;
    return false;
}

// A repeated "start_poll" registers its objects anew, as addObject does, but
// an object already polled is taken out only when every partition took it
// again: a vendor hiccup during the trials must not leave it polled nowhere.
template <typename T>
void CounterContext<T>::commitBatch(BulkAddBatch& batch, const CounterIdList& acceptedIds) {
    std::vector<bool> commit(batch.vids.size());
    for (size_t i = 0; i < batch.vids.size(); i++) {
        const bool registered = isRegistered(batch.vids[i]);
        commit[i] = batch.taken[i] == batch.partitions || (!registered && batch.taken[i] > 0);
        if (registered && !commit[i])
            VOBS_LOG_WARN("%s %s: object 0x%lx keeps its registration, the new one failed", m_name.c_str(),
                          m_instanceId.c_str(), batch.vids[i]);
    }
    for (size_t i = 0; i < batch.vids.size(); i++)
        if (commit[i]) removeObject(batch.vids[i], false);

    for (const auto& kv : batch.placed) {
        std::vector<sai_object_id_t> vids, rids;
        for (size_t i : kv.second.members) {
            if (!commit[i]) continue;
            vids.push_back(batch.vids[i]);
            rids.push_back(batch.rids[i]);
        }
        if (vids.empty()) continue;
        auto ctx = getBulkStatsContext(kv.first, kv.second.name, kv.second.chunkSize);
        addBulkStatsContext(vids, rids, kv.first, *ctx);
    }

    for (size_t i = 0; i < batch.vids.size(); i++) {
        if (!commit[i] || batch.fallback[i].empty()) continue;
        CounterIdList ids;
        for (T counter : acceptedIds)
            if (batch.fallback[i].count(counter)) ids.push_back(counter);
        m_objectCounterIds[batch.vids[i]] = std::make_shared<CounterIds<T>>(batch.rids[i], ids);
    }
}

template <typename T>
void CounterContext<T>::bulkAddPartition(BulkAddBatch& batch, const CounterIdList& counterIds,
                                         const std::string& partitionName, uint32_t chunkSize) {
    size_t bulkCapable = 0;
    batch.partitions++;
    if (m_supportedBulkCounters.empty() &&
        querySupportedCounters(batch.rids[0], batch.bulkStatsMode, m_supportedBulkCounters) != SAI_STATUS_SUCCESS)
        m_supportedBulkCounters.clear();
    for (T counter : counterIds) bulkCapable += m_supportedBulkCounters.count(counter);

    // A partition left without counters (all matched a prefix) has nothing
    // to read: its objects join it as the "default" target of a later merge.
    if (counterIds.empty()) {
        for (size_t i = 0; i < batch.vids.size(); i++) batch.place(counterIds, partitionName, chunkSize, i);
        return;
    }

    if (bulkCapable < counterIds.size()) {
        for (size_t i = 0; i < batch.vids.size(); i++) {
            std::vector<uint64_t> values(counterIds.size());
            if (!collectData(batch.rids[i], counterIds, batch.statsMode, false, values)) {
                VOBS_LOG_WARN("%s RID %s can't provide the statistic", m_name.c_str(),
                              sai_serialize_object_id(batch.rids[i]).c_str());
                continue;
            }
            batch.fallBack(counterIds, i);
            VOBS_LOG_INFO("Fallback to single call for object 0x%lx", batch.vids[i]);
        }
        return;
    }

    BulkStatsContext<T> scratch;
    scratch.counterIds = counterIds;
    addBulkStatsContext(batch.vids, batch.rids, counterIds, scratch);
    sai_status_t status = m_vendorSai->bulkGetStats(
        SAI_NULL_OBJECT_ID, m_objectType, uint32_t(scratch.objectKeys.size()), scratch.objectKeys.data(),
        uint32_t(counterIds.size()), reinterpret_cast<const sai_stat_id_t*>(counterIds.data()), batch.bulkStatsMode,
        scratch.objectStatuses.data(), scratch.counters.data());
    if (status == SAI_STATUS_SUCCESS) {
        for (size_t i = 0; i < batch.vids.size(); i++) batch.place(counterIds, partitionName, chunkSize, i);
        return;
    }
    batch.recheck.emplace(counterIds, std::make_pair(chunkSize, partitionName));
    VOBS_LOG_INFO("Counters starting with %s do not support bulk. Fallback to single call for these counters",
                  partitionName.c_str());
}

template <typename T>
void CounterContext<T>::recheckPartitions(BulkAddBatch& batch) {
    if (batch.recheck.empty()) return;
    VOBS_LOG_NOTICE("Partial counters do not support bulk. Re-check bulk capability for each object");
    for (const auto& entry : batch.recheck) {
        const CounterIdList& counterIds = entry.first;
        for (size_t i = 0; i < batch.vids.size(); i++) {
            if (checkBulkCapability(batch.vids[i], batch.rids[i], counterIds)) {
                batch.place(counterIds, entry.second.second, entry.second.first, i);
                continue;
            }
            if (m_verifyCountersReadable) {
                std::vector<uint64_t> values(counterIds.size());
                if (!collectData(batch.rids[i], counterIds, batch.statsMode, false, values)) {
                    VOBS_LOG_WARN("%s RID %s can't provide the statistic", m_name.c_str(),
                                  sai_serialize_object_id(batch.rids[i]).c_str());
                    continue;
                }
            }
            VOBS_LOG_INFO("Fallback to single call for object 0x%lx", batch.vids[i]);
            batch.fallBack(counterIds, i);
        }
    }
}

}  // namespace vexord
