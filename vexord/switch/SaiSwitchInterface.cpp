/*
 * Holds the parts of the switch interface that need no concrete switch: two lookups in state kept
 * by the base class, and a fixed rule by object type. The maps and sets start empty here, so a
 * derived class has to fill them before the lookups return anything useful.
 */
#include "SaiSwitchInterface.h"

#include <saimetadata.h>
#include <vobs/logger.h>

namespace vexord {

SaiSwitchInterface::SaiSwitchInterface(sai_object_id_t switchVid, sai_object_id_t switchRid)
    : m_switchVid(switchVid), m_switchRid(switchRid) {}

sai_object_id_t SaiSwitchInterface::getSwitchDefaultAttrOid(sai_attr_id_t attrId) const {
    VOBS_LOG_ENTER();

    auto it = m_defaultRidMap.find(attrId);
    if (it == m_defaultRidMap.end()) {
        // The metadata serves only to name the attribute in the message, and an id without
        // metadata is reported as UNKNOWN.
        auto* meta = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_SWITCH, attrId);
        VOBS_LOG_THROW("attribute %s (%d) not found in default RID map", meta ? meta->attridname : "UNKNOWN", attrId);
    }
    return it->second;
}

std::set<sai_object_id_t> SaiSwitchInterface::getWarmBootNewDiscoveredVids() const {
    VOBS_LOG_ENTER();
    return m_warmBootNewDiscoveredVids;
}

std::optional<bool> SaiSwitchInterface::coldBootTypeIsNonRemovable(sai_object_type_t type) {
    switch (type) {
        case SAI_OBJECT_TYPE_PORT:
        case SAI_OBJECT_TYPE_QUEUE:
        case SAI_OBJECT_TYPE_SCHEDULER_GROUP:
        case SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP:
        case SAI_OBJECT_TYPE_HASH:
            return true;
        case SAI_OBJECT_TYPE_VLAN_MEMBER:
        case SAI_OBJECT_TYPE_STP_PORT:
        case SAI_OBJECT_TYPE_BRIDGE_PORT:
            return false;
        default:
            return std::nullopt;
    }
}

}  // namespace vexord
