// Communication modes (database asynchronous, database synchronous, ZeroMQ),
// the profile map, and the bridges between the logger and the SAI and
// metadata libraries' log levels.
#include "vexord_fixture.h"

#include "MetadataLogBridge.h"

#include <brontel/Channel.h>
#include <saimetadata.h>
#include <vobs/logger.h>
#include <vobs/util.h>
#include <zmq.h>
#include <zuvex/testing/syslog_capture.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vexord_test {
namespace {

using FV = std::vector<vobs::FieldValueTuple>;
// Index of the database that holds the LOGGER rows the log-level test writes and reads.
constexpr int kConfigDb = 4;

// Waits (bounded) until pred holds; the synchroniser answers before it
// writes the stored copy.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // A steady clock keeps the bound right even if the wall clock is set while a test waits.
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        // The deadline is looked at only after pred has failed, so a condition that already holds
        // succeeds even with a zero time-out. A slow pred can overrun the bound by its own running
        // time.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A syslog capture of this test's own; the binary's shared capture gets the
// lines back afterwards.
class OwnSyslog {
public:
    OwnSyslog() {
        const char* prev = std::getenv("VOBS_SYSLOG_SOCKET");
        // Copied at once, since the pointer from getenv may go stale as soon as the environment is
        // changed.
        if (prev) m_prev = prev;
        m_capture = std::make_unique<zuvex::testing::SyslogCapture>();
    }
    ~OwnSyslog() {
        // The capture goes first, so that the value written back on the next line is the last word
        // on the variable, whatever the capture's own clean-up does. A variable that was unset or
        // empty before is not written back.
        m_capture.reset();
        if (!m_prev.empty()) setenv("VOBS_SYSLOG_SOCKET", m_prev.c_str(), 1);
    }
    zuvex::testing::SyslogCapture* operator->() { return m_capture.get(); }

private:
    std::string m_prev;
    std::unique_ptr<zuvex::testing::SyslogCapture> m_capture;
};

// The client end of the ZeroMQ notification channel.
class ZmqPull {
public:
    explicit ZmqPull(const std::string& endpoint) : m_ctx(zmq_ctx_new()), m_sock(zmq_socket(m_ctx, ZMQ_PULL)) {
        // This end binds, so it owns the endpoint. A failed bind is recorded without ending the
        // test, and recv() then yields empty pairs.
        EXPECT_EQ(zmq_bind(m_sock, endpoint.c_str()), 0) << zmq_strerror(zmq_errno());
    }
    ~ZmqPull() {
        // The socket must be closed before the context: zmq_ctx_destroy blocks while a socket of
        // that context is still open.
        zmq_close(m_sock);
        zmq_ctx_destroy(m_ctx);
    }
    // (name, data) of the next notification; empty after the time-out.
    std::pair<std::string, std::string> recv(int timeoutMs = 5000) {
        // Set on each call, since the time-out belongs to the socket and would otherwise carry
        // over from the previous recv. When it runs out, zmq_recv returns -1, which becomes the
        // empty pair.
        zmq_setsockopt(m_sock, ZMQ_RCVTIMEO, &timeoutMs, sizeof(timeoutMs));
        std::vector<char> buf(65536);
        int n = zmq_recv(m_sock, buf.data(), buf.size(), 0);
        if (n < 0) return {};
        FV fvs;
        vobs::JSon::readJson(std::string(buf.data(), static_cast<size_t>(n)), fvs);
        // A message that parses to no pair looks the same to the caller as a time-out; the tests
        // tell success by the name in first.
        if (fvs.empty()) return {};
        return fvs[0];
    }

private:
    // Declared before m_sock because members are initialised in declaration order and zmq_socket
    // needs the finished context.
    void* m_ctx;
    void* m_sock;
};

// Adds to the base fixture an optional ZeroMQ client channel, the context file that switches the
// synchroniser to it, and helpers for the profile map. A test either calls start() for a running
// synchroniser or construct() for one whose loop does not run. Options have to be set before
// either call.
class VexordModesTest : public VexordTest {
protected:
    // Stops the logger first, then runs the base teardown, and drops the client's ZeroMQ channel
    // last, so that channel stays open while the base class tears down.
    void TearDown() override {
        vobs::Logger::stopLogger();
        VexordTest::TearDown();
        m_zmq.reset();
    }

    // Both endpoints are local sockets under m_tmp. The synchroniser gets their text from the
    // context file and the tests build their own ends from the same functions, so the two sides
    // cannot drift apart.
    std::string reqEndpoint() const { return "ipc://" + m_tmp->path() + "/req"; }
    std::string ntfEndpoint() const { return "ipc://" + m_tmp->path() + "/ntf"; }

    // Writes a context file with one context and one switch and returns its path. The endpoints
    // are written even with zmqEnable false: the ZmqFromCommandLine row selects ZeroMQ by mode
    // alone and still connects to reqEndpoint(). The stream closes on return, so the file is
    // complete before the caller uses the path.
    std::string writeContextConfig(bool zmqEnable) {
        std::string path = m_tmp->path() + "/context_config.json";
        std::ofstream f(path);
        f << R"({"contexts": [{"globalContext": 0, "name": "vexord", "asicDb": "ASIC_DB",)"
          << R"( "countersDb": "COUNTERS_DB", "flexCounterDb": "FLEX_COUNTER_DB",)"
          << R"( "zmqEnable": )" << (zmqEnable ? "true" : "false") << R"(, "zmqEndpoint": ")" << reqEndpoint()
          << R"(", "zmqNotificationEndpoint": ")" << ntfEndpoint()
          << R"(", "switches": [{"index": 0, "hardwareInfo": ""}]}]})";
        return path;
    }

    // The ZeroMQ channel wins as soon as it exists, so a test has to create m_zmq before asking
    // for the channel.
    brontel::Channel& channel() {
        if (m_zmq) return *m_zmq;
        return *m_client;
    }

    // Sends one request and takes the next answer on the same channel, so no earlier answer may be
    // outstanding. The fields are copied to out whatever the status, which the port-list get
    // needs: it fails with an overflow yet returns the count. A notify is answered under its own
    // name, hence responseOp.
    sai_status_t callOn(brontel::Channel& ch, const std::string& key, const std::string& op, const FV& fvs,
                        FV* out = nullptr, const std::string& responseOp = "getresponse") {
        ch.set(key, fvs, op);
        vobs::KeyOpFieldsValuesTuple kco;
        sai_status_t status = ch.wait(responseOp, kco);
        if (out) *out = vobs::kfvFieldsValues(kco);
        return status;
    }

    // Parses the request's key and serialises it again, so that the row name has the serialiser's
    // own text form behind the ASIC_STATE prefix.
    std::string storedKeyOf(const std::string& key) {
        sai_object_meta_key_t mk{};
        sai_deserialize_object_meta_key(key, mk);
        return "ASIC_STATE:" + sai_serialize_object_meta_key(mk);
    }

    // Builds the synchroniser without running its loop.
    void construct() {
        // A test with its own profile has set the path already; only an unset path gets the
        // default profile.
        if (m_options->m_profileMapFile.empty()) m_options->m_profileMapFile = writeProfile();
        m_sai = std::make_shared<RecordingVendorSai>();
        m_vexord = std::make_shared<vexord::Vexord>(m_sai, m_options, false);
    }

    // The whole profile map, walked as the vendor library walks it.
    std::map<std::string, std::string> profileMap() {
        std::map<std::string, std::string> out;
        // Null pointers rewind the iterator. Without this a second walk would start at the end and
        // return an empty map.
        EXPECT_EQ(m_vexord->profileGetNextValue(0, nullptr, nullptr), 0);
        const char* k = nullptr;
        const char* v = nullptr;
        while (m_vexord->profileGetNextValue(0, &k, &v) == 0) out[k] = v;
        return out;
    }

    std::unique_ptr<brontel::ZeroMQChannel> m_zmq;
};

// ------------------------------------------------------------ mode matrix

struct ModeCase {
    // Becomes the suffix of the test's name, so it must be unique and contain only letters, digits
    // and underscores.
    const char* name;
    sai_redis_communication_mode_t mode;
    bool enableSyncMode;
    // Written as zmqEnable in the context file.
    bool contextZmq;
    // Expected outcome.
    bool zmqChannel;
    bool answered;  // create/remove/set answered
    // The mode left in the options after start-up. It does not tell the channel by itself: in the
    // last row it stays REDIS_ASYNC while ZeroMQ carries the requests.
    sai_redis_communication_mode_t modeAfter;
};

// The rows cover how the inputs combine. For example, asynchronous mode plus the deprecated switch
// ends as REDIS_SYNC, but with the context's flag set as well the same input ends as ZMQ_SYNC.
const ModeCase kModeCases[] = {
    {"RedisAsync", SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC, false, false, false, false,
     SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC},
    {"RedisSync", SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC, false, false, false, true,
     SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC},
    {"DeprecatedSyncSwitch", SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC, true, false, false, true,
     SAI_REDIS_COMMUNICATION_MODE_REDIS_SYNC},
    {"ZmqFromCommandLine", SAI_REDIS_COMMUNICATION_MODE_ZMQ_SYNC, false, false, true, true,
     SAI_REDIS_COMMUNICATION_MODE_ZMQ_SYNC},
    {"ZmqContextOverridesSyncSwitch", SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC, true, true, true, true,
     SAI_REDIS_COMMUNICATION_MODE_ZMQ_SYNC},
    // The context's flag alone selects ZeroMQ, which is always synchronous.
    {"ZmqContextWithAsyncMode", SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC, false, true, true, true,
     SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC},
};

// A class of its own, so that only the matrix runs once per row and the plain tests of the base
// fixture run once.
class VexordModeMatrixTest : public VexordModesTest, public ::testing::WithParamInterface<ModeCase> {};

// Takes one route through create, get, set and remove in each mode, checking after each write both
// the answer and the stored row. The modes that answer then get a failing create as well.
TEST_P(VexordModeMatrixTest, WhoAnswersAndWhoWritesTheStoredCopy) {
    const ModeCase& c = GetParam();
    // Both options are read during start-up, so they are set before start().
    m_options->m_enableSyncMode = c.enableSyncMode;
    m_options->m_contextConfig = writeContextConfig(c.contextZmq);
    start(c.mode);
    if (c.zmqChannel) {
        m_zmq = std::make_unique<brontel::ZeroMQChannel>(reqEndpoint());
        m_zmq->setResponseTimeout(5000);
    }
    EXPECT_EQ(m_options->m_redisCommunicationMode, c.modeAfter);
    if (c.enableSyncMode) {
        // The context's flag clears the deprecated switch: with both on it ends false, with the
        // switch alone it stays true.
        EXPECT_EQ(m_options->m_enableSyncMode, !c.contextZmq);
    }
    brontel::Channel& ch = channel();

    // Without an answer to wait for, success here means only that the request was sent. The
    // outcome shows in the later get and in the stored row.
    auto send = [&](const std::string& key, const std::string& op, const FV& fvs) {
        if (c.answered) return callOn(ch, key, op, fvs);
        ch.set(key, fvs, op);
        return SAI_STATUS_SUCCESS;
    };

    // A get is answered in every mode; after it, earlier requests are done.
    ASSERT_EQ(send(switchKey(), "create", {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}), SAI_STATUS_SUCCESS);
    FV out;
    ASSERT_EQ(callOn(ch, switchKey(), "get", {{"SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID", "oid:0x0"}}, &out),
              SAI_STATUS_SUCCESS);
    ASSERT_EQ(out.size(), 1u);
    const std::string vr = out[0].second;
    std::string key = routeKey(vr, "198.51.100.0/24");
    std::string stored = storedKeyOf(key);

    // With the ASIC call parked no mode has written the copy yet: it is
    // written once the ASIC took the request, so a refusal or a crash before
    // that leaves none.
    saistub::blockNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_ROUTE_ENTRY);
    // Sent without callOn, which would wait for an answer that cannot come while the vendor call
    // is parked.
    ch.set(key, {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}, "create");
    bool parked = saistub::waitUntilBlocked(std::chrono::seconds(5));
    // Sampled before the release; afterwards the row may appear at any moment and the check would
    // prove nothing.
    bool storedWhileParked = exists(kAsicDb, stored);
    saistub::releaseBlockedCall();  // before any assertion can end the test
    ASSERT_TRUE(parked);
    EXPECT_FALSE(storedWhileParked);
    vobs::KeyOpFieldsValuesTuple kco;
    if (c.answered) {
        EXPECT_EQ(ch.wait("getresponse", kco), SAI_STATUS_SUCCESS);
        EXPECT_TRUE(vobs::kfvFieldsValues(kco).empty());
    }
    // Polled, because the row is written after the answer, and in asynchronous mode there is no
    // answer to wait for at all.
    EXPECT_TRUE(eventually(
        [&] { return hgetall(kAsicDb, stored)["SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION"] == "SAI_PACKET_ACTION_DROP"; }));

    // No stray answer to the create: the next answer is the get's.
    ASSERT_EQ(callOn(ch, key, "get", {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_FORWARD"}}, &out),
              SAI_STATUS_SUCCESS);
    ASSERT_EQ(out.size(), 1u);
    // The get itself carried FORWARD as a placeholder, so DROP can only come from the created
    // route.
    EXPECT_EQ(out[0].second, "SAI_PACKET_ACTION_DROP");

    EXPECT_EQ(send(key, "set", {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_FORWARD"}}),
              SAI_STATUS_SUCCESS);
    EXPECT_TRUE(eventually(
        [&] { return hgetall(kAsicDb, stored)["SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION"] == "SAI_PACKET_ACTION_FORWARD"; }));

    EXPECT_EQ(send(key, "remove", {}), SAI_STATUS_SUCCESS);
    EXPECT_TRUE(eventually([&] { return !exists(kAsicDb, stored); }));

    if (!c.answered) return;  // a failure in asynchronous mode stops service (loop tests)

    // A synchronous failure is answered with its status, stores nothing and
    // keeps the loop serving.
    std::string other = routeKey(vr, "203.0.113.0/24");
    // Arms a single failure, so the get that follows is served normally.
    saistub::failNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_ROUTE_ENTRY, SAI_STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(callOn(ch, other, "create", {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"}}),
              SAI_STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(callOn(ch, other, "get", {{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_FORWARD"}}),
              SAI_STATUS_ITEM_NOT_FOUND);
    // No polling needed: the get above was answered after the failed create had been dealt with,
    // so a row would be there by now.
    EXPECT_FALSE(exists(kAsicDb, storedKeyOf(other)));
}

INSTANTIATE_TEST_SUITE_P(Modes, VexordModeMatrixTest, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ ZeroMQ end to end

TEST_F(VexordModesTest, ZeroMQCarriesRequestsNotifyAndNotifications) {
    m_options->m_contextConfig = writeContextConfig(true);
    // Bound before the synchroniser starts, so the endpoint exists by the time a notification is
    // raised.
    ZmqPull ntf(ntfEndpoint());
    start(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC);
    m_zmq = std::make_unique<brontel::ZeroMQChannel>(reqEndpoint());
    m_zmq->setResponseTimeout(5000);

    // The client's pointer is a placeholder that the synchroniser replaces by its own.
    ASSERT_EQ(callOn(*m_zmq, switchKey(), "create",
                     {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"},
                      {"SAI_SWITCH_ATTR_SWITCH_STATE_CHANGE_NOTIFY", "ptr:0x1"},
                      {"SAI_SWITCH_ATTR_SWITCH_SHUTDOWN_REQUEST_NOTIFY", "ptr:0x1"}}),
              SAI_STATUS_SUCCESS);
    // Nothing travels on the database channel in this mode.
    m_client->setResponseTimeout(200);
    vobs::KeyOpFieldsValuesTuple kco;
    // The short time-out makes this an absence check: the failure status means that no answer came
    // within 200 ms.
    EXPECT_EQ(m_client->wait("getresponse", kco), SAI_STATUS_FAILURE);

    EXPECT_EQ(callOn(*m_zmq, "SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW", "notify", {}, nullptr, "notify"), SAI_STATUS_SUCCESS);

    FV out;
    // The list offers room for one port while the switch has four, so the answer is an overflow
    // with the needed count, "4:null", and no elements.
    ASSERT_EQ(callOn(*m_zmq, switchKey(), "get", {{"SAI_SWITCH_ATTR_PORT_LIST", "1:null"}}, &out),
              SAI_STATUS_BUFFER_OVERFLOW);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].second, "4:null");

    // A notification raised by the vendor library leaves on the ZeroMQ
    // notification channel, not the database one.
    sai_object_id_t switchRid = ridOf(sai_serialize_object_id(m_switchVid));
    // The vendor library knows the switch by its own ID, so the events below are raised with that
    // one. The messages must carry the client's ID instead.
    ASSERT_NE(switchRid, SAI_NULL_OBJECT_ID);
    ASSERT_TRUE(saistub::raiseSwitchStateChange(switchRid, SAI_SWITCH_OPER_STATUS_DOWN));
    auto n = ntf.recv();
    EXPECT_EQ(n.first, "switch_state_change");
    EXPECT_NE(n.second.find(sai_serialize_object_id(m_switchVid)), std::string::npos) << n.second;
    EXPECT_TRUE(nextNotification(200).first.empty());

    // The vendor's shutdown request travels the same way.
    ASSERT_TRUE(saistub::raiseSwitchShutdownRequest(switchRid));
    n = ntf.recv();
    ASSERT_EQ(n.first, "switch_shutdown_request");
    sai_object_id_t vid = SAI_NULL_OBJECT_ID;
    sai_deserialize_switch_shutdown_request(n.second, vid);
    EXPECT_EQ(vid, m_switchVid);

    // ZeroMQ is synchronous: a request that fails is answered with the
    // failure and service goes on.
    EXPECT_EQ(callOn(*m_zmq, "whatever", "frobnicate", {}), SAI_STATUS_FAILURE);
    EXPECT_EQ(callOn(*m_zmq, switchKey(), "get", {{"SAI_SWITCH_ATTR_CPU_PORT", "oid:0x0"}}), SAI_STATUS_SUCCESS);
}

// ------------------------------------------------------------ profile map

TEST_F(VexordModesTest, ProfileFileLinesAndOverrides) {
    m_options->m_globalContext = 0;
    m_options->m_profileMapFile = writeProfile({
        "# SAI_COMMENT_HASH=1",
        ";SAI_COMMENT_SEMI=1",
        "",
        "NO_EQUALS_SIGN",
        "SAI_TWO=a=b",
        " SAI_BLANKS = v ",
        "SAI_CR=x\r",
        "SAI_DUP=first",
        "SAI_DUP=second",
        "SAI_EMPTY=",
        "=no key",
        "SAI_WARM_BOOT_READ_FILE=/nonexistent/read.bin",
        "SAI_VX_CONTEXT_CONFIG=from-file",
    });
    construct();
    auto map = profileMap();

    // The rules behind these rows: a line is split at its first equals sign, so SAI_TWO keeps
    // "a=b"; blanks and a carriage return are kept; the last duplicate wins; an empty key or value
    // is accepted. The file's SAI_VX_CONTEXT_CONFIG overrides the one from the options.
    // SAI_NUM_PORTS and the write file come from writeProfile itself.
    const std::map<std::string, std::string> want = {
        {"SAI_NUM_PORTS", "4"},
        {"SAI_WARM_BOOT_WRITE_FILE", m_tmp->path() + "/warm.bin"},
        {"SAI_WARM_BOOT_READ_FILE", "/nonexistent/read.bin"},
        {"SAI_VX_GLOBAL_CONTEXT", "0"},
        {"SAI_VX_CONTEXT_CONFIG", "from-file"},
        {"SAI_BOOT_TYPE", "0"},
        {"SAI_TWO", "a=b"},
        {" SAI_BLANKS ", " v "},
        {"SAI_CR", "x\r"},
        {"SAI_DUP", "second"},
        {"SAI_EMPTY", ""},
        {"", "no key"},
    };
    // Comparing whole maps also proves that comment lines, the blank line and the line without an
    // equals sign left no entry.
    EXPECT_EQ(map, want);

    // Lookup: present, absent, null.
    ASSERT_NE(m_vexord->profileGetValue(0, "SAI_TWO"), nullptr);
    EXPECT_STREQ(m_vexord->profileGetValue(0, "SAI_TWO"), "a=b");
    EXPECT_EQ(m_vexord->profileGetValue(0, "SAI_COMMENT_HASH"), nullptr);
    // The line is stored neither under the name after the mark nor with the mark included.
    EXPECT_EQ(m_vexord->profileGetValue(0, "# SAI_COMMENT_HASH"), nullptr);
    EXPECT_EQ(m_vexord->profileGetValue(0, nullptr), nullptr);
}

// Pins the iterator's contract: 0 with an entry, -1 at the end however often it is asked, and a
// rewind whenever the value pointer is null, with or without a key pointer. A null key pointer
// beside a valid value pointer gives -1 and does not rewind.
TEST_F(VexordModesTest, ProfileIteratorStaysAtTheEndUntilReset) {
    construct();
    const char* k = nullptr;
    const char* v = nullptr;
    ASSERT_EQ(m_vexord->profileGetNextValue(0, nullptr, nullptr), 0);
    size_t n = 0;
    while (m_vexord->profileGetNextValue(0, &k, &v) == 0) n++;
    EXPECT_GT(n, 0u);
    EXPECT_EQ(m_vexord->profileGetNextValue(0, &k, &v), -1);
    EXPECT_EQ(m_vexord->profileGetNextValue(0, &k, &v), -1);
    EXPECT_EQ(m_vexord->profileGetNextValue(0, nullptr, &v), -1);  // no variable pointer
    ASSERT_EQ(m_vexord->profileGetNextValue(0, &k, nullptr), 0);   // reset
    ASSERT_EQ(m_vexord->profileGetNextValue(0, &k, &v), 0);
    // profileMap() rewinds and walks the shared iterator to its end, so a later step here would
    // have to reset it first.
    EXPECT_STREQ(k, profileMap().begin()->first.c_str());  // byte-wise first key
}

TEST_F(VexordModesTest, ProfileWithoutFileOrWithEmptyFile) {
    struct Case {
        const char* name;
        bool file;
        std::map<std::string, std::string> want;
    };
    const std::string warm = "/var/warmboot/sai-warmboot.bin";
    const Case cases[] = {
        // No file: no warm-boot defaults either.
        {"no file", false, {{"SAI_VX_GLOBAL_CONTEXT", "0"}, {"SAI_VX_CONTEXT_CONFIG", ""}, {"SAI_BOOT_TYPE", "0"}}},
        {"empty file",
         true,
         {{"SAI_VX_GLOBAL_CONTEXT", "0"},
          {"SAI_VX_CONTEXT_CONFIG", ""},
          {"SAI_BOOT_TYPE", "0"},
          {"SAI_WARM_BOOT_READ_FILE", warm},
          {"SAI_WARM_BOOT_WRITE_FILE", warm}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (c.file) {
            path = m_tmp->path() + "/empty.ini";
            // Opening the temporary stream creates the file; nothing is written to it.
            std::ofstream(path).close();
        }
        // Built by hand because construct() would put the default profile in place of a missing
        // one.
        auto options = std::make_shared<vexord::CommandLineOptions>();
        options->m_profileMapFile = path;
        // A warm start asked for without a readable warm-boot file starts cold.
        options->m_startType = vexord::VEXORD_START_TYPE_WARM_BOOT;
        auto sai = std::make_shared<RecordingVendorSai>();
        m_vexord = std::make_shared<vexord::Vexord>(sai, options, false);
        EXPECT_EQ(profileMap(), c.want);
        // The constructor corrects the start type in the caller's options object, which is why the
        // test can read it here.
        EXPECT_EQ(options->m_startType, vexord::VEXORD_START_TYPE_COLD_BOOT);
        // Destroyed before the next round: plain assignment would build the second synchroniser
        // while the first was still alive.
        m_vexord.reset();
    }
}

// A re-executed child runs the constructor alone: it ends before any
// database is opened, so no server is needed.
TEST(VexordProfileMap, UnreadableFileEndsTheProcess) {
    // The default style forks the running process, which is unreliable once other threads exist.
    // The threadsafe style starts the binary anew for the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto options = std::make_shared<vexord::CommandLineOptions>();
    options->m_profileMapFile = "/nonexistent-zuvex/profile.ini";
    // Only exit code 1 is checked; the empty pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
            auto sai = std::make_shared<RecordingVendorSai>();
            vexord::Vexord v(sai, options, false);
        },
        ::testing::ExitedWithCode(1), "");
}

// ------------------------------------------------------------ SAI log levels

TEST_F(VexordModesTest, LoggerSettingsReachTheVendorLogLevel) {
    // Created before construct(), because a line logged by the constructor is checked below.
    OwnSyslog syslog;
    vobs::DBConnector config(kConfigDb, redis().socketPath(), 0);
    // A setting stored before start-up is applied by the constructor.
    config.hset("LOGGER|SAI_API_ROUTE", "LOGLEVEL", "SAI_LOG_LEVEL_DEBUG");
    construct();
    auto levelOf = [&](const std::string& api) {
        auto v = config.hget("LOGGER|" + api, "LOGLEVEL");
        // An absent field becomes an empty string, so a missing row fails the comparison instead
        // of dereferencing an empty result.
        return v ? *v : std::string();
    };
    EXPECT_EQ(m_sai->logGet(SAI_API_ROUTE), SAI_LOG_LEVEL_DEBUG);
    EXPECT_EQ(m_sai->logGet(SAI_API_PORT), SAI_LOG_LEVEL_NOTICE);
    // Every API but the unspecified one is linked, with notice as default.
    EXPECT_EQ(levelOf("SAI_API_PORT"), "SAI_LOG_LEVEL_NOTICE");
    // The default fills only missing rows: the level stored before start-up is still there.
    EXPECT_EQ(levelOf("SAI_API_ROUTE"), "SAI_LOG_LEVEL_DEBUG");
    EXPECT_FALSE(config.exists("LOGGER|SAI_API_UNSPECIFIED"));
    EXPECT_NE(syslog->waitFor("Setting SAI loglevel SAI_LOG_LEVEL_DEBUG on SAI_API_ROUTE"), "");

    // The minimum priority is shared by the whole process, so it is put back at the end for later
    // tests.
    auto prevPrio = vobs::Logger::getMinPrio();
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);
    vobs::Logger::restartLogger();
    saistub::withholdApi(SAI_API_BFD);

    struct Case {
        const char* api;
        sai_api_t apiValue;
        const char* level;
        sai_log_level_t want;  // the vendor's level afterwards
        std::string logText;
    };
    // The order matters: the LOUD case expects ERROR on the port API because the first case set it
    // there.
    const Case cases[] = {
        {"SAI_API_PORT", SAI_API_PORT, "SAI_LOG_LEVEL_ERROR", SAI_LOG_LEVEL_ERROR,
         "Setting SAI loglevel SAI_LOG_LEVEL_ERROR on SAI_API_PORT"},
        {"SAI_API_ROUTE", SAI_API_ROUTE, "SAI_LOG_LEVEL_CRITICAL", SAI_LOG_LEVEL_CRITICAL,
         "Setting SAI loglevel SAI_LOG_LEVEL_CRITICAL on SAI_API_ROUTE"},
        // An unknown level name changes nothing.
        {"SAI_API_PORT", SAI_API_PORT, "LOUD", SAI_LOG_LEVEL_ERROR, "Failed to set loglevel to LOUD on SAI_API_PORT: "},
        // An API the vendor does not offer: the level is kept by the adapter,
        // the refusal only logged.
        {"SAI_API_BFD", SAI_API_BFD, "SAI_LOG_LEVEL_WARN", SAI_LOG_LEVEL_WARN,
         "set loglevel failed: SAI_STATUS_NOT_SUPPORTED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.api) + " " + c.level);
        // Cleared before the write, so that a line from an earlier case cannot satisfy the wait.
        syslog->clear();
        config.hset(std::string("LOGGER|") + c.api, "LOGLEVEL", c.level);
        // The change is applied asynchronously. The log line shows that it was handled, so the
        // level is read only after it.
        EXPECT_NE(syslog->waitFor(c.logText), "");
        EXPECT_EQ(m_sai->logGet(c.apiValue), c.want);
    }
    vobs::Logger::stopLogger();
    vobs::Logger::setMinPrio(prevPrio);
}

// ------------------------------------------------------------ metadata log bridge

TEST(VexordMetadataLogBridge, LevelsMapToLoggerPriorities) {
    OwnSyslog syslog;
    auto prevPrio = vobs::Logger::getMinPrio();
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_DEBUG);
    vexord::MetadataLogBridge::initialize();
    ASSERT_NE(sai_metadata_log, nullptr);

    struct Case {
        // Kept as an int so that the table can hold 42, a value outside the SAI levels.
        int saiLevel;
        int priority;
        bool toStderr;
    };
    // The priorities are syslog severities, from 2 for critical to 7 for debug. Only warnings and
    // errors are also printed to stderr, critical is not, and an unknown level is logged as
    // notice.
    const Case cases[] = {
        {SAI_LOG_LEVEL_DEBUG, 7, false},
        {SAI_LOG_LEVEL_INFO, 6, false},
        {SAI_LOG_LEVEL_NOTICE, 5, false},
        {SAI_LOG_LEVEL_WARN, 4, true},
        {SAI_LOG_LEVEL_ERROR, 3, true},
        {SAI_LOG_LEVEL_CRITICAL, 2, false},
        {42, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saiLevel);
        syslog->clear();
        // The level's number in the text keeps the cases apart in the capture.
        std::string msg = "bridge message " + std::to_string(c.saiLevel);
        testing::internal::CaptureStderr();
        sai_metadata_log(static_cast<sai_log_level_t>(c.saiLevel), "meta.c", 10, "metaFn", "%s", msg.c_str());
        // Ends the stderr capture before the assertions, so an early exit cannot leave it running
        // and failure messages are not swallowed.
        std::string err = testing::internal::GetCapturedStderr();
        std::string line = syslog->waitFor(msg);
        ASSERT_NE(line, "");
        // A syslog line opens with facility times 8 plus severity. The user facility is 1, so an
        // error starts with "<11>". Searching backwards from position 0 makes this a test of the
        // line's start.
        EXPECT_EQ(line.rfind("<" + std::to_string(8 + c.priority) + ">", 0), 0u) << line;
        EXPECT_NE(line.find(":- metaFn: " + msg), std::string::npos) << line;
        EXPECT_EQ(err.find(msg) != std::string::npos, c.toStderr) << err;
    }

    // Cut to 4095 characters in the log too.
    syslog->clear();
    // 5003 characters in all, well over the limit. The leading "cut" gives waitFor a short text to
    // find.
    std::string longText = "cut" + std::string(5000, 'y');
    sai_metadata_log(SAI_LOG_LEVEL_NOTICE, "meta.c", 11, "metaFn", "%s", longText.c_str());
    std::string line = syslog->waitFor(":- metaFn: cut");
    ASSERT_NE(line, "");
    EXPECT_NE(line.find(":- metaFn: " + longText.substr(0, 4095)), std::string::npos);
    // Together with the check above this fixes the exact length: 4095 characters, "cut" and 4092
    // times y, are present, and one more is not.
    EXPECT_EQ(line.find(longText.substr(0, 4096)), std::string::npos);
    vobs::Logger::setMinPrio(prevPrio);
}

}  // namespace
}  // namespace vexord_test
