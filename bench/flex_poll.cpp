// Polls per second of one flex-counter group on its own thread: 512 ports
// with 80 counters and 8,192 queues with 10 counters read in bulk, 256
// router interfaces read singly, 64 ports' PHY lanes into "PORT_PHY_ATTR"
// and 16 ENIs of 8 meter buckets, into a buffered "COUNTERS" table with one
// flush per poll, then one Lua plug-in over the ports by EVALSHA. Each poll
// is timed from its start to its end on the clock the group reads. Beside
// it, a bare hiredis pipeline writes the same keys, fields and values as
// HSETs in batches of 128 and runs the same EVALSHA (what one poll sends,
// without reading anything).
#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FlexCounter.h"
#include "ServiceMethodTable.h"
#include "StatNameConverters.h"
#include "VendorSai.h"
#include "best_of.h"
#include "brontel/VirtualObjectIdManager.h"
#include "report.h"
#include "sai_serialize.h"
#include "saistub/control.h"
#include "vobs/dbconnector.h"
#include "vobs/table.h"
#include "zuvex/testing/redis_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

// kQueues also fixes how many ports the switch must have: at 8 queues a port, 8192 / 8 = 1024
// ports, of which the first kPorts are polled as ports. kPhyPorts must not exceed kPorts, since
// the PHY loop indexes the same port vector.
constexpr size_t kPorts = 512, kPortCounters = 80, kQueues = 8192, kQueueCounters = 10, kRifs = 256;
constexpr size_t kPhyPorts = 64, kEnis = 16;
constexpr uint32_t kBucketsPerEni = 8;

// Walks the enum's SAI metadata from its start and serialises the first n values as T. An enum
// with fewer than n values gives a shorter list, so the sizes of the lists, not the constants,
// tell how many counters are polled.
template <typename T>
std::vector<std::string> firstStatNames(const sai_enum_metadata_t& meta, size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < meta.valuescount && out.size() < n; i++)
        out.push_back(vexord::serializeStat(static_cast<T>(meta.values[i])));
    return out;
}

// Reads an object-list attribute into a buffer of 16,384 ids. The count goes in as the capacity
// and comes back as the number of ids, to which the vector is then cut. A failed read gives an
// empty list; for a port's queues that shows up in the count check in main.
std::vector<sai_object_id_t> getList(vexord::VendorSai& sai, sai_object_type_t type, sai_object_id_t rid,
                                     sai_attr_id_t id) {
    std::vector<sai_object_id_t> out(16384);
    sai_attribute_t attr{};
    attr.id = id;
    attr.value.objlist.count = uint32_t(out.size());
    attr.value.objlist.list = out.data();
    if (sai.get(type, rid, 1, &attr) != SAI_STATUS_SUCCESS) return {};
    out.resize(attr.value.objlist.count);
    return out;
}

// Every counter of every object a value of several digits.
template <typename T>
void fillCounters(sai_object_type_t type, const std::vector<sai_object_id_t>& rids, const std::vector<std::string>& n) {
    // The seed is fixed and restarts with each call, so the counter values are the same from one
    // run of the benchmark to the next.
    uint64_t v = 1234567;
    for (sai_object_id_t rid : rids)
        for (const auto& name : n) {
            // T must be the enum the names were made from in firstStatNames, so that a name
            // converts back to the id it came from.
            T id;
            vexord::deserializeStat(name.c_str(), &id);
            saistub::setCounter(saistub::objectKey(type, rid), id, v);
            v = v * 6364136223846793005ull + 1442695040888963407ull;
            // The unsigned arithmetic above wraps modulo 2^64; dropping 20 bits leaves a value
            // below 2^44, so at most 14 digits.
            v >>= 20;
        }
}

}  // namespace

int main(int argc, char** argv) {
    const int polls = argc > 1 ? std::atoi(argv[1]) : 10;
    zuvex::testing::RedisServer redis;

    std::map<std::string, std::string> profile = {{"SAI_NUM_PORTS", "256"}, {"SAI_METER_BUCKETS_PER_ENI", "8"}};
    vexord::ServiceMethodTable table;
    // Captures the map by reference and hands out pointers into its strings, so profile must
    // outlive the vendor library's use of the table and stay unchanged. A null or unknown variable
    // gives null.
    table.profileGetValue = [&profile](sai_switch_profile_id_t, const char* variable) -> const char* {
        auto it = variable ? profile.find(variable) : profile.end();
        return it == profile.end() ? nullptr : it->second.c_str();
    };
    table.profileGetNextValue = [](sai_switch_profile_id_t, const char**, const char**) { return -1; };
    auto sai = std::make_shared<vexord::VendorSai>();
    if (sai->apiInitialize(0, table.getServiceMethodTable()) != SAI_STATUS_SUCCESS) {
        std::printf("the stand-in vendor library did not initialise\n");
        return 1;
    }
    sai_attribute_t init{};
    init.id = SAI_SWITCH_ATTR_INIT_SWITCH;
    init.value.booldata = true;
    // The new object, or the null id after a line saying why.
    auto create = [&sai](sai_object_type_t type, sai_object_id_t sw, std::vector<sai_attribute_t> attrs) {
        // Starts as the null id, which callers test for after each create.
        sai_object_id_t oid = SAI_NULL_OBJECT_ID;
        sai_status_t status = sai->create(type, &oid, sw, uint32_t(attrs.size()), attrs.data());
        if (status != SAI_STATUS_SUCCESS)
            std::printf("cannot create %s: %d\n", sai_serialize_object_type(type).c_str(), status);
        return oid;
    };
    sai_object_id_t sw = create(SAI_OBJECT_TYPE_SWITCH, SAI_NULL_OBJECT_ID, {init});
    if (sw == SAI_NULL_OBJECT_ID) return 1;

    // The stand-in brings up at most 256 front ports with 8 queues each; the
    // rest are created as a port breakout would.
    auto allPorts = getList(*sai, SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST);
    // Adds ports of one lane until there are enough for kQueues. If 256 came up by themselves, 768
    // more are made, on lanes 100000 to 100767. The lane list points at the loop variable, which
    // lives through the create call.
    for (uint32_t lane = 100000; allPorts.size() < kQueues / 8; lane++) {
        std::vector<sai_attribute_t> attrs(2);
        attrs[0].id = SAI_PORT_ATTR_HW_LANE_LIST;
        attrs[0].value.u32list.count = 1;
        attrs[0].value.u32list.list = &lane;
        attrs[1].id = SAI_PORT_ATTR_SPEED;
        attrs[1].value.u32 = 100000;
        allPorts.push_back(create(SAI_OBJECT_TYPE_PORT, sw, attrs));
        if (allPorts.back() == SAI_NULL_OBJECT_ID) return 1;
    }
    // The loop above guarantees at least 1024 ports, so taking the first 512 stays in range.
    // Queues are gathered from the whole list, because 512 ports of 8 queues would give just 4096.
    std::vector<sai_object_id_t> ports(allPorts.begin(), allPorts.begin() + kPorts), queues;
    for (sai_object_id_t port : allPorts) {
        auto q = getList(*sai, SAI_OBJECT_TYPE_PORT, port, SAI_PORT_ATTR_QOS_QUEUE_LIST);
        queues.insert(queues.end(), q.begin(), q.end());
    }
    // The minimum keeps resize from padding a short list with null ids; a shortfall is left for
    // the count check below to report.
    queues.resize(std::min(queues.size(), kQueues));
    sai_attribute_t vrAttr{};
    vrAttr.id = SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID;
    sai->get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &vrAttr);
    std::vector<sai_object_id_t> rifs;
    for (size_t i = 0; i < kRifs; i++) {
        std::vector<sai_attribute_t> attrs(2);
        attrs[0].id = SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID;
        attrs[0].value.oid = vrAttr.value.oid;
        attrs[1].id = SAI_ROUTER_INTERFACE_ATTR_TYPE;
        // A loopback interface needs no port attribute, so 256 of them can be made without tying
        // up ports.
        attrs[1].value.s32 = SAI_ROUTER_INTERFACE_TYPE_LOOPBACK;
        rifs.push_back(create(SAI_OBJECT_TYPE_ROUTER_INTERFACE, sw, attrs));
        if (rifs.back() == SAI_NULL_OBJECT_ID) return 1;
    }
    // The printed figures and the VID lists assume these exact counts, and bulkAddCounter is given
    // one VID per RID.
    if (ports.size() != kPorts || queues.size() != kQueues) {
        std::printf("the stand-in switch has %zu ports and %zu queues\n", ports.size(), queues.size());
        return 1;
    }

    // ENIs with their meter buckets.
    std::vector<sai_object_id_t> enis;
    for (size_t i = 0; i < kEnis; i++) {
        enis.push_back(create(SAI_OBJECT_TYPE_ENI, sw, {}));
        if (enis.back() == SAI_NULL_OBJECT_ID) return 1;
    }

    const auto portNames = firstStatNames<_sai_port_stat_t>(sai_metadata_enum_sai_port_stat_t, kPortCounters);
    const auto queueNames = firstStatNames<_sai_queue_stat_t>(sai_metadata_enum_sai_queue_stat_t, kQueueCounters);
    const auto rifNames =
        firstStatNames<_sai_router_interface_stat_t>(sai_metadata_enum_sai_router_interface_stat_t, 100);
    const auto meterNames =
        firstStatNames<_sai_meter_bucket_entry_stat_t>(sai_metadata_enum_sai_meter_bucket_entry_stat_t, 2);
    // Builds n virtual ids with indices from 1. The result depends on type and n alone, so a
    // second call gives the same ids: the PHY ports reuse the VIDs of the first 64 ports, and the
    // EVALSHA keys match the ports registered with the group.
    auto vids = [](sai_object_type_t type, size_t n) {
        std::vector<sai_object_id_t> out;
        for (size_t i = 0; i < n; i++)
            out.push_back(brontel::VirtualObjectIdManager::constructObjectId(type, 0, i + 1, 0));
        return out;
    };
    // Puts a comma before each name but the first: "a" and "b" give "a,b", and an empty list gives
    // an empty string.
    auto join = [](const std::vector<std::string>& names) {
        std::string out;
        for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    };

    // One group polls everything, with one plug-in over the ports.
    vobs::DBConnector db("COUNTERS_DB", 0);
    // Counts how many of its keys exist. It is loaded once, and the resulting hash serves both the
    // group's plug-in list and the baseline's EVALSHA.
    const std::string script = "local n = 0 for _, k in ipairs(KEYS) do n = n + redis.call('EXISTS', k) end return n";
    std::string sha;
    {
        vobs::RedisPipeline loader(&db, 1);
        sha = loader.loadRedisScript(script);
    }
    fillCounters<_sai_port_stat_t>(SAI_OBJECT_TYPE_PORT, ports, portNames);
    fillCounters<_sai_queue_stat_t>(SAI_OBJECT_TYPE_QUEUE, queues, queueNames);
    fillCounters<_sai_router_interface_stat_t>(SAI_OBJECT_TYPE_ROUTER_INTERFACE, rifs, rifNames);
    uint64_t meterValue = 1;
    for (sai_object_id_t eni : enis)
        for (uint32_t c = 0; c < kBucketsPerEni; c++)
            for (auto id : {SAI_METER_BUCKET_ENTRY_STAT_OUTBOUND_BYTES, SAI_METER_BUCKET_ENTRY_STAT_INBOUND_BYTES}) {
                // Meter buckets are addressed by switch, ENI and class, not by an object id of
                // their own. The values are successive multiples of 1000003, from 1 to 256 times
                // it (16 ENIs x 8 classes x 2 statistics).
                sai_object_meta_key_t mk{};
                mk.objecttype = SAI_OBJECT_TYPE_METER_BUCKET_ENTRY;
                mk.objectkey.key.meter_bucket_entry = {sw, eni, c};
                saistub::setCounter(mk, id, 1000003 * meterValue++);
            }

    auto group = std::make_shared<vexord::FlexCounter>("BENCH_STAT_COUNTER", sai, "COUNTERS_DB", false);
    // Guards polled, which the group's timing callback increments and runOurs resets and waits on.
    std::mutex timingMutex;
    std::condition_variable timingCv;
    int polled = 0;
    group->bulkAddCounter(SAI_OBJECT_TYPE_PORT, vids(SAI_OBJECT_TYPE_PORT, kPorts), ports,
                          {{"PORT_COUNTER_ID_LIST", join(portNames)}});
    group->bulkAddCounter(SAI_OBJECT_TYPE_QUEUE, vids(SAI_OBJECT_TYPE_QUEUE, kQueues), queues,
                          {{"QUEUE_COUNTER_ID_LIST", join(queueNames)}});
    auto rifVids = vids(SAI_OBJECT_TYPE_ROUTER_INTERFACE, kRifs);
    for (size_t i = 0; i < kRifs; i++) {
        // Router interfaces the ASIC cannot read in bulk.
        saistub::failNextCall(saistub::Op::BulkGetStats, SAI_OBJECT_TYPE_ROUTER_INTERFACE, SAI_STATUS_NOT_SUPPORTED);
        group->addCounter(rifVids[i], rifs[i], {{"RIF_COUNTER_ID_LIST", join(rifNames)}});
    }
    // These are the VIDs of the first 64 ports again, paired with the same RIDs, so a port has
    // both its counters and its PHY attributes polled.
    auto phyVids = vids(SAI_OBJECT_TYPE_PORT, kPhyPorts);
    for (size_t i = 0; i < kPhyPorts; i++)
        group->addCounter(phyVids[i], ports[i],
                          {{"PORT_PHY_ATTR_ID_LIST",
                            "SAI_PORT_ATTR_RX_SIGNAL_DETECT,SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK,SAI_PORT_ATTR_RX_SNR"}});
    group->bulkAddCounter(SAI_OBJECT_TYPE_ENI, vids(SAI_OBJECT_TYPE_ENI, kEnis), enis,
                          {{"DROX_METER_COUNTER_ID_LIST", join(meterNames)}});
    group->addCounterPlugin({{"POLL_INTERVAL", "1"}, {"PORT_PLUGIN_LIST", sha}});

    // Polls of the running group: enabled until it has polled `polls` times,
    // each poll timed from its start to its end (plug-in included).
    auto runOurs = [&] {
        {
            // Reset before the group is enabled; a count left from the previous round would end
            // the wait at once.
            std::lock_guard<std::mutex> lock(timingMutex);
            polled = 0;
        }
        // The group reads its clock at a poll's start and end: pair them up.
        auto reads = std::make_shared<std::vector<Clock::time_point>>();
        // The clock callback holds the vector through a shared pointer, so it stays valid after
        // runOurs returns, for as long as the group keeps the callback. The second callback refers
        // to locals of main.
        group->setPollTiming(
            [reads] {
                reads->push_back(Clock::now());
                return reads->back();
            },
            [&](uint32_t, uint32_t) {
                std::lock_guard<std::mutex> lock(timingMutex);
                polled++;
                timingCv.notify_all();
            });
        group->addCounterPlugin({{"FLEX_COUNTER_STATUS", "enable"}});
        {
            std::unique_lock<std::mutex> lock(timingMutex);
            // The predicate covers spurious wake-ups and polls that finished before the wait
            // began. The count may exceed polls, as the group keeps running until it is disabled.
            timingCv.wait(lock, [&] { return polled >= polls; });
        }
        group->addCounterPlugin({{"FLEX_COUNTER_STATUS", "disable"}});
        double seconds = 0;
        int counted = 0;
        // Takes the reads two by two, leaving out an unpaired last read and polls beyond the
        // requested number. With polls = 10 and 23 reads, there are 11 full pairs and the first 10
        // are summed.
        for (size_t i = 0; i + 1 < reads->size() && counted < polls; i += 2, counted++)
            seconds += std::chrono::duration<double>((*reads)[i + 1] - (*reads)[i]).count();
        // Idle time between polls is left out: 10 polls of 20 ms each give 50 polls per second,
        // however far apart they ran.
        return counted / seconds;
    };

    // What one poll wrote, as argument vectors of HSET, and the plug-in call.
    db.flushdb();
    // This run just fills the database, which was emptied first so that no other keys end up in
    // the baseline; its rate is dropped. FLUSHDB leaves the script cache alone, so sha stays
    // valid.
    runOurs();
    std::vector<std::vector<std::string>> commands;
    size_t hashes = 0, fields = 0;
    for (const char* table : {"COUNTERS", "PORT_PHY_ATTR"})
        for (const auto& key : db.keys(std::string(table) + ":*")) {
            std::vector<std::string> cmd = {"HSET", key};
            for (const auto& fv : db.hgetallOrdered(key)) {
                cmd.push_back(fv.first);
                cmd.push_back(fv.second);
                fields++;
            }
            commands.push_back(cmd);
            hashes++;
        }
    // The brace picks out the meter buckets among the COUNTERS keys. 16 x 8 = 128 of them and 64
    // PHY hashes are expected; with fewer, the baseline would replay less work than a full poll.
    const size_t meterHashes = db.keys("COUNTERS:{*").size(), phyHashes = db.keys("PORT_PHY_ATTR:*").size();
    if (meterHashes != kEnis * kBucketsPerEni || phyHashes != kPhyPorts) {
        std::printf("one poll wrote %zu meter buckets and %zu PHY hashes\n", meterHashes, phyHashes);
        return 1;
    }
    // The number after the hash tells Redis how many of the following arguments are KEYS, here the
    // 512 port VIDs; the last four become ARGV.
    std::vector<std::string> evalsha = {"EVALSHA", sha, std::to_string(kPorts)};
    for (auto vid : vids(SAI_OBJECT_TYPE_PORT, kPorts)) evalsha.push_back(sai_serialize_object_id(vid));
    for (const std::string& arg :
         {std::to_string(db.getDbId()), std::string("COUNTERS"), std::string("1"), std::string("''")})
        evalsha.push_back(arg);

    redisContext* raw = redisConnectUnix(redis.socketPath().c_str());
    if (!raw || raw->err) {
        std::printf("cannot connect to %s\n", redis.socketPath().c_str());
        return 1;
    }
    if (auto* r = static_cast<redisReply*>(redisCommand(raw, "SELECT %d", db.getDbId()))) freeReplyObject(r);
    // These arrays point into the strings of commands, which must stay unchanged while runBase is
    // in use. Building them here keeps that cost out of the baseline's time.
    std::vector<std::vector<const char*>> argvs;
    std::vector<std::vector<size_t>> lens;
    for (const auto& cmd : commands) {
        argvs.emplace_back();
        lens.emplace_back();
        for (const auto& a : cmd) {
            argvs.back().push_back(a.c_str());
            lens.back().push_back(a.size());
        }
    }
    std::vector<const char*> evalArgv;
    std::vector<size_t> evalLens;
    for (const auto& a : evalsha) {
        evalArgv.push_back(a.c_str());
        evalLens.push_back(a.size());
    }
    // Returns 0 when a reply cannot be read or the script fails; medianOfPairs then gives that
    // pair a ratio of 0.
    auto runBase = [&] {
        auto t0 = Clock::now();
        for (int p = 0; p < polls; p++) {
            for (size_t start = 0; start < commands.size(); start += 128) {
                size_t end = std::min(commands.size(), start + 128);
                for (size_t i = start; i < end; i++)
                    redisAppendCommandArgv(raw, int(argvs[i].size()), argvs[i].data(), lens[i].data());
                // The batch's replies are all read before the next batch or the EVALSHA goes out.
                // Replies come in order, so one left behind would be taken for the script's. With
                // 300 commands the batches are 128, 128 and 44.
                for (size_t i = start; i < end; i++) {
                    void* reply = nullptr;
                    if (redisGetReply(raw, &reply) != REDIS_OK) return 0.0;
                    freeReplyObject(reply);
                }
            }
            auto* reply =
                static_cast<redisReply*>(redisCommandArgv(raw, int(evalArgv.size()), evalArgv.data(), evalLens.data()));
            if (!reply || reply->type == REDIS_REPLY_ERROR) return 0.0;
            freeReplyObject(reply);
        }
        return polls / std::chrono::duration<double>(Clock::now() - t0).count();
    };

    const int rounds = 5;
    auto paired = bench::medianOfPairs(rounds, runOurs, runBase);
    const double ours = paired.ours, base = paired.base;
    // Dropped by hand because the mutex, condition variable and counter its callback uses are
    // declared after the group, and would otherwise be destroyed before it.
    group.reset();
    redisFree(raw);
    std::printf("%d polls per round, %d alternating rounds, medians (the machine may be loaded)\n", polls, rounds);
    std::printf(
        "ours: one group, %zu ports x %zu + %zu queues x %zu in bulk, %zu router interfaces singly, %zu ports' PHY "
        "lanes, %zu ENIs x %u meter buckets, one plug-in: %.2f polls per second\n",
        kPorts, portNames.size(), kQueues, queueNames.size(), kRifs, kPhyPorts, kEnis, kBucketsPerEni, ours);
    std::printf(
        "floor: reads nothing; a hiredis pipeline of the same %zu HSETs (%zu fields) per poll, batches of 128, and the "
        "EVALSHA: "
        "%.2f polls per second\n",
        hashes, fields, base);
    // A median of 0 means that most baseline runs failed, so no result is reported.
    if (base <= 0) return 1;
    // The ratio is the median over the pairs, so it can differ from the quotient of the two
    // printed rates.
    bench::report("", bench::text("%.2f polls/s of the group (collection, buffered table, plug-in)", ours),
                  bench::text("%.2f polls/s of the same HSETs and EVALSHA, pipelined", base), ">= 0.7", paired.ratio);
    return 0;
}
