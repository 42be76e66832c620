// Per-lane PHY attributes of ports: latched signal detect and FEC alignment
// lock, and the receive SNR, one element per lane.
#include <saistub/control.h>

#include <map>

#include "defaults.h"
#include "hooks.h"

namespace saistub {
namespace detail {
namespace {

// Holds the latch and SNR values set for the lanes of a port and answers attribute reads from
// them. The setters check the port and write g_lanes under g_mutex; getPhyLaneAttr reads the same
// map, fills in defaults for lanes never set and consumes a latch's changed flag. The lane count
// comes from an override in the control state, else from the port's stored lane list.
struct LaneState {
    std::map<std::pair<sai_attr_id_t, uint32_t>, sai_latch_status_t> latches;
    std::map<uint32_t, uint16_t> snr;
};

// Per port RID; guarded by g_mutex.
std::map<sai_object_id_t, LaneState> g_lanes;

bool isLatch(sai_attr_id_t id) {
    return id == SAI_PORT_ATTR_RX_SIGNAL_DETECT || id == SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK;
}

uint32_t laneCount(const Object& port) {
    {
        Control& c = ctl();
        std::lock_guard<std::mutex> lk(c.mutex);
        auto it = c.phyLaneCounts.find(port.id);
        // An override wins even when it is 0.
        if (it != c.phyLaneCounts.end()) return it->second;
    }
    const StoredValue* lanes = stored(port, SAI_PORT_ATTR_HW_LANE_LIST);
    return lanes ? lanes->value().u32list.count : 0;
}

bool unchecked() {
    Control& c = ctl();
    std::lock_guard<std::mutex> lk(c.mutex);
    return c.shortLaneListsUnchecked;
}

template <typename List, typename Fill>
sai_status_t answer(List& list, uint32_t lanes, Fill fill) {
    if (list.count < lanes && !unchecked()) {
        list.count = lanes;
        return SAI_STATUS_BUFFER_OVERFLOW;
    }
    // A short list gets here only with the check switched off. It is filled as far as it goes
    // while the count still names all lanes: room for 2 of 4 lanes gives lanes 0 and 1 and a count
    // of 4.
    uint32_t written = std::min(list.count, lanes);
    if (written > 0 && !list.list) return SAI_STATUS_INVALID_PARAMETER;
    for (uint32_t lane = 0; lane < written; lane++) fill(list.list[lane], lane);
    list.count = lanes;
    return SAI_STATUS_SUCCESS;
}

}  // namespace

bool isPhyLaneAttr(const Object& o, sai_attr_id_t id) {
    return o.type == SAI_OBJECT_TYPE_PORT && (isLatch(id) || id == SAI_PORT_ATTR_RX_SNR);
}

sai_status_t getPhyLaneAttr(const Object& port, sai_attribute_t& attr) {
    const uint32_t lanes = laneCount(port);
    // No lock is taken here, so the caller must hold g_mutex.
    LaneState& state = g_lanes[port.id];
    if (attr.id == SAI_PORT_ATTR_RX_SNR)
        return answer(attr.value.portsnrlist, lanes, [&](sai_port_snr_values_t& e, uint32_t lane) {
            e.lane = lane;
            auto it = state.snr.find(lane);
            e.snr = it == state.snr.end() ? 0 : it->second;
        });
    return answer(attr.value.portlanelatchstatuslist, lanes, [&](sai_port_lane_latch_status_t& e, uint32_t lane) {
        e.lane = lane;
        auto it = state.latches.find({attr.id, lane});
        e.value = it == state.latches.end() ? sai_latch_status_t{true, false} : it->second;
        // Reading clears the changed flag, so the next read reports it false until
        // setPortLaneLatch sets it again. A read that ends in an overflow never gets here and
        // leaves the flag alone.
        if (it != state.latches.end()) it->second.changed = false;
    });
}

}  // namespace detail

using namespace detail;

bool setPortLaneLatch(sai_object_id_t portRid, sai_attr_id_t attr, uint32_t lane, bool status, bool changed) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    if (!findTyped(SAI_OBJECT_TYPE_PORT, portRid) || !isLatch(attr)) return false;
    g_lanes[portRid].latches[{attr, lane}] = sai_latch_status_t{status, changed};
    return true;
}

bool setPortLaneSnr(sai_object_id_t portRid, uint32_t lane, uint16_t snr) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    if (!findTyped(SAI_OBJECT_TYPE_PORT, portRid)) return false;
    g_lanes[portRid].snr[lane] = snr;
    return true;
}

void setPortPhyLaneCount(sai_object_id_t portRid, uint32_t lanes) {
    Control& c = ctl();
    std::lock_guard<std::mutex> lk(c.mutex);
    // The RID is not checked against the store, unlike in the two setters above.
    c.phyLaneCounts[portRid] = lanes;
}

void answerShortLaneListsUnchecked() {
    Control& c = ctl();
    std::lock_guard<std::mutex> lk(c.mutex);
    c.shortLaneListsUnchecked = true;
}

}  // namespace saistub
