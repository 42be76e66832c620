// Objects re-created per second by a cold start of the synchroniser over a
// stored state of routes with next hops, groups and router interfaces, beside
// the floor of the same work done by hand: one pipelined HGETALL of every
// stored key, then the same vendor-library creates in the same order (their
// RIDs mapped to the ones of the new boot).
// Per stored object, ours reads its row, parses its attributes, translates
// their VIDs and re-creates it through the vendor library, then writes the
// new VID/RID maps; the floor reads the same row and makes the same create,
// with attribute values already parsed and no maps written.
#include <hiredis/hiredis.h>

#include <brontel/Channel.h>
#include <brontel/VirtualObjectIdManager.h>
#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/dbconnector.h>
#include <zuvex/testing/redis_fixture.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "VendorSai.h"
#include "Vexord.h"
#include "report.h"
#include "running_vexord.h"

using Clock = std::chrono::steady_clock;

namespace {

// One create as the vendor library saw it. The objects of this benchmark
// carry no list values, so the attributes are copied as they are.
struct Create {
    // True when the object is identified by a struct of fields, such as a route; replay then
    // remaps the ids inside that struct instead of noting a new RID.
    bool entry;
    sai_object_meta_key_t key;  // the entry, or the object's type and new RID
    // Like the other ids in the record, it belongs to the recorded boot and has to go through
    // mapped before use on another.
    sai_object_id_t switchRid;
    std::vector<sai_attribute_t> attrs;
};

// Passes creates on to the vendor library and, while recording is set, keeps a copy of their
// arguments. The order of the vector matters: an object follows those it refers to, so replay can
// translate references in a single pass.
class RecordingSai : public vexord::VendorSai {
public:
    using vexord::VendorSai::create;

    sai_status_t create(sai_object_type_t type, sai_object_id_t* id, sai_object_id_t sw, uint32_t n,
                        const sai_attribute_t* attrs) override {
        // The call comes first because the RID to be recorded is known only once it returns.
        sai_status_t s = vexord::VendorSai::create(type, id, sw, n, attrs);
        sai_object_meta_key_t mk{};
        mk.objecttype = type;
        mk.objectkey.key.object_id = *id;
        if (recording) creates.push_back({false, mk, sw, std::vector<sai_attribute_t>(attrs, attrs + n)});
        return s;
    }

    sai_status_t create(sai_object_meta_key_t& mk, sai_object_id_t sw, uint32_t n,
                        const sai_attribute_t* attrs) override {
        // Just types keyed by a struct are recorded here; those with an object id are recorded in
        // the overload above. The key is complete on entry, so it can be stored before the call.
        auto* info = sai_metadata_get_object_type_info(mk.objecttype);
        if (recording && info && info->isnonobjectid)
            creates.push_back({true, mk, sw, std::vector<sai_attribute_t>(attrs, attrs + n)});
        return vexord::VendorSai::create(mk, sw, n, attrs);
    }

    // Set by main before the synchroniser's thread starts and cleared once the first answer has
    // arrived, so later creates stay out of the baseline.
    bool recording = false;
    std::vector<Create> creates;
};

// Must name the finished file before the first lookup, because profileValue keeps what it has
// read.
std::string g_profile;

// Reads the file on first use into a static map, splitting each line at its first equals sign:
// "SAI_NUM_PORTS=4" gives the value "4". Lines without one are skipped. The returned pointers stay
// valid because a filled map is not changed again.
const char* profileValue(sai_switch_profile_id_t, const char* variable) {
    static std::map<std::string, std::string> values;
    if (values.empty()) {
        std::ifstream in(g_profile);
        std::string line;
        while (std::getline(in, line))
            if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    auto it = variable ? values.find(variable) : values.end();
    return it == values.end() ? nullptr : it->second.c_str();
}

int profileNext(sai_switch_profile_id_t, const char**, const char**) { return -1; }

void fatal(const char* what) {
    std::fprintf(stderr, "hard_reinit: %s\n", what);
    std::exit(1);
}

// Sends one operation at a time and waits for its answer, so an object is acknowledged before a
// later one refers to it. A failed operation ends the process. The result is the value of the
// first field in the answer, or an empty string if it has none.
struct Client {
    brontel::RedisChannel channel{"ASIC_DB"};
    vobs::KeyOpFieldsValuesTuple kco;

    std::string call(const std::string& key, const std::string& op, const std::vector<vobs::FieldValueTuple>& fvs) {
        channel.set(key, fvs, op);
        if (channel.wait("getresponse", kco) != SAI_STATUS_SUCCESS) {
            std::fprintf(stderr, "%s %s failed\n", op.c_str(), key.c_str());
            std::exit(1);
        }
        auto values = vobs::kfvFieldsValues(kco);
        return values.empty() ? std::string() : values[0].second;
    }
};

// The id is determined by type and index alone, so callers must not repeat an index within a type;
// populate draws its indices from one running counter.
std::string vid(sai_object_type_t t, uint64_t index) {
    return sai_serialize_object_id(brontel::VirtualObjectIdManager::constructObjectId(t, 0, index, 0));
}

std::string typeKey(sai_object_type_t t, const std::string& v) { return sai_serialize_object_type(t) + ":" + v; }

// The stored state: a VRF, a router interface per port, next hops, groups of
// five members, and routes spread over next hops and groups.
void populate(Client& c, sai_object_id_t sw, int routes) {
    // Objects are created in order of dependence: switch, virtual router, then router interfaces
    // and their next hops, then groups with their members, and routes last.
    std::string swKey = typeKey(SAI_OBJECT_TYPE_SWITCH, sai_serialize_object_id(sw));
    c.call(swKey, "create", {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}});
    std::string ports = c.call(swKey, "get", {{"SAI_SWITCH_ATTR_PORT_LIST", "32:null"}});
    std::vector<std::string> portVids;
    // The answer is a count, a colon and comma-separated ids. Searching for the first colon skips
    // the count; the colons inside the ids do no harm, as the rest is split at commas.
    // "2:oid:0x1,oid:0x2" gives "oid:0x1" and "oid:0x2".
    for (size_t pos = ports.find(':') + 1; pos < ports.size();) {
        size_t comma = ports.find(',', pos);
        portVids.push_back(ports.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        pos = comma == std::string::npos ? ports.size() : comma + 1;
    }
    uint64_t index = 0x1000;
    std::string vr = vid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, index++);
    c.call(typeKey(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, vr), "create", {});
    std::vector<std::string> nhs, groups;
    for (const auto& port : portVids) {
        std::string rif = vid(SAI_OBJECT_TYPE_ROUTER_INTERFACE, index++);
        c.call(typeKey(SAI_OBJECT_TYPE_ROUTER_INTERFACE, rif), "create",
               {{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", vr},
                {"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_PORT"},
                {"SAI_ROUTER_INTERFACE_ATTR_PORT_ID", port}});
        for (int i = 0; i < 25; i++) {
            std::string nh = vid(SAI_OBJECT_TYPE_NEXT_HOP, index++);
            char ip[32];
            // The size is taken before the new next hop is added, so the last octet starts at 1;
            // it repeats after 250 next hops.
            std::snprintf(ip, sizeof(ip), "198.51.100.%d", int(nhs.size() % 250) + 1);
            c.call(typeKey(SAI_OBJECT_TYPE_NEXT_HOP, nh), "create",
                   {{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                    {"SAI_NEXT_HOP_ATTR_IP", ip},
                    {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", rif}});
            nhs.push_back(nh);
        }
    }
    // Takes five consecutive next hops per group, and a remainder of fewer than five gets none.
    // Four ports make 100 next hops, hence 20 groups and 100 members.
    for (size_t g = 0; g + 5 <= nhs.size(); g += 5) {
        std::string group = vid(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, index++);
        c.call(typeKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP, group), "create",
               {{"SAI_NEXT_HOP_GROUP_ATTR_TYPE", "SAI_NEXT_HOP_GROUP_TYPE_DYNAMIC_UNORDERED_ECMP"}});
        for (size_t m = g; m < g + 5; m++)
            c.call(typeKey(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, vid(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER, index++)),
                   "create",
                   {{"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_GROUP_ID", group},
                    {"SAI_NEXT_HOP_GROUP_MEMBER_ATTR_NEXT_HOP_ID", nhs[m]}});
        groups.push_back(group);
    }
    for (int i = 0; i < routes; i++) {
        char prefix[64];
        // The two low bytes of i form the middle octets: i = 300 gives 1 and 44. Prefixes are
        // distinct for i below 65,536.
        std::snprintf(prefix, sizeof(prefix), "10.%d.%d.0/24", (i >> 8) & 0xff, i & 0xff);
        std::string key = std::string("SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"destination\":\"") + prefix +
                          "\",\"switch_id\":\"" + sai_serialize_object_id(sw) + "\",\"vr_id\":\"" + vr + "\"}";
        // Odd routes point at a next hop and even ones at a group. With 100 next hops and 20
        // groups, route 7 uses next hop 7 and route 42 uses group 2.
        const std::string& target = i % 2 ? nhs[size_t(i) % nhs.size()] : groups[size_t(i) % groups.size()];
        c.call(key, "create", {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", target}});
    }
}

sai_object_id_t mapped(const std::unordered_map<sai_object_id_t, sai_object_id_t>& m, sai_object_id_t rid) {
    auto it = m.find(rid);
    return it == m.end() ? rid : it->second;  // defaults keep their RIDs
}

// The same creates on a fresh boot, RIDs of created objects mapped along.
double replay(const std::vector<Create>& creates) {
    // A new library instance is brought up before the clock starts, and the clock stops before it
    // is taken down. Copying the attributes and mapping the ids are inside the measured time.
    vexord::VendorSai sai;
    sai_service_method_table_t services{profileValue, profileNext};
    if (sai.apiInitialize(0, &services) != SAI_STATUS_SUCCESS) fatal("apiInitialize failed");
    std::unordered_map<sai_object_id_t, sai_object_id_t> rids;
    auto t0 = Clock::now();
    for (const Create& c : creates) {
        // Works on copies, because the same records are replayed in three runs and must keep the
        // RIDs of the recorded boot.
        std::vector<sai_attribute_t> attrs = c.attrs;
        sai_object_meta_key_t mk = c.key;
        for (auto& a : attrs) {
            auto* md = sai_metadata_get_attr_metadata(mk.objecttype, a.id);
            if (md && md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) a.value.oid = mapped(rids, a.value.oid);
        }
        sai_status_t s;
        if (c.entry) {
            auto* info = sai_metadata_get_object_type_info(mk.objecttype);
            // The member list ends with a null pointer. Only members that hold object ids are
            // rewritten, such as the switch and virtual router of a route; its destination stays
            // as recorded.
            for (size_t i = 0; info->structmembers[i]; i++) {
                auto* m = info->structmembers[i];
                if (m->membervaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) m->setoid(&mk, mapped(rids, m->getoid(&mk)));
            }
            s = sai.create(mk, mapped(rids, c.switchRid), uint32_t(attrs.size()), attrs.data());
        } else {
            sai_object_id_t rid = SAI_NULL_OBJECT_ID;
            s = sai.create(mk.objecttype, &rid, mapped(rids, c.switchRid), uint32_t(attrs.size()), attrs.data());
            // Links the recorded RID to the new one, so that later creates referring to this
            // object find it.
            rids[c.key.objectkey.key.object_id] = rid;
        }
        if (s != SAI_STATUS_SUCCESS) fatal("replayed create failed");
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The switch is found by asking for the type of each new RID, since its id is not kept apart,
    // and is removed before the library is uninitialised.
    for (const auto& kv : rids)
        if (sai.objectTypeQuery(kv.second) == SAI_OBJECT_TYPE_SWITCH) sai.remove(SAI_OBJECT_TYPE_SWITCH, kv.second);
    sai.apiUninitialize();
    return seconds;
}

double pipelinedHgetall(const std::string& socket, const std::vector<std::string>& keys) {
    redisContext* c = redisConnectUnix(socket.c_str());
    if (c == nullptr || c->err) fatal("no redis connection");
    // Database 1 is the one main lists the stored keys from.
    freeReplyObject(redisCommand(c, "SELECT 1"));
    auto t0 = Clock::now();
    // These calls just fill the client's output buffer; the first redisGetReply below sends it.
    // The replies are then read and freed one per key.
    for (const auto& k : keys) redisAppendCommand(c, "HGETALL %s", k.c_str());
    for (size_t i = 0; i < keys.size(); i++) {
        void* r = nullptr;
        if (redisGetReply(c, &r) != REDIS_OK) fatal("HGETALL failed");
        freeReplyObject(r);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    redisFree(c);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int routes = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (!bench::privateRun()) std::printf("note: no private mount namespace, the MDIO server stays idle\n");
    zuvex::testing::RedisServer redis;
    zuvex::testing::TempDir tmp("hard-reinit-bench");
    // Set while the program has not yet started a synchroniser thread, as setenv must not run
    // beside threads that read the environment.
    setenv("VOBS_LUA_DIR", VEXORD_LUA_DIR, 1);
    g_profile = tmp.path() + "/profile.ini";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the library asks for a value. The route capacity leaves 1024 to spare: 10,000 routes give
    // 11,024.
    std::ofstream(g_profile) << "SAI_NUM_PORTS=4\nSAI_OBJECT_CAPACITY_ROUTE_ENTRY=" << routes + 1024 << "\n";
    auto options = std::make_shared<vexord::CommandLineOptions>();
    options->m_redisCommunicationMode = SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC;
    options->m_profileMapFile = g_profile;
    // The same virtual id is used in the first run and in the cold starts, whose query must name
    // the switch held in the stored state.
    sai_object_id_t sw = brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 0, 0, 0);
    // Asks the synchroniser to stop with a cold restart request and waits for its thread. The join
    // must come before the Vexord object goes out of scope, since the thread is running its run
    // method.
    auto stopLoop = [](std::thread& loop) {
        vobs::DBConnector db("ASIC_DB", 0);
        vobs::NotificationProducer restart(&db, "RESTARTQUERY");
        restart.send("COLD", "", {});
        loop.join();
    };

    // First run: build the stored state.
    {
        auto sai = std::make_shared<vexord::VendorSai>();
        auto vexord = std::make_shared<vexord::Vexord>(sai, options, false);
        std::thread loop([&] { vexord->run(); });
        Client client;
        populate(client, sw, routes);
        stopLoop(loop);
    }
    vobs::DBConnector db(1, redis.socketPath(), 0);
    // Listed once, after the first run has stopped. The list is what the floor reads, and its size
    // is the object count for both rates.
    std::vector<std::string> keys = db.keys("ASIC_STATE:*");

    // Ours: a cold start rebuilds it; the first answer comes after it. Each
    // side is timed three times and its best run counts: the machine is shared.
    double ours = 1e9, base = 1e9;
    std::vector<Create> creates;
    for (int run = 0; run < 3; run++) {
        auto sai = std::make_shared<RecordingSai>();
        sai->recording = true;
        auto vexord = std::make_shared<vexord::Vexord>(sai, options, false);
        // Construction of the synchroniser is not timed; starting its thread, connecting the
        // client and waiting for the answer are.
        auto t0 = Clock::now();
        std::thread loop([&] { vexord->run(); });
        Client client;
        client.call(typeKey(SAI_OBJECT_TYPE_SWITCH, sai_serialize_object_id(sw)), "get",
                    {{"SAI_SWITCH_ATTR_CPU_PORT", "oid:0x0"}});
        double took = std::chrono::duration<double>(Clock::now() - t0).count();
        ours = std::min(ours, took);
        sai->recording = false;
        stopLoop(loop);
        // Taken after the join, when the thread can no longer append. Each run replaces the list,
        // so the floor replays the creates of the third cold start.
        creates = std::move(sai->creates);
    }
    // The two parts are summed within a run before the minimum is taken, so the floor is a run
    // that really took place, not the best halves of two.
    for (int run = 0; run < 3; run++)
        base = std::min(base, pipelinedHgetall(redis.socketPath(), keys) + replay(creates));
    // Both rates share the same numerator, so their ratio is the floor's time over ours: 1.5 s
    // against 2 s gives 0.75.
    double oursRate = double(keys.size()) / ours;
    double baseRate = double(keys.size()) / base;
    std::printf("cold start over %zu stored objects (%d routes, %zu vendor creates): %.0f objects per second\n",
                keys.size(), routes, creates.size(), oursRate);
    std::printf(
        "baseline: one pipelined HGETALL of every key, then the same creates on the vendor library: "
        "%.0f objects per second\n",
        baseRate);
    if (baseRate <= 0) return 1;
    bench::report("", bench::text("%.0f objects/s re-created by a cold start", oursRate),
                  bench::text("%.0f objects/s: pipelined HGETALL of every key, then the same vendor creates", baseRate),
                  ">= 0.5", oursRate / baseRate);
    return 0;
}
