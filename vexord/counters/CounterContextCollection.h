// CounterContext<T>: reading the registered objects into "COUNTERS", one
// call per object and in bulk chunks, and running the plug-ins over them.
// Member definitions, included only by the files that instantiate the
// template.
#pragma once

#include "CounterContext.h"
#include "RedisScript.h"
#include "StatNameConverters.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace vexord {

// Reads statistics through the SAI vendor interface and writes them as decimal strings, one table
// entry per object. A polling pass reads the singly registered objects with one call each, then
// every bulk context in chunks; a separate plug-in pass hands the object keys to the Redis
// scripts. Reads address objects by RID, while table entries and script keys carry the VID. The
// single-object read also serves registration as a probe, with logErrors false so that a refusal
// is logged at info level only.
template <typename T>
bool CounterContext<T>::collectData(sai_object_id_t rid, const CounterIdList& counterIds, sai_stats_mode_t statsMode,
                                    bool logErrors, std::vector<uint64_t>& values) {
    const auto prio = logErrors ? vobs::Logger::VOBS_ERROR : vobs::Logger::VOBS_INFO;
    const uint32_t count = uint32_t(counterIds.size());
    const auto* ids = reinterpret_cast<const sai_stat_id_t*>(counterIds.data());
    sai_status_t status;
    if (m_useStatsExt)
        status = m_vendorSai->getStatsExt(m_objectType, rid, count, ids, statsMode, values.data());
    else
        status = m_vendorSai->getStats(m_objectType, rid, count, ids, values.data());
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG(prio, "Failed to get stats of %s 0x%lx: %d", m_name.c_str(), rid, status);
        return false;
    }
    // The plain getStats call takes no mode, so read-and-clear needs a second call to clear. The
    // extended call was already given the mode and is finished here.
    if (m_useStatsExt || statsMode != SAI_STATS_MODE_READ_AND_CLEAR) return true;
    status = m_vendorSai->clearStats(m_objectType, rid, count, ids);
    // A failed clear fails the whole read: the values are already filled in, but the polling
    // caller then writes none of them, and a registration probe counts the counter as unsupported.
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG(prio, "%s: failed to clear stats %s, rv: %s", m_name.c_str(), sai_serialize_object_id(rid).c_str(),
                 sai_serialize_status(status).c_str());
        return false;
    }
    return true;
}

template <typename T>
void CounterContext<T>::collectData(vobs::Table& countersTable) {
    std::vector<vobs::FieldValueTuple> values;
    for (const auto& kv : m_objectCounterIds) {
        const CounterIds<T>& record = *kv.second;
        // The buffer must have its full size before the read, which writes through values.data()
        // and never resizes it.
        std::vector<uint64_t> counters(record.counterIds.size());
        sai_stats_mode_t mode = m_statsMode;
        // Clearing wins when the context and the record disagree: a context set to read with a
        // record set to read-and-clear gives read-and-clear, and only when neither asks for it is
        // the mode a plain read.
        if constexpr (isBufferPoolStat<T>) {
            mode =
                m_statsMode == SAI_STATS_MODE_READ_AND_CLEAR || record.getStatsMode() == SAI_STATS_MODE_READ_AND_CLEAR
                    ? SAI_STATS_MODE_READ_AND_CLEAR
                    : SAI_STATS_MODE_READ;
        }
        // A failed object gets no table write in this pass, and the loop goes on with the next
        // one.
        if (!collectData(record.rid, record.counterIds, mode, true, counters)) continue;
        values.clear();
        for (size_t j = 0; j < counters.size(); j++)
            values.emplace_back(serializeStat(record.counterIds[j]), std::to_string(counters[j]));
        countersTable.set(sai_serialize_object_id(kv.first), values);
    }
    for (const auto& kv : m_bulkContexts) bulkCollectData(countersTable, *kv.second);
}

template <typename T>
void CounterContext<T>::bulkCollectData(vobs::Table& countersTable, BulkStatsContext<T>& ctx) {
    // A partition left without counters has nothing to read.
    if (ctx.counterIds.empty()) return;
    // Compacting has to come before the object count and the array pointers are taken, since both
    // describe the arrays handed to the vendor.
    ctx.compact();
    const uint32_t total = uint32_t(ctx.objectKeys.size());
    uint32_t chunk = ctx.bulkChunkSize;
    // A chunk size of 0 means all objects in one call, and a size above the total is cut down to
    // it. With no objects the chunk becomes 0 and the loop below does not run.
    if (chunk == 0 || chunk > total) chunk = total;
    const sai_stats_mode_t mode = bulkStatsMode();
    const uint32_t counterCount = uint32_t(ctx.counterIds.size());
    const auto* ids = reinterpret_cast<const sai_stat_id_t*>(ctx.counterIds.data());

    VOBS_LOG_INFO("Before getting bulk %s %s %s size %u bulk chunk size %u current %u", m_instanceId.c_str(),
                  m_name.c_str(), ctx.name.c_str(), total, chunk, 0u);
    for (uint32_t start = 0; start < total;) {
        // An object the vendor gives no status for in this poll must not be
        // written with the values of an earlier one.
        std::fill(ctx.objectStatuses.begin() + start, ctx.objectStatuses.begin() + start + chunk, SAI_STATUS_FAILURE);
        // Keys, statuses and counters are all offset by the same start, so results land at the
        // object's own index. The size_t cast keeps the product from wrapping at 32 bits.
        sai_status_t status = m_vendorSai->bulkGetStats(
            SAI_NULL_OBJECT_ID, m_objectType, chunk, ctx.objectKeys.data() + start, counterCount, ids, mode,
            ctx.objectStatuses.data() + start, ctx.counters.data() + size_t(start) * counterCount);
        // A failed chunk does not stop the loop. The status of each object decides later whether
        // its values are written.
        if (status != SAI_STATUS_SUCCESS)
            VOBS_LOG_WARN("Failed to bulk get stats for %s %s %s %s starting object %u bulk chunk size %u: %d",
                          m_instanceId.c_str(), m_name.c_str(), ctx.name.c_str(),
                          sai_serialize_object_type(m_objectType).c_str(), start, chunk, status);
        uint32_t advanced = start + chunk;
        VOBS_LOG_DEBUG("After getting bulk %s %s %s index %u(advanced to %u) bulk chunk size %u", m_instanceId.c_str(),
                       m_name.c_str(), ctx.name.c_str(), start, advanced, chunk);
        // The last chunk shrinks to what remains: 10 objects with a chunk size of 4 are read as 4,
        // 4 and 2. After the final chunk this gives 0 and start equals total, which ends the loop.
        if (total - advanced < chunk) chunk = total - advanced;
        start = advanced;
    }
    VOBS_LOG_INFO("After getting bulk %s %s %s total %u objects", m_instanceId.c_str(), m_name.c_str(),
                  ctx.name.c_str(), total);

    // One time is taken after all chunks of this context. It comes from the steady clock, so only
    // differences between such values have a meaning, not the value as a date.
    const int64_t timeStamp =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // The names are the same for every object, so they are serialized once per call instead of
    // once per object.
    std::vector<std::string> names;
    names.reserve(counterCount);
    for (T counter : ctx.counterIds) names.push_back(serializeStat(counter));
    std::vector<vobs::FieldValueTuple> values;
    values.reserve(counterCount);
    for (uint32_t i = 0; i < total; i++) {
        if (ctx.objectStatuses[i] != SAI_STATUS_SUCCESS) {
            VOBS_LOG_ERROR("Failed to get stats of %s 0x%lx 0x%lx: %d", m_name.c_str(), ctx.objectVids[i],
                           ctx.objectKeys[i].key.object_id, ctx.objectStatuses[i]);
            continue;
        }
        values.clear();
        // Counters lie object by object: with 3 counters per object, the values of object 2 start
        // at index 6.
        const uint64_t* row = ctx.counters.data() + size_t(i) * counterCount;
        for (uint32_t j = 0; j < counterCount; j++) values.emplace_back(names[j], std::to_string(row[j]));
        countersTable.set(sai_serialize_object_id(ctx.objectVids[i]), values);
    }

    // The field carries no partition name, so all bulk contexts of this counter context share it
    // and the last one read in a pass sets it. Instance "A" with name "Port Counter" gives
    // "A_Port_Counter_time_stamp".
    std::string field = m_instanceId + "_" + m_name + "_time_stamp";
    std::replace(field.begin(), field.end(), ' ', '_');
    countersTable.set("TIME_STAMP", {{field, std::to_string(timeStamp)}});
    VOBS_LOG_DEBUG("After pushing db %s %s %s", m_instanceId.c_str(), m_name.c_str(), ctx.name.c_str());
}

template <typename T>
void CounterContext<T>::runPlugin(vobs::DBConnector& countersDb, const std::vector<std::string>& argv) {
    if (!hasObject()) return;
    VOBS_LOG_DEBUG("Before running plugin %s %s", m_instanceId.c_str(), m_name.c_str());
    // An object read in several partitions, or singly in one and in bulk in
    // another, is one object to the plug-ins: a second pass over it would
    // see no change since the first (a rate of 0).
    std::vector<std::string> keys;
    keys.reserve(m_objectCounterIds.size());
    std::unordered_set<sai_object_id_t> listed;
    // The insert reports true only for a VID not seen before, so keys holds each object once, in
    // the order first met. Null VIDs are left out.
    auto list = [&](sai_object_id_t vid) {
        if (vid != SAI_NULL_OBJECT_ID && listed.insert(vid).second) keys.push_back(sai_serialize_object_id(vid));
    };
    for (const auto& kv : m_objectCounterIds) list(kv.first);
    for (const auto& kv : m_bulkContexts)
        for (sai_object_id_t vid : kv.second->objectVids) list(vid);
    for (const auto& sha : m_plugins) runRedisScript(countersDb, sha, keys, argv);
    VOBS_LOG_DEBUG("After running plugin %s %s", m_instanceId.c_str(), m_name.c_str());
}

}  // namespace vexord
