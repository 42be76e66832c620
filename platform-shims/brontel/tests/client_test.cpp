// The client SAI against a synchroniser stand-in in a second process
// (sync_stand_in.cpp), over the real Redis fixture and real ZeroMQ sockets.
#include <brontel/Sai.h>

#include <gtest/gtest.h>
#include <zuvex/testing/redis_fixture.h>

#include <sai_serialize.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

using brontel::Sai;
using brontel::VirtualObjectIdManager;
using zuvex::testing::TempDir;

namespace {

constexpr int NOTIFY_DELAY_MS = 200;

// Kept global because the C callbacks below receive no user pointer through which a fixture could
// pass its own map. Tests clear it before they initialise the client.
std::map<std::string, std::string> g_profile;

// A null or unknown variable gives nullptr. The returned pointer belongs to the map entry and goes
// stale once that entry is changed or erased.
const char* profileGetValue(sai_switch_profile_id_t, const char* variable) {
    auto it = variable ? g_profile.find(variable) : g_profile.end();
    return it == g_profile.end() ? nullptr : it->second.c_str();
}

int profileGetNextValue(sai_switch_profile_id_t, const char**, const char**) { return -1; }

const sai_service_method_table_t SERVICES{profileGetValue, profileGetNextValue};

// The synchroniser stand-in runs as a program of its own: this process has
// threads (the client's among them), so its fork child only execs.
class StandIn {
public:
    // channel "redis", or "zmq" with its endpoint.
    StandIn(const std::string& channel, const std::string& endpoint = "") {
        // The argument array is built completely before fork. In a process with threads the child
        // may call only async-signal-safe functions, which rules out allocating there.
        std::vector<std::string> argv{SYNC_STAND_IN, channel, std::to_string(NOTIFY_DELAY_MS)};
        if (!endpoint.empty()) argv.push_back(endpoint);
        std::vector<char*> args;
        // The pointers are taken after the last push_back on argv, since a reallocation would move
        // the strings. The list must end with a null pointer for execv.
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            execv(args[0], args.data());
            // Reached only when execv fails. _exit skips exit handlers and stdio flushing, which
            // would otherwise run on the child's copy of the parent's state.
            _exit(127);
        }
    }
    ~StandIn() {
        // The check also covers a failed fork: kill with -1 would signal every process this user
        // may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Waiting reaps the child, and it ensures that the process has ended before the next
            // test starts its own.
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

sai_attribute_t boolAttr(sai_attr_id_t id, bool v) {
    sai_attribute_t a{};
    a.id = id;
    a.value.booldata = v;
    return a;
}

// Polls every 10 ms and checks the condition before the deadline, so a condition that already
// holds succeeds even with ms 0. The steady clock keeps the limit independent of changes to the
// system time.
bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The object type sits above the low 48 bits and the index at the bottom: 0x21 is the switch type
// with index 0, just as 0x3000000000001 below is a virtual router with index 1.
const sai_object_id_t SWITCH_VID = 0x21000000000000;

}  // namespace

class RedisClient : public zuvex::testing::RedisTest {
protected:
    void SetUp() override {
        RedisTest::SetUp();
        g_profile.clear();
        m_sai = std::make_unique<Sai>();
        m_sai->setResponseTimeout(5000);
        ASSERT_EQ(m_sai->apiInitialize(0, &SERVICES), SAI_STATUS_SUCCESS);
    }
    void TearDown() override {
        m_standIn.reset();
        m_sai.reset();
        RedisTest::TearDown();
    }
    void startStandIn() { m_standIn = std::make_unique<StandIn>("redis"); }
    sai_object_id_t portVid(uint64_t index) {
        return VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_PORT, 0, index, 0);
    }
    std::unique_ptr<Sai> m_sai;
    std::unique_ptr<StandIn> m_standIn;
};

// Over Redis a create succeeds as soon as it is queued, so the first half passes with nobody
// serving the channel.
TEST_F(RedisClient, AsyncCreateIsQueuedThenStored) {
    sai_attribute_t init = boolAttr(SAI_SWITCH_ATTR_INIT_SWITCH, true);
    sai_object_id_t sw = 0;
    ASSERT_EQ(m_sai->create(SAI_OBJECT_TYPE_SWITCH, &sw, SAI_NULL_OBJECT_ID, 1, &init), SAI_STATUS_SUCCESS);
    EXPECT_EQ(sw, SWITCH_VID);
    sai_object_id_t vr = 0;
    ASSERT_EQ(m_sai->create(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, &vr, sw, 0, nullptr), SAI_STATUS_SUCCESS);
    EXPECT_EQ(vr, VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 0, 1, 0));
    // Two objects exist but the counter is 1: the switch ID did not draw on it, and the router
    // took index 1.
    EXPECT_EQ(redis().cli(1, {"GET", "VIDCOUNTER"}), "1");

    // nobody has popped yet: both requests wait in the queue (pushed on the
    // left as key, fields, op, so each reads backwards)
    std::string queue = redis().cli(1, {"LRANGE", "ASIC_STATE_KEY_VALUE_OP_QUEUE", "0", "-1"});
    EXPECT_NE(
        queue.find("create\n[\"SAI_SWITCH_ATTR_INIT_SWITCH\",\"true\"]\nSAI_OBJECT_TYPE_SWITCH:oid:0x21000000000000"),
        std::string::npos)
        << queue;
    EXPECT_NE(queue.find("SAI_OBJECT_TYPE_VIRTUAL_ROUTER:oid:0x3000000000001"), std::string::npos) << queue;
    EXPECT_EQ(redis().cli(1, {"KEYS", "ASIC_STATE:*"}), "");

    startStandIn();
    std::string swKey = "ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:oid:0x21000000000000";
    // Requests are applied in queue order. Once the router is stored, the switch queued before it
    // is stored too and can be read without another wait.
    ASSERT_TRUE(waitFor([&] {
        return redis().cli(1, {"EXISTS", "ASIC_STATE:SAI_OBJECT_TYPE_VIRTUAL_ROUTER:oid:0x3000000000001"}) == "1";
    }));
    EXPECT_EQ(redis().cli(1, {"HGETALL", swKey}), "SAI_SWITCH_ATTR_INIT_SWITCH\ntrue");
    EXPECT_EQ(redis().cli(1, {"HGETALL", "ASIC_STATE:SAI_OBJECT_TYPE_VIRTUAL_ROUTER:oid:0x3000000000001"}),
              "NULL\nNULL");

    // async remove and bulk create reach the stored copy as well
    sai_object_id_t nhs[2] = {0, 0};
    // Filled with 1 so that a status the call failed to write would not pass for
    // SAI_STATUS_SUCCESS, which is 0.
    sai_status_t st[2] = {1, 1};
    uint32_t counts[2] = {0, 0};
    const sai_attribute_t* lists[2] = {nullptr, nullptr};
    ASSERT_EQ(
        m_sai->bulkCreate(SAI_OBJECT_TYPE_NEXT_HOP, sw, 2, counts, lists, SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, nhs, st),
        SAI_STATUS_SUCCESS);
    EXPECT_EQ(st[0], SAI_STATUS_SUCCESS);
    EXPECT_EQ(st[1], SAI_STATUS_SUCCESS);
    // The router had index 1, so the two next hops take 2 and 3.
    EXPECT_EQ(VirtualObjectIdManager::getObjectIndex(nhs[1]), 3u);
    // This remove is queued behind the bulk create. When the router has disappeared, the next hops
    // must already be stored, so the last check needs no wait of its own.
    ASSERT_EQ(m_sai->remove(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, vr), SAI_STATUS_SUCCESS);
    ASSERT_TRUE(waitFor([&] {
        return redis().cli(1, {"EXISTS", "ASIC_STATE:SAI_OBJECT_TYPE_VIRTUAL_ROUTER:oid:0x3000000000001"}) == "0";
    }));
    EXPECT_EQ(redis().cli(1, {"EXISTS", "ASIC_STATE:SAI_OBJECT_TYPE_NEXT_HOP:" + sai_serialize_object_id(nhs[1])}),
              "1");
}

TEST_F(RedisClient, GetIsAnsweredIntoTheCallersAttributes) {
    startStandIn();
    sai_attribute_t attrs[2]{};
    attrs[0].id = SAI_PORT_ATTR_QOS_NUMBER_OF_QUEUES;
    sai_object_id_t one[1] = {0};
    attrs[1].id = SAI_PORT_ATTR_QOS_QUEUE_LIST;
    // There is room for one queue while the answer holds two. The call then reports the overflow,
    // writes the needed count of 2 and leaves the list untouched, yet the plain attribute beside
    // it is still filled in.
    attrs[1].value.objlist.count = 1;
    attrs[1].value.objlist.list = one;
    EXPECT_EQ(m_sai->get(SAI_OBJECT_TYPE_PORT, portVid(77), 2, attrs), SAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(attrs[0].value.u32, 77u);
    EXPECT_EQ(attrs[1].value.objlist.count, 2u);  // what is needed
    EXPECT_EQ(one[0], 0u);

    sai_object_id_t two[2] = {0, 0};
    // The caller sets the capacity before each get, because the same field returns the count. With
    // room for two the same query succeeds.
    attrs[1].value.objlist.count = 2;
    attrs[1].value.objlist.list = two;
    EXPECT_EQ(m_sai->get(SAI_OBJECT_TYPE_PORT, portVid(78), 2, attrs), SAI_STATUS_SUCCESS);
    EXPECT_EQ(attrs[0].value.u32, 78u);
    EXPECT_EQ(two[1], 0x15000000000002u);
}

TEST_F(RedisClient, NotifyWaitsForItsAnswerAndSwitchesTheStoredView) {
    startStandIn();
    sai_attribute_t notify{};
    notify.id = SAI_REDIS_SWITCH_ATTR_NOTIFY_VEXORD;
    notify.value.s32 = SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(m_sai->set(SAI_OBJECT_TYPE_SWITCH, SAI_NULL_OBJECT_ID, &notify), SAI_STATUS_SUCCESS);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(NOTIFY_DELAY_MS));

    // the stand-in is in init view now: an async create lands in the temporary view
    sai_object_id_t sw = 0;
    sai_attribute_t init = boolAttr(SAI_SWITCH_ATTR_INIT_SWITCH, true);
    ASSERT_EQ(m_sai->create(SAI_OBJECT_TYPE_SWITCH, &sw, SAI_NULL_OBJECT_ID, 1, &init), SAI_STATUS_SUCCESS);
    notify.value.s32 = SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW;
    // This notify is queued behind the create and waits for its answer, so the create has been
    // applied by the time it returns and the keys can be read at once.
    EXPECT_EQ(m_sai->set(SAI_OBJECT_TYPE_SWITCH, SAI_NULL_OBJECT_ID, &notify), SAI_STATUS_SUCCESS);
    // The pattern matches both views, so this single result also shows that nothing was written to
    // the plain ASIC_STATE.
    EXPECT_EQ(redis().cli(1, {"KEYS", "*ASIC_STATE:*"}), "TEMP_ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:oid:0x21000000000000");

    // the client's own recording switch never reaches the channel
    sai_attribute_t record = boolAttr(SAI_REDIS_SWITCH_ATTR_RECORD, true);
    EXPECT_EQ(m_sai->set(SAI_OBJECT_TYPE_SWITCH, SAI_NULL_OBJECT_ID, &record), SAI_STATUS_SUCCESS);
    EXPECT_TRUE(m_sai->isRecording());
}

TEST_F(RedisClient, NotifyWithoutAnAnswerFailsInBoundedTime) {
    m_sai->setResponseTimeout(150);
    sai_attribute_t notify{};
    notify.id = SAI_REDIS_SWITCH_ATTR_NOTIFY_VEXORD;
    notify.value.s32 = SAI_REDIS_NOTIFY_VEXORD_INVOKE_DUMP;
    EXPECT_EQ(m_sai->set(SAI_OBJECT_TYPE_SWITCH, SAI_NULL_OBJECT_ID, &notify), SAI_STATUS_FAILURE);
}

TEST_F(RedisClient, TenThousandSynchronousRequestsEachGetTheirOwnAnswer) {
    startStandIn();
    sai_attribute_t attr{};
    int wrong = 0, failed = 0;
    // Counting starts at 1 and the value is reset to 0 each round, so an attribute left unwritten
    // never matches. An answer shifted by one, such as 41 for request 42, counts as wrong. The
    // totals are checked after the loop, so a systematic failure gives two messages and not
    // thousands.
    for (uint32_t i = 1; i <= 10000; i++) {
        attr.id = SAI_PORT_ATTR_QOS_NUMBER_OF_QUEUES;
        attr.value.u32 = 0;
        sai_status_t s = m_sai->get(SAI_OBJECT_TYPE_PORT, portVid(i), 1, &attr);
        if (s != SAI_STATUS_SUCCESS)
            failed++;
        else if (attr.value.u32 != i)
            wrong++;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0);
}

TEST_F(RedisClient, RefusedInputIsAStatusNotACrash) {
    // A marker value: the failed creates up to the check against 5 below must leave the caller's
    // ID alone.
    sai_object_id_t oid = 5;
    // no switch configuration for this hardware
    sai_attribute_t hw{};
    hw.id = SAI_SWITCH_ATTR_SWITCH_HARDWARE_INFO;
    // Two characters without a terminator; the count of 2 alone gives the length.
    int8_t name[] = {'x', 'y'};
    hw.value.s8list.count = 2;
    hw.value.s8list.list = name;
    EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_SWITCH, &oid, SAI_NULL_OBJECT_ID, 1, &hw), SAI_STATUS_FAILURE);
    // an object on something that is no switch
    EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_LAG, &oid, portVid(1), 0, nullptr), SAI_STATUS_FAILURE);
    // an attribute the metadata does not know
    sai_attribute_t bogus{};
    bogus.id = 0x7fff;
    EXPECT_EQ(m_sai->set(SAI_OBJECT_TYPE_PORT, portVid(1), &bogus), SAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_LAG, nullptr, SWITCH_VID, 0, nullptr), SAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(oid, 5u);
    EXPECT_EQ(m_sai->apiInitialize(0, &SERVICES), SAI_STATUS_FAILURE);  // twice
    // After this the object exists but is uninitialised again, so create is refused until another
    // apiInitialize succeeds.
    EXPECT_EQ(m_sai->apiUninitialize(), SAI_STATUS_SUCCESS);
    EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_LAG, &oid, SWITCH_VID, 0, nullptr), SAI_STATUS_FAILURE);
    EXPECT_EQ(m_sai->apiInitialize(0, nullptr), SAI_STATUS_INVALID_PARAMETER);
    // The profile selects global context 4, for which no configuration exists, so initialisation
    // fails as a whole.
    g_profile["SAI_VX_GLOBAL_CONTEXT"] = "4";
    EXPECT_EQ(m_sai->apiInitialize(0, &SERVICES), SAI_STATUS_FAILURE);  // no such context
}

class ZeroMQClient : public zuvex::testing::RedisTest {
protected:
    void SetUp() override {
        RedisTest::SetUp();
        m_endpoint = "ipc://" + m_dir.path() + "/req";
        std::string path = m_dir.path() + "/context_config.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before apiInitialize reads it.
        std::ofstream(path) << R"({"contexts": [{"globalContext": 0, "zmqEnable": true, "zmqEndpoint": ")" +
                                   m_endpoint + R"(", "switches": [{"index": 0, "hardwareInfo": ""}]}]})";
        g_profile.clear();
        g_profile["SAI_VX_CONTEXT_CONFIG"] = path;
        m_standIn = std::make_unique<StandIn>("zmq", m_endpoint);
        m_sai = std::make_unique<Sai>();
        m_sai->setResponseTimeout(5000);
        ASSERT_EQ(m_sai->apiInitialize(0, &SERVICES), SAI_STATUS_SUCCESS);
    }
    void TearDown() override {
        m_sai.reset();
        m_standIn.reset();
        RedisTest::TearDown();
    }
    TempDir m_dir;
    std::string m_endpoint;
    std::unique_ptr<StandIn> m_standIn;
    std::unique_ptr<Sai> m_sai;
};

TEST_F(ZeroMQClient, SynchronousRoundTrips) {
    sai_attribute_t init = boolAttr(SAI_SWITCH_ATTR_INIT_SWITCH, true);
    sai_object_id_t sw = 0;
    ASSERT_EQ(m_sai->create(SAI_OBJECT_TYPE_SWITCH, &sw, SAI_NULL_OBJECT_ID, 1, &init), SAI_STATUS_SUCCESS);
    EXPECT_EQ(sw, SWITCH_VID);

    // a refusal comes back as the synchroniser's status and leaves the ID alone
    sai_object_id_t lag = 9;
    EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_LAG, &lag, sw, 0, nullptr), SAI_STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(lag, 9u);

    // Both output arrays start at 1, so a success status and a null ID are visibly written by the
    // call. One refused object makes the whole call return failure, while the per-object statuses
    // tell which one it was. Unlike the single create above, a refused entry has its ID set to
    // null.
    sai_object_id_t nhs[3] = {1, 1, 1};
    sai_status_t st[3] = {1, 1, 1};
    uint32_t counts[3] = {0, 0, 0};
    const sai_attribute_t* lists[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(
        m_sai->bulkCreate(SAI_OBJECT_TYPE_NEXT_HOP, sw, 3, counts, lists, SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, nhs, st),
        SAI_STATUS_FAILURE);
    EXPECT_EQ(st[0], SAI_STATUS_SUCCESS);
    EXPECT_EQ(st[1], SAI_STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_NE(nhs[0], SAI_NULL_OBJECT_ID);
    EXPECT_EQ(nhs[1], SAI_NULL_OBJECT_ID);

    sai_attribute_t attr{};
    attr.id = SAI_PORT_ATTR_QOS_NUMBER_OF_QUEUES;
    EXPECT_EQ(m_sai->get(SAI_OBJECT_TYPE_PORT, VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_PORT, 0, 5, 0),
                         1, &attr),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(attr.value.u32, 5u);

    sai_attribute_t notify{};
    notify.id = SAI_REDIS_SWITCH_ATTR_NOTIFY_VEXORD;
    notify.value.s32 = SAI_REDIS_NOTIFY_VEXORD_INSPECT_ASIC;
    EXPECT_EQ(m_sai->set(SAI_OBJECT_TYPE_SWITCH, sw, &notify), SAI_STATUS_SUCCESS);
}

// The C API served over the client.
class CApi : public zuvex::testing::RedisTest {};

TEST_F(CApi, QueryAndCallThroughTheTables) {
    g_profile.clear();
    void* table = nullptr;
    // Before initialisation no table is handed out.
    EXPECT_EQ(sai_api_query(SAI_API_SWITCH, &table), SAI_STATUS_UNINITIALIZED);
    ASSERT_EQ(sai_api_initialize(0, &SERVICES), SAI_STATUS_SUCCESS);
    ASSERT_EQ(sai_api_query(SAI_API_SWITCH, &table), SAI_STATUS_SUCCESS);
    auto* switchApi = static_cast<sai_switch_api_t*>(table);
    sai_attribute_t init = boolAttr(SAI_SWITCH_ATTR_INIT_SWITCH, true);
    sai_object_id_t sw = 0;
    EXPECT_EQ(switchApi->create_switch(&sw, 1, &init), SAI_STATUS_SUCCESS);
    EXPECT_EQ(sw, SWITCH_VID);
    sai_attribute_t record = boolAttr(SAI_REDIS_SWITCH_ATTR_RECORD, true);
    EXPECT_EQ(switchApi->set_switch_attribute(SAI_NULL_OBJECT_ID, &record), SAI_STATUS_SUCCESS);

    ASSERT_EQ(sai_api_query(SAI_API_ROUTE, &table), SAI_STATUS_SUCCESS);
    auto* routeApi = static_cast<sai_route_api_t*>(table);
    sai_route_entry_t routes[2]{};
    for (auto& r : routes) r.switch_id = sw;
    routes[1].destination.addr.ip4 = 0x0100000a;
    routes[1].destination.mask.ip4 = 0xffffffff;
    uint32_t counts[2] = {0, 0};
    const sai_attribute_t* lists[2] = {nullptr, nullptr};
    sai_status_t st[2] = {1, 1};
    EXPECT_EQ(routeApi->create_route_entries(2, routes, counts, lists, SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, st),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(st[1], SAI_STATUS_SUCCESS);
    // New requests are pushed on the left, so elements 0 to 2 are the op, fields and key of the
    // bulk create. The earlier switch create lies behind them.
    std::string queue = redis().cli(1, {"LRANGE", "ASIC_STATE_KEY_VALUE_OP_QUEUE", "0", "2"});
    // rfind with position 0 tests for a prefix, so the op must be the first element.
    EXPECT_EQ(queue.rfind("bulkcreate\n", 0), 0u) << queue;
    EXPECT_NE(queue.find("\nSAI_OBJECT_TYPE_ROUTE_ENTRY"), std::string::npos) << queue;
    EXPECT_NE(queue.find("10.0.0.1/32"), std::string::npos) << queue;

    EXPECT_EQ(sai_api_query(SAI_API_PORT, &table), SAI_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(sai_api_query(SAI_API_SWITCH, nullptr), SAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sai_object_type_query(sw), SAI_OBJECT_TYPE_SWITCH);
    EXPECT_EQ(sai_api_uninitialize(), SAI_STATUS_SUCCESS);
    // The table obtained earlier may still be called after uninitialising; its functions then
    // return a status.
    EXPECT_EQ(switchApi->create_switch(&sw, 1, &init), SAI_STATUS_UNINITIALIZED);
}
