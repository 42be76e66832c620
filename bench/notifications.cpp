// FDB-learned events per second from the vendor library's notification
// thread, through the trampolines, handler, queue, processor (translation
// and ASIC state write) and the database producer, to a subscriber on
// "NOTIFICATIONS"; beside a bare hiredis PUBLISH loop of the same messages
// to the same kind of subscriber on the same private server.
#include "NotificationHandler.h"
#include "NotificationProcessor.h"
#include "RedisClient.h"
#include "RedisNotificationProducer.h"
#include "SaiSwitch.h"
#include "ServiceMethodTable.h"
#include "SwitchNotifications.h"
#include "VendorSai.h"
#include "VendorSaiOptions.h"
#include "VirtualOidTranslator.h"

#include <brontel/RedisVidIndexGenerator.h>
#include <brontel/SwitchConfigContainer.h>
#include <brontel/VirtualObjectIdManager.h>
#include <hiredis/hiredis.h>
#include <sai_serialize.h>
#include <saistub/control.h>
#include <vobs/logger.h>
#include <vobs/util.h>
#include <zuvex/testing/redis_fixture.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// Counts messages on a channel on a connection of its own.
class Subscriber {
public:
    Subscriber(const std::string& socket, const std::string& channel) {
        m_ctx = redisConnectUnix(socket.c_str());
        if (!m_ctx || m_ctx->err) throw std::runtime_error("subscriber connect");
        redisReply* r = static_cast<redisReply*>(redisCommand(m_ctx, "SUBSCRIBE %s", channel.c_str()));
        freeReplyObject(r);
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
    // Waits until n messages arrived; false after the time-out.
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

}  // namespace

int main(int argc, char** argv) {
    const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 20000;
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_WARN);

    zuvex::testing::RedisServer redis;
    setenv("VOBS_LUA_DIR", VEXORD_LUA_DIR, 1);

    std::map<std::string, std::string> profile = {{"SAI_NUM_PORTS", "4"}};
    vexord::ServiceMethodTable table;
    table.profileGetValue = [&](sai_switch_profile_id_t, const char* v) -> const char* {
        auto it = v ? profile.find(v) : profile.end();
        return it == profile.end() ? nullptr : it->second.c_str();
    };
    table.profileGetNextValue = [](sai_switch_profile_id_t, const char**, const char**) { return -1; };

    auto sai = std::make_shared<vexord::VendorSai>();
    sai->setOptions("vok", std::make_shared<vexord::VendorSaiOptions>());
    if (sai->apiInitialize(0, table.getServiceMethodTable()) != SAI_STATUS_SUCCESS) return 1;

    auto db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
    auto client = std::make_shared<vexord::RedisClient>(db);
    auto mgr = std::make_shared<brontel::VirtualObjectIdManager>(
        0, std::make_shared<brontel::SwitchConfigContainer>(),
        std::make_shared<brontel::RedisVidIndexGenerator>(db, "VIDCOUNTER"));
    auto translator = std::make_shared<vexord::VirtualOidTranslator>(client, mgr, sai);

    std::mutex syncMutex;
    std::shared_ptr<vexord::NotificationProcessor> processor;
    processor =
        std::make_shared<vexord::NotificationProcessor>(std::make_shared<vexord::RedisNotificationProducer>("ASIC_DB"),
                                                        client, [&](const vexord::NotificationItem& item) {
                                                            std::lock_guard<std::mutex> lock(syncMutex);
                                                            processor->syncProcessNotification(item);
                                                        });
    processor->m_translator = translator;
    auto handler = std::make_shared<vexord::NotificationHandler>(processor, SAI_API_VERSION);
    vexord::SwitchNotifications sn;
    sn.onFdbEvent = [handler](uint32_t c, const sai_fdb_event_notification_data_t* d) { handler->onFdbEvent(c, d); };
    handler->setSwitchNotifications(sn.getSwitchNotifications());

    sai_attribute_t attrs[2] = {};
    attrs[0].id = SAI_SWITCH_ATTR_INIT_SWITCH;
    attrs[0].value.booldata = true;
    attrs[1].id = SAI_SWITCH_ATTR_FDB_EVENT_NOTIFY;
    handler->updateNotificationsPointers(2, attrs);
    sai_object_id_t sw = SAI_NULL_OBJECT_ID;
    if (sai->create(SAI_OBJECT_TYPE_SWITCH, &sw, SAI_NULL_OBJECT_ID, 2, attrs) != SAI_STATUS_SUCCESS) return 1;
    sai_object_id_t switchVid = brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 0, 0, 0);
    translator->insertRidAndVid(sw, switchVid);
    vexord::SaiSwitch model(switchVid, sw, client, translator, sai, false);

    sai_attribute_t a{};
    a.id = SAI_SWITCH_ATTR_DEFAULT_VLAN_ID;
    sai->get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &a);
    sai_object_id_t vlan = a.value.oid;
    a.id = SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID;
    sai->get(SAI_OBJECT_TYPE_SWITCH, sw, 1, &a);
    sai_object_id_t ports[8];
    sai_attribute_t pl{};
    pl.id = SAI_BRIDGE_ATTR_PORT_LIST;
    pl.value.objlist.count = 8;
    pl.value.objlist.list = ports;
    sai->get(SAI_OBJECT_TYPE_BRIDGE, a.value.oid, 1, &pl);
    sai_attribute_t bp{};
    bp.id = SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID;
    bp.value.oid = ports[0];

    processor->startNotificationsProcessingThread();

    // Ours: raise n events on the vendor thread, time until all arrived.
    double oursRate = 0;
    {
        Subscriber sub(redis.socketPath(), "NOTIFICATIONS");
        sub.expect(n);
        auto t0 = Clock::now();
        for (uint32_t i = 0; i < n; i++) saistub::raiseFdbEvent(sw, {learned(sw, vlan, i, &bp)});
        if (!sub.wait(n, std::chrono::seconds(60))) {
            fprintf(stderr, "not all notifications arrived\n");
            return 1;
        }
        oursRate = n / std::chrono::duration<double>(Clock::now() - t0).count();
    }
    processor->stopNotificationsProcessingThread();

    // Baseline: the same published messages (with VIDs) in a bare loop.
    std::vector<std::string> messages;
    messages.reserve(n);
    sai_object_id_t vlanVid = client->getVidForRid(vlan);
    sai_attribute_t bpVid = bp;
    bpVid.value.oid = client->getVidForRid(ports[0]);
    for (uint32_t i = 0; i < n; i++) {
        auto e = learned(switchVid, vlanVid, i, &bpVid);
        messages.push_back(vobs::JSon::buildJson({{"fdb_event", sai_serialize_fdb_event_ntf(1, &e)}}));
    }
    double baseRate = 0;
    {
        Subscriber sub(redis.socketPath(), "NOTIFICATIONS");
        sub.expect(n);
        redisContext* pub = redisConnectUnix(redis.socketPath().c_str());
        auto t0 = Clock::now();
        for (const auto& m : messages) {
            redisReply* r =
                static_cast<redisReply*>(redisCommand(pub, "PUBLISH %s %b", "NOTIFICATIONS", m.data(), m.size()));
            freeReplyObject(r);
        }
        if (!sub.wait(n, std::chrono::seconds(60))) return 1;
        baseRate = n / std::chrono::duration<double>(Clock::now() - t0).count();
        redisFree(pub);
    }

    printf("fdb_event notifications: %u\n", n);
    printf("vexord (vendor thread -> subscriber, with ASIC state write): %.0f events/s\n", oursRate);
    printf("baseline (bare hiredis PUBLISH loop, same messages):        %.0f events/s\n", baseRate);
    printf("ratio: %.3f\n", oursRate / baseRate);
    return 0;
}
