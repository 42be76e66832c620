// Seeded pairs of views of one switch, with the switch model's data: a
// current view as the ASIC holds it and a temporary view as a client that
// re-created its objects under new VIDs, with some churn, would build it.
#pragma once

#include "AsicView.h"
#include "TestSwitch.h"

#include <cstdint>
#include <memory>
#include <set>

namespace compare_test {

struct GeneratedViews {
    vexord::AsicView::TableDump current;
    vexord::AsicView::TableDump temp;

    // What the switch model knows: the live VID/RID pairs of the current
    // view, the RIDs and VIDs it discovered, its default objects.
    sai_object_id_t switchVid = SAI_NULL_OBJECT_ID;
    std::unordered_map<sai_object_id_t, sai_object_id_t> vidToRid;
    std::set<sai_object_id_t> discoveredRids;
    std::set<sai_object_id_t> coldBootVids;
    std::map<sai_attr_id_t, sai_object_id_t> defaultAttrRids;

    std::set<sai_object_id_t> initViewRemovedVids;

    // A switch model over the data above.
    std::shared_ptr<TestSwitch> makeSwitch() const;
};

// A few objects of each kind drawn from tiny pools of values, so that many
// candidates tie and the comparison falls back on its heuristic and on
// random draws: routers, interfaces, next hops, groups with members, routes,
// neighbours, LAGs with members and ACL entries.
GeneratedViews tieRichViews(uint32_t seed);

// A data-centre router: ports, a few VRFs, one router interface per port,
// neighbours and next hops behind them, ECMP groups with members, and the
// given number of routes (one or two VRFs per prefix); the temporary view
// renumbers what the client created and churns routes, next hops,
// neighbours and group members.
GeneratedViews realisticViews(uint32_t seed, size_t routes);

// The benchmark's router: 64 ports with a router interface each, a few
// VRFs, routes/10 next hops with their neighbours, routes/20 groups of four
// members and the routes, each prefix in one VRF or every prefix in two.
// The temporary view renumbers all the client made and, with churn,
// re-points 10% of the routes, removes 5%, adds 5% and moves 1% of the next
// hops to another address.
struct ScaledShape {
    size_t routes;
    bool twoVrfs;
    bool churn;
};
GeneratedViews scaledViews(uint32_t seed, const ScaledShape& shape);

// One ACL table of the given number of entries, each with a priority of its
// own and a counter of its own, all renumbered in the temporary view.
GeneratedViews aclViews(uint32_t seed, size_t entries);

}  // namespace compare_test
