// VirtualOidTranslator::translateRidToVid costs, two judged figures:
//   hit: ours looks a known RID up in the translator's local cache (the
//     lock-free read checked against its write sequence, the VID back; a
//     read that raced a writer would take the lock); the floor is a bare
//     unordered_map find of the same RIDs, the least any cache can do.
//     Goal: >= 0.5 of the bare lookup's rate.
//   miss (the last line): ours asks "RIDTOVID" for a RID only the database
//     knows (such answers are not cached, so every call asks Redis: one
//     HGET round trip, the reply parsed back to a VID); the floor is a raw
//     hiredis HGET of the same field on the same private server.
// Each figure's two sides run alternately in rounds and the ratio is the
// median of the pairs' ratios, as the machine may be loaded.
#include "RedisClient.h"
#include "VendorSai.h"
#include "VirtualOidTranslator.h"

#include <brontel/RedisVidIndexGenerator.h>
#include <brontel/VirtualObjectIdManager.h>
#include <sai_serialize.h>
#include <vobs/dbconnector.h>
#include <zuvex/testing/redis_fixture.h>

#include <hiredis/hiredis.h>

#include "best_of.h"
#include "report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

using Clock = std::chrono::steady_clock;
using brontel::VirtualObjectIdManager;

namespace {

constexpr int kRounds = 9;

// Calls per second of fn over n calls.
template <typename Fn>
double callRate(int n, Fn&& fn) {
    auto t0 = Clock::now();
    for (int i = 0; i < n; i++) fn(i);
    return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

volatile sai_object_id_t g_sink;

}  // namespace

int main(int argc, char** argv) {
    const int hits = argc > 1 ? std::atoi(argv[1]) : 500000;
    const int misses = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int keys = 1024;
    zuvex::testing::RedisServer redis;
    setenv("VOBS_LUA_DIR", VEXORD_LUA_DIR, 1);

    auto db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
    auto client = std::make_shared<vexord::RedisClient>(db);
    auto manager =
        std::make_shared<VirtualObjectIdManager>(0, std::make_shared<brontel::SwitchConfigContainer>(),
                                                 std::make_shared<brontel::RedisVidIndexGenerator>(db, "VIDCOUNTER"));
    // Never initialised: every pair below is known, so no RID is asked about.
    auto sai = std::make_shared<vexord::VendorSai>();
    vexord::VirtualOidTranslator translator(client, manager, sai);

    const sai_object_id_t switchVid = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 0, 0, 0);
    std::vector<sai_object_id_t> cachedRids, storedRids;
    std::vector<std::string> storedRidTexts;
    std::unordered_map<sai_object_id_t, sai_object_id_t> bare;
    for (int i = 0; i < keys; i++) {
        sai_object_id_t vid = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_PORT, 0, 1 + i, 0);
        sai_object_id_t rid = 0x1000000000000 + i;
        translator.insertRidAndVid(rid, vid);
        bare[rid] = vid;
        cachedRids.push_back(rid);
        sai_object_id_t svid = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_QUEUE, 0, 1 + i, 0);
        sai_object_id_t srid = 0x2000000000000 + i;
        client->insertVidAndRid(svid, srid);
        storedRids.push_back(srid);
        storedRidTexts.push_back(sai_serialize_object_id(srid));
    }

    // The arguments are calls per side and round.
    const int hitRound = std::max(1, hits), missRound = std::max(1, misses);
    auto hit = bench::medianOfPairs(
        kRounds,
        [&] {
            return callRate(hitRound,
                            [&](int i) { g_sink = translator.translateRidToVid(cachedRids[i % keys], switchVid); });
        },
        [&] { return callRate(hitRound, [&](int i) { g_sink = bare.find(cachedRids[i % keys])->second; }); });

    redisContext* raw = redisConnectUnix(redis.socketPath().c_str());
    if (raw == nullptr || raw->err) {
        std::printf("cannot connect to %s\n", redis.socketPath().c_str());
        return 1;
    }
    redisReply* sel = static_cast<redisReply*>(redisCommand(raw, "SELECT %d", db->getDbId()));
    freeReplyObject(sel);
    auto miss = bench::medianOfPairs(
        kRounds,
        [&] {
            return callRate(missRound,
                            [&](int i) { g_sink = translator.translateRidToVid(storedRids[i % keys], switchVid); });
        },
        [&] {
            return callRate(missRound, [&](int i) {
                redisReply* r =
                    static_cast<redisReply*>(redisCommand(raw, "HGET RIDTOVID %s", storedRidTexts[i % keys].c_str()));
                if (r == nullptr || r->type != REDIS_REPLY_STRING) {
                    std::printf("raw HGET failed\n");
                    std::exit(1);
                }
                freeReplyObject(r);
            });
        });
    redisFree(raw);

    std::printf("%d alternating rounds per figure, medians (the machine may be loaded)\n", kRounds);
    std::printf("hit, ours: translateRidToVid of a cached RID (lock-free cache read): %.1f ns per call (%d calls)\n",
                1e9 / hit.ours, hitRound * kRounds);
    std::printf("hit, floor: bare unordered_map find of the same RIDs: %.1f ns per call\n", 1e9 / hit.base);
    std::printf(
        "miss, ours: translateRidToVid of a RID only RIDTOVID holds (one HGET, reply parsed): %.1f ns per call "
        "(%d calls)\n",
        1e9 / miss.ours, missRound * kRounds);
    std::printf("miss, floor: raw hiredis HGET RIDTOVID of the same field: %.1f ns per call\n", 1e9 / miss.base);
    bench::report("hit", bench::text("%.1f ns per cached translation", 1e9 / hit.ours),
                  bench::text("%.1f ns per bare unordered_map find", 1e9 / hit.base), ">= 0.5", hit.ratio);
    bench::report("", bench::text("%.0f ns per translation asking RIDTOVID", 1e9 / miss.ours),
                  bench::text("%.0f ns per raw hiredis HGET", 1e9 / miss.base), "none (none set by its issue)",
                  miss.ratio);
    return 0;
}
