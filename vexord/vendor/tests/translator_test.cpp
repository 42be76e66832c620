// VirtualOidTranslator over the stand-in vendor library and a real Redis.
#include "RedisClient.h"
#include "ServiceMethodTable.h"
#include "VendorSai.h"
#include "VidHelper.h"
#include "VirtualOidTranslator.h"

#include <brontel/RedisVidIndexGenerator.h>
#include <brontel/VirtualObjectIdManager.h>
#include <sai_serialize.h>
#include <saistub/control.h>
#include <zuvex/testing/redis_fixture.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using brontel::VirtualObjectIdManager;
using vexord::VidHelper;
using vexord::VirtualOidTranslator;

namespace {

class TranslatorTest : public zuvex::testing::RedisTest {
protected:
    void SetUp() override {
        // The base fixture comes first because the connections opened below need its Redis server.
        RedisTest::SetUp();
        saistub::resetControl();
        // The final 1 replaces a value already present in the environment, so the tests run with
        // the scripts of this build.
        setenv("VOBS_LUA_DIR", VEXORD_LUA_DIR, 1);
        m_table.profileGetValue = [](sai_switch_profile_id_t, const char* v) -> const char* {
            // The null check comes first because building a std::string from a null pointer is
            // undefined.
            return v && std::string(v) == "SAI_NUM_PORTS" ? "4" : nullptr;
        };
        // -1 tells the library that there are no further profile entries to walk.
        m_table.profileGetNextValue = [](sai_switch_profile_id_t, const char**, const char**) { return -1; };
        m_sai = std::make_shared<vexord::VendorSai>();
        ASSERT_EQ(m_sai->apiInitialize(0, m_table.getServiceMethodTable()), SAI_STATUS_SUCCESS);
        sai_attribute_t init{};
        init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
        init.value.booldata = true;
        // The switch is the first object, so there is no switch id to pass yet and 0 stands in its
        // place.
        ASSERT_EQ(m_sai->create(SAI_OBJECT_TYPE_SWITCH, &m_switchRid, 0, 1, &init), SAI_STATUS_SUCCESS);

        m_db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
        m_check = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
        m_client = std::make_shared<vexord::RedisClient>(m_db);
        auto generator = std::make_shared<brontel::RedisVidIndexGenerator>(m_db, "VIDCOUNTER");
        m_manager =
            std::make_shared<VirtualObjectIdManager>(0, std::make_shared<brontel::SwitchConfigContainer>(), generator);
        m_translator = std::make_shared<VirtualOidTranslator>(m_client, m_manager, m_sai);
        // Built by hand with index 0 instead of being allocated, so SetUp draws nothing from
        // VIDCOUNTER and the first allocation of a test gets index 1.
        m_switchVid = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 0, 0, 0);
        // Goes into the cache and the database, so the pair can still be found after
        // clearLocalCache.
        m_translator->insertRidAndVid(m_switchRid, m_switchVid);
    }

    void TearDown() override {
        // The translator shares ownership of the adapter, so it has to go first; otherwise the
        // next line would not destroy the adapter, and the control state would be reset under a
        // library that is still initialised.
        m_translator.reset();
        m_sai.reset();
        saistub::resetControl();
        RedisTest::TearDown();
    }

    sai_object_id_t createObject(sai_object_type_t type) {
        sai_object_id_t rid = SAI_NULL_OBJECT_ID;
        // EXPECT and not ASSERT, because ASSERT macros return without a value and so cannot be
        // used in a function that returns one.
        EXPECT_EQ(m_sai->create(type, &rid, m_switchRid, 0, nullptr), SAI_STATUS_SUCCESS);
        return rid;
    }
    sai_object_id_t switchAttr(sai_attr_id_t id) {
        sai_attribute_t a{};
        a.id = id;
        EXPECT_EQ(m_sai->get(SAI_OBJECT_TYPE_SWITCH, m_switchRid, 1, &a), SAI_STATUS_SUCCESS);
        // Reads the object id member of the value union, so this helper suits attributes that hold
        // a single object id and no others.
        return a.value.oid;
    }
    std::map<std::string, std::string> hash(const std::string& key) { return m_check->hgetall(key); }
    std::string vidCounter() {
        auto v = m_check->get("VIDCOUNTER");
        // "none" keeps a counter that was never created apart from one that holds 0.
        return v ? *v : "none";
    }
    // Reads the call count out of the text of INFO commandstats, where a line looks like
    // "cmdstat_hmget:calls=1,usec=...". std::stoull stops at the comma. A command without a line
    // has not run since the last reset and counts as 0.
    uint64_t calls(const std::string& info, const std::string& command) {
        std::string tag = "cmdstat_" + command + ":calls=";
        auto pos = info.find(tag);
        return pos == std::string::npos ? 0 : std::stoull(info.substr(pos + tag.size()));
    }
    // Taking a reading costs commands too: two readings with nothing in between differ by 2, the
    // SELECT and the INFO. Tests that compare readings have to allow for that.
    uint64_t totalCommands() {
        std::string info = redis().cli(1, {"INFO", "stats"});
        std::string tag = "total_commands_processed:";
        return std::stoull(info.substr(info.find(tag) + tag.size()));
    }

    // Declared before m_sai so that it is destroyed after it: the library holds a pointer to this
    // table's slot for as long as it is initialised.
    vexord::ServiceMethodTable m_table;
    std::shared_ptr<vexord::VendorSai> m_sai;
    std::shared_ptr<vobs::DBConnector> m_db, m_check;
    std::shared_ptr<vexord::RedisClient> m_client;
    std::shared_ptr<VirtualObjectIdManager> m_manager;
    std::shared_ptr<VirtualOidTranslator> m_translator;
    sai_object_id_t m_switchRid = SAI_NULL_OBJECT_ID;
    sai_object_id_t m_switchVid = SAI_NULL_OBJECT_ID;
};

// The cases share one database and run in order, with just the local cache emptied in between. A
// later case can thus find pairs that an earlier one stored, as "removed pairs" does with the
// counter's VID.
TEST_F(TranslatorTest, SingleIdCases) {
    sai_object_id_t vr = switchAttr(SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
    sai_object_id_t counter = createObject(SAI_OBJECT_TYPE_COUNTER);
    // Index 77 is far above the few indexes this test draws, so a newly allocated VID cannot equal
    // it by chance.
    const sai_object_id_t storedVid =
        VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 0, 77, 0);

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"null translates to null both ways",
         [&] {
             EXPECT_EQ(m_translator->translateRidToVid(0, m_switchVid), 0u);
             EXPECT_EQ(m_translator->translateVidToRid(0), 0u);
             EXPECT_TRUE(m_translator->checkRidExists(0));
             // Starts at 5 so that the 0 expected below proves the output was written.
             sai_object_id_t out = 5;
             EXPECT_TRUE(m_translator->tryTranslateVidToRid(0, out));
             EXPECT_EQ(out, 0u);
         }},
        {"cache answers without the database",
         [&] {
             // Deleting both hashes through the second connection leaves the cache as the one
             // place that still knows the switch pair.
             m_check->del("VIDTORID");
             m_check->del("RIDTOVID");
             EXPECT_EQ(m_translator->translateVidToRid(m_switchVid), m_switchRid);
             EXPECT_EQ(m_translator->translateRidToVid(m_switchRid, m_switchVid), m_switchVid);
         }},
        {"a pair only in the database: RID to VID is not cached, VID to RID is",
         [&] {
             // Written through the client, past the translator, so the cache knows nothing of this
             // pair.
             m_client->insertVidAndRid(storedVid, vr);
             EXPECT_EQ(m_translator->translateRidToVid(vr, m_switchVid), storedVid);
             // This lookup caches the VID to RID direction alone. The reverse stays out of the
             // cache, which is why the RID gets a different VID once the stored pair is gone.
             EXPECT_EQ(m_translator->translateVidToRid(storedVid), vr);
             m_client->removeVidAndRid(storedVid, vr);
             EXPECT_EQ(m_translator->translateVidToRid(storedVid), vr);                 // cached
             sai_object_id_t fresh = m_translator->translateRidToVid(vr, m_switchVid);  // asked again
             // With the database pair removed, the RID counts as new and is given a freshly drawn
             // index instead of 77.
             EXPECT_NE(fresh, storedVid);
             EXPECT_EQ(VidHelper::objectTypeQuery(fresh), SAI_OBJECT_TYPE_VIRTUAL_ROUTER);
         }},
        {"a new RID gets a VID of its type on the switch, stored both ways",
         [&] {
             sai_object_id_t v = m_translator->translateRidToVid(counter, m_switchVid);
             EXPECT_EQ(VidHelper::objectTypeQuery(v), SAI_OBJECT_TYPE_COUNTER);
             EXPECT_EQ(VidHelper::switchIdQuery(v), m_switchVid);
             // Asked of the client and not of the translator, so the cache cannot hide a pair that
             // was never stored.
             EXPECT_EQ(m_client->getRidForVid(v), counter);
             EXPECT_EQ(m_client->getVidForRid(counter), v);
             EXPECT_EQ(m_translator->translateRidToVid(counter, m_switchVid), v);
         }},
        {"removed pairs",
         [&] {
             sai_object_id_t v = m_translator->translateRidToVid(counter, m_switchVid);
             // Takes the pair out of the database and the live cache, but the translator still
             // remembers it as removed. Callers reach that memory by passing true, as the next
             // checks do.
             m_translator->eraseRidAndVid(counter, v);
             EXPECT_TRUE(hash("VIDTORID").count(sai_serialize_object_id(v)) == 0);
             EXPECT_EQ(m_translator->translateRidToVid(counter, m_switchVid, true), v);
             EXPECT_TRUE(m_translator->checkRidExists(counter, true));
             // Also shows that answering from the removed pairs two lines earlier did not bring
             // the pair back to life.
             EXPECT_FALSE(m_translator->checkRidExists(counter, false));
             // VID to RID has no such fallback: a removed VID is as unknown as one that never
             // existed.
             EXPECT_THROW(m_translator->translateVidToRid(v), std::runtime_error);
             // Clearing the local cache forgets the removed pairs as well, so from here on the RID
             // is treated as new even when removed pairs are asked for.
             m_translator->clearLocalCache();
             EXPECT_FALSE(m_translator->checkRidExists(counter, true));
             sai_object_id_t again = m_translator->translateRidToVid(counter, m_switchVid, true);
             EXPECT_NE(again, v);
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Clear first, then insert: each case starts with the switch pair as the sole cached
        // entry. The insert also puts the pair back into the database after the case that deletes
        // both hashes.
        m_translator->clearLocalCache();
        m_translator->insertRidAndVid(m_switchRid, m_switchVid);
        tc.run();
    }
}

TEST_F(TranslatorTest, BadInputThrowsAndWritesNothing) {
    sai_object_id_t counter = createObject(SAI_OBJECT_TYPE_COUNTER);
    // State before the bad calls. It holds the switch pair alone, since the counter object was
    // created at the vendor but never translated.
    auto vidToRid = hash("VIDTORID");
    auto ridToVid = hash("RIDTOVID");
    // Compared as well because an index drawn for a call that then fails would be used up without
    // any trace in the hashes.
    const std::string counterValue = vidCounter();
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string text;
    };
    // Serves two cases: as a VID with no stored pair, and as an id of type PORT passed where a
    // switch VID is required.
    const sai_object_id_t unknownVid = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_PORT, 0, 999, 0);
    const std::vector<Case> cases = {
        {"unknown VID", [&] { m_translator->translateVidToRid(unknownVid); }, "unable to get RID for VID"},
        {"RID the vendor never returned", [&] { m_translator->translateRidToVid(0xdeadbeef, m_switchVid); },
         "vendorSai->objectTypeQuery returned NULL type for RID 0xdeadbeef"},
        {"unknown switch RID", [&] { m_translator->translateRidToVid(m_switchRid, m_switchVid); },
         "is switch object, but not in local or redis db, bug!"},
        {"switch VID of the wrong type", [&] { m_translator->translateRidToVid(counter, unknownVid); },
         "should be SWITCH"},
        {"null switch VID", [&] { m_translator->translateRidToVid(counter, 0); }, "should be SWITCH"},
        {"bulk with a RID the vendor never returned",
         [&] {
             // The good RID comes first on purpose. If the translator stored or allocated while
             // walking the array, the counter would already have a VID by the time the second
             // entry is refused.
             sai_object_id_t rids[] = {counter, 0xdeadbeef}, vids[2] = {};
             m_translator->translateRidsToVids(m_switchVid, 2, rids, vids);
         },
         "invalid object type"},
        {"attribute without metadata",
         [&] {
             sai_attribute_t a{};
             // 0x0fffffff is the 268435455 that the expected message names; SAI_OBJECT_TYPE_PORT
             // is its object type 1.
             a.id = 0x0fffffff;
             m_translator->translateVidToRid(SAI_OBJECT_TYPE_PORT, 1, &a);
         },
         "unable to get metadata for object type 1, attribute 268435455"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        m_translator->clearLocalCache();
        // This one case needs the switch pair missing from both the cache and the database, so it
        // flushes the database where the others insert the pair.
        if (std::string(tc.name) != "unknown switch RID")
            m_translator->insertRidAndVid(m_switchRid, m_switchVid);
        else
            m_check->flushdb();
        try {
            tc.call();
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(tc.text), std::string::npos) << e.what();
        }
        // The flush emptied the hashes, so comparing with the earlier state would be wrong here.
        // Inserting the switch pair restores exactly the contents that the later cases compare
        // with.
        if (std::string(tc.name) == "unknown switch RID") {
            m_translator->insertRidAndVid(m_switchRid, m_switchVid);
            continue;
        }
        EXPECT_EQ(hash("VIDTORID"), vidToRid);
        EXPECT_EQ(hash("RIDTOVID"), ridToVid);
        // Every refusal comes before an index is drawn.
        EXPECT_EQ(vidCounter(), counterValue);
    }
}

// Translation works in place: ids are overwritten inside the caller's attributes and inside the
// list memory they point to. For ACL fields and actions the enable flag decides whether the data
// is looked at.
TEST_F(TranslatorTest, AttributeListsAndAclData) {
    sai_object_id_t vr = switchAttr(SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
    sai_object_id_t cpu = switchAttr(SAI_SWITCH_ATTR_CPU_PORT);
    sai_object_id_t vrVid = m_translator->translateRidToVid(vr, m_switchVid);
    sai_object_id_t cpuVid = m_translator->translateRidToVid(cpu, m_switchVid);
    const sai_object_id_t unknownVid = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_PORT, 0, 999, 0);

    // The attribute refers to this array by pointer, so the results show up in ports and not in
    // attrs.
    sai_object_id_t ports[2] = {cpuVid, cpuVid};
    sai_attribute_t attrs[4] = {};
    attrs[0].id = SAI_ACL_ENTRY_ATTR_FIELD_IN_PORTS;  // enabled object list
    attrs[0].value.aclfield.enable = true;
    attrs[0].value.aclfield.data.objlist.count = 2;
    attrs[0].value.aclfield.data.objlist.list = ports;
    attrs[1].id = SAI_ACL_ENTRY_ATTR_ACTION_REDIRECT;  // disabled: left alone, even unknown
    attrs[1].value.aclaction.enable = false;
    attrs[1].value.aclaction.parameter.oid = unknownVid;
    attrs[2].id = SAI_ACL_ENTRY_ATTR_FIELD_IN_PORT;  // disabled field
    attrs[2].value.aclfield.enable = false;
    attrs[2].value.aclfield.data.oid = unknownVid;
    attrs[3].id = SAI_ACL_ENTRY_ATTR_PRIORITY;  // no object ID
    attrs[3].value.u32 = 12;
    // unknownVid has no RID, so this call would throw if it tried to translate the data of either
    // disabled entry.
    m_translator->translateVidToRid(SAI_OBJECT_TYPE_ACL_ENTRY, 4, attrs);
    EXPECT_EQ(ports[0], cpu);
    EXPECT_EQ(ports[1], cpu);
    EXPECT_EQ(attrs[1].value.aclaction.parameter.oid, unknownVid);
    EXPECT_EQ(attrs[2].value.aclfield.data.oid, unknownVid);
    EXPECT_EQ(attrs[3].value.u32, 12u);

    // Now the way back: ports still holds the RIDs written by the first call, and the redirect
    // action is enabled with a RID of its own.
    attrs[1].value.aclaction.enable = true;
    attrs[1].value.aclaction.parameter.oid = cpu;
    // The count of 2 keeps attrs[2] and attrs[3] out of this call.
    m_translator->translateRidToVid(SAI_OBJECT_TYPE_ACL_ENTRY, m_switchVid, 2, attrs);
    EXPECT_EQ(ports[0], cpuVid);
    EXPECT_EQ(attrs[1].value.aclaction.parameter.oid, cpuVid);

    // A plain object id attribute, with no enable flag around it.
    sai_attribute_t rif[1] = {};
    rif[0].id = SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID;
    rif[0].value.oid = vrVid;
    m_translator->translateVidToRid(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 1, rif);
    EXPECT_EQ(rif[0].value.oid, vr);
}

TEST_F(TranslatorTest, MetaKeys) {
    sai_object_id_t vr = switchAttr(SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
    sai_object_id_t vrVid = m_translator->translateRidToVid(vr, m_switchVid);

    // A route entry key holds two ids, the switch and the virtual router, next to a destination
    // that must pass through unchanged.
    sai_object_meta_key_t route{};
    route.objecttype = SAI_OBJECT_TYPE_ROUTE_ENTRY;
    route.objectkey.key.route_entry.switch_id = m_switchVid;
    route.objectkey.key.route_entry.vr_id = vrVid;
    route.objectkey.key.route_entry.destination.addr.ip4 = htonl(0xc6336400);  // 198.51.100.0
    // Translation overwrites the key, so the original is kept for comparison and for the second
    // round.
    sai_object_meta_key_t copy = route;
    m_translator->translateVidToRid(copy);
    EXPECT_EQ(copy.objectkey.key.route_entry.switch_id, m_switchRid);
    EXPECT_EQ(copy.objectkey.key.route_entry.vr_id, vr);
    EXPECT_EQ(copy.objectkey.key.route_entry.destination.addr.ip4,
              route.objectkey.key.route_entry.destination.addr.ip4);

    // Only the second member is unknown: false, with the first translated.
    copy = route;
    copy.objectkey.key.route_entry.vr_id =
        VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 0, 5555, 0);
    // After false the key may be half done: here switch_id is already a RID while vr_id is still a
    // VID. A caller that wants to retry needs an untouched copy of the key.
    EXPECT_FALSE(m_translator->tryTranslateVidToRid(copy));
    EXPECT_EQ(copy.objectkey.key.route_entry.switch_id, m_switchRid);
    EXPECT_THROW(m_translator->translateVidToRid(copy), std::runtime_error);

    // For a type without an entry structure the key is a bare object id, which takes a different
    // path from the route entry above.
    sai_object_meta_key_t vrKey{};
    vrKey.objecttype = SAI_OBJECT_TYPE_VIRTUAL_ROUTER;
    vrKey.objectkey.key.object_id = vrVid;
    EXPECT_TRUE(m_translator->tryTranslateVidToRid(vrKey));
    EXPECT_EQ(vrKey.objectkey.key.object_id, vr);
}

// Guards the cost of a bulk call: the number of Redis commands must not grow with the number of
// ids. One round trip per id would show up here as 10000 commands or more.
TEST_F(TranslatorTest, BulkTranslationCostsAConstantNumberOfRedisCommands) {
    constexpr uint32_t N = 10000;
    std::vector<sai_object_id_t> rids(N);
    for (auto& rid : rids) rid = createObject(SAI_OBJECT_TYPE_COUNTER);
    // One of them is already known, so found and new pairs mix.
    sai_object_id_t known = m_translator->translateRidToVid(rids[17], m_switchVid);
    // Empties the cache so that the bulk call has to find the known pair in the database.
    m_translator->clearLocalCache();

    // Sets the per-command statistics to zero, so the hmget count below covers the bulk call and
    // none of the setup.
    redis().cli(1, {"CONFIG", "RESETSTAT"});
    uint64_t before = totalCommands();
    std::vector<sai_object_id_t> vids(N);
    m_translator->translateRidsToVids(m_switchVid, N, rids.data(), vids.data());
    // If the bulk call sends 5 commands, the second reading is before + 7, and taking off 2 leaves
    // 5.
    uint64_t used = totalCommands() - before - 2;  // less the SELECT and INFO of the first reading
    std::string stats = redis().cli(1, {"INFO", "commandstats"});
    EXPECT_LE(used, 10u) << stats;
    // A single hmget looks up all N RIDs at once.
    EXPECT_EQ(calls(stats, "hmget"), 1u) << stats;

    EXPECT_EQ(vids[17], known);
    std::set<sai_object_id_t> unique(vids.begin(), vids.end());
    EXPECT_EQ(unique.size(), N);
    // 9999 new counters, the one known before and the switch make 10001 entries.
    EXPECT_EQ(m_check->hgetall("VIDTORID").size(), N + 1);  // the switch as well
    EXPECT_EQ(m_client->getVidForRid(rids[N - 1]), vids[N - 1]);
    // The first entry, the one known beforehand and the last, to catch results shifted by the pair
    // that was found and not allocated.
    for (uint32_t i : {0u, 17u, N - 1}) {
        EXPECT_EQ(VidHelper::objectTypeQuery(vids[i]), SAI_OBJECT_TYPE_COUNTER);
        EXPECT_EQ(m_translator->translateVidToRid(vids[i]), rids[i]);
    }
    // Cached: translating back needs no database.
    uint64_t afterBulk = totalCommands();
    EXPECT_EQ(m_translator->translateRidToVid(rids[5000], m_switchVid), vids[5000]);
    // A difference of exactly 2 means that the translation itself sent nothing.
    EXPECT_EQ(totalCommands(), afterBulk + 2);  // only our SELECT and INFO
}

TEST_F(TranslatorTest, ARidNamedTwiceInOneBulkGetsOneVid) {
    sai_object_id_t a = createObject(SAI_OBJECT_TYPE_COUNTER);
    sai_object_id_t b = createObject(SAI_OBJECT_TYPE_COUNTER);
    auto before = hash("VIDTORID").size();
    // Repeats are both adjacent to and apart from the null entry: a sits at 0, 2 and 5, b at 1 and
    // 4, null at 3. Six entries must yield two VIDs and one null, each at the position of its RID.
    const sai_object_id_t rids[] = {a, b, a, SAI_NULL_OBJECT_ID, b, a};
    sai_object_id_t vids[6] = {};
    m_translator->translateRidsToVids(m_switchVid, 6, rids, vids);

    EXPECT_NE(vids[0], vids[1]);
    EXPECT_EQ(vids[2], vids[0]);
    EXPECT_EQ(vids[5], vids[0]);
    EXPECT_EQ(vids[4], vids[1]);
    EXPECT_EQ(vids[3], SAI_NULL_OBJECT_ID);
    // Two pairs stored, no orphan, and only two indexes drawn.
    EXPECT_EQ(hash("VIDTORID").size(), before + 2);
    EXPECT_EQ(hash("RIDTOVID").size(), before + 2);
    EXPECT_EQ(m_client->getVidForRid(a), vids[0]);
    EXPECT_EQ(m_client->getRidForVid(vids[0]), a);
    // The counter did not exist before, so "2" means that neither the repeats nor the null entry
    // used up an index.
    EXPECT_EQ(vidCounter(), "2");
    EXPECT_EQ(m_translator->translateVidToRid(vids[4]), b);
}

// Cached pairs read without the mutex while another thread inserts and
// erases pairs around them (growing the cache) and clears it.
TEST_F(TranslatorTest, CachedTranslationsStayRightWhilePairsChange) {
    std::vector<std::pair<sai_object_id_t, sai_object_id_t>> kept;
    for (uint32_t i = 1; i <= 32; i++) {
        // The pairs are made by hand and stored directly, so no index is drawn and the expected
        // answer to each lookup is known in advance.
        sai_object_id_t rid = (uint64_t(SAI_OBJECT_TYPE_QUEUE) << 48) | i;
        sai_object_id_t vid = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_QUEUE, 0, i, 0);
        m_translator->insertRidAndVid(rid, vid);
        kept.emplace_back(rid, vid);
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> wrong{0}, calls{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; r++) {
        readers.emplace_back([&] {
            for (size_t n = 0; !stop.load(); n++) {
                auto [rid, vid] = kept[n % kept.size()];
                // When a clear has just emptied the cache, the answer has to come from the
                // database. A lookup that missed there too would allocate a new VID and be counted
                // as wrong.
                if (m_translator->translateRidToVid(rid, m_switchVid) != vid) wrong++;
                // An unresolved VID would throw, and an exception leaving a thread's function ends
                // the whole program.
                if (m_translator->translateVidToRid(vid) != rid) wrong++;
                calls++;
            }
        });
    }
    for (uint32_t i = 1; i <= 300; i++) {
        // Counter ids never collide with the kept queue ids, so a changed answer for a kept pair
        // can only come from the translator.
        sai_object_id_t rid = (uint64_t(SAI_OBJECT_TYPE_COUNTER) << 48) | i;
        sai_object_id_t vid = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_COUNTER, 0, i, 0);
        m_translator->insertRidAndVid(rid, vid);
        // Erases 100 of the 300 pairs while the others stay, so the cache both grows and loses
        // entries under the readers.
        if (i % 3 == 0) m_translator->eraseRidAndVid(rid, vid);
        if (i % 100 == 0) m_translator->clearLocalCache();  // the database still holds the kept pairs
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0u);
    // Without this the test would also pass if no reader had completed a single round.
    EXPECT_GT(calls.load(), 0u);
}

TEST_F(TranslatorTest, AllocatorDrawsFromTheRedisCounterAndRefusesADamagedOne) {
    sai_object_id_t one = m_manager->allocateNewObjectId(SAI_OBJECT_TYPE_COUNTER, m_switchVid);
    EXPECT_EQ(VirtualObjectIdManager::getObjectIndex(one), 1u);
    const sai_object_type_t types[3] = {SAI_OBJECT_TYPE_COUNTER, SAI_OBJECT_TYPE_VLAN, SAI_OBJECT_TYPE_COUNTER};
    sai_object_id_t run[3] = {};
    // One counter serves the different types, so the run continues from the single draw before it:
    // indexes 2, 3 and 4, with the type taken entry by entry.
    m_manager->allocateNewObjectIds(m_switchVid, 3, types, run);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(VirtualObjectIdManager::getObjectIndex(run[i]), uint64_t(2 + i));
        EXPECT_EQ(VidHelper::objectTypeQuery(run[i]), types[i]);
    }
    EXPECT_EQ(vidCounter(), "4");

    // A counter set below the run: refused by name, nothing handed out.
    sai_object_id_t a = createObject(SAI_OBJECT_TYPE_COUNTER);
    sai_object_id_t b = createObject(SAI_OBJECT_TYPE_COUNTER);
    auto pairs = hash("VIDTORID");
    // A run of three from -5 would be -4, -3, -2; from -3 it would be -2, -1, 0; from -2 it would
    // be -1, 0, 1. The last one ends on a positive index, so checking just the end of a run would
    // not be enough.
    for (const char* damaged : {"-5", "-3", "-2"}) {
        SCOPED_TRACE(damaged);
        redis().cli(1, {"SET", "VIDCOUNTER", damaged});
        // The 7s make a partly written result visible.
        sai_object_id_t untouched[3] = {7, 7, 7};
        // Returns the message of the exception, or an empty string when nothing was thrown. The
        // search for the counter's name then fails, and so does the check.
        auto text = [](const std::function<void()>& fn) -> std::string {
            try {
                fn();
            } catch (const std::runtime_error& e) {
                return e.what();
            }
            return "";
        };
        EXPECT_NE(text([&] {
                      m_manager->allocateNewObjectIds(m_switchVid, 3, types, untouched);
                  }).find("VID counter VIDCOUNTER"),
                  std::string::npos);
        EXPECT_EQ(untouched[0], 7u);
        EXPECT_EQ(untouched[2], 7u);
        // Set again because the refused call may already have moved the counter.
        redis().cli(1, {"SET", "VIDCOUNTER", damaged});
        const sai_object_id_t rids[] = {a, b};
        sai_object_id_t vids[2] = {};
        EXPECT_NE(
            text([&] { m_translator->translateRidsToVids(m_switchVid, 2, rids, vids); }).find("VID counter VIDCOUNTER"),
            std::string::npos);
        // a and b have no VID yet, so a pair stored despite the refusal would change this hash.
        EXPECT_EQ(hash("VIDTORID"), pairs);
    }
    // The next index would be 0, which is refused too: valid indexes start at 1.
    redis().cli(1, {"SET", "VIDCOUNTER", "-1"});
    EXPECT_THROW(m_manager->allocateNewObjectId(SAI_OBJECT_TYPE_COUNTER, m_switchVid), std::runtime_error);
}

}  // namespace
