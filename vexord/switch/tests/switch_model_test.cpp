/*
 * Tests how SaiSwitch turns the objects a vendor library reports into stored state, and which of
 * those objects it allows to be removed. Each test creates a switch in the library, then builds a
 * SaiSwitch, whose constructor does the discovery and the consistency checks. The results are
 * compared with the ASIC_STATE keys and the COLDVIDS, HIDDEN and LANES hashes in Redis. The
 * library knows an object by its RID and the database by its VID, with the client and translator
 * mapping between them. Restarts are played by building a second SaiSwitch over the same database
 * with a fresh translator.
 */
#include <saimetadata.h>

#include <algorithm>

#include "SaiSwitch.h"
#include "switch_fixture.h"

using vexord::SaiSwitch;
using vexord_test::SwitchTest;

namespace {

// Switch attributes whose objects the switch keeps in the hidden hash.
std::vector<const sai_attr_metadata_t*> switchInternalAttrs() {
    // The metadata array ends with a null pointer. The result can be empty, as it depends on how
    // the SAI metadata marks the attributes, so callers must cope with that.
    std::vector<const sai_attr_metadata_t*> out;
    auto* info = sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_SWITCH);
    for (size_t i = 0; info->attrmetadata[i]; i++) {
        auto* md = info->attrmetadata[i];
        if (md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID &&
            md->defaultvaluetype == SAI_DEFAULT_VALUE_TYPE_SWITCH_INTERNAL)
            out.push_back(md);
    }
    return out;
}

std::string typeOfKey(const std::string& key) {
    // "ASIC_STATE:SAI_OBJECT_TYPE_X:oid:0x.."
    size_t a = key.find(':');
    size_t b = key.find(':', a + 1);
    // For "ASIC_STATE:SAI_OBJECT_TYPE_QUEUE:oid:0x1" the colons are at 10 and 32, so 21 characters
    // are taken from position 11: "SAI_OBJECT_TYPE_QUEUE". The colon inside the object id comes
    // later and does not matter.
    return key.substr(a + 1, b - a - 1);
}

}  // namespace

// Adds two counts by type name, one taken from the vendor library and one from the database. Both
// are maps of the same shape, so a single comparison shows any missing or surplus object.
class SaiSwitchTest : public SwitchTest {
protected:
    // Construction is the step under test in several cases: it reads the library, writes or checks
    // the database, and throws on a mismatch. Some callers therefore drop the result.
    std::shared_ptr<SaiSwitch> makeSwitch(sai_object_id_t rid, bool warm = false) {
        return std::make_shared<SaiSwitch>(m_switchVid, rid, m_client, m_translator, m_sai, warm);
    }

    // Live objects of the switch by type name, as the vendor library counts
    // them: what the switch made by itself right after creation.
    std::map<std::string, size_t> vendorObjects(sai_object_id_t rid) {
        std::map<std::string, size_t> out;
        for (auto& p : saistub::objectCounts(rid)) {
            auto* info = sai_metadata_get_object_type_info(p.first);
            // STP ports are walked but never reported; entries have no RID.
            if (p.first == SAI_OBJECT_TYPE_STP_PORT || !info || !info->isobjectid) continue;
            out[sai_serialize_object_type(p.first)] = p.second;
        }
        return out;
    }

    std::map<std::string, size_t> storedObjects() {
        std::map<std::string, size_t> out;
        for (const auto& k : keys("ASIC_STATE:*")) out[typeOfKey(k)]++;
        return out;
    }
};

TEST_F(SaiSwitchTest, ColdStartOnEmptyDatabaseWritesDefaultsColdVidsHiddenAndLanes) {
    sai_object_id_t rid = createSwitch();
    // Counted before the SaiSwitch exists, so the expectation cannot be affected by anything its
    // constructor does.
    auto expected = vendorObjects(rid);
    auto sw = makeSwitch(rid);

    // One dummy entry per object the switch made, each "NULL"/"NULL".
    EXPECT_EQ(storedObjects(), expected);
    for (const auto& k : keys("ASIC_STATE:*")) {
        EXPECT_EQ(hgetall(k), (std::map<std::string, std::string>{{"NULL", "NULL"}})) << k;
    }

    // Every discovered object is a cold VID with its type; the set reads back.
    auto cold = hgetall("COLDVIDS");
    auto discovered = sw->getDiscoveredRids();
    // Equal sizes, together with the lookup of each discovered object below, rule out stray
    // entries in the hash.
    EXPECT_EQ(cold.size(), discovered.size());
    for (sai_object_id_t r : discovered) {
        sai_object_id_t vid = m_client->getVidForRid(r);
        ASSERT_NE(vid, SAI_NULL_OBJECT_ID);
        // If the VID were missing, operator[] would yield an empty string and the comparison would
        // fail.
        EXPECT_EQ(cold[sai_serialize_object_id(vid)], sai_serialize_object_type(m_sai->objectTypeQuery(r)));
        EXPECT_TRUE(
            keys("ASIC_STATE:*")
                .count("ASIC_STATE:" + cold[sai_serialize_object_id(vid)] + ":" + sai_serialize_object_id(vid)));
    }
    EXPECT_EQ(sw->getColdBootDiscoveredVids().size(), discovered.size());

    // Hidden hash: one entry per switch-internal attribute, holding its RID.
    auto hidden = hgetall("HIDDEN");
    auto internal = switchInternalAttrs();
    // With no switch-internal attributes in the metadata, the hash has to be empty too and the
    // loop below has nothing to check.
    EXPECT_EQ(hidden.size(), internal.size());
    for (auto* md : internal) {
        EXPECT_EQ(hidden[md->attridname], sai_serialize_object_id(getOid(SAI_OBJECT_TYPE_SWITCH, rid, md->attrid)));
        EXPECT_EQ(sw->getSwitchDefaultAttrOid(md->attrid), getOid(SAI_OBJECT_TYPE_SWITCH, rid, md->attrid));
    }

    // Lanes: 4 front ports with 4 lanes each, every lane on its port.
    auto lanes = hgetall("LANES");
    // The fixture's profile asks for 4 ports, and 4 ports with 4 lanes make 16. Lanes are numbered
    // through, so lane 3 of the port at index 2 is 2 * 4 + 3 = "11".
    EXPECT_EQ(lanes.size(), 16u);
    auto ports = getList(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_PORT_LIST);
    ASSERT_EQ(ports.size(), 4u);
    for (size_t p = 0; p < ports.size(); p++)
        for (size_t l = 0; l < 4; l++) EXPECT_EQ(lanes[std::to_string(p * 4 + l)], sai_serialize_object_id(ports[p]));

    // NPU switch: the MACs were read.
    sai_mac_t mac{};
    sw->getDefaultMacAddress(mac);
    EXPECT_NE(sai_serialize_mac(mac), "00:00:00:00:00:00");
}

TEST_F(SaiSwitchTest, SecondStartWithStoredStateWritesNothing) {
    sai_object_id_t rid = createSwitch();
    // The object is destroyed at once; what counts is the state it leaves in Redis.
    makeSwitch(rid);
    auto before = dumpAll();
    // Guards against a hollow pass, where two dumps without any stored objects would compare
    // equal.
    ASSERT_GT(storedObjects().size(), 0u);

    // Without cached pairs, the second start has to find the existing VIDs in Redis. Storing new
    // pairs for the same objects would show up as a difference in the dump.
    newTranslator();
    auto again = makeSwitch(rid);
    EXPECT_EQ(dumpAll(), before);
    // Nothing was written this time, yet the cold-boot set is filled, so it must come from what
    // the first start stored.
    EXPECT_FALSE(again->getColdBootDiscoveredVids().empty());
}

// Discovered objects are written to a stored state of at most 32 objects of
// the switch; a larger one is taken as restored and left alone.
TEST_F(SaiSwitchTest, DiscoveredObjectsAreStoredUpToThirtyTwoStoredObjects) {
    sai_object_id_t rid = createSwitch();
    // The probe is a queue of the CPU port, an object the switch made by itself and which no test
    // step writes to the database.
    sai_object_id_t queue = getList(SAI_OBJECT_TYPE_PORT, getOid(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_CPU_PORT),
                                    SAI_PORT_ATTR_QOS_QUEUE_LIST)
                                .at(0);
    // One value on each side of the edge: 32 is still within the limit and the queue is written,
    // 33 is over it and the queue is not.
    for (size_t stored : {32u, 33u}) {
        SCOPED_TRACE(stored);
        cli({"FLUSHDB"});
        newTranslator();
        // FLUSHDB removed the pair that createSwitch() had stored, so it has to be put back before
        // the switch model is built.
        m_translator->insertRidAndVid(rid, m_switchVid);
        for (size_t i = 0; i < stored; i++) {
            // The index differs for each i, so every pass adds a separate key. These VLANs exist
            // in the database alone, not in the vendor library.
            auto vid = brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_VLAN, 0, 0x7000 + i, 0);
            m_db->hset("ASIC_STATE:SAI_OBJECT_TYPE_VLAN:" + sai_serialize_object_id(vid), "NULL", "NULL");
        }
        auto sw = makeSwitch(rid);
        // The VID is asked for in both cases. What depends on the number of stored objects is the
        // state entry and the cold-boot entry checked below.
        std::string vid = sai_serialize_object_id(m_translator->translateRidToVid(queue, m_switchVid));
        bool written = stored <= SaiSwitch::kMaxStoredObjectsForDiscovery;
        EXPECT_EQ(m_db->exists("ASIC_STATE:SAI_OBJECT_TYPE_QUEUE:" + vid), written);
        EXPECT_EQ(m_db->hget("COLDVIDS", vid) != nullptr, written);
    }
}

TEST_F(SaiSwitchTest, StoredLaneMismatchThrowsNamingBothPorts) {
    sai_object_id_t rid = createSwitch();
    // The first start stores a lane map that agrees with the library.
    makeSwitch(rid);
    auto ports = getList(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_PORT_LIST);

    struct Case {
        const char* name;
        std::vector<std::string> change;
        std::string expect;
    };
    // The first case adds lane 999, so the sizes are 16 and 17 and the size check speaks up. The
    // second overwrites lane 0 and leaves the size at 16, so the error must come from comparing
    // lane by lane.
    std::vector<Case> cases = {
        {"extra lane", {"HSET", "LANES", "999", sai_serialize_object_id(ports[0])}, "lanes map size differ: 16 vs 17"},
        {"lane on another port",
         {"HSET", "LANES", "0", sai_serialize_object_id(ports[1])},
         "FIXME: lane port id differs: " + sai_serialize_object_id(ports[0]) + " vs " +
             sai_serialize_object_id(ports[1]) + ", port ids must be remapped"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole hash is deleted because writing the 16 true lanes over it would leave lane 999
        // from the case before, and the size error would then hide the port error.
        cli({"DEL", "LANES"});
        sai_object_id_t lane0 = ports[0];
        (void)lane0;
        // Restore the true map, then spoil it.
        for (size_t p = 0; p < ports.size(); p++)
            for (size_t l = 0; l < 4; l++)
                cli({"HSET", "LANES", std::to_string(p * 4 + l), sai_serialize_object_id(ports[p])});
        cli(c.change);
        newTranslator();
        try {
            makeSwitch(rid);
            // FAIL returns from the test function, so the cases after this one would not run.
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
}

TEST_F(SaiSwitchTest, HiddenAttributeMismatchThrowsNamingBothRids) {
    auto internal = switchInternalAttrs();
    if (internal.empty()) GTEST_SKIP() << "the SAI metadata marks no switch attribute as switch-internal";

    sai_object_id_t rid = createSwitch();
    makeSwitch(rid);
    auto* md = internal.front();
    sai_object_id_t asic = getOid(SAI_OBJECT_TYPE_SWITCH, rid, md->attrid);
    // Any value other than the real RID will do; it need not belong to an existing object.
    sai_object_id_t other = asic + 1;
    cli({"HSET", "HIDDEN", md->attridname, sai_serialize_object_id(other)});

    newTranslator();
    // The message must give the library's RID first and the stored one second, so swapped values
    // fail the match as well.
    try {
        makeSwitch(rid);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        std::string expect = std::string("FIXME: ") + md->attridname +
                             " RID differs: " + sai_serialize_object_id(asic) + " (asic) vs " +
                             sai_serialize_object_id(other) + " (redis)";
        EXPECT_NE(std::string(e.what()).find(expect), std::string::npos) << e.what();
    }
}

TEST_F(SaiSwitchTest, WarmBootWithAnExtraVendorDefaultFillsBothWarmSets) {
    zuvex::testing::TempDir dir;
    std::string file = dir.path() + "/warm.bin";
    // Set before the shutdown below, so that the library finds the path when it asks the profile.
    m_profile["SAI_WARM_BOOT_WRITE_FILE"] = file;

    sai_object_id_t rid = createSwitch();
    auto cold = makeSwitch(rid);
    // Kept as a number because the object is released before the switch goes down.
    size_t coldCount = cold->getDiscoveredRids().size();
    cold.reset();

    sai_attribute_t attr{};
    // Has to be set before the remove: in SAI this attribute announces that the coming shutdown is
    // for a warm restart.
    attr.id = SAI_SWITCH_ATTR_RESTART_WARM;
    attr.value.booldata = true;
    ASSERT_EQ(m_sai->set(SAI_OBJECT_TYPE_SWITCH, rid, &attr), SAI_STATUS_SUCCESS);
    ASSERT_EQ(m_sai->remove(SAI_OBJECT_TYPE_SWITCH, rid), SAI_STATUS_SUCCESS);

    // The extra queue, the boot type and the file to read are all in place before the create call,
    // which performs the warm boot.
    saistub::addExtraQueueOnWarmBoot();
    m_profile["SAI_BOOT_TYPE"] = "1";
    m_profile["SAI_WARM_BOOT_READ_FILE"] = file;
    newTranslator();

    sai_attribute_t init{};
    init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
    init.value.booldata = true;
    sai_object_id_t warmRid = SAI_NULL_OBJECT_ID;
    // Called directly instead of through createSwitch(), which would store the switch's VID/RID
    // pair again; here the pair from the cold start is to be used.
    ASSERT_EQ(m_sai->create(SAI_OBJECT_TYPE_SWITCH, &warmRid, SAI_NULL_OBJECT_ID, 1, &init), SAI_STATUS_SUCCESS);
    // The stored pairs are keyed by the old RIDs, so the rest of the test makes sense only if the
    // switch comes back under the same one.
    ASSERT_EQ(warmRid, rid);

    auto warm = makeSwitch(rid, true);
    auto all = warm->getWarmBootDiscoveredVids();
    auto fresh = warm->getWarmBootNewDiscoveredVids();

    // The full set holds the objects known from the cold start plus the added queue, while the set
    // of new ones holds the queue alone.
    EXPECT_EQ(all.size(), coldCount + 1);
    ASSERT_EQ(fresh.size(), 1u);
    sai_object_id_t newVid = *fresh.begin();
    EXPECT_TRUE(all.count(newVid));
    // The type is read from the VID itself, so this holds without asking the database or the
    // library.
    EXPECT_EQ(brontel::VirtualObjectIdManager::objectTypeQuery(newVid), SAI_OBJECT_TYPE_QUEUE);
    EXPECT_EQ(hgetall("ASIC_STATE:SAI_OBJECT_TYPE_QUEUE:" + sai_serialize_object_id(newVid)),
              (std::map<std::string, std::string>{{"NULL", "NULL"}}));
    EXPECT_NE(m_client->getRidForVid(newVid), SAI_NULL_OBJECT_ID);
}

TEST_F(SaiSwitchTest, CreatingTwoPortsAndRemovingOneLeavesTheDatabaseRight) {
    sai_object_id_t rid = createSwitch();
    auto sw = makeSwitch(rid);

    // Creates a port on two neighbouring lanes, so createPort(100) takes 100 and 101, and
    // registers the port but not its queues. Those are left for onPostPortsCreate() to find.
    auto createPort = [&](uint32_t firstLane) {
        uint32_t lanes[2] = {firstLane, firstLane + 1};
        sai_attribute_t attrs[2] = {};
        attrs[0].id = SAI_PORT_ATTR_HW_LANE_LIST;
        attrs[0].value.u32list.count = 2;
        attrs[0].value.u32list.list = lanes;
        attrs[1].id = SAI_PORT_ATTR_SPEED;
        attrs[1].value.u32 = 50000;
        sai_object_id_t port = SAI_NULL_OBJECT_ID;
        EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_PORT, &port, rid, 2, attrs), SAI_STATUS_SUCCESS);
        // As the create request does: the port's own pair first.
        sai_object_id_t vid = m_translator->translateRidToVid(port, m_switchVid, false);
        m_client->setDummyAsicStateObject(vid);
        return port;
    };
    sai_object_id_t ports[2] = {createPort(100), createPort(200)};
    auto queuesOf = [&](sai_object_id_t port) {
        return getList(SAI_OBJECT_TYPE_PORT, port, SAI_PORT_ATTR_QOS_QUEUE_LIST);
    };
    // Both lists are read while the ports exist; the first port's queues cannot be asked for once
    // it is removed.
    auto q0 = queuesOf(ports[0]);
    auto q1 = queuesOf(ports[1]);
    ASSERT_FALSE(q0.empty());

    sw->onPostPortsCreate(2, ports);

    auto lanes = hgetall("LANES");
    EXPECT_EQ(lanes["100"], sai_serialize_object_id(ports[0]));
    EXPECT_EQ(lanes["101"], sai_serialize_object_id(ports[0]));
    EXPECT_EQ(lanes["200"], sai_serialize_object_id(ports[1]));
    for (auto q : q0) {
        EXPECT_TRUE(sw->isDiscoveredRid(q));
        sai_object_id_t vid = m_client->getVidForRid(q);
        ASSERT_NE(vid, SAI_NULL_OBJECT_ID);
        EXPECT_EQ(cli({"EXISTS", "ASIC_STATE:SAI_OBJECT_TYPE_QUEUE:" + sai_serialize_object_id(vid)}), "1");
    }

    // Remove the first port the way the remove request does.
    std::vector<sai_object_id_t> q0Vids;
    // The VIDs are noted now because the mapping will be gone after the removal, and they are
    // needed to name the keys that must have vanished.
    for (auto q : q0) q0Vids.push_back(m_client->getVidForRid(q));
    // Must come before the remove, since the port's related objects are found through the port.
    // postPortRemove() then works from the set collected here.
    sw->collectPortRelatedObjects(ports[0]);
    ASSERT_EQ(m_sai->remove(SAI_OBJECT_TYPE_PORT, ports[0]), SAI_STATUS_SUCCESS);
    // Read before the pair is erased, as the next two calls both need it.
    sai_object_id_t portVid = m_client->getVidForRid(ports[0]);
    m_translator->eraseRidAndVid(ports[0], portVid);
    m_client->removeAsicObject(portVid);
    sw->postPortRemove(ports[0]);

    // Read afresh, which also drops any entries that operator[] may have added to the earlier
    // copy.
    lanes = hgetall("LANES");
    EXPECT_FALSE(lanes.count("100"));
    EXPECT_FALSE(lanes.count("101"));
    EXPECT_EQ(lanes["200"], sai_serialize_object_id(ports[1]));
    for (size_t i = 0; i < q0.size(); i++) {
        EXPECT_FALSE(sw->isDiscoveredRid(q0[i]));
        EXPECT_EQ(m_client->getVidForRid(q0[i]), SAI_NULL_OBJECT_ID);
        EXPECT_EQ(cli({"EXISTS", "ASIC_STATE:SAI_OBJECT_TYPE_QUEUE:" + sai_serialize_object_id(q0Vids[i])}), "0");
    }
    // The second port's queues must survive, which shows that the cleanup is limited to the
    // removed port.
    for (auto q : q1) {
        EXPECT_TRUE(sw->isDiscoveredRid(q));
        EXPECT_NE(m_client->getVidForRid(q), SAI_NULL_OBJECT_ID);
    }

    // The removed port's related set is gone: a second remove of it fails.
    EXPECT_THROW(sw->postPortRemove(ports[0]), std::runtime_error);
}

TEST_F(SaiSwitchTest, RemovalRules) {
    sai_object_id_t rid = createSwitch();
    auto sw = makeSwitch(rid);

    sai_object_id_t cpu = getOid(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_CPU_PORT);
    auto ports = getList(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_PORT_LIST);
    auto queues = getList(SAI_OBJECT_TYPE_PORT, ports[0], SAI_PORT_ATTR_QOS_QUEUE_LIST);
    sai_object_id_t bridge = getOid(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID);
    auto bridgePorts = getList(SAI_OBJECT_TYPE_BRIDGE, bridge, SAI_BRIDGE_ATTR_PORT_LIST);
    sai_object_id_t vlan = getOid(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID);
    auto members = getList(SAI_OBJECT_TYPE_VLAN, vlan, SAI_VLAN_ATTR_MEMBER_LIST);
    sai_object_id_t vr = getOid(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
    sai_object_id_t serdes = getOid(SAI_OBJECT_TYPE_PORT, ports[0], SAI_PORT_ATTR_PORT_SERDES_ID);
    // The cases below take the first element of these two lists, so an empty one has to stop the
    // test here.
    ASSERT_FALSE(bridgePorts.empty());
    ASSERT_FALSE(members.empty());
    // The serdes reaches the type rule: no switch default, but cold-boot.
    ASSERT_NE(serdes, SAI_NULL_OBJECT_ID);
    ASSERT_FALSE(sw->isSwitchObjectDefaultRid(serdes));
    ASSERT_TRUE(sw->isColdBootDiscoveredRid(serdes));
    EXPECT_TRUE(sw->isSwitchObjectDefaultRid(vr));

    sai_attribute_t vlanId{};
    vlanId.id = SAI_VLAN_ATTR_VLAN_ID;
    vlanId.value.u16 = 42;
    sai_object_id_t newVlan = SAI_NULL_OBJECT_ID;
    // Created after the SaiSwitch was built, so it is not part of what was discovered at cold
    // boot.
    ASSERT_EQ(m_sai->create(SAI_OBJECT_TYPE_VLAN, &newVlan, rid, 1, &vlanId), SAI_STATUS_SUCCESS);

    // Whether the CPU port counts as a switch default depends on the metadata, so that check is
    // made only if some attribute is marked switch-internal. The CPU port must be non-removable
    // either way.
    bool internalDefaults = !switchInternalAttrs().empty();
    struct Case {
        const char* name;
        sai_object_id_t rid;
        bool nonRemovable;
    };
    // Being found at cold boot is not enough to protect an object: ports and queues are kept,
    // while bridge ports and VLAN members may go.
    std::vector<Case> cases = {
        {"cold-boot port", ports[0], true},
        {"cold-boot queue", queues[0], true},
        {"cold-boot bridge port", bridgePorts[0], false},
        {"cold-boot vlan member", members[0], false},
        {"created after cold boot", newVlan, false},
        // What a switch attribute points to by default is kept whatever its type.
        {"switch default virtual router", vr, true},
        // A cold-boot object of an unlisted type that no switch attribute
        // points to: kept, with a warning.
        {"cold-boot port serdes", serdes, true},
        {"cpu port", cpu, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sw->isNonRemovableRid(c.rid), c.nonRemovable);
    }
    if (internalDefaults) {
        EXPECT_TRUE(sw->isSwitchObjectDefaultRid(cpu));
    }
    // A null id is a caller's error and throws; it is not answered with true or false.
    EXPECT_THROW(sw->isNonRemovableRid(SAI_NULL_OBJECT_ID), std::runtime_error);

    // A discovered object removed twice: the second call finds nothing.
    ASSERT_TRUE(sw->isDiscoveredRid(members[0]));
    sw->removeExistingObject(members[0]);
    EXPECT_FALSE(sw->isDiscoveredRid(members[0]));
    EXPECT_THROW(sw->removeExistingObject(members[0]), std::runtime_error);
    // The variant that drops just the reference is equally strict about an RID that is no longer
    // known.
    EXPECT_THROW(sw->removeExistingObjectReference(members[0]), std::runtime_error);

    // Only single-OID attributes are recorded as defaults.
    EXPECT_EQ(sw->getDefaultValueForOidAttr(rid, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID), vlan);
    // Asking for a list attribute is no error; it gives the null id, so a caller cannot tell it
    // from an attribute without a recorded default.
    EXPECT_EQ(sw->getDefaultValueForOidAttr(rid, SAI_SWITCH_ATTR_PORT_LIST), SAI_NULL_OBJECT_ID);
}
