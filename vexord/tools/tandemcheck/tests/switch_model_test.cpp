// The dump's switch model answers the engine from the first view's maps.
#include <brontel/VirtualObjectIdManager.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "DumpBuilder.h"
#include "SaiSwitchAsic.h"
#include "ViewFixture.h"

namespace {

using namespace tandemcheck_test;
using tandemcheck::SaiSwitchAsic;

const bool g_quietLog = (setenv("VOBS_SYSLOG_SOCKET", "/dev/null", 1), true);

using compare_test::throwText;

// The input for a switch model. A test may change the members before it calls make(), which builds
// the maps afresh from them. The trap group is known as a default object but not as a cold-boot
// one, and the router interface is neither, so it stands for something a client created.
struct Model {
    sai_object_id_t sw = vid(SAI_OBJECT_TYPE_SWITCH, 0);
    sai_object_id_t port = vid(SAI_OBJECT_TYPE_PORT, 1);
    sai_object_id_t bridgePort = vid(SAI_OBJECT_TYPE_BRIDGE_PORT, 2);
    sai_object_id_t vr = vid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 3);
    sai_object_id_t trapGroup = vid(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, 4);
    sai_object_id_t rif = vid(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 5);
    // Of another switch (index 1).
    sai_object_id_t otherPort = brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_PORT, 1, 6, 0);
    // The RID follows from the VID by setting one high bit, so a test can work out the expected
    // RID without a lookup.
    static sai_object_id_t rid(sai_object_id_t v) { return 0x1000000000000000ULL | v; }

    std::map<sai_object_id_t, sai_object_type_t> cold = {
        {port, SAI_OBJECT_TYPE_PORT}, {bridgePort, SAI_OBJECT_TYPE_BRIDGE_PORT}, {vr, SAI_OBJECT_TYPE_VIRTUAL_ROUTER}};

    // All seven objects go into both maps, including the port of the other switch, so that leaving
    // it out is the model's work and not the fixture's.
    std::unique_ptr<SaiSwitchAsic> make() const {
        std::map<sai_object_id_t, sai_object_id_t> v2r, r2v;
        for (auto v : {sw, port, bridgePort, vr, trapGroup, rif, otherPort}) {
            v2r[v] = rid(v);
            r2v[rid(v)] = v;
        }
        return std::make_unique<SaiSwitchAsic>(
            sw, rid(sw), v2r, r2v,
            std::map<std::string, sai_object_id_t>{{"SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP", rid(trapGroup)}}, cold);
    }
};

TEST(SaiSwitchAsic, AnswersFromTheFirstViewsMaps) {
    Model m;
    auto s = m.make();
    EXPECT_EQ(s->getVid(), m.sw);
    EXPECT_EQ(s->getRid(), Model::rid(m.sw));
    // The default object is handed in and answered as a RID, not as a VID.
    EXPECT_EQ(s->getSwitchDefaultAttrOid(SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP), Model::rid(m.trapGroup));

    // Another switch's objects are left out of both maps.
    auto v2r = s->getVidToRidMap();
    auto r2v = s->getRidToVidMap();
    // Seven pairs went in and the one of switch index 1 is dropped.
    EXPECT_EQ(v2r.size(), 6u);
    EXPECT_EQ(r2v.size(), 6u);
    EXPECT_FALSE(v2r.count(m.otherPort));
    EXPECT_FALSE(r2v.count(Model::rid(m.otherPort)));
    EXPECT_EQ(v2r.at(m.rif), Model::rid(m.rif));
    EXPECT_EQ(r2v.at(Model::rid(m.rif)), m.rif);

    // Even the created router interface counts as discovered, since a RID in the map is enough. An
    // unknown RID throws instead of answering false, and the expected text is that of the standard
    // map's own exception.
    EXPECT_TRUE(s->isDiscoveredRid(Model::rid(m.rif)));
    EXPECT_EQ(throwText([&] { s->isDiscoveredRid(0x42); }), "map::at");
    EXPECT_TRUE(s->getDiscoveredRids().empty());
    EXPECT_TRUE(s->getWarmBootDiscoveredVids().empty());
    EXPECT_TRUE(s->getWarmBootNewDiscoveredVids().empty());
    // These are the keys of the cold-boot map, given as VIDs.
    EXPECT_EQ(s->getColdBootDiscoveredVids(), (std::set<sai_object_id_t>{m.port, m.bridgePort, m.vr}));

    EXPECT_TRUE(s->isSwitchObjectDefaultRid(Model::rid(m.trapGroup)));
    // The virtual router is a cold-boot object, but the fixture does not list it among the
    // switch's defaults, so the two questions get different answers for it.
    EXPECT_FALSE(s->isSwitchObjectDefaultRid(Model::rid(m.vr)));
    EXPECT_TRUE(s->isColdBootDiscoveredRid(Model::rid(m.vr)));
    EXPECT_FALSE(s->isColdBootDiscoveredRid(Model::rid(m.rif)));
}

// Being a default object settles the answer by itself. For the rest it depends on cold boot and
// then on the type, which is why the two cold-boot ports of different kinds differ.
TEST(SaiSwitchAsic, NonRemovableObjects) {
    Model m;
    auto s = m.make();
    struct Case {
        sai_object_id_t rid;
        bool nonRemovable;
    };
    for (const auto& c : std::vector<Case>{
             {Model::rid(m.trapGroup), true},    // a default object of the switch
             {Model::rid(m.port), true},         // cold-boot port
             {Model::rid(m.bridgePort), false},  // cold-boot bridge port
             {Model::rid(m.vr), true},           // cold-boot, of a type the model cannot judge
             {Model::rid(m.rif), false},         // created
         }) {
        SCOPED_TRACE(c.rid);
        EXPECT_EQ(s->isNonRemovableRid(c.rid), c.nonRemovable);
    }
    // Null is refused with a message of its own, whereas an unknown RID fails in the map lookup.
    EXPECT_EQ(throwText([&] { s->isNonRemovableRid(SAI_NULL_OBJECT_ID); }), ":- isNonRemovableRid: NULL rid passed");
    EXPECT_EQ(throwText([&] { s->isNonRemovableRid(0x42); }), "map::at");
}

// Each name is also part of the expected message, so it must be spelled exactly like the method it
// stands for.
TEST(SaiSwitchAsic, WhatOnlyALiveSwitchKnowsFails) {
    Model m;
    auto s = m.make();
    sai_mac_t mac;
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"removeExistingObject", [&] { s->removeExistingObject(1); }},
        {"removeExistingObjectReference", [&] { s->removeExistingObjectReference(1); }},
        {"getDefaultMacAddress", [&] { s->getDefaultMacAddress(mac); }},
        {"getVxlanDefaultRouterMacAddress", [&] { s->getVxlanDefaultRouterMacAddress(mac); }},
        {"getDefaultValueForOidAttr", [&] { s->getDefaultValueForOidAttr(1, 1); }},
        {"onPostPortsCreate", [&] { s->onPostPortsCreate(0, nullptr); }},
        {"postPortRemove", [&] { s->postPortRemove(1); }},
        {"collectPortRelatedObjects", [&] { s->collectPortRelatedObjects(1); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(throwText(call), ":- " + name + ": not implemented");
}

// An empty cold-boot map is treated as missing knowledge and not as a switch without cold-boot
// objects, so the questions throw instead of answering false.
TEST(SaiSwitchAsic, WithoutColdBootVidsTheQuestionsThatNeedThemFail) {
    Model m;
    // Has to come before make(), which passes the map on to the model.
    m.cold.clear();
    auto s = m.make();
    const std::string empty = ":- getColdBootDiscoveredVids: cold boot vids empty";
    EXPECT_EQ(throwText([&] { s->getColdBootDiscoveredVids(); }), empty);
    EXPECT_EQ(throwText([&] { s->isColdBootDiscoveredRid(Model::rid(m.port)); }), empty);
    // The port is no default object, so the answer depends on the cold-boot VIDs and fails with
    // the same message.
    EXPECT_EQ(throwText([&] { s->isNonRemovableRid(Model::rid(m.port)); }), empty);
    // A default object needs no cold-boot VID.
    EXPECT_TRUE(s->isNonRemovableRid(Model::rid(m.trapGroup)));
}

}  // namespace
