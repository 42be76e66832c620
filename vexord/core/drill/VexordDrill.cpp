// vexord-drill: exercises the client library's bulk SAI calls, then runs the
// synchroniser in-process over the vendor library, talks to it through
// notifies and a statistics-capability query, and prints one result block.
#include "ClientSaiApi.h"
#include "CommandLineOptions.h"
#include "MetadataLogBridge.h"
#include "VendorSai.h"
#include "Vexord.h"

extern "C" {
#include <saimetadata.h>
}

#include <brontel/RedisSelectableChannel.h>
#include <brontel/Sai.h>
#include <hiredis/hiredis.h>
#include <sai_serialize.h>
#include <vobs/dbconnector.h>
#include <vobs/logger.h>
#include <vobs/select.h>
#include <vobs/table.h>
#include <vobs/util.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef VEXORD_CLIENT_SAI_LIBRARY
// The build can define another name or path. The default has no slash, so the dynamic loader
// searches its usual library directories for it.
#define VEXORD_CLIENT_SAI_LIBRARY "libbrontelsai.so"
#endif

namespace {

// Client-library switch attributes (recording, notify the synchroniser) and
// the notify kinds used here.
constexpr sai_attr_id_t kRecordAttr = 0x10000000;
constexpr sai_attr_id_t kNotifyAttr = 0x10000001;
constexpr int32_t kNotifyInitView = 0;
constexpr int32_t kNotifyInvokeDump = 3;
// Limits the whole wait for the query's answer, not the wait for each message.
constexpr auto kAnswerTimeout = std::chrono::seconds(10);
constexpr auto kJoinTimeout = std::chrono::seconds(30);
const char* const kDumpCommand = "/usr/bin/sai_failure_dump.sh";

// One recorded call of the replacement create function. memberIdSlot is the value found in the
// caller's id variable at the time of the call, or the null id if no variable was passed.
struct MemberCreation {
    sai_object_id_t memberIdSlot;
    sai_object_id_t switchId;
    std::vector<sai_attribute_t> attrs;
};

// Guards the recorded command and the recorded member creations. The command is written on the
// synchroniser's thread and read on the main thread.
std::mutex g_recordedMutex;
std::string g_recordedCommand;
std::vector<MemberCreation> g_memberCreations;
// Connection to the ASIC database, replaced on each clearDB call. The query scenario builds its
// consumer, producer and channel on the one that test_invoke_dump leaves behind.
std::shared_ptr<vobs::DBConnector> g_db;
std::unique_ptr<vexord::drill::ClientSaiApi> g_client;
// Set once the thread has handed over the built object through its promise, and released in
// stopVexord after the thread has been joined.
std::shared_ptr<vexord::Vexord> g_vexord;
std::thread g_vexordThread;
// Becomes ready when the thread's work is over, normally or by exception. It allows a wait with a
// time limit, which std::thread::join does not offer.
std::future<void> g_vexordEnded;

[[noreturn]] void fail(const std::string& text) {
    VOBS_LOG_ERROR("%s", text.c_str());
    throw std::runtime_error(text);
}

// Formats twice: the first call only measures, the second writes. For "%s: %s" with "x" and "y" it
// measures 4, and the size passed next is 5 to leave room for the terminator. Arguments go through
// C varargs, so strings must be passed as c_str(). A formatting error gives an empty text.
template <typename... Args>
[[noreturn]] void failf(const char* format, Args... args) {
    int n = std::snprintf(nullptr, 0, format, args...);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    fail(text);
}

std::string st(sai_status_t s) { return sai_serialize_status(s); }

void check(sai_status_t s, const char* what) {
    if (s != SAI_STATUS_SUCCESS) failf("%s: %s", what, st(s).c_str());
}

// Throws at the first status that is not success, so later failures are not reported. With indexed
// set the message names the position, for example "Failed to create nh # 1: ...", counting from
// zero.
void checkEach(const std::vector<sai_status_t>& statuses, const char* what, bool indexed) {
    for (size_t i = 0; i < statuses.size(); i++) {
        if (statuses[i] == SAI_STATUS_SUCCESS) continue;
        if (indexed) failf("%s # %zu: %s", what, i, st(statuses[i]).c_str());
        failf("%s: %s", what, st(statuses[i]).c_str());
    }
}

const char* profileGetValue(sai_switch_profile_id_t, const char*) { return nullptr; }

// Presents an empty profile. A null value pointer is the request to restart the iteration and
// returns 0; any other call returns -1, which ends the iteration at once.
int profileGetNextValue(sai_switch_profile_id_t, const char** variable, const char** value) {
    if (value == nullptr) {
        VOBS_LOG_INFO("resetting profile map iterator");
        return 0;
    }
    if (variable == nullptr) {
        VOBS_LOG_WARN("variable is null");
        return -1;
    }
    VOBS_LOG_INFO("iterator reached end");
    return -1;
}

const sai_service_method_table_t g_services{profileGetValue, profileGetNextValue};

// Records the call in place of creating anything, and leaves the caller's id variable unwritten.
// The attributes are copied because the caller's array need not survive the call; pointers inside
// list values are copied as they are.
sai_status_t test_create_next_hop_group_member(sai_object_id_t* memberId, sai_object_id_t switchId, uint32_t attrCount,
                                               const sai_attribute_t* attrList) {
    std::lock_guard<std::mutex> lock(g_recordedMutex);
    g_memberCreations.push_back({memberId ? *memberId : SAI_NULL_OBJECT_ID, switchId,
                                 std::vector<sai_attribute_t>(attrList, attrList + attrCount)});
    return SAI_STATUS_SUCCESS;
}

// Value initialisation leaves each slot but one null, so member creation is the only call that may
// be made through this table.
sai_next_hop_group_api_t makeReplacementTable() {
    sai_next_hop_group_api_t t{};
    t.create_next_hop_group_member = test_create_next_hop_group_member;
    return t;
}
// Needs to exist for the whole run, since test_sai_initialize stores its address in a global
// metadata pointer.
sai_next_hop_group_api_t g_replacementNextHopGroupApi = makeReplacementTable();

// These small builders clear the whole attribute first, so the unused part of the value union
// holds zeros and not stack contents.
sai_attribute_t attrOid(sai_attr_id_t id, sai_object_id_t oid) {
    sai_attribute_t a{};
    a.id = id;
    a.value.oid = oid;
    return a;
}

sai_attribute_t attrS32(sai_attr_id_t id, int32_t v) {
    sai_attribute_t a{};
    a.id = id;
    a.value.s32 = v;
    return a;
}

// Stores the number without changing its byte order, while SAI keeps IPv4 addresses in network
// order. On a little-endian host 0x10000004 therefore means 4.0.0.16.
sai_attribute_t attrIp4(sai_attr_id_t id, uint32_t v) {
    sai_attribute_t a{};
    a.id = id;
    a.value.ipaddr.addr_family = SAI_IP_ADDR_FAMILY_IPV4;
    a.value.ipaddr.addr.ip4 = v;
    return a;
}

// ---------------------------------------------------------------- frame

void test_sai_initialize() {
    sai_status_t s = g_client->initialize(0, &g_services);
    // Calls made through the metadata library's pointer now reach the recording function. The bulk
    // scenarios fetch their tables from g_client, so they still use the client library's own
    // functions.
    sai_metadata_sai_next_hop_group_api = &g_replacementNextHopGroupApi;
    {
        std::lock_guard<std::mutex> lock(g_recordedMutex);
        g_memberCreations.clear();
    }
    if (s != SAI_STATUS_SUCCESS) failf("Failed to initialize api: %s", st(s).c_str());
}

void test_enable_recording() {
    auto* sw = g_client->api<sai_switch_api_t>(SAI_API_SWITCH);
    sai_attribute_t a{};
    a.id = kRecordAttr;
    a.value.booldata = true;
    // No switch exists at this point; the attribute is addressed to the client library itself,
    // hence the null id. A missing table is turned into a status so that it takes the same error
    // path as a refused set.
    sai_status_t s = sw ? sw->set_switch_attribute(SAI_NULL_OBJECT_ID, &a) : SAI_STATUS_NOT_IMPLEMENTED;
    if (s != SAI_STATUS_SUCCESS) failf("Failed to enable recording: %s", st(s).c_str());
}

// Empties the ASIC database of the drill's connection only: the other
// databases of the instance (configuration, state) stay as they are.
void clearDB() {
    // Opens a new connection on each call. Objects that share the former one keep it alive until
    // they let go of it.
    g_db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0, true);
    vobs::RedisReply r(g_db.get(), "FLUSHDB", REDIS_REPLY_STATUS);
    r.checkStatusOK();
}

// Gives each scenario a fresh start. The database is emptied before the client library is started
// again, so that the library does not begin with objects left by the scenario before.
void sai_reinit() {
    clearDB();
    g_client->uninitialize();
    g_client->initialize(0, &g_services);
}

// Function tables borrowed from the client library and filled in by begin; nothing here is to be
// freed.
struct Apis {
    sai_switch_api_t* sw = nullptr;
    sai_fdb_api_t* fdb = nullptr;
    sai_virtual_router_api_t* vr = nullptr;
    sai_route_api_t* route = nullptr;
    sai_next_hop_api_t* nh = nullptr;
    sai_next_hop_group_api_t* nhg = nullptr;
    sai_router_interface_api_t* rif = nullptr;
    sai_neighbor_api_t* neighbor = nullptr;
    sai_lag_api_t* lag = nullptr;
    sai_bridge_api_t* bridge = nullptr;
};

// sai_reinit, the API tables and the switch, as every bulk scenario begins.
sai_object_id_t begin(Apis& a) {
    sai_reinit();
    a.sw = g_client->api<sai_switch_api_t>(SAI_API_SWITCH);
    a.fdb = g_client->api<sai_fdb_api_t>(SAI_API_FDB);
    a.vr = g_client->api<sai_virtual_router_api_t>(SAI_API_VIRTUAL_ROUTER);
    a.route = g_client->api<sai_route_api_t>(SAI_API_ROUTE);
    a.nh = g_client->api<sai_next_hop_api_t>(SAI_API_NEXT_HOP);
    a.nhg = g_client->api<sai_next_hop_group_api_t>(SAI_API_NEXT_HOP_GROUP);
    a.rif = g_client->api<sai_router_interface_api_t>(SAI_API_ROUTER_INTERFACE);
    a.neighbor = g_client->api<sai_neighbor_api_t>(SAI_API_NEIGHBOR);
    a.lag = g_client->api<sai_lag_api_t>(SAI_API_LAG);
    a.bridge = g_client->api<sai_bridge_api_t>(SAI_API_BRIDGE);
    // Tested together once, so the scenarios can use each table without a null check.
    if (!a.sw || !a.fdb || !a.vr || !a.route || !a.nh || !a.nhg || !a.rif || !a.neighbor || !a.lag || !a.bridge)
        fail("client library lacks an API the drill uses");
    sai_attribute_t init{};
    init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
    init.value.booldata = true;
    sai_object_id_t sw = SAI_NULL_OBJECT_ID;
    check(a.sw->create_switch(&sw, 1, &init), "Failed to create switch");
    return sw;
}

// Creates a virtual router, a LAG and a router interface that joins them, in this order because
// the interface refers to the other two. SAI accepts a LAG where a port interface asks for its
// port. The route scenario also needs the router, which vrOut hands back when it is not null.
sai_object_id_t routerInterfaceChain(Apis& a, sai_object_id_t sw, sai_object_id_t* vrOut = nullptr) {
    sai_object_id_t vr = SAI_NULL_OBJECT_ID, lag = SAI_NULL_OBJECT_ID, rif = SAI_NULL_OBJECT_ID;
    check(a.vr->create_virtual_router(&vr, sw, 0, nullptr), "failed to create virtual router");
    a.lag->create_lag(&lag, sw, 0, nullptr);
    sai_attribute_t attrs[3] = {attrOid(SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID, vr),
                                attrS32(SAI_ROUTER_INTERFACE_ATTR_TYPE, SAI_ROUTER_INTERFACE_TYPE_PORT),
                                attrOid(SAI_ROUTER_INTERFACE_ATTR_PORT_ID, lag)};
    check(a.rif->create_router_interface(&rif, sw, 3, attrs), "Failed to create router interface");
    if (vrOut) *vrOut = vr;
    return rif;
}

// The result points into the given lists and does not own anything. The lists must not be changed
// or destroyed before the bulk call that uses the pointers has returned.
std::vector<const sai_attribute_t*> pointers(const std::vector<std::vector<sai_attribute_t>>& lists) {
    std::vector<const sai_attribute_t*> out;
    for (const auto& l : lists) out.push_back(l.data());
    return out;
}

// Companion to pointers: entry i is the length of list i, so three lists of two attributes give 2,
// 2, 2. Both must be made from the same lists.
std::vector<uint32_t> counts(const std::vector<std::vector<sai_attribute_t>>& lists) {
    std::vector<uint32_t> out;
    for (const auto& l : lists) out.push_back(uint32_t(l.size()));
    return out;
}

// The create, set one by one, bulk set and bulk remove round of the neighbour
// and route scenarios, with their own texts.
template <typename Entry>
struct EntryRound {
    sai_status_t (*create)(uint32_t, const Entry*, const uint32_t*, const sai_attribute_t**, sai_bulk_op_error_mode_t,
                           sai_status_t*);
    sai_status_t (*set)(const Entry*, const sai_attribute_t*);
    sai_status_t (*bulkSet)(uint32_t, const Entry*, const sai_attribute_t*, sai_bulk_op_error_mode_t, sai_status_t*);
    sai_status_t (*remove)(uint32_t, const Entry*, sai_bulk_op_error_mode_t, sai_status_t*);
    // The scenarios fill this structure by position. Two texts in the wrong order would still
    // compile and only show up as a misleading failure message.
    const char* createText;
    const char* setText;
    const char* bulkSetText;
    const char* bulkSetEachText;
    const char* removeText;
};

// Runs one set of entries through its whole life: bulk create, a single set for each entry, bulk
// set, bulk remove. lists must hold one attribute list per entry, in the same order. The first
// failure throws, so later steps can count on the entries being there.
template <typename Entry>
void runEntryRound(const EntryRound<Entry>& r, const std::vector<Entry>& entries,
                   const std::vector<std::vector<sai_attribute_t>>& lists, const sai_attribute_t& setAttr,
                   const sai_attribute_t& bulkSetAttr) {
    const uint32_t n = uint32_t(entries.size());
    std::vector<sai_status_t> statuses(n);
    auto c = counts(lists);
    auto p = pointers(lists);
    // Ignoring errors makes the library continue after a failed entry, so the statuses describe
    // all entries and not just those up to the first failure. The overall result is checked first,
    // then each entry.
    check(r.create(n, entries.data(), c.data(), p.data(), SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, statuses.data()),
          r.createText);
    checkEach(statuses, r.createText, true);
    for (const auto& e : entries) check(r.set(&e, &setAttr), r.setText);
    // A bulk set takes one attribute per entry, so the same value is repeated n times. The status
    // vector is reused, as each call overwrites it.
    std::vector<sai_attribute_t> sets(n, bulkSetAttr);
    check(r.bulkSet(n, entries.data(), sets.data(), SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, statuses.data()),
          r.bulkSetText);
    checkEach(statuses, r.bulkSetEachText, false);
    check(r.remove(n, entries.data(), SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, statuses.data()), r.removeText);
}

// ---------------------------------------------------------------- scenarios

void test_bulk_next_hop_group_member_create() {
    Apis a;
    sai_object_id_t sw = begin(a);
    sai_object_id_t group = SAI_NULL_OBJECT_ID;
    sai_attribute_t type = attrS32(SAI_NEXT_HOP_GROUP_ATTR_TYPE, 0);
    check(a.nhg->create_next_hop_group(&group, sw, 1, &type), "failed to create next hop group");
    sai_object_id_t rif = routerInterfaceChain(a, sw);
    std::vector<std::vector<sai_attribute_t>> lists;
    for (int i = 0; i < 3; i++) {
        sai_object_id_t nh = SAI_NULL_OBJECT_ID;
        sai_attribute_t attrs[3] = {attrS32(SAI_NEXT_HOP_ATTR_TYPE, 0), attrIp4(SAI_NEXT_HOP_ATTR_IP, 0x10000004),
                                    attrOid(SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID, rif)};
        check(a.nh->create_next_hop(&nh, sw, 3, attrs), "failed to create next hop");
        // The three members share one group but each has its own next hop, so they are different
        // memberships even though the next hops have equal attributes.
        lists.push_back({attrOid(SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID, group),
                         attrOid(SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID, nh)});
    }
    std::vector<sai_object_id_t> ids(3);
    std::vector<sai_status_t> statuses(3);
    auto c = counts(lists);
    auto p = pointers(lists);
    a.nhg->create_next_hop_group_members(sw, 3, c.data(), p.data(), SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, ids.data(),
                                         statuses.data());
    checkEach(statuses, "Failed to create nhgm", true);
}

void test_bulk_next_hop_create() {
    Apis a;
    sai_object_id_t sw = begin(a);
    sai_object_id_t rif = routerInterfaceChain(a, sw);
    // Three identical lists are enough, since next hops are told apart by the ids that the library
    // assigns and not by their attributes.
    std::vector<std::vector<sai_attribute_t>> lists(
        3, {attrS32(SAI_NEXT_HOP_ATTR_TYPE, 0), attrIp4(SAI_NEXT_HOP_ATTR_IP, 0x10000001),
            attrOid(SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID, rif)});
    std::vector<sai_object_id_t> ids(3);
    std::vector<sai_status_t> statuses(3);
    auto c = counts(lists);
    auto p = pointers(lists);
    a.nh->create_next_hops(sw, 3, c.data(), p.data(), SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, ids.data(), statuses.data());
    checkEach(statuses, "Failed to create nh", true);
    // Uses the ids filled in by the bulk create, which is why the statuses are checked before this
    // point.
    check(a.nh->remove_next_hops(3, ids.data(), SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, statuses.data()),
          "Failed to bulk remove nh");
}

void test_bulk_fdb_create() {
    Apis a;
    sai_object_id_t sw = begin(a);
    std::vector<sai_fdb_entry_t> entries;
    std::vector<std::vector<sai_attribute_t>> lists;
    // Each pass creates its own bridge and bridge port over a new LAG, then one entry that refers
    // to them.
    for (int k = 0; k < 3; k++) {
        sai_object_id_t vr = SAI_NULL_OBJECT_ID, bridge = SAI_NULL_OBJECT_ID, lag = SAI_NULL_OBJECT_ID,
                        port = SAI_NULL_OBJECT_ID;
        check(a.vr->create_virtual_router(&vr, sw, 0, nullptr), "failed to create virtual router");
        sai_attribute_t bt = attrS32(SAI_BRIDGE_ATTR_TYPE, 0);
        check(a.bridge->create_bridge(&bridge, sw, 1, &bt), "failed to create bridge");
        check(a.lag->create_lag(&lag, sw, 0, nullptr), "failed to create lag");
        sai_attribute_t bp[2] = {attrS32(SAI_BRIDGE_PORT_ATTR_TYPE, 0), attrOid(SAI_BRIDGE_PORT_ATTR_PORT_ID, lag)};
        check(a.bridge->create_bridge_port(&port, sw, 2, bp), "failed to create bridge port");
        sai_fdb_entry_t e{};
        e.switch_id = sw;
        e.mac_address[0] = 0x0d;
        // The MAC address is the same in all three entries. The key stays unique because each
        // entry names a different bridge.
        e.bv_id = bridge;
        entries.push_back(e);
        // The second entry, k equal to 1, gets a different type value from its neighbours, so the
        // bulk call carries mixed attributes.
        lists.push_back({attrS32(SAI_FDB_ENTRY_ATTR_TYPE, k == 1 ? 1 : 0),
                         attrOid(SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID, port),
                         attrS32(SAI_FDB_ENTRY_ATTR_PACKET_ACTION, 1)});
    }
    std::vector<sai_status_t> statuses(3);
    auto c = counts(lists);
    auto p = pointers(lists);
    check(a.fdb->create_fdb_entries(3, entries.data(), c.data(), p.data(), SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR,
                                    statuses.data()),
          "Failed to create fdb");
    checkEach(statuses, "Failed to create fdb", true);
    check(a.fdb->remove_fdb_entries(3, entries.data(), SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, statuses.data()),
          "Failed to bulk remove fdb entry");
}

void test_bulk_neighbor_set() {
    Apis a;
    sai_object_id_t sw = begin(a);
    std::vector<sai_neighbor_entry_t> entries;
    std::vector<std::vector<sai_attribute_t>> lists;
    for (uint32_t i = 1; i <= 3; i++) {
        sai_neighbor_entry_t e{};
        e.switch_id = sw;
        // A new router interface for each neighbour; together with the address it makes up the
        // entry's key.
        e.rif_id = routerInterfaceChain(a, sw);
        e.ip_address.addr_family = SAI_IP_ADDR_FAMILY_IPV4;
        e.ip_address.addr.ip4 = 0x10000000 + i;
        entries.push_back(e);
        sai_attribute_t mac{};
        mac.id = SAI_NEIGHBOR_ENTRY_ATTR_DST_MAC_ADDRESS;
        const uint8_t m[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        std::memcpy(mac.value.mac, m, 6);
        lists.push_back({mac});
    }
    // Used for both the single and the bulk set, so the bulk set repeats the value that is already
    // there.
    sai_attribute_t forward = attrS32(SAI_NEIGHBOR_ENTRY_ATTR_PACKET_ACTION, 1);
    runEntryRound<sai_neighbor_entry_t>(
        {a.neighbor->create_neighbor_entries, a.neighbor->set_neighbor_entry_attribute,
         a.neighbor->set_neighbor_entries_attribute, a.neighbor->remove_neighbor_entries, "Failed to create neighbor",
         "Failed to set neighbor", "Failed to bulk set neighbor", "Failed to bulk set neighbor on one of the neighbors",
         "Failed to bulk remove neighbor entry"},
        entries, lists, forward, forward);
}

void test_bulk_route_set() {
    Apis a;
    sai_object_id_t sw = begin(a);
    std::vector<sai_route_entry_t> entries;
    std::vector<std::vector<sai_attribute_t>> lists;
    for (uint32_t i = 15; i <= 17; i++) {
        sai_object_id_t vr = SAI_NULL_OBJECT_ID, nh = SAI_NULL_OBJECT_ID;
        // The route needs the virtual router as part of its key and the next hop needs the
        // interface, so both are taken from the same chain.
        sai_object_id_t rif = routerInterfaceChain(a, sw, &vr);
        sai_attribute_t attrs[3] = {attrS32(SAI_NEXT_HOP_ATTR_TYPE, 0), attrIp4(SAI_NEXT_HOP_ATTR_IP, 0x10000001),
                                    attrOid(SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID, rif)};
        check(a.nh->create_next_hop(&nh, sw, 3, attrs), "failed to create next hop");
        sai_route_entry_t e{};
        e.switch_id = sw;
        e.vr_id = vr;
        e.destination.addr_family = SAI_IP_ADDR_FAMILY_IPV4;
        // Written in network order for a little-endian host: i equal to 15 gives 0x0f00000a,
        // stored as bytes 10, 0, 0, 15, which is 10.0.0.15. The last route is 10.0.0.17. The mask
        // of all ones makes each a host route.
        e.destination.addr.ip4 = 0x0000000a | (i << 24);
        e.destination.mask.ip4 = 0xffffffff;
        entries.push_back(e);
        lists.push_back(
            {attrOid(SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID, nh), attrS32(SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION, 1)});
    }
    // The routes are created with packet action 1, set to 0 one by one and returned to 1 by the
    // bulk set, so both kinds of set really change the value.
    runEntryRound<sai_route_entry_t>(
        {a.route->create_route_entries, a.route->set_route_entry_attribute, a.route->set_route_entries_attribute,
         a.route->remove_route_entries, "Failed to create route", "Failed to set route", "Failed to bulk set route",
         "Failed to bulk set route on one of the routes", "Failed to bulk remove route entry"},
        entries, lists, attrS32(SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION, 0), attrS32(SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION, 1));
}

// ---------------------------------------------------------------- synchroniser

void vexordThread(std::promise<std::shared_ptr<vexord::Vexord>> built, std::promise<void> ended) {
    // Nothing may leave the thread: a failure ends it and the main thread
    // sees it through the promises.
    try {
        vexord::MetadataLogBridge::initialize();
        auto vendorSai = std::make_shared<vexord::VendorSai>();
        auto options = std::make_shared<vexord::CommandLineOptions>();
        options->m_enableTempView = false;
        options->m_disableExitSleep = true;
        options->m_profileMapFile = "testprofile.ini";
        auto vexord = std::make_shared<vexord::Vexord>(vendorSai, options, false);
        // Handed over before run, which does not return until the synchroniser stops. The main
        // thread is waiting for this object and would otherwise wait that long.
        built.set_value(vexord);
        VOBS_LOG_WARN("starting run");
        vexord->run();
        ended.set_value();
    } catch (...) {
        // If the failure came after the object was handed over, this promise is already used and
        // set_exception throws. That is swallowed so that the next promise still receives the
        // original exception.
        try {
            built.set_exception(std::current_exception());
        } catch (const std::future_error&) {
        }
        ended.set_exception(std::current_exception());
    }
}

// Starts the synchroniser on its own thread, then asks it for a dump through a client in this
// process and checks which command it tried to run. It leaves the thread running for the query
// scenario.
void test_invoke_dump() {
    clearDB();
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_DEBUG);
    std::promise<std::shared_ptr<vexord::Vexord>> built;
    std::promise<void> ended;
    auto builtFuture = built.get_future();
    g_vexordEnded = ended.get_future();
    g_vexordThread = std::thread(vexordThread, std::move(built), std::move(ended));
    // Blocks until the object is built. If the constructor threw, the exception is thrown again
    // here, on the main thread.
    g_vexord = builtFuture.get();

    auto client = std::make_unique<brontel::Sai>();
    // The synchroniser runs and cannot be joined from here: end at once.
    if (client->apiInitialize(0, &g_services) != SAI_STATUS_SUCCESS) _exit(1);
    sai_attribute_t notify{};
    notify.id = kNotifyAttr;
    notify.value.s32 = kNotifyInvokeDump;
    check(client->set(SAI_OBJECT_TYPE_SWITCH, SAI_NULL_OBJECT_ID, &notify), "Failed to invoke dump");
    std::string recorded;
    {
        // The command is written by the exec replacement below on the synchroniser's thread.
        // Reading it right after the notify relies on set returning only when the notify has been
        // served.
        std::lock_guard<std::mutex> lock(g_recordedMutex);
        recorded = g_recordedCommand;
    }
    if (recorded != kDumpCommand) failf("dump invocation recorded '%s', not '%s'", recorded.c_str(), kDumpCommand);
    notify.value.s32 = kNotifyInitView;
    check(client->set(SAI_OBJECT_TYPE_SWITCH, SAI_NULL_OBJECT_ID, &notify), "Notify vexord failed");
}

// The query names a switch that exists in this run and goes on a table that
// only the drill writes, so the synchroniser's own loop never takes it.
void test_query_stats_capability_query() {
    // Needs the running synchroniser and the database connection that test_invoke_dump set up, so
    // it cannot run first. It creates a switch, queues a query for it, has the query processed on
    // this thread and waits for the reply.
    vexord::MetadataLogBridge::initialize();
    auto client = std::make_unique<brontel::Sai>();
    check(client->apiInitialize(0, &g_services), "Failed to initialize the client");
    sai_attribute_t init{};
    init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
    init.value.booldata = true;
    sai_object_id_t sw = SAI_NULL_OBJECT_ID;
    check(client->create(SAI_OBJECT_TYPE_SWITCH, &sw, SAI_NULL_OBJECT_ID, 1, &init), "Failed to create switch");
    // A get is answered only after the switch create before it was served.
    sai_attribute_t cpu{};
    cpu.id = SAI_SWITCH_ATTR_CPU_PORT;
    check(client->get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &cpu), "Failed to get the switch's CPU port");

    // Subscribed before the request is processed. Redis does not keep published messages for late
    // subscribers, so an answer sent earlier would be lost.
    vobs::NotificationConsumer answers(g_db.get(), "GETRESPONSE");
    const std::string table = "DRILL_QUERY";
    vobs::ProducerTable requests(g_db.get(), table);
    // The pairs follow the order that readQueryArgs expects without an attribute: two arguments,
    // type first and list size last. One slot is enough, because an overflow reply also carries
    // the count.
    requests.set(sai_serialize_object_id(sw),
                 {{"OBJECT_TYPE", sai_serialize_object_type(SAI_OBJECT_TYPE_QUEUE)}, {"LIST_SIZE", "1"}},
                 "stats_capability_query");
    brontel::RedisSelectableChannel channel(g_db, table, "GETRESPONSE", "TEMP_", false);
    // Called directly from the main thread with a channel for the drill's own table, while the
    // synchroniser's thread continues with its loop.
    g_vexord->processEvent(channel);

    // Fixed once outside the loop, so the client's own answers, which are skipped, cannot extend
    // the wait. The steady clock is not affected by changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    for (;;) {
        // A message already queued is taken at once; the select is only for an empty queue.
        if (answers.peek() == 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            vobs::Select s;
            s.addSelectable(&answers);
            vobs::Selectable* sel = nullptr;
            // The remaining time is tested first, so select is not called with a zero or negative
            // timeout once the deadline has passed.
            if (left.count() <= 0 || s.select(&sel, int(left.count())) != vobs::Select::OBJECT)
                fail("no answer to the stats capability query");
        }
        std::string op, data;
        std::vector<vobs::FieldValueTuple> values;
        answers.pop(op, data, values);
        if (op == "getresponse") continue;  // the client's own answers
        sai_status_t status = SAI_STATUS_FAILURE;
        sai_deserialize_status(data, status);
        bool counted = false;
        for (const auto& fv : values) counted = counted || fv.first == "STAT_COUNT";
        // Matches processStatsCapabilityQuery, which adds STAT_COUNT both on success and on
        // overflow. Any other status, or a reply without the count, ends the drill.
        if ((status == SAI_STATUS_SUCCESS || status == SAI_STATUS_BUFFER_OVERFLOW) && counted) return;
        failf("stats capability query answered %s", data.c_str());
    }
}

// Ends the synchroniser's loop and waits for its thread; a thread that does
// not end fails the run.
void stopVexord() {
    // Not joinable means that the thread was never started or has been dealt with already, so a
    // second call, as from main's error path, does nothing.
    if (!g_vexordThread.joinable()) return;
    vobs::DBConnector db("ASIC_DB", 0, true);
    vobs::NotificationProducer restart(&db, "RESTARTQUERY");
    restart.send("COLD", "", {});
    // Waits on the future first because join alone could block for ever.
    if (g_vexordEnded.wait_for(kJoinTimeout) != std::future_status::ready) {
        // Destroying a joinable std::thread terminates the program, so the thread is given up
        // before the failure is thrown.
        g_vexordThread.detach();
        fail("the synchroniser did not end after the restart query");
    }
    g_vexordThread.join();
    g_vexord.reset();
    // Throws again whatever ended the thread. It comes last so that the thread is joined and the
    // synchroniser released even then.
    g_vexordEnded.get();
}

}  // namespace

// The synchroniser's dump invocation is recorded, never run, in this program.
namespace vobs {
// Defines the library's function in this program, so the synchroniser's calls arrive here.
// Returning 0 tells the caller that the command succeeded; the output text is left untouched.
int exec(const std::string& cmd, std::string& /*stdout_text*/) {
    std::lock_guard<std::mutex> lock(g_recordedMutex);
    g_recordedCommand = cmd;
    return 0;
}
}  // namespace vobs

// Runs the scenarios in a fixed order: the client library is set up first, the bulk scenarios
// reuse it, and the last two share one synchroniser. The first exception ends the run with a
// failure block and exit code 1.
int main() {
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_DEBUG);
    VOBS_LOG_ENTER();
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_NOTICE);
    try {
        g_client = std::make_unique<vexord::drill::ClientSaiApi>(VEXORD_CLIENT_SAI_LIBRARY);
        test_sai_initialize();
        test_enable_recording();
        test_bulk_next_hop_group_member_create();
        test_bulk_next_hop_create();
        test_bulk_fdb_create();
        test_bulk_neighbor_set();
        test_bulk_route_set();
        // The privately loaded client is shut down before the synchroniser starts on the same ASIC
        // database.
        g_client->uninitialize();
        test_invoke_dump();
        test_query_stats_capability_query();
        stopVexord();
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("exception: %s", e.what());
        std::printf("\n[ %s ]\n\n%s\n\n", sai_serialize_status(SAI_STATUS_FAILURE).c_str(), e.what());
        std::fflush(stdout);
        // A synchroniser still running cannot be joined: end at once.
        if (g_vexordThread.joinable()) {
            try {
                stopVexord();
            } catch (const std::exception&) {
                // The first error has already been printed and flushed. _exit skips static
                // destructors, which must not run while the synchroniser's thread may still be
                // using the globals.
                _exit(1);
            }
        }
        return 1;
    }
    std::printf("\n[ %s ]\n\n", sai_serialize_status(SAI_STATUS_SUCCESS).c_str());
    return 0;
}
