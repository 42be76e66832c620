// The best-match rules through neighbouring objects: each rule's sources in
// their order, its answer from the candidates given, its log line, and the
// errors of a broken path; then whole comparisons that only these rules can
// decide without a random draw.
#include "BestCandidateFinder.h"
#include "LiteralEngine.h"
#include "TestSwitch.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>
#include <sai_serialize.h>

#include <functional>

using namespace compare_test;
using vexord::AsicView;
using vexord::BestCandidateFinder;
using vexord::CandidateScore;

namespace {

using Attrs = std::map<std::string, std::string>;

// Objects of both views: those listed under both are the same object
// (same VID, so MATCHED once the comparison pairs them).
struct Views {
    // Both dumps start from the same small switch, so its own objects pair up by VID and do not
    // disturb what a case adds.
    AsicView::TableDump current, temp;
    // One counter serves both views, so two separate additions cannot share a VID by accident.
    // Starting at 100 also keeps clear of the small indexes written by hand in this file, such as
    // switch 1 or port 3.
    uint64_t next = 100;

    Views() {
        SmallSwitch s;
        current = temp = s.dump;
    }
    // Later calls give higher indexes. Cases that depend on which member or entry is found first
    // therefore create them in that order. The NULL pair is the dump's form of an object without
    // attributes.
    sai_object_id_t add(AsicView::TableDump& dump, sai_object_type_t type, const Attrs& attrs = {{"NULL", "NULL"}}) {
        sai_object_id_t vid = vidOf(type, next++);
        dump[dumpKey(type, oidText(vid))] = attrs;
        return vid;
    }
    sai_object_id_t cur(sai_object_type_t type, const Attrs& attrs = {{"NULL", "NULL"}}) {
        return add(current, type, attrs);
    }
    sai_object_id_t tmp(sai_object_type_t type, const Attrs& attrs = {{"NULL", "NULL"}}) {
        return add(temp, type, attrs);
    }
    // The attributes may differ between the views while the VID is shared. That is how a case
    // describes a matched port or queue that points to one profile now and to another VID in the
    // wanted state.
    sai_object_id_t both(sai_object_type_t type, const Attrs& curAttrs, const Attrs& tmpAttrs) {
        sai_object_id_t vid = vidOf(type, next++);
        current[dumpKey(type, oidText(vid))] = curAttrs;
        temp[dumpKey(type, oidText(vid))] = tmpAttrs;
        return vid;
    }
    // A route is identified by switch, virtual router and prefix together, without a VID. Adding
    // the same three again replaces the next hop instead of making a second route.
    void route(AsicView::TableDump& dump, sai_object_id_t vr, const std::string& prefix, sai_object_id_t nh) {
        dump[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeKeyText(vidOf(SAI_OBJECT_TYPE_SWITCH, 1), vr, prefix))] = {
            {"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(nh)}};
    }
};

// A case builds its objects first; adjust then runs on the finished Comparison, after matching,
// for states that a dump cannot express, such as a FINAL status or a pre-match entry.
struct RuleCase {
    const char* name;
    std::function<void(Views&)> build;  // sets tmpVid, candidates, expected
    std::string line;                   // the rule's last log line
    std::function<void(Comparison&)> adjust = nullptr;
};

// These three carry a builder's results to runCases, which resets them before each case. A builder
// that leaves expected alone therefore expects the rule to find nothing.
sai_object_id_t tmpVid;
std::vector<sai_object_id_t> candidateVids;
sai_object_id_t expected;

// Each case through the library's rules and through their plain walks.
void runCases(const std::vector<RuleCase>& cases) {
    // The two implementations must agree on the answer and on the log line, so a shortcut in the
    // library's rules cannot drift away from the plain walk.
    for (bool plain : {false, true}) {
        for (auto& cs : cases) {
            SCOPED_TRACE(std::string(cs.name) + (plain ? " (plain walks)" : ""));
            // Views are built afresh for each run, because builders add to them and adjust changes
            // statuses. Results of one case cannot leak into the next.
            Views v;
            tmpVid = expected = SAI_NULL_OBJECT_ID;
            candidateVids.clear();
            cs.build(v);
            Comparison c(v.current, v.temp);
            // Many rules go through neighbours that are already MATCHED, so pairing must happen
            // before the finder is asked. It also has to come before adjust, which overrides some
            // of the statuses set here.
            c.logic->matchOids(*c.current, *c.temp);
            if (cs.adjust) cs.adjust(c);
            std::vector<CandidateScore> candidates;
            // Equal scores of 0 keep attribute similarity out of the decision. The order of
            // candidateVids is preserved, which matters to the rule that falls back on list order.
            for (auto vid : candidateVids) candidates.push_back({0, c.current->m_objectsByVid.at(vid)});
            std::unique_ptr<BestCandidateFinder> finder;
            if (plain)
                finder = std::make_unique<literal::BestCandidateFinder>(*c.current, *c.temp, c.sw);
            else
                finder = std::make_unique<BestCandidateFinder>(*c.current, *c.temp, c.sw);

            LogCapture log;
            auto found =
                finder->findCurrentBestMatchForGenericObjectUsingGraph(c.temp->m_objectsByVid.at(tmpVid), candidates);
            // A null result is compared as SAI_NULL_OBJECT_ID, so finding nothing is checked in
            // the same way as finding an object.
            EXPECT_EQ(found ? found->getVid() : SAI_NULL_OBJECT_ID, expected)
                << oidText(found ? found->getVid() : 0) << " instead of " << oidText(expected);
            // The VID alone does not tell which source gave the answer, since several may lead to
            // the same object. The log line pins down the rule that decided.
            EXPECT_TRUE(log.has(cs.line)) << "no line: " << cs.line;
        }
    }
}

const char* kTrapType = "SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE";
const char* kTrapGroup = "SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP";

}  // namespace

TEST(NeighbourRules, HostifTrapGroupsAndPolicers) {
    // two current groups alike but for their VIDs, each carrying one trap
    auto trapGroups = [](Views& v, bool reversed) {
        // The groups have no attributes to compare, so the trap type is the sole clue: the
        // temporary trap is LLDP, the current LLDP trap belongs to g2, and so g2 is the answer.
        auto g1 = v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP), g2 = v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP);
        v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_BGP"}, {kTrapGroup, oidText(g1)}});
        v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_LLDP"}, {kTrapGroup, oidText(g2)}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP);
        v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_LLDP"}, {kTrapGroup, oidText(tmpVid)}});
        // Swapping the list must not change the answer. Otherwise the rule could pass by picking
        // whatever stands in a fixed position.
        candidateVids = reversed ? std::vector<sai_object_id_t>{g2, g1} : std::vector<sai_object_id_t>{g1, g2};
        expected = g2;
    };
    // A policer is two steps away from the trap. The walk goes from the temporary policer to the
    // group using it, on to that group's LLDP trap, across to the current LLDP trap, and back
    // through g2 to p2.
    auto policers = [](Views& v, bool withTrap) {
        auto p1 = v.cur(SAI_OBJECT_TYPE_POLICER), p2 = v.cur(SAI_OBJECT_TYPE_POLICER);
        auto g1 = v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, {{"SAI_HOSTIF_TRAP_GROUP_ATTR_POLICER", oidText(p1)}});
        auto g2 = v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, {{"SAI_HOSTIF_TRAP_GROUP_ATTR_POLICER", oidText(p2)}});
        v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_BGP"}, {kTrapGroup, oidText(g1)}});
        v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_LLDP"}, {kTrapGroup, oidText(g2)}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_POLICER);
        auto tg = v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, {{"SAI_HOSTIF_TRAP_GROUP_ATTR_POLICER", oidText(tmpVid)}});
        // Without this trap the temporary group is still found, but nothing links it to a current
        // group, so the rule gives up instead of guessing between p1 and p2.
        if (withTrap)
            v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_LLDP"}, {kTrapGroup, oidText(tg)}});
        candidateVids = {p1, p2};
        expected = withTrap ? p2 : SAI_NULL_OBJECT_ID;
    };
    runCases({
        {"group by its trap's type", [&](Views& v) { trapGroups(v, false); },
         "found best HOSTIF TRAP GROUP based on hostif trap"},
        {"whatever the candidate order", [&](Views& v) { trapGroups(v, true); },
         "found best HOSTIF TRAP GROUP based on hostif trap"},
        {"group without a trap",
         [](Views& v) {
             // No trap refers to either of these groups or to the temporary one, and expected
             // stays null.
             candidateVids = {v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP), v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP)};
             tmpVid = v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP);
         },
         "failed to find best candidate for HOSTIF_TRAP_GROUP using hostif trap"},
        {"policer through its group's trap", [&](Views& v) { policers(v, true); },
         "found best POLICER based on hostif trap group"},
        {"policer whose group carries no trap", [&](Views& v) { policers(v, false); },
         "failed to find best candidate for POLICER using hostif trap group"},
        {"policer used by no trap group",
         [](Views& v) {
             candidateVids = {v.cur(SAI_OBJECT_TYPE_POLICER), v.cur(SAI_OBJECT_TYPE_POLICER)};
             tmpVid = v.tmp(SAI_OBJECT_TYPE_POLICER);
         },
         "failed to find best candidate for POLICER using hostif trap group"},
    });
}

TEST(NeighbourRules, LagsByTheirFirstMembersPort) {
    const char* lagId = "SAI_LAG_MEMBER_ATTR_LAG_ID";
    const char* portId = "SAI_LAG_MEMBER_ATTR_PORT_ID";
    // current LAGs on ports 1 and 2; the temporary LAG's members on the
    // ports given, first one first
    auto lags = [=](Views& v, std::vector<int> memberPorts) {
        std::vector<sai_object_id_t> ports;
        // The ports exist in both views under one VID and so become MATCHED, which makes them
        // fixed points between LAGs whose own VIDs differ. The third one, ports[2], has no current
        // member.
        for (int i = 0; i < 3; i++)
            ports.push_back(v.both(SAI_OBJECT_TYPE_PORT, {{"NULL", "NULL"}}, {{"NULL", "NULL"}}));
        auto l1 = v.cur(SAI_OBJECT_TYPE_LAG), l2 = v.cur(SAI_OBJECT_TYPE_LAG);
        v.cur(SAI_OBJECT_TYPE_LAG_MEMBER, {{lagId, oidText(l1)}, {portId, oidText(ports[0])}});
        v.cur(SAI_OBJECT_TYPE_LAG_MEMBER, {{lagId, oidText(l2)}, {portId, oidText(ports[1])}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_LAG);
        // Members are created in the order given, so the first number in memberPorts becomes the
        // first member of the temporary LAG.
        for (int p : memberPorts)
            v.tmp(SAI_OBJECT_TYPE_LAG_MEMBER, {{lagId, oidText(tmpVid)}, {portId, oidText(ports[p])}});
        candidateVids = {l1, l2};
        return std::make_pair(l1, l2);
    };
    // Index 1 means ports[1], which the current view has under l2, so the second of the returned
    // pair is expected.
    runCases({
        {"member on port 2", [&](Views& v) { expected = lags(v, {1}).second; }, "found best candidate for temp LAG"},
        {"first member's port in no current member, though the second's is",
         [&](Views& v) {
             // The first member sits on ports[2], used by no current LAG. The second sits on
             // ports[0] and would lead to l1, but the rule does not go on to it, so nothing is
             // found.
             lags(v, {2, 0});
         },
         "failed to find best candidate for LAG using LAG member and port"},
        {"no member", [&](Views& v) { lags(v, {}); }, "failed to find temporary LAG member for LAG oid:0x"},
    });
}

TEST(NeighbourRules, LoopbackInterfacesThroughTunnels) {
    const char* rifType = "SAI_ROUTER_INTERFACE_ATTR_TYPE";
    const char* src = "SAI_TUNNEL_ATTR_ENCAP_SRC_IP";
    const char* tunnelId = "SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_ACTION_TUNNEL_ID";
    const char* dstIp = "SAI_TUNNEL_TERM_TABLE_ENTRY_ATTR_DST_IP";
    // The type has to be given, since the rule handles loopbacks alone and reads this attribute
    // before it looks at tunnels.
    auto loopback = Attrs{{rifType, "SAI_ROUTER_INTERFACE_TYPE_LOOPBACK"}};
    // two current loopbacks, each the underlay (or overlay) of a tunnel;
    // the temporary tunnel names the temporary loopback
    auto tunnels = [=](Views& v, bool bySource, const char* side) {
        auto r1 = v.cur(SAI_OBJECT_TYPE_ROUTER_INTERFACE, loopback);
        auto r2 = v.cur(SAI_OBJECT_TYPE_ROUTER_INTERFACE, loopback);
        // The address that tells the tunnels apart is stored in one of two places: on the tunnel
        // as its encapsulation source, or as the destination of a termination entry that names the
        // tunnel. bySource selects which of the two paths is tested.
        auto tunnel = [&](AsicView::TableDump& dump, sai_object_id_t rif, const char* ip) {
            Attrs a{{side, oidText(rif)}};
            if (bySource) a[src] = ip;
            auto t = v.add(dump, SAI_OBJECT_TYPE_TUNNEL, a);
            if (!bySource) v.add(dump, SAI_OBJECT_TYPE_TUNNEL_TERM_TABLE_ENTRY, {{tunnelId, oidText(t)}, {dstIp, ip}});
        };
        tunnel(v.current, r1, "192.0.2.1");
        tunnel(v.current, r2, "192.0.2.2");
        tmpVid = v.tmp(SAI_OBJECT_TYPE_ROUTER_INTERFACE, loopback);
        tunnel(v.temp, tmpVid, "192.0.2.2");
        candidateVids = {r1, r2};
        expected = r2;
    };
    const char* under = "SAI_TUNNEL_ATTR_UNDERLAY_INTERFACE";
    const char* over = "SAI_TUNNEL_ATTR_OVERLAY_INTERFACE";
    runCases({
        {"underlay by source address", [&](Views& v) { tunnels(v, true, under); },
         "found best ROUTER_INTERFACE based on TUNNEL underlay interface"},
        {"overlay through termination entries", [&](Views& v) { tunnels(v, false, over); },
         "found best ROUTER_INTERFACE based on TUNNEL overlay interface"},
        {"not a loopback",
         [&](Views& v) {
             // The complete tunnel setup is built first and then tmpVid and expected are replaced.
             // The order matters, because tunnels() sets both. A port interface must be declined
             // even with loopback candidates and tunnels at hand.
             tunnels(v, true, under);
             expected = SAI_NULL_OBJECT_ID;
             tmpVid = v.tmp(SAI_OBJECT_TYPE_ROUTER_INTERFACE, {{rifType, "SAI_ROUTER_INTERFACE_TYPE_PORT"}});
         },
         "is not LOOPBACK"},
        {"no tunnel",
         [&](Views& v) {
             // Loopbacks that no tunnel names give the rule nothing to follow, so it ends with its
             // failure line and a null result.
             candidateVids = {v.cur(SAI_OBJECT_TYPE_ROUTER_INTERFACE, loopback),
                              v.cur(SAI_OBJECT_TYPE_ROUTER_INTERFACE, loopback)};
             tmpVid = v.tmp(SAI_OBJECT_TYPE_ROUTER_INTERFACE, loopback);
         },
         "failed to find best candidate for LOOPBACK ROUTER_INTERFACE using tunnel"},
    });
}

TEST(NeighbourRules, TunnelMapsWredAndNextHopGroups) {
    const char* map = "SAI_TUNNEL_MAP_ENTRY_ATTR_TUNNEL_MAP";
    const char* vlan = "SAI_TUNNEL_MAP_ENTRY_ATTR_VLAN_ID_VALUE";
    // Filled in by maps() and read by an adjust function later, once the Comparison exists. It is
    // captured by reference for that reason.
    sai_object_id_t matchedMap = SAI_NULL_OBJECT_ID;
    // the map of vlan 20 is m2 (and m1 too, by a later entry)
    auto maps = [&](Views& v) {
        auto m1 = v.cur(SAI_OBJECT_TYPE_TUNNEL_MAP), m2 = v.cur(SAI_OBJECT_TYPE_TUNNEL_MAP);
        // The entry of m2 is created before that of m1, so a search for vlan 20 meets m2 first.
        // Once m2 is MATCHED it is skipped, and the search goes on to m1.
        v.cur(SAI_OBJECT_TYPE_TUNNEL_MAP_ENTRY, {{map, oidText(m2)}, {vlan, "20"}});
        v.cur(SAI_OBJECT_TYPE_TUNNEL_MAP_ENTRY, {{map, oidText(m1)}, {vlan, "20"}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_TUNNEL_MAP);
        v.tmp(SAI_OBJECT_TYPE_TUNNEL_MAP_ENTRY, {{map, oidText(tmpVid)}, {vlan, "20"}});
        // m1 heads the list, so answering m2 shows that the entries decide and not the candidate
        // order.
        candidateVids = {m1, m2};
        matchedMap = m2;
        return std::make_pair(m1, m2);
    };
    const char* wredId = "SAI_QUEUE_ATTR_WRED_PROFILE_ID";
    auto wred = [&](Views& v, bool queueMatched) {
        auto w1 = v.cur(SAI_OBJECT_TYPE_WRED), w2 = v.cur(SAI_OBJECT_TYPE_WRED);
        // A distraction: this queue is MATCHED and uses w1 now, but its temporary side has no
        // profile. It must not lead to w1.
        v.both(SAI_OBJECT_TYPE_QUEUE, {{wredId, oidText(w1)}}, {{"NULL", "NULL"}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_WRED);
        // A queue in both views links the temporary profile to w2. A queue known to the temporary
        // view alone has no current side from which to read a profile, so nothing is found.
        if (queueMatched)
            v.both(SAI_OBJECT_TYPE_QUEUE, {{wredId, oidText(w2)}}, {{wredId, oidText(tmpVid)}});
        else
            v.tmp(SAI_OBJECT_TYPE_QUEUE, {{wredId, oidText(tmpVid)}});
        candidateVids = {w1, w2};
        expected = queueMatched ? w2 : SAI_NULL_OBJECT_ID;
    };
    const Attrs ecmp{{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"}};
    // n2 holds 198.51.100.0/24 in VRF a; the temporary group holds it in VRF b
    auto groups = [&](Views& v, bool routed) {
        auto vrA = v.cur(SAI_OBJECT_TYPE_VIRTUAL_ROUTER), vrB = v.tmp(SAI_OBJECT_TYPE_VIRTUAL_ROUTER);
        auto n1 = v.cur(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, ecmp), n2 = v.cur(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, ecmp);
        v.route(v.current, vrA, "203.0.113.0/24", n1);
        v.route(v.current, vrA, "198.51.100.0/24", n2);
        tmpVid = v.tmp(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, ecmp);
        if (routed) v.route(v.temp, vrB, "198.51.100.0/24", tmpVid);
        candidateVids = {n1, n2};
        expected = routed ? n2 : SAI_NULL_OBJECT_ID;
    };
    runCases({
        {"tunnel map by vlan", [&](Views& v) { expected = maps(v).second; },
         "found best TUNNEL MAP based on tunnel map entry vlan id value"},
        {"a MATCHED map is not offered again", [&](Views& v) { expected = maps(v).first; },
         "found best TUNNEL MAP based on tunnel map entry vlan id value",
         [&](Comparison& c) { c.current->m_objectsByVid.at(matchedMap)->setObjectStatus(vexord::MATCHED); }},
        {"WRED through a MATCHED queue", [&](Views& v) { wred(v, true); }, "found best WRED based on queue"},
        {"WRED through queues not MATCHED", [&](Views& v) { wred(v, false); },
         "failed to find best candidate for WRED using queue"},
        {"group found across VRFs by prefix", [&](Views& v) { groups(v, true); }, "Found NHG candidate"},
        {"group no route uses", [&](Views& v) { groups(v, false); }, "failed to find route candidate for NHG"},
    });
}

TEST(NeighbourRules, ABrokenPathThrows) {
    Views v;
    auto g = v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP);
    // This trap has a group but no trap type. The rule must read the type to compare it with LLDP,
    // and a missing attribute ends the walk with an exception instead of counting as a mismatch.
    v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapGroup, oidText(g)}});
    auto tg = v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP);
    auto trap =
        v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_LLDP"}, {kTrapGroup, oidText(tg)}});
    auto tmpRif = v.tmp(SAI_OBJECT_TYPE_ROUTER_INTERFACE);
    Comparison c(v.current, v.temp);
    c.logic->matchOids(*c.current, *c.temp);
    BestCandidateFinder finder(*c.current, *c.temp, c.sw);
    // An empty list is enough here, because the exception comes while neighbours are read, before
    // a candidate could be chosen.
    std::vector<CandidateScore> none;
    (void)trap;

    // the current trap lacks its type; the temporary interface its type
    auto text = throwText([&] { finder.findCurrentBestMatchForHostifTrapGroup(c.temp->m_objectsByVid.at(tg), none); });
    // Index 0 relies on the trap added above being the first of its type in the current view. The
    // message must name that object and the missing attribute's number, so that a broken dump can
    // be traced.
    EXPECT_NE(
        text.find("object " + oidText(c.current->getObjectsByObjectType(SAI_OBJECT_TYPE_HOSTIF_TRAP)[0]->getVid()) +
                  " has no attribute " + std::to_string(SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE)),
        std::string::npos)
        << text;
    // An interface without a type is not quietly treated as something other than a loopback:
    // reading the attribute throws here as well.
    EXPECT_NE(throwText([&] {
                  finder.findCurrentBestMatchForRouterInterface(c.temp->m_objectsByVid.at(tmpRif), none);
              }).find("has no attribute"),
              std::string::npos);
    // nothing was queued on the way
    EXPECT_EQ(c.current->asicGetOperationsCount(), 0u);
    EXPECT_EQ(c.temp->asicGetOperationsCount(), 0u);
}

TEST(BufferAclRules, BuffersThroughMatchedQueuesAndPriorityGroups) {
    const char* queueProfile = "SAI_QUEUE_ATTR_BUFFER_PROFILE_ID";
    const char* pgProfile = "SAI_INGRESS_PRIORITY_GROUP_ATTR_BUFFER_PROFILE";
    const char* pool = "SAI_BUFFER_PROFILE_ATTR_POOL_ID";
    // b1 behind a queue, b2 behind a priority group; the temporary profile
    // behind the users given (matched or new)
    auto profiles = [=](Views& v, bool viaQueue, bool viaGroup, bool matched) {
        auto b1 = v.cur(SAI_OBJECT_TYPE_BUFFER_PROFILE), b2 = v.cur(SAI_OBJECT_TYPE_BUFFER_PROFILE);
        tmpVid = v.tmp(SAI_OBJECT_TYPE_BUFFER_PROFILE);
        // A matched user exists in both views: its current side points to curProfile, and its
        // temporary side points to the wanted profile just when used is set. An unmatched user is
        // added to the temporary view if used, and otherwise left out.
        auto user = [&](sai_object_type_t type, const char* attr, sai_object_id_t curProfile, bool used) {
            Attrs tmpAttrs = used ? Attrs{{attr, oidText(tmpVid)}} : Attrs{{"NULL", "NULL"}};
            if (matched)
                v.both(type, {{attr, oidText(curProfile)}}, tmpAttrs);
            else if (used)
                v.tmp(type, tmpAttrs);
        };
        // The priority group is created first, and b2 also heads the candidate list. Getting b1
        // when both users apply therefore proves that queues are asked first, whatever the
        // creation or list order.
        user(SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, pgProfile, b2, viaGroup);
        user(SAI_OBJECT_TYPE_QUEUE, queueProfile, b1, viaQueue);
        candidateVids = {b2, b1};
        // Without a matched user there is no answer. With one, the queue's b1 wins even if the
        // priority group would give b2, and b2 is expected when the queue's temporary side has no
        // profile.
        expected = !matched ? SAI_NULL_OBJECT_ID : viaQueue ? b1 : b2;
    };
    // pools p1, p2 behind profiles behind one matched queue each
    auto pools = [=](Views& v, bool matched) {
        auto p1 = v.cur(SAI_OBJECT_TYPE_BUFFER_POOL), p2 = v.cur(SAI_OBJECT_TYPE_BUFFER_POOL);
        auto b1 = v.cur(SAI_OBJECT_TYPE_BUFFER_PROFILE, {{pool, oidText(p1)}});
        auto b2 = v.cur(SAI_OBJECT_TYPE_BUFFER_PROFILE, {{pool, oidText(p2)}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_BUFFER_POOL);
        auto tb = v.tmp(SAI_OBJECT_TYPE_BUFFER_PROFILE, {{pool, oidText(tmpVid)}});
        // This queue is MATCHED but has no profile in the temporary view, so following it to b1
        // and p1 would be wrong.
        v.both(SAI_OBJECT_TYPE_QUEUE, {{queueProfile, oidText(b1)}}, {{"NULL", "NULL"}});
        if (matched)
            v.both(SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, {{pgProfile, oidText(b2)}}, {{pgProfile, oidText(tb)}});
        else
            v.tmp(SAI_OBJECT_TYPE_QUEUE, {{queueProfile, oidText(tb)}});
        candidateVids = {p1, p2};
        expected = matched ? p2 : SAI_NULL_OBJECT_ID;
    };
    runCases({
        {"profile through a queue before a priority group", [&](Views& v) { profiles(v, true, true, true); },
         "found best BUFFER PROFILE based on queues"},
        {"profile through a priority group", [&](Views& v) { profiles(v, false, true, true); },
         "found best BUFFER PROFILE based on IPG"},
        {"profile only behind new queues", [&](Views& v) { profiles(v, true, false, false); },
         "failed to find best candidate for BUFFER_PROFILE using queues and ipgs"},
        {"pool through profile and priority group", [&](Views& v) { pools(v, true); },
         "found best BUFFER POOL based on buffer profile and ingress priority group"},
        {"pool behind no MATCHED user", [&](Views& v) { pools(v, false); },
         "failed to find best candidate for BUFFER_POOL using buffer profile, ipg and queue"},
    });
}

TEST(BufferAclRules, AclTablesAndGroupsThroughPortsAndLags) {
    const char* memberTable = "SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_ID";
    const char* memberGroup = "SAI_ACL_TABLE_GROUP_MEMBER_ATTR_ACL_TABLE_GROUP_ID";
    const char* ingress = "SAI_PORT_ATTR_INGRESS_ACL";
    const char* egress = "SAI_PORT_ATTR_EGRESS_ACL";
    // Set by tables() and used by preMatch after matching, which is why both lambdas capture them
    // by reference.
    sai_object_id_t preMatchFrom = 0, preMatchTo = 0;
    // tables a1 in group g1, a2 in g2; the port binds g2 in the current
    // view and the temporary group as bound (or not at all)
    auto tables = [&](Views& v, const char* binding) {
        auto a1 = v.cur(SAI_OBJECT_TYPE_ACL_TABLE), a2 = v.cur(SAI_OBJECT_TYPE_ACL_TABLE);
        auto g1 = v.cur(SAI_OBJECT_TYPE_ACL_TABLE_GROUP), g2 = v.cur(SAI_OBJECT_TYPE_ACL_TABLE_GROUP);
        v.cur(SAI_OBJECT_TYPE_ACL_TABLE_GROUP_MEMBER, {{memberTable, oidText(a1)}, {memberGroup, oidText(g1)}});
        v.cur(SAI_OBJECT_TYPE_ACL_TABLE_GROUP_MEMBER, {{memberTable, oidText(a2)}, {memberGroup, oidText(g2)}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_ACL_TABLE);
        auto tg = v.tmp(SAI_OBJECT_TYPE_ACL_TABLE_GROUP);
        v.tmp(SAI_OBJECT_TYPE_ACL_TABLE_GROUP_MEMBER, {{memberTable, oidText(tmpVid)}, {memberGroup, oidText(tg)}});
        v.both(SAI_OBJECT_TYPE_PORT, {{binding, oidText(g2)}}, {{binding, oidText(tg)}});
        candidateVids = {a1, a2};
        preMatchFrom = tg;
        preMatchTo = g2;
        // Returned instead of stored in expected, because the same objects are also used by a case
        // where nothing may be found.
        return a2;
    };
    // The entry says that tg corresponds to g2. With an egress binding the port path gives no
    // answer, as the case before shows, so a2 can be reached through this map alone.
    auto preMatch = [&](Comparison& c) { c.temp->m_preMatchMap[preMatchFrom] = preMatchTo; };
    // groups g1, g2; g2 bound on the port (the attribute given) or on a LAG
    // over port 2 whose VID is another in the current view
    auto groups = [&](Views& v, const char* binding, bool lag) {
        auto g1 = v.cur(SAI_OBJECT_TYPE_ACL_TABLE_GROUP), g2 = v.cur(SAI_OBJECT_TYPE_ACL_TABLE_GROUP);
        tmpVid = v.tmp(SAI_OBJECT_TYPE_ACL_TABLE_GROUP);
        // This matched port is bound to g1 now but to no group in the temporary view. It must not
        // make g1 the answer.
        v.both(SAI_OBJECT_TYPE_PORT, {{ingress, oidText(g1)}}, {{"NULL", "NULL"}});
        if (lag) {
            // The LAGs have different VIDs in the two views, so the member port is the link: tl
            // and l2 both have a member on this port, and the ingress ACL of l2 is g2. The LAG on
            // the other port would lead to g1.
            auto port = v.both(SAI_OBJECT_TYPE_PORT, {{"NULL", "NULL"}}, {{"NULL", "NULL"}});
            auto l1 = v.cur(SAI_OBJECT_TYPE_LAG, {{"SAI_LAG_ATTR_INGRESS_ACL", oidText(g1)}});
            auto l2 = v.cur(SAI_OBJECT_TYPE_LAG, {{"SAI_LAG_ATTR_INGRESS_ACL", oidText(g2)}});
            v.cur(SAI_OBJECT_TYPE_LAG_MEMBER,
                  {{"SAI_LAG_MEMBER_ATTR_LAG_ID", oidText(l1)},
                   {"SAI_LAG_MEMBER_ATTR_PORT_ID", oidText(vidOf(SAI_OBJECT_TYPE_PORT, 3))}});
            v.cur(SAI_OBJECT_TYPE_LAG_MEMBER,
                  {{"SAI_LAG_MEMBER_ATTR_LAG_ID", oidText(l2)}, {"SAI_LAG_MEMBER_ATTR_PORT_ID", oidText(port)}});
            auto tl = v.tmp(SAI_OBJECT_TYPE_LAG, {{"SAI_LAG_ATTR_INGRESS_ACL", oidText(tmpVid)}});
            v.tmp(SAI_OBJECT_TYPE_LAG_MEMBER,
                  {{"SAI_LAG_MEMBER_ATTR_LAG_ID", oidText(tl)}, {"SAI_LAG_MEMBER_ATTR_PORT_ID", oidText(port)}});
        } else {
            // The binding sits on the port itself here, and unlike the table rule this one accepts
            // egress as well as ingress.
            v.both(SAI_OBJECT_TYPE_PORT, {{binding, oidText(g2)}}, {{binding, oidText(tmpVid)}});
        }
        candidateVids = {g1, g2};
        expected = g2;
    };
    runCases({
        {"table through a port's ingress group", [&](Views& v) { expected = tables(v, ingress); },
         "found ACL table candidate"},
        {"table bound only through an egress group", [&](Views& v) { tables(v, egress); },
         "failed to find best candidate for ACL_TABLE using port"},
        {"table through the pre-matched group", [&](Views& v) { expected = tables(v, egress); },
         "using pre match ACL TABLE GROUP", preMatch},
        {"group through a port's ingress ACL", [&](Views& v) { groups(v, ingress, false); },
         "found ALC table group candidate"},
        {"group through a port's egress ACL", [&](Views& v) { groups(v, egress, false); },
         "found ALC table group candidate"},
        {"group through a LAG member's port", [&](Views& v) { groups(v, ingress, true); },
         "found best ACL table group match based on LAG ingress acl"},
        {"group bound nowhere",
         [&](Views& v) {
             // Groups that no port or LAG binds leave the rule without a path.
             candidateVids = {v.cur(SAI_OBJECT_TYPE_ACL_TABLE_GROUP), v.cur(SAI_OBJECT_TYPE_ACL_TABLE_GROUP)};
             tmpVid = v.tmp(SAI_OBJECT_TYPE_ACL_TABLE_GROUP);
         },
         "failed to find best candidate for ACL_TABLE_GROUP using port"},
    });
}

TEST(BufferAclRules, AclCountersByTableThenEntryPriorityThenListOrder) {
    const char* counterTable = "SAI_ACL_COUNTER_ATTR_TABLE_ID";
    sai_object_id_t table = 0;
    // counters c1, c2 in table a (a second table b when apart); current
    // entries give c1 priority 10 and c2 priority 20; the temporary entry
    // the priority given
    auto counters = [&](Views& v, bool sameTable, const char* priority) {
        table = v.both(SAI_OBJECT_TYPE_ACL_TABLE, {{"NULL", "NULL"}}, {{"NULL", "NULL"}});
        // Created in each case but used by c2 just when sameTable is false, which leaves c1 as the
        // single counter of the shared table.
        auto other = v.cur(SAI_OBJECT_TYPE_ACL_TABLE);
        auto c1 = v.cur(SAI_OBJECT_TYPE_ACL_COUNTER, {{counterTable, oidText(table)}});
        auto c2 = v.cur(SAI_OBJECT_TYPE_ACL_COUNTER, {{counterTable, oidText(sameTable ? table : other)}});
        // Entries are placed in the shared table whichever table their counter belongs to. In the
        // first case the temporary priority 20 thus agrees with the entry of c2, yet c1 must win
        // because c2 counts for another table.
        auto entry = [&](AsicView::TableDump& dump, sai_object_id_t counter, const char* prio) {
            v.add(dump, SAI_OBJECT_TYPE_ACL_ENTRY,
                  {{"SAI_ACL_ENTRY_ATTR_TABLE_ID", oidText(table)},
                   {"SAI_ACL_ENTRY_ATTR_PRIORITY", prio},
                   {"SAI_ACL_ENTRY_ATTR_ACTION_COUNTER", oidText(counter)}});
        };
        entry(v.current, c1, "10");
        entry(v.current, c2, "20");
        tmpVid = v.tmp(SAI_OBJECT_TYPE_ACL_COUNTER, {{counterTable, oidText(table)}});
        entry(v.temp, tmpVid, priority);
        // c2 comes first on purpose. Priority 10 must still give c1, while priority 30, which no
        // current entry has, falls back to the head of the list and gives c2.
        candidateVids = {c2, c1};
        return std::make_pair(c1, c2);
    };
    // Matching leaves the shared table at MATCHED, but the rule wants the temporary table FINAL
    // before it relies on it. The last case omits this step and finds nothing, although the
    // priority 10 would lead to c1.
    auto tableFinal = [&](Comparison& c) { c.temp->m_objectsByVid.at(table)->setObjectStatus(vexord::FINAL); };
    runCases({
        {"the one counter of the table", [&](Views& v) { expected = counters(v, false, "20").first; },
         "found best ACL counter match based on ACL table:", tableFinal},
        {"by the entry's priority", [&](Views& v) { expected = counters(v, true, "10").first; },
         "found best ACL counter match based on ACL entry field:", tableFinal},
        {"no entry agrees: first in list order", [&](Views& v) { expected = counters(v, true, "30").second; },
         "found best ACL counter match based on ACL table:", tableFinal},
        {"table not yet FINAL", [&](Views& v) { counters(v, true, "10"); },
         "failed to find best candidate for ACL_COUNTER using ACL table"},
    });
}

// These run compareViews from start to end, so the order in which objects are processed matters
// too, and not just the answer of a single rule.
TEST(NeighbourRules, WholeComparisonsKeepObjectsThatDifferOnlyThroughNeighbours) {
    struct Case {
        const char* name;
        // builds both views; returns the pairs (temporary, current) expected
        std::function<std::vector<std::pair<sai_object_id_t, sai_object_id_t>>(Views&)> build;
    } cases[] = {
        {"groups told apart by prefixes that two VRFs share",
         [](Views& v) {
             const Attrs ecmp{{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"}};
             auto vr1 = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 2);
             auto vr2 = v.both(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, {{"NULL", "NULL"}}, {{"NULL", "NULL"}});
             auto n1 = v.cur(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, ecmp), n2 = v.cur(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, ecmp);
             auto t1 = v.tmp(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, ecmp), t2 = v.tmp(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, ecmp);
             for (auto vr : {vr1, vr2}) {
                 v.route(v.current, vr, "10.1.0.0/16", n1);
                 v.route(v.current, vr, "10.2.0.0/16", n2);
                 v.route(v.temp, vr, "10.1.0.0/16", t2);
                 v.route(v.temp, vr, "10.2.0.0/16", t1);
             }
             return std::vector<std::pair<sai_object_id_t, sai_object_id_t>>{{t1, n2}, {t2, n1}};
         }},
        {"WRED profiles told apart by their queues",
         [](Views& v) {
             const char* wred = "SAI_QUEUE_ATTR_WRED_PROFILE_ID";
             auto w1 = v.cur(SAI_OBJECT_TYPE_WRED), w2 = v.cur(SAI_OBJECT_TYPE_WRED);
             auto t1 = v.tmp(SAI_OBJECT_TYPE_WRED), t2 = v.tmp(SAI_OBJECT_TYPE_WRED);
             // Crossed again: the first queue links w1 to t2 and the second links w2 to t1, so
             // pairing the profiles in VID order would be wrong.
             v.both(SAI_OBJECT_TYPE_QUEUE, {{wred, oidText(w1)}}, {{wred, oidText(t2)}});
             v.both(SAI_OBJECT_TYPE_QUEUE, {{wred, oidText(w2)}}, {{wred, oidText(t1)}});
             return std::vector<std::pair<sai_object_id_t, sai_object_id_t>>{{t1, w2}, {t2, w1}};
         }},
    };
    for (auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        Views v;
        v.both(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, {{"NULL", "NULL"}}, {{"NULL", "NULL"}});
        auto pairs = cs.build(v);
        Comparison c(v.current, v.temp);
        LogCapture log;
        c.logic->compareViews();
        // A random choice could hit the right pair by luck, so the test demands that none was
        // needed.
        EXPECT_FALSE(log.has("selecting at random"));
        // The views differ in VIDs alone. With the right pairs, the routes and queues point to the
        // same real objects as before and nothing is left to change on the switch.
        EXPECT_EQ(c.current->asicGetOperationsCount(), 0u);
        // The pairing is read from the RIDs: a temporary VID must now stand for the real object
        // behind its expected current partner.
        for (auto& p : pairs) EXPECT_EQ(c.temp->m_vidToRid.at(p.first), ridOf(p.second)) << oidText(p.first);
    }
}
