// A second apply-view comparison written step by step from the rules, with
// plain containers: no index, no cache, reference counts taken by walking
// the view. It shares nothing with the library's engine beyond the parsing
// of attribute values and the metadata, so that a fault in the library's
// loading, matching, transitions or queue shows as a different queue. Slow
// by design; it knows the object types of routed views (switch, ports,
// routers, interfaces, next hops, groups and members, routes, neighbours)
// and throws for a rule it lacks.
#pragma once

#include "AsicView.h"

#include <SaiSwitchInterface.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace compare_test {

struct OracleResult {
    // Empty when the comparison went through.
    std::string error;
    // The queue as it will run before removes are reordered: entry removes
    // first, then the rest in queue order; one line per operation, "create
    // TYPE:key a=v ..." (attributes sorted), "set TYPE:key a=v" or "remove
    // TYPE:key".
    std::vector<std::string> operations;
};

OracleResult oracleCompare(const std::shared_ptr<vexord::SaiSwitchInterface>& sw,
                           const vexord::AsicView::TableDump& current, const vexord::AsicView::TableDump& temp,
                           const std::set<sai_object_id_t>& initViewRemovedVids, uint32_t seed,
                           const std::set<sai_object_type_t>& breakBeforeMake = {});

// The library's queue in the same form.
std::vector<std::string> queueLines(const vexord::AsicView& current);

}  // namespace compare_test
