// The stored state across SIGKILL: the synchroniser runs as its own process
// over the stand-in vendor library while a driver sends a random mix of
// creates, sets and removes (single and bulk, virtual routers, next hops
// and route entries) and kills it at a random moment. Each next start must succeed and
// hold exactly what the driver was told: every success there, every failure
// absent, the request in flight at the kill whole or absent, and the ID maps
// exact inverses.
//
// VEXORD_CRASH_KILLS sets the kills per mode (default 25), VEXORD_CRASH_SEED
// the seed (printed on failure).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <brontel/VirtualObjectIdManager.h>
#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/dbconnector.h>
#include <vobs/select.h>
#include <vobs/table.h>
#include <zuvex/testing/private_run.h>
#include <zuvex/testing/redis_fixture.h>
#include <zuvex/testing/syslog_capture.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The MDIO server of every started process listens under /var/run/zvxvexord.
struct PrivateRun {
    bool ok = zuvex::testing::enterPrivateRun({"/run/zvxvexord"});
};
PrivateRun g_privateRun;

// Every started process logs here (VOBS_SYSLOG_SOCKET is inherited).
zuvex::testing::SyslogCapture& targetLog() {
    static zuvex::testing::SyslogCapture capture;
    return capture;
}
const bool g_logReady = (targetLog(), true);

// The last log lines of the last start, for a failure message.
std::string startLog() {
    auto lines = targetLog().lines();
    std::string out = std::to_string(lines.size()) + " lines logged\n";
    for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); i++) out += lines[i] + "\n";
    return out;
}

using Fields = std::map<std::string, std::string>;
using State = std::map<std::string, Fields>;  // object key ("TYPE:id") -> row

constexpr uint64_t kFirstIndex = 1ull << 30;  // far above the VIDs the synchroniser allocates
constexpr const char* kVrType = "SAI_OBJECT_TYPE_VIRTUAL_ROUTER";
constexpr const char* kRouteType = "SAI_OBJECT_TYPE_ROUTE_ENTRY";
constexpr const char* kNextHopType = "SAI_OBJECT_TYPE_NEXT_HOP";

struct Mode {
    const char* name;
    bool sync;
    bool saiBulk;
};

// One object a request touches: its row before and after, as the driver
// would see them.
struct Change {
    std::string key;
    std::optional<Fields> before, after;
};

class CrashTest : public zuvex::testing::RedisTest, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_privateRun.ok) << "needs a private mount namespace (root)";
        RedisTest::SetUp();
        m_tmp = std::make_unique<zuvex::testing::TempDir>("vexord-crash");
        m_profile = m_tmp->path() + "/profile.ini";
        std::ofstream(m_profile) << "SAI_NUM_PORTS=4\n";
        const char* seed = getenv("VEXORD_CRASH_SEED");
        m_seed = seed ? std::stoull(seed) : std::random_device{}();
        m_rng.seed(m_seed);
        const char* kills = getenv("VEXORD_CRASH_KILLS");
        m_kills = kills ? std::stoi(kills) : 25;
        m_switchVid = sai_serialize_object_id(
            brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 0, 0, 0));
        m_db = std::make_unique<vobs::DBConnector>("ASIC_DB", 0);
        m_requests = std::make_unique<vobs::ProducerTable>(m_db.get(), "ASIC_STATE");
        m_responses = std::make_unique<vobs::NotificationConsumer>(m_db.get(), "GETRESPONSE");
    }

    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        RedisTest::TearDown();
    }

    void startTarget() {
        std::string log = m_tmp->path() + "/target.log";
        m_pid = fork();
        ASSERT_GE(m_pid, 0);
        if (m_pid == 0) {
            FILE* f = freopen(log.c_str(), "a", stderr);
            (void)f;
            const Mode& mode = GetParam();
            execl(VEXORD_CRASH_TARGET, VEXORD_CRASH_TARGET, mode.sync ? "sync" : "async",
                  mode.saiBulk ? "bulk" : "single", m_profile.c_str(), (char*)nullptr);
            _exit(127);
        }
    }

    bool targetAlive() {
        if (m_pid <= 0) return false;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0) return true;
        m_pid = -1;
        return false;
    }

    // The next answer; nullopt once the target is gone (or after 20 s).
    std::optional<vobs::KeyOpFieldsValuesTuple> nextAnswer() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (m_responses->peek() == 0) {
                vobs::Select s;
                s.addSelectable(m_responses.get());
                vobs::Selectable* sel = nullptr;
                if (s.select(&sel, 5) != vobs::Select::OBJECT) {
                    if (!targetAlive() && m_responses->peek() == 0) return std::nullopt;
                    continue;
                }
            }
            std::string op, key;
            std::vector<vobs::FieldValueTuple> values;
            m_responses->pop(op, key, values);
            return vobs::KeyOpFieldsValuesTuple{key, op, values};
        }
        ADD_FAILURE() << "no answer within 20 s\n" << hangReport() << seedNote();
        return std::nullopt;
    }

    // Where a target that is alive but silent waits: whether the request
    // reached it (its queue and its subscription to the wake-ups) and what
    // each of its threads is blocked on.
    std::string hangReport() {
        std::string out;
        try {
            vobs::DBConnector c(1, redis().socketPath(), 0);
            vobs::RedisReply queued(&c, "LLEN " + m_requests->getKeyValueOpQueueTableName(), REDIS_REPLY_INTEGER);
            vobs::RedisCommand numsub;
            numsub.format(std::vector<std::string>{"PUBSUB", "NUMSUB", m_requests->getChannelName()});
            vobs::RedisReply subscribers(&c, numsub, REDIS_REPLY_ARRAY);
            const redisReply* r = subscribers.getContext();
            out += "request queue: " + std::to_string(queued.getContext()->integer / 3) + " requests; " +
                   m_requests->getChannelName() +
                   " subscribers: " + (r->elements == 2 ? std::to_string(r->element[1]->integer) : std::string("?")) +
                   "\n";
        } catch (const std::exception& e) {
            out += std::string("redis: ") + e.what() + "\n";
        }
        out += "target " + std::to_string(m_pid) + (targetAlive() ? " alive" : " gone") + "\n";
        if (m_pid > 0) {
            std::string task = "/proc/" + std::to_string(m_pid) + "/task";
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(task, ec)) {
                auto read = [&](const char* name) {
                    std::ifstream f(entry.path() / name);
                    std::string line;
                    std::getline(f, line);
                    return line;
                };
                out += "  thread " + entry.path().filename().string() + " " + read("comm") + ": wchan " +
                       read("wchan") + ", syscall " + read("syscall") + "\n";
            }
            // A full backtrace where a debugger is at hand.
            if (access("/usr/bin/gdb", X_OK) == 0) {
                std::string cmd = "timeout 60 /usr/bin/gdb -batch -nx -p " + std::to_string(m_pid) +
                                  " -ex 'thread apply all bt' 2>&1";
                if (FILE* p = popen(cmd.c_str(), "r")) {
                    char buf[4096];
                    size_t n;
                    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
                    pclose(p);
                }
            }
        }
        return out + startLog();
    }

    // A get of the switch, answered in every mode once every request before
    // it is done; answers of requests left over from a killed run are
    // skipped. false when the target is gone before it answers.
    // Two probes in a row ask for different attributes: the answer of one
    // left over from before a kill is told from the new one's.
    bool probe() {
        const char* attr = m_probes++ % 2 ? "SAI_SWITCH_ATTR_CPU_PORT" : "SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID";
        m_requests->set("SAI_OBJECT_TYPE_SWITCH:" + m_switchVid, {{attr, "oid:0x0"}}, "get");
        for (;;) {
            auto answer = nextAnswer();
            if (!answer) return false;
            const auto& values = vobs::kfvFieldsValues(*answer);
            if (!values.empty() && values[0].first == attr) return vobs::kfvKey(*answer) == "SAI_STATUS_SUCCESS";
        }
    }

    std::string seedNote() const { return " (VEXORD_CRASH_SEED=" + std::to_string(m_seed) + ")"; }

    std::string newVid(sai_object_type_t type) {
        return sai_serialize_object_id(
            brontel::VirtualObjectIdManager::constructObjectId(type, 0, kFirstIndex + m_nextIndex++, 0));
    }
    std::string newVrVid() { return newVid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER); }

    // As the metadata library writes the key, so single and bulk requests
    // store the same text.
    std::string routeId(const std::string& vr, unsigned n) const {
        char prefix[64];
        snprintf(prefix, sizeof(prefix), "2001:db8:%x::%x/128", n / 0xffff + 1, n % 0xffff + 1);
        return std::string("{\"destination\":\"") + prefix + "\",\"switch_id\":\"" + m_switchVid + "\",\"vr_id\":\"" +
               vr + "\"}";
    }

    // Labels (in their serialised form) hold the characters the bulk
    // attribute lists escape.
    std::string label() {
        static const char* kLabels[] = {"a|b", "c\\\\d", "e=f", "plain", "|\\\\|"};
        return kLabels[m_rng() % 5];
    }

    std::vector<std::string> keysOfType(const std::string& type) const {
        std::vector<std::string> out;
        for (const auto& kv : m_model)
            if (kv.first.compare(0, type.size() + 1, type + ":") == 0) out.push_back(kv.first);
        return out;
    }

    bool vrInUse(const std::string& vrKey) const {
        std::string vid = vrKey.substr(strlen(kVrType) + 1);
        for (const auto& kv : m_model)
            if (kv.first.compare(0, strlen(kRouteType), kRouteType) == 0 && kv.first.find(vid) != std::string::npos)
                return true;
        return false;
    }

    // A random request that the vendor accepts in the model's state, with
    // the objects it changes.
    std::pair<vobs::KeyOpFieldsValuesTuple, std::vector<Change>> randomRequest() {
        auto vrs = keysOfType(kVrType);
        auto routes = keysOfType(kRouteType);
        std::vector<std::string> freeVrs;
        for (const auto& vr : vrs)
            if (!vrInUse(vr)) freeVrs.push_back(vr);
        const bool bulk = m_rng() % 2;
        const size_t n = bulk ? 1 + m_rng() % 6 : 1;
        for (;;) {
            switch (m_rng() % 8) {
                case 0:  // create virtual routers
                case 1: {
                    std::vector<Change> changes;
                    std::vector<vobs::FieldValueTuple> items;
                    for (size_t i = 0; i < n; i++) {
                        std::string vid = newVrVid();
                        Fields row{{"SAI_VIRTUAL_ROUTER_ATTR_LABEL", label()},
                                   {"SAI_VIRTUAL_ROUTER_ATTR_ADMIN_V4_STATE", m_rng() % 2 ? "true" : "false"}};
                        changes.push_back({std::string(kVrType) + ":" + vid, std::nullopt, row});
                        items.emplace_back(vid, joined(row));
                    }
                    return {request(kVrType, "create", items), changes};
                }
                case 2: {  // create routes
                    if (vrs.empty()) continue;
                    std::vector<Change> changes;
                    std::vector<vobs::FieldValueTuple> items;
                    std::string vr = vrs[m_rng() % vrs.size()].substr(strlen(kVrType) + 1);
                    for (size_t i = 0; i < n; i++) {
                        std::string id = routeId(vr, m_nextRoute++);
                        Fields row{{"SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION", "SAI_PACKET_ACTION_DROP"},
                                   {"SAI_ROUTE_ENTRY_ATTR_META_DATA", std::to_string(m_rng() % 100)}};
                        changes.push_back({std::string(kRouteType) + ":" + id, std::nullopt, row});
                        items.emplace_back(id, joined(row));
                    }
                    return {request(kRouteType, "create", items), changes};
                }
                case 3: {  // set
                    const bool onRoutes = m_rng() % 2;
                    const auto& pool = onRoutes ? routes : vrs;
                    if (pool.empty()) continue;
                    std::vector<Change> changes;
                    std::vector<vobs::FieldValueTuple> items;
                    for (const auto& key : pick(pool, n)) {
                        std::pair<std::string, std::string> attr =
                            onRoutes ? std::make_pair("SAI_ROUTE_ENTRY_ATTR_META_DATA", std::to_string(m_rng() % 100))
                                     : std::make_pair("SAI_VIRTUAL_ROUTER_ATTR_LABEL", label());
                        Fields after = m_model.at(key);
                        after[attr.first] = attr.second;
                        changes.push_back({key, m_model.at(key), after});
                        items.emplace_back(key.substr(key.find(':') + 1), joined({attr}));
                    }
                    return {request(onRoutes ? kRouteType : kVrType, "set", items), changes};
                }
                case 6: {  // create next hops: a vendor bulk create of object IDs
                    std::vector<Change> changes;
                    std::vector<vobs::FieldValueTuple> items;
                    for (size_t i = 0; i < n; i++) {
                        std::string vid = newVid(SAI_OBJECT_TYPE_NEXT_HOP);
                        char ip[64];
                        snprintf(ip, sizeof(ip), "2001:db8:ffff:%x::%x", m_nextHopIp / 0xffff + 1,
                                 m_nextHopIp % 0xffff + 1);
                        m_nextHopIp++;
                        Fields row{{"SAI_NEXT_HOP_ATTR_TYPE", "SAI_NEXT_HOP_TYPE_IP"},
                                   {"SAI_NEXT_HOP_ATTR_IP", ip},
                                   {"SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID", m_rif}};
                        changes.push_back({std::string(kNextHopType) + ":" + vid, std::nullopt, row});
                        items.emplace_back(vid, joined(row));
                    }
                    return {request(kNextHopType, "create", items), changes};
                }
                case 7: {  // remove next hops
                    auto pool = keysOfType(kNextHopType);
                    if (pool.empty()) continue;
                    return removeRequest(kNextHopType, pool, n);
                }
                default: {  // remove routes or unused virtual routers
                    const bool onRoutes = m_rng() % 3 != 0;
                    const auto& pool = onRoutes ? routes : freeVrs;
                    if (pool.empty()) continue;
                    return removeRequest(onRoutes ? kRouteType : kVrType, pool, n);
                }
            }
        }
    }

    // A remove of up to n distinct objects of pool.
    std::pair<vobs::KeyOpFieldsValuesTuple, std::vector<Change>> removeRequest(const char* type,
                                                                               const std::vector<std::string>& pool,
                                                                               size_t n) {
        std::vector<Change> changes;
        std::vector<vobs::FieldValueTuple> items;
        for (const auto& key : pick(pool, n)) {
            changes.push_back({key, m_model.at(key), std::nullopt});
            items.emplace_back(key.substr(key.find(':') + 1), "");
        }
        return {request(type, "remove", items), changes};
    }

    // Up to n distinct keys of pool.
    std::set<std::string> pick(const std::vector<std::string>& pool, size_t n) {
        std::set<std::string> picked;
        for (size_t i = 0; i < n; i++) picked.insert(pool[m_rng() % pool.size()]);
        return picked;
    }

    static std::string joined(const Fields& row) {
        return mervash::Globals::joinFieldValues(std::vector<mervash::FieldValue>(row.begin(), row.end()));
    }

    // items: (object ID text, joined attributes). One item goes as a single
    // request unless the draw made it a bulk one.
    vobs::KeyOpFieldsValuesTuple request(const std::string& type, const std::string& op,
                                         const std::vector<vobs::FieldValueTuple>& items) {
        const bool single = items.size() == 1 && m_rng() % 2;
        if (single) {
            std::vector<vobs::FieldValueTuple> pairs;
            mervash::Globals::splitFieldValues(items[0].second, pairs);
            return {type + ":" + items[0].first, op, pairs};
        }
        return {type, "bulk" + op, items};
    }

    // What the database holds of the driver's objects, after checking that
    // the ID maps are exact inverses and every stored object ID has a pair.
    State storedObjects() {
        vobs::DBConnector c(1, redis().socketPath(), 0);
        auto v2r = c.hgetall("VIDTORID");
        auto r2v = c.hgetall("RIDTOVID");
        EXPECT_EQ(v2r.size(), r2v.size()) << seedNote();
        for (const auto& kv : v2r) EXPECT_EQ(r2v[kv.second], kv.first) << seedNote();
        State out;
        for (const auto& key : c.keys("ASIC_STATE:*")) {
            std::string objectKey = key.substr(strlen("ASIC_STATE:"));
            bool route = objectKey.compare(0, strlen(kRouteType), kRouteType) == 0;
            std::string id = objectKey.substr(objectKey.find(':') + 1);
            sai_object_id_t vid = SAI_NULL_OBJECT_ID;
            if (id.compare(0, 4, "oid:") == 0) {
                EXPECT_TRUE(v2r.count(id)) << key << seedNote();
                sai_deserialize_object_id(id, vid);
            }
            if (route || (vid & brontel::VirtualObjectIdManager::OBJECT_INDEX_MAX) >= kFirstIndex) {
                auto fields = c.hgetall(key);
                out[objectKey] = Fields(fields.begin(), fields.end());
            }
        }
        return out;
    }

    // The restored state against the model; the changes of the request in
    // flight at the kill must each be wholly before or wholly after, and
    // the model takes what was found.
    void checkRestored(const std::vector<Change>& inFlight) {
        State stored = storedObjects();
        State expected = m_model;
        for (const auto& change : inFlight) {
            auto it = stored.find(change.key);
            std::optional<Fields> found;
            if (it != stored.end()) found = it->second;
            EXPECT_TRUE(found == change.before || found == change.after)
                << change.key << " is half there after the kill" << seedNote();
            if (found)
                expected[change.key] = *found;
            else
                expected.erase(change.key);
        }
        EXPECT_EQ(stored, expected) << seedNote();
        m_model = stored;
    }

    void apply(const std::vector<Change>& changes) {
        for (const auto& c : changes) {
            if (c.after)
                m_model[c.key] = *c.after;
            else
                m_model.erase(c.key);
        }
    }

    // Sends requests until the target dies; returns the changes of the
    // request whose outcome the driver was not told.
    std::vector<Change> driveUntilKilled() {
        for (;;) {
            auto [kco, changes] = randomRequest();
            m_requests->set(vobs::kfvKey(kco), vobs::kfvFieldsValues(kco), vobs::kfvOp(kco));
            if (GetParam().sync) {
                auto answer = nextAnswer();
                if (!answer) return changes;
                // The driver only asks for what the vendor takes.
                EXPECT_EQ(vobs::kfvKey(*answer), "SAI_STATUS_SUCCESS") << vobs::kfvKey(kco) << seedNote();
                for (const auto& fv : vobs::kfvFieldsValues(*answer))
                    EXPECT_EQ(fv.first, "SAI_STATUS_SUCCESS") << vobs::kfvKey(kco) << seedNote();
            } else if (!probe()) {
                // Asynchronous requests are never answered: the next get's
                // answer tells that they were done.
                return changes;
            }
            apply(changes);
        }
    }

    std::unique_ptr<zuvex::testing::TempDir> m_tmp;
    std::string m_profile;
    uint64_t m_seed = 0;
    std::mt19937_64 m_rng;
    int m_kills = 0;
    std::string m_switchVid;
    std::unique_ptr<vobs::DBConnector> m_db;
    std::unique_ptr<vobs::ProducerTable> m_requests;
    std::unique_ptr<vobs::NotificationConsumer> m_responses;
    pid_t m_pid = -1;
    unsigned m_probes = 0;
    State m_model;
    uint64_t m_nextIndex = 0;
    unsigned m_nextRoute = 0;
    unsigned m_nextHopIp = 0;
    std::string m_rif;  // the next hops' router interface, never removed
};

TEST_P(CrashTest, EveryStartAfterAKillKeepsWhatCallersWereTold) {
    startTarget();
    m_requests->set("SAI_OBJECT_TYPE_SWITCH:" + m_switchVid, {{"SAI_SWITCH_ATTR_INIT_SWITCH", "true"}}, "create");
    if (GetParam().sync) {
        auto answer = nextAnswer();
        ASSERT_TRUE(answer);
        ASSERT_EQ(vobs::kfvKey(*answer), "SAI_STATUS_SUCCESS");
    }
    ASSERT_TRUE(probe()) << seedNote();

    // A loopback router interface in the default virtual router for the
    // next hops.
    m_requests->set("SAI_OBJECT_TYPE_SWITCH:" + m_switchVid, {{"SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID", "oid:0x0"}},
                    "get");
    std::optional<vobs::KeyOpFieldsValuesTuple> vr;
    do vr = nextAnswer();
    while (vr && (vobs::kfvFieldsValues(*vr).empty() ||
                  vobs::kfvFieldsValues(*vr)[0].first != "SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID"));
    ASSERT_TRUE(vr);
    m_rif = newVid(SAI_OBJECT_TYPE_ROUTER_INTERFACE);
    Fields rif{{"SAI_ROUTER_INTERFACE_ATTR_VIRTUAL_ROUTER_ID", vobs::kfvFieldsValues(*vr)[0].second},
               {"SAI_ROUTER_INTERFACE_ATTR_TYPE", "SAI_ROUTER_INTERFACE_TYPE_LOOPBACK"}};
    m_requests->set("SAI_OBJECT_TYPE_ROUTER_INTERFACE:" + m_rif,
                    std::vector<vobs::FieldValueTuple>(rif.begin(), rif.end()), "create");
    if (GetParam().sync) {
        auto answer = nextAnswer();
        ASSERT_TRUE(answer);
        ASSERT_EQ(vobs::kfvKey(*answer), "SAI_STATUS_SUCCESS");
    }
    ASSERT_TRUE(probe()) << seedNote();
    m_model["SAI_OBJECT_TYPE_ROUTER_INTERFACE:" + m_rif] = rif;

    for (int round = 0; round < m_kills && !HasFailure(); round++) {
        // The kill lands anywhere in the next few dozen requests.
        auto delay = std::chrono::microseconds(m_rng() % 40000);
        pid_t pid = m_pid;
        std::thread killer([pid, delay] {
            std::this_thread::sleep_for(delay);
            kill(pid, SIGKILL);
        });
        std::vector<Change> inFlight = driveUntilKilled();
        killer.join();
        while (targetAlive()) usleep(1000);

        targetLog().clear();
        startTarget();
        ASSERT_TRUE(probe()) << "start after kill " << round + 1 << " failed:\n" << startLog() << seedNote();
        checkRestored(inFlight);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashTest,
                         ::testing::Values(Mode{"SyncOneByOne", true, false}, Mode{"SyncVendorBulk", true, true},
                                           Mode{"AsyncOneByOne", false, false}, Mode{"AsyncVendorBulk", false, true}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
