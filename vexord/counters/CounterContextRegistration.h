// CounterContext<T>: construction, supported counters, registration of one
// object and its removal. Member definitions, included only by the files
// that instantiate the template.
#pragma once

#include "CounterContext.h"
#include "StatNameConverters.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>

namespace vexord {

// Registers and removes objects and decides how each will be read. addObject turns counter names
// into enum values, narrows them to the supported ones and files the object either for single
// reads in m_objectCounterIds or in the bulk contexts; buffer pool statistics take the single way.
// The set of supported counters is shared by all objects, so unless rechecking is switched on,
// later objects are judged by what was found before. Registering an object again replaces its
// earlier entry, but only once the new counters have passed the checks.
template <typename T>
CounterContext<T>::CounterContext(const std::string& name, const std::string& instanceId, sai_object_type_t objectType,
                                  brontel::SaiInterface* vendorSai, const sai_stats_mode_t& statsMode)
    : BaseCounterContext(name, instanceId), m_objectType(objectType), m_vendorSai(vendorSai), m_statsMode(statsMode) {}

// Testing the bulk map for entries is enough, because a context is erased when removal takes its
// last member.
template <typename T>
bool CounterContext<T>::hasObject() const {
    return !m_objectCounterIds.empty() || !m_bulkContexts.empty();
}

// Any mode other than a plain read maps to the bulk form of read-and-clear.
template <typename T>
sai_stats_mode_t CounterContext<T>::bulkStatsMode() const {
    return m_statsMode == SAI_STATS_MODE_READ ? SAI_STATS_MODE_BULK_READ : SAI_STATS_MODE_BULK_READ_AND_CLEAR;
}

template <typename T>
void CounterContext<T>::setBulkChunkSize(uint32_t bulkChunkSize) {
    // Stored even when no context exists yet, since default contexts created later take their size
    // from here. Contexts named after a prefix keep the size given for that prefix.
    m_defaultBulkChunkSize = bulkChunkSize;
    VOBS_LOG_INFO("Bulk chunk size updated to %u", bulkChunkSize);
    for (auto& kv : m_bulkContexts) {
        if (kv.second->name != "default") continue;
        VOBS_LOG_INFO("Bulk chunk size of default updated to %u", bulkChunkSize);
        kv.second->bulkChunkSize = m_defaultBulkChunkSize;
        break;
    }
}

template <typename T>
void CounterContext<T>::updateSupportedCounters(sai_object_id_t rid, const CounterIdList& counterIds,
                                                sai_stats_mode_t statsMode) {
    VOBS_LOG_ENTER();
    // Only a non-empty set counts as an answer. If nothing was found supported so far, the next
    // object triggers a new check.
    if (!m_supportedCounters.empty() && !m_alwaysCheckSupportedCounters) {
        VOBS_LOG_NOTICE("Ignore checking of supported counters");
        return;
    }
    // With the keep flag set, the results of successive checks add up instead of replacing each
    // other.
    if (m_alwaysCheckSupportedCounters && !m_keepSupportedCountersOnRecheck) m_supportedCounters.clear();
    // A successful query is final even if it yields no counters. Only a failed one falls back to
    // probing the counters one by one.
    if (m_useStatsCapabilityQuery && querySupportedCounters(rid, statsMode, m_supportedCounters) == SAI_STATUS_SUCCESS)
        return;
    getSupportedCounters(rid, counterIds, statsMode);
}

template <typename T>
sai_status_t CounterContext<T>::querySupportedCounters(sai_object_id_t rid, sai_stats_mode_t statsMode,
                                                       std::set<T>& supported) {
    // A null answer is kept too, so the next object asks again.
    if (m_switchId == SAI_NULL_OBJECT_ID) m_switchId = m_vendorSai->switchIdQuery(rid);

    // The first call offers no room, so that the vendor answers with a buffer overflow and the
    // needed count. Any other status, success included, is returned as it is and adds no counters.
    sai_stat_capability_list_t list{0, nullptr};
    sai_status_t status = m_vendorSai->queryStatsCapability(m_switchId, m_objectType, &list);
    if (status != SAI_STATUS_BUFFER_OVERFLOW) return status;

    std::vector<sai_stat_capability_t> entries(list.count, sai_stat_capability_t{});
    // The list points into entries, which therefore must stay alive and unresized until the
    // results have been read.
    list.list = entries.data();
    status = m_vendorSai->queryStatsCapability(m_switchId, m_objectType, &list);
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_INFO("Unable to get %s supported counters for %s", m_name.c_str(),
                      sai_serialize_object_id(rid).c_str());
        return status;
    }
    // The modes are bit flags, and a counter is kept when it shares a bit with the requested mode.
    // Entries the vendor left unfilled are still zero and drop out here.
    for (const auto& entry : entries)
        if (entry.stat_modes & statsMode) supported.insert(static_cast<T>(entry.stat_enum));
    return SAI_STATUS_SUCCESS;
}

// Probes each unknown counter in a call of its own, so that one refused counter does not hide the
// others. The probe uses the mode asked for, so a counter that can be read but not cleared is not
// supported under read-and-clear.
template <typename T>
void CounterContext<T>::getSupportedCounters(sai_object_id_t rid, const CounterIdList& counterIds,
                                             sai_stats_mode_t statsMode) {
    for (T counter : counterIds) {
        if (isCounterSupported(counter)) continue;
        std::vector<uint64_t> value(1);
        if (collectData(rid, CounterIdList{counter}, statsMode, false, value)) m_supportedCounters.insert(counter);
    }
}

template <typename T>
bool CounterContext<T>::isCounterSupported(T counter) const {
    return m_supportedCounters.count(counter) > 0;
}

template <typename T>
void CounterContext<T>::addObject(sai_object_id_t vid, sai_object_id_t rid, const std::vector<std::string>& idStrings,
                                  const std::string& perObjectStatsMode) {
    VOBS_LOG_ENTER();
    sai_stats_mode_t statsMode = m_statsMode;
    sai_stats_mode_t objectStatsMode = SAI_STATS_MODE_READ_AND_CLEAR;
    if constexpr (isBufferPoolStat<T>) {
        if (perObjectStatsMode == "STATS_MODE_READ") {
            objectStatsMode = SAI_STATS_MODE_READ;
        } else if (perObjectStatsMode != "STATS_MODE_READ_AND_CLEAR") {
            VOBS_LOG_WARN("Stats mode %s not supported for flex counter. Using STATS_MODE_READ_AND_CLEAR",
                          perObjectStatsMode.c_str());
        }
        // The checks below must run in the mode that polling will use, so an object that wants
        // clearing overrides a context that only reads.
        if (objectStatsMode == SAI_STATS_MODE_READ_AND_CLEAR) statsMode = SAI_STATS_MODE_READ_AND_CLEAR;
    }

    CounterIdList counterIds;
    for (const auto& name : idStrings) {
        T counter;
        deserializeStat(name.c_str(), &counter);
        counterIds.push_back(counter);
    }

    updateSupportedCounters(rid, counterIds, statsMode);
    CounterIdList supportedIds;
    for (T counter : counterIds)
        if (isCounterSupported(counter)) supportedIds.push_back(counter);
    // Returning before removeObject leaves an earlier registration of this object in force.
    if (supportedIds.empty()) {
        VOBS_LOG_NOTICE("%s %s does not has supported counters", m_name.c_str(), sai_serialize_object_id(rid).c_str());
        return;
    }

    // Counters accepted one at a time may still be refused together, so the full list is read once
    // in a single call.
    if (m_verifyCountersReadable) {
        std::vector<uint64_t> values(supportedIds.size());
        if (!collectData(rid, supportedIds, statsMode, false, values)) {
            VOBS_LOG_ERROR("%s RID %s can't provide the statistic", m_name.c_str(),
                           sai_serialize_object_id(rid).c_str());
            return;
        }
    }

    // Without this removal, emplace would keep the old record, and the object could stay in bulk
    // contexts of its former counters. Missing entries are not logged, as a first registration has
    // none.
    removeObject(vid, false);

    if constexpr (isBufferPoolStat<T>) {
        auto record = std::make_shared<CounterIds<T>>(rid, supportedIds);
        record->setStatsMode(objectStatsMode);
        m_objectCounterIds.emplace(vid, record);
        return;
    }

    // An object whose bulk probe fails is read singly instead. With the flag set, the probe is
    // skipped and bulk reading is taken for granted.
    if (!m_noDoubleCheckBulkCapability && !checkBulkCapability(vid, rid, supportedIds)) {
        m_objectCounterIds.emplace(vid, std::make_shared<CounterIds<T>>(rid, supportedIds));
        return;
    }
    addPartitionedToBulk(vid, rid, supportedIds);
}

// Files one object in the bulk contexts of its counters: the "default" one,
// or one per matching prefix plus "default" for the rest (which may be left
// without counters, and is kept all the same as the target of a later merge).
template <typename T>
void CounterContext<T>::addPartitionedToBulk(sai_object_id_t vid, sai_object_id_t rid,
                                             const CounterIdList& counterIds) {
    CounterIdList defaultIds = counterIds;
    if (!m_prefixBulkChunkSizes.empty()) {
        std::map<std::string, CounterIdList> partitions;
        createCounterBulkChunkSizePerPrefixPartition(counterIds, partitions, defaultIds, false);
        for (auto& kv : partitions) {
            // Sorted so that the order of names at registration does not matter: lists {7, 3} and
            // {3, 7} both find the context under {3, 7}.
            std::sort(kv.second.begin(), kv.second.end());
            auto ctx =
                getBulkStatsContext(kv.second, kv.first, static_cast<uint32_t>(m_prefixBulkChunkSizes.at(kv.first)));
            addBulkStatsContext(vid, rid, kv.second, *ctx);
        }
    }
    std::sort(defaultIds.begin(), defaultIds.end());
    auto ctx = getBulkStatsContext(defaultIds, "default", m_defaultBulkChunkSize);
    addBulkStatsContext(vid, rid, defaultIds, *ctx);
}

template <typename T>
void CounterContext<T>::removeObject(sai_object_id_t vid) {
    removeObject(vid, true);
}

template <typename T>
void CounterContext<T>::removeObject(sai_object_id_t vid, bool logMissing) {
    bool found = m_objectCounterIds.erase(vid) > 0;
    // The call stands first in the condition because it must run even when a single record was
    // erased; the other way round, short-circuiting would skip it.
    found = removeBulkStatsContext(vid) || found;
    if (!found && logMissing)
        VOBS_LOG_NOTICE("Trying to remove nonexisting %s %s", sai_serialize_object_type(m_objectType).c_str(),
                        sai_serialize_object_id(vid).c_str());
}

}  // namespace vexord
