// What the server receives: header, request fields and attributes, the
// remote address and tty, the source address and the VRF device.
#include "support.h"

namespace quellplug::testing {
namespace {

// Runs commands in a shell process and compares the requests that the test server logged with the
// expected ones. Each test writes a configuration with flags 0x80, so the remote user's command
// leads to a request, and then reads the result codes, the server's log or syslog. The servers
// accept every command, which leaves the request and connection details as the thing under test.
// The network tests add addresses or devices to the namespaces before they run a command.
constexpr const char* kKey = "attribute-key";

Json allowAll() { return Json::array({{{"user", "*"}, {"cmd", "*"}, {"args", ".*"}, {"status", 1}}}); }

class AttributesTest : public QuellTest {};

TEST_F(AttributesTest, RequestCarriesTaskProtocolServiceCommandAndEachArgument) {
    auto& server = startServer({m_server, "192.0.2.2", 49, kKey, allowAll()});
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x80));
    // The empty argument must arrive as a bare "cmd-arg=", and the one with a blank must stay in
    // one piece. The final true gives the shell a terminal, which the /dev/pts/ check below needs.
    ShellRun run = runShell({{1, "rem", "/bin/echo", {"echo", "one", "", "two words", "-n"}}},
                            {"SSH_CONNECTION=192.0.2.200 50000 192.0.2.1 22"}, true);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json& r = requests[0];
    // 0xC0 is TACACS+ major version 12 with minor version 0; type 2 is authorization, and a
    // session's first packet has sequence number 1.
    EXPECT_EQ(r["version"], 0xC0);
    EXPECT_EQ(r["type"], 2);
    EXPECT_EQ(r["seq"], 1);
    EXPECT_EQ(r["flags"], 0);  // obfuscated: a key is set
    EXPECT_TRUE(r["decoded"].get<bool>());
    EXPECT_EQ(r["user"], "rem");
    EXPECT_EQ(r["rem_addr"], "192.0.2.200");
    // rfind() at position 0 is a prefix test; the terminal's number varies from run to run.
    EXPECT_EQ(r["port"].get<std::string>().rfind("/dev/pts/", 0), 0u) << r["port"];
    EXPECT_EQ(r["peer"], "192.0.2.1");
    // The task id is the low 16 bits of the process ID: pid 70000 would give 4464. argv[0] is not
    // sent as an argument; cmd carries the full path.
    Json expected = Json::array({"task_id=" + std::to_string(run.pid & 0xFFFF), "protocol=ssh", "service=shell",
                                 "cmd=/bin/echo", "cmd-arg=one", "cmd-arg=", "cmd-arg=two words", "cmd-arg=-n"});
    EXPECT_EQ(r["args"], expected);
}

TEST_F(AttributesTest, RemoteAddressAndTtyFallBackToUnk) {
    auto& server = startServer({m_server, "192.0.2.2", 49, kKey, allowAll()});
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x80));
    // Too long for the address buffer, so get_environment_variable_first_part() returns 3 and the
    // next variable is tried.
    std::string longToken(70, '1');
    struct Case {
        std::vector<std::string> env;
        std::string remAddr;
    };
    // The later entries pair an unusable first variable with a usable second one, then leave the
    // second out so that the result is UNK.
    std::vector<Case> cases{
        {{"SSH_CLIENT_IPADDR_PORT=198.51.100.7 4242"}, "198.51.100.7"},
        // One token, with or without blanks around it, is the address.
        {{"SSH_CONNECTION=192.0.2.201"}, "192.0.2.201"},
        {{"SSH_CONNECTION=  192.0.2.202"}, "192.0.2.202"},
        {{"SSH_CONNECTION=192.0.2.203  "}, "192.0.2.203"},
        {{"SSH_CLIENT_IPADDR_PORT=198.51.100.9"}, "198.51.100.9"},
        {{"SSH_CONNECTION=", "SSH_CLIENT_IPADDR_PORT=198.51.100.10 22"}, "198.51.100.10"},
        {{"SSH_CONNECTION=" + longToken + " 1 2 3", "SSH_CLIENT_IPADDR_PORT=198.51.100.8 1"}, "198.51.100.8"},
        {{"SSH_CONNECTION=" + longToken + " 1 2 3"}, "UNK"},
        {{"SSH_CONNECTION=   "}, "UNK"},
        {{}, "UNK"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Without this, a message from an earlier case would satisfy the checks below.
        m_syslog->clear();
        ShellRun run = runShell({{1, "rem", "/bin/true", {"true", "case" + std::to_string(i)}}}, cases[i].env);
        ASSERT_EQ(run.status, 0) << run.err;
        auto requests = server.requests();
        // The server keeps its log over all cases, so case i finds its request at index i.
        ASSERT_EQ(requests.size(), i + 1);
        EXPECT_EQ(requests[i]["rem_addr"], cases[i].remAddr);
        EXPECT_EQ(requests[i]["port"], "UNK");  // no terminal on 0, 1 or 2
        EXPECT_TRUE(syslogHas("Failed to determine tty, passing UNK"));
        // Compares two truth values: the message must appear for UNK and must be absent for a real
        // address.
        EXPECT_EQ(syslogHas("Failed to determine remote address, passing UNK"), cases[i].remAddr == "UNK");
    }
}

TEST_F(AttributesTest, TtyNamesLongerThanTheBufferAreSentAsUnk) {
    auto& server = startServer({m_server, "192.0.2.2", 49, kKey, allowAll()});
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x80));
    // "/dev/" and 57 characters fill the 63-byte buffer but for its NUL.
    std::string fits(57, 't'), tooLong(58, 't');
    // The last argument chooses the terminal's name: 5 + 57 = 62 characters plus the NUL make 63.
    // One character more leaves no room, and the port becomes UNK.
    ShellRun run = runShell({{1, "rem", "/bin/true", {"true"}}}, {}, true, fits);
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    run = runShell({{1, "rem", "/bin/true", {"true"}}}, {}, true, tooLong);
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["port"], "/dev/" + fits);
    EXPECT_EQ(requests[1]["port"], "UNK");
    EXPECT_TRUE(syslogHas("Failed to get tty name for fd 0: "));
}

TEST_F(AttributesTest, ConnectionsLeaveFromTheConfiguredSourceAddress) {
    m_netns->exec(m_client, {"ip", "addr", "add", "192.0.2.3/24", "dev", "qv0"});
    auto& server = startServer({m_server, "192.0.2.2", 49, kKey, allowAll()});
    for (std::string source : {"", "192.0.2.3", "192.0.2.1"}) {
        SCOPED_TRACE(source);
        writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x80, source.empty() ? "" : "source-ip " + source + "\n"));
        ShellRun run = runShell({{1, "rem", "/bin/true", {"true"}}});
        ASSERT_EQ(run.results.size(), 1u) << run.err;
        EXPECT_EQ(run.results[0].rc, 0);
        // The server is shared by the three rounds; back() is the connection of the current one.
        EXPECT_EQ(server.events("connect").back()["peer"], source.empty() ? "192.0.2.1" : source);
    }
}

TEST_F(AttributesTest, Ipv6ServerAndSourceAddress) {
    // nodad skips duplicate address detection, during which a new IPv6 address is tentative and
    // cannot be bound yet.
    m_netns->exec(m_client, {"ip", "addr", "add", "2001:db8::1/64", "dev", "qv0", "nodad"});
    m_netns->exec(m_client, {"ip", "addr", "add", "2001:db8::3/64", "dev", "qv0", "nodad"});
    m_netns->exec(m_server, {"ip", "addr", "add", "2001:db8::2/64", "dev", "qs0", "nodad"});
    auto& server = startServer({m_server, "2001:db8::2", 49, kKey, allowAll()});
    for (std::string source : {"2001:db8::3", "2001:db8::1", ""}) {
        SCOPED_TRACE(source);
        // An IPv4 source address cannot apply to an IPv6 server: left out.
        writeConfig(configText({{"2001:db8::2", 49, kKey}}, 0x80,
                               "source-ip " + (source.empty() ? std::string("192.0.2.1") : source) + "\n"));
        ShellRun run =
            runShell({{1, "rem", "/bin/true", {"true"}}}, {"SSH_CONNECTION=2001:db8::99 4000 2001:db8::1 22"});
        ASSERT_EQ(run.results.size(), 1u) << run.err;
        EXPECT_EQ(run.results[0].rc, 0);
        std::string seen = server.events("connect").back()["peer"];
        // With no usable source address the kernel may choose either client address, so just the
        // prefix is compared.
        if (source.empty())
            EXPECT_EQ(seen.rfind("2001:db8::", 0), 0u) << seen;
        else
            EXPECT_EQ(seen, source);
        // The blank is the delimiter, so the colons of the address survive the split.
        EXPECT_EQ(server.requests().back()["rem_addr"], "2001:db8::99");
    }
}

TEST_F(AttributesTest, VrfNameBindsTheSocketToItsDevice) {
    // No VRF support is needed: a veth stands in for the VRF master device.
    // A socket bound to a device takes any destination as on-link there, so
    // each device reaches the server (answering ARP on any of its
    // interfaces) from its own address, except qv2, whose peer namespace
    // holds nobody.
    std::string empty = m_netns->add("void");
    m_netns->veth(m_client, "qv2", "203.0.113.1/24", empty, "qz2", "203.0.113.2/24");
    auto& server = startServer({m_server, "192.0.2.2", 49, kKey, allowAll()});
    // Both rounds go to the same server address, so the differing peer address shows which device
    // carried the connection.
    for (auto [device, peer] : {std::pair<std::string, std::string>{"qv0", "192.0.2.1"}, {"qv1", "198.51.100.1"}}) {
        SCOPED_TRACE(device);
        writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x80, "vrf " + device + "\n"));
        ShellRun run = runShell({{1, "rem", "/bin/true", {"true"}}});
        ASSERT_EQ(run.results.size(), 1u) << run.err;
        EXPECT_EQ(run.results[0].rc, 0);
        EXPECT_EQ(server.events("connect").back()["peer"], peer);
    }

    // Nobody answers behind qv2; timeout 1 keeps the wait to about a second.
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x80, "vrf qv2\ntimeout 1\n"));
    ShellRun run = runShell({{1, "rem", "/bin/true", {"true"}}});
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    // This is TACACS_NO_SERVER_REACHABLE, returned as it is because 0x80 lacks the local flag.
    EXPECT_EQ(run.results[0].rc, -2);
    EXPECT_FALSE(run.results[0].ran);
    // Two from the loop above; the attempt through qv2 must not add one.
    EXPECT_EQ(server.connects(), 2u);
    EXPECT_TRUE(syslogHas("Failed to connecting to 192.0.2.2 to request authorization for /bin/true"));

    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0x80, "vrf nosuchdev\n"));
    run = runShell({{1, "rem", "/bin/true", {"true"}}});
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, -2);
    // Binding to a device that does not exist fails with ENODEV, whose text this is.
    EXPECT_TRUE(syslogHas("authorization for /bin/true: No such device"));
}

TEST_F(AttributesTest, WithoutAKeyTheBodyTravelsMarkedUnencrypted) {
    auto& server = startServer({m_server, "192.0.2.2", 49, "", allowAll()});
    writeConfig(configText({{"192.0.2.2", 49, ""}}, 0x80));
    ShellRun run = runShell({{1, "rem", "/bin/true", {"true", "plain"}}});
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["flags"], 1);
    EXPECT_EQ(requests[0]["args"].back(), "cmd-arg=plain");
}

}  // namespace
}  // namespace quellplug::testing
