// The shared frame in-process: time-outs injected short, the command
// runner against real shells, and the documents.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>

#include "audit_checks.h"
#include "http_server.h"
#include "ravelmon.h"
#include "run_command.h"
#include "support.h"
#include "telemetry.h"
#include "utf8.h"
#include "zuvex/testing/netns.h"

namespace {

using namespace std::chrono_literals;

// Servers of these tests listen in a private network namespace.
class InNamespace : public ::testing::Test {
protected:
    // Binding comes after entering the namespace, because a socket belongs to the namespace of the
    // thread that creates it. In the other order port 50058 would be taken on the host and could
    // clash with a running watchdog.
    void SetUp() override {
        m_ns = m_set.add("wd");
        m_enter = std::make_unique<zuvex::testing::NetnsEnter>(m_ns);
        m_listen = watchdog::bindListener(50058);
        ASSERT_GE(m_listen, 0) << std::strerror(errno);
    }
    // Runs even when the assertion in SetUp failed, hence the check for a listener that was never
    // opened.
    void TearDown() override {
        if (m_listen >= 0) close(m_listen);
        m_enter.reset();
    }
    // Succeeds as soon as the kernel has queued the connection, so a second client can connect
    // while the server is still busy with the first. The caller owns the descriptor; exchange()
    // closes it.
    int connect() {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(50058);
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        return fd;
    }
    // Serves n connections on a thread with handler.
    std::future<void> serve(int n, watchdog::Handler handler) {
        // The explicit launch policy gives a real thread, since the test body has to act as the
        // client meanwhile. The handler is copied but the fixture is used through its pointer, so
        // the future must finish before the fixture goes away.
        return std::async(std::launch::async, [this, n, handler] {
            for (int i = 0; i < n; i++) watchdog::serveOne(m_listen, handler);
        });
    }
    zuvex::testing::NetnsSet m_set;
    std::string m_ns;
    std::unique_ptr<zuvex::testing::NetnsEnter> m_enter;
    int m_listen = -1;
};

// Connections are accepted in order, so the silent client is served first and the second gets its
// turn only after that one is dropped.
TEST_F(InNamespace, RavelmonClosesASilentClientAndAnswersTheNext) {
    auto done = serve(2, [](int fd) { ravelmon::answer(fd, 200ms); });
    int silent = connect();
    int next = connect();
    auto start = std::chrono::steady_clock::now();
    // Nothing is sent and the write side stays open, so the server sees neither data nor an end of
    // file and only its own time-out can end the exchange.
    EXPECT_EQ(watchdog::testing::exchange(silent, "", false), "");
    // The bound is below 200ms because the server may accept before start is taken: with a 30ms
    // head start the client measures about 170ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_NE(watchdog::testing::exchange(next, "GET / HTTP/1.1\r\n").find("HTTP/1.1 200 OK"), std::string::npos);
    done.get();
}

// Unlike ravelmon, this handler sends the health reply even when the time-out passes without a
// byte, and a lone "x" that is no HTTP at all gets the same bytes.
TEST_F(InNamespace, TelemetryAnswersASilentClientAfterTheTimeOut) {
    auto done = serve(2, [](int fd) { telemetry::answer(fd, 200ms); });
    int silent = connect();
    int next = connect();
    std::string body = R"({"gnmi_status":"OK"})";
    EXPECT_EQ(watchdog::testing::exchange(silent, "", false), watchdog::healthReply(body, true));
    EXPECT_EQ(watchdog::testing::exchange(next, "x"), watchdog::healthReply(body, true));
    done.get();
}

TEST(RunCommand, ResultsOfRealShells) {
    struct Case {
        std::string command;
        bool ok;
        std::string text;
    };
    // On success text is standard output; on failure it is a message with the status and standard
    // error, so "out" is missing from the second case. A shell killed by a signal has no exit
    // status and reads "unknown". In the printf case five bytes become seven, as the invalid 0xFF
    // turns into the three-byte replacement character. That literal is split because "\xBDc" would
    // be read as one hex escape.
    const std::vector<Case> cases = {
        {"echo hello", true, "hello\n"},
        {"echo out; echo err >&2; exit 3", false,
         "Command 'echo out; echo err >&2; exit 3' failed with status 3: err\n"},
        {"kill -s KILL $$", false, "Command 'kill -s KILL $$' failed with status unknown: "},
        {"printf 'a\\000b\\377c'", true,
         std::string("a\0b\xEF\xBF\xBD"
                     "c",
                     7)},
        {"printf 'x\\377' >&2; false", false,
         "Command 'printf 'x\\377' >&2; false' failed with status 1: x\xEF\xBF\xBD"},
        {"cat", true, ""},  // standard input is empty, not the server's
    };
    for (const auto& c : cases) {
        auto r = watchdog::run_command(c.command);
        EXPECT_EQ(r.ok, c.ok) << c.command;
        EXPECT_EQ(r.text, c.text) << c.command;
    }
    // A state printed on a failing run stays readable.
    EXPECT_EQ(watchdog::run_command("echo failed; exit 3").output, "failed\n");
}

// Both amounts far exceed what a pipe holds. The shell writes standard error first, so a runner
// that read standard output to its end before touching the other pipe would wait forever.
TEST(RunCommand, MegabytesOnBothStreamsAreCollectedWhole) {
    const std::string command = "head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero | tr '\\0' x; exit 1";
    auto r = watchdog::run_command(command);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.output, std::string(5000000, 'x'));
    EXPECT_EQ(r.text, "Command '" + command + "' failed with status 1: " + std::string(3000000, '\0'));
}

TEST(RunCommand, ChildrenGetSigpipeBack) {
    // An ignored signal stays ignored across exec, so the child would inherit this setting unless
    // the runner resets it.
    std::signal(SIGPIPE, SIG_IGN);
    auto r = watchdog::run_command("grep SigIgn /proc/self/status");
    // Restored before the assertion, which may leave the test early.
    std::signal(SIGPIPE, SIG_DFL);
    ASSERT_TRUE(r.ok) << r.text;
    // The line is "SigIgn:", a tab and a hexadecimal mask in which signal n is bit n-1. SIGPIPE is
    // 13 on Linux, so an inherited ignore would show as 0x1000.
    auto mask = std::stoull(r.text.substr(r.text.rfind('\t') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << r.text;
}

TEST(RunCommand, NoShellIsASpawnFailure) {
    // Copied into a string, since setenv may invalidate the pointer that getenv returned.
    std::string path = std::getenv("PATH");
    // The shell itself is looked up through PATH, so an unusable PATH makes the spawn fail rather
    // than the command inside the shell.
    setenv("PATH", "/nonexistent", 1);
    auto r = watchdog::run_command("true");
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Failed to spawn command 'true': No such file or directory");
}

TEST(Utf8, InvalidSequencesAreReplaced) {
    const std::string R = "\xEF\xBF\xBD";
    // A valid prefix that is cut short gives one replacement, while a byte that cannot continue
    // its lead is judged again by itself. After 0xE0 the second byte must be at least 0xA0, so E0
    // 80 80 gives three replacements, but E2 82 is a proper beginning and gives one before the
    // "z".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xFF", R},
        {"\xC3", R},                          // cut short at the end
        {"\xE2\x82z", R + "z"},               // one replacement for the valid prefix
        {"\xC0\xAF", R + R},                  // overlong lead
        {"\xE0\x80\x80", R + R + R},          // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\x80"
         "a",
         R + "a"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(watchdog::decodeLossy(in), out) << in;
}

TEST(Documents, OkValuesAndReplies) {
    // The accepted values share the case-sensitive prefix "OK"; a shorter or lower-case value does
    // not count.
    for (auto [value, ok] :
         {std::pair{"OK", true}, {"OKAY", true}, {"O", false}, {"", false}, {"FAIL (x)", false}, {"ok", false}})
        EXPECT_EQ(watchdog::isOk(value), ok) << value;
    EXPECT_EQ(watchdog::healthReply("{}", false),
              "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    // The values are matched to the keys by position, and quotes inside a value are escaped.
    EXPECT_EQ(ravelmon::document({"OK", "FAIL (\"db\")", "OK"}),
              R"j({"check_bmp_supervisorctl":"OK","check_bmp_db":"FAIL (\"db\")","check_bmp_port":"OK"})j");
    EXPECT_EQ(watchdog::auditDocument({{"a", "OK"}, {"b", "FAIL (\"x\"\\\n\x01)"}}),
              "{\n  \"a\":\"OK\",\n  \"b\":\"FAIL (\\\"x\\\"\\\\\\n\\u0001)\"\n}");
}

TEST(AuditChecks, CommandsAreTheFixedTexts) {
    std::vector<std::string> commands;
    // The injected runner records each command and executes nothing, so the test needs neither
    // root nor an audit daemon.
    auto results = watchdog::runAuditChecks([&](const std::string& c) {
        commands.push_back(c);
        return watchdog::CommandResult{true, "ok", "ok"};
    });
    const std::string p = "nsenter --target 1 --pid --mount --uts --ipc --net";
    // Order and text are compared exactly, including the backslash, line break and indent inside
    // the find command.
    EXPECT_EQ(commands, (std::vector<std::string>{
                            p + " cat /etc/audit/auditd.conf | sha1sum",
                            p + " grep '^active = yes' /etc/audit/plugins.d/syslog.conf",
                            p + " zuvex-cfggen -d -v DEVICE_METADATA.localhost.hwsku",
                            p + " find /etc/audit/rules.d -type f -name '[0-9][0-9]-*.rules' \\\n"
                                "            ! -name '30-audisp-tacacs.rules' -exec cat {} + | sort | sha1sum",
                            p + " grep '^CPUQuota=10%' /lib/systemd/system/auditd.service",
                            p + " systemctl is-active auditd",
                            p + " auditctl -R /etc/audit/audit.rules",
                        }));
    // Seven commands give six results, because the SKU lookup only prepares the rules check and
    // has no entry of its own. The sixth command, is-active, therefore lands at index 4, where the
    // answer "ok" is not the expected "active".
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[4].second, "FAIL (auditd status = ok)");
}

TEST(AuditChecks, FailingSkuSkipsTheRulesCommand) {
    std::vector<std::string> commands;
    auto results = watchdog::runAuditChecks([&](const std::string& c) {
        commands.push_back(c);
        bool sku = c.find("zuvex-cfggen") != std::string::npos;
        // Only the SKU lookup fails. Its text must reappear in the result of the rules check, and
        // the find command must not run, leaving six of the seven commands.
        return watchdog::CommandResult{!sku, sku ? "no sku" : "", ""};
    });
    EXPECT_EQ(results[2].second, "FAIL (could not get HW SKU: no sku)");
    for (auto& c : commands) EXPECT_EQ(c.find("find /etc/audit/rules.d"), std::string::npos);
    EXPECT_EQ(commands.size(), 6u);
}

}  // namespace
