/*
 * Answers a comparison's questions about one switch from tables copied in by the constructor, with
 * no device behind them. A question about a RID goes through m_rid2vid first, because the
 * cold-boot set and the object type both hang on the VID. isNonRemovableRid joins the other
 * checks: switch defaults, then cold-boot objects, then the type's rule. No method changes the
 * tables after construction, so answers do not depend on the order of calls.
 */
#include "SaiSwitchAsic.h"

#include <VidHelper.h>
#include <sai_serialize.h>
#include <saimetadata.h>
#include <vobs/logger.h>

namespace tandemcheck {

SaiSwitchAsic::SaiSwitchAsic(sai_object_id_t switchVid, sai_object_id_t switchRid,
                             std::map<sai_object_id_t, sai_object_id_t> vid2rid,
                             std::map<sai_object_id_t, sai_object_id_t> rid2vid,
                             const std::map<std::string, sai_object_id_t>& hidden,
                             const std::map<sai_object_id_t, sai_object_type_t>& coldVids)
    : SaiSwitchInterface(switchVid, switchRid), m_vid2rid(std::move(vid2rid)), m_rid2vid(std::move(rid2vid)) {
    // The hidden attributes arrive by name, while m_defaultRidMap is keyed by attribute ID, so
    // each name is resolved through the SAI metadata.
    VOBS_LOG_ENTER();
    for (const auto& [name, rid] : hidden) {
        const sai_attr_metadata_t* meta = sai_metadata_get_attr_metadata_by_attr_id_name(name.c_str());
        if (meta == nullptr) VOBS_LOG_THROW("can't find attr metadata for %s", name.c_str());
        m_defaultRidMap[meta->attrid] = rid;
    }
    // Only the VIDs are kept: isNonRemovableRid gets an object's type back from its VID.
    for (const auto& entry : coldVids) m_coldBootDiscoveredVids.insert(entry.first);
}

std::unordered_map<sai_object_id_t, sai_object_id_t> SaiSwitchAsic::getVidToRidMap() const {
    VOBS_LOG_ENTER();
    std::unordered_map<sai_object_id_t, sai_object_id_t> map;
    for (const auto& [vid, rid] : m_vid2rid)
        if (vexord::VidHelper::switchIdQuery(vid) == m_switchVid) map[vid] = rid;
    return map;
}

std::unordered_map<sai_object_id_t, sai_object_id_t> SaiSwitchAsic::getRidToVidMap() const {
    VOBS_LOG_ENTER();
    std::unordered_map<sai_object_id_t, sai_object_id_t> map;
    // The switch is tested on the VID here too, although the map is keyed by RID: switchIdQuery
    // works on VIDs.
    for (const auto& [rid, vid] : m_rid2vid)
        if (vexord::VidHelper::switchIdQuery(vid) == m_switchVid) map[rid] = vid;
    return map;
}

bool SaiSwitchAsic::isDiscoveredRid(sai_object_id_t rid) const {
    VOBS_LOG_ENTER();
    sai_object_id_t vid = m_rid2vid.at(rid);
    VOBS_LOG_WARN("FIXME, VID: %s", sai_serialize_object_id(vid).c_str());
    return true;
}

// Throws when there are no cold-boot VIDs at all, and std::out_of_range for a RID that is not in
// m_rid2vid; false means a known object outside the cold-boot set.
bool SaiSwitchAsic::isColdBootDiscoveredRid(sai_object_id_t rid) const {
    VOBS_LOG_ENTER();
    auto coldVids = getColdBootDiscoveredVids();
    return coldVids.count(m_rid2vid.at(rid)) != 0;
}

// Searches by value, since the map is keyed by attribute; a RID unknown to the maps is simply not
// a default.
bool SaiSwitchAsic::isSwitchObjectDefaultRid(sai_object_id_t rid) const {
    VOBS_LOG_ENTER();
    for (const auto& entry : m_defaultRidMap)
        if (entry.second == rid) return true;
    return false;
}

bool SaiSwitchAsic::isNonRemovableRid(sai_object_id_t rid) const {
    VOBS_LOG_ENTER();
    if (rid == SAI_NULL_OBJECT_ID) VOBS_LOG_THROW("NULL rid passed");
    // The order matters: a default RID is settled here without a lookup in m_rid2vid, so it need
    // not have a VID. The next check throws for a RID without one.
    if (isSwitchObjectDefaultRid(rid)) return true;
    if (!isColdBootDiscoveredRid(rid)) return false;

    sai_object_type_t type = vexord::VidHelper::objectTypeQuery(m_rid2vid.at(rid));
    // An empty result means the type has no rule; the object then counts as non-removable, after a
    // warning.
    if (auto known = coldBootTypeIsNonRemovable(type)) return *known;
    VOBS_LOG_WARN("can't determine wheter object %s RID %s can be removed, FIXME",
                  sai_serialize_object_type(type).c_str(), sai_serialize_object_id(rid).c_str());
    return true;
}

std::set<sai_object_id_t> SaiSwitchAsic::getDiscoveredRids() const {
    VOBS_LOG_ENTER();
    VOBS_LOG_WARN("FIXME");
    return {};
}

void SaiSwitchAsic::removeExistingObject(sai_object_id_t) {
    VOBS_LOG_ENTER();
    VOBS_LOG_THROW("not implemented");
}

void SaiSwitchAsic::removeExistingObjectReference(sai_object_id_t) {
    VOBS_LOG_ENTER();
    VOBS_LOG_THROW("not implemented");
}

void SaiSwitchAsic::getDefaultMacAddress(sai_mac_t&) const {
    VOBS_LOG_ENTER();
    VOBS_LOG_THROW("not implemented");
}

void SaiSwitchAsic::getVxlanDefaultRouterMacAddress(sai_mac_t&) const {
    VOBS_LOG_ENTER();
    VOBS_LOG_THROW("not implemented");
}

sai_object_id_t SaiSwitchAsic::getDefaultValueForOidAttr(sai_object_id_t, sai_attr_id_t) const {
    VOBS_LOG_ENTER();
    VOBS_LOG_THROW("not implemented");
}

std::set<sai_object_id_t> SaiSwitchAsic::getColdBootDiscoveredVids() const {
    VOBS_LOG_ENTER();
    if (m_coldBootDiscoveredVids.empty()) VOBS_LOG_THROW("cold boot vids empty");
    return m_coldBootDiscoveredVids;
}

std::set<sai_object_id_t> SaiSwitchAsic::getWarmBootDiscoveredVids() const {
    VOBS_LOG_ENTER();
    VOBS_LOG_WARN("FIXME");
    return {};
}

void SaiSwitchAsic::onPostPortsCreate(size_t, const sai_object_id_t*) {
    VOBS_LOG_ENTER();
    VOBS_LOG_THROW("not implemented");
}

void SaiSwitchAsic::postPortRemove(sai_object_id_t) {
    VOBS_LOG_ENTER();
    VOBS_LOG_THROW("not implemented");
}

void SaiSwitchAsic::collectPortRelatedObjects(sai_object_id_t) {
    VOBS_LOG_ENTER();
    VOBS_LOG_THROW("not implemented");
}

}  // namespace tandemcheck
