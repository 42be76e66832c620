// HSET throughput through vobs::RedisPipeline beside redis-benchmark's own
// pipelined HSET (-P 128) on the same private server.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "vobs/dbconnector.h"
#include "zuvex/testing/redis_fixture.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 500000;
    zuvex::testing::RedisServer redis;

    vobs::DBConnector db("APPL_DB", 0);
    auto runOurs = [&] {
        vobs::RedisPipeline pipe(&db, 128);
        auto t0 = Clock::now();
        for (int i = 0; i < n; i++) {
            vobs::RedisCommand c;
            c.format("HSET myhash element:%d %s", i % 100000, "xxx");
            pipe.push(c, REDIS_REPLY_INTEGER);
        }
        pipe.flush();
        return n / std::chrono::duration<double>(Clock::now() - t0).count();
    };
    auto runBase = [&] {
        std::string out = zuvex::testing::runCommand({"redis-benchmark", "-s", redis.socketPath(), "-t", "hset", "-P",
                                                      "128", "-n", std::to_string(n), "-c", "1", "-r", "100000", "-q"});
        std::smatch m;
        if (std::regex_search(out, m, std::regex(R"(HSET: ([0-9.]+) requests per second)"))) return std::stod(m[1]);
        std::printf("redis-benchmark output not understood: %s\n", out.c_str());
        return 0.0;
    };
    // Alternate on an emptied server and keep the best of each: the two
    // share one machine, so noise hits both, and the best of five rounds
    // is what each does when the machine lets it.
    double ours = 0, base = 0;
    for (int round = 0; round < 5; round++) {
        db.flushdb();
        ours = std::max(ours, runOurs());
        db.flushdb();
        base = std::max(base, runBase());
    }
    std::printf("vobs::RedisPipeline HSET: %.0f per second (%d commands, batch 128)\n", ours, n);
    std::printf("redis-benchmark -P 128 -c 1 -r 100000 HSET: %.0f per second\n", base);
    if (base <= 0) return 1;
    std::printf("ratio: %.2f\n", ours / base);
    return 0;
}
