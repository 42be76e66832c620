// Start-up from the stored state: a cold start rebuilds on a fresh ASIC what
// a first run stored, a warm start re-attaches to the restored switch, and
// broken stored states stop the start without touching the ID maps.
#include "vexord_fixture.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace vexord_test {
namespace {

// The adapter, also recording the order of route creates and of removals.
class OrderRecordingVendorSai : public RecordingVendorSai {
public:
    using RecordingVendorSai::create;
    using RecordingVendorSai::remove;

    // Declaring this overload hides the base class's other create overloads, so the
    // using-declarations above are needed to keep those callable. The route is recorded before the
    // call is passed on, so the list shows the order of attempts, whatever status comes back.
    sai_status_t create(const sai_route_entry_t* entry, uint32_t count, const sai_attribute_t* attrs) override {
        // The IPv4 default route gets a label of its own; other prefixes are stored as text, so
        // the IPv6 default ends in "/0". The address family must be tested as well, since mask is
        // a union and ip4 alone means nothing for an IPv6 prefix.
        routes.push_back(entry->destination.mask.ip4 == 0 && entry->destination.addr_family == SAI_IP_ADDR_FAMILY_IPV4
                             ? "v4 default"
                             : sai_serialize_ip_prefix(entry->destination));
        return RecordingVendorSai::create(entry, count, attrs);
    }

    // Records the type alone, which is enough for the cold start test to tell that a VLAN member,
    // and nothing else, was removed.
    sai_status_t remove(sai_object_type_t objectType, sai_object_id_t objectId) override {
        removed.push_back(objectType);
        return RecordingVendorSai::remove(objectType, objectId);
    }

    // Filled in call order and never cleared here; startRecording() gets an empty list by making a
    // new recorder.
    std::vector<std::string> routes;
    std::vector<sai_object_type_t> removed;
};

// Helpers for tests that run the daemon twice over one stored state: a first run fills it through
// requests, storedState() takes a copy, restart() ends that run, and a second start is judged
// against the copy. Other tests write the stored state by hand and start once.
class StartupTest : public VexordTest {
protected:
    // Takes the place of start() where a test wants to inspect call order. The recorder is new on
    // each call, so it holds nothing from an earlier run.
    void startRecording(sai_redis_communication_mode_t mode) {
        m_order = std::make_shared<OrderRecordingVendorSai>();
        start(mode, m_order);
    }

    // Ends the current run and releases its objects but does not start the next one: the caller
    // does that with start() or startRecording(). The gap lets a test change options or stored
    // rows while nothing is running.
    void restart(const std::string& type) {
        stop(type);
        m_vexord.reset();
        m_sai.reset();
    }

    // The VID comes from type and index, so a test must not reuse an index for the same type. A
    // refused create is reported by EXPECT, because ASSERT cannot be used in a function that
    // returns a value; the VID is returned even then.
    std::string create(sai_object_type_t type, uint64_t index, const std::vector<vobs::FieldValueTuple>& fvs) {
        std::string vid = vidOf(type, index);
        EXPECT_EQ(call(sai_serialize_object_type(type) + ":" + vid, "create", fvs), SAI_STATUS_SUCCESS)
            << sai_serialize_object_type(type);
        return vid;
    }

    // For objects without an object ID, such as routes and neighbours: the key itself carries the
    // whole identity, so there is no VID to hand back.
    void createEntry(const std::string& key, const std::vector<vobs::FieldValueTuple>& fvs) {
        EXPECT_EQ(call(key, "create", fvs), SAI_STATUS_SUCCESS) << key;
    }

    // Reads a list attribute with room for 64 entries and splits the answer into its elements. The
    // text is a count, a colon and comma-separated values: "2:oid:0x1,oid:0x2" yields "oid:0x1"
    // and "oid:0x2".
    std::vector<std::string> getList(const std::string& key, const std::string& attr) {
        std::string v = getValue(key, attr, "64:null");
        std::vector<std::string> out;
        // The first colon has to be used, as each object ID contains one too. Without any colon,
        // npos + 1 wraps to 0 and the whole text is split.
        auto colon = v.find(':');
        std::string rest = v.substr(colon + 1);
        size_t pos = 0;
        while (pos < rest.size()) {
            size_t comma = rest.find(',', pos);
            out.push_back(rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            // After the last element pos is set to the end, which stops the loop; otherwise it
            // moves one past the comma.
            pos = comma == std::string::npos ? rest.size() : comma + 1;
        }
        return out;
    }

    // The switch VID as text, the form in which it appears as a field of VIDTORID.
    std::string sw() const { return sai_serialize_object_id(m_switchVid); }

    // The count of stored keys the new switch logged.
    static std::string storedKeysLogged() {
        // Callers clear the log before the start they examine, or a line from an earlier run could
        // match.
        std::string line = vexordSyslog().waitFor("objects in ASIC state table present: ");
        // Takes what follows the last space. For an empty line rfind gives npos, the offset wraps
        // to 0 and the result is empty, so the caller's comparison fails without an exception.
        return line.substr(line.rfind(' ') + 1);
    }

    // Null until startRecording() is called; tests that use plain start() must not read it.
    std::shared_ptr<OrderRecordingVendorSai> m_order;
};

// The first run stores one object or entry of many kinds, including a removed default object, and
// the second run must reproduce them. VIDs must survive because clients hold them, while RIDs of
// created objects are expected to change.
TEST_F(StartupTest, ColdStartRebuildsTheStoredStateWithNewRidsAndTheSameVids) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    const std::string swKey = switchKey();
    std::string port = getList(swKey, "SAI_SWITCH_ATTR_PORT_LIST").at(0);
    std::string bridge = getValue(swKey, "SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID");
    std::string vlan = getValue(swKey, "SAI_SWITCH_ATTR_DEFAULT_VLAN_ID");
    getValue(swKey, "SAI_SWITCH_ATTR_CPU_PORT");
    // A default port keeps its RID; a stored attribute is set on it again.
    ASSERT_EQ(call("SAI_OBJECT_TYPE_PORT:" + port, "set", {{"SAI_PORT_ATTR_ADMIN_STATE", "true"}}), SAI_STATUS_SUCCESS);

    // A default VLAN member is removed in this run.
    std::string bp = getList("SAI_OBJECT_TYPE_BRIDGE:" + bridge, "SAI_BRIDGE_ATTR_PORT_LIST").back();
    // Looks for the VLAN member that sits on the bridge's last port. The search must succeed
    // before going on, or the remove below would be sent with a key that lacks an object ID.
    std::string member;
    for (const auto& m : getList("SAI_OBJECT_TYPE_VLAN:" + vlan, "SAI_VLAN_ATTR_MEMBER_LIST"))
        if (getValue("SAI_OBJECT_TYPE_VLAN_MEMBER:" + m, "SAI_VLAN_MEMBER_ATTR_BRIDGE_PORT_ID") == bp) member = m;
    ASSERT_FALSE(member.empty());
    ASSERT_EQ(call("SAI_OBJECT_TYPE_VLAN_MEMBER:" + member, "remove", {}), SAI_STATUS_SUCCESS);

    // Creates follow the references: router, interface, next hops, group, members. An attribute
    // naming a VID that is not yet known would have the request refused.
    std::string vr = create(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 0x100, {});
    std::string rif = create(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 0x101,
                             {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", vr},
                              {"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_PORT"},
                              {"SAI_ROUTER_INTERFACE_ATTR_PORT_ID", port}});
    std::string nh1 = create(SAI_OBJECT_TYPE_NEXT_HOP, 0x102,
                             {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                              {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.1"},
                              {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", rif}});
    std::string nh2 = create(SAI_OBJECT_TYPE_NEXT_HOP, 0x103,
                             {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                              {"SAI_NEXT_HOP_ATTR_IP", "192.0.2.2"},
                              {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", rif}});
    std::string group = create(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, 0x104,
                               {{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"}});
    // The members get indexes 0x105 and 0x106, the first pointing to nh1 and the second to nh2.
    // Their VIDs are not kept here but computed again by vidOf() for the set of created objects.
    for (uint64_t i = 0; i < 2; i++)
        create(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 0x105 + i,
               {{"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID", group},
                {"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID", i ? nh2 : nh1}});
    // The queue is given on purpose: a stored trap group without one stops the next start, as the
    // TrapGroupWithoutItsQueue case shows.
    std::string trapGroup =
        create(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, 0x107,
               {{"SAI_HOSTIF_TRAP_GROUP_ATTR_QUEUE", "4"}, {"SAI_HOSTIF_TRAP_GROUP_ATTR_ADMIN_STATE", "true"}});

    sai_neighbor_entry_t neighbor{};
    neighbor.switch_id = m_switchVid;
    sai_deserialize_object_id(rif, neighbor.rif_id);
    neighbor.ip_address.addr_family = SAI_IP_ADDR_FAMILY_IPV4;
    neighbor.ip_address.addr.ip4 = 0x010200c0;
    createEntry("SAI_OBJECT_TYPE_NEIGHBOR_ENTRY:" + sai_serialize_neighbor_entry(neighbor),
                {{"SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS", "02:00:00:00:00:01"}});
    // The default routes are deliberately created second and fourth. A rebuild that merely
    // repeated this order would not pass the check further down that they come first.
    createEntry(routeKey(vr, "198.51.100.0/24"), {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", group}});
    createEntry(routeKey(vr, "0.0.0.0/0"), {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}});
    createEntry(routeKey(vr, "2001:db8::/32"), {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", nh1}});
    createEntry(routeKey(vr, "::/0"), {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}});
    // The first bridge port, while the member removed above was on the last one, so the FDB entry
    // does not depend on the removed membership.
    std::string firstBp = getList("SAI_OBJECT_TYPE_BRIDGE:" + bridge, "SAI_BRIDGE_ATTR_PORT_LIST").at(0);
    sai_fdb_entry_t fdb{};
    fdb.switch_id = m_switchVid;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x0a};
    std::memcpy(fdb.mac_address, mac, 6);
    // bv_id takes the VLAN's VID, so this entry, like the routes, has object IDs inside its key
    // that the rebuild must translate to new RIDs.
    sai_deserialize_object_id(vlan, fdb.bv_id);
    createEntry(
        "SAI_OBJECT_TYPE_FDB_ENTRY:" + sai_serialize_fdb_entry(fdb),
        {{"SAI_FDB_ENTRY_ATTR_TYPE", "SAI_FDB_ENTRY_TYPE_STATIC"}, {"SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID", firstBp}});
    sai_nat_entry_t nat{};
    nat.switch_id = m_switchVid;
    sai_deserialize_object_id(vr, nat.vr_id);
    nat.nat_type = SAI_NAT_TYPE_SOURCE_NAT;
    nat.data.key.src_ip = 0x010200c0;
    // All 32 bits set: the entry matches exactly one source address.
    nat.data.mask.src_ip = 0xffffffff;
    createEntry(
        "SAI_OBJECT_TYPE_NAT_ENTRY:" + sai_serialize_nat_entry(nat),
        {{"SAI_NAT_ENTRY_ATTR_NAT_TYPE", "SAI_NAT_TYPE_SOURCE_NAT"}, {"SAI_NAT_ENTRY_ATTR_SRC_IP", "203.0.113.1"}});
    sai_inseg_entry_t inseg{};
    inseg.switch_id = m_switchVid;
    inseg.label = 1000;
    // Kept in a variable because the same text finds the entry's stored row below.
    const std::string insegKey = "SAI_OBJECT_TYPE_INSEG_ENTRY:" + sai_serialize_inseg_entry(inseg);
    createEntry(insegKey, {{"SAI_INSEG_ENTRY_ATTR_NEXT_HOP_ID", nh2}});
    (void)trapGroup;
    // The stored copy is written after the answer; once a later request is
    // answered, the last create's rows are there too.
    getValue(swKey, "SAI_SWITCH_ATTR_CPU_PORT");

    // Taken while the daemon still runs, so it relies on the request just answered to have the
    // earlier writes completed.
    auto before = storedState();
    // The inseg entry was the last create; finding its row confirms that the copy was not taken
    // too early.
    ASSERT_EQ(before.count("ASIC_STATE:" + insegKey), 1u);
    // VIDs whose RIDs must differ after the rebuild. Routes, neighbours and the other entries are
    // absent since they have no object ID and thus no pair in the maps.
    std::set<std::string> created{vr,
                                  rif,
                                  nh1,
                                  nh2,
                                  group,
                                  vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 0x105),
                                  vidOf(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, 0x106),
                                  trapGroup};
    // The removed member has lost its pair, yet a fresh switch brings that default member back;
    // this absence is what the second run must reproduce by removing it.
    ASSERT_EQ(before["VIDTORID"].count(member), 0u);
    size_t storedKeys = 0;
    // rfind with position 0 tests for a prefix, and the comparison adds 0 or 1. Hashes such as
    // VIDTORID and LANES are thereby left out of the count.
    for (const auto& kv : before) storedKeys += kv.first.rfind("ASIC_STATE:", 0) == 0;
    restart("COLD");

    // Cleared so that the messages awaited below can come only from the second run.
    vexordSyslog().clear();
    startRecording(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    // The first answered request comes after the start-up.
    EXPECT_EQ(getValue("SAI_OBJECT_TYPE_PORT:" + port, "SAI_PORT_ATTR_ADMIN_STATE", "false"), "true");
    auto after = storedState();
    // Every stored key was counted, too many to record the defaults again.
    EXPECT_EQ(storedKeysLogged(), std::to_string(storedKeys));
    EXPECT_NE(vexordSyslog().waitFor("will NOT put discovered objects into db"), "");

    // Same objects stored under the same VIDs, with the same attributes.
    for (const auto& kv : before)
        if (kv.first.rfind("ASIC_STATE:", 0) == 0) {
            // If a row is missing, operator[] supplies an empty map, so the comparison reports it
            // by key and the loop goes on.
            EXPECT_EQ(after[kv.first], kv.second) << kv.first;
        }
    // Same VIDs; created objects have new RIDs, defaults their old ones.
    std::set<std::string> vidsBefore, vidsAfter;
    for (const auto& kv : before["VIDTORID"]) vidsBefore.insert(kv.first);
    for (const auto& kv : after["VIDTORID"]) vidsAfter.insert(kv.first);
    // Equal sets mean that no VID was lost and none was added, so the new switch's default objects
    // were matched to their existing VIDs.
    EXPECT_EQ(vidsAfter, vidsBefore);
    for (const auto& kv : after["VIDTORID"]) {
        // The switch is tested separately as it is not in the created set, although it too is
        // created anew and must get another RID.
        if (created.count(kv.first) || kv.first == sw())
            EXPECT_NE(kv.second, before["VIDTORID"][kv.first]) << kv.first;
        else
            EXPECT_EQ(kv.second, before["VIDTORID"][kv.first]) << kv.first;
        // Each VID must be reached again from its RID. Together with the equal sizes checked
        // below, this makes the two maps exact inverses, with no leftover RID.
        EXPECT_EQ(after["RIDTOVID"][kv.second], kv.first);
    }
    EXPECT_EQ(after["RIDTOVID"].size(), after["VIDTORID"].size());

    // Read back through the synchroniser: the stand-in holds the attributes.
    EXPECT_EQ(getValue("SAI_OBJECT_TYPE_NEXT_HOP:" + nh1, "SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID"), rif);
    // The group has a new RID by now, so getting its old VID back shows that the stored reference
    // was translated on the way to the ASIC and the answer on the way back.
    EXPECT_EQ(getValue(routeKey(vr, "198.51.100.0/24"), "SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID"), group);
    EXPECT_EQ(
        getValue("SAI_OBJECT_TYPE_INSEG_ENTRY:" + sai_serialize_inseg_entry(inseg), "SAI_INSEG_ENTRY_ATTR_NEXT_HOP_ID"),
        nh2);
    // The value sent with the get is "false", so a request merely echoed back could not pass as
    // the expected "true".
    EXPECT_EQ(
        getValue("SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP:" + trapGroup, "SAI_HOSTIF_TRAP_GROUP_ATTR_ADMIN_STATE", "false"),
        "true");

    // Default routes first.
    ASSERT_EQ(m_order->routes.size(), 4u);
    EXPECT_TRUE(m_order->routes[0].find("/0") != std::string::npos || m_order->routes[0] == "v4 default");
    EXPECT_TRUE(m_order->routes[1].find("/0") != std::string::npos || m_order->routes[1] == "v4 default");
    // What the first run removed is removed again.
    std::vector<sai_object_type_t> removed = m_order->removed;
    // Exactly one removal: it shows both that the default member was taken away again and that the
    // rebuild removed nothing else.
    EXPECT_EQ(removed, (std::vector<sai_object_type_t>{SAI_OBJECT_TYPE_VLAN_MEMBER}));
    // Four members come with the switch, and one has been removed.
    EXPECT_EQ(getList("SAI_OBJECT_TYPE_VLAN:" + vlan, "SAI_VLAN_ATTR_MEMBER_LIST").size(), 3u);
}

// Unlike a cold start, the RIDs must stay the same here, because the ASIC's objects outlive the
// process. The second half then makes the stored switch RID disagree with the restored one.
TEST_F(StartupTest, WarmStartReattachesToTheRestoredSwitch) {
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    createSwitch();
    std::string vr = create(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 0x200, {});
    // Gives the warm start a stored switch attribute to pass over; the log message about skipping
    // it is checked below.
    ASSERT_EQ(call(switchKey(), "set", {{"SAI_SWITCH_ATTR_FDB_AGING_TIME", "300"}}), SAI_STATUS_SUCCESS);
    restart("WARM");
    auto before = storedState();
    // Without this, two empty maps would compare equal and the check after the start would prove
    // nothing.
    ASSERT_FALSE(before["VIDTORID"].empty());

    vexordSyslog().clear();
    // Options have to be in place before start(). They are set once and serve both warm starts of
    // this test.
    m_options->m_startType = vexord::VEXORD_START_TYPE_WARM_BOOT;
    m_options->m_profileMapFile =
        writeProfile({"SAI_BOOT_TYPE=1", "SAI_WARM_BOOT_READ_FILE=" + m_tmp->path() + "/warm.bin"});
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    // The router was created without attributes, so "true" is the ASIC's own value and shows that
    // the stored VID still leads to a live object.
    EXPECT_EQ(getValue("SAI_OBJECT_TYPE_VIRTUAL_ROUTER:" + vr, "SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE", "false"),
              "true");
    EXPECT_EQ(storedState()["VIDTORID"], before["VIDTORID"]) << "the same RIDs";
    EXPECT_NE(vexordSyslog().waitFor("skipping warm boot: SAI_SWITCH_ATTR_FDB_AGING_TIME"), "");

    // A stored switch RID other than the restored one stops the start.
    restart("WARM");
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
    // Changed while the daemon is stopped, so no running process holds the former pair.
    db.hset("VIDTORID", sw(), "oid:0x21000000000bad");
    vexordSyslog().clear();
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    // A start-up error does not come out of start() as an exception; it is seen as this
    // notification, with the reason in the log.
    EXPECT_EQ(nextNotification().first, "switch_shutdown_request");
    EXPECT_NE(vexordSyslog().waitFor("Unexpected RID"), "");
}

// Inseg entries go straight to the vendor's MPLS table: a vendor without the
// MPLS API refuses them instead of being called through null.
TEST_F(StartupTest, InsegEntryWithoutTheMplsApiIsRefused) {
    // No request creates anything here: the smallest stored state with a switch and one inseg
    // entry is written by hand, and the rebuild itself makes the create call.
    sai_inseg_entry_t inseg{};
    inseg.switch_id = m_switchVid;
    inseg.label = 7;
    std::string entry = sai_serialize_inseg_entry(inseg);
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
    // switchKey() lacks the table prefix, so it is put in front to form the stored key.
    db.hset(switchKey().insert(0, "ASIC_STATE:"), "SAI_SWITCH_ATTR_INIT_SWITCH", "true");
    // The NULL pair stands for an object without attributes, since a Redis hash cannot exist
    // without a field.
    db.hset("ASIC_STATE:SAI_OBJECT_TYPE_INSEG_ENTRY:" + entry, "NULL", "NULL");
    db.hset("VIDTORID", sw(), "oid:0x21000000000001");
    db.hset("RIDTOVID", "oid:0x21000000000001", sw());
    // Has to come before start(), which runs the rebuild that needs the API.
    saistub::withholdApi(SAI_API_MPLS);
    vexordSyslog().clear();
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    EXPECT_EQ(nextNotification().first, "switch_shutdown_request");
    EXPECT_NE(vexordSyslog().waitFor("failed to create_inseg_entry " + entry + ": SAI_STATUS_NOT_IMPLEMENTED"), "");
    // The single pair still holds the old RID: a rebuild that stops halfway leaves the maps as
    // they were. The entry itself never had a pair.
    EXPECT_EQ(storedState()["VIDTORID"], (std::map<std::string, std::string>{{sw(), "oid:0x21000000000001"}}));
}

// One stored state that must stop the start. The name becomes part of the test name, so it must be
// unique and made of letters and digits.
struct BrokenState {
    const char* name;
    // Redis key to its fields and values, written as they stand before the start.
    std::map<std::string, std::map<std::string, std::string>> hashes;
    // Text that must occur within the logged error line, not the whole line.
    const char* error;
};

// Joins the start-up helpers with a parameter; WithParamInterface is needed because StartupTest is
// already a test fixture.
class BrokenStateTest : public StartupTest, public ::testing::WithParamInterface<BrokenState> {};

const char* kSw = "oid:0x21000000000000";
// Repeats the VID of kSw as text, as kVrKey does for kVr; each pair has to be changed together.
const char* kSwKey = "ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:oid:0x21000000000000";
const char* kVr = "oid:0x3000000000010";
const char* kVrKey = "ASIC_STATE:SAI_OBJECT_TYPE_VIRTUAL_ROUTER:oid:0x3000000000010";
const std::map<std::string, std::string> kInit{{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}};
// Some cases use these maps without storing the router's row. That does not spoil them, since a
// pair without a row merely causes a warning.
const std::map<std::string, std::string> kMaps{{kSw, "oid:0x21000000000001"}, {kVr, "oid:0x300000000fff0"}};

// Builds RIDTOVID from VIDTORID. RIDs must be distinct: of two VIDs sharing one, the later in key
// order would replace the other.
std::map<std::string, std::string> inverse(const std::map<std::string, std::string>& m) {
    std::map<std::string, std::string> out;
    for (const auto& kv : m) out[kv.second] = kv.first;
    return out;
}

// Uses the serializer so that the key has the exact entry format. Both VIDs are in kMaps, so the
// case is refused for the kind of entry and not for an unknown VID.
std::string mcastFdbKey() {
    sai_mcast_fdb_entry_t e{};
    sai_deserialize_object_id(kSw, e.switch_id);
    sai_deserialize_object_id(kVr, e.bv_id);
    return "ASIC_STATE:SAI_OBJECT_TYPE_MCAST_FDB_ENTRY:" + sai_serialize_mcast_fdb_entry(e);
}

// Only a stored state of a few keys gets the new switch's own objects
// recorded; the count is of the keys the rebuild read.
TEST_F(StartupTest, ColdStartOfAFewStoredKeysRecordsTheNewSwitchsObjects) {
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
    db.hset(kSwKey, "SAI_SWITCH_ATTR_INIT_SWITCH", "true");
    db.hset("VIDTORID", kSw, "oid:0x21000000000001");
    db.hset("RIDTOVID", "oid:0x21000000000001", kSw);
    vexordSyslog().clear();
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    // The switch row is the one ASIC_STATE key; the two map hashes are not counted.
    EXPECT_EQ(storedKeysLogged(), "1");
    EXPECT_NE(vexordSyslog().waitFor("putting ALL discovered objects to redis"), "");
}

// What a process killed between a request's VID/RID pair and its stored row
// leaves: a pair without a row (a create never answered) is dropped with a
// warning; a row without a pair (a remove never answered) is created anew.
TEST_F(StartupTest, HalfWrittenRequestsAreSettledByTheNextStart) {
    const std::string orphan = "oid:0x3000000000011";
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
    db.hset(kSwKey, "SAI_SWITCH_ATTR_INIT_SWITCH", "true");
    // The row without a pair: kVr is put in neither map. The orphan below is the opposite, with a
    // pair in both maps and no row.
    db.hset(kVrKey, "SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE", "false");
    db.hset("VIDTORID", kSw, "oid:0x21000000000001");
    db.hset("RIDTOVID", "oid:0x21000000000001", kSw);
    db.hset("VIDTORID", orphan, "oid:0x300000000fff1");
    db.hset("RIDTOVID", "oid:0x300000000fff1", orphan);
    vexordSyslog().clear();
    // The count is taken before the start and compared as a difference, so creates made earlier do
    // not matter.
    uint64_t creates = saistub::callCount(saistub::Op::Create, SAI_OBJECT_TYPE_VIRTUAL_ROUTER);
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    // "false" comes from the stored row, not from the "true" sent along, so the router was rebuilt
    // with its attribute. An answer also means that start-up is over, which the log checks below
    // rely on.
    EXPECT_EQ(getValue("SAI_OBJECT_TYPE_VIRTUAL_ROUTER:" + std::string(kVr), "SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE",
                       "true"),
              "false");
    // Exactly one more: the stored router is created, and the orphan pair leads to no create.
    EXPECT_EQ(saistub::callCount(saistub::Op::Create, SAI_OBJECT_TYPE_VIRTUAL_ROUTER), creates + 1);
    EXPECT_NE(vexordSyslog().waitFor("VID " + std::string(kVr) + " has a stored object but no RID"), "");
    EXPECT_NE(vexordSyslog().waitFor("vid not translated: " + orphan), "");
    // Checks that a message is absent, so it does not wait; by now start-up has ended and an error
    // would already be logged.
    EXPECT_EQ(vexordSyslog().waitFor("Runtime error during vexord init", std::chrono::milliseconds(0)), "");
    auto v2r = hgetall(kAsicDb, "VIDTORID");
    auto r2v = hgetall(kAsicDb, "RIDTOVID");
    EXPECT_FALSE(v2r.count(orphan));
    ASSERT_TRUE(v2r.count(kVr));
    EXPECT_EQ(r2v[v2r[kVr]], kVr);
    // With the orphan gone from VIDTORID, equal sizes show that its RID row was dropped as well.
    EXPECT_EQ(v2r.size(), r2v.size());
}

// Runs once per BrokenState: writes its hashes, starts, and expects the shutdown notification, the
// matching error text and untouched maps.
TEST_P(BrokenStateTest, RefusedOnTheStartUpErrorPathWithTheMapsUnchanged) {
    const BrokenState& c = GetParam();
    vobs::DBConnector db(kAsicDb, redis().socketPath(), 0);
    for (const auto& h : c.hashes)
        for (const auto& kv : h.second) db.hset(h.first, kv.first, kv.second);
    auto before = storedState();
    vexordSyslog().clear();
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC);
    EXPECT_EQ(nextNotification().first, "switch_shutdown_request");
    std::string line = vexordSyslog().waitFor("Runtime error during vexord init");
    // If no such line was logged, the text is empty, nothing is found in it and the check fails
    // too.
    EXPECT_NE(line.find(c.error), std::string::npos) << line;
    auto after = storedState();
    // Compares just the two maps, since a later start depends on them to recognise the stored
    // VIDs.
    EXPECT_EQ(after["VIDTORID"], before["VIDTORID"]);
    EXPECT_EQ(after["RIDTOVID"], before["RIDTOVID"]);
}

// Apart from the last case, which lacks the switch key, and BadValue, which spoils it, the states
// have a valid switch row and one bad row, so the error can be traced to that row. The trap group
// and scheduler group cases bring their own maps because their VIDs are not in kMaps. The cycle is
// the shortest possible: a group that is its own parent.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenStateTest,
    ::testing::Values(
        BrokenState{"UndecodableVid",
                    {{kSwKey, kInit},
                     {"ASIC_STATE:SAI_OBJECT_TYPE_VIRTUAL_ROUTER:oid:0xzz", {{"NULL", "NULL"}}},
                     {"VIDTORID", kMaps},
                     {"RIDTOVID", inverse(kMaps)}},
                    "oid:0xzz"},
        BrokenState{"UnknownType",
                    {{kSwKey, kInit},
                     {"ASIC_STATE:SAI_OBJECT_TYPE_BOGUS:oid:0x3000000000010", {{"NULL", "NULL"}}},
                     {"VIDTORID", kMaps},
                     {"RIDTOVID", inverse(kMaps)}},
                    "SAI_OBJECT_TYPE_BOGUS"},
        BrokenState{
            "BadValue",
            {{kSwKey, {{"SAI_SWITCH_ATTR_INIT_SWITCH", "maybe"}}}, {"VIDTORID", kMaps}, {"RIDTOVID", inverse(kMaps)}},
            "maybe"},
        BrokenState{
            "EntryKindWithoutAStep",
            {{kSwKey, kInit}, {mcastFdbKey(), {{"NULL", "NULL"}}}, {"VIDTORID", kMaps}, {"RIDTOVID", inverse(kMaps)}},
            "passing non object id SAI_OBJECT_TYPE_MCAST_FDB_ENTRY as generic object"},
        BrokenState{"TrapGroupWithoutItsQueue",
                    {{kSwKey, kInit},
                     {"ASIC_STATE:SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP:oid:0x11000000000011",
                      {{"SAI_HOSTIF_TRAP_GROUP_ATTR_ADMIN_STATE", "true"}}},
                     {"VIDTORID", {{kSw, "oid:0x21000000000001"}, {"oid:0x11000000000011", "oid:0x110000000fff1"}}},
                     {"RIDTOVID", {{"oid:0x21000000000001", kSw}, {"oid:0x110000000fff1", "oid:0x11000000000011"}}}},
                    "missing QUEUE attribute on TRAP_GROUP creation even if it's not MANDATORY"},
        BrokenState{"ReferenceCycle",
                    {{kSwKey, kInit},
                     {"ASIC_STATE:SAI_OBJECT_TYPE_SCHEDULER_GROUP:oid:0x17000000000012",
                      {{"SAI_SCHEDULER_GROUP_ATTR_PARENT_NODE", "oid:0x17000000000012"}}},
                     {"VIDTORID", {{kSw, "oid:0x21000000000001"}, {"oid:0x17000000000012", "oid:0x170000000fff2"}}},
                     {"RIDTOVID", {{"oid:0x21000000000001", kSw}, {"oid:0x170000000fff2", "oid:0x17000000000012"}}}},
                    "reference cycle at VID oid:0x17000000000012"},
        BrokenState{"KeysWithoutTheirSwitchKey",
                    {{kVrKey, {{"NULL", "NULL"}}}, {"VIDTORID", kMaps}, {"RIDTOVID", inverse(kMaps)}},
                    "stored state of switch VID oid:0x21000000000000 has no switch key"}),
    [](const ::testing::TestParamInfo<BrokenState>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexord_test
