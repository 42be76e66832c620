// Connections: instances over TCP and UNIX sockets, authentication, the
// database selection on a shared connection, and a refused selection.
#include <sys/socket.h>
#include <sys/time.h>

#include <fstream>

#include "ZuvexFixture.h"

namespace zuvex::sflow::testing {
namespace {

// Client lines of CLIENT LIST other than the asking connection itself.
std::vector<std::string> otherClients(Cli& c) {
    std::string all = c.run(0, {"CLIENT", "LIST"});
    std::vector<std::string> out;
    std::istringstream is(all);
    for (std::string line; std::getline(is, line);)
        if (!line.empty() && line.find("cmd=client|list") == std::string::npos) out.push_back(line);
    return out;
}

size_t countWith(const std::vector<std::string>& lines, const std::string& fragment) {
    size_t n = 0;
    for (auto& l : lines) n += l.find(fragment) != std::string::npos;
    return n;
}

using ConnectionTest = ZuvexTest;

TEST_F(ConnectionTest, TcpAndUnixInstancesCarryTheFourDatabases) {
    auto& a = startRedis(true);
    auto& b = startRedis(false);
    Cli ca(a.socketPath()), cb(b.socketPath());
    // CONFIG_DB and APPL_DB on a (TCP only), STATE_DB and COUNTERS_DB on b (socket only).
    writeLayout("{\"INSTANCES\": {\"a\": {\"hostname\": \"127.0.0.1\", \"port\": " + std::to_string(a.port()) +
                "}, \"b\": {\"unix_socket_path\": \"" + b.socketPath() +
                "\"}},\n\"DATABASES\": {\"APPL_DB\": {\"id\": 0, \"separator\": \":\", \"instance\": \"a\"},"
                "\"CONFIG_DB\": {\"id\": 4, \"separator\": \"|\", \"instance\": \"a\"},"
                "\"COUNTERS_DB\": {\"id\": 2, \"separator\": \":\", \"instance\": \"b\"},"
                "\"STATE_DB\": {\"id\": 6, \"separator\": \"|\", \"instance\": \"b\"}}}\n");
    ca.hset(CONFIG_DB, "SFLOW|global", {{"admin_state", "up"}});
    ca.hset(CONFIG_DB, "SFLOW_COLLECTOR|c1", {{"collector_ip", "192.0.2.10"}});
    cb.hset(COUNTERS_DB, "COUNTERS_PORT_NAME_MAP", {{"Ethernet0", "oid:0x1000000000001"}});
    cb.hset(STATE_DB, "PORT_INDEX_TABLE|Ethernet0", {{"index", "3"}, {"ifindex", "10"}});
    ca.hset(APPL_DB, "PORT_TABLE:Ethernet0", {{"speed", "1000"}, {"oper_status", "up"}});
    host->addAdaptor("Ethernet0", 10);
    loadModule();
    ASSERT_TRUE(runUntilRun());
    cycles(3);

    auto onA = otherClients(ca);
    auto onB = otherClients(cb);
    EXPECT_EQ(onA.size(), 2u) << joined(onA);  // the module's and its keyspace events connection
    EXPECT_EQ(countWith(onA, "addr=127.0.0.1:"), 2u) << joined(onA);
    EXPECT_EQ(countWith(onA, "cmd=psubscribe"), 1u) << joined(onA);
    EXPECT_EQ(onB.size(), 1u) << joined(onB);
    // Every database answered: the index from b, the speed from a.
    EXPECT_EQ(host->rec().configText().back(), "end:1");
    EXPECT_EQ(host->adaptor("Ethernet0")->ifSpeed, 1000000000u);
    EXPECT_EQ(host->adaptor("Ethernet0")->selectionPriority, 3u);
}

TEST_F(ConnectionTest, WithoutTheUnixSettingASocketOnlyInstanceIsSkipped) {
    auto& a = startRedis(true);
    auto& b = startRedis(false);
    writeLayout("{\"INSTANCES\": {\"a\": {\"hostname\": \"127.0.0.1\", \"port\": " + std::to_string(a.port()) +
                ", \"unix_socket_path\": \"" + a.socketPath() + "\"}, \"b\": {\"unix_socket_path\": \"" +
                b.socketPath() +
                "\"}},\n\"DATABASES\": {\"CONFIG_DB\": {\"id\": 4, \"instance\": \"a\"},"
                "\"STATE_DB\": {\"id\": 6, \"instance\": \"b\"}}}\n");
    host->settings().zuvex_unixsock = 0;
    loadModule();
    cycles(6);
    EXPECT_TRUE(seen("zuvex db_connectClient: missing unixsock or host:port"));
    EXPECT_TRUE(seen("zuvex db_connectClient a = 127.0.0.1:"));
    EXPECT_FALSE(seen("zuvex db_connectClient b"));
    Cli cb(b.socketPath());
    EXPECT_TRUE(otherClients(cb).empty());
    // Not every client connects, so the module stays in CONNECT.
    EXPECT_FALSE(seen("zuvex getSystemReady()"));
    EXPECT_FALSE(seen("waitReady timeout"));
    EXPECT_TRUE(seen("zuvex loadDBConfig from", debugMark() - 40));
}

struct AuthCase {
    const char* name;
    const char* fileText;  // nullptr: no file
    bool reachesRun;
    const char* expectLine;
};

void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class AuthTest : public ZuvexTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(AuthTest, PasswordFile) {
    const AuthCase& tc = GetParam();
    auto& r = startRedis();
    Cli c(r.socketPath());
    seedSwitch(c);
    c.run(0, {"CONFIG", "SET", "requirepass", tc.fileText ? "s3cret-pw" : ""});
    std::string pass = tmp->path() + "/redis_passwd";
    if (tc.fileText) std::ofstream(pass) << tc.fileText;
    std::string inst = r.socketPath();
    writeLayout("{\"INSTANCES\": {\"redis\": {\"unix_socket_path\": \"" + inst + "\", \"password_path\": \"" + pass +
                "\"}},\n\"DATABASES\": {\"APPL_DB\": {\"id\": 0, \"instance\": \"redis\"},"
                "\"COUNTERS_DB\": {\"id\": 2, \"instance\": \"redis\"},"
                "\"CONFIG_DB\": {\"id\": 4, \"separator\": \"|\", \"instance\": \"redis\"},"
                "\"STATE_DB\": {\"id\": 6, \"separator\": \"|\", \"instance\": \"redis\"}}}\n");
    loadModule();
    EXPECT_EQ(runUntilRun(12), tc.reachesRun);
    EXPECT_TRUE(seen(tc.expectLine));
    for (auto& l : host->rec().debugLines) EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
    if (!tc.reachesRun) {
        EXPECT_TRUE(seen("zuvex resetting state to CONNECT"));
        // Fixed: the next CONNECT tick reloads the file and connects again.
        std::ofstream(pass) << "s3cret-pw";
        EXPECT_TRUE(runUntilRun(12));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, AuthTest,
    ::testing::Values(AuthCase{"right", "s3cret-pw", true, "zuvex db_connect(redis): auth sent"},
                      AuthCase{"wrong", "not-it", false, "zuvex db_authCB ERROR"},
                      // One line break ending the line is no part of it.
                      AuthCase{"newline", "s3cret-pw\n", true, "zuvex db_connect(redis): auth sent"},
                      AuthCase{"crlf", "s3cret-pw\r\n", true, "zuvex db_connect(redis): auth sent"},
                      AuthCase{"two_lines", "s3cret-pw\nsecond\n", true, "zuvex db_connect(redis): auth sent"},
                      AuthCase{"blank_kept", "s3cret-pw \n", false, "zuvex db_authCB ERROR"},
                      AuthCase{"none", nullptr, true, "zuvex db_connect(redis): ping sent"}),
    [](const auto& info) { return std::string(info.param.name); });

// MONITOR lines as "cmd arg ..."; drain() reads until nothing came for
// 300 ms, which ends the connection's use.
class Monitor {
public:
    explicit Monitor(const std::string& socketPath) : m_cli(socketPath) {
        timeval tv{0, 300000};
        redisSetTimeout(m_cli.raw(), tv);
        auto* r = static_cast<redisReply*>(redisCommand(m_cli.raw(), "MONITOR"));
        if (r) freeReplyObject(r);
    }
    std::vector<std::string> drain() {
        std::vector<std::string> out;
        void* r = nullptr;
        while (redisGetReply(m_cli.raw(), &r) == REDIS_OK && r) {
            auto* rep = static_cast<redisReply*>(r);
            std::string line(rep->str ? rep->str : "", rep->len);
            freeReplyObject(rep);
            r = nullptr;
            auto q = line.find("] ");
            if (q == std::string::npos) continue;
            std::string cmd = line.substr(q + 2);
            std::string flat;
            for (char ch : cmd)
                if (ch != '"') flat += ch;
            out.push_back(flat);
        }
        return out;
    }

private:
    Cli m_cli;
};

using SelectTest = SeededTest;

TEST_F(SelectTest, SelectOnlyWhenTheDatabaseChanges) {
    auto& r = *redis;
    Monitor mon(r.socketPath());
    loadModule();
    ASSERT_TRUE(runUntilRun());
    host->pumpQuiet();
    std::vector<std::string> got;
    // A read repeated at once (a tick that came before its reply on a loaded
    // machine) changes no database; only the order of selects matters here.
    for (auto& l : mon.drain())
        if ((l.rfind("select", 0) == 0 || l.rfind("HGETALL", 0) == 0 || l.rfind("KEYS", 0) == 0) &&
            (got.empty() || got.back() != l))
            got.push_back(l);
    ASSERT_GE(got.size(), 13u) << joined(got);
    got.resize(13);
    EXPECT_EQ(joined(got),
              "select 4\nHGETALL DEVICE_METADATA|localhost\nHGETALL SFLOW|global\nKEYS SFLOW_COLLECTOR|*\n"
              "select 2\nHGETALL COUNTERS_PORT_NAME_MAP\n"
              "select 6\nHGETALL PORT_INDEX_TABLE|Ethernet0\nHGETALL PORT_INDEX_TABLE|Ethernet4\n"
              "select 4\nKEYS PORTCHANNEL_MEMBER|*\n"
              "select 0\nHGETALL PORT_TABLE:Ethernet0\n");

    // Polls alternate between APPL_DB and COUNTERS_DB on the one connection.
    cycles(4);
    Monitor polls(r.socketPath());
    host->updateNio(host->adaptor("Ethernet0"));
    host->updateNio(host->adaptor("Ethernet4"));
    host->pumpQuiet();
    got.clear();
    for (auto& l : polls.drain())
        if (l.rfind("select", 0) == 0 || l.rfind("HGETALL", 0) == 0) got.push_back(l);
    EXPECT_EQ(joined(got),
              "select 0\nHGETALL PORT_TABLE:Ethernet0\nselect 2\nHGETALL COUNTERS:oid:0x1000000000001\n"
              "select 0\nHGETALL PORT_TABLE:Ethernet4\nselect 2\nHGETALL COUNTERS:oid:0x1000000000002\n");
}

TEST_F(SelectTest, ARefusedSelectDropsTheConnection) {
    auto& r = *redis;
    Cli& c = *cli;
    // Out of range for a 16-database server; what the previous database
    // (CONFIG_DB) holds under that name must never be taken as the answer.
    std::string layout = layoutFor(r);
    layout.replace(layout.find("\"id\": 2,"), 8, "\"id\": 20,");
    writeLayout(layout);
    c.hset(CONFIG_DB, "COUNTERS_PORT_NAME_MAP", {{"EthernetWrong", "oid:0x1"}});
    loadModule();
    size_t mark = debugMark();
    cycles(12);
    EXPECT_TRUE(seen("zuvex db_select(20)", mark));
    EXPECT_TRUE(seen("zuvex db_selectCB ERROR", mark));
    EXPECT_FALSE(seen("new port EthernetWrong", mark));
    EXPECT_FALSE(seen("zuvex discoverNewCollectors()", mark));
    // Reconnected after the drop, and dropped again.
    size_t connects = 0;
    for (auto& l : host->rec().debugLines) connects += l.find("db_connectClient suceeded") != std::string::npos;
    EXPECT_GE(connects, 4u);
    EXPECT_LE(otherClients(c).size(), 2u);
}

}  // namespace
}  // namespace zuvex::sflow::testing
