// A switch model over plain data, for comparisons without an ASIC.
#pragma once

#include "AsicView.h"
#include "ComparisonLogic.h"

#include <SaiSwitchInterface.h>

#include <map>
#include <set>
#include <unordered_map>

namespace compare_test {

class TestSwitch : public vexord::SaiSwitchInterface {
public:
    TestSwitch(sai_object_id_t switchVid, sai_object_id_t switchRid);

    std::unordered_map<sai_object_id_t, sai_object_id_t> getVidToRidMap() const override { return m_vidToRid; }
    std::unordered_map<sai_object_id_t, sai_object_id_t> getRidToVidMap() const override;
    bool isDiscoveredRid(sai_object_id_t rid) const override { return m_discovered.count(rid) != 0; }
    bool isColdBootDiscoveredRid(sai_object_id_t rid) const override;
    bool isSwitchObjectDefaultRid(sai_object_id_t rid) const override;
    bool isNonRemovableRid(sai_object_id_t rid) const override { return m_nonRemovable.count(rid) != 0; }
    std::set<sai_object_id_t> getDiscoveredRids() const override { return m_discovered; }
    void removeExistingObject(sai_object_id_t rid) override { m_discovered.erase(rid); }
    void removeExistingObjectReference(sai_object_id_t rid) override { m_discovered.erase(rid); }
    void getDefaultMacAddress(sai_mac_t& mac) const override;
    void getVxlanDefaultRouterMacAddress(sai_mac_t& mac) const override;
    sai_object_id_t getDefaultValueForOidAttr(sai_object_id_t rid, sai_attr_id_t attrId) const override;
    std::set<sai_object_id_t> getColdBootDiscoveredVids() const override { return m_coldBootDiscoveredVids; }
    std::set<sai_object_id_t> getWarmBootDiscoveredVids() const override { return m_warmBootDiscoveredVids; }
    void onPostPortsCreate(size_t, const sai_object_id_t*) override {}
    void postPortRemove(sai_object_id_t) override {}
    void collectPortRelatedObjects(sai_object_id_t) override {}

    // Records an object of the ASIC: its VID/RID pair, and optionally as
    // discovered at cold boot.
    void addObject(sai_object_id_t vid, sai_object_id_t rid, bool coldBoot = false);
    void setDefaultAttrRid(sai_attr_id_t attrId, sai_object_id_t rid) { m_defaultRidMap[attrId] = rid; }

    std::unordered_map<sai_object_id_t, sai_object_id_t> m_vidToRid;
    std::set<sai_object_id_t> m_discovered;
    std::set<sai_object_id_t> m_nonRemovable;
    std::map<std::pair<sai_object_id_t, sai_attr_id_t>, sai_object_id_t> m_defaultOidAttrs;
    using vexord::SaiSwitchInterface::m_coldBootDiscoveredVids;
    using vexord::SaiSwitchInterface::m_warmBootDiscoveredVids;
    using vexord::SaiSwitchInterface::m_warmBootNewDiscoveredVids;
};

// The dump with the VIDs given moved to new ones, in keys and values alike.
vexord::AsicView::TableDump renumber(const vexord::AsicView::TableDump& dump,
                                     const std::map<sai_object_id_t, sai_object_id_t>& vids);

// The RID the test switch gives a VID.
sai_object_id_t ridOf(sai_object_id_t vid);

// A current and a temporary view, loaded from dumps (an empty dump gives a
// view without a switch), and a switch whose live maps hold every object of
// the current view (the types the switch makes itself as cold-boot
// objects), with a comparison over them.
struct Comparison {
    static constexpr sai_object_id_t kTrapGroupRid = 0x4242;

    Comparison(const vexord::AsicView::TableDump& currentDump, const vexord::AsicView::TableDump& tempDump,
               uint32_t seed = 7);
    // Over a switch model that already holds the current view's objects.
    Comparison(std::shared_ptr<TestSwitch> sw, const vexord::AsicView::TableDump& currentDump,
               const vexord::AsicView::TableDump& tempDump);
    // A new comparison over the same views and switch; the literal engine
    // walks every object where the library's asks an index.
    void restart(const std::set<sai_object_id_t>& initViewRemovedVids = {}, uint32_t seed = 7, bool literal = false);

    std::shared_ptr<vexord::AsicView> current, temp;
    std::shared_ptr<TestSwitch> sw;
    std::shared_ptr<vexord::BreakConfig> breakConfig = std::make_shared<vexord::BreakConfig>();
    std::unique_ptr<vexord::ComparisonLogic> logic;
};

}  // namespace compare_test
