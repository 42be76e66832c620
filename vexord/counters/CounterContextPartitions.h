// CounterContext<T>: the bulk statistics contexts, the per-prefix chunk
// sizes and the re-partitioning when they change. Member definitions,
// included only by the files that instantiate the template.
#pragma once

#include "CounterContext.h"
#include "StatNameConverters.h"

#include <vobs/logger.h>
#include <vobs/util.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace vexord {

// Maintains m_bulkContexts, which maps a counter list to the shared context that reads those
// counters for a group of objects. Registration adds objects to these contexts, and a new prefix
// setting reshapes them: a single context is split by prefix, several are merged once no prefixes
// remain, and otherwise just the chunk sizes change. A context's own counterIds must equal its map
// key, and its counters buffer is resized to objects times counters after objects are added or
// counters regrouped.
template <typename T>
std::shared_ptr<BulkStatsContext<T>> CounterContext<T>::getBulkStatsContext(const CounterIdList& counterIds,
                                                                            const std::string& name,
                                                                            uint32_t bulkChunkSize) {
    // Lists are compared as a whole, which is why callers sort them first. An existing context is
    // returned with its own name and chunk size; the arguments for these count only when a context
    // is created.
    auto it = m_bulkContexts.find(counterIds);
    if (it != m_bulkContexts.end()) return it->second;
    VOBS_LOG_NOTICE("Create bulk stat context %s %s %s", m_instanceId.c_str(), m_name.c_str(), name.c_str());
    auto ctx = std::make_shared<BulkStatsContext<T>>();
    m_bulkContexts.emplace(counterIds, ctx);
    ctx->name = name;
    ctx->bulkChunkSize = bulkChunkSize;
    ctx->counterIds = counterIds;
    return ctx;
}

template <typename T>
void CounterContext<T>::addBulkStatsContext(sai_object_id_t vid, sai_object_id_t rid, const CounterIdList& counterIds,
                                            BulkStatsContext<T>& ctx) {
    addBulkStatsContext(std::vector<sai_object_id_t>{vid}, std::vector<sai_object_id_t>{rid}, counterIds, ctx);
}

// Both vectors are read by the same index, so rids needs at least as many entries as vids.
template <typename T>
void CounterContext<T>::addBulkStatsContext(const std::vector<sai_object_id_t>& vids,
                                            const std::vector<sai_object_id_t>& rids, const CounterIdList& counterIds,
                                            BulkStatsContext<T>& ctx) {
    for (size_t i = 0; i < vids.size(); i++) ctx.append(vids[i], rids[i]);
    // Resized after the appends, because the size depends on the new number of keys: 2 counters
    // and 5 objects need 10 cells.
    ctx.counters.resize(counterIds.size() * ctx.objectKeys.size());
}

// Every context is visited: with per-prefix partitions an object is a member
// of one per partition, and partitions outlive a prefix map that a later
// setting failed to parse.
template <typename T>
bool CounterContext<T>::removeBulkStatsContext(sai_object_id_t vid) {
    bool found = false;
    // Keys of emptied contexts are gathered and erased after the loop, since erasing the current
    // entry inside it would invalidate the iterator.
    std::vector<CounterIdList> emptied;
    for (auto& kv : m_bulkContexts) {
        BulkStatsContext<T>& ctx = *kv.second;
        if (!ctx.remove(vid)) continue;
        if (ctx.members() == 0) emptied.push_back(kv.first);
        found = true;
    }
    for (const auto& key : emptied) m_bulkContexts.erase(key);
    return found;
}

// Tries a bulk read of this one object in a scratch context that never enters m_bulkContexts. It
// uses the exact counter list and the bulk mode that polling will use, and the status of the call
// itself decides the answer.
template <typename T>
bool CounterContext<T>::checkBulkCapability(sai_object_id_t vid, sai_object_id_t rid, const CounterIdList& counterIds) {
    BulkStatsContext<T> scratch;
    scratch.counterIds = counterIds;
    addBulkStatsContext(vid, rid, counterIds, scratch);
    sai_status_t status = m_vendorSai->bulkGetStats(
        SAI_NULL_OBJECT_ID, m_objectType, 1, scratch.objectKeys.data(), uint32_t(counterIds.size()),
        reinterpret_cast<const sai_stat_id_t*>(counterIds.data()), bulkStatsMode(), scratch.objectStatuses.data(),
        scratch.counters.data());
    return status == SAI_STATUS_SUCCESS;
}

// Files an existing context under a new key and brings its counterIds in line. An entry already
// under that key would not be replaced, so callers take the old entries out first. They also
// resize the counters buffer afterwards, as this does not.
template <typename T>
void CounterContext<T>::setBulkStatsContext(const CounterIdList& counterIds,
                                            const std::shared_ptr<BulkStatsContext<T>>& ctx) {
    m_bulkContexts.emplace(counterIds, ctx);
    ctx->counterIds = counterIds;
}

namespace detail {

// A decimal signed 32-bit size: leading white space, an optional sign, the
// longest run of digits; anything after them is ignored.
inline bool parseChunkSize(const std::string& text, int32_t& size) {
    // " -12abc" gives -12, while "abc", "+" and an empty text are refused. On failure size is left
    // untouched.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); i++) {
        value = value * 10 + (text[i] - '0');
        // The digits may reach 2147483648, one above INT32_MAX, so that "-2147483648" can still be
        // accepted. Stopping here also keeps a long run of digits from overflowing the 64-bit
        // value.
        if (value > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) value = -value;
    // The sign is known by now, so 2147483648 without a minus is refused here.
    if (value > INT32_MAX || value < INT32_MIN) return false;
    size = int32_t(value);
    return true;
}

}  // namespace detail

// Reads entries of the form prefix:size separated by semicolons, so "A:10;B:0" gives A the size 10
// and B the size 0. An empty text or "NULL" is valid and means no prefixes. One bad entry discards
// the whole setting, leaving the map empty rather than half filled.
template <typename T>
bool CounterContext<T>::parseBulkChunkSizePerPrefixConfigString(const std::string& prefixConfig) {
    m_prefixBulkChunkSizes.clear();
    if (prefixConfig.empty() || prefixConfig == "NULL") return true;
    for (const auto& entry : vobs::tokenize(prefixConfig, ';')) {
        auto parts = vobs::tokenize(entry, ':');
        int32_t size = 0;
        // Parts after the second are ignored: "A:5:9" gives A the size 5.
        bool valid = parts.size() >= 2;
        if (valid) {
            VOBS_LOG_INFO("New partition %s bulk chunk size %s", parts[0].c_str(), parts[1].c_str());
            valid = detail::parseChunkSize(parts[1], size);
        }
        if (!valid) {
            VOBS_LOG_ERROR("Invalid bulk chunk size per counter ID field %s", prefixConfig.c_str());
            m_prefixBulkChunkSizes.clear();
            return false;
        }
        // A prefix given twice keeps its last size.
        m_prefixBulkChunkSizes[parts[0]] = size;
    }
    return true;
}

// Puts each counter in exactly one partition, that of the first prefix found anywhere in its name,
// not just at the start. With prefixes "DROP" and "IF_IN", a name containing both goes to
// whichever the map visits first. Counters without a match go to the default partition. The input
// order is kept, so callers sort the lists before using them as keys.
template <typename T>
void CounterContext<T>::createCounterBulkChunkSizePerPrefixPartition(const CounterIdList& counterIds,
                                                                     std::map<std::string, CounterIdList>& partitions,
                                                                     CounterIdList& defaultPartition, bool log) {
    defaultPartition.clear();
    for (T counter : counterIds) {
        const std::string name = serializeStat(counter);
        bool matched = false;
        for (const auto& kv : m_prefixBulkChunkSizes) {
            // An empty prefix would be found in every name and swallow all counters, so it is
            // skipped.
            if (kv.first.empty() || name.find(kv.first) == std::string::npos) continue;
            partitions[kv.first].push_back(counter);
            if (log) VOBS_LOG_INFO("Put counter %s to partition %s", name.c_str(), kv.first.c_str());
            matched = true;
            break;
        }
        if (matched) continue;
        defaultPartition.push_back(counter);
        if (log) VOBS_LOG_INFO("Put counter %s to the default partition", name.c_str());
    }
}

template <typename T>
void CounterContext<T>::setBulkChunkSizePerPrefix(const std::string& bulkChunkSizePerPrefix) {
    VOBS_LOG_ENTER();
    m_bulkChunkSizePerPrefixConfig = bulkChunkSizePerPrefix;
    // After a failed parse the prefix map is empty but the existing contexts keep their partitions
    // and chunk sizes.
    if (!parseBulkChunkSizePerPrefixConfigString(bulkChunkSizePerPrefix)) return;
    if (m_bulkContexts.empty()) return;

    // The number of contexts tells whether counters are partitioned already. A single context
    // either takes the default chunk size or is split; several are merged when no prefixes are
    // left, or else only get new sizes.
    if (m_bulkContexts.size() == 1) {
        if (m_prefixBulkChunkSizes.empty())
            m_bulkContexts.begin()->second->bulkChunkSize = m_defaultBulkChunkSize;
        else
            splitBulkContext();
    } else if (m_prefixBulkChunkSizes.empty()) {
        // A refused merge leaves everything as it was and logs no summary.
        if (!mergeBulkContexts()) return;
    } else {
        updateBulkChunkSizes();
    }

    for (const auto& kv : m_bulkContexts) {
        const BulkStatsContext<T>& ctx = *kv.second;
        VOBS_LOG_INFO("%s %s partition %s number of OIDs %d number of counter IDs %d number of counters %d",
                      m_name.c_str(), m_instanceId.c_str(), ctx.name.c_str(), int(ctx.objectKeys.size()),
                      int(ctx.counterIds.size()), int(ctx.counters.size()));
    }
}

// The old context lives on as the default partition with the counters no prefix matched, and each
// prefix gets a context with a copy of its object list. With 10 objects and 4 counters, 3 of them
// matching one prefix, the new context has 30 cells and the old one shrinks to 10.
template <typename T>
void CounterContext<T>::splitBulkContext() {
    VOBS_LOG_NOTICE("Split counter IDs set by prefix for the first time %s", m_bulkChunkSizePerPrefixConfig.c_str());
    // This shared pointer keeps the context alive when its map entry is erased on the next line.
    std::shared_ptr<BulkStatsContext<T>> previous = m_bulkContexts.begin()->second;
    m_bulkContexts.erase(m_bulkContexts.begin());
    // Compacted before the copies below, so that every partition starts from the same object
    // arrays.
    previous->compact();

    std::map<std::string, CounterIdList> partitions;
    CounterIdList defaultPartition;
    createCounterBulkChunkSizePerPrefixPartition(previous->counterIds, partitions, defaultPartition, true);
    for (auto& kv : partitions) {
        std::sort(kv.second.begin(), kv.second.end());
        // The lookup by at() cannot fail, because the partition names are taken from this same
        // map.
        auto ctx = getBulkStatsContext(kv.second, kv.first, static_cast<uint32_t>(m_prefixBulkChunkSizes.at(kv.first)));
        ctx->counterIds = kv.second;
        // Only the size matters here, as each bulk read resets the statuses before calling the
        // vendor.
        ctx->objectStatuses.resize(previous->objectStatuses.size());
        ctx->objectVids = previous->objectVids;
        ctx->objectKeys = previous->objectKeys;
        ctx->slots = previous->slots;
        ctx->counters.resize(ctx->objectKeys.size() * ctx->counterIds.size());
        VOBS_LOG_INFO("Re-initializing counter partition %s", kv.first.c_str());
    }
    std::sort(defaultPartition.begin(), defaultPartition.end());
    // The default list may be empty when every counter matched a prefix. The context is still
    // filed, as a later merge needs it as its target, and polling passes over it.
    setBulkStatsContext(defaultPartition, previous);
    previous->counters.resize(previous->objectKeys.size() * previous->counterIds.size());
    VOBS_LOG_INFO("Removed the previous default counter partition");
}

// Checks everything before it regroups anything, so a refusal leaves the partitions in place.
// Merging is possible only when all contexts hold the same objects, because one context reads one
// counter list for all its members: {1, 2} beside {1} is refused.
template <typename T>
bool CounterContext<T>::mergeBulkContexts() {
    std::set<sai_object_id_t> objects;
    CounterIdList merged;
    std::shared_ptr<BulkStatsContext<T>> target;
    for (const auto& kv : m_bulkContexts) {
        kv.second->compact();
        // Compared as sets, so a different order of objects in two contexts does not prevent the
        // merge.
        std::set<sai_object_id_t> vids(kv.second->objectVids.begin(), kv.second->objectVids.end());
        if (objects.empty()) {
            objects = vids;
        } else if (vids != objects) {
            VOBS_LOG_ERROR("Can not merge partition because they contains different objects");
            return false;
        }
        merged.insert(merged.end(), kv.second->counterIds.begin(), kv.second->counterIds.end());
        if (kv.second->name == "default") target = kv.second;
    }
    // Without a "default" context the merged counters would have no home.
    if (!target) {
        VOBS_LOG_ERROR("Can not merge partition because they contains different objects");
        return false;
    }
    // The target pointer keeps the chosen context alive through the clear. It retains its objects
    // and its chunk size, and takes over the counters of all the others.
    m_bulkContexts.clear();
    std::sort(merged.begin(), merged.end());
    setBulkStatsContext(merged, target);
    // Each object's row is now wider, so the buffer must grow before the next read: 10 objects
    // going from 1 to 4 counters need 40 cells instead of 10.
    target->counters.resize(target->objectKeys.size() * target->counterIds.size());
    return true;
}

// Leaves the grouping of counters alone: a prefix that has no context yet gets a warning, not a
// new partition, and a context whose prefix is no longer listed keeps its old size. The default
// context is skipped because its size comes from setBulkChunkSize.
template <typename T>
void CounterContext<T>::updateBulkChunkSizes() {
    VOBS_LOG_NOTICE("Update bulk chunk size only %s", m_bulkChunkSizePerPrefixConfig.c_str());
    std::set<std::string> used;
    for (auto& kv : m_bulkContexts) {
        BulkStatsContext<T>& ctx = *kv.second;
        if (ctx.name == "default") continue;
        auto it = m_prefixBulkChunkSizes.find(ctx.name);
        if (it == m_prefixBulkChunkSizes.end()) {
            VOBS_LOG_WARN("Update bulk chunk size: bulk chunk size for prefix %s is not provided", ctx.name.c_str());
            continue;
        }
        VOBS_LOG_INFO("Reset counter prefix %s chunk size %d", ctx.name.c_str(), it->second);
        // A negative size turns into a very large unsigned one, for example -1 into 4294967295,
        // which polling then cuts down to the number of objects, giving a single call.
        ctx.bulkChunkSize = static_cast<uint32_t>(it->second);
        used.insert(ctx.name);
    }
    for (const auto& kv : m_prefixBulkChunkSizes)
        if (!used.count(kv.first)) VOBS_LOG_WARN("Update bulk chunk size: prefix %s does not exist", kv.first.c_str());
}

}  // namespace vexord
