// A private redis-server for one test (or one test suite): UNIX socket in a
// temp dir (plus a loopback TCP port when asked), keyspace notifications on,
// and the
// database layout file, whose path is exported as VOBS_DB_CONFIG so every
// library, program and script started by the test finds it. The server is
// stopped when the object is destroyed, whatever the test's outcome.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zuvex::testing {

class RedisServer {
public:
    struct Options {
        // Also listen on a loopback TCP port (port() then returns it; 0 without).
        bool tcp = false;
    };
    RedisServer() : RedisServer(Options{}) {}
    explicit RedisServer(const Options& options);
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    const std::string& dir() const { return m_dir; }
    const std::string& socketPath() const { return m_socket; }
    int port() const { return m_port; }
    const std::string& configPath() const { return m_config; }

    // Kills the server and starts it again, empty, on the same socket and
    // port: what clients see of a crashed or restarted server. Throws when it
    // does not come up again.
    void restart();

    // Runs redis-cli against database index db with the given arguments
    // (each one argument, no shell), returns its stdout without the last
    // newline.
    std::string cli(int db, const std::vector<std::string>& args) const;
    // Database index of a name in the layout file.
    static int dbIndex(const std::string& dbName);

private:
    std::string m_dir, m_socket, m_config;
    int m_port = 0;
};

// GoogleTest fixture: a fresh server per test.
class RedisTest : public ::testing::Test {
protected:
    void SetUp() override { m_redis = std::make_unique<RedisServer>(); }
    void TearDown() override { m_redis.reset(); }
    RedisServer& redis() { return *m_redis; }
    std::unique_ptr<RedisServer> m_redis;
};

// Makes a fresh temp directory; removed (recursively) on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zuvex");
    ~TempDir();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Runs argv (no shell) and returns stdout; exit status in *status.
std::string runCommand(const std::vector<std::string>& argv, int* status = nullptr);

}  // namespace zuvex::testing
