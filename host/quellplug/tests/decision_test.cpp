// Which commands run: local and remote users, server verdicts, several
// servers, unreachable servers and commands too long to ask about.
#include <sys/wait.h>

#include <chrono>

#include "support.h"

namespace quellplug::testing {
namespace {

// Feeds commands to the shell and checks the result code, whether the command ran, and what the
// servers were asked. Server rules match on the argument, so one argument can both select a
// verdict and identify its request in the server's log. The flags choose the path: 0x80 asks the
// servers, 0x40 allows the local fallback, and 0xC0 is both. A result of 0 runs the command, 1 is
// a refusal and -2 means that no server could be reached.
constexpr const char* kKey = "decision-key";
// Printed by on_shell_execve() for a nonzero result other than -2.
constexpr const char* kRefused = "/bin/echo authorize failed by TACACS+ with given arguments, not executing\n";
constexpr const char* kUnreachable = "/bin/echo not authorized by TACACS+ with given arguments, not executing\n";

// Level 1 lies below the nesting limit, so the command is examined; from level 3 on,
// on_shell_execve() returns 0 unasked.
Command echo(const std::string& user, const std::string& arg, int level = 1) {
    return {level, user, "/bin/echo", {"echo", arg}};
}

Json rule(const std::string& args, int status, const std::string& user = "*") {
    return {{"user", user}, {"cmd", "/bin/echo"}, {"args", args}, {"status", status}};
}

// The request the server logged for the command whose first argument is arg.
const Json* requestWithArg(const std::vector<Json>& requests, const std::string& arg) {
    // The result points into requests and is valid only as long as that vector; null means that no
    // request carried the argument.
    for (auto& r : requests)
        for (auto& a : r["args"])
            if (a == "cmd-arg=" + arg) return &r;
    return nullptr;
}

class DecisionTest : public QuellTest {};

TEST_F(DecisionTest, LocalUsersRunUnaskedRemoteUsersRunAsTheServerSays) {
    // One rule per reply status. Both passing kinds must give 0, and the error and failure kinds
    // must both give 1.
    auto& server = startServer(
        {m_server, "192.0.2.2", 49, kKey,
         Json::array({rule("pass-add.*", 1), rule("pass-repl.*", 2), rule("error.*", 0x11), rule("fail.*", 0x10)})});
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x80));
    struct Case {
        Command command;
        int rc;
        bool asked;
        std::string user;  // as the server sees it
    };
    // A fail argument on a local user or at level 3 exposes a wrong request: asking would turn the
    // expected 0 into 1.
    std::vector<Case> cases{
        {echo("alice", "fail-local"), 0, false, ""},
        {echo("carol", "fail-local-gecos"), 0, false, ""},  // "remote_user" not at the start
        {echo("rem", "pass-add-1"), 0, true, "rem"},
        {echo("bob", "pass-repl-1"), 0, true, "bob"},
        {echo("rem", "fail-1"), 1, true, "rem"},
        {echo("rem", "error-1"), 1, true, "rem"},
        {echo("rem", "fail-level3", 3), 0, false, ""},
        {echo("ghost", "pass-add-ghost"), 0, true, "ghost"},  // not in the password database
        {echo("ghost", "fail-ghost"), 1, true, "ghost"},
    };
    std::vector<Command> commands;
    // Same order as cases, so results[i] belongs to cases[i].
    for (auto& c : cases) commands.push_back(c.command);
    ShellRun run = runShell(commands);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.results.size(), cases.size()) << run.err;
    // Kept in a local variable because requestWithArg() returns a pointer into it.
    auto requests = server.requests();
    size_t asked = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string& arg = c.command.argv[1];
        SCOPED_TRACE(c.command.user + " " + arg);
        EXPECT_EQ(run.results[i].rc, c.rc);
        EXPECT_EQ(run.results[i].ran, c.rc == 0);
        // echo prints its argument, so this text in the output shows that it ran; the refusal text
        // does not contain the argument.
        EXPECT_EQ(run.out.find(arg + "\n") != std::string::npos, c.rc == 0);
        const Json* req = requestWithArg(requests, arg);
        ASSERT_EQ(req != nullptr, c.asked);
        if (req) {
            EXPECT_EQ((*req)["user"], c.user);
        }
        asked += c.asked;
    }
    // Catches requests beyond the expected ones: six of the nine cases are asked about.
    EXPECT_EQ(requests.size(), asked);
    // One refusal text per refused command, and none for the others.
    size_t texts = 0;
    for (size_t pos = 0; (pos = run.out.find(kRefused, pos)) != std::string::npos; ++pos) ++texts;
    // These are fail-1, error-1 and fail-ghost.
    EXPECT_EQ(texts, 3u) << run.out;
}

TEST_F(DecisionTest, NextServerIsAskedAfterARefusal) {
    auto& first = startServer({m_server, "192.0.2.2", 49, kKey, Json::array({rule("first-ok", 1)})});
    // Accepts first-ok as well, so the missing request for it at the end shows that the search had
    // stopped before this server.
    auto& second = startServer({m_server, "198.51.100.2", 49, kKey, Json::array({rule("second-ok|first-ok", 1)})});
    writeConfig(configText({{"192.0.2.2", 49, kKey}, {"198.51.100.2", 49, kKey}}, 0x80));
    ShellRun run = runShell({echo("rem", "second-ok"), echo("rem", "nobody-ok"), echo("rem", "first-ok")});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.results.size(), 3u);

    EXPECT_EQ(run.results[0].rc, 0);
    EXPECT_TRUE(run.results[0].ran);
    // Both must have seen it: the first refused, the second allowed.
    EXPECT_NE(requestWithArg(first.requests(), "second-ok"), nullptr);
    EXPECT_NE(requestWithArg(second.requests(), "second-ok"), nullptr);

    // Refused by both servers, so the refusal stands as the result.
    EXPECT_EQ(run.results[1].rc, 1);
    EXPECT_FALSE(run.results[1].ran);
    EXPECT_NE(requestWithArg(first.requests(), "nobody-ok"), nullptr);
    EXPECT_NE(requestWithArg(second.requests(), "nobody-ok"), nullptr);
    EXPECT_NE(run.out.find(kRefused), std::string::npos) << run.out;

    // An authorising first server ends the search.
    EXPECT_EQ(run.results[2].rc, 0);
    EXPECT_NE(requestWithArg(first.requests(), "first-ok"), nullptr);
    EXPECT_EQ(requestWithArg(second.requests(), "first-ok"), nullptr);
}

TEST_F(DecisionTest, UnreachableServersFollowTheLocalAuthorisationFlag) {
    // 203.0.113.9 has no route; 192.0.2.99 resolves to a MAC no one has, so
    // its connect can only time out.
    m_netns->exec(m_client, {"ip", "neigh", "add", "192.0.2.99", "lladdr", "02:00:00:00:00:99", "dev", "qv0", "nud",
                             "permanent"});
    struct Case {
        std::string address;
        int flags;
        std::string errnoText;
    };
    // Each address runs with and without the local flag 0x40, so a routing failure and a timeout
    // are both seen with either outcome.
    for (const Case& c :
         {Case{"203.0.113.9", 0x80, "Network is unreachable"}, Case{"203.0.113.9", 0xC0, "Network is unreachable"},
          Case{"192.0.2.99", 0x80, "Connection timed out"}, Case{"192.0.2.99", 0xC0, "Connection timed out"}}) {
        SCOPED_TRACE(c.address + " flags " + std::to_string(c.flags));
        // Drops the messages of the earlier case, which may name the same address.
        m_syslog->clear();
        writeConfig(configText({{c.address, 49, kKey}}, c.flags, "timeout 1\n"));
        // The measured time includes starting the shell, so it can exceed the one second of the
        // timeout.
        auto start = std::chrono::steady_clock::now();
        ShellRun run = runShell({echo("rem", "anything")});
        auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.results.size(), 1u);
        bool localFallback = c.flags & 0x40;
        // With 0xC0 the -2 from the servers falls through to the local path and becomes 0; with
        // 0x80 it is returned as it is.
        EXPECT_EQ(run.results[0].rc, localFallback ? 0 : -2);
        EXPECT_EQ(run.results[0].ran, localFallback);
        EXPECT_NE(run.out.find(kUnreachable), std::string::npos) << run.out;
        EXPECT_TRUE(syslogHas("Failed to connecting to " + c.address +
                              " to request authorization for /bin/echo: " + c.errnoText));
        EXPECT_TRUE(syslogHas("Failed to connect to TACACS server(s)"));
        if (c.errnoText == "Connection timed out") {
            // The configured second, not the kernel's minutes of SYN retries.
            EXPECT_GE(elapsed, std::chrono::milliseconds(950));
            EXPECT_LT(elapsed, std::chrono::seconds(30));
        }
    }
}

TEST_F(DecisionTest, NoServersConfiguredCountsAsUnreachable) {
    // An empty list leaves no server to try, so the result is -2 and, without 0x40, the command is
    // stopped.
    writeConfig(configText({}, 0x80));
    ShellRun run = runShell({echo("rem", "x")});
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, -2);
    EXPECT_FALSE(run.results[0].ran);
    EXPECT_NE(run.out.find(kUnreachable), std::string::npos);
}

TEST_F(DecisionTest, PerCommandAuthorisationOffRunsWithoutContact) {
    auto& server = startServer({m_server, "192.0.2.2", 49, kKey});
    // 0x40 alone leaves out 0x80, so on_shell_execve() skips the server block and returns 0 even
    // for a remote user.
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x40));
    ShellRun run = runShell({echo("rem", "x")});
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    EXPECT_TRUE(run.results[0].ran);
    EXPECT_EQ(server.connects(), 0u);
}

TEST_F(DecisionTest, UserWithoutAnyNameIsAskedAboutAsUnknown) {
    // No entry for uid 0: neither the real nor the effective user has a name.
    writePasswd("alice:x:1001:1001:Alice:/home/alice:/bin/bash\n");
    auto& server = startServer({m_server, "192.0.2.2", 49, kKey, Json::array({rule("as-unknown", 1, "UNKNOWN")})});
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x80));
    // get_user_name() finds no name by either ID and falls back to unknown_username, which
    // is_local_user() counts as remote; hence the request. The rule accepts just that user, so a
    // result of 0 confirms the name.
    ShellRun run = runShell({echo("", "as-unknown")});
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["user"], "UNKNOWN");
}

TEST_F(DecisionTest, ArgumentTooLongToSendWholeIsRefusedBeforeAnyServerIsAsked) {
    auto& server = startServer({m_server, "192.0.2.2", 49, kKey, Json::array({rule(".*", 1)})});
    // Even the local fallback does not let it through.
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0xC0));
    // "cmd-arg=" takes 8 of the 255 octets and leaves 247, so 300 is too long and 247 is the
    // longest that fits.
    std::string longArg(300, 'a'), longest(247, 'b');
    ShellRun run = runShell({{1, "rem", "/bin/echo", {"echo", "short", longArg}}});
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    // A refusal returns before the local flag is looked at, unlike -2.
    EXPECT_EQ(run.results[0].rc, 1);
    EXPECT_FALSE(run.results[0].ran);
    EXPECT_NE(run.out.find(kRefused), std::string::npos) << run.out;
    // Counted by argv index: echo is 0 and short is 1.
    EXPECT_TRUE(syslogHas("Argument 2 of /bin/echo has 300 characters"));
    // No connection at all, so the short argument did not go out on its own either.
    EXPECT_EQ(server.connects(), 0u);

    // 247 characters still fit and travel uncut.
    run = runShell({{1, "rem", "/bin/echo", {"echo", longest}}});
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    // Equality with the full 247 characters shows that nothing was cut.
    EXPECT_NE(requestWithArg(server.requests(), longest), nullptr);
}

}  // namespace
}  // namespace quellplug::testing
