// HSET throughput on the same private server, per command:
//   ours: vobs::RedisPipeline formats "HSET myhash element:<i> xxx" into its
//     buffer, sends every 128 commands in one write and reads and checks
//     the 128 replies.
//   floor: redis-benchmark's own pipelined HSET of the same shape (-P 128,
//     one client, random fields over 100,000), the server's tool for its
//     own ceiling.
// Rounds alternate on an emptied server and the figure is the median of
// the pairs' ratios, as the machine may be loaded.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "best_of.h"
#include "report.h"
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
    const int rounds = 7;
    auto paired = bench::medianOfPairs(
        rounds,
        [&] {
            db.flushdb();
            return runOurs();
        },
        [&] {
            db.flushdb();
            return runBase();
        });
    std::printf("%d commands per round, %d alternating rounds, medians (the machine may be loaded)\n", n, rounds);
    std::printf("ours: vobs::RedisPipeline HSET, batches of 128, replies read and checked: %.0f per second\n",
                paired.ours);
    std::printf("floor: redis-benchmark -P 128 -c 1 -r 100000 -t hset on the same socket: %.0f per second\n",
                paired.base);
    if (paired.base <= 0) return 1;
    bench::report("", bench::text("%.0f HSETs/s through RedisPipeline", paired.ours),
                  bench::text("%.0f HSETs/s redis-benchmark -P 128", paired.base), ">= 0.9", paired.ratio);
    return 0;
}
