// The counter context of one SAI statistics enum T: which objects of one
// object type a flex-counter group polls, with which counters, and whether
// each is read one call at a time (m_objectCounterIds) or in bulk calls over
// chunks of objects that share one counter list (m_bulkContexts). The same
// template serves five attribute enums as the base of the attribute
// contexts. Instantiated in this library for the seventeen enums; every call
// comes with the owning group's mutex held.
#pragma once

#include "BaseCounterContext.h"

#include <brontel/SaiInterface.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexord {

template <typename T>
constexpr bool isAttrEnum = std::is_same_v<T, _sai_port_attr_t> || std::is_same_v<T, _sai_queue_attr_t> ||
                            std::is_same_v<T, _sai_ingress_priority_group_attr_t> ||
                            std::is_same_v<T, _sai_macsec_sa_attr_t> || std::is_same_v<T, _sai_acl_counter_attr_t>;

template <typename T>
constexpr bool isBufferPoolStat = std::is_same_v<T, _sai_buffer_pool_stat_t>;

// One object read by single calls: its RID and its counters in the order in
// which they are read and written.
template <typename T, typename Enable = void>
struct CounterIds {
    CounterIds(sai_object_id_t oid, const std::vector<T>& ids) : rid(oid), counterIds(ids) {}
    sai_object_id_t rid;
    std::vector<T> counterIds;
};

// A buffer pool also keeps the stats mode of its own "STATS_MODE" field.
template <typename T>
struct CounterIds<T, std::enable_if_t<isBufferPoolStat<T>>> {
    CounterIds(sai_object_id_t oid, const std::vector<T>& ids) : rid(oid), counterIds(ids) {}
    void setStatsMode(sai_stats_mode_t mode) { statsMode = mode; }
    sai_stats_mode_t getStatsMode() const { return statsMode; }
    sai_object_id_t rid;
    std::vector<T> counterIds;
    sai_stats_mode_t statsMode = SAI_STATS_MODE_READ_AND_CLEAR;
};

// Objects read together with one counter list. The arrays are laid out as
// the bulk call takes them, so a poll hands slices of them to the vendor:
// counter j of object i at counters[i * counterIds.size() + j].
//
// A removal only marks its slot (a null VID) through the slot index, so
// taking many objects out costs no search and no shifting per object; the
// holes are closed in one pass, members kept in the order they joined,
// before the arrays are read and once they outnumber the members. A small
// context, whose pass costs next to nothing, is closed at once.
template <typename T>
struct BulkStatsContext {
    std::vector<sai_object_id_t> objectVids;
    std::vector<sai_object_key_t> objectKeys;
    std::vector<T> counterIds;
    std::vector<sai_status_t> objectStatuses;
    std::vector<uint64_t> counters;
    std::string name;  // "default" or a counter-name prefix
    uint32_t bulkChunkSize = 0;

    static constexpr size_t kCompactAtOnce = 64;
    std::unordered_map<sai_object_id_t, size_t> slots;  // member VID to its slot
    size_t holes = 0;

    size_t members() const { return objectVids.size() - holes; }

    void append(sai_object_id_t vid, sai_object_id_t rid) {
        sai_object_key_t key{};
        key.key.object_id = rid;
        slots[vid] = objectVids.size();
        objectVids.push_back(vid);
        objectKeys.push_back(key);
        objectStatuses.push_back(SAI_STATUS_SUCCESS);
    }

    bool remove(sai_object_id_t vid) {
        auto it = slots.find(vid);
        if (it == slots.end()) return false;
        objectVids[it->second] = SAI_NULL_OBJECT_ID;
        slots.erase(it);
        holes++;
        if (objectVids.size() <= kCompactAtOnce || holes > members()) compact();
        return true;
    }

    void compact() {
        if (holes == 0) return;
        size_t out = 0;
        for (size_t i = 0; i < objectVids.size(); i++) {
            if (objectVids[i] == SAI_NULL_OBJECT_ID) continue;
            objectVids[out] = objectVids[i];
            objectKeys[out] = objectKeys[i];
            objectStatuses[out] = objectStatuses[i];
            slots[objectVids[out]] = out;
            out++;
        }
        objectVids.resize(out);
        objectKeys.resize(out);
        objectStatuses.resize(out);
        counters.resize(out * counterIds.size());
        holes = 0;
    }
};

template <typename T>
class CounterContext : public BaseCounterContext {
public:
    using CounterIdList = std::vector<T>;
    static_assert(sizeof(T) == sizeof(sai_stat_id_t), "counter ids travel to SAI as sai_stat_id_t arrays");

    // vendorSai and statsMode belong to the group, which outlives the context.
    CounterContext(const std::string& name, const std::string& instanceId, sai_object_type_t objectType,
                   brontel::SaiInterface* vendorSai, const sai_stats_mode_t& statsMode);

    void setBulkChunkSize(uint32_t bulkChunkSize) override;
    void setBulkChunkSizePerPrefix(const std::string& bulkChunkSizePerPrefix) override;
    void addObject(sai_object_id_t vid, sai_object_id_t rid, const std::vector<std::string>& idStrings,
                   const std::string& perObjectStatsMode) override;
    void bulkAddObject(const std::vector<sai_object_id_t>& vids, const std::vector<sai_object_id_t>& rids,
                       const std::vector<std::string>& idStrings, const std::string& perObjectStatsMode) override;
    void removeObject(sai_object_id_t vid) override;
    void collectData(vobs::Table& countersTable) override;
    void runPlugin(vobs::DBConnector& countersDb, const std::vector<std::string>& argv) override;
    bool hasObject() const override;

    // Takes the VID out of the single-call map and every bulk context;
    // logMissing logs a VID found in neither.
    void removeObject(sai_object_id_t vid, bool logMissing);

    // Supported counters, learnt from the first object unless
    // m_alwaysCheckSupportedCounters asks again for every one.
    void updateSupportedCounters(sai_object_id_t rid, const CounterIdList& counterIds, sai_stats_mode_t statsMode);
    sai_status_t querySupportedCounters(sai_object_id_t rid, sai_stats_mode_t statsMode, std::set<T>& supported);
    void getSupportedCounters(sai_object_id_t rid, const CounterIdList& counterIds, sai_stats_mode_t statsMode);
    bool isCounterSupported(T counter) const;

    // One object read in statsMode into values (sized to counterIds); in
    // read-and-clear mode also cleared. false when any call failed.
    bool collectData(sai_object_id_t rid, const CounterIdList& counterIds, sai_stats_mode_t statsMode, bool logErrors,
                     std::vector<uint64_t>& values);
    void bulkCollectData(vobs::Table& countersTable, BulkStatsContext<T>& ctx);

    std::shared_ptr<BulkStatsContext<T>> getBulkStatsContext(const CounterIdList& counterIds, const std::string& name,
                                                             uint32_t bulkChunkSize);
    void addBulkStatsContext(sai_object_id_t vid, sai_object_id_t rid, const CounterIdList& counterIds,
                             BulkStatsContext<T>& ctx);
    void addBulkStatsContext(const std::vector<sai_object_id_t>& vids, const std::vector<sai_object_id_t>& rids,
                             const CounterIdList& counterIds, BulkStatsContext<T>& ctx);
    bool removeBulkStatsContext(sai_object_id_t vid);
    // One trial bulk read of one object; true when the vendor answers success.
    bool checkBulkCapability(sai_object_id_t vid, sai_object_id_t rid, const CounterIdList& counterIds);
    void setBulkStatsContext(const CounterIdList& counterIds, const std::shared_ptr<BulkStatsContext<T>>& ctx);

    // "BULK_CHUNK_SIZE_PER_PREFIX" into m_prefixBulkChunkSizes; false (and an
    // empty map) for a text it rejects.
    bool parseBulkChunkSizePerPrefixConfigString(const std::string& prefixConfig);
    // Each counter to the first prefix (in key order) its name contains, or
    // to defaultPartition.
    void createCounterBulkChunkSizePerPrefixPartition(const CounterIdList& counterIds,
                                                      std::map<std::string, CounterIdList>& partitions,
                                                      CounterIdList& defaultPartition, bool log);

    std::map<std::string, int32_t> m_prefixBulkChunkSizes;
    sai_object_id_t m_switchId = SAI_NULL_OBJECT_ID;
    const sai_object_type_t m_objectType;
    brontel::SaiInterface* const m_vendorSai;
    const sai_stats_mode_t& m_statsMode;
    std::set<T> m_supportedCounters;
    std::set<T> m_supportedBulkCounters;
    std::map<sai_object_id_t, std::shared_ptr<CounterIds<T>>> m_objectCounterIds;
    std::map<CounterIdList, std::shared_ptr<BulkStatsContext<T>>> m_bulkContexts;

private:
    struct BulkAddBatch;

    sai_stats_mode_t bulkStatsMode() const;
    bool isRegistered(sai_object_id_t vid) const;
    void commitBatch(BulkAddBatch& batch, const CounterIdList& acceptedIds);
    void addPartitionedToBulk(sai_object_id_t vid, sai_object_id_t rid, const CounterIdList& counterIds);
    void bulkAddPartition(BulkAddBatch& batch, const CounterIdList& counterIds, const std::string& partitionName,
                          uint32_t chunkSize);
    void recheckPartitions(BulkAddBatch& batch);
    void splitBulkContext();
    bool mergeBulkContexts();
    void updateBulkChunkSizes();
};

extern template class CounterContext<_sai_port_stat_t>;
extern template class CounterContext<_sai_queue_stat_t>;
extern template class CounterContext<_sai_ingress_priority_group_stat_t>;
extern template class CounterContext<_sai_router_interface_stat_t>;
extern template class CounterContext<_sai_switch_stat_t>;
extern template class CounterContext<_sai_macsec_flow_stat_t>;
extern template class CounterContext<_sai_macsec_sa_stat_t>;
extern template class CounterContext<_sai_counter_stat_t>;
extern template class CounterContext<_sai_tunnel_stat_t>;
extern template class CounterContext<_sai_buffer_pool_stat_t>;
extern template class CounterContext<_sai_eni_stat_t>;
extern template class CounterContext<_sai_policer_stat_t>;
extern template class CounterContext<_sai_queue_attr_t>;
extern template class CounterContext<_sai_ingress_priority_group_attr_t>;
extern template class CounterContext<_sai_macsec_sa_attr_t>;
extern template class CounterContext<_sai_acl_counter_attr_t>;
extern template class CounterContext<_sai_port_attr_t>;

}  // namespace vexord
