// Test-control state of libsai and the hook at the entry of every public
// call. The state has its own lock, so a call parked in the hook holds none
// of the object store's.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <saistub/control.h>

namespace saistub::detail {

struct Fault {
    Op op;
    sai_object_type_t type;
    sai_attr_id_t attr;
    sai_status_t status;
    unsigned skip;
};

struct Control {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Fault> faults;
    std::map<std::pair<Op, sai_object_type_t>, uint64_t> counts;
    std::set<int> withheld;
    sai_api_version_t version = SAI_API_VERSION;
    bool blockArmed = false;
    Op blockOp = Op::Create;
    sai_object_type_t blockType = kAnyObjectType;
    bool parked = false;
    bool release = false;
    bool extraQueueOnWarmBoot = false;
    std::map<sai_object_type_t, uint64_t> capacity;                             // kAnyObjectType: every type
    std::map<std::pair<sai_object_type_t, sai_stat_id_t>, uint32_t> statModes;  // absent: every mode
    bool bulkStatsWithheld = false;
    std::map<sai_object_id_t, uint32_t> phyLaneCounts;  // per port RID, in place of its lane list
    bool shortLaneListsUnchecked = false;
};

// SAI_STATS_MODE_* bits in which stat of type reads.
uint32_t statModes(sai_object_type_t type, sai_stat_id_t stat);
bool bulkStatsWithheld();

Control& ctl();

// Entry of every public call: counts it, parks it when a block is armed for
// it, and answers an injected status when a fault matches.
sai_status_t hook(Op op, sai_object_type_t type, uint32_t n = 0, const sai_attribute_t* attrs = nullptr);

}  // namespace saistub::detail
