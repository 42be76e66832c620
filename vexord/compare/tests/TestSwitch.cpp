/*
 * Answers the comparison's questions about a switch from plain maps and sets, and sets up
 * comparisons over such a switch. The Comparison constructor without a model loads both views,
 * then fills the switch from the current one: each object there gets a RID from ridOf and goes in
 * through addObject. The default trap group follows, and restart builds the engine last, over the
 * same views, switch and break configuration. VID to RID is the stored direction; the reverse is
 * computed from it.
 */
#include "TestSwitch.h"

#include "LiteralEngine.h"
#include "ViewFixture.h"

#include <cstring>

namespace compare_test {

TestSwitch::TestSwitch(sai_object_id_t switchVid, sai_object_id_t switchRid)
    : vexord::SaiSwitchInterface(switchVid, switchRid) {}

// Rebuilt from m_vidToRid on each call, so it follows later changes to that map. If two VIDs share
// a RID, just one of them survives.
std::unordered_map<sai_object_id_t, sai_object_id_t> TestSwitch::getRidToVidMap() const {
    std::unordered_map<sai_object_id_t, sai_object_id_t> r;
    for (auto& kv : m_vidToRid) r[kv.second] = kv.first;
    return r;
}

// Cold-boot objects are kept by VID, so the RID is turned back into one first; a RID without a VID
// gives false.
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

// A pair of RID and attribute that is not in m_defaultOidAttrs gives the null object id.
sai_object_id_t TestSwitch::getDefaultValueForOidAttr(sai_object_id_t rid, sai_attr_id_t attrId) const {
    auto it = m_defaultOidAttrs.find({rid, attrId});
    return it == m_defaultOidAttrs.end() ? SAI_NULL_OBJECT_ID : it->second;
}

// The RID counts as discovered whatever coldBoot says; the flag only adds the VID to the cold-boot
// set.
void TestSwitch::addObject(sai_object_id_t vid, sai_object_id_t rid, bool coldBoot) {
    m_vidToRid[vid] = rid;
    m_discovered.insert(rid);
    if (coldBoot) m_coldBootDiscoveredVids.insert(vid);
}

// The dump with every VID of the object types listed moved to a new index,
// in keys and values alike.
vexord::AsicView::TableDump renumber(const vexord::AsicView::TableDump& dump,
                                     const std::map<sai_object_id_t, sai_object_id_t>& vids) {
    // The pairs run one after another, each until its old text is gone, so a new VID must be
    // neither its own old one nor one that a later pair moves.
    auto swap = [&](std::string text) {
        for (auto& kv : vids) {
            auto from = oidText(kv.first);
            for (size_t p; (p = text.find(from)) != std::string::npos;)
                text.replace(p, from.size(), oidText(kv.second));
        }
        return text;
    };
    vexord::AsicView::TableDump out;
    for (auto& kv : dump) {
        auto& attrs = out[swap(kv.first)];
        for (auto& a : kv.second) attrs[a.first] = swap(a.second);
    }
    return out;
}

// XOR with a constant keeps distinct VIDs distinct: low 32 bits of 0x00000005 become 0x5a5a0005.
// SmallSwitch::giveRids applies the same constant, so the RIDs agree.
sai_object_id_t ridOf(sai_object_id_t vid) { return vid ^ 0x5a5a0000ULL; }

namespace {

std::shared_ptr<vexord::AsicView> viewOf(const vexord::AsicView::TableDump& dump) {
    return dump.empty() ? std::make_shared<vexord::AsicView>() : std::make_shared<vexord::AsicView>(dump);
}

}  // namespace

Comparison::Comparison(const vexord::AsicView::TableDump& currentDump, const vexord::AsicView::TableDump& tempDump,
                       uint32_t seed)
    : current(viewOf(currentDump)), temp(viewOf(tempDump)) {
    sai_object_id_t swVid = vidOf(SAI_OBJECT_TYPE_SWITCH, 1);
    sw = std::make_shared<TestSwitch>(swVid, ridOf(swVid));
    // what the switch makes itself is discovered at cold boot; the rest was
    // created through it
    for (auto& kv : current->m_objectsByVid) {
        auto ot = kv.second->getObjectType();
        bool made = ot == SAI_OBJECT_TYPE_SWITCH || ot == SAI_OBJECT_TYPE_PORT || ot == SAI_OBJECT_TYPE_QUEUE ||
                    ot == SAI_OBJECT_TYPE_SCHEDULER_GROUP || ot == SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP ||
                    ot == SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP;
        sw->addObject(kv.first, ridOf(kv.first), made);
    }
    // the current view's trap group, when it has one, is the default one
    auto groups = current->getObjectsByObjectType(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP);
    sw->setDefaultAttrRid(SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP,
                          groups.empty() ? kTrapGroupRid : ridOf(groups.front()->getVid()));
    restart({}, seed);
}

// Builds no engine: logic stays null until restart is called.
Comparison::Comparison(std::shared_ptr<TestSwitch> model, const vexord::AsicView::TableDump& currentDump,
                       const vexord::AsicView::TableDump& tempDump)
    : current(viewOf(currentDump)), temp(viewOf(tempDump)), sw(std::move(model)) {}

void Comparison::restart(const std::set<sai_object_id_t>& initViewRemovedVids, uint32_t seed, bool literal) {
    if (literal) {
        logic = std::make_unique<literal::ComparisonLogic>(nullptr, sw, nullptr, initViewRemovedVids, current, temp,
                                                           breakConfig, seed);
        return;
    }
    logic = std::make_unique<vexord::ComparisonLogic>(nullptr, sw, nullptr, initViewRemovedVids, current, temp,
                                                      breakConfig, seed);
}

}  // namespace compare_test
