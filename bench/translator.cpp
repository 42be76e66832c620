// VirtualOidTranslator::translateRidToVid costs: a hit in the local cache
// beside a bare unordered_map lookup, and a miss answered by "RIDTOVID"
// (such answers are not cached, so every call asks Redis) beside a raw
// hiredis HGET of the same field on the same private server.
#include "RedisClient.h"
#include "VendorSai.h"
#include "VirtualOidTranslator.h"

#include <brontel/RedisVidIndexGenerator.h>
#include <brontel/VirtualObjectIdManager.h>
#include <sai_serialize.h>
#include <vobs/dbconnector.h>
#include <zuvex/testing/redis_fixture.h>

#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

using Clock = std::chrono::steady_clock;
using brontel::VirtualObjectIdManager;

namespace {

// Nanoseconds per call of fn over n calls; the best of three rounds.
template <typename Fn>
double costNs(int n, Fn&& fn) {
    double best = 1e30;
    for (int round = 0; round < 3; round++) {
        auto t0 = Clock::now();
        for (int i = 0; i < n; i++) fn(i);
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n);
    }
    return best;
}

volatile sai_object_id_t g_sink;

}  // namespace

int main(int argc, char** argv) {
    const int hits = argc > 1 ? std::atoi(argv[1]) : 2000000;
    const int misses = argc > 2 ? std::atoi(argv[2]) : 50000;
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

    double hitNs = costNs(hits, [&](int i) { g_sink = translator.translateRidToVid(cachedRids[i % keys], switchVid); });
    double mapNs = costNs(hits, [&](int i) { g_sink = bare.find(cachedRids[i % keys])->second; });

    double missNs =
        costNs(misses, [&](int i) { g_sink = translator.translateRidToVid(storedRids[i % keys], switchVid); });
    redisContext* raw = redisConnectUnix(redis.socketPath().c_str());
    if (raw == nullptr || raw->err) {
        std::printf("cannot connect to %s\n", redis.socketPath().c_str());
        return 1;
    }
    redisReply* sel = static_cast<redisReply*>(redisCommand(raw, "SELECT %d", db->getDbId()));
    freeReplyObject(sel);
    double hgetNs = costNs(misses, [&](int i) {
        redisReply* r =
            static_cast<redisReply*>(redisCommand(raw, "HGET RIDTOVID %s", storedRidTexts[i % keys].c_str()));
        if (r == nullptr || r->type != REDIS_REPLY_STRING) {
            std::printf("raw HGET failed\n");
            std::exit(1);
        }
        freeReplyObject(r);
    });
    redisFree(raw);

    std::printf("translator hit (local cache): %.1f ns per call (%d calls)\n", hitNs, hits);
    std::printf("bare unordered_map lookup: %.1f ns per call\n", mapNs);
    std::printf("hit ratio: %.3f\n", mapNs / hitNs);
    std::printf("translator miss (one HGET of RIDTOVID): %.1f ns per call (%d calls)\n", missNs, misses);
    std::printf("raw hiredis HGET RIDTOVID: %.1f ns per call\n", hgetNs);
    std::printf("miss ratio: %.3f\n", hgetNs / missNs);
    // The headline figure is the miss path: the translator's cost that
    // matters at scale is its database round trip.
    std::printf("ratio: %.3f\n", hgetNs / missNs);
    return 0;
}
