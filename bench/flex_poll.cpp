// Polls per second of the counter contexts' collection: 512 ports with 80
// counters and 8,192 queues with 10 counters read in bulk, 256 router
// interfaces read singly, through the stand-in vendor library into a
// buffered "COUNTERS" table with one flush per poll. Beside it, a bare
// hiredis pipeline writes the same keys, fields and values as HSETs in
// batches of 128 (what one poll sends, without reading anything).
#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CounterContext.h"
#include "ServiceMethodTable.h"
#include "StatNameConverters.h"
#include "VendorSai.h"
#include "best_of.h"
#include "sai_serialize.h"
#include "saistub/control.h"
#include "vobs/dbconnector.h"
#include "vobs/table.h"
#include "zuvex/testing/redis_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kPorts = 512, kPortCounters = 80, kQueues = 8192, kQueueCounters = 10, kRifs = 256;

template <typename T>
std::vector<std::string> firstStatNames(const sai_enum_metadata_t& meta, size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < meta.valuescount && out.size() < n; i++)
        out.push_back(vexord::serializeStat(static_cast<T>(meta.values[i])));
    return out;
}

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
    uint64_t v = 1234567;
    for (sai_object_id_t rid : rids)
        for (const auto& name : n) {
            T id;
            vexord::deserializeStat(name.c_str(), &id);
            saistub::setCounter(saistub::objectKey(type, rid), id, v);
            v = v * 6364136223846793005ull + 1442695040888963407ull;
            v >>= 20;
        }
}

}  // namespace

int main(int argc, char** argv) {
    const int polls = argc > 1 ? std::atoi(argv[1]) : 10;
    zuvex::testing::RedisServer redis;

    std::map<std::string, std::string> profile = {{"SAI_NUM_PORTS", "256"}};
    vexord::ServiceMethodTable table;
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
    std::vector<sai_object_id_t> ports(allPorts.begin(), allPorts.begin() + kPorts), queues;
    for (sai_object_id_t port : allPorts) {
        auto q = getList(*sai, SAI_OBJECT_TYPE_PORT, port, SAI_PORT_ATTR_QOS_QUEUE_LIST);
        queues.insert(queues.end(), q.begin(), q.end());
    }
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
        attrs[1].value.s32 = SAI_ROUTER_INTERFACE_TYPE_LOOPBACK;
        rifs.push_back(create(SAI_OBJECT_TYPE_ROUTER_INTERFACE, sw, attrs));
        if (rifs.back() == SAI_NULL_OBJECT_ID) return 1;
    }
    if (ports.size() != kPorts || queues.size() != kQueues) {
        std::printf("the stand-in switch has %zu ports and %zu queues\n", ports.size(), queues.size());
        return 1;
    }

    sai_stats_mode_t mode = SAI_STATS_MODE_READ;
    auto portCtx = std::make_shared<vexord::CounterContext<_sai_port_stat_t>>("Port Counter", "PORT_STAT_COUNTER",
                                                                              SAI_OBJECT_TYPE_PORT, sai.get(), mode);
    auto queueCtx = std::make_shared<vexord::CounterContext<_sai_queue_stat_t>>("Queue Counter", "QUEUE_STAT_COUNTER",
                                                                                SAI_OBJECT_TYPE_QUEUE, sai.get(), mode);
    auto rifCtx = std::make_shared<vexord::CounterContext<_sai_router_interface_stat_t>>(
        "Rif Counter", "RIF_STAT_COUNTER", SAI_OBJECT_TYPE_ROUTER_INTERFACE, sai.get(), mode);
    const auto portNames = firstStatNames<_sai_port_stat_t>(sai_metadata_enum_sai_port_stat_t, kPortCounters);
    const auto queueNames = firstStatNames<_sai_queue_stat_t>(sai_metadata_enum_sai_queue_stat_t, kQueueCounters);
    const auto rifNames =
        firstStatNames<_sai_router_interface_stat_t>(sai_metadata_enum_sai_router_interface_stat_t, 100);
    auto vids = [](uint64_t type, size_t n) {
        std::vector<sai_object_id_t> out;
        for (size_t i = 0; i < n; i++) out.push_back((type << 48) | (i + 1));
        return out;
    };
    portCtx->bulkAddObject(vids(SAI_OBJECT_TYPE_PORT, kPorts), ports, portNames, "");
    queueCtx->bulkAddObject(vids(SAI_OBJECT_TYPE_QUEUE, kQueues), queues, queueNames, "");
    auto rifVids = vids(SAI_OBJECT_TYPE_ROUTER_INTERFACE, kRifs);
    for (size_t i = 0; i < kRifs; i++) {
        // Router interfaces the ASIC cannot read in bulk.
        saistub::failNextCall(saistub::Op::BulkGetStats, SAI_OBJECT_TYPE_ROUTER_INTERFACE, SAI_STATUS_NOT_SUPPORTED);
        rifCtx->addObject(rifVids[i], rifs[i], rifNames, "");
    }
    if (portCtx->m_bulkContexts.size() != 1 || queueCtx->m_bulkContexts.size() != 1 ||
        rifCtx->m_objectCounterIds.size() != kRifs) {
        std::printf("objects were not registered as the benchmark needs\n");
        return 1;
    }
    fillCounters<_sai_port_stat_t>(SAI_OBJECT_TYPE_PORT, ports, portNames);
    fillCounters<_sai_queue_stat_t>(SAI_OBJECT_TYPE_QUEUE, queues, queueNames);
    fillCounters<_sai_router_interface_stat_t>(SAI_OBJECT_TYPE_ROUTER_INTERFACE, rifs, rifNames);

    vobs::DBConnector db("COUNTERS_DB", 0);
    std::vector<vexord::BaseCounterContext*> contexts = {portCtx.get(), queueCtx.get(), rifCtx.get()};
    auto runOurs = [&] {
        vobs::RedisPipeline pipe(&db, 128);
        vobs::Table counters(&pipe, "COUNTERS", true);
        auto t0 = Clock::now();
        for (int p = 0; p < polls; p++) {
            for (auto* ctx : contexts) ctx->collectData(counters);
            counters.flush();
        }
        return polls / std::chrono::duration<double>(Clock::now() - t0).count();
    };

    // What one poll wrote, as argument vectors of HSET, in the same order.
    db.flushdb();
    runOurs();
    std::vector<std::vector<std::string>> commands;
    auto addHash = [&](const std::string& key, const std::vector<std::string>& fields) {
        std::vector<std::string> cmd = {"HSET", "COUNTERS:" + key};
        auto hash = db.hgetall("COUNTERS:" + key);
        for (const auto& f : fields) {
            cmd.push_back(f);
            cmd.push_back(hash[f]);
        }
        commands.push_back(cmd);
    };
    auto rifNamesRead = rifCtx->m_objectCounterIds.begin()->second->counterIds;
    std::vector<std::string> rifFields;
    for (auto id : rifNamesRead) rifFields.push_back(vexord::serializeStat(id));
    for (auto vid : rifVids) addHash(sai_serialize_object_id(vid), rifFields);
    std::vector<std::string> portFields, queueFields;
    for (auto id : portCtx->m_bulkContexts.begin()->first) portFields.push_back(vexord::serializeStat(id));
    for (auto id : queueCtx->m_bulkContexts.begin()->first) queueFields.push_back(vexord::serializeStat(id));
    for (auto vid : portCtx->m_bulkContexts.begin()->second->objectVids)
        addHash(sai_serialize_object_id(vid), portFields);
    commands.push_back({"HSET", "COUNTERS:TIME_STAMP", "PORT_STAT_COUNTER_Port_Counter_time_stamp", "1"});
    for (auto vid : queueCtx->m_bulkContexts.begin()->second->objectVids)
        addHash(sai_serialize_object_id(vid), queueFields);
    commands.push_back({"HSET", "COUNTERS:TIME_STAMP", "QUEUE_STAT_COUNTER_Queue_Counter_time_stamp", "1"});

    redisContext* raw = redisConnectUnix(redis.socketPath().c_str());
    if (!raw || raw->err) {
        std::printf("cannot connect to %s\n", redis.socketPath().c_str());
        return 1;
    }
    if (auto* r = static_cast<redisReply*>(redisCommand(raw, "SELECT %d", db.getDbId()))) freeReplyObject(r);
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
    auto runBase = [&] {
        auto t0 = Clock::now();
        for (int p = 0; p < polls; p++) {
            for (size_t start = 0; start < commands.size(); start += 128) {
                size_t end = std::min(commands.size(), start + 128);
                for (size_t i = start; i < end; i++)
                    redisAppendCommandArgv(raw, int(argvs[i].size()), argvs[i].data(), lens[i].data());
                for (size_t i = start; i < end; i++) {
                    void* reply = nullptr;
                    if (redisGetReply(raw, &reply) != REDIS_OK) return 0.0;
                    freeReplyObject(reply);
                }
            }
        }
        return polls / std::chrono::duration<double>(Clock::now() - t0).count();
    };

    auto [ours, base] = bench::bestOfAlternating(3, runOurs, runBase);
    redisFree(raw);
    std::printf(
        "counter contexts, %zu ports x %zu + %zu queues x %zu in bulk, %zu router interfaces x %zu singly: "
        "%.2f polls per second\n",
        kPorts, portFields.size(), kQueues, queueFields.size(), kRifs, rifFields.size(), ours);
    std::printf("hiredis pipeline of the same %zu HSETs per poll, batches of 128: %.2f polls per second\n",
                commands.size(), base);
    if (base <= 0) return 1;
    std::printf("ratio: %.2f\n", ours / base);
    return 0;
}
