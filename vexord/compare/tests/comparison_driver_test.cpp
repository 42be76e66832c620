// The driver's checks and bookkeeping: construction over the switch's live
// maps, the switch and port checks, a matched pair's remapping, the hand-over
// of unclaimed current objects and the map cross-check.
#include "ComparisonLogic.h"
#include "TestSwitch.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>
#include <sai_serialize.h>

using namespace compare_test;
using vexord::AsicView;
using vexord::ComparisonLogic;

// Both views are built from one dump, so what differs between them afterwards is the constructor's
// work: the current view is handed the switch's live ID maps, while the temporary one starts
// without RIDs and gains them as objects are paired.
TEST(ComparisonDriver, ConstructionTakesTheSwitchMapsAndSeed) {
    SmallSwitch s;
    // The capture has to exist before the Comparison, because the seed line is logged while that
    // object is being constructed.
    LogCapture log;
    Comparison d(s.dump, s.dump, 12345);
    EXPECT_EQ(d.current->m_vidToRid.size(), d.current->m_objectsByVid.size());
    EXPECT_EQ(d.current->m_vidToRid.at(s.rif), ridOf(s.rif));
    EXPECT_EQ(d.current->m_ridToVid.at(ridOf(s.rif)), s.rif);
    EXPECT_TRUE(d.temp->m_vidToRid.empty());
    EXPECT_EQ(d.current->m_defaultTrapGroupRid, Comparison::kTrapGroupRid);
    EXPECT_EQ(d.temp->m_defaultTrapGroupRid, Comparison::kTrapGroupRid);
    EXPECT_TRUE(log.has("srand seed for switch " + oidText(s.sw) + ": 12345"));

    // the seed decides the draws
    int first = rand();
    // Constructing again with 12345 restarts the generator, so the next draw must repeat the value
    // held in first. A call to rand() between this line and the check would break the comparison.
    Comparison again(s.dump, s.dump, 12345);
    EXPECT_EQ(rand(), first);

    // a switch without a default trap group cannot be compared
    auto bare = std::make_shared<TestSwitch>(s.sw, 1);
    // The surrounding message is not pinned down, so a substring search is used. If nothing were
    // thrown, the text would be empty and the search would return npos.
    EXPECT_NE(throwText([&] {
                  ComparisonLogic(nullptr, bare, nullptr, {}, std::make_shared<AsicView>(),
                                  std::make_shared<AsicView>(), std::make_shared<vexord::BreakConfig>());
              }).find("not found in default RID map"),
              std::string::npos);
}

// The function is called directly on freshly built views, without matchOids, since it needs
// nothing but the switch objects. An empty dump on both sides is accepted: what has to agree is
// the count, 0:0 or 1:1, and then the VID.
TEST(ComparisonDriver, CheckSwitch) {
    SmallSwitch s;
    AsicView::TableDump noSwitch;
    AsicView::TableDump otherSwitch;
    otherSwitch[dumpKey(SAI_OBJECT_TYPE_SWITCH, oidText(vidOf(SAI_OBJECT_TYPE_SWITCH, 9)))] = {{"NULL", "NULL"}};

    // Dumps are held by pointer, so they must outlive the table. An empty error string means that
    // no exception is expected, as throwText gives an empty text then.
    struct Case {
        const char* name;
        const AsicView::TableDump* current;
        const AsicView::TableDump* temp;
        std::string error;
    } cases[] = {
        {"one each", &s.dump, &s.dump, ""},
        {"none on either side", &noSwitch, &noSwitch, ""},
        {"none in temporary", &s.dump, &noSwitch, ":- checkSwitch: unsupported number of switches: current 1, temp 0"},
        {"none in current", &noSwitch, &s.dump, ":- checkSwitch: unsupported number of switches: current 0, temp 1"},
        {"other VID", &s.dump, &otherSwitch,
         ":- checkSwitch: Current switch VID " + oidText(s.sw) + " is different than temporary VID " +
             oidText(vidOf(SAI_OBJECT_TYPE_SWITCH, 9))},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Comparison d(*c.current, *c.temp);
        EXPECT_EQ(throwText([&] { d.logic->checkSwitch(*d.current, *d.temp); }), c.error);
    }
}

// A port that exists in the temporary view alone finds no partner with its VID in matchOids, so
// its status stays NOT_PROCESSED, printed as 0 in the error.
TEST(ComparisonDriver, PortsMustBeMatchedBeforeAnyTransition) {
    SmallSwitch s;
    sai_object_id_t newPort = vidOf(SAI_OBJECT_TYPE_PORT, 40);
    auto tempDump = s.dump;
    tempDump[dumpKey(SAI_OBJECT_TYPE_PORT, oidText(newPort))] = {{"NULL", "NULL"}};
    Comparison d(s.dump, tempDump);
    d.logic->matchOids(*d.current, *d.temp);
    EXPECT_EQ(throwText([&] { d.logic->checkMatchedPorts(*d.temp); }),
              ":- checkMatchedPorts: port " + oidText(newPort) + " object status is not MATCHED (0)");
    // the whole comparison stops there, with nothing queued
    Comparison whole(s.dump, tempDump);
    EXPECT_EQ(throwText([&] { whole.logic->compareViews(); }),
              ":- checkMatchedPorts: port " + oidText(newPort) + " object status is not MATCHED (0)");
    // A zero count shows that the port check runs before any operation is queued, so the failed
    // comparison leaves no half-made transition behind.
    EXPECT_EQ(whole.current->asicGetOperationsCount(), 0u);

    Comparison same(s.dump, s.dump);
    same.logic->matchOids(*same.current, *same.temp);
    EXPECT_NO_THROW(same.logic->checkMatchedPorts(*same.temp));
}

// Pairs are passed in by hand and matchOids is left out, so objects start as NOT_PROCESSED and the
// temporary maps start empty. Entries found there later must come from updateObjectStatus itself.
TEST(ComparisonDriver, UpdateObjectStatusRemapsThePair) {
    SmallSwitch s;
    sai_object_id_t newNh = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 41);
    auto tempDump = s.dump;
    // The copy has the attributes of nh2 under another VID, which makes it the temporary
    // counterpart of a current object that VID matching could not find.
    tempDump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(newNh))] =
        tempDump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(s.nh2))];
    auto otherRoute = routeKeyText(s.sw, s.vr, "203.0.113.0/25");
    tempDump[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, otherRoute)] = {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(newNh)}};
    Comparison d(s.dump, tempDump);

    auto curNh = d.current->m_objectsByVid.at(s.nh2);
    auto tmpNh = d.temp->m_objectsByVid.at(newNh);
    d.logic->updateObjectStatus(*d.current, *d.temp, curNh, tmpNh);
    EXPECT_EQ(curNh->getObjectStatus(), vexord::FINAL);
    EXPECT_EQ(tmpNh->getObjectStatus(), vexord::FINAL);
    // The RID belongs to the real object and stays the same. The temporary VID now leads to it,
    // and the reverse map leads back to the new VID rather than to nh2.
    EXPECT_EQ(d.temp->m_vidToRid.at(newNh), ridOf(s.nh2));
    EXPECT_EQ(d.temp->m_ridToVid.at(ridOf(s.nh2)), newNh);

    auto curRoute = d.current->m_allObjects.at(s.route2);
    auto tmpRoute = d.temp->m_allObjects.at(otherRoute);
    d.logic->updateObjectStatus(*d.current, *d.temp, curRoute, tmpRoute);
    // Routes have no VID or RID, so the pair is recorded by key text, in both directions: each
    // view maps its own key to the key used by the other.
    EXPECT_EQ(d.temp->m_nonObjectIdMap.at(SAI_OBJECT_TYPE_ROUTE_ENTRY).at(otherRoute), s.route2);
    EXPECT_EQ(d.current->m_nonObjectIdMap.at(SAI_OBJECT_TYPE_ROUTE_ENTRY).at(s.route2), otherRoute);

    // FINAL with NOT_PROCESSED, and MATCHED with NOT_PROCESSED
    EXPECT_EQ(
        throwText([&] { d.logic->updateObjectStatus(*d.current, *d.temp, curNh, d.temp->m_allObjects.at(s.route1)); }),
        ":- updateObjectStatus: unexpected status combination: current 3, temporary 0");
    // MATCHED is set on the current side alone. A pair found by matchOids would carry it on both
    // sides, so 1 against 0 means the bookkeeping has gone out of step.
    d.current->m_objectsByVid.at(s.nh1)->setObjectStatus(vexord::MATCHED);
    EXPECT_EQ(throwText([&] {
                  d.logic->updateObjectStatus(*d.current, *d.temp, d.current->m_objectsByVid.at(s.nh1),
                                              d.temp->m_objectsByVid.at(s.nh1));
              }),
              ":- updateObjectStatus: unexpected status combination: current 1, temporary 0");
}

TEST(ComparisonDriver, TransferNotProcessedCopiesObjectsWithTheirAttributes) {
    SmallSwitch s;
    auto tempDump = s.dump;
    // With nh2 gone from the temporary dump, the current nh2 has no counterpart and is the object
    // to be handed over.
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(s.nh2)));
    tempDump.erase(dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route2));
    Comparison d(s.dump, tempDump);
    for (auto& kv : d.current->m_allObjects) {
        // Marking the rest FINAL leaves exactly one object to move. That includes route2, which as
        // an entry without a VID would make the transfer throw, as the last part of this test
        // shows.
        if (kv.second->m_keyText != oidText(s.nh2)) kv.second->setObjectStatus(vexord::FINAL);
    }

    LogCapture log;
    d.logic->transferNotProcessed(*d.current, *d.temp);

    EXPECT_TRUE(d.current->getAllNotProcessedObjects().empty());
    auto moved = d.temp->m_objectsByVid.at(s.nh2);
    EXPECT_EQ(moved->getObjectStatus(), vexord::FINAL);
    EXPECT_EQ(d.current->m_objectsByVid.at(s.nh2)->getObjectStatus(), vexord::FINAL);
    // The object keeps its VID and RID in the temporary view, because it is still the same object
    // on the switch. The hand-over is bookkeeping, hence the zero operation count below.
    EXPECT_EQ(d.temp->m_vidToRid.at(s.nh2), ridOf(s.nh2));
    ASSERT_EQ(moved->getAllAttributes().size(), 3u);
    EXPECT_EQ(moved->getSaiAttr(SAI_NEXT_HOP_ATTR_IP)->getStrAttrValue(), "192.0.2.2");
    EXPECT_EQ(moved->getSaiAttr(SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID)->getStrAttrValue(), oidText(s.rif));
    EXPECT_EQ(d.current->asicGetOperationsCount(), 0u);
    EXPECT_TRUE(log.has("we have 1 not processed objects on current view, moving to temp view"));
    EXPECT_TRUE(log.has("moved SAI_OBJECT_TYPE_NEXT_HOP VID " + oidText(s.nh2) + " RID " + oidText(ridOf(s.nh2)) +
                        " to temporary view, and marked FINAL"));
    EXPECT_TRUE(log.has(" * with attr: SAI_NEXT_HOP_ATTR_IP: 192.0.2.2"));

    // an unclaimed entry has no VID to carry it over
    Comparison entry(s.dump, s.dump);
    // Here route1 is left as the one unprocessed object. Map keys are compared this time, which
    // for an entry are its key text.
    for (auto& kv : entry.current->m_allObjects) {
        if (kv.first != s.route1) kv.second->setObjectStatus(vexord::FINAL);
    }
    EXPECT_NE(throwText([&] { entry.logic->transferNotProcessed(*entry.current, *entry.temp); }), "");
}

TEST(ComparisonDriver, CheckMapComparesSizesThenContents) {
    SmallSwitch s;
    Comparison d(s.dump, s.dump);
    // Matching fills the temporary maps from the pairs it finds. Equal dumps pair completely, so
    // the sizes agree in both directions.
    d.logic->matchOids(*d.current, *d.temp);
    EXPECT_NO_THROW(d.logic->checkMap(*d.current, *d.temp));

    // equal sizes pass without a look at the contents
    d.temp->m_vidToRid[s.rif] = 0x1;
    EXPECT_NO_THROW(d.logic->checkMap(*d.current, *d.temp));

    // Removing nh1 from one direction makes temporary V2R n - 1 while R2V stays at n. That
    // difference triggers the detailed report, which then also reveals the wrong RID planted for
    // rif.
    d.temp->m_vidToRid.erase(s.nh1);
    size_t n = d.current->m_vidToRid.size();
    LogCapture log;
    EXPECT_EQ(throwText([&] { d.logic->checkMap(*d.current, *d.temp); }),
              ":- checkMap: wrong number of vid/rid items in map, forgot to translate? R2V: " + std::to_string(n) +
                  ":" + std::to_string(n) + ", V2R: " + std::to_string(n) + ":" + std::to_string(n - 1) + ", FIXME");
    // The longer message has 48 fixed characters and four numbers of up to 16 hex digits, so 113
    // bytes with the terminator fit.
    char buf[128];
    snprintf(buf, sizeof buf, "temp R2V (0x%lx:0x%lx) is missing from temp V2R", ridOf(s.nh1), s.nh1);
    EXPECT_TRUE(log.has(buf));
    snprintf(buf, sizeof buf, "mismatch on temp R2V (0x%lx:0x%lx) vs temp V2R (0x%lx:0x%lx)", ridOf(s.rif), s.rif,
             s.rif, 0x1UL);
    EXPECT_TRUE(log.has(buf));
}

// Neither function throws on a mismatch, so an extra queue in the current view shows up in the log
// alone and the comparison could go on.
TEST(ComparisonDriver, ReportsOnlyChecks) {
    SmallSwitch s;
    sai_object_id_t queue = vidOf(SAI_OBJECT_TYPE_QUEUE, 42);
    auto currentDump = s.dump;
    currentDump[dumpKey(SAI_OBJECT_TYPE_QUEUE, oidText(queue))] = {{"NULL", "NULL"}};
    Comparison d(currentDump, s.dump);
    d.logic->matchOids(*d.current, *d.temp);
    LogCapture log;
    d.logic->checkInternalObjects(*d.current, *d.temp);
    d.logic->logViewObjectCount(*d.current, *d.temp);
    EXPECT_TRUE(log.has("different number of objects SAI_OBJECT_TYPE_QUEUE, curr: 1, tmp 0"));
    EXPECT_TRUE(log.has("object status is not MATCHED on curr: SAI_OBJECT_TYPE_QUEUE:" + oidText(queue)));
    EXPECT_TRUE(
        log.has("object count for SAI_OBJECT_TYPE_QUEUE on current view 1 is different than on temporary "
                "view: 0"));
    // One line in total means that types with equal counts on both sides are not reported.
    EXPECT_EQ(log.count("object count for"), 1u);
    EXPECT_TRUE(log.has("object count is different on both view, there will be ASIC OPERATIONS!"));
}
