// The three programs as processes, each in its own sandbox: start-up,
// replies, and clients that misbehave.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support.h"
#include "zuvex/testing/redis_fixture.h"

using watchdog::testing::exchange;
using watchdog::testing::HttpReply;
using watchdog::testing::parseReply;
using watchdog::testing::Sandbox;

namespace {

const std::string kRavelmonBody = R"({"check_bmp_supervisorctl":"OK","check_bmp_db":"OK","check_bmp_port":"OK"})";
const std::string kTelemetryBody = R"({"gnmi_status":"OK"})";
// Has no Content-Length and no body, so the client knows the end of the reply by the close.
const std::string k405 = "HTTP/1.1 405 Method Not Allowed\r\n\r\n";

// The member order matters: the directory must exist before the sandbox starts on it, and
// destruction in reverse order kills the program before its directory is removed.
struct Started {
    zuvex::testing::TempDir tmp{"wdsrv"};
    Sandbox sandbox;
    uint16_t port;
    Started(const std::string& program, uint16_t p) : sandbox(program, tmp.path()), port(p) {
        // Waiting for the start-up line keeps the first connect from racing the bind. A non-fatal
        // check is used because the fatal kind cannot stand in a constructor.
        EXPECT_TRUE(sandbox.process().readUntil(
            "Watchdog HTTP server running on http://127.0.0.1:" + std::to_string(port), 10000))
            << sandbox.process().seen();
    }
    // An empty result can mean a failed connect or a server that sent nothing; the expectation on
    // fd tells them apart. The write side is shut by default here, unlike in exchange().
    std::string ask(const std::string& request, bool halfClose = true, bool* cleanEnd = nullptr) {
        int fd = sandbox.connect(port);
        EXPECT_GE(fd, 0);
        return fd < 0 ? "" : exchange(fd, request, halfClose, cleanEnd);
    }
    // Connects and resets at once, before the server has read or replied.
    void reset() {
        int fd = sandbox.connect(port);
        ASSERT_GE(fd, 0);
        // Lingering with a time of zero makes close() send a reset instead of the normal end of
        // stream.
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        close(fd);
    }
};

// The length counts the bytes of the body: the telemetry body gives "Content-Length: 20".
std::string healthy(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

struct RavelmonCase {
    std::string name;
    std::string request;
    std::string reply;
    std::string printed;  // what follows "Received request: "
};

// Found by the test framework through the argument's namespace. Failures then show the case name
// instead of a dump of the struct.
void PrintTo(const RavelmonCase& c, std::ostream* os) { *os << c.name; }

class RavelmonRequests : public ::testing::TestWithParam<RavelmonCase> {};

TEST_P(RavelmonRequests, AnswerFollowsTheRequestLine) {
    Started s("ravelmon", 50058);
    EXPECT_EQ(s.ask(GetParam().request), GetParam().reply);
    // Looks for the text anywhere in a line, so the empty case is satisfied by the bare prefix.
    // Output printed before the reply is still waiting in the pipe.
    EXPECT_TRUE(s.sandbox.process().readUntil("Received request: " + GetParam().printed, 5000))
        << s.sandbox.process().seen();
}

const std::string kLongGet = "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n";

// The request line ends at the first line break, or at the end of the data when there is none. In
// the binary case the ten bytes need an explicit length because of the NUL; the two invalid bytes
// grow to three each, and with the seven that follow make 13. For the long line, "GET /" takes 5
// of the 8192 bytes and leaves 8187 letters.
INSTANTIATE_TEST_SUITE_P(
    Lines, RavelmonRequests,
    ::testing::Values(RavelmonCase{"Get", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", healthy(kRavelmonBody),
                                   "GET / HTTP/1.1"},
                      RavelmonCase{"GetWithoutLineBreak", "GET /", healthy(kRavelmonBody), "GET /"},
                      RavelmonCase{"Post", "POST / HTTP/1.1\r\n\r\n", k405, "POST / HTTP/1.1"},
                      RavelmonCase{"ThreeBytes", "GE\n", k405, "GE"}, RavelmonCase{"Empty", "", k405, ""},
                      RavelmonCase{"Binary", std::string("\xFF\xFEGET /\0x\n", 10), k405,
                                   std::string("\xEF\xBF\xBD\xEF\xBF\xBDGET /\0x", 13)},
                      // Judged by its first 8192 bytes.
                      RavelmonCase{"LongLine", kLongGet, healthy(kRavelmonBody), "GET /" + std::string(8187, 'a')}),
    [](const auto& info) { return info.param.name; });

TEST(Telemetry, AnyRequestGetsTheHealthReply) {
    Started s("watchdog-telemetry", 51000);
    // One process answers all of these in turn. The two-byte request has an explicit length, as
    // its NUL would otherwise end it, and the last is a full mebibyte, which exchange() finishes
    // sending before it reads.
    for (std::string request : {std::string(), std::string("GET / HTTP/1.1\r\n\r\n"), std::string("\xFF\x00", 2),
                                std::string(1 << 20, 'x')}) {
        EXPECT_EQ(s.ask(request), healthy(kTelemetryBody));
    }
    EXPECT_EQ(s.ask("POST /"), healthy(kTelemetryBody));
}

TEST(Startup, TakenPortEndsTheProgram) {
    // The first pair shows two different programs competing for one port, the second a program
    // started twice.
    for (auto [first, second, port] : {std::tuple{"ravelmon", "watchdog-audit", 50058},
                                       std::tuple{"watchdog-telemetry", "watchdog-telemetry", 51000}}) {
        Started s(first, port);
        // Joins only the network namespace of the sandbox, which is where the port is already
        // taken.
        auto* again = s.sandbox.inNetwork({watchdog::testing::programPath(second)});
        std::string line;
        EXPECT_TRUE(again->readUntil("Failed to bind to 127.0.0.1:" + std::to_string(port), 5000, &line))
            << again->seen();
        int status = again->wait(5000);
        // Time-out is reported as -1, which must be ruled out before the status macros can be
        // applied.
        ASSERT_NE(status, -1);
        // A normal exit is required, so a crash by signal does not pass as a refused start.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
        // The first still answers.
        EXPECT_NE(s.ask("GET /\n").find("HTTP/1.1 200 OK"), std::string::npos);
    }
}

// More than the server reads (further lines, more than 512 bytes): the
// client, still sending nothing more and keeping its side open, reads the
// reply and then a clean end of file.
TEST(AllPrograms, UnreadRequestBytesLeaveACleanEnd) {
    const std::string multiLine = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: probe\r\nAccept: */*\r\n\r\n";
    // 5 + 1993 + 2 makes 2000 bytes in a single line; the third request below adds further lines
    // to it.
    const std::string big = "GET /" + std::string(1993, 'b') + "\r\n";
    for (auto [program, port] : {std::tuple{"watchdog-audit", 50058}, std::tuple{"ravelmon", 50058},
                                 std::tuple{"watchdog-telemetry", 51000}}) {
        SCOPED_TRACE(program);
        Started s(program, static_cast<uint16_t>(port));
        for (const std::string& request : {multiLine, big, big + "Host: x\r\n\r\n"}) {
            SCOPED_TRACE(request.size());
            bool clean = false;
            // Closing a socket that still holds unread bytes makes the kernel send a reset, which
            // can also destroy a reply in transit. The flag becomes true only on a real end of
            // file.
            std::string raw = s.ask(request, false, &clean);
            HttpReply reply;
            ASSERT_TRUE(parseReply(raw, reply)) << raw;
            // A missing header would yield an empty string here, and std::stoul would throw on it.
            EXPECT_EQ(reply.body.size(), std::stoul(reply.headers["Content-Length"]));
            EXPECT_TRUE(clean) << "the connection was reset";
        }
    }
}

// The name is a std::string so that the comparisons with "ravelmon" look at the contents and not
// at a pointer.
class Misbehaving : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

// The replies to the bad clients are not examined. What counts is the ordinary request at the end,
// which gets an answer only if the same process outlived all of them; its status is left open.
TEST_P(Misbehaving, ClientsThatMisbehaveLeaveTheLoopRunning) {
    auto [program, port] = GetParam();
    Started s(program, static_cast<uint16_t>(port));
    s.reset();
    s.ask(std::string(1 << 20, 'G'));
    s.ask(std::string("\x00\x01\xFF\r\n", 5));
    s.ask("", true);
    s.reset();
    EXPECT_NE(s.ask("GET / HTTP/1.1\r\n\r\n").find("HTTP/1.1 "), std::string::npos) << s.sandbox.process().seen();
    // Only output up to the start-up line has been consumed so far, so a message from either reset
    // is found even though other clients were served since.
    if (program != "ravelmon") {
        // The reset client was answered into a dead socket.
        EXPECT_TRUE(s.sandbox.process().readUntil("Failed to write response: ", 5000)) << s.sandbox.process().seen();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Misbehaving,
                         ::testing::Values(std::tuple{"watchdog-audit", 50058}, std::tuple{"ravelmon", 50058},
                                           std::tuple{"watchdog-telemetry", 51000}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "watchdog-audit" becomes "watchdogaudit".
                             std::string n = std::get<0>(info.param);
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

}  // namespace
