// Configuration file reading: what each line sets, what is skipped, and
// that every parse starts from nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "libtac.h"
#include "vespsupport.h"

namespace {

// Writes configuration text to a file in a fresh temporary directory, parses it and compares
// libtac's globals and the returned flags with what the text should give. The settings are
// process-wide, so TearDown clears them with a null file before it removes the directory. The
// server and port helpers dereference a slot's address, which is null in an unused slot, so tests
// check tac_srv_no with ASSERT before calling them.
class VespParseConfig : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so this has to be a writable array.
        char tmpl[] = "/tmp/vespsupport.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_file = m_dir + "/tacplus.conf";
    }
    void TearDown() override {
        parse_config_file(nullptr);
        unlink(m_file.c_str());
        rmdir(m_dir.c_str());
    }
    int parse(const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the parser opens it.
        std::ofstream(m_file) << text;
        return parse_config_file(m_file.c_str());
    }
    static std::string server(int i) { return tac_ntop(tac_srv[i].addr->ai_addr); }
    static int port(int i) {
        auto* sa = tac_srv[i].addr->ai_addr;
        return ntohs(sa->sa_family == AF_INET ? reinterpret_cast<sockaddr_in*>(sa)->sin_port
                                              : reinterpret_cast<sockaddr_in6*>(sa)->sin6_port);
    }
    std::string m_dir, m_file;
};

TEST_F(VespParseConfig, EverySettingOfAFullFile) {
    int flags = parse(
        "# comment\n"
        "\n"
        "server 192.0.2.10 port 4949 key two words  \n"
        "server 2001:db8::10\n"
        "source-ip 192.0.2.1\n"
        "timeout 3\n"
        "vrf mgmt\n"
        "per-command-authorization on\n"
        "local-authorization on\n"
        "debug on\n"
        "debug off\n");
    // 0x80 for per-command and 0x40 for local authorization; the final "debug off" has cleared
    // 0x01 again.
    EXPECT_EQ(flags, 0xC0);
    ASSERT_EQ(tac_srv_no, 2);
    EXPECT_EQ(server(0), "192.0.2.10");
    EXPECT_EQ(port(0), 4949);
    EXPECT_STREQ(tac_srv[0].key, "two words");
    EXPECT_EQ(server(1), "2001:db8::10");
    EXPECT_EQ(port(1), 49);
    EXPECT_STREQ(tac_srv[1].key, "");
    ASSERT_NE(tac_source_addr, nullptr);
    EXPECT_STREQ(tac_ntop(tac_source_addr->ai_addr), "192.0.2.1");
    EXPECT_EQ(tac_timeout, 3);
    EXPECT_STREQ(__vrfname, "mgmt");
}

TEST_F(VespParseConfig, BadLinesAreSkipped) {
    struct Case {
        const char* line;
    } cases[] = {
        {"server"},
        {"server host.example key k"},
        {"server 192.0.2.300"},
        {"server 192.0.2.1 port 0"},
        {"server 192.0.2.1 port 65536"},
        {"server 192.0.2.1 port 49x"},
        {"server 192.0.2.1 key"},
        {"server 192.0.2.1 color blue"},
        {"source-ip nowhere"},
        {"timeout 0"},
        {"timeout 601"},
        {"timeout -1"},
        {"vrf"},
        {"vrf abcdefghijklmnop"},
        {"debug yes"},
        {"debug on now"},
        {"frobnicate on"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The valid second line shows that reading goes on after a bad one: exactly 0x80 means it
        // took effect and the bad line added no bit.
        EXPECT_EQ(parse(std::string(c.line) + "\nper-command-authorization on\n"), 0x80);
        EXPECT_EQ(tac_srv_no, 0);
        EXPECT_EQ(tac_source_addr, nullptr);
        EXPECT_EQ(tac_timeout, TAC_PLUS_DEFAULT_TIMEOUT);
        EXPECT_STREQ(__vrfname, "");
    }
    // One character over the limit, built here because its length follows the constant.
    std::string longKey(TAC_PLUS_MAX_KEY_LEN + 1, 'k');
    EXPECT_EQ(parse("server 192.0.2.1 key " + longKey + "\n"), 0);
    EXPECT_EQ(tac_srv_no, 0);
}

TEST_F(VespParseConfig, AtMostEightServersInFileOrder) {
    std::string text;
    // Ten lines overfill the list; the surplus ones at the end must be refused and not replace
    // earlier entries, so slot 0 still holds 192.0.2.1.
    for (int i = 1; i <= 10; ++i) text += "server 192.0.2." + std::to_string(i) + "\n";
    parse(text);
    ASSERT_EQ(tac_srv_no, TAC_PLUS_MAXSERVERS);
    for (int i = 0; i < TAC_PLUS_MAXSERVERS; ++i) EXPECT_EQ(server(i), "192.0.2." + std::to_string(i + 1));
}

TEST_F(VespParseConfig, EachParseReplacesTheLastAndAMissingFileLeavesNothing) {
    // Sets every kind of value, so that anything surviving the next parse shows up below.
    parse("server 192.0.2.1 key a\nserver 192.0.2.2 key b\nsource-ip 192.0.2.9\ntimeout 9\nvrf v\ndebug on\n");
    ASSERT_EQ(tac_srv_no, 2);
    // A result of 0 also proves that the earlier "debug on" did not carry over.
    EXPECT_EQ(parse("server 198.51.100.1 key c\n"), 0);
    ASSERT_EQ(tac_srv_no, 1);
    EXPECT_EQ(server(0), "198.51.100.1");
    EXPECT_STREQ(tac_srv[0].key, "c");
    // Slot 1 lies beyond the new count, so only a reset that covers all slots clears its address
    // and key.
    EXPECT_EQ(tac_srv[1].addr, nullptr);
    EXPECT_STREQ(tac_srv[1].key, "");
    EXPECT_EQ(tac_source_addr, nullptr);
    EXPECT_EQ(tac_timeout, TAC_PLUS_DEFAULT_TIMEOUT);
    EXPECT_STREQ(__vrfname, "");

    unlink(m_file.c_str());
    EXPECT_EQ(parse_config_file(m_file.c_str()), 0);
    EXPECT_EQ(tac_srv_no, 0);
    EXPECT_EQ(tac_srv[0].addr, nullptr);
}

}  // namespace
