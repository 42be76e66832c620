#include "TestSwitch.h"

#include <cstring>

namespace compare_test {

TestSwitch::TestSwitch(sai_object_id_t switchVid, sai_object_id_t switchRid)
    : vexord::SaiSwitchInterface(switchVid, switchRid) {}

std::unordered_map<sai_object_id_t, sai_object_id_t> TestSwitch::getRidToVidMap() const {
    std::unordered_map<sai_object_id_t, sai_object_id_t> r;
    for (auto& kv : m_vidToRid) r[kv.second] = kv.first;
    return r;
}

bool TestSwitch::isColdBootDiscoveredRid(sai_object_id_t rid) const {
    auto r2v = getRidToVidMap();
    auto it = r2v.find(rid);
    return it != r2v.end() && m_coldBootDiscoveredVids.count(it->second) != 0;
}

bool TestSwitch::isSwitchObjectDefaultRid(sai_object_id_t rid) const {
    for (auto& kv : m_defaultRidMap) {
        if (kv.second == rid) return true;
    }
    return false;
}

void TestSwitch::getDefaultMacAddress(sai_mac_t& mac) const { memset(mac, 0, sizeof(sai_mac_t)); }

void TestSwitch::getVxlanDefaultRouterMacAddress(sai_mac_t& mac) const { memset(mac, 0, sizeof(sai_mac_t)); }

sai_object_id_t TestSwitch::getDefaultValueForOidAttr(sai_object_id_t rid, sai_attr_id_t attrId) const {
    auto it = m_defaultOidAttrs.find({rid, attrId});
    return it == m_defaultOidAttrs.end() ? SAI_NULL_OBJECT_ID : it->second;
}

void TestSwitch::addObject(sai_object_id_t vid, sai_object_id_t rid, bool coldBoot) {
    m_vidToRid[vid] = rid;
    m_discovered.insert(rid);
    if (coldBoot) m_coldBootDiscoveredVids.insert(vid);
}

}  // namespace compare_test
