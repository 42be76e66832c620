// FDB-learned events per second through a running Vexord, per event:
//   ours: the vendor library's notification thread raises it; trampoline,
//     handler, queue and processor translate its RIDs to VIDs and write the
//     stored row (two HSETs pipelined, one round trip), then PUBLISH the
//     message on "NOTIFICATIONS" (one round trip), read by a subscriber.
//   floor: one hiredis client sends the same two HSETs of the same row
//     pipelined in one round trip, then the PUBLISH of the same message in
//     one more, read by the same kind of subscriber: the same Redis work
//     with the same batching, without the synchroniser.
// Both sides' Redis commands per event are read from the server's own
// statistics and printed. Rounds alternate and the figure is the median of
// the pairs' ratios, as the machine may be loaded.
#include <hiredis/hiredis.h>

#include <brontel/Channel.h>
#include <brontel/VirtualObjectIdManager.h>
#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <saistub/control.h>
#include <vobs/dbconnector.h>
#include <vobs/logger.h>
#include <vobs/util.h>
#include <zuvex/testing/redis_fixture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "best_of.h"
#include "redis_commandstats.h"
#include "report.h"
#include "running_vexord.h"

using Clock = std::chrono::steady_clock;

namespace {

// Counts messages on a channel on a connection of its own.
class Subscriber {
public:
    Subscriber(const std::string& socket, const std::string& channel) {
        m_ctx = redisConnectUnix(socket.c_str());
        if (!m_ctx || m_ctx->err) throw std::runtime_error("subscriber connect");
        freeReplyObject(redisCommand(m_ctx, "SUBSCRIBE %s", channel.c_str()));
        m_thread = std::thread([this] {
            void* reply = nullptr;
            while (redisGetReply(m_ctx, &reply) == REDIS_OK) {
                freeReplyObject(reply);
                if (++m_count == m_stopAt) break;
            }
        });
    }
    ~Subscriber() {
        m_thread.join();
        redisFree(m_ctx);
    }
    void expect(uint64_t n) { m_stopAt = n; }
    bool wait(uint64_t n, std::chrono::seconds timeout) {
        auto end = Clock::now() + timeout;
        while (m_count < n) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

private:
    redisContext* m_ctx = nullptr;
    std::thread m_thread;
    std::atomic<uint64_t> m_count{0};
    std::atomic<uint64_t> m_stopAt{0};
};

sai_fdb_event_notification_data_t learned(sai_object_id_t sw, sai_object_id_t bv, uint32_t i, sai_attribute_t* attr) {
    sai_fdb_event_notification_data_t e{};
    e.event_type = SAI_FDB_EVENT_LEARNED;
    e.fdb_entry.switch_id = sw;
    e.fdb_entry.bv_id = bv;
    const uint8_t mac[6] = {0x02, 0x00, uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
    memcpy(e.fdb_entry.mac_address, mac, 6);
    e.attr_count = 1;
    e.attr = attr;
    return e;
}

void check(redisReply* r) {
    if (r == nullptr || r->type == REDIS_REPLY_ERROR) {
        std::fprintf(stderr, "redis error: %s\n", r ? r->str : "no reply");
        std::exit(1);
    }
    freeReplyObject(r);
}

sai_object_id_t oidOf(const std::string& text) {
    sai_object_id_t id = SAI_NULL_OBJECT_ID;
    sai_deserialize_object_id(text, id);
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 5000;
    const int rounds = 7;
    if (!bench::privateRun()) std::printf("note: no private mount namespace, the MDIO server stays idle\n");
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_WARN);
    zuvex::testing::RedisServer redis;
    bench::RunningVexord vexord;

    // The switch, with FDB events on, through the request channel.
    brontel::RedisChannel client("ASIC_DB");
    sai_object_id_t switchVid = brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 0, 0, 0);
    std::string swKey = "SAI_OBJECT_TYPE_SWITCH:" + sai_serialize_object_id(switchVid);
    vobs::KeyOpFieldsValuesTuple kco;
    auto get = [&](const std::string& key, const std::string& attr, const std::string& value) {
        client.set(key, {{attr, value}}, "get");
        if (client.wait("getresponse", kco) != SAI_STATUS_SUCCESS) throw std::runtime_error("get " + attr);
        return vobs::kfvFieldsValues(kco).at(0).second;
    };
    client.set(swKey, {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}, {"SAI_SWITCH_ATTR_FDB_EVENT_NOTIFY", "ptr:0x1"}},
               "create");
    if (client.wait("getresponse", kco) != SAI_STATUS_SUCCESS) return 1;
    sai_object_id_t vlanVid = oidOf(get(swKey, "SAI_SWITCH_ATTR_DEFAULT_VLAN_ID", "oid:0x0"));
    std::string bridge = get(swKey, "SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID", "oid:0x0");
    std::string ports = get("SAI_OBJECT_TYPE_BRIDGE:" + bridge, "SAI_BRIDGE_ATTR_PORT_LIST", "8:null");
    sai_object_id_t bridgePortVid = oidOf(vobs::tokenize(ports.substr(ports.find(':') + 1), ',').at(0));

    vobs::DBConnector db("ASIC_DB", 0);
    auto ridOf = [&](sai_object_id_t vid) { return oidOf(*db.hget("VIDTORID", sai_serialize_object_id(vid))); };
    sai_object_id_t switchRid = ridOf(switchVid), vlanRid = ridOf(vlanVid);
    sai_attribute_t bp{};
    bp.id = SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID;
    bp.value.oid = ridOf(bridgePortVid);

    // Ours: n events raised on the vendor thread, timed until all arrived;
    // each round learns new MACs.
    std::string oursCommands;
    uint32_t nextMac = 0;
    auto runOurs = [&] {
        Subscriber sub(redis.socketPath(), "NOTIFICATIONS");
        sub.expect(n);
        auto before = bench::commandStats(redis.socketPath());
        auto t0 = Clock::now();
        for (uint32_t i = 0; i < n; i++)
            saistub::raiseFdbEvent(switchRid, {learned(switchRid, vlanRid, nextMac++, &bp)});
        if (!sub.wait(n, std::chrono::seconds(60))) {
            std::fprintf(stderr, "not all notifications arrived\n");
            std::exit(1);
        }
        double rate = n / std::chrono::duration<double>(Clock::now() - t0).count();
        oursCommands = bench::commandsPer(before, bench::commandStats(redis.socketPath()), n);
        return rate;
    };

    // The floor: the same messages and the same stored rows (with VIDs),
    // batched as the synchroniser sends them.
    struct Event {
        std::string key, message;
        std::vector<mervash::FieldValue> pairs;
    };
    // Each round writes rows of its own, as ours learns new MACs each round.
    std::vector<Event> events;
    events.reserve(size_t(n) * rounds);
    sai_attribute_t bpVid = bp;
    bpVid.value.oid = bridgePortVid;
    for (uint32_t i = 0; i < n * uint32_t(rounds); i++) {
        auto e = learned(switchVid, vlanVid, 0x80000000u + i, &bpVid);
        sai_object_meta_key_t mk{};
        mk.objecttype = SAI_OBJECT_TYPE_FDB_ENTRY;
        mk.objectkey.key.fdb_entry = e.fdb_entry;
        Event ev;
        ev.key = "ASIC_STATE:" + sai_serialize_object_meta_key(mk);
        ev.pairs = mervash::SaiAttributeList::serialize_attr_list(SAI_OBJECT_TYPE_FDB_ENTRY, 1, &bpVid, false);
        ev.pairs.emplace_back("SAI_FDB_ENTRY_ATTR_TYPE", "SAI_FDB_ENTRY_TYPE_DYNAMIC");
        ev.message = vobs::JSon::buildJson({{"fdb_event", sai_serialize_fdb_event_ntf(1, &e)}});
        events.push_back(std::move(ev));
    }
    std::string baseCommands;
    int baseRound = 0;
    redisContext* c = redisConnectUnix(redis.socketPath().c_str());
    if (c == nullptr || c->err) return 1;
    check(static_cast<redisReply*>(redisCommand(c, "SELECT %d", zuvex::testing::RedisServer::dbIndex("ASIC_DB"))));
    auto runBase = [&] {
        Subscriber sub(redis.socketPath(), "NOTIFICATIONS");
        sub.expect(n);
        auto before = bench::commandStats(redis.socketPath());
        auto t0 = Clock::now();
        for (uint32_t i = 0; i < n; i++) {
            const Event& ev = events[size_t(baseRound) * n + i];
            for (const auto& fv : ev.pairs)
                redisAppendCommand(c, "HSET %s %s %s", ev.key.c_str(), fv.first.c_str(), fv.second.c_str());
            for (size_t k = 0; k < ev.pairs.size(); k++) {
                void* reply = nullptr;
                if (redisGetReply(c, &reply) != REDIS_OK) check(nullptr);
                check(static_cast<redisReply*>(reply));
            }
            check(static_cast<redisReply*>(
                redisCommand(c, "PUBLISH NOTIFICATIONS %b", ev.message.data(), ev.message.size())));
        }
        if (!sub.wait(n, std::chrono::seconds(60))) std::exit(1);
        baseRound++;
        double rate = n / std::chrono::duration<double>(Clock::now() - t0).count();
        baseCommands = bench::commandsPer(before, bench::commandStats(redis.socketPath()), n);
        return rate;
    };

    auto paired = bench::medianOfPairs(rounds, runOurs, runBase);
    redisFree(c);

    vexord.stop();

    std::printf("fdb_event notifications: %u per round, %d alternating rounds, medians (the machine may be loaded)\n",
                n, rounds);
    std::printf(
        "ours: vendor thread -> handler -> queue -> processor (RID->VID, 2 HSETs in one round trip,\n"
        "  PUBLISH in one more) -> subscriber: %.0f events/s\n",
        paired.ours);
    std::printf("  Redis commands per event: %s\n", oursCommands.c_str());
    std::printf(
        "floor: one hiredis client, the same 2 HSETs pipelined in one round trip, then the same PUBLISH\n"
        "  in one more -> subscriber: %.0f events/s\n",
        paired.base);
    std::printf("  Redis commands per event: %s\n", baseCommands.c_str());
    if (paired.base <= 0) return 1;
    bench::report("", bench::text("%.0f events/s through Vexord", paired.ours),
                  bench::text("%.0f events/s, same HSETs and PUBLISH, same batching", paired.base), ">= 0.7",
                  paired.ratio);
    return 0;
}
