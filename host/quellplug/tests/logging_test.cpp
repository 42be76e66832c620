// Log lines: the key never shows, hostile text is logged as a value.
#include "support.h"

namespace quellplug::testing {
namespace {

class LoggingTest : public QuellTest {};

// The argument pattern is narrower than the name: below, "echo allowed" is expected to return 0
// and "echo no" 1, so both outcomes get logged.
Json allowAll() { return Json::array({{{"user", "*"}, {"cmd", "*"}, {"args", "allowed.*"}, {"status", 1}}}); }

TEST_F(LoggingTest, KeyNeverAppearsInAnyLogOrOutput) {
    // 16 characters with a space inside. The searches below look for the inner piece S3cret, so a
    // shortened or split key would be found too.
    const std::string key = "Sup3r-S3cret key";
    startServer({m_server, "192.0.2.2", 49, key, allowAll()});
    startServer({m_server, "198.51.100.2", 49, key, allowAll(), "wrong-key"});
    // A line that does not parse still carries the key in its text.
    writeConfig(configText({{"198.51.100.2", 49, key}, {"192.0.2.2", 49, key}}, 0x81,
                           "server 192.0.2.300 key " + key + "\nserver 192.0.2.2 port 0 key " + key + "\n"));
    ShellRun run = runShell({{1, "rem", "/bin/echo", {"echo", "allowed"}},
                             {1, "rem", "/bin/echo", {"echo", "no"}},
                             {1, "alice", "/bin/echo", {"echo", "local"}}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.results.size(), 3u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    EXPECT_EQ(run.results[1].rc, 1);
    // Debug output names the key's length only.
    EXPECT_NE(run.err.find("Server 0, address:198.51.100.2, key length:16"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Server 1, address:192.0.2.2, key length:16"), std::string::npos) << run.err;
    EXPECT_TRUE(syslogHas("line 7 ignored"));
    auto lines = syslogLines();
    // An empty capture would let the loop below pass without checking anything.
    EXPECT_FALSE(lines.empty());
    for (auto& l : lines) EXPECT_EQ(l.find("S3cret"), std::string::npos) << l;
    EXPECT_EQ(run.err.find("S3cret"), std::string::npos);
    EXPECT_EQ(run.out.find("S3cret"), std::string::npos);
}

TEST_F(LoggingTest, FormatSequencesLineBreaksAndInvalidUtf8AreLoggedAsText) {
    const std::string key = "fmt-key";
    auto& server = startServer(
        {m_server, "192.0.2.2", 49, key, Json::array({{{"user", "*"}, {"cmd", "*"}, {"args", ".*"}, {"status", 1}}})});
    writeConfig(configText({{"192.0.2.2", 49, key}}, 0x81));
    const std::string user = "%s%n%x%%\nnext\xff\xfe";  // not in the password database: asked about
    // Byte c3 opens a two-byte UTF-8 sequence and 28 cannot continue it; ff and fe in the user
    // name never occur in UTF-8.
    const std::string arg = "%n%n%s\n\xc3\x28";
    const std::string cmd = "/bin/%n%s";
    ShellRun run = runShell({{1, user, "/bin/true", {"true", arg}}, {1, "rem", cmd, {"x"}}});
    // A field used as a format string would make %n write through a stray pointer, so the clean
    // exit is part of the check.
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.results.size(), 2u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    EXPECT_TRUE(syslogHas("get user information user failed, user: %s%n%x%%\nnext\xff\xfe not found"));
    EXPECT_NE(run.err.find("        %n%n%s\n\xc3\x28"), std::string::npos);
    EXPECT_NE(run.err.find("Command full path: /bin/%n%s"), std::string::npos);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    auto hex = [](const std::string& s) {
        static const char* digits = "0123456789abcdef";
        std::string h;
        for (unsigned char c : s) h += {digits[c >> 4], digits[c & 15]};
        return h;
    };
    // JSON text has to be valid UTF-8, so these raw bytes are compared in hex.
    EXPECT_EQ(requests[0]["user_hex"], hex(user));
    EXPECT_EQ(requests[0]["args_hex"].back(), hex("cmd-arg=" + arg));
    EXPECT_EQ(requests[1]["args"][3], "cmd=/bin/%n%s");
}

}  // namespace
}  // namespace quellplug::testing
