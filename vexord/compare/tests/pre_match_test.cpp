// Matching by VID, the existing objects brought into the temporary view, and
// the pre-match map built from likely partners.
#include "ComparisonLogic.h"
#include "TestSwitch.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>
#include <sai_serialize.h>

using namespace compare_test;
using vexord::AsicView;
using vexord::ComparisonLogic;

// The temporary view is the current one with another port speed and with nh2 under a new VID, so
// one object shares its VID and one does not. matchOids has to pair the first and leave the second
// for later steps.
TEST(MatchOids, SameVidMatchesAndTeachesTheRid) {
    SmallSwitch s;
    auto tempDump = s.dump;
    // differing attributes do not stop a match by VID
    tempDump[dumpKey(SAI_OBJECT_TYPE_PORT, oidText(s.port))] = {{"SAI_PORT_ATTR_SPEED", "40000"}};
    sai_object_id_t newNh = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 50);
    tempDump = renumber(tempDump, {{s.nh2, newNh}});
    Comparison c(s.dump, tempDump);

    c.logic->matchOids(*c.current, *c.temp);

    EXPECT_EQ(c.temp->m_objectsByVid.at(s.port)->getObjectStatus(), vexord::MATCHED);
    EXPECT_EQ(c.current->m_objectsByVid.at(s.port)->getObjectStatus(), vexord::MATCHED);
    // The RID comes from the current view's map, and both directions must be filled: later steps
    // look objects up by RID as well as by VID.
    EXPECT_EQ(c.temp->m_vidToRid.at(s.port), ridOf(s.port));
    EXPECT_EQ(c.temp->m_ridToVid.at(ridOf(s.port)), s.port);
    EXPECT_EQ(c.temp->m_objectsByVid.at(newNh)->getObjectStatus(), vexord::NOT_PROCESSED);
    EXPECT_EQ(c.current->m_objectsByVid.at(s.nh2)->getObjectStatus(), vexord::NOT_PROCESSED);
    EXPECT_EQ(c.temp->m_vidToRid.count(newNh), 0u);
    // entries are never matched by VID
    EXPECT_EQ(c.temp->m_allObjects.at(s.route1)->getObjectStatus(), vexord::NOT_PROCESSED);

    // a VID the live map lacks is a broken view
    c.sw->m_vidToRid.erase(s.rif);
    // The dump is compared with itself, so the router interface is in both views and the match
    // reaches the RID lookup. Only then can the missing map entry show.
    Comparison broken(s.dump, s.dump);
    broken.current->m_vidToRid.erase(s.rif);
    EXPECT_THROW(broken.logic->matchOids(*broken.current, *broken.temp), std::out_of_range);
}

// Each object in the discovered set takes another path through the copy: cold boot, warm boot,
// newly discovered, removed in init view, or of a type that is not kept. The virtual router covers
// the case that the temporary view already holds the RID.
TEST(PopulateExistingObjects, CopiesDiscoveredObjectsByTheirBootSets) {
    SmallSwitch s;
    sai_object_id_t queue = vidOf(SAI_OBJECT_TYPE_SCHEDULER_GROUP, 60);
    sai_object_id_t vlanMember = vidOf(SAI_OBJECT_TYPE_VLAN_MEMBER, 61);
    sai_object_id_t bridgePort = vidOf(SAI_OBJECT_TYPE_BRIDGE_PORT, 62);
    sai_object_id_t fresh = vidOf(SAI_OBJECT_TYPE_HASH, 63);
    auto currentDump = s.dump;
    currentDump[dumpKey(SAI_OBJECT_TYPE_SCHEDULER_GROUP, oidText(queue))] = {{"NULL", "NULL"}};
    currentDump[dumpKey(SAI_OBJECT_TYPE_VLAN_MEMBER, oidText(vlanMember))] = {{"NULL", "NULL"}};
    currentDump[dumpKey(SAI_OBJECT_TYPE_BRIDGE_PORT, oidText(bridgePort))] = {{"NULL", "NULL"}};
    currentDump[dumpKey(SAI_OBJECT_TYPE_HASH, oidText(fresh))] = {{"NULL", "NULL"}};

    auto tempDump = s.dump;
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_PORT, oidText(s.port)));
    Comparison c(currentDump, tempDump);
    // only the port is a cold-boot object; the others come from warm boot
    c.sw->m_coldBootDiscoveredVids = {s.port};
    c.sw->m_warmBootDiscoveredVids = {queue, bridgePort, vlanMember};
    c.sw->m_warmBootNewDiscoveredVids = {fresh};
    c.sw->m_discovered = {ridOf(s.port), ridOf(queue), ridOf(vlanMember), ridOf(bridgePort), ridOf(fresh), ridOf(s.vr)};
    // vlanMember is in the warm boot set and also among the VIDs removed in init view; the second
    // fact has to win, or a member the client dropped would come back.
    c.restart({vlanMember});

    // matchOids must run first: it teaches the temporary view its RIDs, and by these
    // populateExistingObjects sees that the virtual router needs no copy.
    c.logic->matchOids(*c.current, *c.temp);
    LogCapture log;
    c.logic->populateExistingObjects(*c.current, *c.temp);

    for (auto vid : {s.port, queue, fresh}) {
        SCOPED_TRACE(oidText(vid));
        ASSERT_TRUE(c.temp->hasVid(vid));
        EXPECT_EQ(c.temp->m_objectsByVid.at(vid)->getObjectStatus(), vexord::MATCHED);
        EXPECT_EQ(c.current->m_objectsByVid.at(vid)->getObjectStatus(), vexord::MATCHED);
        EXPECT_EQ(c.temp->m_vidToRid.at(vid), ridOf(vid));
    }
    EXPECT_FALSE(c.temp->hasVid(vlanMember));
    // The bridge port sits in the same warm boot set as the scheduler group and was not removed in
    // init view, so only its type keeps it out.
    EXPECT_FALSE(c.temp->hasVid(bridgePort));
    EXPECT_TRUE(log.has("object was removed in init view: SAI_OBJECT_TYPE_NULL RID " + oidText(ridOf(vlanMember))));
    EXPECT_TRUE(
        log.has("object is not on default existing list: SAI_OBJECT_TYPE_NULL RID " + oidText(ridOf(bridgePort))));
    EXPECT_TRUE(log.has("creating temporary object for new discovered VID SAI_OBJECT_TYPE_HASH:" + oidText(fresh)));
    EXPECT_TRUE(log.has("temporary view has existing SAI_OBJECT_TYPE_NULL RID " + oidText(ridOf(s.vr))));
}

TEST(PopulateExistingObjects, EdgesOfTheDiscoveredSet) {
    SmallSwitch s;
    {
        Comparison c(s.dump, {});
        size_t before = c.temp->m_allObjects.size();
        LogCapture log;
        c.logic->populateExistingObjects(*c.current, *c.temp);
        EXPECT_TRUE(log.has("no switch present in temporary view, skipping"));
        EXPECT_EQ(c.temp->m_allObjects.size(), before);
    }
    {
        Comparison c(s.dump, s.dump);
        c.sw->m_discovered.insert(0x999999);
        // The expected error names 0x999999, so the null id must be passed over and not reported
        // as an object that cannot be found.
        c.sw->m_discovered.insert(SAI_NULL_OBJECT_ID);
        EXPECT_EQ(throwText([&] { c.logic->populateExistingObjects(*c.current, *c.temp); }),
                  ":- populateExistingObjects: unable to find existing object RID oid:0x999999 in current view");
    }
}

TEST(PreMatchMap, FollowsSingleVidAttributesFromMatchedAndUniqueEntries) {
    SmallSwitch s;
    sai_object_id_t newNh1 = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 70);
    sai_object_id_t newRif = vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 71);
    sai_object_id_t newMember = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 72);
    sai_object_id_t newNhg = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 73);
    // The virtual router, the port and nh2 keep their VIDs, so matchOids pairs them; the four
    // renumbered objects can only be reached by following attributes.
    auto tempDump = renumber(s.dump, {{s.nh1, newNh1}, {s.rif, newRif}, {s.member, newMember}, {s.nhg, newNhg}});
    Comparison c(s.dump, tempDump);

    c.logic->matchOids(*c.current, *c.temp);
    c.logic->createPreMatchMap(*c.current, *c.temp);

    // The map runs from temporary VID to current VID. It holds likely partners, not final matches.
    auto& pm = c.temp->m_preMatchMap;
    // the route to nh1 is alone on its prefix: its next hop, and the router
    // interface behind it
    EXPECT_EQ(pm.at(newNh1), s.nh1);
    EXPECT_EQ(pm.at(newRif), s.rif);
    // The group is found through routeGroup, whose single next hop attribute names it in both
    // views.
    EXPECT_EQ(pm.at(newNhg), s.nhg);
    // no single-VID path leads to the member; matched objects on the way
    // are their own partners
    EXPECT_EQ(pm.count(newMember), 0u);
    EXPECT_EQ(pm.at(s.port), s.port);
}

TEST(PreMatchMap, NeighbourPairsItsRouterInterface) {
    SmallSwitch s;
    sai_object_id_t newRif = vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 80);
    // A neighbour's key contains its router interface, so the renumbering makes the keys of the
    // two views differ and the neighbours cannot be matched by key.
    auto tempDump = renumber(s.dump, {{s.rif, newRif}});
    // no route or next hop leads to the router interface
    for (auto key : {s.route1, s.route2, s.routeGroup}) tempDump.erase(dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, key));
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(s.nh1)));
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(s.nh2)));
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, oidText(s.member)));
    Comparison c(s.dump, tempDump);

    c.logic->matchOids(*c.current, *c.temp);
    LogCapture log;
    c.logic->createPreMatchMap(*c.current, *c.temp);

    EXPECT_EQ(c.temp->m_preMatchMap.at(newRif), s.rif);
    EXPECT_TRUE(log.has("pre match Neighbor RIF: cur: " + oidText(s.rif) + ", tmp: " + oidText(newRif)));
}

TEST(PreMatchMap, SharedPrefixesAndVidListsAreNotFollowed) {
    SmallSwitch s;
    sai_object_id_t vr2 = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 90);
    sai_object_id_t newNh1 = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 91);
    auto tempDump = renumber(s.dump, {{s.nh1, newNh1}});
    // The member keeps its VID and would be matched, and its next hop attribute would then lead
    // from newNh1 to nh1. Without it route1 is the only way left.
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, oidText(s.member)));
    // the prefix of route1 twice in the temporary view
    tempDump[dumpKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, oidText(vr2))] = {{"NULL", "NULL"}};
    tempDump[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeKeyText(s.sw, vr2, "198.51.100.0/24"))] = {
        {"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(newNh1)}};
    Comparison c(s.dump, tempDump);

    c.logic->matchOids(*c.current, *c.temp);
    c.logic->createPreMatchMap(*c.current, *c.temp);
    EXPECT_EQ(c.temp->m_preMatchMap.count(newNh1), 0u);
}

TEST(PreMatchMap, LagMembersPairByPort) {
    SmallSwitch s;
    sai_object_id_t lag = vidOf(SAI_OBJECT_TYPE_LAG, 100);
    sai_object_id_t oldMember = vidOf(SAI_OBJECT_TYPE_LAG_MEMBER, 101);
    sai_object_id_t newMember = vidOf(SAI_OBJECT_TYPE_LAG_MEMBER, 102);
    // The LAG and the port have the same VIDs in both views and are matched by them, so the
    // member's own VID is the single difference and the port can serve as common ground for the
    // pair.
    auto withMember = [&](sai_object_id_t member) {
        auto d = s.dump;
        d[dumpKey(SAI_OBJECT_TYPE_LAG, oidText(lag))] = {{"NULL", "NULL"}};
        d[dumpKey(SAI_OBJECT_TYPE_LAG_MEMBER, oidText(member))] = {{"SAI_LAG_MEMBER_ATTR_LAG_ID", oidText(lag)},
                                                                   {"SAI_LAG_MEMBER_ATTR_PORT_ID", oidText(s.port)}};
        return d;
    };
    Comparison c(withMember(oldMember), withMember(newMember));
    c.logic->matchOids(*c.current, *c.temp);
    c.logic->createPreMatchMap(*c.current, *c.temp);
    EXPECT_EQ(c.temp->m_preMatchMap.at(newMember), oldMember);
}

TEST(PreMatchMap, AclEntriesPairByPriority) {
    SmallSwitch s;
    sai_object_id_t table = vidOf(SAI_OBJECT_TYPE_ACL_TABLE, 110);
    sai_object_id_t oldEntry = vidOf(SAI_OBJECT_TYPE_ACL_ENTRY, 111);
    sai_object_id_t newEntry = vidOf(SAI_OBJECT_TYPE_ACL_ENTRY, 112);
    // the attribute that tells the catch-all entries apart
    const char* catchAll = "SAI_ACL_ENTRY_ATTR_FIELD_ACL_IP_TYPE";
    // The attribute is known here by name and by number; stopping when they disagree keeps the
    // cases below from testing some other attribute.
    ASSERT_EQ(sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_ACL_ENTRY, 0x1027)->attridname, std::string(catchAll));
    auto withEntry = [&](sai_object_id_t entry, const std::string& prio, const std::string& extra) {
        auto d = s.dump;
        d[dumpKey(SAI_OBJECT_TYPE_ACL_TABLE, oidText(table))] = {{"NULL", "NULL"}};
        std::map<std::string, std::string> attrs = {{"SAI_ACL_ENTRY_ATTR_TABLE_ID", oidText(table)},
                                                    {"SAI_ACL_ENTRY_ATTR_PRIORITY", prio}};
        if (!extra.empty()) attrs[catchAll] = extra;
        d[dumpKey(SAI_OBJECT_TYPE_ACL_ENTRY, oidText(entry))] = attrs;
        return d;
    };
    // Priority 10 pairs with 10 and not with 11. At 999 equal priority is not enough: the extra
    // attribute must be present on both sides with the same value.
    struct Case {
        const char* name;
        std::string curPrio, curExtra, tmpPrio, tmpExtra;
        bool paired;
    } cases[] = {
        {"equal priority", "10", "", "10", "", true},
        {"other priority", "10", "", "11", "", false},
        {"999 without the attribute", "999", "", "999", "", false},
        {"999 on one side only", "999", "SAI_ACL_IP_TYPE_IP&mask:0xffffffff", "999", "", false},
        {"999 with equal attribute", "999", "SAI_ACL_IP_TYPE_IP&mask:0xffffffff", "999",
         "SAI_ACL_IP_TYPE_IP&mask:0xffffffff", true},
        {"999 with other attribute", "999", "SAI_ACL_IP_TYPE_IP&mask:0xffffffff", "999",
         "SAI_ACL_IP_TYPE_ARP&mask:0xffffffff", false},
    };
    for (auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        Comparison c(withEntry(oldEntry, cs.curPrio, cs.curExtra), withEntry(newEntry, cs.tmpPrio, cs.tmpExtra));
        c.logic->matchOids(*c.current, *c.temp);
        c.logic->createPreMatchMap(*c.current, *c.temp);
        EXPECT_EQ(c.temp->m_preMatchMap.count(newEntry), cs.paired ? 1u : 0u);
    }
}

TEST(PreMatch, NonRemovableAndTrapGroup) {
    SmallSwitch s;
    Comparison c(s.dump, s.dump);
    c.logic->matchOids(*c.current, *c.temp);
    c.sw->m_nonRemovable.insert(ridOf(s.port));
    // The set holds RIDs while the object carries a VID, so the answer depends on the current
    // view's VID to RID map.
    EXPECT_TRUE(c.logic->isNonRemovableObject(*c.current, *c.temp, c.current->m_objectsByVid.at(s.port)));
    EXPECT_FALSE(c.logic->isNonRemovableObject(*c.current, *c.temp, c.current->m_objectsByVid.at(s.rif)));
    // A route entry has no VID of its own and so no RID that could be in the set.
    EXPECT_FALSE(c.logic->isNonRemovableObject(*c.current, *c.temp, c.current->m_allObjects.at(s.route1)));

    // a trap group the temporary view knows is left alone
    c.current->m_defaultTrapGroupRid = ridOf(s.vr);
    // After matchOids the temporary view knows the virtual router's RID, which makes it fit to
    // play the trap group here; a status of FINAL afterwards would mean that it had been
    // processed.
    EXPECT_NO_THROW(c.logic->bringDefaultTrapGroupToFinalState(*c.current, *c.temp));
    EXPECT_EQ(c.current->m_objectsByVid.at(s.vr)->getObjectStatus(), vexord::MATCHED);
}
