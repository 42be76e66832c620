// The dump reader, its renumbering and the view checks in-process, where the
// maps they build can be read back.
#include <gtest/gtest.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "DumpBuilder.h"
#include "View.h"
#include "ViewCmp.h"
#include "ViewFixture.h"
#include "zuvex/testing/redis_fixture.h"

namespace {

using namespace tandemcheck_test;
using compare_test::neighborKeyText;
using compare_test::routeKeyText;
using tandemcheck::View;

// Loads dumps straight into View objects and reads the maps before and after translateViewVids,
// which gives one view new VIDs above the largest index of either. The order matters: both views
// are loaded first, because the second needs the first one's maximum, and only then can ViewCmp
// check the pair. The last test holds a view built on loading against one built on renumbering.
// The constant here points the log at /dev/null during static initialization, so that the setting
// is in place before the tests run.
const bool g_quietLog = (setenv("VOBS_SYSLOG_SOCKET", "/dev/null", 1), true);

using compare_test::LogCapture;
using compare_test::throwText;

class ViewTest : public ::testing::Test {
protected:
    std::string write(const Dump& dump) {
        // The counter gives each dump its own file, so a test can write several without replacing
        // one that it loaded before.
        std::string path = m_dir.path() + "/" + std::to_string(m_files++) + ".json";
        dump.write(path);
        return path;
    }
    std::shared_ptr<View> load(const Dump& dump) { return std::make_shared<View>(write(dump)); }
    zuvex::testing::TempDir m_dir{"tandemcheck-view"};
    int m_files = 0;
};

// Needs a view whose m_asicView has been built. A VID it lacks makes at() throw, while a missing
// attribute gives "(none)", so the two cannot be confused.
std::string attrText(const View& view, sai_object_id_t vid, const std::string& name) {
    auto obj = view.m_asicView->m_objectsByVid.at(vid);
    for (const auto& [id, attr] : obj->getAllAttributes())
        if (attr->getStrAttrId() == name) return attr->getStrAttrValue();
    return "(none)";
}

TEST_F(ViewTest, RenumberingGivesNewIndexesAboveBothViewsInVidOrder) {
    const sai_object_id_t sw = vid(SAI_OBJECT_TYPE_SWITCH, 0);
    const sai_object_id_t port = vid(SAI_OBJECT_TYPE_PORT, 1);
    const sai_object_id_t vr = vid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 2);
    // Goes into the cold list but not into the VID table, to see what becomes of such an entry at
    // loading and at renumbering.
    const sai_object_id_t strayCold = vid(SAI_OBJECT_TYPE_QUEUE, 9);

    Dump first;
    first.add(sw, 0x21);
    first.add(vid(SAI_OBJECT_TYPE_PORT, 5), 0x15);
    first.cold(sw);
    auto a = load(first);
    ASSERT_EQ(a->m_maxObjectIndex, 5u);

    Dump second;
    second.add(sw, 0x21, {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}});
    second.add(port, 0x11);
    second.add(vr, 0x12);
    const std::string toPort = routeKeyText(sw, vr, "198.51.100.0/24");
    const std::string dropped = routeKeyText(sw, vr, "203.0.113.0/24");
    second.addEntry(SAI_OBJECT_TYPE_ROUTE_ENTRY, toPort, {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oid(port)}});
    // The null VID stands for no next hop and is in no table. The renumbering has to let it
    // through instead of reporting a missing VID.
    second.addEntry(SAI_OBJECT_TYPE_ROUTE_ENTRY, dropped, {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", "oid:0x0"}});
    second.cold(port);
    second.cold(strayCold);
    auto b = load(second);
    // The stray cold VID has index 9 and does not count: the maximum is 2, from the virtual router
    // in the VID table.
    ASSERT_EQ(b->m_maxObjectIndex, 2u);
    // Loading keeps both cold VIDs; the stray one goes only with the renumbering.
    ASSERT_EQ(b->m_coldVids.size(), 2u);

    // The argument is the other view's maximum. New indexes start above the larger of the two,
    // here max(5, 2) + 1 = 6, so they collide with no object of either view.
    b->translateViewVids(a->m_maxObjectIndex);

    // Indexes 6, 7 and 8 go to the port, the router and the switch in VID
    // order; only the router takes its own.
    const sai_object_id_t newVr = vid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 7);
    // The port, which is listed as cold, and the switch, which is not, both keep their VIDs. The
    // port still uses up index 6, which is why the router gets 7.
    EXPECT_EQ(b->m_oldVid2NewVid, (std::map<sai_object_id_t, sai_object_id_t>{{port, port}, {vr, newVr}, {sw, sw}}));
    // The maps in both directions and the sets by type must follow together, or a lookup by RID
    // would lead to a VID the view no longer has.
    EXPECT_EQ(b->m_vid2rid, (std::map<sai_object_id_t, sai_object_id_t>{{port, 0x11}, {newVr, 0x12}, {sw, 0x21}}));
    EXPECT_EQ(b->m_rid2vid.at(0x12), newVr);
    EXPECT_EQ(b->m_oidTypeMap.at(SAI_OBJECT_TYPE_VIRTUAL_ROUTER), std::set<sai_object_id_t>{newVr});
    // Both maxima stay as they were before the numbering: 2 from this dump and 5 from the other
    // view, although index 7 is now in use.
    EXPECT_EQ(b->m_maxObjectIndex, 2u);
    EXPECT_EQ(b->m_otherMaxObjectIndex, 5u);

    // Keys and values follow; the null VID stays null; the dump as read and
    // the switch stay.
    const auto& routes = b->m_asicView->m_routeEntries;
    // A route's key text contains the virtual router's VID, so the entry has to move to a new key,
    // not just change its attributes.
    const std::string newToPort = routeKeyText(sw, newVr, "198.51.100.0/24");
    ASSERT_TRUE(routes.count(newToPort));
    EXPECT_EQ(routes.at(newToPort)->getSaiAttr(SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID)->getStrAttrValue(), oid(port));
    const std::string newDropped = routeKeyText(sw, newVr, "203.0.113.0/24");
    ASSERT_TRUE(routes.count(newDropped));
    EXPECT_EQ(routes.at(newDropped)->getSaiAttr(SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID)->getStrAttrValue(), "oid:0x0");
    // The object is found under the new VID alone; an entry left under the old one would count as
    // an extra object.
    EXPECT_TRUE(b->m_asicView->m_objectsByVid.count(newVr));
    EXPECT_FALSE(b->m_asicView->m_objectsByVid.count(vr));
    EXPECT_TRUE(b->m_dump.count("SAI_OBJECT_TYPE_ROUTE_ENTRY:" + toPort));
    // The key sets by object type hold the new text, unlike m_dump, which keeps the keys as read.
    EXPECT_EQ(b->m_objTypeStrMap.at(SAI_OBJECT_TYPE_ROUTE_ENTRY).count("SAI_OBJECT_TYPE_ROUTE_ENTRY:" + newToPort), 1u);
    EXPECT_EQ(b->m_switchVid, sw);

    // A cold VID the VID table lacks is dropped.
    EXPECT_EQ(b->m_coldVids, (std::map<sai_object_id_t, sai_object_type_t>{{port, SAI_OBJECT_TYPE_PORT}}));
}

TEST_F(ViewTest, RenumberingReachesEveryKindOfObjectIdValue) {
    // Its client objects are numbered from 200, so the indexes from 300 on used below are free.
    SmallSwitch sw(200);
    Dump& d = sw.dump;
    const sai_object_id_t table = vid(SAI_OBJECT_TYPE_ACL_TABLE, 300);
    const sai_object_id_t entry = vid(SAI_OBJECT_TYPE_ACL_ENTRY, 301);
    const sai_object_id_t counter = vid(SAI_OBJECT_TYPE_ACL_COUNTER, 302);
    const sai_object_id_t lag1 = vid(SAI_OBJECT_TYPE_LAG, 303);
    const sai_object_id_t lag2 = vid(SAI_OBJECT_TYPE_LAG, 304);
    const sai_object_id_t group = vid(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 305);
    d.add(table, 0x300, {{"SAI_ACL_TABLE_ATTR_ACL_STAGE", "SAI_ACL_STAGE_INGRESS"}});
    d.add(counter, 0x302, {{"SAI_ACL_COUNTER_ATTR_TABLE_ID", oid(table)}});
    d.add(lag1, 0x303);
    d.add(lag2, 0x304);
    d.add(group, 0x305, {{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"}});
    // One value for each form an id can take: a plain attribute, an ACL field and an ACL action,
    // each single and as a list, where the number before the colon is the count of ids. "disabled"
    // holds no id.
    const std::map<std::string, std::string> oldValues = {
        {"SAI_ACL_ENTRY_ATTR_TABLE_ID", oid(table)},
        {"SAI_ACL_ENTRY_ATTR_FIELD_IN_PORT", oid(lag1)},
        {"SAI_ACL_ENTRY_ATTR_FIELD_IN_PORTS", "2:" + oid(lag1) + "," + oid(lag2)},
        {"SAI_ACL_ENTRY_ATTR_FIELD_ACL_RANGE_TYPE", "disabled"},
        {"SAI_ACL_ENTRY_ATTR_ACTION_COUNTER", oid(counter)},
        {"SAI_ACL_ENTRY_ATTR_ACTION_REDIRECT", oid(group)},
        {"SAI_ACL_ENTRY_ATTR_ACTION_REDIRECT_LIST", "1:" + oid(lag2)},
    };
    d.add(entry, 0x301, oldValues);
    d.objects["SAI_OBJECT_TYPE_NEXT_HOP_GROUP:" + oid(group)]["SAI_NEXT_HOP_GROUP_ATTR_NEXT_HOP_MEMBER_LIST"] =
        "2:" + oid(sw.nextHop) + ",oid:0x0";

    auto v = load(d);
    // With 0 for the other view, its own maximum of 305 decides, and the first new index is 306.
    v->translateViewVids(0);
    // The check for a changed VID matters: without it, a value that was simply left alone could
    // pass as translated.
    auto n = [&](sai_object_id_t old) {
        sai_object_id_t now = v->m_oldVid2NewVid.at(old);
        EXPECT_NE(now, old);
        return oid(now);
    };
    const sai_object_id_t newEntry = v->m_oldVid2NewVid.at(entry);
    EXPECT_EQ(attrText(*v, newEntry, "SAI_ACL_ENTRY_ATTR_TABLE_ID"), n(table));
    EXPECT_EQ(attrText(*v, newEntry, "SAI_ACL_ENTRY_ATTR_FIELD_IN_PORT"), n(lag1));
    EXPECT_EQ(attrText(*v, newEntry, "SAI_ACL_ENTRY_ATTR_FIELD_IN_PORTS"), "2:" + n(lag1) + "," + n(lag2));
    // A field that is switched off has no id to translate and must come through unchanged.
    EXPECT_EQ(attrText(*v, newEntry, "SAI_ACL_ENTRY_ATTR_FIELD_ACL_RANGE_TYPE"), "disabled");
    EXPECT_EQ(attrText(*v, newEntry, "SAI_ACL_ENTRY_ATTR_ACTION_COUNTER"), n(counter));
    EXPECT_EQ(attrText(*v, newEntry, "SAI_ACL_ENTRY_ATTR_ACTION_REDIRECT"), n(group));
    EXPECT_EQ(attrText(*v, newEntry, "SAI_ACL_ENTRY_ATTR_ACTION_REDIRECT_LIST"), "1:" + n(lag2));
    // The two kinds of member are handled one by one: the next hop is translated and the null VID
    // beside it stays.
    EXPECT_EQ(attrText(*v, v->m_oldVid2NewVid.at(group), "SAI_NEXT_HOP_GROUP_ATTR_NEXT_HOP_MEMBER_LIST"),
              "2:" + n(sw.nextHop) + ",oid:0x0");
    // The neighbour's key holds the router interface.
    EXPECT_TRUE(
        v->m_asicView->m_neighborEntries.count(neighborKeyText(sw.sw, v->m_oldVid2NewVid.at(sw.rif), "192.0.2.1")));
}

// Views given straight, without renumbering, that share a VID of a type
// outside the five the starting point compares.
TEST_F(ViewTest, TheIdMapCheckComparesEverySharedVid) {
    // Both switches use the default numbering, so the next hop has the same VID in each and no
    // renumbering is needed to make them meet.
    SmallSwitch first;
    SmallSwitch second;
    // The RID changes in one view only, which makes the same VID stand for two different objects.
    second.dump.vidToRid[oid(second.nextHop)] = "oid:0x77";
    // A VID only one view has passes.
    second.dump.add(vid(SAI_OBJECT_TYPE_NEXT_HOP, 150), 0x78,
                    {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                     {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.7"},
                     {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oid(second.rif)}});
    auto a = load(first.dump);
    auto b = load(second.dump);
    // The checks run in the constructor of ViewCmp, so making one is the whole test. throwText
    // gives the exception's text, or an empty string if there was none.
    EXPECT_EQ(throwText([&] { tandemcheck::ViewCmp(a, b); }),
              ":- checkVidRidMaps: vid " + oid(first.nextHop) + " exists, but have different rid value " +
                  oid(0x1000000000000000ULL | first.nextHop) + " vs oid:0x77");

    // With the RID put back, the extra next hop 150 is the one difference left. That the check now
    // passes shows the error came from the RID and not from it.
    second.dump.vidToRid[oid(second.nextHop)] = oid(0x1000000000000000ULL | first.nextHop);
    auto c = load(second.dump);
    EXPECT_EQ(throwText([&] { tandemcheck::ViewCmp(a, c); }), "");
}

// Attribute texts by object key, as the view holds them.
std::map<std::string, std::map<std::string, std::string>> objectsOf(const vexord::AsicView& view) {
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const auto& [key, obj] : view.m_allObjects) {
        // The entry is made before the attributes are read, so an object without attributes is
        // still in the result and is compared.
        auto& attrs = out[obj->m_typeName + ":" + key];
        for (const auto& [id, attr] : obj->getAllAttributes()) attrs[attr->getStrAttrId()] = attr->getStrAttrValue();
    }
    return out;
}

// The key texts of the routes by prefix.
std::map<std::string, std::vector<std::string>> routesByPrefix(const vexord::AsicView& view) {
    // The routes of a prefix keep the view's order, so comparing two results compares that order
    // too. A prefix without routes gets no entry.
    std::map<std::string, std::vector<std::string>> out;
    // The list does not own its routes, so the view must stay alive during the call.
    for (const auto& [prefix, routes] : view.m_routesByPrefix)
        for (const auto& route : routes) out[prefix].push_back(route.lock()->m_keyText);
    return out;
}

// A view left to be built by the renumbering is checked on loading as a
// build would check it: the same errors and log lines, and once renumbered
// the same view as one built on loading.
TEST_F(ViewTest, BuildingOnlyWhenRenumberingChangesNothingButWhen) {
    SmallSwitch base(200);
    // An entry kind whose key is a structure and not an object id. The library writes its text, so
    // the key itself is well formed and the view refuses it only for its kind.
    sai_object_meta_key_t l2mc{};
    l2mc.objecttype = SAI_OBJECT_TYPE_L2MC_ENTRY;
    l2mc.objectkey.key.l2mc_entry.switch_id = base.sw;
    const std::string l2mcKey = sai_serialize_object_meta_key(l2mc);
    const std::string port1 = "SAI_OBJECT_TYPE_PORT:" + oid(base.port1);

    struct Case {
        const char* name;
        std::function<void(Dump&)> edit;
        std::string error;  // part of the text; "" for none
    };
    const std::vector<Case> cases = {
        {"a plain switch", [](Dump&) {}, ""},
        {"ignored counters and a deprecated enum name",
         [&](Dump& d) {
             // The counter refers to this table, so the table has to be in the VID table or the
             // renumbering would fail on a missing VID.
             const sai_object_id_t table = vid(SAI_OBJECT_TYPE_ACL_TABLE, 300);
             d.add(table, 0x300, {{"SAI_ACL_TABLE_ATTR_ACL_STAGE", "SAI_ACL_STAGE_INGRESS"}});
             d.add(vid(SAI_OBJECT_TYPE_ACL_COUNTER, 301), 0x301,
                   {{"SAI_ACL_COUNTER_ATTR_TABLE_ID", oid(table)}, {"SAI_ACL_COUNTER_ATTR_PACKETS", "7"}});
             d.add(vid(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 302), 0x302,
                   {{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_ECMP"}});
         },
         ""},
        {"an entry kind the view cannot hold", [&](Dump& d) { d.objects[l2mcKey] = {}; },
         "is non object id, not handled, FIXME"},
        {"a second switch object",
         [](Dump& d) { d.objects["SAI_OBJECT_TYPE_SWITCH:" + oid(vid(SAI_OBJECT_TYPE_SWITCH, 50))] = {}; },
         "only one switch is expected in ASIC view, got: 2 switches"},
        {"an unknown attribute name", [&](Dump& d) { d.objects[port1]["SAI_PORT_ATTR_NOPE"] = "1"; },
         "SAI_PORT_ATTR_NOPE"},
        {"a malformed attribute value", [&](Dump& d) { d.objects[port1]["SAI_PORT_ATTR_MTU"] = "big"; }, "big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dump d = base.dump;
        c.edit(d);
        // Both ways of building read this one file, so a path in a message cannot make their
        // errors or logs differ.
        const std::string path = write(d);

        // Index 0 is built on loading, index 1 on renumbering. A view stays null if its
        // constructor throws.
        std::shared_ptr<View> views[2];
        std::string errors[2];
        std::vector<std::string> logs[2];
        const View::Build builds[2] = {View::Build::OnLoad, View::Build::OnRenumbering};
        for (int i = 0; i < 2; ++i) {
            // Each build has its own capture, which ends with the round, so the lines of the two
            // can be compared one by one.
            LogCapture log;
            errors[i] = throwText([&] { views[i] = std::make_shared<View>(path, builds[i]); });
            logs[i] = log.lines();
        }
        EXPECT_EQ(errors[0], errors[1]);
        EXPECT_EQ(logs[0], logs[1]);
        // The checks do not hang on the log line that gives their count.
        vobs::Logger::setMinPrio(vobs::Logger::VOBS_ERROR);
        // Loaded once more with notices switched off. The late build's checks must give the same
        // error even when the line reporting their count is not logged.
        EXPECT_EQ(throwText([&] { View(path, View::Build::OnRenumbering); }), errors[0]);
        // Lowered again before the next capture, which would otherwise miss the notices.
        vobs::Logger::setMinPrio(vobs::Logger::VOBS_NOTICE);
        if (!c.error.empty()) {
            EXPECT_NE(errors[1].find(c.error), std::string::npos) << errors[1];
            // A case that expects an error ends here, since its views are null and cannot be
            // renumbered.
            continue;
        }
        ASSERT_EQ(errors[1], "");

        for (int i = 0; i < 2; ++i) {
            LogCapture log;
            // 10 is below the dump's own largest index, so the new numbers start above that one in
            // both views.
            errors[i] = throwText([&] { views[i]->translateViewVids(10); });
            logs[i] = log.lines();
        }
        EXPECT_EQ(errors[0], "");
        EXPECT_EQ(errors[1], "");
        EXPECT_EQ(logs[0], logs[1]);
        // A view built late has its m_asicView only after the renumbering. The test has to stop if
        // it is missing, because the next lines dereference it.
        ASSERT_TRUE(views[1]->m_asicView);
        // The views hold separate objects, so they are compared by their texts and not by pointer.
        EXPECT_EQ(objectsOf(*views[0]->m_asicView), objectsOf(*views[1]->m_asicView));
        EXPECT_EQ(routesByPrefix(*views[0]->m_asicView), routesByPrefix(*views[1]->m_asicView));
    }
}

}  // namespace
