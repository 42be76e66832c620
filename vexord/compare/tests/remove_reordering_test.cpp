// The view's reordering of its queue against the plain walk it replaces:
// random reference graphs and random queues over many seeds must give the
// same order, the same log lines and the same errors.
#include "AsicView.h"
#include "LiteralRemoveReordering.h"
#include "RemoveReordering.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace compare_test;
using vexord::AsicOperation;
using vexord::AsicView;

namespace {

// A switch with a random reference graph of router interfaces, next hops,
// groups, members, routes and neighbours, and a random queue of creates,
// sets that move references, and removes of entries and of objects.
class RandomQueue {
public:
    // The lists start with the fixture's objects and grow in order of dependency: router
    // interfaces before next hops, groups and next hops before members and routes. So each list
    // drawn from here already has entries. All choices draw on the one generator, which makes a
    // seed give the same graph and queue again.
    RandomQueue(unsigned seed, int maxObjects, int operations) : m_rng(seed) {
        auto dump = m_s.dump;
        m_rifs = {m_s.rif};
        m_nextHops = {m_s.nh1, m_s.nh2};
        m_groups = {m_s.nhg};
        m_members = {m_s.member};
        m_routes = {m_s.route1, m_s.route2, m_s.routeGroup};
        m_neighbors = {m_s.neighbor};
        for (int i = pick(maxObjects); i > 0; --i) {
            auto rif = next(SAI_OBJECT_TYPE_ROUTER_INTERFACE);
            dump[dumpKey(SAI_OBJECT_TYPE_ROUTER_INTERFACE, oidText(rif))] = {
                {"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", oidText(m_s.vr)},
                {"SAI_ROUTER_INTERFACE_ATTR_PORT_ID", oidText(m_s.port)}};
            m_rifs.push_back(rif);
        }
        for (int i = pick(maxObjects); i > 0; --i) {
            auto nh = next(SAI_OBJECT_TYPE_NEXT_HOP);
            dump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(nh))] = nextHopAttrs(any(m_rifs));
            m_nextHops.push_back(nh);
        }
        for (int i = pick(maxObjects / 3 + 1); i > 0; --i) {
            auto g = next(SAI_OBJECT_TYPE_NEXT_HOP_GROUP);
            dump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, oidText(g))] = {
                {"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"}};
            m_groups.push_back(g);
        }
        for (int i = pick(maxObjects); i > 0; --i) {
            auto m = next(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER);
            dump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, oidText(m))] =
                memberAttrs(any(m_groups), any(m_nextHops));
            m_members.push_back(m);
        }
        for (int i = pick(maxObjects * 2); i > 0; --i) {
            std::string key = newRouteKey();
            dump[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, key)] = {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(target())}};
            m_routes.push_back(key);
        }
        for (int i = pick(maxObjects); i > 0; --i) {
            std::string key = neighborKeyText(m_s.sw, any(m_rifs), "198.51.100." + std::to_string(++m_hosts % 250));
            // Host numbers can meet a neighbour that is there already. Recording its key twice
            // would make a second remove look for an entry that is gone.
            if (dump.count(dumpKey(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, key))) continue;
            dump[dumpKey(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, key)] = {
                {"SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS", "02:00:00:00:00:02"}};
            m_neighbors.push_back(key);
        }
        m_view = std::make_unique<AsicView>(dump);
        SmallSwitch::giveRids(*m_view);
        for (int i = 0; i < operations; ++i) step();
    }

    AsicView& view() { return *m_view; }

private:
    // Both ends are included: pick(12) gives 0 to 12. For zero or less it returns 0 and draws no
    // random number.
    int pick(int upTo) { return upTo <= 0 ? 0 : static_cast<int>(m_rng() % static_cast<unsigned>(upTo + 1)); }
    template <typename T>
    const T& any(const std::vector<T>& v) {
        // The list must not be empty, as the remainder by zero is undefined. The reference is good
        // until the list next changes.
        return v[m_rng() % v.size()];
    }
    // The index only goes up, so a VID is not given out twice, not even after its object was
    // removed.
    sai_object_id_t next(sai_object_type_t type) { return vidOf(type, ++m_index); }
    std::string newRouteKey() {
        ++m_prefixes;
        return routeKeyText(
            m_s.sw, m_s.vr,
            "10." + std::to_string(m_prefixes / 256) + "." + std::to_string(m_prefixes % 256) + ".0/24");
    }
    sai_object_id_t target() {
        // One time in five the null id and one in five a group; otherwise a next hop, which is
        // also taken when no group is left. With no next hop left the null id is returned.
        switch (m_rng() % 5) {
            case 0:
                return SAI_NULL_OBJECT_ID;
            case 1:
                if (!m_groups.empty()) return any(m_groups);
                break;
            default:
                break;
        }
        return m_nextHops.empty() ? SAI_NULL_OBJECT_ID : any(m_nextHops);
    }
    static std::map<std::string, std::string> nextHopAttrs(sai_object_id_t rif) {
        return {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.9"},
                {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oidText(rif)}};
    }
    static std::map<std::string, std::string> memberAttrs(sai_object_id_t group, sai_object_id_t nextHop) {
        return {{"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID", oidText(group)},
                {"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID", oidText(nextHop)}};
    }
    void giveRid(sai_object_id_t vid) {
        m_view->m_vidToRid[vid] = vid ^ 0x5a5a0000ULL;
        m_view->m_ridToVid[vid ^ 0x5a5a0000ULL] = vid;
    }
    void create(const std::shared_ptr<vexord::SaiObj>& obj) {
        m_view->asicCreateObject(obj);
        if (obj->isOidObject()) giveRid(obj->getVid());
    }
    // Removes one unreferenced object of the list, if there is one.
    bool removeUnreferenced(std::vector<sai_object_id_t>& vids) {
        std::vector<size_t> free;
        for (size_t i = 0; i < vids.size(); ++i)
            if (m_view->getVidReferenceCount(vids[i]) == 0) free.push_back(i);
        // Nothing is queued in this case, and the false result lets the caller try another list.
        if (free.empty()) return false;
        size_t i = any(free);
        m_view->asicRemoveObject(m_view->m_objectsByVid.at(vids[i]));
        vids.erase(vids.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    void removeEntry(std::vector<std::string>& keys, AsicView::ObjectMap& entries) {
        if (keys.empty()) return;
        size_t i = m_rng() % keys.size();
        // Nothing refers to a route or a neighbour, so no reference count is checked. The key is
        // erased after its use, which keeps the list equal to what the view still holds.
        m_view->asicRemoveObject(entries.at(keys[i]));
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // A step may find its list empty and queue nothing, so the operations given to the constructor
    // are an upper limit on the queue's length.
    void step() {
        switch (m_rng() % 12) {
            case 0: {
                auto nh = next(SAI_OBJECT_TYPE_NEXT_HOP);
                create(makeOidObject(nh, nextHopAttrs(any(m_rifs))));
                m_nextHops.push_back(nh);
                break;
            }
            case 1: {
                if (m_groups.empty() || m_nextHops.empty()) break;
                auto m = next(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER);
                create(makeOidObject(m, memberAttrs(any(m_groups), any(m_nextHops))));
                m_members.push_back(m);
                break;
            }
            case 2: {
                std::string key = newRouteKey();
                create(makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, key,
                                  {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(target())}}));
                m_routes.push_back(key);
                break;
            }
            case 3:
            case 4:
                if (m_routes.empty()) break;
                // Moving a route takes a reference from the old target and gives it to the new
                // one. This is how a next hop or a group becomes free for a later remove, which
                // then has to stay behind this set.
                m_view->asicSetAttribute(
                    m_view->m_routeEntries.at(any(m_routes)),
                    std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(target())));
                break;
            case 5:
                if (m_members.empty() || m_nextHops.empty()) break;
                m_view->asicSetAttribute(m_view->m_objectsByVid.at(any(m_members)),
                                         std::make_shared<vexord::SaiAttr>("SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID",
                                                                           oidText(any(m_nextHops))));
                break;
            case 6:
                removeEntry(m_routes, m_view->m_routeEntries);
                break;
            case 7:
                removeEntry(m_neighbors, m_view->m_neighborEntries);
                break;
            case 8:
            case 9:
                // Members go first because they hold next hops and groups. The conditions stop at
                // the first list that yields an object, so a step removes one at most.
                if (!removeUnreferenced(m_members) && !removeUnreferenced(m_nextHops)) removeUnreferenced(m_groups);
                break;
            case 10:
                removeUnreferenced(m_rifs);
                break;
            default:
                // rarely an operation refused half way, which still takes its id
                if (m_rng() % 3 == 0) {
                    // The router interface gets a VID but is never created, so the next hop refers
                    // to nothing and the create throws. The next hop is not recorded in the list.
                    // With one step in twelve and one in three of those, about one step in 36 ends
                    // here, and leaves a gap in the operation ids.
                    auto orphan = makeOidObject(next(SAI_OBJECT_TYPE_NEXT_HOP),
                                                nextHopAttrs(next(SAI_OBJECT_TYPE_ROUTER_INTERFACE)));
                    EXPECT_NE(throwText([&] { m_view->asicCreateObject(orphan); }), "");
                } else {
                    auto g = next(SAI_OBJECT_TYPE_NEXT_HOP_GROUP);
                    create(makeOidObject(g, {{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_ECMP"}}));
                    m_groups.push_back(g);
                }
                break;
        }
    }

    std::mt19937 m_rng;
    SmallSwitch m_s;
    std::unique_ptr<AsicView> m_view;
    // These mirror what is alive in the view; a create or a remove has to change both.
    std::vector<sai_object_id_t> m_rifs, m_nextHops, m_groups, m_members;
    std::vector<std::string> m_routes, m_neighbors;
    uint64_t m_index = 1000;
    int m_prefixes = 0;
    int m_hosts = 0;
};

std::vector<int32_t> ids(const std::vector<AsicOperation>& ops) {
    std::vector<int32_t> out;
    for (const auto& op : ops) out.push_back(op.m_opId);
    return out;
}

struct Outcome {
    std::vector<int32_t> order;
    std::string error;
    std::vector<std::string> lines;
};

Outcome run(const std::function<std::vector<AsicOperation>()>& reorder) {
    Outcome out;
    LogCapture log;
    // When reorder throws, order stays empty and the text is kept, so failures can be compared
    // like results.
    out.error = throwText([&] { out.order = ids(reorder()); });
    // the timer line carries the time taken
    for (const auto& line : log.lines())
        if (line.find(" took ") == std::string::npos) out.lines.push_back(line);
    return out;
}

void expectSameAsLiteral(AsicView& view) {
    // Both read the same view one after the other, so neither may change the queue or the
    // reference counts.
    Outcome literal = run([&] { return literal::asicGetWithOptimizedRemoveOperations(view); });
    Outcome fast = run([&] { return view.asicGetWithOptimizedRemoveOperations(); });
    EXPECT_EQ(fast.order, literal.order);
    EXPECT_EQ(fast.error, literal.error);
    EXPECT_EQ(fast.lines, literal.lines);
    // every operation comes out exactly once
    if (literal.error.empty()) {
        EXPECT_EQ(fast.order.size(), view.asicGetOperationsCount());
    }
}

}  // namespace

TEST(RemoveReordering, SameAsThePlainWalkOverManySeeds) {
    size_t objectRemoves = 0, entryRemoves = 0, total = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The length runs from 20 to 139: seed 1 gives 21 steps, seed 119 gives 139 and seed 120
        // starts at 20 again.
        RandomQueue q(seed, 12, 20 + static_cast<int>(seed % 120));
        expectSameAsLiteral(q.view());
        total += q.view().asicGetOperationsCount();
        for (const auto& op : vexord::AsicViewInspector::operations(q.view())) objectRemoves += op.m_isRemove;
        entryRemoves += vexord::AsicViewInspector::nonObjectIdRemoves(q.view()).size();
        if (::testing::Test::HasFailure()) break;
    }
    // the queues were not trivial
    EXPECT_GT(total, 10000u);
    EXPECT_GT(objectRemoves, 1000u);
    EXPECT_GT(entryRemoves, 1000u);
}

TEST(RemoveReordering, SameAsThePlainWalkOnLongQueues) {
    for (unsigned seed = 1000; seed < 1004; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // With 200 the fixture gets up to 400 more routes, and the prefixes can pass 255 into the
        // second octet.
        RandomQueue q(seed, 200, 3000);
        expectSameAsLiteral(q.view());
    }
}

TEST(RemoveReordering, RemoveOfAnEntryAmongObjectOperationsIsRefused) {
    auto entry = std::make_shared<vexord::OperationEntry>("SAI_OBJECT_TYPE_ROUTE_ENTRY:{}", "remove",
                                                          std::vector<std::pair<std::string, std::string>>{});
    std::vector<AsicOperation> ops = {AsicOperation(1, 0x10, false, entry), AsicOperation(2, 0, true, entry)};
    // The second operation is a remove without an object VID, which belongs in the separate list
    // of entry removes. The whole call is refused: the first operation, though valid, is not
    // returned either.
    auto r = vexord::reorderRemoveOperations({}, ops, {});
    EXPECT_EQ(r.error, vexord::RemoveReorderResult::NON_OBJECT_ID_REMOVE);
    EXPECT_TRUE(r.operations.empty());

    // an id of no operation is not found, whatever its value
    std::vector<AsicOperation> removes = {AsicOperation(1, 0x10, true, entry)};
    for (int32_t id : {-5, 0, 2, 1 << 30}) {
        // The map says after which operation 0x10 lost its last reference. The only id in the
        // queue is 1, so the values test below the range, just past it and far beyond it, where
        // use as an index would leave the list.
        auto missing = vexord::reorderRemoveOperations({}, removes, {{0x10, id}});
        EXPECT_EQ(missing.error, vexord::RemoveReorderResult::RELEASER_NOT_FOUND) << id;
        EXPECT_EQ(missing.errorVid, 0x10u);
    }
}
