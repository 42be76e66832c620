// The library's engine against the literal one: over many seeded view pairs,
// seeded alike, both queue the same operations in the same order, leave
// every object in the same status, end with the same ID maps and draw
// rand() as many times.
#include "TestSwitch.h"
#include "ViewFixture.h"
#include "ViewGenerator.h"

#include <gtest/gtest.h>
#include <sai_serialize.h>

#include <cstdlib>

using namespace compare_test;
using vexord::AsicView;

namespace {

using IdMap = std::map<sai_object_id_t, sai_object_id_t>;

struct Outcome {
    std::string error;
    std::vector<std::string> operations, optimised;
    std::map<std::string, int> currentStatus, tempStatus;
    IdMap currentVidToRid, currentRidToVid, tempVidToRid, tempRidToVid, preMatch;
    std::map<sai_object_type_t, std::map<std::string, std::string>> currentEntries, tempEntries;
    int draws = 0;

    bool operator==(const Outcome& o) const {
        return std::tie(error, operations, optimised, currentStatus, tempStatus, currentVidToRid, currentRidToVid,
                        tempVidToRid, tempRidToVid, preMatch, currentEntries, tempEntries,
                        draws) == std::tie(o.error, o.operations, o.optimised, o.currentStatus, o.tempStatus,
                                           o.currentVidToRid, o.currentRidToVid, o.tempVidToRid, o.tempRidToVid,
                                           o.preMatch, o.currentEntries, o.tempEntries, o.draws);
    }
};

std::vector<std::string> lines(const std::vector<vexord::AsicOperation>& ops) {
    std::vector<std::string> out;
    for (auto& op : ops) {
        std::string line = std::get<1>(*op.m_entry) + " " + std::get<0>(*op.m_entry);
        for (auto& a : std::get<2>(*op.m_entry)) line += " " + a.first + "=" + a.second;
        out.push_back(line);
    }
    return out;
}

std::map<std::string, int> statuses(const AsicView& view) {
    std::map<std::string, int> out;
    for (auto& kv : view.m_allObjects) out[kv.first] = kv.second->getObjectStatus();
    return out;
}

template <typename Map>
IdMap ordered(const Map& m) {
    return IdMap(m.begin(), m.end());
}

// How many values the generator seeded with seed gave before next.
int drawsBefore(uint32_t seed, int next) {
    srand(seed);
    for (int n = 0; n < 1000000; n++)
        if (rand() == next) return n;
    return -1;
}

// Break before make for more types the higher the level: none, members and
// routes, then next hops, then groups, whose removal goes through the
// objects that hold them (and may be refused).
Outcome run(const GeneratedViews& g, uint32_t seed, bool literal, int breakLevel) {
    Comparison c(g.makeSwitch(), g.current, g.temp);
    if (breakLevel > 0) {
        c.breakConfig->insert(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER);
        c.breakConfig->insert(SAI_OBJECT_TYPE_LAG_MEMBER);
        c.breakConfig->insert(SAI_OBJECT_TYPE_ROUTE_ENTRY);
    }
    if (breakLevel > 1) c.breakConfig->insert(SAI_OBJECT_TYPE_NEXT_HOP);
    if (breakLevel > 2) c.breakConfig->insert(SAI_OBJECT_TYPE_NEXT_HOP_GROUP);
    c.restart(g.initViewRemovedVids, seed, literal);

    Outcome o;
    o.error = throwText([&] { c.logic->compareViews(); });
    o.draws = drawsBefore(seed, rand());
    o.operations = lines(c.current->asicGetOperations());
    if (o.error.empty()) o.optimised = lines(c.current->asicGetWithOptimizedRemoveOperations());
    o.currentStatus = statuses(*c.current);
    o.tempStatus = statuses(*c.temp);
    o.currentVidToRid = ordered(c.current->m_vidToRid);
    o.currentRidToVid = ordered(c.current->m_ridToVid);
    o.tempVidToRid = ordered(c.temp->m_vidToRid);
    o.tempRidToVid = ordered(c.temp->m_ridToVid);
    o.preMatch = ordered(c.temp->m_preMatchMap);
    for (auto& kv : c.current->m_nonObjectIdMap) o.currentEntries[kv.first].insert(kv.second.begin(), kv.second.end());
    for (auto& kv : c.temp->m_nonObjectIdMap) o.tempEntries[kv.first].insert(kv.second.begin(), kv.second.end());
    return o;
}

void expectSameOutcome(const GeneratedViews& g, uint32_t seed, int breakLevel) {
    auto fast = run(g, seed, false, breakLevel);
    auto literal = run(g, seed, true, breakLevel);
    EXPECT_EQ(fast.error, literal.error);
    EXPECT_EQ(fast.draws, literal.draws);
    EXPECT_EQ(fast.operations, literal.operations);
    EXPECT_EQ(fast.optimised, literal.optimised);
    EXPECT_EQ(fast.currentStatus, literal.currentStatus);
    EXPECT_EQ(fast.tempStatus, literal.tempStatus);
    EXPECT_TRUE(fast == literal) << "ID maps differ";
}

// Lines of the rules through neighbouring objects that the tie-rich views
// reach (the others are mostly decided earlier, by the pre-match map).
const char* const kRuleLines[] = {
    "found best HOSTIF TRAP GROUP",
    "found best POLICER",
    "found best ROUTER_INTERFACE",
    "found best TUNNEL MAP",
    "Found NHG candidate",
    "found best ACL counter match",
    "failed to find best candidate for WRED",
    "failed to find temporary LAG member",
};

}  // namespace

TEST(Differential, TieRichViews) {
    // the tie-rich views must reach the random draws and the rules through
    // neighbouring objects, or the count proves nothing
    int drawn = 0;
    std::map<std::string, size_t> reached;
    for (uint32_t seed = 1; seed <= 400; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto g = tieRichViews(seed);
        expectSameOutcome(g, seed, static_cast<int>(seed % 4));
        LogCapture log;
        drawn += run(g, seed, false, 0).draws;
        for (auto& line : log.lines()) {
            for (const char* rule : kRuleLines)
                if (line.find(rule) != std::string::npos) reached[rule]++;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(drawn, 0);
    for (const char* rule : kRuleLines) EXPECT_GT(reached[rule], 0u) << rule;
}

TEST(Differential, RealisticViews) {
    for (uint32_t seed = 1; seed <= 8; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectSameOutcome(realisticViews(seed, 800), seed, static_cast<int>(seed % 4));
        if (HasFailure()) break;
    }
}

TEST(Differential, ScaledViewsWithManyLikeGroups) {
    // Groups alike in every attribute, told apart through routes, counts
    // and draws, while churn re-points, adds and removes their users; once
    // with the finder's examination logged, which examines every object.
    for (uint32_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto g = scaledViews(seed, {600, seed % 2 == 0, seed % 3 != 0});
        expectSameOutcome(g, seed, static_cast<int>(seed % 4));
        if (seed == 1) {
            LogCapture log;
            auto logged = run(g, seed, false, 1);
            EXPECT_TRUE(log.has("will use heuristic"));
            EXPECT_TRUE(logged == run(g, seed, true, 1));
        }
        if (HasFailure()) break;
    }
}
