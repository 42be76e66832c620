// Synchronous requests per second through the request channel pair (client
// RedisChannel, synchroniser-side RedisSelectableChannel on its own thread)
// beside a bare hiredis loop issuing the same Redis commands per request:
// the client LPUSHes key, fields and op and PUBLISHes the wake-up, the
// server pops the three strings and PUBLISHes the response, which the
// client reads from its subscription.
#include <brontel/Channel.h>
#include <brontel/RedisSelectableChannel.h>

#include <vobs/dbconnector.h>
#include <vobs/select.h>
#include <zuvex/testing/redis_fixture.h>

#include <hiredis/hiredis.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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

double bare(int n, const std::string& socket) {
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
            for (int k = 0; k < 3; k++) redisAppendCommand(cmd, "RPOP ASIC_STATE_KEY_VALUE_OP_QUEUE");
            for (int k = 0; k < 3; k++) {
                redisGetReply(cmd, &r);
                freeReplyObject(r);
            }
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
        redisAppendCommand(cmd, "LPUSH ASIC_STATE_KEY_VALUE_OP_QUEUE %s %s %s", KEY.c_str(), FIELDS.c_str(), "get");
        redisAppendCommand(cmd, "PUBLISH ASIC_STATE_CHANNEL@1 G");
        void* r = nullptr;
        redisGetReply(cmd, &r);
        freeReplyObject(r);
        redisGetReply(cmd, &r);
        freeReplyObject(r);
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
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    zuvex::testing::RedisServer redis;
    vobs::DBConnector db("ASIC_DB", 0);

    // Alternate and keep the best of each: both share the machine's noise.
    double o = 0, b = 0;
    for (int round = 0; round < 3; round++) {
        db.flushdb();
        o = std::max(o, ours(n));
        db.flushdb();
        b = std::max(b, bare(n, redis.socketPath()));
    }
    std::printf("brontel channel pair, synchronous requests: %.0f per second (%d requests)\n", o, n);
    std::printf("bare hiredis loop, same commands: %.0f per second\n", b);
    if (b <= 0) return 1;
    std::printf("ratio: %.2f\n", o / b);
    return 0;
}
