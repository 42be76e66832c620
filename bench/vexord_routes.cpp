// Synchronous route creates per second, per route:
//   ours: a running Vexord over the stand-in vendor library. The client's
//     channel pushes the request by the push script (EVALSHA: LPUSH of key,
//     fields and op, PUBLISH of the wake-up) and waits for the answer on its
//     subscription; the synchroniser, woken by pub/sub, pops it by the pop
//     script (EVALSHA: RPOPs, LLEN), makes the SAI call, writes the stored
//     row (HSET) and PUBLISHes the answer.
//   floor: one hiredis client on one connection runs the same two scripts by
//     EVALSHA with the same arguments, the same HSET of the same row and
//     the same PUBLISH of the same answer, one round trip each: the same
//     Redis commands with no SAI call, no parsing and no pub/sub wake-up
//     (nobody is subscribed to the floor's channels).
// Each side's commands per route, as the server counted them, are printed
// beside its rate. Rounds alternate and the figure is the median of the
// pairs' ratios, as the machine may be loaded.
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

std::string routeKey(sai_object_id_t sw, const std::string& vr, int i) {
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "10.%d.%d.0/24", (i >> 8) & 0xff, i & 0xff);
    return std::string("SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"destination\":\"") + prefix + "\",\"switch_id\":\"" +
           sai_serialize_object_id(sw) + "\",\"vr_id\":\"" + vr + "\"}";
}

void check(redisReply* r) { freeReplyObject(bench::checked(r)); }

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 3000;
    if (!bench::privateRun()) std::printf("note: no private mount namespace, the MDIO server stays idle\n");
    zuvex::testing::RedisServer redis;
    const int rounds = 7;
    // Every round's routes stay in the switch: room for all of them.
    bench::RunningVexord vexord("SAI_OBJECT_CAPACITY_ROUTE_ENTRY=" + std::to_string(std::max(rounds * n, 16384)) +
                                "\n");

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
    check(bench::command(c, {"SELECT", std::to_string(zuvex::testing::RedisServer::dbIndex("ASIC_DB"))}));
    // The request channel's own script files, loaded as the channel loads them.
    const std::string pushSha = bench::scriptLoad(c, "producer_table_push.lua");
    const std::string popSha = bench::scriptLoad(c, "consumer_table_pops.lua");
    const std::string fields =
        vobs::JSon::buildJson({{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}});
    const std::string answer = vobs::JSon::buildJson({{"getresponse", "SAI_STATUS_SUCCESS"}});
    int nextBase = 0;
    auto runBase = [&] {
        std::vector<std::string> keys;
        for (int i = 0; i < n; i++) keys.push_back(routeKey(sw, vr, 0x100000 + nextBase++));
        auto before = bench::commandStats(redis.socketPath());
        auto t0 = Clock::now();
        for (const auto& key : keys) {
            check(bench::command(
                c, {"EVALSHA", pushSha, "2", "BENCH_KEY_VALUE_OP_QUEUE", "BENCH_CHANNEL@1", key, fields, "create"}));
            check(bench::command(c, {"EVALSHA", popSha, "1", "BENCH_KEY_VALUE_OP_QUEUE", "128", "0", "BENCH:"}));
            check(bench::command(
                c, {"HSET", "BENCH_STATE:" + key, "SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}));
            check(bench::command(c, {"PUBLISH", "BENCH_RESPONSE", answer}));
        }
        double rate = n / std::chrono::duration<double>(Clock::now() - t0).count();
        baseCommands = bench::commandsPer(before, bench::commandStats(redis.socketPath()), n);
        return rate;
    };

    auto paired = bench::medianOfPairs(rounds, runOurs, runBase);
    redisFree(c);

    vexord.stop();

    std::printf("synchronous route creates: %d per round, %d alternating rounds, medians (the machine may be loaded)\n",
                n, rounds);
    std::printf(
        "ours: client pushes by the push script (EVALSHA: LPUSH, PUBLISH wake-up) and waits on pub/sub;\n"
        "  Vexord, woken by pub/sub, pops by the pop script (EVALSHA: RPOPs, LLEN), SAI call, HSET of the row,\n"
        "  PUBLISH of the answer: %.0f routes/s\n",
        paired.ours);
    std::printf("  Redis commands per route: %s\n", oursCommands.c_str());
    std::printf(
        "floor: one hiredis client, one round trip each: the same push and pop scripts by EVALSHA, the same HSET,\n"
        "  the same PUBLISH of the answer; no SAI call, no parsing, no pub/sub wake-up: %.0f routes/s\n",
        paired.base);
    std::printf("  Redis commands per route: %s\n", baseCommands.c_str());
    if (paired.base <= 0) return 1;
    bench::report("", bench::text("%.0f routes/s through Vexord", paired.ours),
                  bench::text("%.0f routes/s, same scripts and commands from one client", paired.base),
                  "none (none set by its issue)", paired.ratio);
    return 0;
}
