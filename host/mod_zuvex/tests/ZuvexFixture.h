// Test frame for mod_zuvex: the module loaded into the trellid stand-in,
// against real redis-servers, with a layout file written per test.
#pragma once

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <trellid/stub.h>
#include <zuvex/testing/redis_fixture.h>

#include <memory>
#include <string>
#include <vector>

namespace zuvex::sflow::testing {

constexpr int APPL_DB = 0;
constexpr int COUNTERS_DB = 2;
constexpr int CONFIG_DB = 4;
constexpr int STATE_DB = 6;

// A synchronous connection of the test's own to one server.
class Cli {
public:
    explicit Cli(const std::string& socketPath, const std::string& password = "");
    ~Cli();
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;
    // Runs one command on database db; the reply rendered as text (arrays as
    // their elements joined by "\n").
    std::string run(int db, const std::vector<std::string>& args);
    void hset(int db, const std::string& key, const std::vector<std::pair<std::string, std::string>>& fields);
    void del(int db, const std::string& key);
    redisContext* raw() { return m_ctx; }

private:
    redisContext* m_ctx = nullptr;
};

class ZuvexTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts one more redis-server (loopback TCP port too when tcp).
    ::zuvex::testing::RedisServer& startRedis(bool tcp = false);
    // The usual four databases on one server: its UNIX socket and, when it
    // has one, its TCP port.
    std::string layoutFor(const ::zuvex::testing::RedisServer& r, const std::string& extraInstance = "") const;
    void writeLayout(const std::string& json);
    void loadModule();

    // One host tick, then the replies it caused.
    void cycle(int quietMs = 30);
    // Ticks until the module works in its RUN step; false when it never does.
    bool runUntilRun(int maxTicks = 40);
    void cycles(int n) {
        for (int i = 0; i < n; i++) cycle();
    }
    size_t debugMark() const { return host->rec().debugLines.size(); }
    bool seen(const std::string& fragment, size_t from = 0) const { return host->rec().debugSeen(fragment, from); }

    // A switch with two ports (Ethernet0 and Ethernet4, indexes 5 and 6, on
    // adaptors 10 and 11),
    // sFlow up with polling 30, and the system ready.
    void seedSwitch(Cli& c);

    std::unique_ptr<trellid::Host> host;
    std::vector<std::unique_ptr<::zuvex::testing::RedisServer>> servers;
    std::unique_ptr<::zuvex::testing::TempDir> tmp;
    std::string layoutPath;
};

// One server seeded by seedSwitch with the usual layout written.
class SeededTest : public ZuvexTest {
protected:
    void SetUp() override;
    // Loads the module and runs it into RUN.
    void start();
    ::zuvex::testing::RedisServer* redis = nullptr;
    std::unique_ptr<Cli> cli;
};

// Text of a (possibly multi-line) config event sequence.
std::string joined(const std::vector<std::string>& lines);

}  // namespace zuvex::sflow::testing
