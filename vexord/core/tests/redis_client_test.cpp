// RedisClient against a real redis-server: the key layout of every write, the
// readers, the FDB flush script and the transactional map rewrite.
#include "RedisClient.h"
#include "VidHelper.h"

#include <sai_serialize.h>
#include <vobs/dbconnector.h>
#include <zuvex/testing/redis_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

using vexord::RedisClient;

namespace {

// VIDs built from the documented layout, independently of the codec.
sai_object_id_t vid(sai_object_type_t type, uint64_t switchIndex, uint64_t index, uint64_t context = 0) {
    // Packs four fields: switch index from bit 56, object type from bit 48, context from bit 40,
    // object index below. Port index 0x11 of switch 1 becomes 0x0101000000000011, as
    // SAI_OBJECT_TYPE_PORT is 1. Nothing is masked, so an index of more than 40 bits would spill
    // into the context.
    return (switchIndex << 56) | (uint64_t(type) << 48) | (context << 40) | index;
}
// A switch VID carries its own index twice, in the switch field and as the object index. Switch 3
// of context 2 is therefore 0x0321020000000003, SAI_OBJECT_TYPE_SWITCH being 0x21.
sai_object_id_t switchVid(uint64_t switchIndex, uint64_t context = 0) {
    return vid(SAI_OBJECT_TYPE_SWITCH, switchIndex, switchIndex, context);
}
std::string oid(sai_object_id_t id) { return sai_serialize_object_id(id); }

// For object types named by a plain OID; entry types fill other members of the same key union, as
// fdbKey and routeKey do. Zeroing first keeps the unused bytes of the union defined.
sai_object_meta_key_t oidKey(sai_object_type_t type, sai_object_id_t id) {
    sai_object_meta_key_t mk{};
    mk.objecttype = type;
    mk.objectkey.key.object_id = id;
    return mk;
}

// Builds the MAC 02:00:00:00:00:xx from the last byte alone, so entries of one VLAN stay separate
// keys as long as the caller passes different bytes.
sai_object_meta_key_t fdbKey(sai_object_id_t sw, sai_object_id_t bvId, uint8_t lastMacByte) {
    sai_object_meta_key_t mk{};
    mk.objecttype = SAI_OBJECT_TYPE_FDB_ENTRY;
    mk.objectkey.key.fdb_entry.switch_id = sw;
    mk.objectkey.key.fdb_entry.bv_id = bvId;
    uint8_t mac[6] = {0x02, 0, 0, 0, 0, lastMacByte};
    std::memcpy(mk.objectkey.key.fdb_entry.mac_address, mac, 6);
    return mk;
}

// The prefix is fixed, so two keys differ only through the switch or the virtual router given.
sai_object_meta_key_t routeKey(sai_object_id_t sw, sai_object_id_t vr) {
    sai_object_meta_key_t mk{};
    mk.objecttype = SAI_OBJECT_TYPE_ROUTE_ENTRY;
    mk.objectkey.key.route_entry.switch_id = sw;
    mk.objectkey.key.route_entry.vr_id = vr;
    sai_deserialize_ip_prefix("192.0.2.0/24", mk.objectkey.key.route_entry.destination);
    return mk;
}

// Holds two connections to the same database. The client under test writes through m_db while the
// checks read and plant data through m_check, so a result does not depend on the client's own
// readers or on the state of its connection.
class RedisClientTest : public zuvex::testing::RedisTest {
protected:
    void SetUp() override {
        RedisTest::SetUp();
        // Has to come before the RedisClient is built, because its constructor loads the flush
        // script from this directory. Setting it for every test also undoes the change
        // MissingFlushScriptFailsConstruction makes to the process environment.
        setenv("VOBS_LUA_DIR", VEXORD_LUA_DIR, 1);
        m_db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
        m_check = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
        m_client = std::make_shared<RedisClient>(m_db);
    }

    std::map<std::string, std::string> hash(const std::string& key) { return m_check->hgetall(key); }
    std::vector<std::string> allKeys() {
        auto keys = m_check->keys("*");
        // KEYS returns names in no defined order, so they are sorted to allow comparison with a
        // literal vector.
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // Calls of one command since the server started, from INFO commandstats.
    uint64_t calls(const std::string& command) {
        std::string info = redis().cli(1, {"INFO", "commandstats"});
        // The tag includes ":calls=" so that a command name cannot match a longer one it begins,
        // as "eval" would match "evalsha".
        std::string tag = "cmdstat_" + command + ":calls=";
        auto pos = info.find(tag);
        // A command that has not run yet has no line in the statistics and counts as 0. Otherwise
        // stoull stops at the first character that is no digit, so
        // "cmdstat_evalsha:calls=7,usec=..." gives 7.
        return pos == std::string::npos ? 0 : std::stoull(info.substr(pos + tag.size()));
    }

    std::shared_ptr<vobs::DBConnector> m_db, m_check;
    std::shared_ptr<RedisClient> m_client;
};

const sai_object_id_t SW0 = switchVid(0);
const sai_object_id_t SW1 = switchVid(1);
// The two ports sit on different switches, so every reader that filters by switch can be checked
// for returning one and leaving out the other.
const sai_object_id_t PORT0 = vid(SAI_OBJECT_TYPE_PORT, 0, 0x10);
const sai_object_id_t PORT1 = vid(SAI_OBJECT_TYPE_PORT, 1, 0x11);
// RIDs serve here as opaque numbers that are stored and compared. The switch an ID pair belongs to
// is told by its VID.
const sai_object_id_t RID_A = 0x1000000000000a;
const sai_object_id_t RID_B = 0x1000000000000b;

// Each case starts from an empty database, makes its writes through the client and compares
// everything then stored. A stray key or an extra field fails the case just as a missing one does.
TEST_F(RedisClientTest, WritesUseTheDocumentedKeyLayout) {
    using Hash = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::function<void(RedisClient&)> write;
        std::map<std::string, Hash> expected;  // the whole database afterwards
    };
    // The expected key text comes from the SAI serialiser, not from the client, so the client is
    // held to the same JSON.
    std::string routeJson = sai_serialize_object_meta_key(routeKey(SW1, vid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 1, 2)));
    const std::vector<Case> cases = {
        {"object with attributes",
         [](RedisClient& c) {
             c.createAsicObject(oidKey(SAI_OBJECT_TYPE_PORT, PORT0), {{"SAI_PORT_ATTR_MTU", "9100"}});
         },
         {{"ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + oid(PORT0), {{"SAI_PORT_ATTR_MTU", "9100"}}}}},
        {"object with several attributes: one HSET each, in order",
         [](RedisClient& c) {
             // The MTU is given twice on purpose. Writing the pairs in order leaves 1514, the
             // later value; any reordering or dropping of repeated fields could leave 9100.
             c.createAsicObject(
                 oidKey(SAI_OBJECT_TYPE_PORT, PORT0),
                 {{"SAI_PORT_ATTR_MTU", "9100"}, {"SAI_PORT_ATTR_ADMIN_STATE", "true"}, {"SAI_PORT_ATTR_MTU", "1514"}});
         },
         {{"ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + oid(PORT0),
           {{"SAI_PORT_ATTR_MTU", "1514"}, {"SAI_PORT_ATTR_ADMIN_STATE", "true"}}}}},
        {"object without attributes",
         [](RedisClient& c) { c.createAsicObject(oidKey(SAI_OBJECT_TYPE_PORT, PORT0), {}); },
         {{"ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + oid(PORT0), {{"NULL", "NULL"}}}}},
        {"temporary view object",
         [](RedisClient& c) {
             c.createTempAsicObject(oidKey(SAI_OBJECT_TYPE_PORT, PORT0), {{"SAI_PORT_ATTR_MTU", "1500"}});
         },
         {{"TEMP_ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + oid(PORT0), {{"SAI_PORT_ATTR_MTU", "1500"}}}}},
        {"entry key is the JSON of the entry",
         [&](RedisClient& c) {
             // Setting an attribute of an object not stored before creates its hash with just that
             // field, without the NULL placeholder.
             c.setAsicObject(routeKey(SW1, vid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 1, 2)),
                             "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP");
         },
         {{"ASIC_STATE:" + routeJson, {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}}}},
        {"many objects in one write",
         [](RedisClient& c) {
             // Mixes an object without attributes with one that has some. Redis cannot hold an
             // empty hash, so the first is kept alive by the NULL/NULL field while the second must
             // not receive it.
             c.createAsicObjects({{"SAI_OBJECT_TYPE_PORT:" + oid(PORT0), {}},
                                  {"SAI_OBJECT_TYPE_PORT:" + oid(PORT1), {{"SAI_PORT_ATTR_MTU", "1"}}}});
         },
         {{"ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + oid(PORT0), {{"NULL", "NULL"}}},
          {"ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + oid(PORT1), {{"SAI_PORT_ATTR_MTU", "1"}}}}},
        {"dummy objects",
         [](RedisClient& c) {
             // Only the VID is passed, so the type name in the key has to be derived from the
             // VID's type field. The single and the array form must give the same kind of key.
             c.setDummyAsicStateObject(PORT0);
             sai_object_id_t more[] = {PORT1};
             c.setDummyAsicStateObjects(1, more);
         },
         {{"ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + oid(PORT0), {{"NULL", "NULL"}}},
          {"ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + oid(PORT1), {{"NULL", "NULL"}}}}},
        {"VID/RID pairs",
         [](RedisClient& c) {
             // One insert has to fill both directions, VIDTORID and RIDTOVID, or lookups from one
             // side would miss the pair.
             c.insertVidAndRid(PORT0, RID_A);
             sai_object_id_t vids[] = {PORT1}, rids[] = {RID_B};
             c.insertVidsAndRids(1, vids, rids);
         },
         {{"VIDTORID", {{oid(PORT0), oid(RID_A)}, {oid(PORT1), oid(RID_B)}}},
          {"RIDTOVID", {{oid(RID_A), oid(PORT0)}, {oid(RID_B), oid(PORT1)}}}}},
        {"lanes of switch 0 and of switch 1",
         [](RedisClient& c) {
             // Switch 0 uses the bare key LANES and switch 1 the key with its VID appended. Lanes
             // 1 and 2 both name RID_A, as for one port that spans two lanes.
             c.saveLaneMap(SW0, {{1, RID_A}, {2, RID_A}});
             c.setPortLanes(SW1, RID_B, {100});
         },
         {{"LANES", {{"1", oid(RID_A)}, {"2", oid(RID_A)}}}, {"LANES:" + oid(SW1), {{"100", oid(RID_B)}}}}},
        {"cold VIDs and hidden attributes",
         [](RedisClient& c) {
             // The value stored beside a cold VID is its object type name, not a RID.
             c.saveColdBootDiscoveredVids(SW0, {PORT0});
             c.saveSwitchHiddenAttribute(SW1, "SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID", RID_B);
         },
         {{"COLDVIDS", {{oid(PORT0), "SAI_OBJECT_TYPE_PORT"}}},
          {"HIDDEN:" + oid(SW1), {{"SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID", oid(RID_B)}}}}},
        {"a switch of global context 1 is never the bare key",
         [](RedisClient& c) {
             // This switch has index 0 too, but in context 1. Testing the index alone would make
             // it share the hash LANES with switch 0 of context 0.
             c.saveLaneMap(switchVid(0, 1), {{7, RID_A}});
         },
         {{"LANES:" + oid(switchVid(0, 1)), {{"7", oid(RID_A)}}}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Without the flush, keys of the previous case would show up in the comparison, which
        // covers the whole database.
        m_check->flushdb();
        tc.write(*m_client);
        std::map<std::string, Hash> actual;
        for (const auto& key : allKeys()) actual[key] = hash(key);
        EXPECT_EQ(actual, tc.expected);
    }
}

TEST_F(RedisClientTest, IdMapReaders) {
    // An unknown ID reads as the null object ID and does not throw. Stored text that cannot be
    // parsed does throw, as MalformedStoredDataIsReportedWithTheKey checks.
    EXPECT_EQ(m_client->getRidForVid(PORT0), SAI_NULL_OBJECT_ID);
    EXPECT_EQ(m_client->getVidForRid(RID_A), SAI_NULL_OBJECT_ID);

    m_client->insertVidAndRid(PORT0, RID_A);
    m_client->insertVidAndRid(PORT1, RID_B);
    EXPECT_EQ(m_client->getRidForVid(PORT0), RID_A);
    EXPECT_EQ(m_client->getVidForRid(RID_B), PORT1);

    // An unknown RID stands between two known ones, so an answer that skipped it would shift the
    // last VID into the wrong slot. The output starts as 1s, which shows that the null for 0x77 is
    // really written.
    sai_object_id_t rids[] = {RID_B, 0x77, RID_A};
    sai_object_id_t vids[3] = {1, 1, 1};
    m_client->getVidsForRids(3, rids, vids);
    EXPECT_EQ(vids[0], PORT1);
    EXPECT_EQ(vids[1], SAI_NULL_OBJECT_ID);
    EXPECT_EQ(vids[2], PORT0);

    using Map = std::unordered_map<sai_object_id_t, sai_object_id_t>;
    EXPECT_EQ(m_client->getVidToRidMap(), (Map{{PORT0, RID_A}, {PORT1, RID_B}}));
    // The filter goes by the switch in the VID, for both directions of the map. SW1 therefore
    // selects PORT1 and RID_B, and SW0 selects PORT0 and RID_A.
    EXPECT_EQ(m_client->getVidToRidMap(SW1), (Map{{PORT1, RID_B}}));
    EXPECT_EQ(m_client->getRidToVidMap(SW0), (Map{{RID_A, PORT0}}));

    m_client->removeVidAndRid(PORT0, RID_A);
    EXPECT_EQ(m_client->getRidToVidMap(), (Map{{RID_B, PORT1}}));
}

// The steps build on each other: the hashes left by the lane, cold VID and hidden attribute parts
// are the ones the last part finds and removes, so their order matters.
TEST_F(RedisClientTest, PerSwitchHashes) {
    EXPECT_TRUE(m_client->getLaneMap(SW1).empty());
    EXPECT_TRUE(m_client->hasNoHiddenKeysDefined());

    m_client->saveLaneMap(SW1, {{1, RID_A}, {2, RID_A}, {3, RID_B}});
    // The return value is the number of lanes removed. RID 0x99 has none and gives 0; RID_A has
    // lanes 1 and 2 and gives 2, leaving lane 3 to RID_B.
    EXPECT_EQ(m_client->removePortFromLanesMap(SW1, 0x99), 0u);
    EXPECT_EQ(m_client->removePortFromLanesMap(SW1, RID_A), 2u);
    EXPECT_EQ(m_client->getLaneMap(SW1), (std::unordered_map<uint32_t, sai_object_id_t>{{3, RID_B}}));
    m_client->saveLaneMap(SW1, {{4, RID_A}});  // replaces the whole map
    EXPECT_EQ(m_client->getLaneMap(SW1), (std::unordered_map<uint32_t, sai_object_id_t>{{4, RID_A}}));

    // A cold VID whose RID is gone is still reported.
    m_client->insertVidAndRid(PORT1, RID_B);
    // This queue never gets a VID/RID pair, unlike PORT1, so a reader that joined the cold VIDs
    // with VIDTORID would lose it.
    sai_object_id_t gone = vid(SAI_OBJECT_TYPE_QUEUE, 1, 0x20);
    m_client->saveColdBootDiscoveredVids(SW1, {PORT1, gone});
    EXPECT_EQ(m_client->getColdVids(SW1), (std::set<sai_object_id_t>{PORT1, gone}));
    // No switch is passed; the hash to change has to be found from the switch field of the VID.
    m_client->removeColdVid(gone);
    EXPECT_EQ(m_client->getColdVids(SW1), (std::set<sai_object_id_t>{PORT1}));

    EXPECT_EQ(m_client->getSwitchHiddenAttribute(SW1, "SAI_SWITCH_ATTR_CPU_PORT"), nullptr);
    m_client->saveSwitchHiddenAttribute(SW1, "SAI_SWITCH_ATTR_CPU_PORT", RID_A);
    // ASSERT and not EXPECT, because the next line dereferences the result and a missing attribute
    // is returned as null.
    ASSERT_NE(m_client->getSwitchHiddenAttribute(SW1, "SAI_SWITCH_ATTR_CPU_PORT"), nullptr);
    EXPECT_EQ(*m_client->getSwitchHiddenAttribute(SW1, "SAI_SWITCH_ATTR_CPU_PORT"), oid(RID_A));
    EXPECT_FALSE(m_client->hasNoHiddenKeysDefined());

    // The hashes of one switch, and only its, are found and removed.
    m_client->saveLaneMap(SW0, {{9, RID_B}});
    // Here SW1 still has lane 4, the cold VID PORT1 and one hidden attribute, so its three hashes
    // exist. Redis drops a hash with its last field, and an emptied one would be missing from the
    // found set.
    const std::set<std::string> sw1 = {m_client->getRedisLanesKey(SW1), m_client->getRedisColdVidsKey(SW1),
                                       m_client->getRedisHiddenKey(SW1)};
    EXPECT_EQ(m_client->getSwitchHashKeys(SW1), sw1);
    m_client->removeSwitchHashKeys(sw1);
    EXPECT_TRUE(m_client->getSwitchHashKeys(SW1).empty());
    // The bare key LANES belongs to SW0 and has to survive the removal for SW1.
    EXPECT_EQ(m_client->getSwitchHashKeys(SW0), (std::set<std::string>{"LANES"}));
}

TEST_F(RedisClientTest, PerSwitchKeysRefuseVidsOfNoSwitch) {
    // One VID is null, the other has 0xff in its type field, which is no object type. Neither
    // names a switch, so neither may be turned into a per-switch key.
    for (sai_object_id_t bad : {sai_object_id_t(0), sai_object_id_t(0x00ff000000000001)}) {
        SCOPED_TRACE(oid(bad));
        EXPECT_THROW(m_client->getRedisLanesKey(bad), std::runtime_error);
        EXPECT_THROW(m_client->getLaneMap(bad), std::runtime_error);
        EXPECT_THROW(m_client->saveSwitchHiddenAttribute(bad, "SAI_SWITCH_ATTR_CPU_PORT", RID_A), std::runtime_error);
    }
    EXPECT_THROW(m_client->setDummyAsicStateObject(0x00ff000000000001), std::runtime_error);
    // The refusals have to come before any write, so not even a partial key may be left behind.
    EXPECT_TRUE(allKeys().empty());
}

TEST_F(RedisClientTest, ViewsGroupObjectsAndEntriesBySwitch) {
    EXPECT_TRUE(m_client->getAsicView().empty());

    m_client->createAsicObject(oidKey(SAI_OBJECT_TYPE_SWITCH, SW0), {});
    m_client->createAsicObject(oidKey(SAI_OBJECT_TYPE_PORT, PORT0), {{"SAI_PORT_ATTR_MTU", "9100"}});
    m_client->createAsicObject(oidKey(SAI_OBJECT_TYPE_PORT, PORT1), {});
    m_client->createAsicObject(routeKey(SW1, vid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 1, 2)), {});
    m_client->createTempAsicObject(oidKey(SAI_OBJECT_TYPE_PORT, PORT1), {});

    auto view = m_client->getAsicView();
    // SW1 has no switch object stored, yet it gets a group, since grouping goes by the switch
    // found in each key. The size is asserted before view[...] is used, because operator[] would
    // add a missing group.
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view[SW0].size(), 2u);
    EXPECT_EQ(view[SW0]["SAI_OBJECT_TYPE_PORT:" + oid(PORT0)].at("SAI_PORT_ATTR_MTU"), "9100");
    // The port is placed by the switch field of its VID, the route by the switch_id inside its
    // JSON key.
    EXPECT_EQ(view[SW1].size(), 2u);
    EXPECT_EQ(m_client->getTempAsicView().at(SW1).size(), 1u);
    EXPECT_EQ(m_client->getAsicObjectsSize(SW0), 2u);
    EXPECT_EQ(m_client->getAsicObjectsSize(SW1), 2u);
    // Only stored switch objects are listed, so SW1 does not appear although objects of it are
    // stored.
    EXPECT_EQ(m_client->getAsicStateSwitchesKeys(),
              (std::vector<std::string>{"ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:" + oid(SW0)}));

    // The names are given without the table prefix, and one call may span switches. What remains
    // is the switch object of SW0 and the route of SW1.
    m_client->removeAsicObjects({"SAI_OBJECT_TYPE_PORT:" + oid(PORT0), "SAI_OBJECT_TYPE_PORT:" + oid(PORT1)});
    EXPECT_EQ(m_client->getAsicObjectsSize(SW0), 1u);
    m_client->removeAsicStateTable();
    EXPECT_TRUE(m_client->getAsicStateKeys().empty());
    EXPECT_EQ(m_client->getTempAsicView().size(), 1u);  // the temporary view is another table
    m_client->removeTempAsicStateTable();
    EXPECT_TRUE(allKeys().empty());
}

// A whole stored state is read a batch ahead: every key's pairs arrive in key
// order, and a key the server refuses stops the reading with the connection
// still in step.
TEST_F(RedisClientTest, StoredStateReaderHandsOverEveryKeyInOrder) {
    std::unordered_map<std::string, RedisClient::AttrVector> objects;
    std::vector<std::string> keys;
    for (uint64_t i = 0; i < 2500; i++) {
        std::string object = "SAI_OBJECT_TYPE_PORT:" + oid(vid(SAI_OBJECT_TYPE_PORT, 0, 0x100 + i));
        RedisClient::AttrVector pairs{{"SAI_PORT_ATTR_MTU", std::to_string(1000 + i)}};
        // Every seventh key has two pairs, the others one. With replies of differing length,
        // handing one to the wrong key cannot pass unnoticed.
        if (i % 7 == 0) pairs.emplace_back("SAI_PORT_ATTR_ADMIN_STATE", "true");
        objects[object] = pairs;
        keys.push_back("ASIC_STATE:" + object);
    }
    m_client->createAsicObjects(objects);
    // A key that does not exist, in the middle of the list: index 0x9999 lies outside the 0x100 to
    // 0xac3 written above. It must still be reported in its place, with no pairs. Later keys move
    // up by one, so keys[k] past 1500 holds object k - 1.
    keys.insert(keys.begin() + 1500, "ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + oid(vid(SAI_OBJECT_TYPE_PORT, 0, 0x9999)));

    std::vector<size_t> seen;
    size_t wrong = 0;
    // The callback gets the position in keys, not the name. Mismatches are counted and checked
    // once at the end, which keeps one fault from printing thousands of failures.
    m_client->forEachAttributesOfAsicKeys(keys, [&](size_t k, std::vector<std::pair<std::string, std::string>>& fvs) {
        seen.push_back(k);
        std::string object = keys[k].substr(strlen("ASIC_STATE:"));
        auto it = objects.find(object);
        std::map<std::string, std::string> got(fvs.begin(), fvs.end());
        std::map<std::string, std::string> want;
        // A key with no stored object leaves want empty, so the inserted key passes only if it is
        // handed over without pairs.
        if (it != objects.end()) want.insert(it->second.begin(), it->second.end());
        wrong += got != want;
    });
    ASSERT_EQ(seen.size(), keys.size());
    for (size_t k = 0; k < seen.size(); k++) ASSERT_EQ(seen[k], k);
    EXPECT_EQ(wrong, 0u);

    // A string where a hash belongs, in the second batch.
    m_check->set(keys[1200], "not a hash");
    seen.clear();
    try {
        m_client->forEachAttributesOfAsicKeys(
            keys, [&](size_t k, std::vector<std::pair<std::string, std::string>>&) { seen.push_back(k); });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The message has to name the refused key, as the caller passed thousands and could not
        // tell which one is damaged.
        EXPECT_NE(std::string(e.what()).find(keys[1200]), std::string::npos) << e.what();
    }
    // Keys 0 to 1199 were handed over before the refusal, key 1200 and those after it were not. A
    // caller must therefore expect to have processed part of the list when the exception arrives.
    EXPECT_EQ(seen.size(), 1200u);
    // The replies of what was sent were all read: the next answer is its own.
    EXPECT_EQ(m_client->getAttributesFromAsicKey(keys[5]).at("SAI_PORT_ATTR_MTU"), "1005");
    // The key overwritten with a string still counts, since the listing goes by name; the key that
    // was never stored does not. That leaves the 2500 written.
    EXPECT_EQ(m_client->getAsicStateKeys().size(), 2500u);
}

TEST_F(RedisClientTest, MalformedStoredDataIsReportedWithTheKey) {
    m_check->hset("ASIC_STATE:SAI_OBJECT_TYPE_PORT:garbage", "NULL", "NULL");
    try {
        m_client->getAsicView();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("SAI_OBJECT_TYPE_PORT:garbage"), std::string::npos) << e.what();
    }
    // Counting needs the switch of every key, so one unreadable key fails the count even for a
    // switch it may not belong to.
    EXPECT_THROW(m_client->getAsicObjectsSize(SW0), std::runtime_error);

    m_check->hset("VIDTORID", oid(PORT0), "not-an-oid");
    try {
        m_client->getRidForVid(PORT0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("VIDTORID"), std::string::npos) << e.what();
    }
    // One bad value fails the whole map; the pair is not silently left out, which would look like
    // an object without a RID.
    EXPECT_THROW(m_client->getVidToRidMap(), std::runtime_error);

    // With a string under this name the server answers a hash read with an error reply, a
    // different failure from a field whose text cannot be parsed.
    m_check->set("RIDTOVID", "a string, not a hash");
    sai_object_id_t rids[] = {RID_A}, vids[1] = {};
    EXPECT_THROW(m_client->getVidsForRids(1, rids, vids), std::runtime_error);
}

// The switch of a key is read in place for well-formed keys; every other key
// goes through the full parser, so a malformed one is refused the same way.
TEST(SwitchOfObjectKeyTest, AgreesWithTheFullParserAndRefusesWhatItRefuses) {
    const sai_object_id_t vr1 = vid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 1, 2);
    // The refused keys cover a trailing character, an OID without digits, one of 17 hex digits
    // that overflows 64 bits, an unknown type name, a bare OID where a route needs JSON, bad
    // digits inside the JSON and a text without a colon.
    struct Case {
        std::string key;
        sai_object_id_t sw;  // SAI_NULL_OBJECT_ID: refused
    } cases[] = {
        {"SAI_OBJECT_TYPE_PORT:" + oid(vid(SAI_OBJECT_TYPE_PORT, 1, 7)), switchVid(1)},
        {"SAI_OBJECT_TYPE_SWITCH:" + oid(switchVid(2)), switchVid(2)},
        {"SAI_OBJECT_TYPE_ROUTE_ENTRY:" +
             sai_serialize_route_entry(routeKey(switchVid(1), vr1).objectkey.key.route_entry),
         switchVid(1)},
        // Member order is not the reader's business.
        {"SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"destination\":\"192.0.2.0/24\",\"vr_id\":\"" + oid(vr1) +
             "\",\"switch_id\":\"" + oid(switchVid(3)) + "\"}",
         switchVid(3)},
        {"SAI_OBJECT_TYPE_FDB_ENTRY:" +
             sai_serialize_fdb_entry(fdbKey(switchVid(1), vid(SAI_OBJECT_TYPE_VLAN, 1, 9), 1).objectkey.key.fdb_entry),
         switchVid(1)},
        {"SAI_OBJECT_TYPE_PORT:" + oid(vid(SAI_OBJECT_TYPE_PORT, 1, 7)) + "x", SAI_NULL_OBJECT_ID},
        {"SAI_OBJECT_TYPE_PORT:oid:0x", SAI_NULL_OBJECT_ID},
        {"SAI_OBJECT_TYPE_PORT:oid:0x10000000000000000", SAI_NULL_OBJECT_ID},
        {"SAI_OBJECT_TYPE_NOT_A_TYPE:" + oid(vid(SAI_OBJECT_TYPE_PORT, 1, 7)), SAI_NULL_OBJECT_ID},
        {"SAI_OBJECT_TYPE_ROUTE_ENTRY:" + oid(switchVid(1)), SAI_NULL_OBJECT_ID},
        {"SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"switch_id\":\"oid:0xzz\"}", SAI_NULL_OBJECT_ID},
        {"no colon at all", SAI_NULL_OBJECT_ID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.sw == SAI_NULL_OBJECT_ID) {
            EXPECT_THROW(RedisClient::switchOfObjectKey(c.key), std::runtime_error);
            continue;
        }
        EXPECT_EQ(RedisClient::switchOfObjectKey(c.key), c.sw);
        sai_object_meta_key_t mk{};
        sai_deserialize_object_meta_key(c.key, mk);
        // Reading object_id works for the entry types as well: the key is a union and the route
        // and FDB entries begin with switch_id. Asking a switch VID for its switch gives the same
        // VID back.
        EXPECT_EQ(vexord::VidHelper::switchIdQuery(mk.objectkey.key.object_id), c.sw);
    }
}

TEST_F(RedisClientTest, MissingFlushScriptFailsConstruction) {
    zuvex::testing::TempDir empty;
    // The directory exists but holds no script, so it is the file read that fails. The variable
    // stays changed after this test until the next SetUp sets it again.
    setenv("VOBS_LUA_DIR", empty.path().c_str(), 1);
    try {
        RedisClient client(m_db);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("failed to read file: '" + empty.path()), std::string::npos) << e.what();
    }
}

TEST_F(RedisClientTest, SetVidAndRidMapReplacesBothMaps) {
    m_client->insertVidAndRid(PORT0, RID_A);
    // PORT0 is not in the new map and has to vanish from both hashes. Merging instead of replacing
    // would keep its old pair.
    m_client->setVidAndRidMap({{PORT1, RID_B}});
    EXPECT_EQ(hash("VIDTORID"), (std::map<std::string, std::string>{{oid(PORT1), oid(RID_B)}}));
    EXPECT_EQ(hash("RIDTOVID"), (std::map<std::string, std::string>{{oid(RID_B), oid(PORT1)}}));

    // An empty map is a valid request that deletes both hashes.
    m_client->setVidAndRidMap({});
    EXPECT_TRUE(allKeys().empty());
}

TEST_F(RedisClientTest, ReplaceAsicStateRewritesTheWholeStoredState) {
    m_client->createAsicObject(oidKey(SAI_OBJECT_TYPE_PORT, PORT0), {{"SAI_PORT_ATTR_MTU", "1500"}});
    m_client->createTempAsicObject(oidKey(SAI_OBJECT_TYPE_PORT, PORT1), {});
    m_client->insertVidAndRid(PORT0, RID_A);
    m_check->hset("LANES", "1", oid(RID_A));  // not part of the stored state

    // Both the ASIC view and the temporary view are replaced: the old PORT0 object and the
    // temporary PORT1 object are gone from the keys checked below. LANES must stay, being no part
    // of what is rewritten.
    m_client->replaceAsicState({{"SAI_OBJECT_TYPE_PORT:" + oid(PORT1), {{"SAI_PORT_ATTR_MTU", "9100"}}},
                                {"SAI_OBJECT_TYPE_SWITCH:" + oid(SW0), {}}},
                               {{PORT1, RID_B}});
    EXPECT_EQ(allKeys(), (std::vector<std::string>{"ASIC_STATE:SAI_OBJECT_TYPE_PORT:" + oid(PORT1),
                                                   "ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:" + oid(SW0), "LANES", "RIDTOVID",
                                                   "VIDTORID"}));
    EXPECT_EQ(hash("ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:" + oid(SW0)),
              (std::map<std::string, std::string>{{"NULL", "NULL"}}));
    EXPECT_EQ(hash("RIDTOVID"), (std::map<std::string, std::string>{{oid(RID_B), oid(PORT1)}}));

    // Empty input clears the stored state and is not taken as nothing to do.
    m_client->replaceAsicState({}, {});
    EXPECT_EQ(allKeys(), (std::vector<std::string>{"LANES"}));
}

TEST_F(RedisClientTest, InterruptedRewritesLeaveTheOldStateIntact) {
    const std::vector<std::pair<const char*, std::function<void(RedisClient&)>>> rewrites = {
        {"setVidAndRidMap",
         [](RedisClient& c) {
             c.setVidAndRidMap({{PORT0, RID_B}});
         }},
        {"replaceAsicState",
         [](RedisClient& c) {
             c.replaceAsicState({{"SAI_OBJECT_TYPE_PORT:" + oid(PORT1), {}}}, {{PORT1, RID_A}});
         }},
    };
    for (const auto& rewrite : rewrites) {
        SCOPED_TRACE(rewrite.first);
        m_check->flushdb();
        m_client->createAsicObject(oidKey(SAI_OBJECT_TYPE_PORT, PORT0), {{"SAI_PORT_ATTR_MTU", "1500"}});
        m_client->setVidAndRidMap({{PORT0, RID_A}, {PORT1, RID_B}});
        std::map<std::string, std::map<std::string, std::string>> before;
        for (const auto& key : allKeys()) before[key] = hash(key);

        // The rewrite's writes are refused half way, after its deletes were
        // issued: as with a lost connection, none of it may take effect.
        redis().cli(1, {"ACL", "SETUSER", "default", "-hset"});
        // Inside MULTI, Redis refuses the forbidden HSET when it is queued, and EXEC then discards
        // the whole transaction, so deletes queued before it do not run either.
        EXPECT_THROW(rewrite.second(*m_client), std::exception);
        // The right to HSET has to be back before the rewrite is repeated and before the next
        // round stores its objects.
        redis().cli(1, {"ACL", "SETUSER", "default", "+hset"});

        std::map<std::string, std::map<std::string, std::string>> after;
        for (const auto& key : allKeys()) after[key] = hash(key);
        EXPECT_EQ(after, before);
        // Nothing is left half open: the same rewrite now goes through.
        rewrite.second(*m_client);
        // Both rewrites leave a VIDTORID other than the starting one, PORT0 to RID_B in one and
        // PORT1 to RID_A in the other, so a repeat that did nothing would be noticed.
        EXPECT_NE(hash("VIDTORID"), before["VIDTORID"]);
    }
}

TEST_F(RedisClientTest, FlushRemovesTheMatchingFdbEntries) {
    const sai_object_id_t VLAN10 = vid(SAI_OBJECT_TYPE_VLAN, 0, 0x10);
    const sai_object_id_t VLAN100 = vid(SAI_OBJECT_TYPE_VLAN, 0, 0x100);  // its text starts like VLAN10's
    const sai_object_id_t BP1 = vid(SAI_OBJECT_TYPE_BRIDGE_PORT, 0, 1);
    const sai_object_id_t BP2 = vid(SAI_OBJECT_TYPE_BRIDGE_PORT, 0, 2);
    struct Entry {
        const char* name;
        sai_object_id_t bvId, port;
        const char* type;
    };
    const std::vector<Entry> entries = {
        {"dyn-v10-p1", VLAN10, BP1, "SAI_FDB_ENTRY_TYPE_DYNAMIC"},
        {"dyn-v10-p2", VLAN10, BP2, "SAI_FDB_ENTRY_TYPE_DYNAMIC"},
        {"sta-v10-p1", VLAN10, BP1, "SAI_FDB_ENTRY_TYPE_STATIC"},
        {"dyn-v100-p1", VLAN100, BP1, "SAI_FDB_ENTRY_TYPE_DYNAMIC"},
    };
    // A port or bvId of 0 means no restriction on that field. The set left names the entries that
    // must survive, by their labels.
    struct Case {
        const char* name;
        sai_object_id_t port, bvId;
        uint32_t type;
        std::set<std::string> left;
    };
    // The criteria combine with AND. Dynamic entries of BP1 are dyn-v10-p1 and dyn-v100-p1, so
    // dyn-v10-p2 stays for its port and sta-v10-p1 for its type; adding VLAN10 also spares
    // dyn-v100-p1.
    const std::vector<Case> cases = {
        {"dynamic everywhere", 0, 0, SAI_FDB_FLUSH_ENTRY_TYPE_DYNAMIC, {"sta-v10-p1"}},
        {"static everywhere", 0, 0, SAI_FDB_FLUSH_ENTRY_TYPE_STATIC, {"dyn-v10-p1", "dyn-v10-p2", "dyn-v100-p1"}},
        {"all everywhere", 0, 0, SAI_FDB_FLUSH_ENTRY_TYPE_ALL, {}},
        {"dynamic of one port", BP1, 0, SAI_FDB_FLUSH_ENTRY_TYPE_DYNAMIC, {"dyn-v10-p2", "sta-v10-p1"}},
        {"all of one VLAN, not of the VLAN whose ID merely starts the same",
         0,
         VLAN10,
         SAI_FDB_FLUSH_ENTRY_TYPE_ALL,
         {"dyn-v100-p1"}},
        {"dynamic of one port in one VLAN",
         BP1,
         VLAN10,
         SAI_FDB_FLUSH_ENTRY_TYPE_DYNAMIC,
         {"dyn-v10-p2", "sta-v10-p1", "dyn-v100-p1"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        m_check->flushdb();
        std::map<std::string, std::string> keyOf;
        uint8_t mac = 1;
        for (const auto& e : entries) {
            // The MAC goes up by one per entry. Three entries share VLAN10, and with equal MACs
            // they would be one key overwritten twice.
            auto mk = fdbKey(SW0, e.bvId, mac++);
            // The type and the bridge port are attributes of the hash, while the VLAN is part of
            // the key as bv_id, so a flush has to look at both places.
            m_client->createAsicObject(
                mk, {{"SAI_FDB_ENTRY_ATTR_TYPE", e.type}, {"SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID", oid(e.port)}});
            keyOf["ASIC_STATE:" + sai_serialize_object_meta_key(mk)] = e.name;
        }
        m_client->createAsicObject(oidKey(SAI_OBJECT_TYPE_PORT, PORT0), {});
        m_client->processFlushEvent(tc.port, tc.bvId, tc.type);
        std::set<std::string> left;
        for (const auto& key : m_client->getAsicStateKeys()) {
            // The port object has no label and is skipped here; the size check below accounts for
            // it.
            if (keyOf.count(key)) left.insert(keyOf[key]);
        }
        EXPECT_EQ(left, tc.left);
        EXPECT_EQ(m_client->getAsicStateKeys().size(), tc.left.size() + 1);  // the port stays
    }

    uint64_t before = calls("evalsha");
    // 3 is past the last flush type, ALL, which is 2. It has to be refused before a script is
    // called, hence the unchanged evalsha count.
    EXPECT_THROW(m_client->processFlushEvent(0, 0, 3), std::runtime_error);
    EXPECT_EQ(calls("evalsha"), before);
    m_client->processFlushEvent(0, 0, SAI_FDB_FLUSH_ENTRY_TYPE_ALL);
    // A flush of all types takes two script calls, so a change that merges or adds calls shows
    // here.
    EXPECT_EQ(calls("evalsha"), before + 2);
}

}  // namespace

namespace {

TEST(VidHelperTest, QueriesThrowOnlyForUndecodableVids) {
    using vexord::VidHelper;
    // Switch 3, index 9 and context 2 all differ, so a getter that read the wrong field would
    // return a wrong number.
    const sai_object_id_t port = vid(SAI_OBJECT_TYPE_PORT, 3, 9, 2);
    const sai_object_id_t undecodable = 0x00ff000000000001;  // type field 255
    // The null ID has a type and a switch, both null, and these two queries accept it. Asking it
    // for a switch index or a context throws, as the cases below show.
    EXPECT_EQ(VidHelper::objectTypeQuery(0), SAI_OBJECT_TYPE_NULL);
    EXPECT_EQ(VidHelper::switchIdQuery(0), SAI_NULL_OBJECT_ID);
    EXPECT_EQ(VidHelper::objectTypeQuery(port), SAI_OBJECT_TYPE_PORT);
    // The switch VID keeps the context of the object, so ports of equal switch index in different
    // contexts lead to different switches.
    EXPECT_EQ(VidHelper::switchIdQuery(port), switchVid(3, 2));
    EXPECT_EQ(VidHelper::getSwitchIndex(port), 3u);
    EXPECT_EQ(VidHelper::getGlobalContext(port), 2u);
    EXPECT_EQ(VidHelper::getObjectIndex(port), 9u);
    EXPECT_EQ(VidHelper::updateObjectIndex(port, 10), vid(SAI_OBJECT_TYPE_PORT, 3, 10, 2));

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string text;
    };
    // The texts are matched literally as parts of the exception message, so a message and its text
    // here have to change together.
    const std::vector<Case> cases = {
        {"switch index of null", [] { VidHelper::getSwitchIndex(0); }, "invalid obejct id: oid:0x0, should be SWITCH"},
        {"type of undecodable", [&] { VidHelper::objectTypeQuery(undecodable); },
         "invalid object id " + oid(undecodable)},
        {"switch of undecodable", [&] { VidHelper::switchIdQuery(undecodable); }, "invalid object id"},
        {"context of null", [] { VidHelper::getGlobalContext(0); }, "invalid object id oid:0x0"},
        {"index of undecodable", [&] { VidHelper::getObjectIndex(undecodable); }, "invalid object id"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        try {
            tc.call();
            // ADD_FAILURE lets the remaining cases run, whereas FAIL would return from the test.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(tc.text), std::string::npos) << e.what();
        }
    }
}

}  // namespace
