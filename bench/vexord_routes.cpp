// Synchronous route creates per second through a running Vexord (request,
// SAI call on the stand-in vendor library, stored-copy write, response)
// beside a bare hiredis loop on one connection issuing plain commands that
// mirror one route's steps: push the request and publish a wake-up, pop it,
// write the stored row, publish the response. The two do not send the same
// commands: the synchroniser's channel pushes and pops through Lua scripts
// and both ends wait on pub/sub wake-ups, while nobody listens to the
// baseline's publishes. Each side's commands per route, as the server
// counted them, are printed beside its rate.
#include <hiredis/hiredis.h>

#include <brontel/Channel.h>
#include <brontel/VirtualObjectIdManager.h>
#include <sai_serialize.h>
#include <vobs/dbconnector.h>
#include <zuvex/testing/redis_fixture.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "best_of.h"
#include "redis_commandstats.h"
#include "running_vexord.h"

using Clock = std::chrono::steady_clock;

namespace {

std::string routeKey(sai_object_id_t sw, const std::string& vr, int i) {
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "10.%d.%d.0/24", (i >> 8) & 0xff, i & 0xff);
    return std::string("SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"destination\":\"") + prefix + "\",\"switch_id\":\"" +
           sai_serialize_object_id(sw) + "\",\"vr_id\":\"" + vr + "\"}";
}

void check(redisReply* r) {
    if (r == nullptr || r->type == REDIS_REPLY_ERROR) {
        std::fprintf(stderr, "redis error: %s\n", r ? r->str : "no reply");
        std::exit(1);
    }
    freeReplyObject(r);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 3000;
    if (!bench::privateRun()) std::printf("note: no private mount namespace, the MDIO server stays idle\n");
    zuvex::testing::RedisServer redis;
    // Three rounds of n routes each stay in the switch: room for all of them.
    bench::RunningVexord vexord("SAI_OBJECT_CAPACITY_ROUTE_ENTRY=" + std::to_string(std::max(3 * n, 16384)) + "\n");

    brontel::RedisChannel client("ASIC_DB");
    sai_object_id_t sw = brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 0, 0, 0);
    std::string swKey = "SAI_OBJECT_TYPE_SWITCH:" + sai_serialize_object_id(sw);
    vobs::KeyOpFieldsValuesTuple kco;
    client.set(swKey, {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "create");
    if (client.wait("getresponse", kco) != SAI_STATUS_SUCCESS) return 1;
    client.set(swKey, {{"SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID", "oid:0x0"}}, "get");
    if (client.wait("getresponse", kco) != SAI_STATUS_SUCCESS) return 1;
    std::string vr = vobs::kfvFieldsValues(kco).at(0).second;

    int next = 0;
    std::string oursCommands, baseCommands;
    auto runOurs = [&] {
        auto before = bench::commandStats(redis.socketPath());
        auto t0 = Clock::now();
        for (int i = 0; i < n; i++) {
            client.set(routeKey(sw, vr, next++), {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}},
                       "create");
            if (client.wait("getresponse", kco) != SAI_STATUS_SUCCESS) {
                std::printf("route create failed\n");
                std::exit(1);
            }
        }
        double rate = n / std::chrono::duration<double>(Clock::now() - t0).count();
        oursCommands = bench::commandsPer(before, bench::commandStats(redis.socketPath()), n);
        return rate;
    };

    redisContext* c = redisConnectUnix(redis.socketPath().c_str());
    if (c == nullptr || c->err) return 1;
    check(static_cast<redisReply*>(redisCommand(c, "SELECT 1")));
    auto runBase = [&] {
        auto before = bench::commandStats(redis.socketPath());
        auto t0 = Clock::now();
        for (int i = 0; i < n; i++) {
            std::string key = routeKey(sw, vr, i);
            check(static_cast<redisReply*>(
                redisCommand(c, "LPUSH BENCH_KEY_VALUE_OP_QUEUE %s create %s", key.c_str(),
                             "[\"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION\",\"SAI_PACKET_ACTION_DROP\"]")));
            check(static_cast<redisReply*>(redisCommand(c, "PUBLISH BENCH_CHANNEL G")));
            check(static_cast<redisReply*>(redisCommand(c, "RPOP BENCH_KEY_VALUE_OP_QUEUE 3")));
            check(static_cast<redisReply*>(redisCommand(c, "HSET BENCH_STATE:%s SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION %s",
                                                        key.c_str(), "SAI_PACKET_ACTION_DROP")));
            check(static_cast<redisReply*>(
                redisCommand(c, "PUBLISH BENCH_RESPONSE %s", "[\"getresponse\",\"SAI_STATUS_SUCCESS\"]")));
        }
        double rate = n / std::chrono::duration<double>(Clock::now() - t0).count();
        baseCommands = bench::commandsPer(before, bench::commandStats(redis.socketPath()), n);
        return rate;
    };

    auto [ours, base] = bench::bestOfAlternating(3, runOurs, runBase);
    redisFree(c);

    vexord.stop();

    std::printf("Vexord synchronous route create: %.0f per second (%d routes per round, best of 3)\n", ours, n);
    std::printf(
        "  client: request pushed by a Lua script that also publishes the wake-up, answer awaited on pub/sub;\n"
        "  synchroniser: woken by pub/sub, pops by a Lua script, SAI call, PUBLISH of the answer, HSET of the row\n");
    std::printf("  Redis commands per route: %s\n", oursCommands.c_str());
    std::printf("baseline: one hiredis connection, plain commands, no Lua, no subscriber woken: %.0f per second\n",
                base);
    std::printf("  LPUSH request, PUBLISH wake-up, RPOP request, HSET row, PUBLISH answer\n");
    std::printf("  Redis commands per route: %s\n", baseCommands.c_str());
    if (base <= 0) return 1;
    std::printf("ratio: %.3f\n", ours / base);
    return 0;
}
