// The counter context of the per-lane PHY attributes of ports: every poll
// reads each port's lane latches (signal detect, FEC alignment lock) and SNR
// with one get into "PORT_PHY_ATTR", one hash per port. For each latch lane
// it keeps the time of its last change and how often it changed, and writes
// each latch attribute as a compact JSON document of that history beside
// the lane's state.
#pragma once

#include "AttrContext.h"

#include <map>
#include <string>
#include <vector>

namespace vexord {

// One poll's lane buffers of one port, one per PHY attribute.
struct PortPhyAttributeData {
    std::vector<sai_port_lane_latch_status_t> phyRxSignalDetect;
    std::vector<sai_port_lane_latch_status_t> pcsFecLaneAlignmentLock;
    std::vector<sai_port_snr_values_t> rxSnr;
};

struct LaneLatchMetadata {
    uint64_t lastChangeTime = 0;  // ms since the Unix epoch, system clock
    uint64_t changeCount = 0;
};

class PortPhyAttrContext : public AttrContext<_sai_port_attr_t, PortPhyAttributeData> {
public:
    PortPhyAttrContext(const std::string& name, const std::string& instanceId, sai_object_type_t objectType,
                       brontel::SaiInterface* vendorSai, const sai_stats_mode_t& statsMode,
                       const std::string& dbCounters);

    void addObject(sai_object_id_t vid, sai_object_id_t rid, const std::vector<std::string>& idStrings,
                   const std::string& perObjectStatsMode) override;
    void removeObject(sai_object_id_t vid) override;
    void collectData(vobs::Table& countersTable) override;

    void updatePortLaneCountMap(const CounterIds<_sai_port_attr_t>& record);
    void initAttrData(sai_object_id_t rid, sai_attribute_t* attr, PortPhyAttributeData* data);
    void updateLatchedLaneMetadata(sai_object_id_t vid, sai_attr_id_t attrId, const sai_attribute_t& attr);
    std::string buildLatchStatusWithMetadata(sai_object_id_t vid, sai_attr_id_t attrId, const sai_attribute_t& attr);

    // Field name in "PORT_PHY_ATTR" of each PHY attribute.
    static const std::map<sai_attr_id_t, std::string>& phyAttrNames();

    const std::string m_countersDbName;
    std::map<sai_object_id_t, std::map<_sai_port_attr_t, uint32_t>> m_portLaneCountMap;
    std::map<sai_object_id_t, std::map<_sai_port_attr_t, std::map<uint32_t, LaneLatchMetadata>>> m_laneMetadata;
};

}  // namespace vexord
