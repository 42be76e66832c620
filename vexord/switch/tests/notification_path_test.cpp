/*
 * Runs notifications through the whole path, from the vendor library's callbacks to a receiver,
 * once over Redis and once over ZeroMQ. The receiver is set up first, then the producer, the path
 * and the switch; RIDs without a vendor object get VIDs before the processing thread starts. One
 * raised callback then fires fourteen kinds of notification, and the received messages are checked
 * for count, names, the expected VIDs and the absence of certain RIDs.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <vobs/util.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "RedisNotificationProducer.h"
#include "ZeroMQNotificationProducer.h"
#include "notification_fixture.h"

using vexord_test::NotificationTest;

namespace {

// A subscriber outside the process: redis-cli SUBSCRIBE on the channel.
class RedisCliSubscriber {
public:
    // Forks redis-cli with its standard output on a pipe, and collects the lines in a thread. That
    // thread starts last, in the constructor body, when all members it uses are already built.
    RedisCliSubscriber(const std::string& socket, const std::string& channel) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            // Standard output is now a duplicate of this descriptor, so the original is no longer
            // needed.
            close(fds[1]);
            // With --raw each element of a reply is printed on a line of its own, which the
            // counting in threes below relies on.
            execlp("redis-cli", "redis-cli", "-s", socket.c_str(), "--raw", "SUBSCRIBE", channel.c_str(), nullptr);
            // Reached only when exec fails. _exit leaves without running the exit handlers or
            // flushing the stdio buffers inherited from the test process.
            _exit(127);
        }
        // The parent must give up its write end; otherwise the reader would never see end of file
        // and the join in the destructor would hang.
        close(fds[1]);
        m_in = fdopen(fds[0], "r");
        m_reader = std::thread([this] { read(); });
    }

    ~RedisCliSubscriber() {
        // Ending the child closes the last write end of the pipe, which makes getline fail and the
        // reader return. Only after the join may the stream be closed, as the reader uses it until
        // then.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_reader.join();
        fclose(m_in);
    }

    // The confirmation is three lines: "subscribe", the channel and the subscription count. Redis
    // does not keep published messages for late subscribers, so nothing may be published before
    // this returns true.
    bool waitSubscribed() { return waitLines(3); }

    // Payloads of "message" replies, in arrival order.
    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (size_t i = 3; i + 2 < m_lines.size(); i += 3)
            if (m_lines[i] == "message") out.push_back(m_lines[i + 2]);
        return out;
    }

    bool waitMessages(size_t n) { return waitLines(3 + 3 * n); }

private:
    // Returns false if fewer than n lines have come within 10 seconds; lines already there count
    // at once.
    bool waitLines(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_lines.size() >= n; });
    }

    void read() {
        char* line = nullptr;
        size_t cap = 0;
        ssize_t len;
        // getline allocates and grows one buffer that is reused for each line, hence the single
        // free after the loop.
        while ((len = getline(&line, &cap, m_in)) > 0) {
            std::string s(line, static_cast<size_t>(len));
            if (!s.empty() && s.back() == '\n') s.pop_back();
            // Locked only after the line is read, so waiting for input never blocks messages() or
            // waitLines().
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(s);
            m_cv.notify_all();
        }
        free(line);
    }

    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

class ZmqPull {
public:
    // m_ctx is declared before m_sock and so is initialized first, as zmq_socket needs it. EXPECT
    // is used because ASSERT returns from the function, which a constructor does not allow.
    explicit ZmqPull(const std::string& endpoint) : m_ctx(zmq_ctx_new()), m_sock(zmq_socket(m_ctx, ZMQ_PULL)) {
        EXPECT_EQ(zmq_bind(m_sock, endpoint.c_str()), 0);
    }
    ~ZmqPull() {
        // The socket goes first: zmq_ctx_destroy blocks while a socket of the context is still
        // open.
        zmq_close(m_sock);
        zmq_ctx_destroy(m_ctx);
    }
    // An empty string means that nothing came within timeoutMs or that the receive failed.
    std::string recv(int timeoutMs) {
        zmq_setsockopt(m_sock, ZMQ_RCVTIMEO, &timeoutMs, sizeof(timeoutMs));
        std::vector<char> buf(65536);
        int n = zmq_recv(m_sock, buf.data(), buf.size(), 0);
        // zmq_recv returns the full message size even when it cut the message to fit. For a
        // message of 70000 bytes, min keeps the string to the 65536 that were stored.
        return n < 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(std::min<size_t>(n, buf.size())));
    }

private:
    void* m_ctx;
    void* m_sock;
};

enum class Transport { Redis, ZeroMQ };

}  // namespace

class NotificationPathTest : public NotificationTest, public ::testing::WithParamInterface<Transport> {};

// Every notification kind, raised on the vendor library's own thread,
// arrives at a subscriber outside the process exactly once, with VIDs.
TEST_P(NotificationPathTest, EveryKindReachesTheConsumerOnceWithVids) {
    // Declared before the pull socket and therefore destroyed after it, so the directory outlives
    // the endpoint bound in it.
    zuvex::testing::TempDir dir;
    std::string endpoint = "ipc://" + dir.path() + "/ntf";

    std::unique_ptr<RedisCliSubscriber> sub;
    std::unique_ptr<ZmqPull> pull;
    std::shared_ptr<vexord::NotificationProducerBase> producer;
    if (GetParam() == Transport::Redis) {
        sub = std::make_unique<RedisCliSubscriber>(redis().socketPath(), "NOTIFICATIONS");
        ASSERT_TRUE(sub->waitSubscribed());
        producer = std::make_shared<vexord::RedisNotificationProducer>("ASIC_DB");
    } else {
        pull = std::make_unique<ZmqPull>(endpoint);
        producer = std::make_shared<vexord::ZeroMQNotificationProducer>(endpoint);
    }
    buildPath(producer);
    sai_object_id_t sw = createSwitchWithNotifications();

    auto ports = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST);
    sai_object_id_t port = ports[0];
    sai_object_id_t queue = getList(SAI_OBJECT_TYPE_PORT, port, SAI_PORT_ATTR_QOS_QUEUE_LIST)[0];
    sai_object_id_t vlan = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID);
    sai_object_id_t vr = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
    sai_object_id_t bridge = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID);
    sai_object_id_t bridgePort = getList(SAI_OBJECT_TYPE_BRIDGE, bridge, SAI_BRIDGE_ATTR_PORT_LIST)[0];

    // Made-up RIDs with no object behind them in the vendor library. They must be registered
    // before the notifications are raised, or there would be no VID to publish.
    const sai_object_id_t bfdRid = 0x7e00000000000001, icmpRid = 0x7e00000000000002, twampRid = 0x7e00000000000003,
                          tamRid = 0x7e00000000000004;
    std::string bfdVid = sai_serialize_object_id(registerRid(SAI_OBJECT_TYPE_BFD_SESSION, bfdRid, 9001));
    std::string icmpVid = sai_serialize_object_id(registerRid(SAI_OBJECT_TYPE_ICMP_ECHO_SESSION, icmpRid, 9002));
    std::string twampVid = sai_serialize_object_id(registerRid(SAI_OBJECT_TYPE_TWAMP_SESSION, twampRid, 9003));
    std::string tamVid = sai_serialize_object_id(registerRid(SAI_OBJECT_TYPE_TAM_TEL_TYPE, tamRid, 9004));

    m_processor->startNotificationsProcessingThread();

    std::string swVid = vidOf(sw);
    // name -> texts its published data must hold
    std::map<std::string, std::vector<std::string>> expected = {
        {"switch_state_change", {swVid}},
        {"switch_shutdown_request", {swVid}},
        {"fdb_event", {swVid, vidOf(vlan), vidOf(bridgePort)}},
        {"nat_event", {swVid, vidOf(vr)}},
        {"port_state_change", {vidOf(port)}},
        {"port_host_tx_ready", {swVid, vidOf(port)}},
        {"switch_asic_sdk_health_event", {swVid}},
        {"queue_pfc_deadlock", {vidOf(queue)}},
        {"bfd_session_state_change", {bfdVid}},
        {"icmp_echo_session_state_change", {icmpVid}},
        {"twamp_session_event", {twampVid}},
        {"tam_tel_type_config_change", {tamVid}},
        {"ha_set_event", {sai_serialize_object_id(0x7e00000000000005)}},
        {"ha_scope_event", {sai_serialize_object_id(0x7e00000000000006)}},
    };
    // RIDs that must not leak out.
    std::vector<std::string> rids = {sai_serialize_object_id(sw), sai_serialize_object_id(port),
                                     sai_serialize_object_id(queue), sai_serialize_object_id(bfdRid)};

    // Captures by value because the callback runs on the vendor library's thread. The records it
    // passes are locals of the callback, so the handler has to take what it needs before each call
    // returns.
    ASSERT_TRUE(saistub::raiseNotification(sw, [=](const sai_switch_notifications_t& n) {
        n.on_switch_state_change(sw, SAI_SWITCH_OPER_STATUS_UP);
        n.on_switch_shutdown_request(sw);

        // The bridge port RID sits in the attribute list and the VLAN RID in the entry itself; the
        // expected texts cover the translation of both.
        sai_attribute_t attrs[2] = {};
        attrs[0].id = SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID;
        attrs[0].value.oid = bridgePort;
        attrs[1].id = SAI_FDB_ENTRY_ATTR_TYPE;
        attrs[1].value.s32 = SAI_FDB_ENTRY_TYPE_DYNAMIC;
        sai_fdb_event_notification_data_t fdb{};
        fdb.event_type = SAI_FDB_EVENT_LEARNED;
        fdb.fdb_entry.switch_id = sw;
        fdb.fdb_entry.bv_id = vlan;
        const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x00, 0x53, 0x01};
        memcpy(fdb.fdb_entry.mac_address, mac, 6);
        fdb.attr_count = 2;
        fdb.attr = attrs;
        n.on_fdb_event(1, &fdb);

        sai_nat_event_notification_data_t nat{};
        nat.event_type = SAI_NAT_EVENT_AGED;
        nat.nat_entry.switch_id = sw;
        nat.nat_entry.vr_id = vr;
        n.on_nat_event(1, &nat);

        sai_port_oper_status_notification_t ps{};
        ps.port_id = port;
        ps.port_state = SAI_PORT_OPER_STATUS_UP;
        n.on_port_state_change(1, &ps);

        n.on_port_host_tx_ready(sw, port, SAI_PORT_HOST_TX_READY_STATUS_READY);

        uint8_t text[] = {'o', 'k'};
        sai_timespec_t ts{};
        ts.tv_sec = 1;
        sai_switch_health_data_t hd{};
        n.on_switch_asic_sdk_health_event(sw, SAI_SWITCH_ASIC_SDK_HEALTH_SEVERITY_NOTICE, ts,
                                          SAI_SWITCH_ASIC_SDK_HEALTH_CATEGORY_SW, hd, sai_u8_list_t{2, text});

        sai_queue_deadlock_notification_data_t qd{};
        qd.queue_id = queue;
        qd.event = SAI_QUEUE_PFC_DEADLOCK_EVENT_TYPE_DETECTED;
        n.on_queue_pfc_deadlock(1, &qd);

        sai_bfd_session_state_notification_t bfd{};
        bfd.bfd_session_id = bfdRid;
        bfd.session_state = SAI_BFD_SESSION_STATE_UP;
        n.on_bfd_session_state_change(1, &bfd);

        sai_icmp_echo_session_state_notification_t icmp{};
        icmp.icmp_echo_session_id = icmpRid;
        n.on_icmp_echo_session_state_change(1, &icmp);

        sai_twamp_session_event_notification_data_t tw{};
        tw.twamp_session_id = twampRid;
        n.on_twamp_session_event(1, &tw);

        n.on_tam_tel_type_config_change(tamRid);

        sai_ha_set_event_data_t hs{};
        // Never registered with the translator: the expected text for this kind, as for the HA
        // scope below, is the same ID unchanged.
        hs.ha_set_id = 0x7e00000000000005;
        n.on_ha_set_event(1, &hs);

        sai_ha_scope_event_data_t hsc{};
        hsc.ha_scope_id = 0x7e00000000000006;
        n.on_ha_scope_event(1, &hsc);
    }));

    std::vector<std::pair<std::string, std::string>> got;
    if (sub) {
        // For 14 kinds this waits for 3 + 3 * 14 = 45 lines. On failure the number of messages
        // that did arrive is printed.
        ASSERT_TRUE(sub->waitMessages(expected.size())) << sub->messages().size();
        // Nothing more arrives: each kind once.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const auto& m : sub->messages()) {
            std::vector<vobs::FieldValueTuple> fvs;
            vobs::JSon::readJson(m, fvs);
            // Each message is expected to hold a single pair, the notification name and its
            // serialized data, with no further field values.
            ASSERT_EQ(fvs.size(), 1u) << m;
            got.push_back(fvs[0]);
        }
    } else {
        // Each receive has its own limit of 10 seconds, and the first one to come back empty ends
        // the test.
        for (size_t i = 0; i < expected.size(); i++) {
            std::string m = pull->recv(10000);
            ASSERT_FALSE(m.empty()) << "only " << i << " messages";
            std::vector<vobs::FieldValueTuple> fvs;
            vobs::JSon::readJson(m, fvs);
            ASSERT_EQ(fvs.size(), 1u) << m;
            got.push_back(fvs[0]);
        }
        // A duplicate would show up here as a fifteenth message.
        EXPECT_EQ(pull->recv(300), "");
    }

    // Equal counts, known names and no name seen twice together prove that each expected kind
    // arrived exactly once.
    ASSERT_EQ(got.size(), expected.size());
    std::set<std::string> names;
    for (const auto& m : got) {
        SCOPED_TRACE(m.first + " " + m.second);
        // Also guards the expected[...] lookup below, which would insert an empty list for an
        // unknown name and so check nothing.
        ASSERT_TRUE(expected.count(m.first));
        EXPECT_TRUE(names.insert(m.first).second) << "twice";
        for (const auto& text : expected[m.first]) EXPECT_NE(m.second.find(text), std::string::npos) << text;
        for (const auto& rid : rids) EXPECT_EQ(m.second.find(rid), std::string::npos) << rid;
    }
}

// The lambda gives each instance a readable name; GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Transports, NotificationPathTest, ::testing::Values(Transport::Redis, Transport::ZeroMQ),
                         [](const auto& info) { return info.param == Transport::Redis ? "Redis" : "ZeroMQ"; });
