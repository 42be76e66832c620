// The wire as a third party sees it: tshark's TACACS+ dissector decodes a
// capture with the key and sees only an opaque body without it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support.h"

namespace quellplug::testing {
namespace {

constexpr const char* kKey = "wire-check-key";

// Captures on the server's interface and reads the file back; m_pcap must be set before tshark()
// is called.
class WireTest : public QuellTest {
protected:
    std::string tshark(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"tshark", "-n", "-r", m_pcap};
        argv.insert(argv.end(), args.begin(), args.end());
        int status = 0;
        std::string out = zuvex::testing::runCommand(argv, &status);
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    void sendProbe() {
        // A socket belongs to the namespace it was created in, so the client's is entered first;
        // the datagram then crosses the link to qs0. Nobody has to listen on the port.
        zuvex::testing::NetnsEnter inClient(m_client);
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        inet_pton(AF_INET, "192.0.2.2", &to.sin_addr);
        sendto(fd, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        close(fd);
    }
    std::string m_pcap;
};

TEST_F(WireTest, DissectorDecodesTheRequestWithTheKeyOnly) {
    startServer(
        {m_server, "192.0.2.2", 49, kKey, Json::array({{{"user", "*"}, {"cmd", "*"}, {"args", ".*"}, {"status", 1}}})});
    // 0x80 switches on per-command authorization alone, without debug or the local fallback.
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x80));
    m_pcap = dir() + "/wire.pcap";
    std::string out = dir() + "/tshark.out", err = dir() + "/tshark.err";
    // -P -l prints each packet once it is in the file: a UDP probe that
    // shows there proves the capture runs.
    pid_t capture = spawn({"ip", "netns", "exec", m_server, "tshark", "-n", "-l", "-P", "-i", "qs0", "-f",
                           "tcp port 49 or udp port 9", "-w", m_pcap},
                          cleanEnvironment(), out, err);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A probe sent before the capture is running is lost, so one goes out on each round until one
    // is printed. The 20-second deadline is shared with the wait for the TACACS+ packets below.
    while (readFile(out).find("UDP") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << readFile(err);
        // A return of 0 means tshark is still running; if it has ended, the test stops here with
        // its stderr.
        ASSERT_EQ(waitpid(capture, nullptr, WNOHANG), 0) << readFile(err);
        sendProbe();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The pseudo-terminal and the SSH variable supply the port and remote address that the decoded
    // request is checked for.
    ShellRun run = runShell({{1, "rem", "/bin/echo", {"echo", "alpha", "beta gamma"}}},
                            {"SSH_CONNECTION=203.0.113.77 40000 192.0.2.1 22"}, true);
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    // Request and reply both printed, so both are in the file.
    auto tacacsPackets = [&] {
        std::string text = readFile(out);
        size_t n = 0;
        // Stepping one character past each hit keeps find from returning the same one forever. TCP
        // packets without a TACACS+ message do not count.
        for (size_t p = 0; (p = text.find("TACACS+", p)) != std::string::npos; ++p) ++n;
        return n;
    };
    while (tacacsPackets() < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << readFile(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // SIGINT lets tshark end the capture in order, and the wait makes sure the file is complete
    // before it is read.
    kill(capture, SIGINT);
    waitpid(capture, nullptr, 0);

    // Fields are parted by "|" and repeated values of one field by ";", so all arguments of the
    // request land in a single column.
    std::string decoded = tshark({"-o", std::string("tacplus.key:") + kKey, "-Y", "tacplus.request", "-T", "fields",
                                  "-E", "separator=|", "-E", "aggregator=;", "-e", "tacplus.user", "-e", "tacplus.port",
                                  "-e", "tacplus.remote_address", "-e", "tacplus.arg_value"});
    // The number of the pseudo-terminal varies, so only the start is compared here and the rest is
    // searched for separately.
    EXPECT_EQ(decoded.rfind("rem|/dev/pts/", 0), 0u) << decoded;
    // Only the low 16 bits of the shell's pid are expected: pid 70000 would appear as 4464.
    std::string args = "|203.0.113.77|task_id=" + std::to_string(run.pid & 0xFFFF) +
                       ";protocol=ssh;service=shell;cmd=/bin/echo;cmd-arg=alpha;cmd-arg=beta gamma\n";
    EXPECT_NE(decoded.find(args), std::string::npos) << decoded;
    std::string reply = tshark({"-o", std::string("tacplus.key:") + kKey, "-Y", "tacplus.response", "-T", "fields",
                                "-e", "tacplus.body_author_rep.auth_status"});
    EXPECT_EQ(reply, "0x01\n");  // PASS_ADD

    // No key is given this time. With the default tab separator, a flag of 0 and two empty columns
    // give "0", two tabs and a newline.
    std::string opaque = tshark({"-Y", "tacplus.request", "-T", "fields", "-e", "tacplus.flags.unencrypted", "-e",
                                 "tacplus.user", "-e", "tacplus.arg_value"});
    // Marked obfuscated, and nothing of the body readable.
    EXPECT_EQ(opaque, "0\t\t\n");
}

}  // namespace
}  // namespace quellplug::testing
