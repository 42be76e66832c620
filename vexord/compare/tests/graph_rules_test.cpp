// The best-match rules through neighbouring objects: each rule's sources in
// their order, its answer from the candidates given, its log line, and the
// errors of a broken path; then whole comparisons that only these rules can
// decide without a random draw.
#include "BestCandidateFinder.h"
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
    AsicView::TableDump current, temp;
    uint64_t next = 100;

    Views() {
        SmallSwitch s;
        current = temp = s.dump;
    }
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
    sai_object_id_t both(sai_object_type_t type, const Attrs& curAttrs, const Attrs& tmpAttrs) {
        sai_object_id_t vid = vidOf(type, next++);
        current[dumpKey(type, oidText(vid))] = curAttrs;
        temp[dumpKey(type, oidText(vid))] = tmpAttrs;
        return vid;
    }
    void route(AsicView::TableDump& dump, sai_object_id_t vr, const std::string& prefix, sai_object_id_t nh) {
        dump[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeKeyText(vidOf(SAI_OBJECT_TYPE_SWITCH, 1), vr, prefix))] = {
            {"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(nh)}};
    }
};

struct RuleCase {
    const char* name;
    std::function<void(Views&)> build;  // sets tmpVid, candidates, expected
    std::string line;                   // the rule's last log line
    std::function<void(Comparison&)> adjust = nullptr;
};

sai_object_id_t tmpVid;
std::vector<sai_object_id_t> candidateVids;
sai_object_id_t expected;

void runCases(const std::vector<RuleCase>& cases) {
    for (auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        Views v;
        tmpVid = expected = SAI_NULL_OBJECT_ID;
        candidateVids.clear();
        cs.build(v);
        Comparison c(v.current, v.temp);
        c.logic->matchOids(*c.current, *c.temp);
        if (cs.adjust) cs.adjust(c);
        std::vector<CandidateScore> candidates;
        for (auto vid : candidateVids) candidates.push_back({0, c.current->m_objectsByVid.at(vid)});
        BestCandidateFinder finder(*c.current, *c.temp, c.sw);

        LogCapture log;
        auto found =
            finder.findCurrentBestMatchForGenericObjectUsingGraph(c.temp->m_objectsByVid.at(tmpVid), candidates);
        EXPECT_EQ(found ? found->getVid() : SAI_NULL_OBJECT_ID, expected)
            << oidText(found ? found->getVid() : 0) << " instead of " << oidText(expected);
        EXPECT_TRUE(log.has(cs.line)) << "no line: " << cs.line;
    }
}

const char* kTrapType = "SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE";
const char* kTrapGroup = "SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP";

}  // namespace

TEST(NeighbourRules, HostifTrapGroupsAndPolicers) {
    // two current groups alike but for their VIDs, each carrying one trap
    auto trapGroups = [](Views& v, bool reversed) {
        auto g1 = v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP), g2 = v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP);
        v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_BGP"}, {kTrapGroup, oidText(g1)}});
        v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_LLDP"}, {kTrapGroup, oidText(g2)}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP);
        v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_LLDP"}, {kTrapGroup, oidText(tmpVid)}});
        candidateVids = reversed ? std::vector<sai_object_id_t>{g2, g1} : std::vector<sai_object_id_t>{g1, g2};
        expected = g2;
    };
    auto policers = [](Views& v, bool withTrap) {
        auto p1 = v.cur(SAI_OBJECT_TYPE_POLICER), p2 = v.cur(SAI_OBJECT_TYPE_POLICER);
        auto g1 = v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, {{"SAI_HOSTIF_TRAP_GROUP_ATTR_POLICER", oidText(p1)}});
        auto g2 = v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, {{"SAI_HOSTIF_TRAP_GROUP_ATTR_POLICER", oidText(p2)}});
        v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_BGP"}, {kTrapGroup, oidText(g1)}});
        v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_LLDP"}, {kTrapGroup, oidText(g2)}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_POLICER);
        auto tg = v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, {{"SAI_HOSTIF_TRAP_GROUP_ATTR_POLICER", oidText(tmpVid)}});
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
        for (int i = 0; i < 3; i++)
            ports.push_back(v.both(SAI_OBJECT_TYPE_PORT, {{"NULL", "NULL"}}, {{"NULL", "NULL"}}));
        auto l1 = v.cur(SAI_OBJECT_TYPE_LAG), l2 = v.cur(SAI_OBJECT_TYPE_LAG);
        v.cur(SAI_OBJECT_TYPE_LAG_MEMBER, {{lagId, oidText(l1)}, {portId, oidText(ports[0])}});
        v.cur(SAI_OBJECT_TYPE_LAG_MEMBER, {{lagId, oidText(l2)}, {portId, oidText(ports[1])}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_LAG);
        for (int p : memberPorts)
            v.tmp(SAI_OBJECT_TYPE_LAG_MEMBER, {{lagId, oidText(tmpVid)}, {portId, oidText(ports[p])}});
        candidateVids = {l1, l2};
        return std::make_pair(l1, l2);
    };
    runCases({
        {"member on port 2", [&](Views& v) { expected = lags(v, {1}).second; }, "found best candidate for temp LAG"},
        {"first member's port in no current member, though the second's is",
         [&](Views& v) {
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
    auto loopback = Attrs{{rifType, "SAI_ROUTER_INTERFACE_TYPE_LOOPBACK"}};
    // two current loopbacks, each the underlay (or overlay) of a tunnel;
    // the temporary tunnel names the temporary loopback
    auto tunnels = [=](Views& v, bool bySource, const char* side) {
        auto r1 = v.cur(SAI_OBJECT_TYPE_ROUTER_INTERFACE, loopback);
        auto r2 = v.cur(SAI_OBJECT_TYPE_ROUTER_INTERFACE, loopback);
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
             tunnels(v, true, under);
             expected = SAI_NULL_OBJECT_ID;
             tmpVid = v.tmp(SAI_OBJECT_TYPE_ROUTER_INTERFACE, {{rifType, "SAI_ROUTER_INTERFACE_TYPE_PORT"}});
         },
         "is not LOOPBACK"},
        {"no tunnel",
         [&](Views& v) {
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
    sai_object_id_t matchedMap = SAI_NULL_OBJECT_ID;
    // the map of vlan 20 is m2 (and m1 too, by a later entry)
    auto maps = [&](Views& v) {
        auto m1 = v.cur(SAI_OBJECT_TYPE_TUNNEL_MAP), m2 = v.cur(SAI_OBJECT_TYPE_TUNNEL_MAP);
        v.cur(SAI_OBJECT_TYPE_TUNNEL_MAP_ENTRY, {{map, oidText(m2)}, {vlan, "20"}});
        v.cur(SAI_OBJECT_TYPE_TUNNEL_MAP_ENTRY, {{map, oidText(m1)}, {vlan, "20"}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_TUNNEL_MAP);
        v.tmp(SAI_OBJECT_TYPE_TUNNEL_MAP_ENTRY, {{map, oidText(tmpVid)}, {vlan, "20"}});
        candidateVids = {m1, m2};
        matchedMap = m2;
        return std::make_pair(m1, m2);
    };
    const char* wredId = "SAI_QUEUE_ATTR_WRED_PROFILE_ID";
    auto wred = [&](Views& v, bool queueMatched) {
        auto w1 = v.cur(SAI_OBJECT_TYPE_WRED), w2 = v.cur(SAI_OBJECT_TYPE_WRED);
        v.both(SAI_OBJECT_TYPE_QUEUE, {{wredId, oidText(w1)}}, {{"NULL", "NULL"}});
        tmpVid = v.tmp(SAI_OBJECT_TYPE_WRED);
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
    v.cur(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapGroup, oidText(g)}});
    auto tg = v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP);
    auto trap =
        v.tmp(SAI_OBJECT_TYPE_HOSTIF_TRAP, {{kTrapType, "SAI_HOSTIF_TRAP_TYPE_LLDP"}, {kTrapGroup, oidText(tg)}});
    auto tmpRif = v.tmp(SAI_OBJECT_TYPE_ROUTER_INTERFACE);
    Comparison c(v.current, v.temp);
    c.logic->matchOids(*c.current, *c.temp);
    BestCandidateFinder finder(*c.current, *c.temp, c.sw);
    std::vector<CandidateScore> none;
    (void)trap;

    // the current trap lacks its type; the temporary interface its type
    auto text = throwText([&] { finder.findCurrentBestMatchForHostifTrapGroup(c.temp->m_objectsByVid.at(tg), none); });
    EXPECT_NE(
        text.find("object " + oidText(c.current->getObjectsByObjectType(SAI_OBJECT_TYPE_HOSTIF_TRAP)[0]->getVid()) +
                  " has no attribute " + std::to_string(SAI_HOSTIF_TRAP_ATTR_TRAP_TYPE)),
        std::string::npos)
        << text;
    EXPECT_NE(throwText([&] {
                  finder.findCurrentBestMatchForRouterInterface(c.temp->m_objectsByVid.at(tmpRif), none);
              }).find("has no attribute"),
              std::string::npos);
    // nothing was queued on the way
    EXPECT_EQ(c.current->asicGetOperationsCount(), 0u);
    EXPECT_EQ(c.temp->asicGetOperationsCount(), 0u);
}
