// Routes per second created through a running Vexord in synchronous mode with
// the vendor's bulk calls on, 1,000 routes per bulk request, each request
// timed until its answer: the answer leaves only once the request's stored
// rows are written, so the window holds the whole request, stored copy
// included. Beside it a bare hiredis loop issues per request the Redis
// commands of one request's round trip: the request push script by EVALSHA
// (LPUSH and the wake-up PUBLISH), the pop script by EVALSHA, one MULTI/EXEC
// of the 1,000 stored rows, and the PUBLISH of the response with its 1,000
// statuses. Per route, ours parses the item and its attribute, hands one
// entry to the SAI bulk call and writes one HSET inside the MULTI; the
// baseline writes the same HSET and nothing else (no SAI call, no parsing, no
// waiting on pub/sub). Each side's commands per request, as the server
// counted them, are printed beside its rate; the figure is the median of
// paired alternating rounds, as the machine's load moves both sides of a
// pair alike.
#include <hiredis/hiredis.h>

#include <brontel/Channel.h>
#include <brontel/VirtualObjectIdManager.h>
#include <sai_serialize.h>
#include <vobs/dbconnector.h>
#include <vobs/util.h>
#include <zuvex/testing/redis_fixture.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "best_of.h"
#include "hiredis_floor.h"
#include "redis_commandstats.h"
#include "report.h"
#include "running_vexord.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRoutesPerRequest = 1000;
const char* kDrop = "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION=SAI_PACKET_ACTION_DROP";

std::string routeId(sai_object_id_t sw, const std::string& vr, int i) {
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "10.%d.%d.%d/32", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
    return std::string("{\"destination\":\"") + prefix + "\",\"switch_id\":\"" + sai_serialize_object_id(sw) +
           "\",\"vr_id\":\"" + vr + "\"}";
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::atoi(argv[1]) : 20;
    const int perRound = requests * kRoutesPerRequest;
    if (!bench::privateRun()) std::printf("note: no private mount namespace, the MDIO server stays idle\n");
    zuvex::testing::RedisServer redis;
    // Every round's routes stay in the switch: room for all of them.
    constexpr int kRounds = 5;
    bench::RunningVexord vexord("SAI_OBJECT_CAPACITY_ROUTE_ENTRY=" + std::to_string(kRounds * perRound + 16384) + "\n",
                                true);
    vobs::DBConnector asicDb("ASIC_DB", 0);

    brontel::RedisChannel client("ASIC_DB");
    sai_object_id_t sw = brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 0, 0, 0);
    std::string swKey = "SAI_OBJECT_TYPE_SWITCH:" + sai_serialize_object_id(sw);
    vobs::KeyOpFieldsValuesTuple kco;
    client.set(swKey, {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "create");
    if (client.wait("getresponse", kco) != SAI_STATUS_SUCCESS) return 1;
    client.set(swKey, {{"SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID", "oid:0x0"}}, "get");
    if (client.wait("getresponse", kco) != SAI_STATUS_SUCCESS) return 1;
    std::string vr = vobs::kfvFieldsValues(kco).at(0).second;

    // Request texts built before the clock starts, for both sides.
    int next = 0;
    auto makeRequest = [&] {
        std::vector<vobs::FieldValueTuple> fvs;
        fvs.reserve(kRoutesPerRequest);
        for (int j = 0; j < kRoutesPerRequest; j++) fvs.emplace_back(routeId(sw, vr, next++), kDrop);
        return fvs;
    };

    std::string oursCommands, baseCommands;
    auto runOurs = [&] {
        std::vector<std::vector<vobs::FieldValueTuple>> batch;
        for (int i = 0; i < requests; i++) batch.push_back(makeRequest());
        auto before = bench::commandStats(redis.socketPath());
        auto t0 = Clock::now();
        for (const auto& fvs : batch) {
            client.set("SAI_OBJECT_TYPE_ROUTE_ENTRY", fvs, "bulkcreate");
            if (client.wait("getresponse", kco) != SAI_STATUS_SUCCESS) {
                std::printf("bulk route create failed\n");
                std::exit(1);
            }
        }
        double rate = perRound / std::chrono::duration<double>(Clock::now() - t0).count();
        oursCommands = bench::commandsPer(before, bench::commandStats(redis.socketPath()), requests);
        // Answered means stored: the last route of the last request is there.
        if (!asicDb.exists("ASIC_STATE:SAI_OBJECT_TYPE_ROUTE_ENTRY:" + batch.back().back().first)) {
            std::printf("answer arrived before the stored copy\n");
            std::exit(1);
        }
        return rate;
    };

    redisContext* c = redisConnectUnix(redis.socketPath().c_str());
    if (c == nullptr || c->err) return 1;
    freeReplyObject(bench::checked(bench::command(c, {"SELECT", "1"})));
    // The request channel's own script files.
    const std::string pushSha = bench::scriptLoad(c, "producer_table_push.lua");
    const std::string popSha = bench::scriptLoad(c, "consumer_table_pops.lua");
    std::vector<vobs::FieldValueTuple> response{{"getresponse", "SAI_STATUS_SUCCESS"}};
    for (int j = 0; j < kRoutesPerRequest; j++) response.emplace_back("SAI_STATUS_SUCCESS", "");
    const std::string responseText = vobs::JSon::buildJson(response);
    auto runBase = [&] {
        std::vector<std::vector<vobs::FieldValueTuple>> batch;
        std::vector<std::string> texts;
        for (int i = 0; i < requests; i++) {
            batch.push_back(makeRequest());
            texts.push_back(vobs::JSon::buildJson(batch.back()));
        }
        auto before = bench::commandStats(redis.socketPath());
        auto t0 = Clock::now();
        for (int i = 0; i < requests; i++) {
            freeReplyObject(
                bench::checked(bench::command(c, {"EVALSHA", pushSha, "2", "BENCH_KEY_VALUE_OP_QUEUE", "BENCH_CHANNEL",
                                                  "SAI_OBJECT_TYPE_ROUTE_ENTRY", texts[i], "bulkcreate"})));
            freeReplyObject(
                bench::checked(bench::command(c, {"EVALSHA", popSha, "1", "BENCH_KEY_VALUE_OP_QUEUE", "128", "0"})));
            // One MULTI/EXEC of every row, pipelined as the stored-copy write is.
            redisAppendCommand(c, "MULTI");
            for (const auto& fv : batch[i]) {
                std::string key = "BENCH_STATE:SAI_OBJECT_TYPE_ROUTE_ENTRY:" + fv.first;
                const char* args[] = {"HSET", key.c_str(), "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION",
                                      "SAI_PACKET_ACTION_DROP"};
                redisAppendCommandArgv(c, 4, args, nullptr);
            }
            redisAppendCommand(c, "EXEC");
            for (size_t k = 0; k < batch[i].size() + 2; k++) {
                void* r = nullptr;
                if (redisGetReply(c, &r) != REDIS_OK) return 0.0;
                freeReplyObject(bench::checked(static_cast<redisReply*>(r)));
            }
            freeReplyObject(bench::checked(bench::command(c, {"PUBLISH", "BENCH_RESPONSE", responseText})));
        }
        double rate = perRound / std::chrono::duration<double>(Clock::now() - t0).count();
        baseCommands = bench::commandsPer(before, bench::commandStats(redis.socketPath()), requests);
        return rate;
    };

    auto rates = bench::medianOfPairs(kRounds, runOurs, runBase);
    redisFree(c);

    vexord.stop();

    std::printf("Vexord synchronous bulk route create, vendor bulk on: %.0f routes per second\n", rates.ours);
    std::printf(
        "  %d requests of %d routes per round, each timed until its answer, which follows its stored rows;\n"
        "  median of %d paired alternating rounds\n",
        requests, kRoutesPerRequest, kRounds);
    std::printf(
        "  client: request pushed by a Lua script (EVALSHA) that also publishes the wake-up, answer awaited on "
        "pub/sub;\n"
        "  synchroniser: woken by pub/sub, pops by a Lua script (EVALSHA), one SAI bulk call, one MULTI/EXEC of the\n"
        "  %d stored rows, then PUBLISH of the answer\n"
        "  per route: item and attribute parsed, one entry in the SAI bulk call, one HSET in the MULTI\n",
        kRoutesPerRequest);
    std::printf("  Redis commands per request: %s\n", oursCommands.c_str());
    std::printf(
        "baseline: one hiredis connection, the same scripts by EVALSHA, no SAI, no subscriber woken: %.0f "
        "routes per second\n",
        rates.base);
    std::printf("  EVALSHA push, EVALSHA pop, MULTI + %d HSET + EXEC pipelined, PUBLISH answer\n", kRoutesPerRequest);
    std::printf("  per route: one HSET in the MULTI\n");
    std::printf("  Redis commands per request: %s\n", baseCommands.c_str());
    if (rates.base <= 0) return 1;
    bench::report(
        "", bench::text("%.0f routes/s through Vexord (bulk create, stored rows before the answer)", rates.ours),
        bench::text("%.0f routes/s from one hiredis connection (same scripts, MULTI/EXEC of the rows)", rates.base),
        ">= 0.5", rates.ratio);
    return 0;
}
