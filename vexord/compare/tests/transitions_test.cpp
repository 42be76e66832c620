// Whole comparisons through compareViews, their operations written in the
// operations-file line form ("o <op>: <key>", "a: <attr> <value>"), in the
// order they will run.
#include "BreakConfig.h"
#include "TestSwitch.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>
#include <sai_serialize.h>

#include <algorithm>

using namespace compare_test;
using vexord::AsicView;

namespace {

// Reads the queue in the order it will run, not the order in which it was filled. In an entry's
// tuple element 0 is the key, 1 the operation and 2 the attributes. A remove gives a lone "o"
// line, and sorting stays within one operation, so the order of operations can still be compared.
std::vector<std::string> operationLines(const AsicView& view) {
    std::vector<std::string> lines;
    for (auto& op : view.asicGetWithOptimizedRemoveOperations()) {
        lines.push_back("o " + std::get<1>(*op.m_entry) + ": " + std::get<0>(*op.m_entry));
        // the order of a create's attributes does not matter to the ASIC
        std::vector<std::string> attrs;
        for (auto& a : std::get<2>(*op.m_entry)) attrs.push_back("a: " + a.first + " " + a.second);
        std::sort(attrs.begin(), attrs.end());
        lines.insert(lines.end(), attrs.begin(), attrs.end());
    }
    return lines;
}

std::map<std::string, std::string> nextHop(const std::string& ip, sai_object_id_t rif) {
    return {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
            {"SAI_NEXT_HOP_ATTR_IP", ip},
            {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oidText(rif)}};
}

// The switch's default trap group, as every switch holds one.
AsicView::TableDump withTrapGroup(AsicView::TableDump dump) {
    // The VID is the same on every call, so when both views pass through here the group is matched
    // by VID and adds no operation of its own.
    dump[dumpKey(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, oidText(vidOf(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, 99)))] = {
        {"NULL", "NULL"}};
    return dump;
}

// Every object FINAL in both views, and as many in each.
void expectSettled(const Comparison& c) {
    EXPECT_NO_THROW(c.current->checkObjectsStatus());
    EXPECT_NO_THROW(c.temp->checkObjectsStatus());
    // A leftover on one side would pass the status check if it were FINAL, so the sizes are
    // compared as well.
    EXPECT_EQ(c.current->m_allObjects.size(), c.temp->m_allObjects.size());
}

}  // namespace

TEST(CompareViews, RenumberedIdenticalViewsNeedNoOperation) {
    SmallSwitch s;
    // These are the objects that get new numbers; the virtual router, the port and the trap group
    // keep their VIDs and are the fixed points from which the others are paired.
    std::map<sai_object_id_t, sai_object_id_t> moved = {
        {s.nh1, vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 100)},
        {s.nh2, vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 101)},
        {s.nhg, vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 102)},
        {s.member, vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 103)},
        {s.rif, vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 104)},
    };
    Comparison c(withTrapGroup(s.dump), withTrapGroup(renumber(s.dump, moved)));
    c.logic->compareViews();
    EXPECT_EQ(operationLines(*c.current), std::vector<std::string>{});
    expectSettled(c);
    // An empty queue is not enough: each new VID must also have taken over the RID of the object
    // it replaces, or the new number would lead to no object on the ASIC.
    for (auto& kv : moved) EXPECT_EQ(c.temp->m_vidToRid.at(kv.second), ridOf(kv.first));
}

// The same prefix in two VRFs, each through its own group, everything the
// client made renumbered but the first VRF. The group rule pairs a group by
// the first current route with the prefix of the first temporary route that
// uses it, whatever the VRF: the group that the second VRF's route now names
// is examined first and paired with the first VRF's group. The groups swap
// places: each gets the other's member and each route is re-pointed; the
// old members' removes run first.
TEST(CompareViews, RenumberedGroupsInTwoVrfsArePairedByPrefixAlone) {
    SmallSwitch s;
    sai_object_id_t vr2 = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 20), nhg2 = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 21),
                    member2 = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 22);
    auto dump = s.dump;
    std::string routeGroup2 = routeKeyText(s.sw, vr2, "192.0.2.0/24");
    dump[dumpKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, oidText(vr2))] = {{"NULL", "NULL"}};
    dump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, oidText(nhg2))] =
        dump.at(dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, oidText(s.nhg)));
    // The second group's member uses nh2 and the first one's nh1, so that a swap of the groups
    // shows in the members.
    dump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, oidText(member2))] = {
        {"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID", oidText(nhg2)},
        {"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID", oidText(s.nh2)}};
    dump[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeGroup2)] = {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(nhg2)}};

    // The second VRF's group takes the lower number.
    sai_object_id_t newNhg2 = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 31),
                    newNhg = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 32);
    sai_object_id_t newMember = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 33),
                    newMember2 = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 34);
    std::map<sai_object_id_t, sai_object_id_t> moved = {{s.nh1, vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 100)},
                                                        {s.nh2, vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 101)},
                                                        {s.rif, vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 104)},
                                                        {vr2, vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 30)},
                                                        {nhg2, newNhg2},
                                                        {s.nhg, newNhg},
                                                        {s.member, newMember},
                                                        {member2, newMember2}};
    Comparison c(withTrapGroup(dump), withTrapGroup(renumber(dump, moved)));
    c.logic->compareViews();

    // Operations name an object by its current VID where it has a partner and by its new VID only
    // where it is created. newMember belongs to newNhg, which is paired with nhg2, so it is
    // created with nhg2 and nh1; newMember2 goes to nhg in the same way with nh2. The routes keep
    // their keys, as the renumbered second virtual router is known by its old VID too.
    EXPECT_EQ(operationLines(*c.current), (std::vector<std::string>{
                                              "o remove: SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER:" + oidText(s.member),
                                              "o remove: SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER:" + oidText(member2),
                                              "o create: SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER:" + oidText(newMember),
                                              "a: SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID " + oidText(nhg2),
                                              "a: SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID " + oidText(s.nh1),
                                              "o create: SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER:" + oidText(newMember2),
                                              "a: SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID " + oidText(s.nhg),
                                              "a: SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID " + oidText(s.nh2),
                                              "o set: SAI_OBJECT_TYPE_ROUTE_ENTRY:" + s.routeGroup,
                                              "a: SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID " + oidText(nhg2),
                                              "o set: SAI_OBJECT_TYPE_ROUTE_ENTRY:" + routeGroup2,
                                              "a: SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID " + oidText(s.nhg),
                                          }));
    expectSettled(c);
    // The RIDs confirm the crossing: newNhg2 lives on as nhg and newNhg as nhg2.
    EXPECT_EQ(c.temp->m_vidToRid.at(newNhg2), ridOf(s.nhg));
    EXPECT_EQ(c.temp->m_vidToRid.at(newNhg), ridOf(nhg2));
}

TEST(CompareViews, RepointedRouteIsOneSet) {
    SmallSwitch s;
    auto tempDump = s.dump;
    // The route has the same key in both views and nh2 is matched by VID, so only the attribute
    // differs and nothing is created or removed.
    tempDump[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route1)] = {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh2)}};
    Comparison c(withTrapGroup(s.dump), withTrapGroup(tempDump));
    c.logic->compareViews();
    EXPECT_EQ(operationLines(*c.current),
              (std::vector<std::string>{"o set: SAI_OBJECT_TYPE_ROUTE_ENTRY:" + s.route1,
                                        "a: SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID " + oidText(s.nh2)}));
    expectSettled(c);
}

TEST(CompareViews, ChangedNextHopIpIsCreateSetRemove) {
    SmallSwitch s;
    // A next hop's IP is CREATE_ONLY, so it cannot be set on nh2: the change is a new object under
    // a new VID, with route2 moved to it.
    sai_object_id_t newNh = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 110);
    auto tempDump = s.dump;
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(s.nh2)));
    tempDump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(newNh))] = nextHop("192.0.2.22", s.rif);
    tempDump[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route2)] = {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(newNh)}};
    Comparison c(withTrapGroup(s.dump), withTrapGroup(tempDump));
    c.logic->compareViews();
    // The order is forced by references: the route cannot name the new next hop before it exists,
    // and nh2 cannot go while the route still names it.
    EXPECT_EQ(operationLines(*c.current), (std::vector<std::string>{
                                              "o create: SAI_OBJECT_TYPE_NEXT_HOP:" + oidText(newNh),
                                              "a: SAI_NEXT_HOP_ATTR_IP 192.0.2.22",
                                              "a: SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID " + oidText(s.rif),
                                              "a: SAI_NEXT_HOP_ATTR_TYPE SAI_NEXT_HOP_TYPE_IP",
                                              "o set: SAI_OBJECT_TYPE_ROUTE_ENTRY:" + s.route2,
                                              "a: SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID " + oidText(newNh),
                                              "o remove: SAI_OBJECT_TYPE_NEXT_HOP:" + oidText(s.nh2),
                                          }));
    expectSettled(c);
}

TEST(CompareViews, BreakBeforeMakeRemovesBeforeTheCreate) {
    SmallSwitch s;
    sai_object_id_t newNh = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 110);
    auto currentDump = s.dump;
    // With route2 gone nothing holds nh2 any more. Otherwise the route would have to move to the
    // new next hop first, and the remove could not come before the create in either case.
    currentDump.erase(dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route2));
    auto tempDump = currentDump;
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(s.nh2)));
    tempDump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(newNh))] = nextHop("192.0.2.22", s.rif);
    auto breakConfig = std::make_shared<vexord::BreakConfig>();
    breakConfig->insert(SAI_OBJECT_TYPE_NEXT_HOP);
    for (bool breaking : {false, true}) {
        SCOPED_TRACE(breaking ? "break before make" : "make before break");
        Comparison c(withTrapGroup(currentDump), withTrapGroup(tempDump));
        // The logic is built anew because it takes the break configuration when it is made; an
        // empty configuration is the make before break case.
        c.logic = std::make_unique<vexord::ComparisonLogic>(
            nullptr, c.sw, nullptr, std::set<sai_object_id_t>{}, c.current, c.temp,
            breaking ? breakConfig : std::make_shared<vexord::BreakConfig>(), 7);
        c.logic->compareViews();
        // The queue is read as it was filled. The reordering used by operationLines may bring a
        // remove of an unreferenced object forward and so hide the difference tested here.
        auto ops = c.current->asicGetOperations();
        ASSERT_EQ(ops.size(), 2u);
        std::string remove = "remove " + dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(s.nh2));
        std::string create = "create " + dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(newNh));
        auto text = [](const vexord::AsicOperation& op) {
            return std::get<1>(*op.m_entry) + " " + std::get<0>(*op.m_entry);
        };
        EXPECT_EQ(text(ops[0]), breaking ? remove : create);
        EXPECT_EQ(text(ops[1]), breaking ? create : remove);
        expectSettled(c);
    }
}

TEST(CompareViews, VlanMemberRemovedInInitViewIsRemoved) {
    SmallSwitch s;
    sai_object_id_t vlan = vidOf(SAI_OBJECT_TYPE_VLAN, 120);
    sai_object_id_t member = vidOf(SAI_OBJECT_TYPE_VLAN_MEMBER, 121);
    sai_object_id_t bridgePort = vidOf(SAI_OBJECT_TYPE_BRIDGE_PORT, 122);
    auto currentDump = s.dump;
    currentDump[dumpKey(SAI_OBJECT_TYPE_VLAN, oidText(vlan))] = {{"SAI_VLAN_ATTR_VLAN_ID", "2"}};
    currentDump[dumpKey(SAI_OBJECT_TYPE_BRIDGE_PORT, oidText(bridgePort))] = {
        {"SAI_BRIDGE_PORT_ATTR_TYPE", "SAI_BRIDGE_PORT_TYPE_PORT"}, {"SAI_BRIDGE_PORT_ATTR_PORT_ID", oidText(s.port)}};
    currentDump[dumpKey(SAI_OBJECT_TYPE_VLAN_MEMBER, oidText(member))] = {
        {"SAI_VLAN_MEMBER_ATTR_VLAN_ID", oidText(vlan)}, {"SAI_VLAN_MEMBER_ATTR_BRIDGE_PORT_ID", oidText(bridgePort)}};
    auto tempDump = s.dump;
    // The VLAN and the bridge port are the same in both views, so the missing member is the single
    // difference.
    tempDump[dumpKey(SAI_OBJECT_TYPE_VLAN, oidText(vlan))] = currentDump[dumpKey(SAI_OBJECT_TYPE_VLAN, oidText(vlan))];
    tempDump[dumpKey(SAI_OBJECT_TYPE_BRIDGE_PORT, oidText(bridgePort))] =
        currentDump[dumpKey(SAI_OBJECT_TYPE_BRIDGE_PORT, oidText(bridgePort))];
    Comparison c(withTrapGroup(currentDump), withTrapGroup(tempDump));
    // Naming the member as removed in init view keeps it from being brought into the temporary
    // view as an existing object. It then has no partner there and its current object is removed.
    c.restart({member});
    c.logic->compareViews();
    EXPECT_EQ(operationLines(*c.current),
              std::vector<std::string>{"o remove: SAI_OBJECT_TYPE_VLAN_MEMBER:" + oidText(member)});
    expectSettled(c);
}

TEST(CompareViews, NonRemovableObjectReturnsToDefaults) {
    SmallSwitch s;
    sai_object_id_t vr2 = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 130);
    auto currentDump = s.dump;
    // One value differs from its default and one equals it: the IPv4 state is false, the IPv6
    // state already true. That is why a single set is expected below.
    currentDump[dumpKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, oidText(vr2))] = {
        {"SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE", "false"}, {"SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V6_STATE", "true"}};
    Comparison c(withTrapGroup(currentDump), withTrapGroup(s.dump));
    c.sw->m_nonRemovable.insert(ridOf(vr2));
    auto obj = c.current->m_objectsByVid.at(vr2);
    // The removal is called directly, without matching. For a non-removable object it queues sets
    // to the defaults in place of a remove, marks the object FINAL and keeps it in the current
    // view.
    c.logic->removeExistingObjectFromCurrentView(*c.current, *c.temp, obj);
    EXPECT_EQ(operationLines(*c.current),
              (std::vector<std::string>{"o set: SAI_OBJECT_TYPE_VIRTUAL_ROUTER:" + oidText(vr2),
                                        "a: SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE true"}));
    EXPECT_EQ(obj->getObjectStatus(), vexord::FINAL);
    EXPECT_TRUE(c.current->hasVid(vr2));
}

TEST(CompareViews, EmptyMatchedObjectTakesMandatoryAttributesOver) {
    SmallSwitch s;
    auto tempDump = s.dump;
    // The NULL pair stands for an object without attributes. As the VID is in both views, the port
    // is matched although the temporary view says nothing about it.
    tempDump[dumpKey(SAI_OBJECT_TYPE_PORT, oidText(s.port))] = {{"NULL", "NULL"}};
    sai_object_id_t trap = vidOf(SAI_OBJECT_TYPE_HOSTIF_TRAP, 140);
    auto currentDump = s.dump;
    // The trap type and the packet action are mandatory on create; the temporary trap, which lists
    // neither, has to end up with both without a set being queued, since the ASIC has these values
    // already.
    currentDump[dumpKey(SAI_OBJECT_TYPE_HOSTIF_TRAP, oidText(trap))] = {
        {"SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE", "SAI_HOSTIF_TRAP_TYPE_LLDP"},
        {"SAI_HOSTIF_TRAP_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_TRAP"}};
    tempDump[dumpKey(SAI_OBJECT_TYPE_HOSTIF_TRAP, oidText(trap))] = {{"NULL", "NULL"}};
    Comparison c(withTrapGroup(currentDump), withTrapGroup(tempDump));
    c.logic->compareViews();
    // the port's speed is left as it is; the trap's action is carried over
    EXPECT_EQ(operationLines(*c.current), std::vector<std::string>{});
    auto tmpTrap = c.temp->m_objectsByVid.at(trap);
    EXPECT_EQ(tmpTrap->getSaiAttr(SAI_HOSTIF_TRAP_ATTR_PACKET_ACTION)->getStrAttrValue(), "SAI_PACKET_ACTION_TRAP");
    EXPECT_EQ(tmpTrap->getSaiAttr(SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE)->getStrAttrValue(), "SAI_HOSTIF_TRAP_TYPE_LLDP");
    EXPECT_FALSE(c.temp->m_objectsByVid.at(s.port)->hasAttr(SAI_PORT_ATTR_SPEED));
}

TEST(CompareViews, BadInputStopsBeforeAnythingIsQueued) {
    SmallSwitch s;
    // a route to a next hop that the temporary view lacks
    auto dangling = s.dump;
    dangling[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route1)] = {
        {"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 150))}};
    {
        // The view can still be built from such a dump; it is compareViews that has to throw. Only
        // the presence of an error is tested, not its text.
        Comparison d(withTrapGroup(s.dump), withTrapGroup(dangling));
        EXPECT_NE(throwText([&] { d.logic->compareViews(); }), "");
    }

    // a MATCHED object whose CREATE_ONLY value changed
    auto changed = s.dump;
    // The VID stays the same here, unlike the change of IP above that came with a new VID. The
    // match by VID leaves no room for a create, and a set is not allowed for a CREATE_ONLY value.
    changed[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(s.nh2))] = nextHop("192.0.2.99", s.rif);
    Comparison c(withTrapGroup(s.dump), withTrapGroup(changed));
    EXPECT_NE(throwText([&] { c.logic->compareViews(); })
                  .find("CAN'T be updated from 192.0.2.2 to 192.0.2.99 on VID " + oidText(s.nh2) +
                        " when MATCHED and CREATE_ONLY, FATAL"),
              std::string::npos);
}

TEST(CompareViews, ReferenceCycles) {
    SmallSwitch s;
    // the next hop names the member that names it
    auto cyclic = [&](AsicView::TableDump dump, sai_object_id_t nh, sai_object_id_t member) {
        // The attribute is meant for a tunnel; here it serves only to close the loop, since the
        // member names the next hop already. The dump is taken by value, so the caller's stays as
        // it was.
        dump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(nh))]["SAI_NEXT_HOP_ATTR_TUNNEL_ID"] = oidText(member);
        return dump;
    };
    {
        // matched objects exist under their VIDs: the cycle is no obstacle
        auto dump = cyclic(s.dump, s.nh1, s.member);
        Comparison c(withTrapGroup(dump), withTrapGroup(dump));
        c.logic->compareViews();
        EXPECT_TRUE(c.current->asicGetOperations().empty());
        expectSettled(c);
    }
    {
        sai_object_id_t newNh = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 160);
        sai_object_id_t newMember = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 161);
        // The renumbering comes first, because the loop has to be written with the new VIDs.
        // Neither object is matched by VID, so each needs the other to be processed before it and
        // no order works.
        auto tempDump = cyclic(renumber(s.dump, {{s.nh1, newNh}, {s.member, newMember}}), newNh, newMember);
        Comparison c(withTrapGroup(s.dump), withTrapGroup(tempDump));
        auto text = throwText([&] { c.logic->compareViews(); });
        // Either object can be the one where the loop is noticed; it depends on which is processed
        // first, and the test does not fix that.
        EXPECT_TRUE(text == ":- processObjectForViewTransition: reference cycle at SAI_OBJECT_TYPE_NEXT_HOP:" +
                                oidText(newNh) ||
                    text ==
                        ":- processObjectForViewTransition: reference cycle at "
                        "SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER:" +
                            oidText(newMember))
            << text;
    }
}

TEST(CompareViews, SchedulerGroupWithoutProfileTakesTheSwitchDefault) {
    SmallSwitch s;
    sai_object_id_t group = vidOf(SAI_OBJECT_TYPE_SCHEDULER_GROUP, 170);
    sai_object_id_t profile = vidOf(SAI_OBJECT_TYPE_SCHEDULER, 171);
    sai_object_id_t other = vidOf(SAI_OBJECT_TYPE_SCHEDULER, 172);
    auto base = withTrapGroup(s.dump);
    base[dumpKey(SAI_OBJECT_TYPE_SCHEDULER, oidText(profile))] = {{"NULL", "NULL"}};
    base[dumpKey(SAI_OBJECT_TYPE_SCHEDULER, oidText(other))] = {{"NULL", "NULL"}};
    auto currentDump = base;
    // The current group uses other, while the temporary view lists no profile. Both schedulers are
    // in both views, so the set can name either of them.
    currentDump[dumpKey(SAI_OBJECT_TYPE_SCHEDULER_GROUP, oidText(group))] = {
        {"SAI_SCHEDULER_GROUP_ATTR_PORT_ID", oidText(s.port)},
        {"SAI_SCHEDULER_GROUP_ATTR_LEVEL", "0"},
        {"SAI_SCHEDULER_GROUP_ATTR_MAX_CHILDS", "8"},
        {"SAI_SCHEDULER_GROUP_ATTR_SCHEDULER_PROFILE_ID", oidText(other)}};
    auto tempDump = base;
    tempDump[dumpKey(SAI_OBJECT_TYPE_SCHEDULER_GROUP, oidText(group))] = {{"NULL", "NULL"}};
    for (bool withDefault : {true, false}) {
        SCOPED_TRACE(withDefault ? "switch default" : "no default");
        Comparison c(currentDump, tempDump);
        if (withDefault) {
            // The defaults are kept by RID, both in the key and in the value, so the logic has to
            // translate the result to the VID that the set carries.
            c.sw->m_defaultOidAttrs[{ridOf(group), SAI_SCHEDULER_GROUP_ATTR_SCHEDULER_PROFILE_ID}] = ridOf(profile);
        }
        c.logic->compareViews();
        auto lines = operationLines(*c.current);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "o set: SAI_OBJECT_TYPE_SCHEDULER_GROUP:" + oidText(group));
        // Without a recorded default the profile goes back to the null id; the old profile must
        // not stay in place.
        EXPECT_EQ(lines[1], "a: SAI_SCHEDULER_GROUP_ATTR_SCHEDULER_PROFILE_ID " +
                                oidText(withDefault ? profile : SAI_NULL_OBJECT_ID));
    }
}

TEST(CompareViews, StaleObjectsAreRemovedReferrersFirst) {
    SmallSwitch s;
    auto tempDump = withTrapGroup(s.dump);
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route2));
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(s.nh2)));
    Comparison c(withTrapGroup(s.dump), tempDump);
    LogCapture log;
    c.logic->compareViews();
    // Read as queued, so that the order shows the passes of the removal loop and not the later
    // reordering.
    auto ops = c.current->asicGetOperations();
    ASSERT_EQ(ops.size(), 2u);
    // the next hop sorts first but is still held by the route in the first
    // pass, so it goes in the second
    EXPECT_EQ(std::get<0>(*ops[0].m_entry), dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route2));
    EXPECT_EQ(std::get<0>(*ops[1].m_entry), dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(s.nh2)));
    EXPECT_EQ(log.count("loop removed 1 objects"), 2u);
    EXPECT_TRUE(log.has("ASIC operations to execute: 2"));
    expectSettled(c);
}

TEST(CompareViews, CurrentReferenceCycleStopsTheDependencyRemoval) {
    SmallSwitch s;
    sai_object_id_t a = vidOf(SAI_OBJECT_TYPE_SCHEDULER_GROUP, 180);
    sai_object_id_t b = vidOf(SAI_OBJECT_TYPE_SCHEDULER_GROUP, 181);
    auto group = [&](sai_object_id_t parent) {
        return std::map<std::string, std::string>{{"SAI_SCHEDULER_GROUP_ATTR_PORT_ID", oidText(s.port)},
                                                  {"SAI_SCHEDULER_GROUP_ATTR_LEVEL", "1"},
                                                  {"SAI_SCHEDULER_GROUP_ATTR_MAX_CHILDS", "8"},
                                                  {"SAI_SCHEDULER_GROUP_ATTR_PARENT_NODE", oidText(parent)}};
    };
    auto currentDump = withTrapGroup(s.dump);
    // Each group names the other as parent, so whichever is removed first is still referred to.
    currentDump[dumpKey(SAI_OBJECT_TYPE_SCHEDULER_GROUP, oidText(a))] = group(b);
    currentDump[dumpKey(SAI_OBJECT_TYPE_SCHEDULER_GROUP, oidText(b))] = group(a);
    Comparison c(currentDump, withTrapGroup(s.dump));
    // The walk goes from an object to those that refer to it: a leads to b and b back to a, where
    // it must stop with an error, as following the loop further would never end.
    auto text = throwText(
        [&] { c.logic->removeCurrentObjectDependencyTree(*c.current, *c.temp, c.current->m_objectsByVid.at(a)); });
    EXPECT_EQ(text,
              ":- removeCurrentObjectDependencyTree: reference cycle at SAI_OBJECT_TYPE_SCHEDULER_GROUP:" + oidText(a));
    // An object is removed only after those that refer to it, so the loop is found before the
    // first remove is queued.
    EXPECT_TRUE(c.current->asicGetOperations().empty());
}

TEST(CompareViews, MissingNonRemovableDefaultIsSetToDefaultsAndKept) {
    SmallSwitch s;
    sai_object_id_t vr2 = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 190);
    // Index 99 is the VID that withTrapGroup uses, so the dump below replaces that entry's
    // attributes and does not add a second group.
    sai_object_id_t trapGroup = vidOf(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, 99);
    auto currentDump = withTrapGroup(s.dump);
    currentDump[dumpKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, oidText(vr2))] = {
        {"SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE", "false"}};
    currentDump[dumpKey(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, oidText(trapGroup))] = {
        {"SAI_HOSTIF_TRAP_GROUP_ATTR_ADMIN_STATE", "false"}};
    auto tempDump = s.dump;  // neither the router nor the trap group

    // the router is a default the ASIC keeps, dropped by the client; the trap
    // group was removed in init view
    Comparison c(currentDump, tempDump);
    // The router is kept because its RID is marked non-removable. The trap group is not marked;
    // being the switch's default group is what keeps it, even though it is listed as removed in
    // init view.
    c.sw->m_nonRemovable.insert(ridOf(vr2));
    c.restart({trapGroup});
    ASSERT_EQ(throwText([&] { c.logic->compareViews(); }), "");

    EXPECT_EQ(operationLines(*c.current),
              (std::vector<std::string>{"o set: SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP:" + oidText(trapGroup),
                                        "a: SAI_HOSTIF_TRAP_GROUP_ATTR_ADMIN_STATE true",
                                        "o set: SAI_OBJECT_TYPE_VIRTUAL_ROUTER:" + oidText(vr2),
                                        "a: SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE true"}));
    expectSettled(c);
    // both stay on the ASIC, so the temporary view, which the database is
    // rewritten from, holds them with the values they now have
    for (auto vid : {vr2, trapGroup}) {
        SCOPED_TRACE(oidText(vid));
        ASSERT_TRUE(c.temp->hasVid(vid));
        EXPECT_EQ(c.temp->m_vidToRid.at(vid), ridOf(vid));
        EXPECT_EQ(c.temp->m_objectsByVid.at(vid)->getObjectStatus(), vexord::FINAL);
        EXPECT_EQ(c.current->m_objectsByVid.at(vid)->getObjectStatus(), vexord::FINAL);
    }
    // It is not enough that the objects are in the temporary view: a copy of the old value false
    // would put the database at odds with the ASIC after the set.
    EXPECT_EQ(c.temp->m_objectsByVid.at(vr2)->getSaiAttr(SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE)->getStrAttrValue(),
              "true");
    EXPECT_EQ(
        c.temp->m_objectsByVid.at(trapGroup)->getSaiAttr(SAI_HOSTIF_TRAP_GROUP_ATTR_ADMIN_STATE)->getStrAttrValue(),
        "true");
}
