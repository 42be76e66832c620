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

}  // namespace compare_test
