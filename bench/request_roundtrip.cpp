// Synchronous requests per second through the request channel pair, per
// request:
//   ours: the client RedisChannel pushes key, fields and op by the push
//     script (EVALSHA: LPUSH, PUBLISH of the wake-up) and waits on its
//     subscription; the synchroniser-side RedisSelectableChannel on its own
//     thread, woken by its subscription, pops by the pop script (EVALSHA:
//     RPOPs, LLEN) and PUBLISHes the response.
//   floor: two bare hiredis threads doing the same: the client runs the
//     same push script by EVALSHA and reads the response from its
//     subscription; the server thread, woken by its subscription, runs the
//     same pop script by EVALSHA and PUBLISHes the same response text. No
//     parsing, no Select, no JSON.
// Rounds alternate and the figure is the median of the pairs' ratios, as
// the machine may be loaded.
#include <brontel/Channel.h>
#include <brontel/RedisSelectableChannel.h>

#include <vobs/dbconnector.h>
#include <vobs/select.h>
#include <vobs/util.h>
#include <zuvex/testing/redis_fixture.h>

#include <hiredis/hiredis.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "best_of.h"
#include "hiredis_floor.h"
#include "report.h"

using Clock = std::chrono::steady_clock;

namespace {

const std::string KEY = "SAI_OBJECT_TYPE_PORT:oid:0x1000000000001";
const std::string FIELDS = R"(["SAI_PORT_ATTR_ADMIN_STATE","true"])";

double ours(int n) {
    auto db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
    brontel::RedisSelectableChannel server(db, "ASIC_STATE", "GETRESPONSE", "TEMP_", false);
    brontel::RedisChannel client;
    std::atomic<bool> run{true};

    std::thread loop([&] {
        vobs::Select sel;
        sel.addSelectable(&server);
        while (run) {
            vobs::Selectable* got = nullptr;
            if (sel.select(&got, 50) != vobs::Select::OBJECT) continue;
            do {
                vobs::KeyOpFieldsValuesTuple kco;
                server.pop(kco, false);
                if (vobs::kfvKey(kco).empty()) break;
                server.set("SAI_STATUS_SUCCESS", vobs::kfvFieldsValues(kco), "getresponse");
            } while (!server.empty());
        }
    });

    auto t0 = Clock::now();
    int failed = 0;
    for (int i = 0; i < n; i++) {
        client.set(KEY, {{"SAI_PORT_ATTR_ADMIN_STATE", "true"}}, "get");
        vobs::KeyOpFieldsValuesTuple kco;
        if (client.wait("getresponse", kco) != SAI_STATUS_SUCCESS) failed++;
    }
    double rate = n / std::chrono::duration<double>(Clock::now() - t0).count();
    run = false;
    loop.join();
    if (failed) std::printf("%d requests failed\n", failed);
    return failed ? 0 : rate;
}

redisContext* connect(const std::string& path) {
    redisContext* c = redisConnectUnix(path.c_str());
    if (!c || c->err) {
        std::fprintf(stderr, "cannot connect to %s\n", path.c_str());
        std::exit(1);
    }
    freeReplyObject(redisCommand(c, "SELECT 1"));
    return c;
}

void subscribe(redisContext* c, const char* channel) { freeReplyObject(redisCommand(c, "SUBSCRIBE %s", channel)); }

// The channel's own script file, loaded as the channel loads it.
std::string scriptLoad(const std::string& socket, const char* file) {
    redisContext* c = connect(socket);
    std::string sha = bench::scriptLoad(c, file);
    redisFree(c);
    return sha;
}

double bare(int n, const std::string& socket) {
    const std::string pushSha = scriptLoad(socket, "producer_table_push.lua");
    const std::string popSha = scriptLoad(socket, "consumer_table_pops.lua");
    std::atomic<bool> ready{false};
    std::thread server([&] {
        redisContext* sub = connect(socket);
        redisContext* cmd = connect(socket);
        subscribe(sub, "ASIC_STATE_CHANNEL@1");
        ready = true;
        for (int i = 0; i < n; i++) {
            void* r = nullptr;
            if (redisGetReply(sub, &r) != REDIS_OK) break;
            freeReplyObject(r);
            freeReplyObject(bench::command(
                cmd, {"EVALSHA", popSha, "1", "ASIC_STATE_KEY_VALUE_OP_QUEUE", "128", "0", "ASIC_STATE:"}));
            freeReplyObject(redisCommand(cmd, "PUBLISH GETRESPONSE %s",
                                         R"(["getresponse","SAI_STATUS_SUCCESS","SAI_PORT_ATTR_ADMIN_STATE","true"])"));
        }
        redisFree(sub);
        redisFree(cmd);
    });
    while (!ready) std::this_thread::yield();

    redisContext* sub = connect(socket);
    redisContext* cmd = connect(socket);
    subscribe(sub, "GETRESPONSE");
    auto t0 = Clock::now();
    for (int i = 0; i < n; i++) {
        freeReplyObject(bench::command(cmd, {"EVALSHA", pushSha, "2", "ASIC_STATE_KEY_VALUE_OP_QUEUE",
                                             "ASIC_STATE_CHANNEL@1", KEY, FIELDS, "get"}));
        void* r = nullptr;
        if (redisGetReply(sub, &r) != REDIS_OK) break;
        freeReplyObject(r);
    }
    double rate = n / std::chrono::duration<double>(Clock::now() - t0).count();
    server.join();
    redisFree(sub);
    redisFree(cmd);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: request_roundtrip [requests per round]\n");
        return 2;
    }
    zuvex::testing::RedisServer redis;
    vobs::DBConnector db("ASIC_DB", 0);

    const int rounds = 7;
    auto paired = bench::medianOfPairs(
        rounds,
        [&] {
            db.flushdb();
            return ours(n);
        },
        [&] {
            db.flushdb();
            return bare(n, redis.socketPath());
        });
    std::printf("%d requests per round, %d alternating rounds, medians (the machine may be loaded)\n", n, rounds);
    std::printf(
        "ours: RedisChannel push script + wait on pub/sub; RedisSelectableChannel woken by pub/sub, pop script,\n"
        "  PUBLISH of the response: %.0f requests/s\n",
        paired.ours);
    std::printf(
        "floor: two bare hiredis threads, the same push and pop scripts by EVALSHA, the same pub/sub wake-ups\n"
        "  and PUBLISH of the response, no parsing: %.0f requests/s\n",
        paired.base);
    if (paired.base <= 0) return 1;
    bench::report("", bench::text("%.0f requests/s through the channel pair", paired.ours),
                  bench::text("%.0f requests/s, same scripts and pub/sub from bare hiredis", paired.base),
                  "none (none set by its issue)", paired.ratio);
    return 0;
}
