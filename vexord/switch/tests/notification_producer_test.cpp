/*
 * Checks two notification producers from the outside by receiving what they send. The Redis one is
 * read back through a real consumer on the expected channel, the ZeroMQ one through a PULL socket
 * bound in a temporary directory. In the delivery tests the receiver is set up before the producer
 * sends. The remaining tests cover the failure side, where both a bad endpoint and an absent peer
 * must surface as std::runtime_error with a recognisable message.
 */
#include <gtest/gtest.h>
#include <zmq.h>

#include <vobs/table.h>
#include <vobs/util.h>
#include <zuvex/testing/redis_fixture.h>
#include <chrono>
#include <memory>
#include <thread>

#include "RedisNotificationProducer.h"
#include "ZeroMQNotificationProducer.h"

using vexord::RedisNotificationProducer;
using vexord::ZeroMQNotificationProducer;
using zuvex::testing::RedisTest;
using zuvex::testing::TempDir;

namespace {

// A PULL socket bound to an ipc endpoint in a temp dir.
class Pull {
public:
    explicit Pull(const std::string& endpoint) : m_ctx(zmq_ctx_new()), m_sock(zmq_socket(m_ctx, ZMQ_PULL)) {
        int timeout = 5000;
        zmq_setsockopt(m_sock, ZMQ_RCVTIMEO, &timeout, sizeof(timeout));
        // A failed bind is recorded but does not end the test, because gtest's ASSERT macros
        // cannot be used in a constructor.
        EXPECT_EQ(zmq_bind(m_sock, endpoint.c_str()), 0) << zmq_strerror(zmq_errno());
    }
    // The socket has to be closed first: zmq_ctx_destroy blocks while the context still has an
    // open socket.
    ~Pull() {
        zmq_close(m_sock);
        zmq_ctx_destroy(m_ctx);
    }
    // Empty on time-out.
    std::string recv(int timeoutMs = 5000) {
        zmq_setsockopt(m_sock, ZMQ_RCVTIMEO, &timeoutMs, sizeof(timeoutMs));
        char buf[4096];
        int n = zmq_recv(m_sock, buf, sizeof(buf), 0);
        return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
    }

private:
    // Declared before m_sock because members are initialised in this order and the socket is
    // created from the context.
    void* m_ctx;
    void* m_sock;
};

}  // namespace

class RedisNotificationProducerTest : public RedisTest {};

TEST_F(RedisNotificationProducerTest, ChannelFollowsTheDatabaseName) {
    struct Case {
        const char* db;
        const char* channel;
    };
    // ASIC_DB uses the bare channel name, while APPL_DB gets its own name as a prefix.
    for (const Case& c : {Case{"ASIC_DB", "NOTIFICATIONS"}, Case{"APPL_DB", "APPL_DB_NOTIFICATIONS"}}) {
        SCOPED_TRACE(c.db);
        vobs::DBConnector db(c.db, 0);
        vobs::NotificationConsumer consumer(&db, c.channel);

        RedisNotificationProducer producer(c.db);
        producer.send("fdb_event", "[{\"x\":1}]", {});

        vobs::Select sel;
        sel.addSelectable(&consumer);
        vobs::Selectable* got = nullptr;
        ASSERT_EQ(sel.select(&got, 5000), vobs::Select::OBJECT);

        std::string op, data;
        std::vector<vobs::FieldValueTuple> values;
        consumer.pop(op, data, values);
        EXPECT_EQ(op, "fdb_event");
        EXPECT_EQ(data, "[{\"x\":1}]");
        EXPECT_TRUE(values.empty());
    }
}

TEST(ZeroMQNotificationProducer, SendsNameAndDataAsTheFirstPair) {
    TempDir dir;
    std::string endpoint = "ipc://" + dir.path() + "/ntf";
    Pull pull(endpoint);
    ZeroMQNotificationProducer producer(endpoint);

    producer.send("port_state_change", "[{\"port_id\":\"oid:0x1\"}]", {});
    producer.send("switch_shutdown_request", "{}", {{"f", "v"}});

    std::vector<vobs::FieldValueTuple> fvs;
    vobs::JSon::readJson(pull.recv(), fvs);
    ASSERT_EQ(fvs.size(), 1u);
    EXPECT_EQ(fvs[0], vobs::FieldValueTuple("port_state_change", "[{\"port_id\":\"oid:0x1\"}]"));

    // The same vector is used again, so a size of 2 also shows that readJson replaces the old
    // content; appending would give 3.
    vobs::JSon::readJson(pull.recv(), fvs);
    ASSERT_EQ(fvs.size(), 2u);
    EXPECT_EQ(fvs[0].first, "switch_shutdown_request");
    EXPECT_EQ(fvs[1], vobs::FieldValueTuple("f", "v"));

    // Two sends must give exactly two messages. The short wait keeps this check from costing the
    // full 5 seconds.
    EXPECT_EQ(pull.recv(100), "");
}

TEST(ZeroMQNotificationProducer, BadEndpointFailsConstructionNamingIt) {
    try {
        ZeroMQNotificationProducer producer("nosuch://endpoint");
        FAIL() << "connected to a bogus endpoint";
    } catch (const std::runtime_error& e) {
        std::string what = e.what();
        // The error number after the prefix may vary, so the text is matched up to that point.
        EXPECT_NE(what.find("failed to open zmq ntf endpoint nosuch://endpoint, zmqerrno: "), std::string::npos)
            << what;
    }
}

TEST(ZeroMQNotificationProducer, MissingConsumerIsASendErrorNotAStall) {
    TempDir dir;
    auto start = std::chrono::steady_clock::now();
    {
        ZeroMQNotificationProducer producer("ipc://" + dir.path() + "/nobody", 50);
        bool failed = false;
        // The socket queues up to its high-water mark, then must time out.
        for (int i = 0; i < 5000 && !failed; i++) {
            try {
                producer.send("fdb_event", "x", {});
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("zmq_send failed, zmqerrno: "), std::string::npos);
                failed = true;
            }
        }
        // The loop gives up after 5000 sends, so a producer that never reports an error fails here
        // instead of looping on. The inner block then ends the producer's life before the elapsed
        // time is taken.
        EXPECT_TRUE(failed);
    }
    // Destruction with unsent messages does not hang either.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
