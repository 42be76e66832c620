#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brontel/SaiInterface.h>

#include "Fathomer.h"
#include "SaiSwitchInterface.h"

namespace vexord {

class RedisClient;
class VirtualOidTranslator;

// A switch that exists on the ASIC. Construction discovers what the switch
// made by itself, records it in the stored ASIC state, checks the stored
// lanes and switch-internal objects against the hardware and loads the
// cold-boot VIDs; any mismatch throws and no object exists then.
//
// No lock: used under the synchroniser mutex.
class SaiSwitch : public SaiSwitchInterface {
public:
    static constexpr size_t kMaxStoredObjectsForDiscovery = 32;
    static constexpr uint32_t kHardwareInfoSize = 4096;
    static constexpr uint32_t kMaxLanesPerPort = 8;
    static constexpr uint32_t kRelatedObjectsCapacity = 128;

    // storedObjects: the number of the switch's keys in the stored ASIC
    // state, from a caller that has just read them all with nothing written
    // there since; without it they are counted anew.
    SaiSwitch(sai_object_id_t switchVid, sai_object_id_t switchRid, std::shared_ptr<RedisClient> client,
              std::shared_ptr<VirtualOidTranslator> translator, std::shared_ptr<brontel::SaiInterface> vendorSai,
              bool warmBoot = false, std::optional<size_t> storedObjects = std::nullopt);
    ~SaiSwitch() override = default;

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

    std::string getHardwareInfo() const { return m_hardwareInfo; }
    bool isWarmBoot() const { return m_warmBoot; }

private:
    std::string saiGetHardwareInfo();
    void helperDiscover();
    void checkWarmBootDiscoveredRids();
    void redisSetDummyAsicStateForRealObjectId(sai_object_id_t rid);
    void redisSetDummyAsicStateForRealObjectIds(size_t count, const sai_object_id_t* rids);
    void helperSaveDiscoveredObjectsToRedis(std::optional<size_t> storedObjects);
    void redisSaveColdBootDiscoveredVids();
    void helperInternalOids();
    sai_object_id_t helperGetSwitchAttrOid(sai_attr_id_t attrId);
    void redisSaveInternalOids(sai_object_id_t rid);
    sai_switch_type_t getSwitchType() const;
    uint32_t saiGetPortCount() const;
    std::vector<sai_object_id_t> saiGetPortList() const;
    std::unordered_map<uint32_t, sai_object_id_t> saiGetHardwareLaneMap() const;
    std::vector<uint32_t> saiGetPortLanes(sai_object_id_t portRid);
    void redisUpdatePortLaneMap(sai_object_id_t portRid);
    // Undoes what onPostPortsCreate recorded for ports whose create failed
    // part way: added leaves the discovered set, brought (objects that came
    // with the ports) loses its VIDs and stored rows, the ports their stored
    // rows and lanes. The ports' own VID/RID pairs are the caller's.
    void forgetPortsObjects(const std::vector<sai_object_id_t>& added, const std::vector<sai_object_id_t>& brought,
                            size_t count, const sai_object_id_t* portRids);
    void helperCheckLaneMap();
    void helperLoadColdVids();
    void saiGetMacAddress(sai_mac_t& mac) const;
    void saiGetVxlanDefaultRouterMacAddress(sai_mac_t& mac) const;

    std::string m_hardwareInfo;
    sai_mac_t m_defaultMacAddress;
    sai_mac_t m_vxlanDefaultRouterMacAddress;
    std::set<sai_object_id_t> m_discoveredRids;
    Fathomer::DefaultOidMap m_defaultOidMap;
    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    bool m_warmBoot;
    std::map<sai_object_id_t, std::set<sai_object_id_t>> m_portRelatedObjects;
    std::shared_ptr<VirtualOidTranslator> m_translator;
    std::shared_ptr<RedisClient> m_client;
};

}  // namespace vexord
