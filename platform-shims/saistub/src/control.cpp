// The test-control API of libsai: fault hooks, blocked calls, call counts,
// withheld APIs and methods, the API version and object counts.
#include <saistub/control.h>

#include "engine.h"
#include "hooks.h"
#include "store.h"

namespace saistub {
namespace detail {

// Holds the state that the test-control calls share and applies it to calls into the library.
// Tests change one process-wide Control through the setters; hook() then counts a library call,
// may park it and may answer a queued fault in its place. That state has its own mutex, apart from
// g_mutex, which guards the objects and the API tables. Faults and blocks must be set before the
// call they are meant for, and a blocked call goes on after releaseBlockedCall or resetControl.
Control& ctl() {
    static Control c;
    return c;
}

// The count goes up before the block and the faults are looked at, so a call that is still parked
// is already counted.
sai_status_t hook(Op op, sai_object_type_t type, uint32_t n, const sai_attribute_t* attrs) {
    Control& c = ctl();
    std::unique_lock<std::mutex> lk(c.mutex);
    c.counts[{op, type}]++;
    if (c.blockArmed && c.blockOp == op && (c.blockType == kAnyObjectType || c.blockType == type)) {
        // Disarmed before the wait, so a second matching call passes while the first one is
        // parked.
        c.blockArmed = false;
        c.parked = true;
        // Forgets a releaseBlockedCall made while nothing was parked; otherwise the wait below
        // would end at once.
        c.release = false;
        c.cv.notify_all();
        // The wait gives up the control mutex, so other threads can still use the setters. Faults
        // are scanned after it, so one queued during the block can still hit this call.
        c.cv.wait(lk, [&] { return c.release; });
        c.parked = false;
        c.cv.notify_all();
    }
    for (auto it = c.faults.begin(); it != c.faults.end(); ++it) {
        if (it->op != op || (it->type != kAnyObjectType && it->type != type)) continue;
        if (it->attr != kAnyAttr) {
            bool has = false;
            for (uint32_t i = 0; attrs && i < n; i++) has = has || attrs[i].id == it->attr;
            if (!has) continue;
        }
        // A skipped fault does not end the search, so one call may count down one fault and be
        // answered by another. With A (skip 1) queued before B (skip 0), the first matching call
        // lowers A to 0 and answers B; the second answers A. Calls without the wanted attribute do
        // not reach this point and use up no skip.
        if (it->skip > 0) {
            it->skip--;
            continue;
        }
        sai_status_t s = it->status;
        c.faults.erase(it);
        return s;
    }
    return SAI_STATUS_SUCCESS;
}

uint32_t statModes(sai_object_type_t type, sai_stat_id_t stat) {
    constexpr uint32_t bulk = SAI_STATS_MODE_BULK_READ | SAI_STATS_MODE_BULK_CLEAR | SAI_STATS_MODE_BULK_READ_AND_CLEAR;
    Control& c = ctl();
    std::lock_guard<std::mutex> lk(c.mutex);
    auto it = c.statModes.find({type, stat});
    // An entry replaces the default of all five modes, so an entry of 0 leaves the statistic
    // unreadable. The bulk bits are masked afterwards, so no entry can bring them back while bulk
    // statistics are withheld.
    uint32_t modes = it != c.statModes.end() ? it->second : SAI_STATS_MODE_READ | SAI_STATS_MODE_READ_AND_CLEAR | bulk;
    return c.bulkStatsWithheld ? modes & ~bulk : modes;
}

bool bulkStatsWithheld() {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    return ctl().bulkStatsWithheld;
}

}  // namespace detail

using namespace detail;

void resetControl() {
    {
        Control& c = ctl();
        std::lock_guard<std::mutex> lk(c.mutex);
        c.faults.clear();
        c.counts.clear();
        c.withheld.clear();
        c.version = SAI_API_VERSION;
        c.blockArmed = false;
        c.extraQueueOnWarmBoot = false;
        c.capacity.clear();
        c.statModes.clear();
        c.bulkStatsWithheld = false;
        c.phyLaneCounts.clear();
        c.shortLaneListsUnchecked = false;
        // Without this a call parked at reset would keep waiting. It finds the fault queue emptied
        // and goes on normally.
        if (c.parked) {
            c.release = true;
            c.cv.notify_all();
        }
    }
    // The inner block has let go of the control mutex by now, so this function never holds both
    // mutexes at once.
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    resetApiTables();
}

void failNextCall(Op op, sai_object_type_t objectType, sai_status_t status, sai_attr_id_t attrId, unsigned skip) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().faults.push_back(Fault{op, objectType, attrId, status, skip});
}

void withholdApi(sai_api_t api) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().withheld.insert(int(api));
}

bool nullMethod(sai_api_t api, const std::string& method) {
    // The method tables are guarded by g_mutex, not by the control mutex.
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    return nullApiMethod(api, method);
}

void setApiVersion(sai_api_version_t version) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().version = version;
}

void blockNextCall(Op op, sai_object_type_t objectType) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    // There is one slot, so arming again before a call has matched replaces the earlier operation
    // and type.
    ctl().blockArmed = true;
    ctl().blockOp = op;
    ctl().blockType = objectType;
}

bool waitUntilBlocked(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(ctl().mutex);
    return ctl().cv.wait_for(lk, timeout, [] { return ctl().parked; });
}

void releaseBlockedCall() {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().release = true;
    ctl().cv.notify_all();
}

uint64_t callCount(Op op, sai_object_type_t objectType) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    uint64_t n = 0;
    for (const auto& kv : ctl().counts)
        if (kv.first.first == op && (objectType == kAnyObjectType || kv.first.second == objectType)) n += kv.second;
    return n;
}

void setCapacity(sai_object_type_t objectType, uint64_t capacity) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().capacity[objectType] = capacity;
}

void setStatModes(sai_object_type_t objectType, sai_stat_id_t stat, uint32_t modes) {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().statModes[{objectType, stat}] = modes;
}

void withholdBulkStats() {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().bulkStatsWithheld = true;
}

void addExtraQueueOnWarmBoot() {
    std::lock_guard<std::mutex> lk(ctl().mutex);
    ctl().extraQueueOnWarmBoot = true;
}

// Fills only the object_id arm of the key, so it suits types named by an object ID; entries need
// their own key fields.
sai_object_meta_key_t objectKey(sai_object_type_t type, sai_object_id_t rid) {
    sai_object_meta_key_t mk{};
    mk.objecttype = type;
    mk.objectkey.key.object_id = rid;
    return mk;
}

std::vector<std::pair<sai_object_type_t, size_t>> objectCounts(sai_object_id_t switchRid) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    // The map orders the result by type, and a type without objects on the switch is left out.
    std::map<sai_object_type_t, size_t> counts;
    for (const auto& kv : g.objects)
        if (kv.second->switchRid == switchRid) counts[kv.second->type]++;
    return {counts.begin(), counts.end()};
}

}  // namespace saistub
