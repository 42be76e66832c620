// The library's engine against the standalone oracle: over seeded routed
// view pairs, compared alike and seeded alike, both fail or both queue the
// same operations, text and order.
#include "OracleEngine.h"
#include "TestSwitch.h"
#include "ViewFixture.h"
#include "ViewGenerator.h"

#include <gtest/gtest.h>

using namespace compare_test;

namespace {

// The number of operations both queued.
size_t expectSameQueue(const GeneratedViews& g, uint32_t seed, const std::set<sai_object_type_t>& breakTypes = {}) {
    Comparison c(g.makeSwitch(), g.current, g.temp);
    for (auto type : breakTypes) c.breakConfig->insert(type);
    c.restart(g.initViewRemovedVids, seed);
    std::string error = throwText([&] { c.logic->compareViews(); });
    auto oracle = oracleCompare(g.makeSwitch(), g.current, g.temp, g.initViewRemovedVids, seed, breakTypes);
    EXPECT_EQ(error, "");
    EXPECT_EQ(oracle.error, "");
    if (!error.empty() || !oracle.error.empty()) return 0;
    auto lines = queueLines(*c.current);
    size_t at = 0;
    while (at < lines.size() && at < oracle.operations.size() && lines[at] == oracle.operations[at]) at++;
    EXPECT_EQ(lines, oracle.operations) << "first difference at operation " << at << " of " << lines.size();
    return lines.size();
}

}  // namespace

TEST(OracleDifferential, RealisticViewsQueueAlike) {
    for (uint32_t seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Every other seed removes group members before their replacements.
        std::set<sai_object_type_t> breakTypes;
        if (seed % 2 == 0) breakTypes = {SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER};
        EXPECT_GT(expectSameQueue(realisticViews(seed, 120 + 40 * seed), seed, breakTypes), 0u);
        if (HasFailure()) break;
    }
}

TEST(OracleDifferential, ScaledViewsQueueAlike) {
    uint32_t seed = 1;
    for (bool twoVrfs : {false, true}) {
        for (bool churn : {false, true}) {
            SCOPED_TRACE(std::string(twoVrfs ? "two VRFs" : "unique") + (churn ? ", churn" : ", renumber"));
            size_t queued = expectSameQueue(scaledViews(seed, {200, twoVrfs, churn}), seed);
            // Only the same content renumbered with each prefix once needs
            // no operation.
            EXPECT_EQ(queued == 0, !twoVrfs && !churn) << queued;
            // A next hop moved to another address takes its group members
            // with it: the old ones go before the new ones come.
            if (churn)
                expectSameQueue(scaledViews(seed, {200, twoVrfs, churn}), seed,
                                {SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER});
            seed++;
        }
    }
}
