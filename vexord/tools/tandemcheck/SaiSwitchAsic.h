// The switch model of an offline comparison: answers the comparison engine
// from the first dump's ID maps, hidden switch attributes and cold-boot
// VIDs. What only a live switch could answer fails with "not implemented".
#pragma once

#include <SaiSwitchInterface.h>

#include <map>
#include <string>

namespace tandemcheck {

class SaiSwitchAsic : public vexord::SaiSwitchInterface {
public:
    // Throws for a hidden attribute name the metadata does not know.
    SaiSwitchAsic(sai_object_id_t switchVid, sai_object_id_t switchRid,
                  std::map<sai_object_id_t, sai_object_id_t> vid2rid,
                  std::map<sai_object_id_t, sai_object_id_t> rid2vid,
                  const std::map<std::string, sai_object_id_t>& hidden,
                  const std::map<sai_object_id_t, sai_object_type_t>& coldVids);

    std::unordered_map<sai_object_id_t, sai_object_id_t> getVidToRidMap() const override;
    std::unordered_map<sai_object_id_t, sai_object_id_t> getRidToVidMap() const override;
    bool isDiscoveredRid(sai_object_id_t rid) const override;
    bool isColdBootDiscoveredRid(sai_object_id_t rid) const override;
    bool isSwitchObjectDefaultRid(sai_object_id_t rid) const override;
    bool isNonRemovableRid(sai_object_id_t rid) const override;
    std::set<sai_object_id_t> getDiscoveredRids() const override;
    void removeExistingObject(sai_object_id_t rid) override;
    void removeExistingObjectReference(sai_object_id_t rid) override;
    void getDefaultMacAddress(sai_mac_t& mac) const override;
    void getVxlanDefaultRouterMacAddress(sai_mac_t& mac) const override;
    sai_object_id_t getDefaultValueForOidAttr(sai_object_id_t rid, sai_attr_id_t attrId) const override;
    std::set<sai_object_id_t> getColdBootDiscoveredVids() const override;
    std::set<sai_object_id_t> getWarmBootDiscoveredVids() const override;
    void onPostPortsCreate(size_t count, const sai_object_id_t* portRids) override;
    void postPortRemove(sai_object_id_t portRid) override;
    void collectPortRelatedObjects(sai_object_id_t portRid) override;

private:
    std::map<sai_object_id_t, sai_object_id_t> m_vid2rid;
    std::map<sai_object_id_t, sai_object_id_t> m_rid2vid;
};

}  // namespace tandemcheck
