// Loading the configuration file, and reloading it when it changes.
#include <sys/stat.h>

#include "support.h"

namespace quellplug::testing {
namespace {

// Runs commands under a configuration that is replaced, absent or partly malformed, and checks
// which server is asked and what gets logged. Where log lines are read from run.err the
// configuration sets the debug flag, because only then are they copied to standard error. Each
// shell run loads the file at its start, so a test can change the file between runs as well as
// during one.
constexpr const char* kKey = "config-key";

// One rule for any user and command; args narrows it to matching arguments.
Json allow(const std::string& args) {
    return Json::array({{{"user", "*"}, {"cmd", "*"}, {"args", args}, {"status", 1}}});
}

class ConfigTest : public QuellTest {};

TEST_F(ConfigTest, NewModificationTimeReloadsBeforeTheNextCommand) {
    auto& first = startServer({m_server, "192.0.2.2", 49, kKey, allow(".*")});
    // A different key and a narrower rule: an "after" command passes here only with the new file's
    // address and key both in use.
    auto& second = startServer({m_server, "198.51.100.2", 49, "other-key", allow("after.*")});
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x81));
    std::string next = dir() + "/next.conf";
    writeFile(next, configText({{"198.51.100.2", 49, "other-key"}}, 0x81));
    // The shell itself rewrites the file between two commands.
    ShellRun run = runShell({{1, "rem", "/bin/echo", {"echo", "before"}},
                             {1, "rem", "/bin/cp", {"cp", next, "/etc/tacplus_nss.conf"}},
                             {1, "rem", "/bin/echo", {"echo", "after"}},
                             {1, "rem", "/bin/echo", {"echo", "after-again"}}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.results.size(), 4u) << run.err;
    for (auto& r : run.results) EXPECT_EQ(r.rc, 0);
    // The copy itself is still authorized by the first server, since the check runs before the
    // command: "before" and cp make 2.
    EXPECT_EQ(first.requests().size(), 2u);
    EXPECT_EQ(second.requests().size(), 2u);
    EXPECT_EQ(second.requests()[0]["args"].back(), "cmd-arg=after");
    // Loaded at start and once more after the copy; checked before each command.
    size_t loads = 0, unchanged = 0;
    // ++p steps past the match just found; otherwise find() would return it again without end.
    for (size_t p = 0; (p = run.err.find("tacacs config updated:", p)) != std::string::npos; ++p) ++loads;
    for (size_t p = 0; (p = run.err.find("tacacs config file not change", p)) != std::string::npos; ++p) ++unchanged;
    EXPECT_EQ(loads, 2u);
    // Four checks run: "before", cp and "after-again" find the time unchanged, "after" finds it
    // changed.
    EXPECT_EQ(unchanged, 3u);
    EXPECT_NE(run.err.find("tacacs config file changed: last modified time: "), std::string::npos);
}

TEST_F(ConfigTest, MissingOrUnreadableFileMeansNoAuthorisation) {
    auto& server = startServer({m_server, "192.0.2.2", 49, kKey, allow(".*")});
    removeConfig();
    ShellRun run = runShell({{1, "rem", "/bin/true", {"true"}}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    // Without a file the authorization flag is expected to be clear, and on_shell_execve() then
    // returns 0 without asking a server.
    EXPECT_EQ(run.results[0].rc, 0);

    // A directory where the file should be cannot be read as one.
    ASSERT_EQ(mkdir(etcPath("tacplus_nss.conf").c_str(), 0755), 0);
    // stat() succeeds on a directory, so this run gets past the stat() in plugin_init() and
    // depends on how the parser takes it.
    run = runShell({{1, "rem", "/bin/true", {"true"}}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    EXPECT_EQ(server.connects(), 0u);
}

TEST_F(ConfigTest, MalformedLinesAreSkippedAndTheRestApplies) {
    auto& server = startServer({m_server, "192.0.2.2", 49, kKey, allow(".*")});
    writeConfig("server not-an-address key " + std::string(kKey) +
                "\n"
                "server 192.0.2.2 port 70000\n"
                "server 192.0.2.2 bogus\n"
                "timeout forever\n"
                "vrf a-name-longer-than-a-device-name\n"
                "per-command-authorization maybe\n"
                "\x01\xff garbage\n"
                "server 192.0.2.2 port 49 key " +
                kKey +
                "\n"
                "per-command-authorization on\n"
                "debug on\n");
    ShellRun run = runShell({{1, "rem", "/bin/true", {"true"}}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    EXPECT_EQ(server.requests().size(), 1u);
    // 0x80 from per-command authorization plus 0x01 from debug.
    EXPECT_NE(run.err.find("TACACS+ control flag: 0x81"), std::string::npos) << run.err;
    // Index 0 shows that the three bad server lines before it added no entry.
    EXPECT_NE(run.err.find("Server 0, address:192.0.2.2, key length:10"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Server 1"), std::string::npos) << run.err;
    for (int line = 1; line <= 7; ++line) EXPECT_TRUE(syslogHas("line " + std::to_string(line) + " ignored")) << line;
    EXPECT_FALSE(syslogHas("line 8 ignored"));
}

}  // namespace
}  // namespace quellplug::testing
