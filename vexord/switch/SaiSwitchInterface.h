#pragma once

#include <map>
#include <optional>
#include <set>
#include <unordered_map>

extern "C" {
#include <sai.h>
}

namespace vexord {

// One switch's default objects, as the request handlers and the apply-view
// comparison see them.
class SaiSwitchInterface {
public:
    SaiSwitchInterface(sai_object_id_t switchVid, sai_object_id_t switchRid);
    virtual ~SaiSwitchInterface() = default;

    SaiSwitchInterface(const SaiSwitchInterface&) = delete;
    SaiSwitchInterface& operator=(const SaiSwitchInterface&) = delete;

    sai_object_id_t getVid() const { return m_switchVid; }
    sai_object_id_t getRid() const { return m_switchRid; }

    virtual std::unordered_map<sai_object_id_t, sai_object_id_t> getVidToRidMap() const = 0;
    virtual std::unordered_map<sai_object_id_t, sai_object_id_t> getRidToVidMap() const = 0;
    virtual bool isDiscoveredRid(sai_object_id_t rid) const = 0;
    virtual bool isColdBootDiscoveredRid(sai_object_id_t rid) const = 0;
    virtual bool isSwitchObjectDefaultRid(sai_object_id_t rid) const = 0;
    virtual bool isNonRemovableRid(sai_object_id_t rid) const = 0;
    virtual std::set<sai_object_id_t> getDiscoveredRids() const = 0;

    // Throws when the attribute was not readable at construction.
    virtual sai_object_id_t getSwitchDefaultAttrOid(sai_attr_id_t attrId) const;

    virtual void removeExistingObject(sai_object_id_t rid) = 0;
    virtual void removeExistingObjectReference(sai_object_id_t rid) = 0;
    virtual void getDefaultMacAddress(sai_mac_t& mac) const = 0;
    virtual void getVxlanDefaultRouterMacAddress(sai_mac_t& mac) const = 0;
    virtual sai_object_id_t getDefaultValueForOidAttr(sai_object_id_t rid, sai_attr_id_t attrId) const = 0;
    virtual std::set<sai_object_id_t> getColdBootDiscoveredVids() const = 0;
    virtual std::set<sai_object_id_t> getWarmBootDiscoveredVids() const = 0;
    virtual std::set<sai_object_id_t> getWarmBootNewDiscoveredVids() const;
    virtual void onPostPortsCreate(size_t count, const sai_object_id_t* portRids) = 0;
    virtual void postPortRemove(sai_object_id_t portRid) = 0;
    virtual void collectPortRelatedObjects(sai_object_id_t portRid) = 0;

protected:
    // Whether a cold-boot object of the type stays when a comparison would
    // remove it: ports, queues, scheduler groups, priority groups and hashes
    // do; VLAN members, STP ports and bridge ports do not; nothing for any
    // other type, which the caller judges.
    static std::optional<bool> coldBootTypeIsNonRemovable(sai_object_type_t type);

    sai_object_id_t m_switchVid;
    sai_object_id_t m_switchRid;
    std::map<sai_attr_id_t, sai_object_id_t> m_defaultRidMap;
    std::set<sai_object_id_t> m_coldBootDiscoveredVids;
    std::set<sai_object_id_t> m_warmBootDiscoveredVids;
    std::set<sai_object_id_t> m_warmBootNewDiscoveredVids;
};

}  // namespace vexord
