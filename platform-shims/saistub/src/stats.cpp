// Statistics of libsai: counters per object or entry, read, cleared and
// set through the test-control API, singly and in bulk.
#include <functional>

#include <saistub/control.h>

#include "call.h"
#include "engine.h"
#include "hooks.h"

namespace saistub {
namespace detail {
namespace {

// Reads, clears and sets the counters kept on objects and entries. A client request resolves its
// key to an Object and has all its counter IDs checked against the type's metadata and supported
// modes before a counter is touched. A counter that was never set, or was cleared, has no map
// element and reads 0. Bulk requests run the same readCounters for each key through eachKey, while
// the control setters go through updateCounter and skip the mode check.
bool statKnown(sai_object_type_t t, sai_stat_id_t id) {
    const sai_object_type_info_t* info = typeInfo(t);
    if (!info || !info->statenum) return false;
    for (size_t i = 0; i < info->statenum->valuescount; i++)
        if (sai_stat_id_t(info->statenum->values[i]) == id) return true;
    return false;
}

// mode: the SAI_STATS_MODE_* bit that every counter must read in.
sai_status_t checkStats(const Object& o, uint32_t nc, const sai_stat_id_t* ids, uint32_t mode) {
    if (nc == 0 || !ids) return SAI_STATUS_INVALID_PARAMETER;
    // One bad ID refuses the whole request, so callers never see a partly filled result. A counter
    // that can be read but not cleared passes for SAI_STATS_MODE_READ and fails for
    // SAI_STATS_MODE_READ_AND_CLEAR.
    for (uint32_t i = 0; i < nc; i++)
        if (!statKnown(o.type, ids[i]) || !(statModes(o.type, ids[i]) & mode)) return SAI_STATUS_NOT_SUPPORTED;
    return SAI_STATUS_SUCCESS;
}

sai_status_t readCounters(Object& o, uint32_t nc, const sai_stat_id_t* ids, uint64_t* c, uint32_t mode, bool clear) {
    if (!c) return SAI_STATUS_INVALID_PARAMETER;
    sai_status_t s = checkStats(o, nc, ids, mode);
    if (s != SAI_STATUS_SUCCESS) return s;
    for (uint32_t i = 0; i < nc; i++) {
        auto it = o.counters.find(ids[i]);
        c[i] = it == o.counters.end() ? 0 : it->second;
    }
    // Clearing waits until all values are read, so an ID listed twice gives the same value both
    // times instead of 0 the second time.
    if (clear)
        for (uint32_t i = 0; i < nc; i++) o.counters.erase(ids[i]);
    return SAI_STATUS_SUCCESS;
}

}  // namespace
}  // namespace detail

using namespace detail;

sai_status_t getStats(const sai_object_meta_key_t& mk, uint32_t nc, const sai_stat_id_t* ids, uint64_t* c) {
    Call call(Op::GetStats, mk.objecttype);
    Object* o = call.forStats(mk);
    return o ? readCounters(*o, nc, ids, c, SAI_STATS_MODE_READ, false) : call.status();
}

sai_status_t getStatsExt(const sai_object_meta_key_t& mk, uint32_t nc, const sai_stat_id_t* ids, sai_stats_mode_t mode,
                         uint64_t* c) {
    Call call(Op::GetStatsExt, mk.objecttype);
    if (!call.ok()) return call.status();
    // Only the two single-object modes pass, since the value is used below as the mode bit each
    // counter must support.
    if (mode != SAI_STATS_MODE_READ && mode != SAI_STATS_MODE_READ_AND_CLEAR) return SAI_STATUS_INVALID_PARAMETER;
    Object* o = call.forStats(mk);
    return o ? readCounters(*o, nc, ids, c, mode, mode == SAI_STATS_MODE_READ_AND_CLEAR) : call.status();
}

sai_status_t clearStats(const sai_object_meta_key_t& mk, uint32_t nc, const sai_stat_id_t* ids) {
    Call call(Op::ClearStats, mk.objecttype);
    Object* o = call.forStats(mk);
    if (!o) return call.status();
    // There is no plain clear mode for a single object, so a counter must support read-and-clear
    // to be cleared.
    sai_status_t s = checkStats(*o, nc, ids, SAI_STATS_MODE_READ_AND_CLEAR);
    if (s != SAI_STATUS_SUCCESS) return s;
    // Removing the element is the clear, because a missing counter reads 0.
    for (uint32_t i = 0; i < nc; i++) o->counters.erase(ids[i]);
    return SAI_STATUS_SUCCESS;
}

namespace {

bool updateCounter(const sai_object_meta_key_t& key, sai_stat_id_t stat, const std::function<void(uint64_t&)>& update) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    sai_status_t s;
    Object* o = findForStats(key, s);
    // The status from the lookup is dropped; the caller learns only that nothing was changed.
    if (!o || !statKnown(o->type, stat)) return false;
    // A counter without an element is created at 0 first, so adding 5 to an untouched counter
    // gives 5.
    update(o->counters[stat]);
    return true;
}

}  // namespace

bool setCounter(const sai_object_meta_key_t& key, sai_stat_id_t stat, uint64_t value) {
    return updateCounter(key, stat, [value](uint64_t& c) { c = value; });
}

bool addCounter(const sai_object_meta_key_t& key, sai_stat_id_t stat, uint64_t delta) {
    // The sum is unsigned and wraps: adding 1 to the largest 64-bit value gives 0.
    return updateCounter(key, stat, [delta](uint64_t& c) { c += delta; });
}

}  // namespace saistub

using namespace saistub;
using namespace saistub::detail;

namespace {

sai_status_t bulkStats(Op op, sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                       const sai_object_key_t* object_key, uint32_t number_of_counters,
                       const sai_stat_id_t* counter_ids, sai_stats_mode_t mode, sai_status_t* object_statuses,
                       uint64_t* counters) {
    Call call(op, object_type);
    if (!call.ok() || (switch_id != SAI_NULL_OBJECT_ID && !call.onSwitch(switch_id))) return call.status();
    // This comes before the parameter checks, so a withheld bulk call gives the same answer for
    // bad arguments.
    if (bulkStatsWithheld()) return SAI_STATUS_NOT_IMPLEMENTED;
    if (!typeInfo(object_type) || object_count == 0 || !object_key || number_of_counters == 0 || !counter_ids ||
        !object_statuses || (op == Op::BulkGetStats && !counters))
        return SAI_STATUS_INVALID_PARAMETER;
    bool clear;
    uint32_t need;
    // A clear takes no account of mode.
    if (op == Op::BulkClearStats) {
        clear = true;
        need = SAI_STATS_MODE_BULK_CLEAR;
    } else if (mode == SAI_STATS_MODE_READ || mode == SAI_STATS_MODE_BULK_READ) {
        clear = false;
        // The plain and the bulk spelling of a mode mean the same request, but the counters must
        // support the bulk mode in either case.
        need = SAI_STATS_MODE_BULK_READ;
    } else if (mode == SAI_STATS_MODE_READ_AND_CLEAR || mode == SAI_STATS_MODE_BULK_READ_AND_CLEAR) {
        clear = true;
        need = SAI_STATS_MODE_BULK_READ_AND_CLEAR;
    } else {
        return SAI_STATUS_INVALID_PARAMETER;
    }
    // A clear also runs through readCounters, which insists on an output array; its values land
    // here and are discarded.
    std::vector<uint64_t> scratch(number_of_counters);
    return eachKey(object_type, object_count, object_key, object_statuses, [&](Object& o, uint32_t i) {
        // Results lie row by row, one row for each key: with 4 counters, key 2 starts at element
        // 8. Widening i first keeps the product from overflowing 32 bits. The row of a failing key
        // is left unwritten.
        uint64_t* out = counters ? counters + size_t(i) * number_of_counters : scratch.data();
        return readCounters(o, number_of_counters, counter_ids, out, need, clear);
    });
}

}  // namespace

extern "C" {

sai_status_t sai_bulk_object_get_stats(sai_object_id_t switch_id, sai_object_type_t object_type, uint32_t object_count,
                                       const sai_object_key_t* object_key, uint32_t number_of_counters,
                                       const sai_stat_id_t* counter_ids, sai_stats_mode_t mode,
                                       sai_status_t* object_statuses, uint64_t* counters) {
    return bulkStats(Op::BulkGetStats, switch_id, object_type, object_count, object_key, number_of_counters,
                     counter_ids, mode, object_statuses, counters);
}

sai_status_t sai_bulk_object_clear_stats(sai_object_id_t switch_id, sai_object_type_t object_type,
                                         uint32_t object_count, const sai_object_key_t* object_key,
                                         uint32_t number_of_counters, const sai_stat_id_t* counter_ids,
                                         sai_stats_mode_t mode, sai_status_t* object_statuses) {
    return bulkStats(Op::BulkClearStats, switch_id, object_type, object_count, object_key, number_of_counters,
                     counter_ids, mode, object_statuses, nullptr);
}

}  // extern "C"
