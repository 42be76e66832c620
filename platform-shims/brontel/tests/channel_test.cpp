// Request channels: both sides in one process, over the real Redis fixture
// and real ZeroMQ sockets.
#include <brontel/Channel.h>
#include <brontel/RedisSelectableChannel.h>
#include <brontel/ZeroMQSelectableChannel.h>

#include <gtest/gtest.h>
#include <zuvex/testing/redis_fixture.h>
#include <zuvex/testing/syslog_capture.h>

#include <vobs/select.h>

#include <zmq.h>

#include <thread>

using brontel::RedisChannel;
using brontel::RedisSelectableChannel;
using brontel::ZeroMQChannel;
using brontel::ZeroMQSelectableChannel;
using vobs::KeyOpFieldsValuesTuple;
using zuvex::testing::SyslogCapture;
using zuvex::testing::TempDir;

namespace {

const std::string PORT_KEY = "SAI_OBJECT_TYPE_PORT:oid:0x1000000000001";

// Waits (bounded) until the selectable reports data, as the main loop would.
bool waitReadable(vobs::Selectable* s, int ms = 5000) {
    vobs::Select sel;
    sel.addSelectable(s);
    vobs::Selectable* got = nullptr;
    // A timeout or a select error gives false, just as a quiet channel does.
    return sel.select(&got, ms) == vobs::Select::OBJECT;
}

}  // namespace

class RedisChannelTest : public zuvex::testing::RedisTest {
protected:
    // The connector is made on first use, which is inside a test body and so after the fixture's
    // SetUp. Later calls share it.
    std::shared_ptr<vobs::DBConnector> db() {
        if (!m_db) m_db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
        return m_db;
    }
    // modify decides whether a pop also writes the request to the ASIC_STATE hashes. The "TEMP_"
    // prefix comes into play when a pop is called with initView true.
    std::unique_ptr<RedisSelectableChannel> server(bool modify) {
        return std::make_unique<RedisSelectableChannel>(db(), "ASIC_STATE", "GETRESPONSE", "TEMP_", modify);
    }
    std::string hgetall(const std::string& key) { return redis().cli(1, {"HGETALL", key}); }
    std::shared_ptr<vobs::DBConnector> m_db;
};

TEST_F(RedisChannelTest, AsyncRequestsSitInTheQueueAndThePopAppliesThem) {
    auto srv = server(true);
    RedisChannel client;
    // Each set pushes three list elements (key, fields, op), so these two requests make a queue
    // length of 6.
    client.set(PORT_KEY, {{"SAI_PORT_ATTR_ADMIN_STATE", "true"}}, "create");
    client.set("SAI_OBJECT_TYPE_LAG:oid:0x2000000000002", {}, "create");

    // queued, not yet applied
    EXPECT_EQ(redis().cli(1, {"LLEN", "ASIC_STATE_KEY_VALUE_OP_QUEUE"}), "6");
    EXPECT_EQ(hgetall("ASIC_STATE:" + PORT_KEY), "");

    ASSERT_TRUE(waitReadable(srv.get()));
    KeyOpFieldsValuesTuple kco;
    srv->pop(kco, false);
    EXPECT_EQ(vobs::kfvKey(kco), PORT_KEY);
    EXPECT_EQ(vobs::kfvOp(kco), "create");
    ASSERT_EQ(vobs::kfvFieldsValues(kco).size(), 1u);
    EXPECT_EQ(hgetall("ASIC_STATE:" + PORT_KEY), "SAI_PORT_ATTR_ADMIN_STATE\ntrue");
    // One request is still queued. empty() has to report it, so that a caller can go on popping
    // without a new wake-up.
    EXPECT_FALSE(srv->empty());

    srv->pop(kco, false);
    // A Redis hash cannot exist without a field, so an object created with no attributes is stored
    // with the placeholder pair NULL/NULL.
    EXPECT_EQ(hgetall("ASIC_STATE:SAI_OBJECT_TYPE_LAG:oid:0x2000000000002"), "NULL\nNULL");
    EXPECT_TRUE(srv->empty());
    // Popping an empty queue neither blocks nor throws; it hands back an empty key.
    srv->pop(kco, false);
    EXPECT_EQ(vobs::kfvKey(kco), "");
}

TEST_F(RedisChannelTest, StoredStateFollowsEveryKindOfRequest) {
    auto srv = server(true);
    RedisChannel client;
    struct Step {
        std::string key, op;
        std::vector<vobs::FieldValueTuple> values;
        bool initView;
    };
    // For the bulk operations the key names the type, each field is an object ID and each value
    // packs attributes as "C=1|D=2". The ":x" after the type in the bulkset key has no effect on
    // the hash that is updated. The get step carries A=0 and must leave the stored A at 1.
    const std::vector<Step> steps = {
        {PORT_KEY, "create", {{"A", "1"}, {"B", "2"}}, false},
        {PORT_KEY, "set", {{"B", "3"}}, false},
        {"SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"dest\":\"10.0.0.1/32\"}", "create", {{"P", "x"}}, false},
        {"SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"dest\":\"10.0.0.1/32\"}", "remove", {}, false},
        {"SAI_OBJECT_TYPE_NEXT_HOP",
         "bulkcreate",
         {{"oid:0x4000000000001", "C=1|D=2"}, {"oid:0x4000000000002", ""}},
         false},
        {"SAI_OBJECT_TYPE_NEXT_HOP:x", "bulkset", {{"oid:0x4000000000001", "D=5|E=6"}}, false},
        {"SAI_OBJECT_TYPE_NEXT_HOP", "bulkremove", {{"oid:0x4000000000002", ""}}, false},
        {PORT_KEY, "get", {{"A", "0"}}, false},
        {"SAI_OBJECT_TYPE_LAG:oid:0x2000000000003", "create", {}, true},
        {"SAI_OBJECT_TYPE_NEXT_HOP", "bulkcreate", {{"oid:0x4000000000009", "C=1"}}, true},
    };
    // Everything is queued before the first pop, so the loop below also checks that requests come
    // out in the order they went in. initView is not part of the request; the server side chooses
    // it at pop time.
    for (const auto& s : steps) client.set(s.key, s.values, s.op);
    ASSERT_TRUE(waitReadable(srv.get()));
    for (const auto& s : steps) {
        KeyOpFieldsValuesTuple kco;
        srv->pop(kco, s.initView);
        EXPECT_EQ(vobs::kfvOp(kco), s.op);
    }
    // Create stored A=1 and B=2, then set replaced B with 3 and kept A.
    EXPECT_EQ(hgetall("ASIC_STATE:" + PORT_KEY), "A\n1\nB\n3");
    EXPECT_EQ(hgetall("ASIC_STATE:SAI_OBJECT_TYPE_ROUTE_ENTRY:{\"dest\":\"10.0.0.1/32\"}"), "");
    EXPECT_EQ(hgetall("ASIC_STATE:SAI_OBJECT_TYPE_NEXT_HOP:oid:0x4000000000001"), "C\n1\nD\n5");
    EXPECT_EQ(hgetall("ASIC_STATE:SAI_OBJECT_TYPE_NEXT_HOP:oid:0x4000000000002"), "");
    // init view: only the temporary view changes
    EXPECT_EQ(hgetall("TEMP_ASIC_STATE:SAI_OBJECT_TYPE_LAG:oid:0x2000000000003"), "NULL\nNULL");
    EXPECT_EQ(hgetall("ASIC_STATE:SAI_OBJECT_TYPE_LAG:oid:0x2000000000003"), "");
    EXPECT_EQ(hgetall("TEMP_ASIC_STATE:SAI_OBJECT_TYPE_NEXT_HOP:oid:0x4000000000009"), "C\n1");
}

// With modify false the pop still delivers the request, but no hash appears for it.
TEST_F(RedisChannelTest, WithoutModifyFlagTheDatabaseIsLeftToTheSynchroniser) {
    auto srv = server(false);
    RedisChannel client;
    client.set(PORT_KEY, {{"A", "1"}}, "create");
    ASSERT_TRUE(waitReadable(srv.get()));
    KeyOpFieldsValuesTuple kco;
    srv->pop(kco, false);
    EXPECT_EQ(vobs::kfvKey(kco), PORT_KEY);
    EXPECT_EQ(redis().cli(1, {"EXISTS", "ASIC_STATE:" + PORT_KEY}), "0");
}

// A request that cannot be applied still reaches the caller of pop, so the caller can answer it.
// The requests are pushed by hand in the order key, fields, op, which bypasses the client's own
// encoding.
TEST_F(RedisChannelTest, MalformedRequestsAreDeliveredButNotApplied) {
    SyslogCapture capture;
    auto srv = server(true);
    // a key without a type, and a field list that is no JSON array
    redis().cli(1, {"LPUSH", "ASIC_STATE_KEY_VALUE_OP_QUEUE", "nocolon", "[]", "create"});
    redis().cli(1, {"LPUSH", "ASIC_STATE_KEY_VALUE_OP_QUEUE", PORT_KEY, "{broken", "set"});
    KeyOpFieldsValuesTuple kco;
    srv->pop(kco, false);
    EXPECT_EQ(vobs::kfvKey(kco), "nocolon");
    EXPECT_NE(capture.waitFor("malformed key 'nocolon' of create request"), "");
    srv->pop(kco, false);
    EXPECT_EQ(vobs::kfvKey(kco), PORT_KEY);
    // The key and op survive an unparsable field list; the fields come back empty.
    EXPECT_TRUE(vobs::kfvFieldsValues(kco).empty());
    EXPECT_EQ(redis().cli(1, {"KEYS", "ASIC_STATE:*"}), "");
}

TEST_F(RedisChannelTest, ResponsesReachTheWaiterAndStrayOnesAreDropped) {
    SyslogCapture capture;
    auto srv = server(true);
    RedisChannel client;
    client.setResponseTimeout(2000);

    // an answer nobody asked for, then the real one behind an answer of another kind
    srv->set("SAI_STATUS_SUCCESS", {}, "getresponse");
    // A request drops what is pending when it goes out; on a loaded machine the
    // stray answer may not be pending yet, so ask again until it was seen.
    std::string dropped;
    // At most 50 rounds of 100 ms each, so the loop gives up after about 5 seconds of waiting.
    for (int i = 0; i < 50 && dropped.empty(); i++) {
        client.set(PORT_KEY, {{"A", "1"}}, "get");
        dropped = capture.waitFor("came while no request waited, dropped", std::chrono::milliseconds(100));
    }
    EXPECT_NE(dropped, "");
    // wait matches answers by their op. The notify answer is logged and skipped, and the
    // getresponse queued behind it is returned. No client.set may come between these two answers
    // and the wait, because a new request would drop them.
    srv->set("SAI_STATUS_SUCCESS", {}, "notify");
    srv->set("SAI_STATUS_BUFFER_OVERFLOW", {{"A", "3"}}, "getresponse");
    KeyOpFieldsValuesTuple kco;
    // The status string of the answer becomes the return value, and the fields are handed over
    // even though the status is not success.
    EXPECT_EQ(client.wait("getresponse", kco), SAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(vobs::kfvFieldsValues(kco), (std::vector<vobs::FieldValueTuple>{{"A", "3"}}));
    EXPECT_NE(capture.waitFor("got response notify SAI_STATUS_SUCCESS while waiting for getresponse"), "");

    // an unreadable status and a missing answer fail the request, bounded in time
    srv->set("NOT_A_STATUS", {}, "getresponse");
    // Text that is no known status turns into SAI_STATUS_FAILURE instead of an exception.
    EXPECT_EQ(client.wait("getresponse", kco), SAI_STATUS_FAILURE);
    client.setResponseTimeout(100);
    EXPECT_EQ(client.wait("getresponse", kco), SAI_STATUS_FAILURE);
    EXPECT_NE(capture.waitFor("no getresponse response within 100 ms"), "");
}

class ZeroMQChannelTest : public ::testing::Test {
protected:
    TempDir m_dir;
    // The socket file lives in this test's own temporary directory, so tests do not meet on one
    // endpoint. m_dir belongs to the fixture and therefore outlives the channels declared in the
    // test bodies.
    std::string endpoint() const { return "ipc://" + m_dir.path() + "/req"; }
};

TEST_F(ZeroMQChannelTest, RoundTrip) {
    ZeroMQSelectableChannel srv(endpoint());
    ZeroMQChannel client(endpoint());
    client.setResponseTimeout(5000);

    client.set(PORT_KEY, {{"SAI_PORT_ATTR_ADMIN_STATE", "true"}}, "create");
    ASSERT_TRUE(waitReadable(&srv));
    KeyOpFieldsValuesTuple kco;
    srv.pop(kco, false);
    // Comparing the whole tuple shows that key, op and fields all survive the JSON coding.
    EXPECT_EQ(kco, (KeyOpFieldsValuesTuple{PORT_KEY, "create", {{"SAI_PORT_ATTR_ADMIN_STATE", "true"}}}));
    EXPECT_TRUE(srv.empty());
    srv.set("SAI_STATUS_SUCCESS", {{"x", "y"}}, "getresponse");

    EXPECT_EQ(client.wait("getresponse", kco), SAI_STATUS_SUCCESS);
    EXPECT_EQ(vobs::kfvFieldsValues(kco), (std::vector<vobs::FieldValueTuple>{{"x", "y"}}));
}

TEST_F(ZeroMQChannelTest, AnUnansweredRequestStrandsNeitherSide) {
    SyslogCapture capture;
    ZeroMQSelectableChannel srv(endpoint());
    ZeroMQChannel client(endpoint());
    client.setResponseTimeout(200);
    KeyOpFieldsValuesTuple kco;

    client.set("k1", {}, "get");
    ASSERT_TRUE(waitReadable(&srv));
    // This pop leaves request 1 open on the server side. The client gives up after its 200 ms,
    // while the server finds out when it pops the next request.
    srv.pop(kco, false);  // the handler "throws": no answer
    EXPECT_EQ(client.wait("getresponse", kco), SAI_STATUS_FAILURE);

    // both sides go on; the late answer to k1 is not taken for k2
    client.setResponseTimeout(5000);
    client.set("k2", {}, "get");
    ASSERT_TRUE(waitReadable(&srv));
    srv.pop(kco, false);
    EXPECT_EQ(vobs::kfvKey(kco), "k2");
    // The number in the log is the client's sequence number: k1 was request 1 and k2 is request 2.
    EXPECT_NE(capture.waitFor("zmq request 1 was never answered"), "");
    srv.set("SAI_STATUS_SUCCESS", {}, "getresponse");
    EXPECT_EQ(client.wait("getresponse", kco), SAI_STATUS_SUCCESS);

    // a response with no request behind it is logged and dropped
    srv.set("SAI_STATUS_SUCCESS", {}, "getresponse");
    EXPECT_NE(capture.waitFor("no zmq request waits for response getresponse"), "");
}

// A bare DEALER socket takes the client's place, so that messages the client would not build can
// be sent.
TEST_F(ZeroMQChannelTest, MalformedRequestsAreDroppedWithALog) {
    SyslogCapture capture;
    ZeroMQSelectableChannel srv(endpoint());
    void* ctx = zmq_ctx_new();
    void* raw = zmq_socket(ctx, ZMQ_DEALER);
    // With zero linger, unsent messages are discarded at close. Otherwise zmq_ctx_term could block
    // on them.
    int linger = 0;
    zmq_setsockopt(raw, ZMQ_LINGER, &linger, sizeof(linger));
    ASSERT_EQ(zmq_connect(raw, endpoint().c_str()), 0);
    // One frame is sent but the log counts 2, because the receiving side sees the sender's
    // identity in front, as a ROUTER socket adds it.
    zmq_send(raw, "only-one-frame", 14, 0);
    uint64_t seq = 7;
    // The eight raw bytes match what sequenceFrame builds, so the sequence can be read and appears
    // in the log as 7. The payload is valid JSON, but its single element has no op, and decode
    // refuses that.
    zmq_send(raw, &seq, sizeof(seq), ZMQ_SNDMORE);
    zmq_send(raw, "[\"key\"]", 7, 0);

    waitReadable(&srv, 1000);  // nothing valid arrives; the drops are logged
    EXPECT_NE(capture.waitFor("malformed zmq request with 2 frames dropped"), "");
    EXPECT_NE(capture.waitFor("malformed zmq request 7 dropped"), "");
    EXPECT_TRUE(srv.empty());
    // The socket has to be closed first, since zmq_ctx_term waits until the context has no open
    // sockets.
    zmq_close(raw);
    zmq_ctx_term(ctx);
}

// The constructor itself throws, both for a directory that does not exist and for an unknown
// transport, so no half-open channel is left to use.
TEST_F(ZeroMQChannelTest, BindFailureIsAClearError) {
    EXPECT_THROW(ZeroMQSelectableChannel("ipc:///nonexistent-dir/zmq"), std::runtime_error);
    EXPECT_THROW(ZeroMQSelectableChannel("bogus://x"), std::runtime_error);
}
