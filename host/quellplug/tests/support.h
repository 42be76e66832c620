// Test support for quellplug: a client and a server network namespace joined
// by two veth pairs, the TACACS+ test server inside the server namespace,
// and the shell stand-in run in a sandbox (private /etc overlay and
// /dev/log) inside the client namespace.
//
//   client "qv0" 192.0.2.1/24    <->  server "qs0" 192.0.2.2/24
//   client "qv1" 198.51.100.1/24 <->  server "qs1" 198.51.100.2/24
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zuvex/testing/netns.h"
#include "zuvex/testing/redis_fixture.h"
#include "zuvex/testing/syslog_capture.h"

namespace quellplug::testing {

using Json = nlohmann::json;

// Spawns argv with the given environment ("NAME=value" list) and stdout and
// stderr into files ("" keeps the test's own). Returns the pid; throws on
// failure.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outPath,
            const std::string& errPath);
// This process's environment without variables the plug-in reads.
std::vector<std::string> cleanEnvironment();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// tacacs_server.py running in a namespace; stopped by pid when destroyed.
class TacacsServer {
public:
    struct Options {
        std::string ns;
        std::string address;
        int port = 49;
        std::string key;
        Json rules = Json::array();
        std::string mode = "normal";
    };
    TacacsServer(const std::string& dir, const Options& options);
    ~TacacsServer();
    TacacsServer(const TacacsServer&) = delete;
    TacacsServer& operator=(const TacacsServer&) = delete;

    std::vector<Json> events(const std::string& kind) const;
    std::vector<Json> requests() const { return events("request"); }
    size_t connects() const { return events("connect").size(); }

private:
    std::string m_log;
    pid_t m_pid = -1;
};

struct Command {
    int level = 1;
    std::string user;
    std::string path;
    std::vector<std::string> argv;  // argv[0] included
};

struct CommandResult {
    int rc = 0;
    bool ran = false;
    int exitStatus = -1;
};

struct ShellRun {
    int status = -1;  // wait status of the sandbox
    int pid = 0;      // pid of the shell stand-in
    std::string out, err;
    std::vector<CommandResult> results;
};

struct ServerConfig {
    std::string address;
    int port = 49;
    std::string key;
};

// Config file text for the stand-in support library.
std::string configText(const std::vector<ServerConfig>& servers, int flags, const std::string& extra = "");

class QuellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Password file of the sandbox; defaultPasswd() has root, the local user
    // "alice" and the remote users "rem" and "bob".
    static std::string defaultPasswd();
    void writePasswd(const std::string& text);
    void writeConfig(const std::string& text);
    void removeConfig();
    std::string etcPath(const std::string& name) const { return m_etc + "/" + name; }
    std::string dir() const { return m_dir->path(); }

    TacacsServer& startServer(const TacacsServer::Options& options);
    // Runs the commands through the plug-in; env adds "NAME=value" entries.
    // pty: a pseudo-terminal on stdin; ptyName: the same, opened as /dev/NAME.
    ShellRun runShell(const std::vector<Command>& commands, const std::vector<std::string>& env = {}, bool pty = false,
                      const std::string& ptyName = "");
    // Syslog lines received so far, and whether any holds text.
    std::vector<std::string> syslogLines() { return m_syslog->lines(); }
    bool syslogHas(const std::string& text);

    std::unique_ptr<zuvex::testing::TempDir> m_dir;
    std::unique_ptr<zuvex::testing::NetnsSet> m_netns;
    std::unique_ptr<zuvex::testing::SyslogCapture> m_syslog;
    std::vector<std::unique_ptr<TacacsServer>> m_servers;
    std::string m_client, m_server, m_etc;
    int m_runs = 0;
};

}  // namespace quellplug::testing
