// The operation queue: what each queue operation does to the view, what it
// records, and the executor's order of the queue.
#include "AsicView.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>
#include <sai_serialize.h>

#include <algorithm>

using namespace compare_test;
using vexord::AsicOperation;
using vexord::AsicView;
using vexord::AsicViewInspector;

namespace {

// Gives each test a fresh view built from the small switch's dump, with RIDs assigned, so
// operation ids start at 1 in every test. The tests drive the view through its create, set and
// remove calls and then read the reference counts, the queues and the order handed to the
// executor.
class Queue : public ::testing::Test {
protected:
    Queue() : view(s.dump) { SmallSwitch::giveRids(view); }

    // Looks up with at(), which throws once the object has left the view. A test that needs an
    // object after its removal must fetch the pointer first. The same holds for route().
    std::shared_ptr<vexord::SaiObj> obj(sai_object_id_t vid) { return view.m_objectsByVid.at(vid); }
    std::shared_ptr<vexord::SaiObj> route(const std::string& key) { return view.m_routeEntries.at(key); }
    std::shared_ptr<vexord::SaiAttr> nextHopOf(sai_object_id_t target) {
        return std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(target));
    }
    // Each call refers to s.rif, so creating the result raises that interface's reference count by
    // one. The address is the same each time; only the index keeps two new next hops apart.
    std::shared_ptr<vexord::SaiObj> newNextHop(uint64_t index) {
        return makeOidObject(vidOf(SAI_OBJECT_TYPE_NEXT_HOP, index),
                             {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                              {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.50"},
                              {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oidText(s.rif)}});
    }
    // Reduces a queue to its operation ids. Ids are handed out in call order, so the resulting
    // list shows directly how a reordering moved the operations.
    static std::vector<int32_t> ids(const std::vector<AsicOperation>& ops) {
        std::vector<int32_t> out;
        for (const auto& op : ops) out.push_back(op.m_opId);
        return out;
    }

    // Must stay declared before view: members are constructed in declaration order, and view's
    // initialiser reads s.dump.
    SmallSwitch s;
    AsicView view;
};

}  // namespace

TEST_F(Queue, CreateRegistersAndBindsLinks) {
    auto nh = newNextHop(40);
    sai_object_id_t vid = nh->getVid();
    view.asicCreateObject(nh);
    // A created object has to appear in every lookup map at once, under its key text, its VID and
    // its type.
    EXPECT_EQ(view.m_allObjects.at(oidText(vid)), nh);
    EXPECT_EQ(view.m_oidObjects.at(oidText(vid)), nh);
    EXPECT_EQ(view.m_objectsByVid.at(vid), nh);
    EXPECT_EQ(view.m_objectsByType.at(SAI_OBJECT_TYPE_NEXT_HOP).at(oidText(vid)), nh);
    // Zero means known but not yet referenced. The VID needs this entry before another object can
    // refer to it; binding to a VID without one throws, as the refused-operations test shows.
    EXPECT_EQ(view.getVidReferenceCount(vid), 0);
    // The interface had three references in the dump, and the new next hop's attribute adds the
    // fourth.
    EXPECT_EQ(view.getVidReferenceCount(s.rif), 4);
    EXPECT_EQ(nh->getObjectStatus(), vexord::NOT_PROCESSED);

    auto r = makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeKeyText(s.sw, s.vr, "10.1.0.0/16"),
                        {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(vid)}});
    view.asicCreateObject(r);
    EXPECT_EQ(view.m_routeEntries.at(r->m_keyText), r);
    EXPECT_EQ(view.getVidReferenceCount(vid), 1);
    // The virtual router and the switch are named in the route's key, not in its attributes. Links
    // in the key are counted too, which takes both from 4 to 5.
    EXPECT_EQ(view.getVidReferenceCount(s.vr), 5);
    EXPECT_EQ(view.getVidReferenceCount(s.sw), 5);
    // A route created through the queue is entered in m_routeEntries but not in the prefix index.
    EXPECT_EQ(view.m_routesByPrefix.count("10.1.0.0/16"), 0u);

    // Has no attributes, to show what is recorded in that case: a single NULL/NULL pair instead of
    // an empty list, checked on ops[2] below.
    auto vr = makeOidObject(vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 41));
    view.asicCreateObject(vr);

    auto ops = view.asicGetOperations();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ids(ops), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(ops[0].m_vid, vid);
    EXPECT_FALSE(ops[0].m_isRemove);
    // The recorded entry is a tuple of key, operation name and attribute pairs, where the key is
    // the object type, a colon and the object's own key text.
    EXPECT_EQ(std::get<0>(*ops[0].m_entry), "SAI_OBJECT_TYPE_NEXT_HOP:" + oidText(vid));
    EXPECT_EQ(std::get<1>(*ops[0].m_entry), "create");
    EXPECT_EQ(std::get<2>(*ops[0].m_entry).size(), 3u);
    // An entry such as a route is identified by its key and has no VID, so the operation carries
    // the null id.
    EXPECT_EQ(ops[1].m_vid, SAI_NULL_OBJECT_ID);
    EXPECT_EQ(std::get<2>(*ops[1].m_entry),
              (std::vector<std::pair<std::string, std::string>>{{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(vid)}}));
    EXPECT_EQ(std::get<2>(*ops[2].m_entry), (std::vector<std::pair<std::string, std::string>>{{"NULL", "NULL"}}));
}

TEST_F(Queue, RemoveOfAnObjectLeavesMinusOneAndItsRid) {
    auto r2 = route(s.route2);
    view.asicRemoveObject(r2);
    EXPECT_EQ(view.m_routeEntries.count(s.route2), 0u);
    EXPECT_EQ(view.m_allObjects.count(s.route2), 0u);
    EXPECT_EQ(view.m_objectsByType.at(SAI_OBJECT_TYPE_ROUTE_ENTRY).count(s.route2), 0u);
    // Route 2 held the only reference to next hop 2, so the count falls from 1 to 0. The route's
    // key links are released as well, taking the virtual router and the switch from 4 to 3.
    EXPECT_EQ(view.getVidReferenceCount(s.nh2), 0);
    EXPECT_EQ(view.getVidReferenceCount(s.vr), 3);
    EXPECT_EQ(view.getVidReferenceCount(s.sw), 3);
    // The view remembers which operation released the next hop, here the route's remove with id 1.
    // The reordering later uses this to place the next hop's own remove.
    EXPECT_EQ(AsicViewInspector::vidToAsicOperationId(view).at(s.nh2), 1);
    // Releasing the links does not strip the removed object: whoever still holds it can read its
    // attribute.
    EXPECT_EQ(r2->getAllAttributes().size(), 1u);

    // Both are read before the remove, which takes the VID and RID out of the live maps and the
    // object out of the view.
    sai_object_id_t rid = view.m_vidToRid.at(s.nh2);
    auto nh = obj(s.nh2);
    view.asicRemoveObject(nh);
    // A count of -1 marks a removed VID, as distinct from 0 for one that exists without
    // references. The RID is kept in m_removedVidToRid, so it can still be found for the queued
    // remove.
    EXPECT_EQ(view.getVidReferenceCount(s.nh2), -1);
    EXPECT_FALSE(view.hasVid(s.nh2));
    EXPECT_FALSE(view.hasRid(rid));
    EXPECT_EQ(view.m_removedVidToRid.at(s.nh2), rid);
    EXPECT_EQ(view.m_objectsByVid.count(s.nh2), 0u);
    EXPECT_EQ(view.m_oidObjects.count(oidText(s.nh2)), 0u);
    EXPECT_EQ(view.m_allObjects.count(oidText(s.nh2)), 0u);
    EXPECT_EQ(view.getVidReferenceCount(s.rif), 2);
    EXPECT_EQ(nh->getObjectStatus(), vexord::NOT_PROCESSED);

    // the route went to the queue of entry removes, the next hop to the main one
    ASSERT_EQ(AsicViewInspector::nonObjectIdRemoves(view).size(), 1u);
    ASSERT_EQ(AsicViewInspector::operations(view).size(), 1u);
    const AsicOperation& op = AsicViewInspector::operations(view)[0];
    EXPECT_TRUE(op.m_isRemove);
    EXPECT_EQ(op.m_vid, s.nh2);
    EXPECT_EQ(std::get<1>(*op.m_entry), "remove");
    // A remove is recorded with an empty attribute list, unlike a create without attributes, which
    // gets the NULL pair.
    EXPECT_TRUE(std::get<2>(*op.m_entry).empty());
    EXPECT_EQ(AsicViewInspector::nonObjectIdRemoves(view)[0].m_vid, SAI_NULL_OBJECT_ID);
}

TEST_F(Queue, RefusedOperationsAndTheIdsTheyConsume) {
    // The rows run in order on one view, so idAfter is cumulative. Unlike a plain substring match,
    // error must equal the whole message.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string error;
        int32_t idAfter;
    };
    // Index 90 is never created in the view, so the orphan's interface link has nothing to bind
    // to.
    auto unknown = vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 90);
    auto orphan = makeOidObject(vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 91),
                                {{"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oidText(unknown)}});
    sai_ipmc_entry_t ipmc{};
    ipmc.switch_id = s.sw;
    auto ipmcObj = makeObject(SAI_OBJECT_TYPE_IPMC_ENTRY, sai_serialize_ipmc_entry(ipmc));
    const std::vector<Case> cases = {
        {"remove of a next hop in use", [&] { view.asicRemoveObject(obj(s.nh1)); },
         ":- asicRemoveObject: can't remove existing object SAI_OBJECT_TYPE_NEXT_HOP:" + oidText(s.nh1) +
             " since reference count is 2, FIXME",
         1},
        {"remove of a matched object",
         [&] {
             // The status is tested before an id is taken, so the counter stays at 1. The
             // reference count is tested afterwards: the row above used up id 1 although it was
             // refused.
             obj(s.member)->setObjectStatus(vexord::MATCHED);
             view.asicRemoveObject(obj(s.member));
         },
         ":- asicRemoveObject: FATAL: removing object with status: 1, logic error", 1},
        {"create referring to an unknown vid", [&] { view.asicCreateObject(orphan); },
         ":- bindNewVidReference: vid " + oidText(unknown) + " doesn't exist in reference map", 2},
        {"create of another entry kind", [&] { view.asicCreateObject(ipmcObj); },
         ":- asicCreateObject: unsupported object type: SAI_OBJECT_TYPE_IPMC_ENTRY", 3},
        {"remove of another entry kind", [&] { view.asicRemoveObject(ipmcObj); },
         ":- asicRemoveObject: unsupported object type: SAI_OBJECT_TYPE_IPMC_ENTRY", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(throwText(c.call), c.error);
        EXPECT_EQ(AsicViewInspector::operationId(view), c.idAfter);
    }
    // nothing was queued, and the refused create stays registered
    EXPECT_EQ(view.asicGetOperationsCount(), 0u);
    // Registration comes before binding, so the orphan is already in the maps when its unknown
    // interface is found. The unsupported entry kind is turned away earlier and leaves no trace
    // there.
    EXPECT_EQ(view.m_objectsByVid.at(orphan->getVid()), orphan);
    EXPECT_EQ(view.m_allObjects.count(ipmcObj->m_keyText), 0u);

    // the next operation takes the next id; no operation carries the lost ones
    view.asicSetAttribute(route(s.route1), nextHopOf(s.nh2));
    EXPECT_EQ(ids(view.asicGetOperations()), std::vector<int32_t>{5});
}

TEST_F(Queue, SetMovesReferencesAndKeepsThePreviousValue) {
    auto r1 = route(s.route1);
    // Held across the set to show that the route gets a new attribute object: old still names next
    // hop 1 afterwards, while the route names next hop 2.
    auto old = r1->getSaiAttr(SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID);
    view.asicSetAttribute(r1, nextHopOf(s.nh2));
    // Next hop 1 began with two references, from route 1 and the group member, and keeps the
    // member's. Next hop 2 goes from 1 to 2.
    EXPECT_EQ(view.getVidReferenceCount(s.nh1), 1);
    EXPECT_EQ(view.getVidReferenceCount(s.nh2), 2);
    EXPECT_EQ(r1->getSaiAttr(SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID)->getOid(), s.nh2);
    EXPECT_EQ(old->getOid(), s.nh1);

    // a non-object-id attribute the object lacked
    view.asicSetAttribute(r1, std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_META_DATA", "7"));
    // an object-id object's attribute
    view.asicSetAttribute(obj(s.nh2), std::make_shared<vexord::SaiAttr>("SAI_NEXT_HOP_ATTR_IP", "192.0.2.22"));
    // the member's next hop: the last reference to next hop 1 goes
    view.asicSetAttribute(
        obj(s.member), std::make_shared<vexord::SaiAttr>("SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID", oidText(s.nh2)));
    EXPECT_EQ(view.getVidReferenceCount(s.nh1), 0);
    // Operation 1 also released next hop 1, but a reference was left then. The recorded id is that
    // of operation 4, which brought the count to 0.
    EXPECT_EQ(AsicViewInspector::vidToAsicOperationId(view).at(s.nh1), 4);

    auto ops = view.asicGetOperations();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].m_vid, SAI_NULL_OBJECT_ID);
    EXPECT_EQ(ops[0].m_previousValue, oidText(s.nh1));
    EXPECT_EQ(std::get<0>(*ops[0].m_entry), "SAI_OBJECT_TYPE_ROUTE_ENTRY:" + s.route1);
    EXPECT_EQ(std::get<1>(*ops[0].m_entry), "set");
    EXPECT_EQ(std::get<2>(*ops[0].m_entry),
              (std::vector<std::pair<std::string, std::string>>{{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh2)}}));
    // The empty text stands for an attribute the object did not have before the set.
    EXPECT_EQ(ops[1].m_previousValue, "");
    EXPECT_EQ(ops[2].m_vid, s.nh2);
    EXPECT_EQ(ops[2].m_previousValue, "192.0.2.2");

    // a later REMOVE of next hop 1 runs right after the SET that freed it
    view.asicCreateObject(newNextHop(42));
    // Takes id 6 behind the create with id 5. Since operation 4 released next hop 1, the remove is
    // placed straight after it and so ahead of the create.
    view.asicRemoveObject(obj(s.nh1));
    EXPECT_EQ(ids(view.asicGetWithOptimizedRemoveOperations()), (std::vector<int32_t>{1, 2, 3, 4, 6, 5}));
}

// 1 CREATE X, 2 SET dropping Y's reference to Z (its last), 3 CREATE W,
// 4 REMOVE Z: the REMOVE moves up behind the SET.
TEST_F(Queue, RemoveMovesUpBehindTheOperationThatFreedIt) {
    view.asicCreateObject(newNextHop(43));                     // 1 CREATE X
    view.asicSetAttribute(route(s.route2), nextHopOf(s.nh1));  // 2 SET: Z = next hop 2 loses its last reference
    view.asicCreateObject(newNextHop(44));                     // 3 CREATE W
    view.asicRemoveObject(obj(s.nh2));                         // 4 REMOVE Z

    LogCapture log;
    auto ordered = view.asicGetWithOptimizedRemoveOperations();
    EXPECT_EQ(ids(ordered), (std::vector<int32_t>{1, 2, 4, 3}));
    // The set sits at position 1 counting from 0, so the remove goes in at position 2 and the
    // create of W shifts to 3.
    EXPECT_EQ(log.count("index update from 0 to 2"), 1u);
    // The object id is logged as bare hex here: substr(6) cuts the leading "oid:0x" off the usual
    // text.
    EXPECT_EQ(log.count(":- asicGetWithOptimizedRemoveOperations: move 0x" + oidText(s.nh2).substr(6) +
                        " in the middle up: SAI_OBJECT_TYPE_NEXT_HOP (last: 2 curr: 2)"),
              1u);
    EXPECT_TRUE(log.has("moved 1 REMOVE operations upper in stack from total 4 operations"));
    EXPECT_TRUE(log.has("optimizing asic remove operations took"));
    // The reordered list is a copy. The queue itself keeps the order in which the operations were
    // made, and nothing is added or dropped by the move.
    EXPECT_EQ(ids(view.asicGetOperations()), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(view.asicGetOperationsCount(), ordered.size());
}

TEST_F(Queue, RemoveNeverReleasedGoesToTheFrontBehindEntryRemoves) {
    view.asicCreateObject(newNextHop(45));   // 1
    view.asicRemoveObject(route(s.route2));  // 2: entry remove, frees next hop 2
    view.asicRemoveObject(obj(s.member));    // 3: nothing ever released the member
    view.asicCreateObject(newNextHop(46));   // 4
    auto port2 = makeOidObject(vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 47));
    view.asicCreateObject(port2);  // 5
    // Entered by hand, because giveRids ran in the fixture's constructor, before this object
    // existed.
    view.m_vidToRid[port2->getVid()] = 0x999;
    view.asicRemoveObject(port2);  // 6: created, never referenced

    LogCapture log;
    // Entry removes come first, so operation 2 takes position 0. Operations 3 and 6 have no
    // recorded release and line up behind it at positions 1 and 2, keeping their order. Creates 1,
    // 4 and 5 follow.
    EXPECT_EQ(ids(view.asicGetWithOptimizedRemoveOperations()), (std::vector<int32_t>{2, 3, 6, 1, 4, 5}));
    EXPECT_TRUE(log.has("move " + oidText(s.member) +
                        " all way up (not in map): SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER to index: 1"));
    EXPECT_TRUE(log.has("move " + oidText(port2->getVid()) +
                        " all way up (not in map): SAI_OBJECT_TYPE_VIRTUAL_ROUTER to index: 2"));
    // Only the removes of object-id objects count as moved. The route's remove is ahead because it
    // comes from its own queue.
    EXPECT_TRUE(log.has("moved 2 REMOVE operations upper in stack from total 6 operations"));
}

TEST_F(Queue, RemoveFreedByAnEntryRemoveStaysInQueueOrder) {
    view.asicCreateObject(newNextHop(48));   // 1
    view.asicRemoveObject(route(s.route2));  // 2: last reference to next hop 2
    view.asicCreateObject(newNextHop(49));   // 3
    view.asicRemoveObject(obj(s.nh2));       // 4

    LogCapture log;
    auto ordered = view.asicGetWithOptimizedRemoveOperations();
    // The release was made by the route's remove, which already stands at the front, ahead of
    // everything in the main queue. The next hop's remove therefore needs no move and keeps its
    // place behind creates 1 and 3.
    EXPECT_EQ(ids(ordered), (std::vector<int32_t>{2, 1, 3, 4}));
    EXPECT_TRUE(log.has("previous operation to release reference " + oidText(s.nh2) +
                        " was also REMOVE, we push current REMOVE op at the list end"));
    EXPECT_TRUE(log.has("moved 0 REMOVE operations upper in stack from total 4 operations"));
}

TEST_F(Queue, ReorderingIsReadAgainWithTheSameLinesAndFollowsTheQueue) {
    view.asicCreateObject(newNextHop(50));
    view.asicSetAttribute(route(s.route2), nextHopOf(s.nh1));
    view.asicRemoveObject(obj(s.nh2));

    std::vector<std::string> first, second;
    {
        // Each walk gets its own capture in its own scope, so the lines of the two calls can be
        // compared.
        LogCapture log;
        EXPECT_EQ(ids(view.asicGetWithOptimizedRemoveOperations()), (std::vector<int32_t>{1, 2, 3}));
        first = log.lines();
    }
    {
        LogCapture log;
        EXPECT_EQ(ids(view.asicGetWithOptimizedRemoveOperations()), (std::vector<int32_t>{1, 2, 3}));
        second = log.lines();
    }
    // The timer line carries a duration that may differ between calls, so it is dropped before
    // comparing.
    auto withoutTimer = [](std::vector<std::string> lines) {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.find(" took ") != std::string::npos; }),
                    lines.end());
        return lines;
    };
    EXPECT_EQ(withoutTimer(first), withoutTimer(second));
    // The index update, the move itself and the closing total.
    EXPECT_EQ(withoutTimer(first).size(), 3u);

    // a REMOVE never released lands behind the one moved before it
    view.asicRemoveObject(obj(s.member));
    // The front position has advanced past operation 3, so the member's remove ends up fourth and
    // not at the very top. The list also has to include the new operation: repeating the
    // three-entry result of the earlier calls would fail here.
    EXPECT_EQ(ids(view.asicGetWithOptimizedRemoveOperations()), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(Queue, ReleaseByNoQueuedOperationIsReported) {
    // a release outside any operation records id 0, which no operation has
    view.releaseVidReference(s.nh2);
    // Accepted, because the direct release brought the count from 1 to 0. The error appears only
    // when the order is asked for and the recorded id 0 matches no operation in the list.
    view.asicRemoveObject(obj(s.nh2));
    EXPECT_EQ(throwText([&] { view.asicGetWithOptimizedRemoveOperations(); }),
              ":- asicGetWithOptimizedRemoveOperations: something wrong, vid " + oidText(s.nh2) +
                  " in map, but not found on list!");
    // and again: a failed walk is not taken for a result
    EXPECT_NE(throwText([&] { view.asicGetWithOptimizedRemoveOperations(); }), "");
    // The failed ordering leaves the queue as it was, with its one remove still in it.
    EXPECT_EQ(view.asicGetOperations().size(), 1u);
}
