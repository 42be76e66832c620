// Best-candidate selection: the generic ranking with its CREATE_ONLY filter,
// label, pre-match and heuristic steps; the entry and switch rules; the
// attribute predicates and the defaults of unlisted attributes.
#include "BestCandidateFinder.h"
#include "LiteralEngine.h"
#include "TestSwitch.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>
#include <sai_serialize.h>

#include <algorithm>

using namespace compare_test;
using vexord::AsicView;
using vexord::BestCandidateFinder;

namespace {

// Attributes of an IP next hop in the text form of a dump. Two calls with the same arguments give
// objects that agree in each attribute, which is how the tests build a partner under another VID.
std::map<std::string, std::string> nextHop(const std::string& ip, sai_object_id_t rif) {
    return {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
            {"SAI_NEXT_HOP_ATTR_IP", ip},
            {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", oidText(rif)}};
}

// Three groups like the small switch's one, numbered from first; the small
// switch's group leads the list.
std::vector<sai_object_id_t> addLikeGroups(const SmallSwitch& s, AsicView::TableDump& dump, uint64_t first) {
    // Index 0 is the group already in the dump, so the added ones are at 1 to 3. With first = 50,
    // groups[1] has number 50 and groups[2] has 51. The entries go into the caller's dump, not
    // into the SmallSwitch.
    std::vector<sai_object_id_t> groups = {s.nhg};
    for (uint64_t i = first; i < first + 3; i++) {
        groups.push_back(vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, i));
        dump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, oidText(groups.back()))] = {
            {"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"}};
    }
    return groups;
}

// Building one also changes the Comparison: matchOids pairs the objects that both views share. A
// test that wants such an object back among the candidates has to reset its status after this
// constructor has run.
struct Finder {
    explicit Finder(Comparison& c) : finder(*c.current, *c.temp, c.sw) { c.logic->matchOids(*c.current, *c.temp); }
    BestCandidateFinder finder;
};

}  // namespace

// Ranking starts only after candidates with a different CREATE_ONLY value are dropped, as such a
// value cannot be set on an existing object. The similar match does not apply that filter, so the
// two searches can answer differently for the same object.
TEST(GenericCandidate, CreateOnlyValuesDecideWhoMayBecomeTheObject) {
    SmallSwitch s;
    // The two next hops get different numbers, so they are not paired by VID and the finder has to
    // choose by attributes.
    sai_object_id_t nh3 = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 30);
    sai_object_id_t tmpNh = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 31);
    auto currentDump = s.dump;
    currentDump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(nh3))] = nextHop("192.0.2.9", s.rif);
    auto tempDump = s.dump;
    tempDump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(tmpNh))] = nextHop("192.0.2.9", s.rif);
    Comparison c(currentDump, tempDump);
    Finder f(c);
    // nh1 and nh2 are taken; only their IP differs from nh3, and it is
    // CREATE_ONLY
    c.current->m_objectsByVid.at(s.nh1)->setObjectStatus(vexord::FINAL);
    // Matching has paired nh2 with its twin. Back at NOT_PROCESSED it is open to the search again,
    // so its IP is what keeps it from being chosen.
    c.current->m_objectsByVid.at(s.nh2)->setObjectStatus(vexord::NOT_PROCESSED);

    auto tmp = c.temp->m_objectsByVid.at(tmpNh);
    // The comparison is between shared pointers: the finder must hand out the very object that the
    // current view holds, not a copy of it.
    EXPECT_EQ(f.finder.findCurrentBestMatch(tmp), c.current->m_objectsByVid.at(nh3));

    // without nh3 nothing may become it; the similar match still takes nh2
    c.current->m_objectsByVid.at(nh3)->setObjectStatus(vexord::FINAL);
    EXPECT_EQ(f.finder.findCurrentBestMatch(tmp), nullptr);
    EXPECT_EQ(f.finder.findSimilarBestMatch(tmp), c.current->m_objectsByVid.at(s.nh2));

    // a MATCHED object is its own partner, without any ranking
    auto port = c.temp->m_objectsByVid.at(s.port);
    EXPECT_EQ(f.finder.findCurrentBestMatch(port), c.current->m_objectsByVid.at(s.port));
}

// Walks through the order of the deciding steps. The label comes before the number of equal
// attributes, and only a tie there brings in the pre-match map, then the dependency count, then
// the random draw.
TEST(GenericCandidate, RankingLabelPreMatchAndHeuristic) {
    SmallSwitch s;
    sai_object_id_t vrA = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 40);
    sai_object_id_t vrB = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 41);
    sai_object_id_t tmpVr = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 42);
    // Puts a and b into a copy of the current dump as vrA and vrB, and t into a copy of the
    // temporary dump as tmpVr. The fixture's own dump stays as it was, so the cases do not affect
    // each other.
    auto withVrs = [&](std::map<std::string, std::string> a, std::map<std::string, std::string> b,
                       std::map<std::string, std::string> t) {
        auto cur = s.dump;
        cur[dumpKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, oidText(vrA))] = a;
        cur[dumpKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, oidText(vrB))] = b;
        auto tmp = s.dump;
        tmp[dumpKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, oidText(tmpVr))] = t;
        return std::make_pair(cur, tmp);
    };
    const std::string v4 = "SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE", v6 = "SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V6_STATE",
                      label = "SAI_VIRTUAL_ROUTER_ATTR_LABEL";
    // Counting listed attributes that agree with t: the first case has 2 for vrA against 1 for
    // vrB. In the second, vrA again leads by 2 to 1, yet loses because its label is x and not y.
    // In the third both labels agree, and vrB leads by 2 to 1 because its v4 value agrees too.
    struct Case {
        const char* name;
        std::map<std::string, std::string> a, b, t;
        sai_object_id_t expected;
    } cases[] = {
        {"more equal attributes win",
         {{v4, "false"}, {v6, "false"}},
         {{v4, "false"}},
         {{v4, "false"}, {v6, "false"}},
         vrA},
        {"label before counts",
         {{v4, "false"}, {v6, "false"}, {label, "x"}},
         {{label, "y"}},
         {{v4, "false"}, {v6, "false"}, {label, "y"}},
         vrB},
        {"same label: more equal attributes",
         {{v6, "false"}, {label, "y"}},
         {{v4, "false"}, {label, "y"}},
         {{v4, "false"}, {label, "y"}},
         vrB},
    };
    for (auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        auto dumps = withVrs(cs.a, cs.b, cs.t);
        // Each case gets new views, since matching changes the status of the objects in them.
        Comparison c(dumps.first, dumps.second);
        Finder f(c);
        EXPECT_EQ(f.finder.findCurrentBestMatch(c.temp->m_objectsByVid.at(tmpVr))->getVid(), cs.expected);
    }

    // equal counts: the pre-match map decides, else the dependency count,
    // else a random draw
    auto dumps = withVrs({{v4, "false"}}, {{v4, "false"}}, {{v4, "false"}});
    Comparison c(dumps.first, dumps.second);
    Finder f(c);
    auto tmp = c.temp->m_objectsByVid.at(tmpVr);
    // The map goes from a temporary VID to a current VID. Both routers tie on attributes, and vrB
    // comes second in key order, so it is the map that makes it the answer.
    c.temp->m_preMatchMap[tmpVr] = vrB;
    EXPECT_EQ(f.finder.findCurrentBestMatch(tmp)->getVid(), vrB);
    // Without the entry the same tie goes on to the later steps.
    c.temp->m_preMatchMap.clear();

    // nothing refers to either candidate nor to the temporary router: random
    srand(5);
    // Seeding, drawing once and seeding again lets the test know the number the finder will draw.
    // An even number picks vrA, index 0 in key order, and an odd one vrB. One more rand() call
    // ahead of the finder's own draw would shift the sequence and break this prediction.
    int draw = rand();
    srand(5);
    LogCapture log;
    auto chosen = f.finder.findCurrentBestMatch(tmp);
    EXPECT_EQ(chosen->getVid(), (draw % 2) == 0 ? vrA : vrB);
    EXPECT_TRUE(
        log.has("heuristic failed for SAI_OBJECT_TYPE_VIRTUAL_ROUTER, selecting at random (count: 0, exact "
                "match: 2)"));
}

// The pre-matched current object answers at once when it may become the
// object, as the full search would have it; otherwise the search runs over
// the others.
TEST(GenericCandidate, PreMatchedCandidateAnswersOnlyWhenItQualifies) {
    SmallSwitch s;
    auto currentDump = s.dump;
    auto groups = addLikeGroups(s, currentDump, 50);
    // This group differs from the temporary one in its type, so it must be refused even when the
    // pre-match map names it.
    sai_object_id_t other = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 60);
    currentDump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, oidText(other))] = {
        {"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_FINE_GRAIN_ECMP"}};
    sai_object_id_t tmpGroup = vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 61);
    auto tempDump = s.dump;
    // SET_SWITCHOVER is on none of the groups added to the current view. The pre-match below is
    // accepted all the same, so a pre-matched candidate need not agree in each attribute, as long
    // as the CREATE_ONLY type does.
    tempDump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, oidText(tmpGroup))] = {
        {"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"},
        {"SAI_NEXT_HOP_GROUP_ATTR_SET_SWITCHOVER", "true"}};
    Comparison c(currentDump, tempDump);
    Finder f(c);
    auto tmp = c.temp->m_objectsByVid.at(tmpGroup);

    // groups[2] is neither the first nor the last of the tied groups, so the answer comes from the
    // map rather than from list order.
    c.temp->m_preMatchMap[tmpGroup] = groups[2];
    EXPECT_EQ(f.finder.findCurrentBestMatch(tmp)->getVid(), groups[2]);

    // another type, which is CREATE_ONLY: the pre-match is passed over and
    // the like groups tie; with nothing referring to any, the draw decides
    // among the like ones only
    c.temp->m_preMatchMap[tmpGroup] = other;
    auto chosen = f.finder.findCurrentBestMatch(tmp)->getVid();
    // No seed is set here, so the test checks which groups may be drawn and not which one is.
    EXPECT_NE(chosen, other);
    EXPECT_NE(std::find(groups.begin(), groups.end(), chosen), groups.end());

    // taken already: the same
    c.temp->m_preMatchMap[tmpGroup] = groups[1];
    // FINAL takes the group out of the candidates. The map still names it, so the finder must look
    // at the status before it trusts the entry.
    c.current->m_objectsByVid.at(groups[1])->setObjectStatus(vexord::FINAL);
    chosen = f.finder.findCurrentBestMatch(tmp)->getVid();
    EXPECT_NE(chosen, groups[1]);
    EXPECT_NE(chosen, other);
}

// When attributes do not settle the choice, the finder compares how many objects depend on each
// candidate, directly or through others, with the same count for the temporary object.
TEST(GenericCandidate, DependencyCountPicksTheLikeCandidate) {
    SmallSwitch s;
    sai_object_id_t vrB = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 41);
    sai_object_id_t tmpVr = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 42);
    auto cur = s.dump;
    // The NULL pair fills an entry that lists no attribute. The new router has the same, which
    // leaves the two without a listed value to rank by.
    cur[dumpKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, oidText(vrB))] = {{"NULL", "NULL"}};
    auto tmp = s.dump;
    tmp[dumpKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, oidText(tmpVr))] = {{"NULL", "NULL"}};
    // nothing uses the new router, nor vrB; s.vr carries a whole tree
    Comparison c(cur, tmp);
    Finder f(c);
    // Matching has paired s.vr with its twin; it has to be reopened, or vrB would win for lack of
    // a rival.
    c.current->m_objectsByVid.at(s.vr)->setObjectStatus(vexord::NOT_PROCESSED);

    auto tmpObj = c.temp->m_objectsByVid.at(tmpVr);
    EXPECT_EQ(BestCandidateFinder::findAllChildsInDependencyTreeCount(*c.temp, tmpObj), 0);
    // the router interface, its two next hops, the group member and the two
    // routes through them
    EXPECT_EQ(BestCandidateFinder::findAllChildsInDependencyTreeCount(*c.current, c.current->m_objectsByVid.at(s.vr)),
              6);
    // The temporary router has count 0, vrB has 0 and s.vr has 6, so vrB wins and no random draw
    // is involved.
    EXPECT_EQ(f.finder.findCurrentBestMatch(tmpObj)->getVid(), vrB);

    // Despite its name, findUsageCount returns the using objects themselves, limited to one object
    // type and one attribute; the count is the size of the result.
    auto users = BestCandidateFinder::findUsageCount(*c.current, c.current->m_objectsByVid.at(s.vr),
                                                     SAI_OBJECT_TYPE_ROUTER_INTERFACE,
                                                     SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]->getVid(), s.rif);
}

// Entries have no VID of their own: their key text holds the VIDs of other objects, which differ
// between the views. The finder has to translate the key into the current view's VIDs before it
// looks the entry up.
TEST(EntryRules, TranslatedKeysFindTheCurrentEntry) {
    SmallSwitch s;
    sai_object_id_t newVr = vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 50);
    // The renumbering reaches into the route keys as well, so the temporary routes are found below
    // under keys that name newVr.
    auto tempDump = renumber(s.dump, {{s.vr, newVr}});
    Comparison c(s.dump, tempDump);
    Finder f(c);
    // the new router has become the old one
    c.logic->updateObjectStatus(*c.current, *c.temp, c.current->m_objectsByVid.at(s.vr),
                                c.temp->m_objectsByVid.at(newVr));

    auto tmpRoute = c.temp->m_allObjects.at(routeKeyText(s.sw, newVr, "198.51.100.0/24"));
    EXPECT_EQ(f.finder.findCurrentBestMatch(tmpRoute), c.current->m_allObjects.at(s.route1));
    // The translation must not alter the temporary object, because its view files it under the
    // original key text.
    EXPECT_EQ(tmpRoute->m_keyText, routeKeyText(s.sw, newVr, "198.51.100.0/24"));

    // taken already
    c.current->m_allObjects.at(s.route1)->setObjectStatus(vexord::FINAL);
    // An entry that exists but is already settled is an error and not a missing candidate, hence
    // the exception instead of null. The 3 is the numeric value of FINAL, so reordering the status
    // enum would change this text.
    EXPECT_EQ(throwText([&] { f.finder.findCurrentBestMatch(tmpRoute); }),
              ":- findEntry: found route entry " + s.route1 + " in current view, but it status is 3, FATAL");

    // a neighbour on a router interface the ASIC does not hold yet
    sai_object_id_t newRif = vidOf(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 51);
    // newRif has no counterpart in the current view, so the key cannot be translated. That is an
    // ordinary outcome, since the neighbour has to be created, and gives null.
    auto tmpNeighbor = makeObject(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, neighborKeyText(s.sw, newRif, "192.0.2.1"));
    EXPECT_EQ(f.finder.findCurrentBestMatch(tmpNeighbor), nullptr);

    // a key the current view lacks
    auto other = makeObject(SAI_OBJECT_TYPE_NEIGHBOR_ENTRY, neighborKeyText(s.sw, s.rif, "192.0.2.77"));
    EXPECT_EQ(f.finder.findCurrentBestMatch(other), nullptr);
}

// The switch has its own lookup without ranking. It returns the current switch, throws if that one
// is already settled, and returns null if the current view has no switch.
TEST(EntryRules, Switch) {
    SmallSwitch s;
    Comparison c(s.dump, s.dump);
    // Built without the Finder helper, so matchOids does not run and the switch has not been
    // paired before the first call.
    BestCandidateFinder finder(*c.current, *c.temp, c.sw);
    auto tmpSwitch = c.temp->m_objectsByVid.at(s.sw);
    EXPECT_EQ(finder.findCurrentBestMatchForSwitch(tmpSwitch), c.current->m_objectsByVid.at(s.sw));
    c.current->m_objectsByVid.at(s.sw)->setObjectStatus(vexord::FINAL);
    EXPECT_EQ(throwText([&] { finder.findCurrentBestMatchForSwitch(tmpSwitch); }),
              ":- findCurrentBestMatchForSwitch: found switch object " + oidText(s.sw) +
                  " in current view, but it status is 3, FATAL");

    // The current view is empty here. The temporary switch object comes from the first Comparison,
    // which is still alive.
    Comparison none({}, s.dump);
    BestCandidateFinder noSwitch(*none.current, *none.temp, none.sw);
    EXPECT_EQ(noSwitch.findCurrentBestMatchForSwitch(tmpSwitch), nullptr);
}

// Object lists compare by position, QoS maps without regard to order, and object ids through the
// RIDs behind their VIDs.
TEST(AttributeEquality, ListsQosMapsAndPointers) {
    SmallSwitch s;
    Comparison c(s.dump, s.dump);
    c.logic->matchOids(*c.current, *c.temp);

    // The names tell the order: ab and ba hold the same two next hops, but swapping them makes the
    // lists unequal. A null id equals a null id at the same place and nothing else. Lists of
    // different length are unequal, and two empty lists are equal although both pointers are null.
    sai_object_id_t ab[] = {s.nh1, s.nh2}, ba[] = {s.nh2, s.nh1}, an[] = {s.nh1, SAI_NULL_OBJECT_ID},
                    nn[] = {SAI_NULL_OBJECT_ID, SAI_NULL_OBJECT_ID};
    EXPECT_TRUE(BestCandidateFinder::hasEqualObjectList(*c.current, *c.temp, 2, ab, 2, ab));
    EXPECT_FALSE(BestCandidateFinder::hasEqualObjectList(*c.current, *c.temp, 2, ab, 2, ba));
    EXPECT_FALSE(BestCandidateFinder::hasEqualObjectList(*c.current, *c.temp, 2, ab, 2, an));
    EXPECT_TRUE(BestCandidateFinder::hasEqualObjectList(*c.current, *c.temp, 2, nn, 2, nn));
    EXPECT_FALSE(BestCandidateFinder::hasEqualObjectList(*c.current, *c.temp, 2, ab, 1, ab));
    EXPECT_TRUE(BestCandidateFinder::hasEqualObjectList(*c.current, *c.temp, 0, nullptr, 0, nullptr));

    // The braces zero the remaining fields, so the two maps differ in just the dscp and tc values
    // set below.
    sai_qos_map_t m1{}, m2{};
    m1.key.dscp = 1;
    m1.value.tc = 2;
    m2.key.dscp = 3;
    m2.value.tc = 4;
    // x and y hold the pairs 1 to 2 and 3 to 4 in opposite order and are equal. z has the same
    // length and each of its entries occurs in x, yet the pair 3 to 4 is missing from it. A check
    // that only looked for z's entries in x would wrongly call them equal.
    sai_qos_map_t x[] = {m1, m2}, y[] = {m2, m1}, z[] = {m1, m1};
    EXPECT_TRUE(BestCandidateFinder::hasEqualQosMapList({2, x}, {2, y}));
    EXPECT_FALSE(BestCandidateFinder::hasEqualQosMapList({2, x}, {2, z}));
    EXPECT_FALSE(BestCandidateFinder::hasEqualQosMapList({2, x}, {1, x}));
    // A null list with a count of 2 is unequal and must not be read.
    EXPECT_FALSE(BestCandidateFinder::hasEqualQosMapList({2, x}, {2, nullptr}));

    // an object-id attribute is equal through the RIDs its VIDs name
    sai_object_id_t newNh = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 60);
    // newNh is known to the temporary view through this mapping alone. Its VID differs from that
    // of nh1, but both lead to the same RID, and that makes the attributes equal.
    c.temp->m_vidToRid[newNh] = ridOf(s.nh1);
    auto cur =
        makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route1, {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh1)}});
    auto tmp =
        makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, s.route1, {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(newNh)}});
    EXPECT_TRUE(
        BestCandidateFinder::hasEqualAttribute(*c.current, *c.temp, *cur, *tmp, SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID));
    // Neither object changes; pointing the VID at another RID is enough to make them unequal.
    c.temp->m_vidToRid[newNh] = ridOf(s.nh2);
    EXPECT_FALSE(
        BestCandidateFinder::hasEqualAttribute(*c.current, *c.temp, *cur, *tmp, SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID));
    // Neither object has this attribute. Absent on both sides does not count as equal, so callers
    // have to deal with defaults themselves.
    EXPECT_FALSE(
        BestCandidateFinder::hasEqualAttribute(*c.current, *c.temp, *cur, *tmp, SAI_ROUTE_ENTRY_ATTR_META_DATA));
}

// Shows for which attributes the finder can build a default value from the metadata, and for which
// it gives a null pointer because the value is unknown or of an unsupported type.
TEST(DefaultValues, ByDefaultTypeAndValueType) {
    SmallSwitch s;
    Comparison c(s.dump, s.dump);
    sai_object_id_t trapGroup = vidOf(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, 70);
    // The default trap group is known by its RID, and an attribute needs a VID, so the view has to
    // be able to map it back. The mapping is added to the current view alone, which lets the last
    // check see the temporary view throw.
    c.current->m_ridToVid[Comparison::kTrapGroupRid] = trapGroup;

    auto def = [&](sai_object_type_t ot, sai_attr_id_t id, const AsicView& view) {
        auto a = BestCandidateFinder::getSaiAttrFromDefaultValue(view, c.sw, *sai_metadata_get_attr_metadata(ot, id));
        return a ? a->getStrAttrValue() : std::string("<none>");
    };
    struct Case {
        const char* name;
        sai_object_type_t ot;
        sai_attr_id_t id;
        // The expected value is the serialized text: a list with no elements reads 0:null and a
        // null object id reads oid:0x0.
        std::string value;
    } cases[] = {
        {"const bool", SAI_OBJECT_TYPE_VIRTUAL_ROUTER, SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE, "true"},
        {"const enum", SAI_OBJECT_TYPE_VIRTUAL_ROUTER, SAI_VIRTUAL_ROUTER_ATTR_UNKNOWN_L3_MULTICAST_PACKET_ACTION,
         "SAI_PACKET_ACTION_DROP"},
        {"const null object id", SAI_OBJECT_TYPE_NEXT_HOP, SAI_NEXT_HOP_ATTR_COUNTER_ID, "oid:0x0"},
        {"empty list", SAI_OBJECT_TYPE_HOSTIF_TRAP, SAI_HOSTIF_TRAP_ATTR_EXCLUDE_PORT_LIST, "0:null"},
        {"no default", SAI_OBJECT_TYPE_NEXT_HOP, SAI_NEXT_HOP_ATTR_IP, "<none>"},
        {"vendor default", SAI_OBJECT_TYPE_VIRTUAL_ROUTER, SAI_VIRTUAL_ROUTER_ATTR_SRC_MAC_ADDRESS, "<none>"},
        {"const char data", SAI_OBJECT_TYPE_VIRTUAL_ROUTER, SAI_VIRTUAL_ROUTER_ATTR_LABEL, "<none>"},
        {"switch source MAC", SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_SRC_MAC_ADDRESS, "00:00:00:00:00:00"},
        {"trap group of a trap", SAI_OBJECT_TYPE_HOSTIF_TRAP, SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP, oidText(trapGroup)},
    };
    for (auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(def(cs.ot, cs.id, *c.current), cs.value);
    }
    // each view gives its own VID of the trap group; one without it throws
    EXPECT_EQ(throwText([&] { def(SAI_OBJECT_TYPE_HOSTIF_TRAP, SAI_HOSTIF_TRAP_ATTR_TRAP_GROUP, *c.temp); }),
              ":- getSaiAttrFromDefaultValue: default trap group RID 0x4242 doesn't exist in current view");
}

// The view keeps track of who uses an object instead of searching for it. Each kind of change is
// made here in turn, and after it the fast answer must equal that of the plain search in the
// literal namespace.
TEST(GenericCandidate, UsageFollowsCreatesRemovesSetsAndCopies) {
    SmallSwitch s;
    Comparison c(s.dump, s.dump);
    auto& view = *c.current;
    // Gives the users' key texts and checks on the way that the literal finder returns the same
    // objects. The vectors are compared element by element, so the order is part of what must
    // agree.
    auto users = [&](sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attr) {
        auto obj = view.m_objectsByVid.at(vid);
        auto fast = BestCandidateFinder::findUsageCount(view, obj, type, attr);
        EXPECT_EQ(fast, literal::BestCandidateFinder::findUsageCount(view, obj, type, attr));
        std::vector<std::string> keys;
        for (auto& u : fast) keys.push_back(u->m_keyText);
        return keys;
    };
    const auto route = SAI_OBJECT_TYPE_ROUTE_ENTRY;
    const auto nextHopId = SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID;
    EXPECT_EQ(users(s.nh1, route, nextHopId), std::vector<std::string>{s.route1});

    // a SET moves the route from one next hop to the other
    view.asicSetAttribute(view.m_allObjects.at(s.route1),
                          std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh2)));
    EXPECT_EQ(users(s.nh1, route, nextHopId), std::vector<std::string>{});
    // The old value has to be withdrawn as well as the new one added: nh1 loses route1, and nh2
    // lists it next to route2.
    EXPECT_EQ(users(s.nh2, route, nextHopId), (std::vector<std::string>{s.route1, s.route2}));

    // a REMOVE takes it away, a CREATE brings a new one
    view.asicRemoveObject(view.m_allObjects.at(s.route2));
    EXPECT_EQ(users(s.nh2, route, nextHopId), std::vector<std::string>{s.route1});
    auto fresh = makeObject(route, routeKeyText(s.sw, s.vr, "10.0.0.0/8"),
                            {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh1)}});
    view.asicCreateObject(fresh);
    EXPECT_EQ(users(s.nh1, route, nextHopId), std::vector<std::string>{fresh->m_keyText});

    // an attribute copied straight onto a held object counts; one copied onto
    // an object the view does not hold does not
    view.m_allObjects.at(s.route1)->setAttr(
        std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh1)));
    // This object carries the key of route2, which was removed from the view above. If it were
    // counted, route2 would turn up among the users of nh1 in the next check.
    makeObject(route, s.route2)
        ->setAttr(std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh1)));
    EXPECT_EQ(users(s.nh1, route, nextHopId), (std::vector<std::string>{fresh->m_keyText, s.route1}));

    // one attribute held by two routes, which leave it one at a time
    auto both = std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh2));
    auto toNh1 = [&] { return std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh1)); };
    // Both orders of leaving are tried. Each round ends with both routes on nh1, so the second
    // starts from the same state as the first.
    for (bool firstLeavesFirst : {true, false}) {
        SCOPED_TRACE(firstLeavesFirst);
        auto first = view.m_allObjects.at(s.route1), second = view.m_allObjects.at(s.routeGroup);
        first->setAttr(both);
        second->setAttr(both);
        EXPECT_EQ(users(s.nh2, route, nextHopId), (std::vector<std::string>{s.routeGroup, s.route1}));  // key order
        (firstLeavesFirst ? first : second)->setAttr(toNh1());
        EXPECT_EQ(users(s.nh2, route, nextHopId), std::vector<std::string>{firstLeavesFirst ? s.routeGroup : s.route1});
        (firstLeavesFirst ? second : first)->setAttr(toNh1());
        EXPECT_EQ(users(s.nh2, route, nextHopId), std::vector<std::string>{});
    }

    // key-text order also for keys alike until far into the text (the
    // router at their end), added last first
    std::vector<std::string> added;
    for (const char* prefix : {"10.9.9.9/32", "10.9.9.99/32", "10.9.9.9/31"})
        for (uint64_t vr : {7, 77, 8})
            added.push_back(routeKeyText(s.sw, vidOf(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, vr), prefix));
    // Sorting through reverse iterators gives descending order. Routes listed in the order of
    // their creation would thus come out exactly reversed and fail the check.
    std::sort(added.rbegin(), added.rend());
    for (auto& key : added)
        view.asicCreateObject(makeObject(route, key, {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh2)}}));
    auto keys = users(s.nh2, route, nextHopId);
    std::sort(added.begin(), added.end());
    // The loop above left nh2 without route users, so the nine new routes are the whole expected
    // list.
    EXPECT_EQ(keys, added);

    // the dependency count follows alike
    auto nh1 = view.m_objectsByVid.at(s.nh1);
    EXPECT_EQ(BestCandidateFinder::findAllChildsInDependencyTreeCount(view, nh1),
              literal::BestCandidateFinder::findAllChildsInDependencyTreeCount(view, nh1));
}

TEST(GenericCandidate, RememberedDependencyCountsFollowEveryChangeBelowThem) {
    // The router interface's count takes in its next hops', which take in
    // their routes and group members: a change two levels down must reach it.
    SmallSwitch s;
    Comparison c(s.dump, s.dump);
    auto& view = *c.current;
    // Asks for the count of each fixture object and compares it with a full walk. Asking also lets
    // the view remember the counts, so a later round would expose one that a change should have
    // made invalid.
    auto expectCountsAsWalked = [&](const std::string& after) {
        SCOPED_TRACE(after);
        for (sai_object_id_t vid : {s.sw, s.vr, s.port, s.rif, s.nh1, s.nh2, s.nhg, s.member}) {
            auto it = view.m_objectsByVid.find(vid);
            // The group member is removed during the test, so a VID that is no longer in the view
            // is skipped.
            if (it == view.m_objectsByVid.end()) continue;
            EXPECT_EQ(BestCandidateFinder::findAllChildsInDependencyTreeCount(view, it->second),
                      literal::BestCandidateFinder::findAllChildsInDependencyTreeCount(view, it->second))
                << it->first;
        }
    };
    expectCountsAsWalked("load");
    auto rif = view.m_objectsByVid.at(s.rif);
    // By the tree behind the count of 6 in the router test, this is 5: two next hops, one group
    // member and two routes.
    const int loaded = BestCandidateFinder::findAllChildsInDependencyTreeCount(view, rif);

    auto nextHopOf = [](sai_object_id_t vid) {
        return std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(vid));
    };
    // Counting goes from an object to its users. A route on the group is not below the router
    // interface, but on nh1 it is, so the count rises by one.
    view.asicSetAttribute(view.m_allObjects.at(s.routeGroup), nextHopOf(s.nh1));
    expectCountsAsWalked("a route moved from the group to a next hop");
    EXPECT_EQ(BestCandidateFinder::findAllChildsInDependencyTreeCount(view, rif), loaded + 1);

    view.asicCreateObject(makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeKeyText(s.sw, s.vr, "10.0.0.0/8"),
                                     {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(s.nh2)}}));
    expectCountsAsWalked("a route created");
    view.asicRemoveObject(view.m_allObjects.at(s.route1));
    expectCountsAsWalked("a route removed");
    view.asicRemoveObject(view.m_objectsByVid.at(s.member));
    expectCountsAsWalked("a group member removed");
    // The tree grows by two levels here: the next hop is a new user of the interface, and the
    // route below it a new user of the next hop.
    auto nh3 = makeOidObject(vidOf(SAI_OBJECT_TYPE_NEXT_HOP, 9), nextHop("192.0.2.9", s.rif));
    view.asicCreateObject(nh3);
    view.asicCreateObject(makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeKeyText(s.sw, s.vr, "10.1.0.0/16"),
                                     {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(nh3->getVid())}}));
    expectCountsAsWalked("a next hop created under the interface, with a route");
    // Traced from the start: the moved route adds 1, the created route adds 1, the removed route
    // and the removed member take away 1 each, and the new next hop and its route add 2. That
    // makes 2 more than at load, or 7.
    EXPECT_EQ(BestCandidateFinder::findAllChildsInDependencyTreeCount(view, rif), loaded + 2);
    // the status of an object counts for nothing
    rif->setObjectStatus(vexord::FINAL);
    view.m_objectsByVid.at(s.nh1)->setObjectStatus(vexord::MATCHED);
    expectCountsAsWalked("statuses changed");
}

TEST(GenericCandidate, CandidatesByKindAnswerLikeTheirList) {
    // Three groups alike and one with another size, as the view keeps them
    // in kinds: the list in key-text order across kinds, the VIDs found.
    SmallSwitch s;
    auto dump = s.dump;
    auto groups = addLikeGroups(s, dump, 30);
    // One differing attribute value puts groups[2] in a kind of its own and leaves the other three
    // together, hence the two kinds expected below.
    dump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, oidText(groups[2]))]["SAI_NEXT_HOP_GROUP_ATTR_CONFIGURED_SIZE"] = "8";
    AsicView view(dump);
    const auto& kinds = view.getNotProcessedKinds(SAI_OBJECT_TYPE_NEXT_HOP_GROUP);
    ASSERT_EQ(kinds.size(), 2u);
    // Each element points at a map inside kinds, so those maps must stay in place for as long as
    // the list is used.
    std::vector<vexord::CandidateList::Kind> byKind;
    for (auto& k : kinds) byKind.push_back({&k.second, k.second.size()});
    vexord::CandidateList list(view, byKind);

    // Iteration, forEach and at() are separate ways through the same list and must agree on one
    // order, merged by key text across the two kinds.
    std::vector<std::string> keys, walked;
    for (auto& c : list) keys.push_back(c.object->m_keyText);
    std::vector<std::string> expected;
    for (auto vid : groups) expected.push_back(oidText(vid));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    list.forEach([&](const std::shared_ptr<vexord::SaiObj>& obj) { walked.push_back(obj->m_keyText); });
    EXPECT_EQ(walked, expected);
    for (size_t i = 0; i < list.size(); i++) EXPECT_EQ(list.at(i)->m_keyText, expected[i]);
    // groups[2] sits alone in its kind, so finding it shows that the lookup covers more than the
    // larger kind. nh1 is in the view but is not a next hop group, which gives null.
    EXPECT_EQ(list.find(groups[2])->getVid(), groups[2]);
    EXPECT_EQ(list.find(s.nh1), nullptr);

    // one kind alone, walked and indexed without a list; a processed group
    // leaves its kind
    view.m_objectsByVid.at(groups[1])->setObjectStatus(vexord::FINAL);
    const AsicView::ObjectMap* alike = nullptr;
    // With groups[1] processed, the larger kind still has two members, the fixture's group and
    // groups[3]. The kind of groups[2] has one, so the size tells them apart.
    for (auto& k : view.getNotProcessedKinds(SAI_OBJECT_TYPE_NEXT_HOP_GROUP))
        if (k.second.size() > 1) alike = &k.second;
    ASSERT_NE(alike, nullptr);
    vexord::CandidateList one(view, {{alike, 1}});
    EXPECT_EQ(one.size(), 2u);
    EXPECT_EQ(one.find(groups[1]), nullptr);
    // groups[2] is still unprocessed, but it belongs to the other kind, which this list was not
    // given.
    EXPECT_EQ(one.find(groups[2]), nullptr);
    // With two members, index 1 is the last in key order. Index 2 equals the size and must throw
    // instead of reading past the end.
    EXPECT_EQ(one.at(1), alike->rbegin()->second);
    EXPECT_THROW(one.at(2), std::out_of_range);
}

TEST(GenericCandidate, KindCountsFollowTheUsesBelowThem) {
    // Groups alike, told apart by how many routes use them; routes move,
    // come and go, and a group leaves its kind when processed. The kind's
    // answer for every count must be that of a walk.
    SmallSwitch s;
    auto dump = s.dump;
    auto groups = addLikeGroups(s, dump, 40);
    std::vector<std::string> routes;
    for (int i = 0; i < 6; i++) {
        routes.push_back(routeKeyText(s.sw, s.vr, "10." + std::to_string(i) + ".0.0/16"));
        // Even routes go to groups[0] and odd ones to groups[1], three each. groups[1] therefore
        // starts with count 3, while groups[2] and groups[3] start with 0 and share one answer.
        dump[dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, routes.back())] = {
            {"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(groups[i % 2])}};
    }
    AsicView view(dump);
    // The view does not count by itself; it is handed this function when a kind is asked for the
    // objects with a given count.
    auto countOf = [&](const std::shared_ptr<vexord::SaiObj>& obj) {
        return BestCandidateFinder::findAllChildsInDependencyTreeCount(view, obj);
    };
    auto expectCountsAsWalked = [&](const std::string& after) {
        SCOPED_TRACE(after);
        const auto& kinds = view.getNotProcessedKinds(SAI_OBJECT_TYPE_NEXT_HOP_GROUP);
        // The four groups have the same attributes, so they form one kind, and it remains while at
        // least one of them is unprocessed.
        ASSERT_EQ(kinds.size(), 1u);
        const auto& kind = kinds.begin()->second;
        for (int count = 0; count <= 6; count++) {
            std::vector<std::string> walked, told;
            for (auto& kv : kind)
                if (literal::BestCandidateFinder::findAllChildsInDependencyTreeCount(view, kv.second) == count)
                    walked.push_back(kv.first);
            // A null answer is accepted for a count that no object has; told then stays empty and
            // must match an empty walk. Otherwise the keys must also agree in their order.
            if (auto same = view.getKindObjectsWithCount(kind, count, countOf))
                for (auto& kv : *same) told.push_back(kv.first);
            EXPECT_EQ(told, walked) << "count " << count;
        }
    };
    expectCountsAsWalked("load");
    auto nextHopOf = [](sai_object_id_t vid) {
        return std::make_shared<vexord::SaiAttr>("SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(vid));
    };
    // groups[2] goes from 0 to 1 while groups[0] loses one, so a single change must move two
    // objects to other counts.
    view.asicSetAttribute(view.m_allObjects.at(routes[0]), nextHopOf(groups[2]));
    expectCountsAsWalked("a route moved to an unused group");
    // routes[1] was one of the three on groups[1], whose count falls to 2.
    view.asicRemoveObject(view.m_allObjects.at(routes[1]));
    expectCountsAsWalked("a route removed");
    // groups[3] rises to 1, where groups[2] already is, so the answer for count 1 must hold both.
    view.asicCreateObject(makeObject(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeKeyText(s.sw, s.vr, "10.9.0.0/16"),
                                     {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(groups[3])}}));
    expectCountsAsWalked("a route created");
    // A processed group must vanish from the kind's answers even though its routes still refer to
    // it.
    view.m_objectsByVid.at(groups[0])->setObjectStatus(vexord::FINAL);
    expectCountsAsWalked("a group processed");
    // Going back to NOT_PROCESSED returns the group to its kind, where it must be listed under its
    // count again.
    view.m_objectsByVid.at(groups[0])->setObjectStatus(vexord::NOT_PROCESSED);
    view.asicSetAttribute(view.m_allObjects.at(routes[2]), nextHopOf(groups[0]));
    expectCountsAsWalked("the group back, with one more route");
}
