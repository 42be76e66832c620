// The ASIC view: loading a dump into its indexes and reference counts, the
// reference-count operations and their errors, the not-processed index.
#include "AsicView.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>
#include <sai_serialize.h>

#include <functional>
#include <random>

using namespace compare_test;
using vexord::AsicView;
using vexord::AsicViewInspector;

// The indexes must hold the same pointer, not equal copies; otherwise a status or attribute
// changed through one index would be stale in another.
TEST(AsicViewLoad, IndexesShareOneObject) {
    SmallSwitch s;
    AsicView view(s.dump);
    EXPECT_EQ(view.m_allObjects.size(), s.dump.size());
    // Switch, virtual router, port, router interface, two next hops, group and member make eight;
    // routes and neighbours have no VID and are counted in their own maps.
    EXPECT_EQ(view.m_oidObjects.size(), 8u);
    EXPECT_EQ(view.m_objectsByVid.size(), 8u);
    EXPECT_EQ(view.m_routeEntries.size(), 3u);
    EXPECT_EQ(view.m_neighborEntries.size(), 1u);
    EXPECT_TRUE(view.m_fdbEntries.empty());

    auto nh = view.m_objectsByVid.at(s.nh1);
    EXPECT_EQ(view.m_oidObjects.at(oidText(s.nh1)), nh);
    EXPECT_EQ(view.m_allObjects.at(oidText(s.nh1)), nh);
    EXPECT_EQ(view.m_objectsByType.at(SAI_OBJECT_TYPE_NEXT_HOP).at(oidText(s.nh1)), nh);
    EXPECT_EQ(nh->m_typeName, "SAI_OBJECT_TYPE_NEXT_HOP");
    EXPECT_EQ(nh->getVid(), s.nh1);

    auto route = view.m_routeEntries.at(s.route1);
    EXPECT_EQ(view.m_allObjects.at(s.route1), route);
    // The JSON text of the key has been parsed into the key structure, not just stored.
    EXPECT_EQ(route->m_metaKey.objectkey.key.route_entry.switch_id, s.sw);
    // Gives null for an empty list, for more than one holder and for an expired pointer, so the
    // checks below also catch duplicates.
    auto only = [](const std::vector<std::weak_ptr<vexord::SaiObj>>& held) {
        return held.size() == 1 ? held[0].lock() : nullptr;
    };
    // These two indexes are keyed by the bare prefix or address, without the virtual router or
    // interface, which is why each entry is a list.
    EXPECT_EQ(only(view.m_routesByPrefix.at("198.51.100.0/24")), route);
    EXPECT_EQ(only(view.m_neighborsByIp.at("192.0.2.1")), view.m_neighborEntries.at(s.neighbor));

    // "NULL" is the database's placeholder of an object without attributes
    EXPECT_TRUE(view.m_objectsByVid.at(s.vr)->getAllAttributes().empty());

    // the maps the comparison fills stay empty
    EXPECT_TRUE(view.m_vidToRid.empty());
    EXPECT_TRUE(view.m_ridToVid.empty());
    // Loading describes what already exists, so it must not queue operations.
    EXPECT_EQ(view.asicGetOperationsCount(), 0u);

    auto types = view.getObjectsByObjectType(SAI_OBJECT_TYPE_ROUTE_ENTRY);
    ASSERT_EQ(types.size(), 3u);
    // Objects of a type come in ascending order of their key text.
    EXPECT_TRUE(types[0]->m_keyText < types[1]->m_keyText && types[1]->m_keyText < types[2]->m_keyText);
    EXPECT_TRUE(view.getObjectsByObjectType(SAI_OBJECT_TYPE_FDB_ENTRY).empty());
    // Loading leaves each object not processed.
    EXPECT_EQ(view.getAllNotProcessedObjects().size(), s.dump.size());
}

// A count is the number of places that name a VID, in attributes and in the keys of entries alike.
// The expected numbers follow from the fixture's links.
TEST(AsicViewLoad, ReferenceCounts) {
    SmallSwitch s;
    AsicView view(s.dump);
    const std::vector<std::pair<const char*, std::pair<sai_object_id_t, int32_t>>> counts = {
        // three routes and the router interface
        {"virtual router", {s.vr, 4}},
        // three routes and the neighbour, through their keys
        {"switch", {s.sw, 4}},
        {"port", {s.port, 1}},
        // both next hops and the neighbour; next hops sort before it in the dump
        {"router interface", {s.rif, 3}},
        // a route and the group member
        {"next hop 1", {s.nh1, 2}},
        {"next hop 2", {s.nh2, 1}},
        {"group", {s.nhg, 2}},
        {"member", {s.member, 0}},
    };
    for (const auto& c : counts) EXPECT_EQ(view.getVidReferenceCount(c.second.first), c.second.second) << c.first;
    // An unknown VID gives -1, which keeps it apart from a known VID that nobody refers to, such
    // as the member with 0.
    EXPECT_EQ(view.getVidReferenceCount(vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 99)), -1);
}

// Packet and byte counts and hit bits are dropped while loading, each with a log line; the other
// attributes of the same objects must survive.
TEST(AsicViewLoad, CountersAndHitBitsAreIgnored) {
    SmallSwitch s;
    auto table = vidOf(SAI_OBJECT_TYPE_ACL_TABLE, 20);
    auto counter = vidOf(SAI_OBJECT_TYPE_ACL_COUNTER, 21);
    // Cleared first, so the fields not set below serialize as zeros. The resulting text is both
    // the dump key and the later lookup key.
    sai_nat_entry_t nat{};
    nat.switch_id = s.sw;
    nat.vr_id = s.vr;
    nat.nat_type = SAI_NAT_TYPE_SOURCE_NAT;
    std::string natKey = sai_serialize_nat_entry(nat);
    s.dump[dumpKey(SAI_OBJECT_TYPE_ACL_TABLE, oidText(table))] = {
        {"SAI_ACL_TABLE_ATTR_ACL_STAGE", "SAI_ACL_STAGE_INGRESS"}};
    s.dump[dumpKey(SAI_OBJECT_TYPE_ACL_COUNTER, oidText(counter))] = {{"SAI_ACL_COUNTER_ATTR_TABLE_ID", oidText(table)},
                                                                      {"SAI_ACL_COUNTER_ATTR_PACKETS", "10"},
                                                                      {"SAI_ACL_COUNTER_ATTR_BYTES", "1500"},
                                                                      {"SAI_ACL_COUNTER_ATTR_LABEL", "c1"}};
    s.dump[dumpKey(SAI_OBJECT_TYPE_NAT_ENTRY, natKey)] = {{"SAI_NAT_ENTRY_ATTR_HIT_BIT_COR", "true"},
                                                          {"SAI_NAT_ENTRY_ATTR_HIT_BIT", "true"},
                                                          {"SAI_NAT_ENTRY_ATTR_L4_SRC_PORT", "80"}};
    LogCapture log;
    AsicView view(s.dump);
    auto c = view.m_objectsByVid.at(counter);
    // Of four attributes the packet and byte counts go, leaving the table and the label.
    EXPECT_EQ(c->getAllAttributes().size(), 2u);
    EXPECT_FALSE(c->hasAttr(SAI_ACL_COUNTER_ATTR_PACKETS));
    EXPECT_FALSE(c->hasAttr(SAI_ACL_COUNTER_ATTR_BYTES));
    auto n = view.m_natEntries.at(natKey);
    EXPECT_EQ(n->getAllAttributes().size(), 1u);
    EXPECT_TRUE(n->hasAttr(SAI_NAT_ENTRY_ATTR_L4_SRC_PORT));
    // The counter's table attribute was kept, so it still counts as a reference.
    EXPECT_EQ(view.getVidReferenceCount(table), 1);
    // Four references from the fixture and one from the virtual router in the NAT key.
    EXPECT_EQ(view.getVidReferenceCount(s.vr), 5);
    EXPECT_TRUE(log.has("ignoring SAI_ACL_COUNTER_ATTR_PACKETS for " + oidText(counter)));
    EXPECT_TRUE(log.has("ignoring SAI_ACL_COUNTER_ATTR_BYTES for " + oidText(counter)));
    EXPECT_TRUE(log.has("ignoring SAI_NAT_ENTRY_ATTR_HIT_BIT_COR for " + natKey));
    EXPECT_TRUE(log.has("ignoring SAI_NAT_ENTRY_ATTR_HIT_BIT for " + natKey));
}

// Each case spoils a good dump in one way, and the constructor has to throw. Where the text comes
// from the metadata library, only the fact of an error is checked.
TEST(AsicViewLoad, BadDumpsAreRefused) {
    SmallSwitch s;
    // The key itself is well formed, so the refusal comes from the kind of entry and not from a
    // parse error.
    sai_ipmc_entry_t ipmc{};
    ipmc.switch_id = s.sw;
    ipmc.vr_id = s.vr;
    std::string ipmcKey = dumpKey(SAI_OBJECT_TYPE_IPMC_ENTRY, sai_serialize_ipmc_entry(ipmc));
    std::string portKey = dumpKey(SAI_OBJECT_TYPE_PORT, oidText(s.port));

    struct Case {
        const char* what;
        std::function<void(AsicView::TableDump&)> edit;
        std::string error;  // empty: any error of the metadata library
    };
    const std::vector<Case> cases = {
        {"key without colon", [](AsicView::TableDump& d) { d["SAI_OBJECT_TYPE_PORT"] = {}; },
         "failed to find colon in SAI_OBJECT_TYPE_PORT"},
        {"unknown type name", [](AsicView::TableDump& d) { d["SAI_OBJECT_TYPE_BOGUS:oid:0x1"] = {}; }, ""},
        {"null type", [](AsicView::TableDump& d) { d["SAI_OBJECT_TYPE_NULL:oid:0x1"] = {}; },
         "object SAI_OBJECT_TYPE_NULL:oid:0x1 has no object type info"},
        {"other entry kind", [&](AsicView::TableDump& d) { d[ipmcKey] = {}; },
         "object " + ipmcKey + " is non object id, not handled, FIXME"},
        {"bad object id", [](AsicView::TableDump& d) { d["SAI_OBJECT_TYPE_PORT:0x12"] = {}; }, ""},
        {"bad route key", [](AsicView::TableDump& d) { d["SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"dest\":1}"] = {}; }, ""},
        {"unknown attribute", [&](AsicView::TableDump& d) { d[portKey]["SAI_PORT_ATTR_NO_SUCH_THING"] = "1"; }, ""},
        {"malformed value", [&](AsicView::TableDump& d) { d[portKey]["SAI_PORT_ATTR_SPEED"] = "fast"; }, ""},
        {"no switch", [&](AsicView::TableDump& d) { d.erase(dumpKey(SAI_OBJECT_TYPE_SWITCH, oidText(s.sw))); },
         "only one switch is expected in ASIC view, got: 0 switches"},
        {"two switches",
         [](AsicView::TableDump& d) { d[dumpKey(SAI_OBJECT_TYPE_SWITCH, oidText(vidOf(SAI_OBJECT_TYPE_SWITCH, 2)))]; },
         "only one switch is expected in ASIC view, got: 2 switches"},
        {"empty dump", [](AsicView::TableDump& d) { d.clear(); },
         "only one switch is expected in ASIC view, got: 0 switches"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so the edits do not add up.
        AsicView::TableDump dump = s.dump;
        c.edit(dump);
        std::string text = throwText([&] { AsicView view(dump); });
        if (c.error.empty())
            EXPECT_NE(text, "");
        else
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
    }
}

// Binding and releasing need an existing entry and inserting needs a missing one; null ids are
// accepted and ignored.
TEST(AsicViewReferences, ErrorsAndRecords) {
    SmallSwitch s;
    AsicView view(s.dump);
    auto unknown = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 99);
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string error;
    };
    // The cases share one view and their order matters: the member must be inserted while its
    // count is still 0, before the release that takes it to -1.
    const std::vector<Case> cases = {
        {"bind unknown", [&] { view.bindNewVidReference(unknown); },
         ":- bindNewVidReference: vid " + oidText(unknown) + " doesn't exist in reference map"},
        {"release unknown", [&] { view.releaseVidReference(unknown); },
         ":- releaseVidReference: vid " + oidText(unknown) + " doesn't exist in reference map"},
        {"insert existing at zero", [&] { view.insertNewVidReference(s.member); },
         ":- insertNewVidReference: vid " + oidText(s.member) + " already exist in reference map, BUG"},
        {"release below zero", [&] { view.releaseVidReference(s.member); },
         ":- releaseVidReference: vid " + oidText(s.member) + " decreased reference count too many times: -1, BUG"},
        {"insert existing", [&] { view.insertNewVidReference(s.nh1); },
         ":- insertNewVidReference: vid " + oidText(s.nh1) + " already exist in reference map, BUG"},
        {"bind null", [&] { view.bindNewVidReference(SAI_NULL_OBJECT_ID); }, ""},
        {"release null", [&] { view.releaseVidReference(SAI_NULL_OBJECT_ID); }, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(throwText(c.call), c.error) << c.what;

    // the failed release left its count behind; null ids have no entry
    EXPECT_EQ(view.getVidReferenceCount(s.member), -1);
    // The null id gives -1 because it has no entry, whereas the member above has an entry whose
    // count is -1.
    EXPECT_EQ(view.getVidReferenceCount(SAI_NULL_OBJECT_ID), -1);
    EXPECT_EQ(view.getVidReferenceCount(unknown), -1);

    // Inserting starts the count at 0 and does not count as a reference; the bind that follows
    // makes it 1.
    view.insertNewVidReference(unknown);
    EXPECT_EQ(view.getVidReferenceCount(unknown), 0);
    view.bindNewVidReference(unknown);
    EXPECT_EQ(view.getVidReferenceCount(unknown), 1);
    // An operation id is recorded when a count drops to zero, not when a VID is inserted or bound.
    EXPECT_EQ(AsicViewInspector::vidToAsicOperationId(view).count(unknown), 0u);

    // the release of the last reference records the current operation id
    view.releaseVidReference(unknown);
    EXPECT_EQ(AsicViewInspector::vidToAsicOperationId(view).at(unknown), AsicViewInspector::operationId(view));
    // The count goes from 1 to 2 and back to 1. It never reaches zero, so nothing is recorded.
    view.bindNewVidReference(s.nh2);
    view.releaseVidReference(s.nh2);
    EXPECT_EQ(AsicViewInspector::vidToAsicOperationId(view).count(s.nh2), 0u);
}

// Releasing and binding an object's links must be exact opposites, or counts would drift with each
// replaced object.
TEST(AsicViewReferences, LinksOfObjectsAndEntries) {
    SmallSwitch s;
    AsicView view(s.dump);
    auto member = view.m_objectsByVid.at(s.member);
    // The member names the group and the first next hop, so both fall from 2 to 1 and return with
    // the bind.
    view.releaseExisgingLinks(member);
    EXPECT_EQ(view.getVidReferenceCount(s.nhg), 1);
    EXPECT_EQ(view.getVidReferenceCount(s.nh1), 1);
    view.bindNewLinks(member);
    EXPECT_EQ(view.getVidReferenceCount(s.nhg), 2);
    EXPECT_EQ(view.getVidReferenceCount(s.nh1), 2);

    auto route = view.m_routeEntries.at(s.route1);
    // Works on the VIDs inside the route's key: the virtual router and the switch each fall from 4
    // to 3.
    view.updateNonObjectIdVidReferenceCountByValue(route, -1);
    EXPECT_EQ(view.getVidReferenceCount(s.vr), 3);
    EXPECT_EQ(view.getVidReferenceCount(s.sw), 3);
    view.updateNonObjectIdVidReferenceCountByValue(route, 1);
    EXPECT_EQ(view.getVidReferenceCount(s.vr), 4);
}

TEST(AsicView, DummyObjectsSwitchVidAndStatusCheck) {
    SmallSwitch s;
    AsicView view(s.dump);
    // The dump holds a switch, but the search goes through the VID to RID map, which loading
    // leaves empty. It succeeds further down, once the switch has a RID.
    EXPECT_EQ(throwText([&] { view.getSwitchVid(); }), ":- getSwitchVid: no SWITCH present in ASIC view, FATAL");
    // The object type is taken from the VID, so a null VID gives no type to create.
    EXPECT_EQ(throwText([&] { view.createDummyExistingObject(0x77, SAI_NULL_OBJECT_ID); }),
              ":- createDummyExistingObject: got null object type from VID oid:0x0");

    auto queue = vidOf(SAI_OBJECT_TYPE_QUEUE, 30);
    // The dummy stands for something the ASIC already has: it enters the object indexes and both
    // id maps with no attributes and no references.
    auto obj = view.createDummyExistingObject(0x77, queue);
    EXPECT_EQ(obj->m_typeName, "SAI_OBJECT_TYPE_QUEUE");
    EXPECT_EQ(obj->m_keyText, oidText(queue));
    EXPECT_EQ(obj->getVid(), queue);
    EXPECT_TRUE(obj->getAllAttributes().empty());
    EXPECT_EQ(obj->getObjectStatus(), vexord::NOT_PROCESSED);
    EXPECT_EQ(view.m_allObjects.at(oidText(queue)), obj);
    EXPECT_EQ(view.m_objectsByType.at(SAI_OBJECT_TYPE_QUEUE).at(oidText(queue)), obj);
    EXPECT_EQ(view.m_objectsByVid.at(queue), obj);
    EXPECT_EQ(view.getVidReferenceCount(queue), 0);
    EXPECT_TRUE(view.hasRid(0x77));
    EXPECT_TRUE(view.hasVid(queue));
    EXPECT_EQ(view.m_vidToRid.at(queue), 0x77u);
    // Nothing is queued, because the ASIC has no object to create.
    EXPECT_EQ(view.asicGetOperationsCount(), 0u);

    view.m_vidToRid[s.sw] = 0x1;
    EXPECT_EQ(view.getSwitchVid(), s.sw);

    // Covers the dummy queue too, which was still not processed and would have spoiled the check
    // below.
    for (const auto& kv : view.m_allObjects) kv.second->setObjectStatus(vexord::FINAL);
    {
        LogCapture log;
        view.checkObjectsStatus();
        EXPECT_FALSE(log.has("not processed"));
    }
    // Matched, not processed and removed all count as unfinished; only final passes, hence the
    // three objects in the error.
    view.m_objectsByVid.at(s.nh1)->setObjectStatus(vexord::MATCHED);
    view.m_objectsByVid.at(s.member)->setObjectStatus(vexord::NOT_PROCESSED);
    view.m_routeEntries.at(s.route2)->setObjectStatus(vexord::REMOVED);
    LogCapture log;
    EXPECT_EQ(throwText([&] { view.checkObjectsStatus(); }), ":- checkObjectsStatus: 3 objects were not processed");
    EXPECT_TRUE(
        log.has("object was not processed: SAI_OBJECT_TYPE_NEXT_HOP " + oidText(s.nh1) + ", status: matched (ref: 2)"));
    EXPECT_TRUE(log.has("object was not processed: SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER " + oidText(s.member) +
                        ", status: not-processed (ref: 0)"));
    // Routes have no VID and so no count of their own; -1 is printed in its place.
    EXPECT_TRUE(
        log.has("object was not processed: SAI_OBJECT_TYPE_ROUTE_ENTRY " + s.route2 + ", status: removed (ref: -1)"));
}

TEST(AsicView, ReferenceDumps) {
    SmallSwitch s;
    AsicView view(s.dump);
    {
        LogCapture log;
        // Without the logging flag the dump writes nothing at all.
        view.dumpRef("quiet");
        EXPECT_TRUE(log.lines().empty());
    }
    AsicViewInspector::setLogReferences(view, true);
    // Takes the count from 1 to 0. That gives the 0 in the reference dump and also the record
    // under operation id 0, as nothing has been queued yet.
    view.releaseVidReference(s.nh2);
    LogCapture log;
    view.dumpRef("check");
    view.dumpVidToAsicOperatioId();
    // Adds one reference for each VID in the route's key: virtual router and switch both go from 4
    // to 5, and the flag makes each change a log line.
    view.updateNonObjectIdVidReferenceCountByValue(view.m_routeEntries.at(s.route1), 1);
    EXPECT_TRUE(log.has("dump references in ASIC VIEW: check"));
    EXPECT_TRUE(log.has("ref SAI_OBJECT_TYPE_NEXT_HOP: " + oidText(s.nh1) + ": 2"));
    EXPECT_TRUE(log.has("ref SAI_OBJECT_TYPE_NEXT_HOP: " + oidText(s.nh2) + ": 0"));
    EXPECT_TRUE(log.has("ref SAI_OBJECT_TYPE_NEXT_HOP_GROUP: " + oidText(s.nhg) + ": 2"));
    EXPECT_TRUE(log.has("ref SAI_OBJECT_TYPE_ROUTER_INTERFACE: " + oidText(s.rif) + ": 3"));
    EXPECT_TRUE(log.has("ref SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER: " + oidText(s.member) + ": 0"));
    // Ports and virtual routers have counts as well, but this dump leaves their types out.
    EXPECT_FALSE(log.has("ref SAI_OBJECT_TYPE_PORT"));
    EXPECT_FALSE(log.has("ref SAI_OBJECT_TYPE_VIRTUAL_ROUTER"));
    EXPECT_TRUE(log.has("0: SAI_OBJECT_TYPE_NEXT_HOP:" + oidText(s.nh2)));
    EXPECT_TRUE(log.has("updated vid " + oidText(s.vr) + " reference to 5"));
    EXPECT_TRUE(log.has("updated vid " + oidText(s.sw) + " reference to 5"));
}

// The not-processed lists must equal a filter of the full maps after any mix
// of status changes made on the objects, creates, removes and replacements.
TEST(AsicViewNotProcessed, FollowsEveryStatusChange) {
    SmallSwitch s;
    // Forty more routes on one next hop, so that lists of users and kinds have some length.
    for (int i = 0; i < 40; ++i) {
        std::string key = routeKeyText(s.sw, s.vr, "10." + std::to_string(i) + ".0.0/16");
        s.dump[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, key)] = {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh2)}};
    }
    AsicView view(s.dump);
    SmallSwitch::giveRids(view);

    // Holds back the question about next hop kinds until statuses have changed, so that a first
    // request on an altered view is tested too.
    bool nextHopKinds = false;
    // Works out every answer again by filtering the full maps and compares it with what the view
    // keeps. Lists are compared with their order, which is that of the map keys.
    auto checkView = [&](const AsicView& v, const char* when) {
        SCOPED_TRACE(when);
        std::vector<std::shared_ptr<vexord::SaiObj>> all;
        for (const auto& kv : v.m_allObjects)
            if (kv.second->getObjectStatus() == vexord::NOT_PROCESSED) all.push_back(kv.second);
        EXPECT_EQ(v.getAllNotProcessedObjects(), all);
        for (const auto& type : v.m_objectsByType) {
            std::vector<std::shared_ptr<vexord::SaiObj>> objs;
            for (const auto& kv : type.second)
                if (kv.second->getObjectStatus() == vexord::NOT_PROCESSED) objs.push_back(kv.second);
            EXPECT_EQ(v.getNotProcessedObjectsByObjectType(type.first), objs);
            // and the same objects by the attributes they hold now
            if (type.first == SAI_OBJECT_TYPE_NEXT_HOP && !nextHopKinds) continue;
            std::map<std::string, AsicView::ObjectMap> kinds;
            // Filled by the signature call and not used further; objects are grouped by the
            // signature's text.
            size_t hash;
            for (const auto& obj : objs) kinds[obj->attributeSignature(hash)].emplace(obj->m_keyText, obj);
            EXPECT_EQ(v.getNotProcessedKinds(type.first), kinds) << type.first;
        }
        // the first user a test takes is the first of the full list it takes
        for (auto vid : {s.nh1, s.nh2, s.nhg}) {
            auto users = v.getObjectUsers(vid, SAI_OBJECT_TYPE_ROUTE_ENTRY, SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID);
            // A plain pointer into the list above, valid while that list lives. If there are no
            // users it is null and the test built on it matches nothing.
            const vexord::SaiObj* last = users.empty() ? nullptr : users.back().get();
            std::vector<std::function<bool(const vexord::SaiObj&)>> tests = {
                [](const vexord::SaiObj&) { return true; },
                [](const vexord::SaiObj&) { return false; },
                [&](const vexord::SaiObj& o) { return &o == last; },
                [](const vexord::SaiObj& o) { return o.m_keyText.find("10.3") != std::string::npos; },
            };
            for (size_t t = 0; t < tests.size(); ++t) {
                // Stays null when no user passes, which is what the view must return then.
                std::shared_ptr<vexord::SaiObj> expected;
                for (const auto& u : users)
                    if (tests[t](*u)) {
                        expected = u;
                        break;
                    }
                EXPECT_EQ(
                    v.getFirstObjectUser(vid, SAI_OBJECT_TYPE_ROUTE_ENTRY, SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID, tests[t]),
                    expected)
                    << "test " << t << " of " << oidText(vid);
            }
        }
    };
    auto check = [&](const char* when) { checkView(view, when); };
    // kinds kept from the load on; those of next hops first asked for after
    // the changes
    check("loaded");

    // A fixed seed, so a failure comes back with the same steps.
    std::mt19937 rng(7);
    const vexord::ObjectStatus statuses[] = {vexord::NOT_PROCESSED, vexord::MATCHED, vexord::REMOVED, vexord::FINAL};
    // There are far more rounds than objects, so some change several times, leave the list and
    // return, or get the status they already have.
    for (int round = 0; round < 200; ++round) {
        auto it = view.m_allObjects.begin();
        std::advance(it, rng() % view.m_allObjects.size());
        // Set on the object itself, without a call to the view, which still has to keep its lists
        // right.
        it->second->setObjectStatus(statuses[rng() % 4]);
    }
    check("statuses changed");
    nextHopKinds = true;
    check("next hop kinds asked for");

    // routes move between the next hops and back: their kinds follow
    for (const auto& kv : view.m_routeEntries) {
        if (rng() % 2) continue;
        // Changes an attribute and not the status: the object stays in or out of the lists but
        // belongs to another kind and to another target's users.
        kv.second->setAttr(
            std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(rng() % 2 ? s.nh1 : s.nhg)));
    }
    check("attributes changed");

    // a created object, a removed one, and a dummy that replaces nothing
    for (const auto& kv : view.m_routeEntries) kv.second->setObjectStatus(vexord::NOT_PROCESSED);
    auto route = view.m_routeEntries.at(s.route2);
    view.asicRemoveObject(route);
    // The object is kept alive by the local pointer, and its status can still change after the
    // view has let it go.
    route->setObjectStatus(vexord::REMOVED);
    auto fresh = makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeKeyText(s.sw, s.vr, "10.200.0.0/16"),
                            {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh2)}});
    view.asicCreateObject(fresh);
    check("created and removed");
    fresh->setObjectStatus(vexord::FINAL);
    check("created one final");
    fresh->setObjectStatus(vexord::NOT_PROCESSED);
    // The expected lists come from the maps, so a removed route must not slip back in because its
    // status says not processed.
    route->setObjectStatus(vexord::NOT_PROCESSED);
    check("back to not processed");

    // an object replaced under its key leaves its entry to the new one
    auto replaced = view.m_routeEntries.at(s.route1);
    replaced->setObjectStatus(vexord::NOT_PROCESSED);
    auto replacement =
        makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route1, {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh1)}});
    view.asicCreateObject(replacement);
    // Both objects have the same key. The old one turning final must not take the new one, still
    // not processed, off the lists.
    replaced->setObjectStatus(vexord::FINAL);
    check("replaced under its key");
    replacement->setObjectStatus(vexord::FINAL);
    check("replacement final");
    // an object of another type under the same key takes the entry among all
    // objects only: the one it displaced there leaves its type's entry alone
    auto displaced = view.m_objectsByVid.at(s.nh1);
    displaced->setObjectStatus(vexord::NOT_PROCESSED);
    // The map of all objects is keyed by the text alone, the other by type first. The next hop
    // therefore loses its place in the former and keeps it in the latter, where its status still
    // matters.
    view.asicCreateObject(makeObject(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, displaced->m_keyText));
    displaced->setObjectStatus(vexord::FINAL);
    check("displaced by another type");

    // one object indexed by two views is followed by both
    AsicView second(s.dump);
    // A VID that neither view holds, so the object is an addition in both.
    auto shared = makeOidObject(vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 60));
    view.asicCreateObject(shared);
    second.asicCreateObject(shared);
    shared->setObjectStatus(vexord::FINAL);
    check("shared object final");
    auto npVirtualRouters = [](const AsicView& v) {
        return v.getNotProcessedObjectsByObjectType(SAI_OBJECT_TYPE_VIRTUAL_ROUTER).size();
    };
    // Only the virtual router from the dump is left in the second view; the shared object was
    // taken off by a change made once, on the object.
    EXPECT_EQ(npVirtualRouters(second), 1u);
    shared->setObjectStatus(vexord::NOT_PROCESSED);
    EXPECT_EQ(npVirtualRouters(second), 2u);
    check("shared object back");

    // an object that outlives its view may still change status
    std::shared_ptr<vexord::SaiObj> survivor;
    {
        // This view ends with the block, while the pointer outside keeps one of its objects alive.
        AsicView other(s.dump);
        survivor = other.m_objectsByVid.at(s.nh1);
    }
    // The change must not reach into the destroyed view, so the object may no longer be tied to
    // it.
    survivor->setObjectStatus(vexord::FINAL);
    EXPECT_EQ(survivor->getObjectStatus(), vexord::FINAL);
    // and join another view, in place of that view's own copy, and leave it
    AsicView next(s.dump);
    // Not processed again before it joins, so the new view has to list it from the start.
    survivor->setObjectStatus(vexord::NOT_PROCESSED);
    // Takes over the key of the next hop that this view loaded itself; that copy must vanish from
    // the lists.
    next.asicCreateObject(survivor);
    checkView(next, "survivor joined");
    survivor->setObjectStatus(vexord::FINAL);
    checkView(next, "survivor final");
    // An object the view loaded itself, of the survivor's type: its change must still find its own
    // entry after the replacement.
    next.m_objectsByVid.at(s.nh2)->setObjectStatus(vexord::FINAL);
    checkView(next, "another next hop final");
}
