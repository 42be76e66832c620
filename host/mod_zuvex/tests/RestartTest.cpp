// A redis-server that goes away and comes back, and a TCP connect that
// nobody answers: connections are made again without leaking descriptors
// or socket handles, and a connect still in progress is left alone.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <zuvex/testing/netns.h>
#include <chrono>
#include <fstream>
#include <thread>

#include "ZuvexFixture.h"

namespace zuvex::sflow::testing {
namespace {

size_t openFds() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

size_t count(const std::vector<std::string>& lines, const std::string& fragment) {
    size_t n = 0;
    for (auto& l : lines) n += l.find(fragment) != std::string::npos;
    return n;
}

// Kills the fixture's server and starts another with the same socket, port
// and directory (the data is gone with it).
void killServer(const ::zuvex::testing::RedisServer& r) {
    std::ifstream pidFile(r.dir() + "/redis.pid");
    pid_t pid = 0;
    pidFile >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    for (int i = 0; i < 200 && kill(pid, 0) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    unlink(r.socketPath().c_str());
}

void restartServer(const ::zuvex::testing::RedisServer& r) {
    int st = 0;
    ::zuvex::testing::runCommand({"redis-server",
                                  "--port",
                                  std::to_string(r.port()),
                                  "--bind",
                                  "127.0.0.1",
                                  "--unixsocket",
                                  r.socketPath(),
                                  "--unixsocketperm",
                                  "700",
                                  "--notify-keyspace-events",
                                  "KEA",
                                  "--save",
                                  "",
                                  "--appendonly",
                                  "no",
                                  "--databases",
                                  "16",
                                  "--daemonize",
                                  "yes",
                                  "--pidfile",
                                  r.dir() + "/redis.pid",
                                  "--logfile",
                                  r.dir() + "/redis.log",
                                  "--dir",
                                  r.dir()},
                                 &st);
    ASSERT_EQ(st, 0);
    for (int i = 0; i < 200 && access(r.socketPath().c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

using RestartTest = SeededTest;

TEST_F(RestartTest, ServerRestartReconnectsWithoutLeaks) {
    auto& r = *redis;
    cli.reset();
    start();
    size_t fds = openFds();
    size_t socks = host->socketCount();
    ASSERT_EQ(socks, 2u);

    killServer(r);
    ASSERT_TRUE(host->pumpUntil([&] { return seen("zuvex db_disconnectCB"); }));
    host->pumpQuiet();
    EXPECT_EQ(host->socketCount(), 0u);
    // While it is down every tick tries again and fails at once.
    cycles(10);
    EXPECT_EQ(host->socketCount(), 0u);
    EXPECT_EQ(openFds(), fds - 2);

    restartServer(r);
    {
        Cli c(r.socketPath());
        seedSwitch(c);
    }
    ASSERT_TRUE(runUntilRun());
    cycles(4);
    EXPECT_EQ(host->socketCount(), socks);
    EXPECT_EQ(openFds(), fds);
    // The new connection starts on database 0, so the first read selects again.
    Cli c(r.socketPath());
    c.hset(COUNTERS_DB, "COUNTERS:oid:0x1000000000001", {{"SAI_PORT_STAT_IF_IN_OCTETS", "77"}});
    size_t n = host->rec().accumulations.size();
    host->updateNio(host->adaptor("Ethernet0"));
    ASSERT_TRUE(host->pumpUntil([&] { return host->rec().accumulations.size() > n; }));
    EXPECT_EQ(host->rec().accumulations.back().ctrs.bytes_in, 77u);
}

TEST_F(RestartTest, APendingConnectIsLeftAlone) {
    auto& r = *redis;
    ::zuvex::testing::NetnsSet ns;
    std::string here = ns.add("zvx");
    std::string empty = ns.add("zvxe");
    ns.veth(here, "zv0", "192.0.2.1/24", empty, "zv1", "");
    // The SYN goes out; nobody in the empty namespace answers it.
    ns.exec(here, {"ip", "neigh", "add", "192.0.2.2", "lladdr", "02:00:5e:00:02:02", "dev", "zv0", "nud", "permanent"});
    std::string layout = layoutFor(r, ", \"far\": {\"hostname\": \"192.0.2.2\", \"port\": 6390}");
    layout.replace(layout.find("\"STATE_DB\": { \"id\": 6, \"separator\": \"|\", \"instance\": \"redis\" }"), 0,
                   "\"FAR_DB\": { \"id\": 1, \"instance\": \"far\" },\n    ");
    writeLayout(layout);
    ::zuvex::testing::NetnsEnter enter(here);
    loadModule();
    cycles(2);
    ASSERT_TRUE(seen("zuvex db_connectClient far = 192.0.2.2:6390"));
    size_t fds = openFds();
    size_t socks = host->socketCount();
    EXPECT_EQ(socks, 3u);
    for (int i = 0; i < 20; i++) cycle(5);
    EXPECT_EQ(openFds(), fds);
    EXPECT_EQ(host->socketCount(), socks);
    EXPECT_EQ(count(host->rec().debugLines, "zuvex db_connectClient far"), 1u);
    // Still waiting for it: not every client is connected.
    EXPECT_FALSE(seen("waitReady timeout"));
    EXPECT_FALSE(seen("zuvex db_connectCB: status= -1"));
}

}  // namespace
}  // namespace zuvex::sflow::testing
