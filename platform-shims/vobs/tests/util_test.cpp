/*
 * Checks the small helpers: splitting text, running shell commands, the JSON field list, MAC and
 * IP addresses, status names and finding Lua scripts. The parsers are given good and bad text, and
 * bad text must raise std::invalid_argument. No Redis server is started; the fixture header
 * supplies the temporary directory. The script test changes the process environment and has to
 * undo that itself.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "vobs/util.h"
#include "zuvex/testing/redis_fixture.h"

using namespace vobs;

TEST(UtilTest, Tokenize) {
    // The number of tokens is the number of separators plus one, so empty input gives one empty
    // token and a trailing separator adds another.
    struct Case {
        std::string in;
        char d;
        std::vector<std::string> out;
    } cases[] = {
        {"a,b,c", ',', {"a", "b", "c"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"", ',', {""}},
        {"a,", ',', {"a", ""}},
        {"PORT_STAT:oid:0x1", ':', {"PORT_STAT", "oid", "0x1"}},
    };
    for (auto& c : cases) EXPECT_EQ(tokenize(c.in, c.d), c.out) << c.in;
    // The third argument limits the splits, not the tokens: one split gives two tokens, and the
    // rest keeps its separators.
    EXPECT_EQ(tokenize("a:b:c", ':', 1), (std::vector<std::string>{"a", "b:c"}));
}

TEST(UtilTest, ExecReturnsStatusAndOutput) {
    std::string out;
    // The result is the plain exit code 3, not the raw wait status, which would be 3 << 8 = 768.
    EXPECT_EQ(exec("echo hi; exit 3", out), 3);
    EXPECT_EQ(out, "hi\n");
    // The same string is passed again to show that old output is replaced and not appended to.
    EXPECT_EQ(exec("true", out), 0);
    EXPECT_EQ(out, "");
}

TEST(UtilTest, JsonFieldListRoundTrip) {
    std::vector<FieldValueTuple> fvs{{"a", "1"}, {"quote\"", "back\\slash"}};
    std::string text = JSon::buildJson(fvs);
    EXPECT_EQ(text, R"(["a","1","quote\"","back\\slash"])");
    std::vector<FieldValueTuple> back;
    JSon::readJson(text, back);
    EXPECT_EQ(back, fvs);
    // In order: no text, an object instead of a list, a field without a value, numbers instead of
    // strings, and a list that is not closed.
    for (const char* bad : {"", "{}", "[\"a\"]", "[1,2]", "[\"a\",\"b\""})
        EXPECT_THROW(JSon::readJson(bad, back), std::invalid_argument) << bad;
}

TEST(UtilTest, MacAddress) {
    MacAddress m("00:1A:2b:3c:4d:5e");
    EXPECT_EQ(m.getMac()[0], 0x00);
    EXPECT_EQ(m.getMac()[1], 0x1a);
    EXPECT_EQ(m.getMac()[5], 0x5e);
    EXPECT_EQ(m.to_string(), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(MacAddress("00-1a-2b-3c-4d-5e"), m);
    EXPECT_FALSE(MacAddress());
    // Either separator is accepted, but not both in one address. The last entry has 17 characters
    // like a valid address, so a length check alone would let it through.
    for (const char* bad :
         {"", "00:1a:2b:3c:4d", "00:1a:2b:3c:4d:5e:6f", "zz:1a:2b:3c:4d:5e", "00:1a-2b:3c:4d:5e", "001a2b3c4d5e12345"})
        EXPECT_THROW(MacAddress{bad}, std::invalid_argument) << bad;
}

TEST(UtilTest, IpAddressAndPrefix) {
    IpAddress a("192.0.2.1");
    EXPECT_TRUE(a.isV4());
    EXPECT_EQ(a.to_string(), "192.0.2.1");
    IpAddress b("2001:db8::1");
    EXPECT_FALSE(b.isV4());
    EXPECT_THROW(IpAddress("192.0.2.256"), std::invalid_argument);
    IpPrefix p("192.0.2.0/24");
    EXPECT_TRUE(p.isAddressInSubnet(a));
    EXPECT_FALSE(p.isAddressInSubnet(IpAddress("198.51.100.1")));
    EXPECT_EQ(p.getMask().to_string(), "255.255.255.0");
    // Without a slash the prefix covers a single address, hence the full 32 bits.
    EXPECT_EQ(IpPrefix("192.0.2.2").getMaskLength(), 32);
    EXPECT_EQ(IpPrefix("2001:db8::/32").getMask().to_string(), "ffff:ffff::");
    for (const char* bad : {"192.0.2.0/33", "192.0.2.0/", "192.0.2.0/x", "x/24", "2001:db8::/129"})
        EXPECT_THROW(IpPrefix{bad}, std::invalid_argument) << bad;
}

#include "vobs/status_code.h"

TEST(UtilTest, StatusCodeNames) {
    EXPECT_EQ(statusCodeName(VOBS_RC_SUCCESS), "VOBS_RC_SUCCESS");
    EXPECT_EQ(statusCodeName(VOBS_RC_FAILED_PRECONDITION), "VOBS_RC_FAILED_PRECONDITION");
    for (int outside : {-1, 15, 1000}) EXPECT_EQ(statusCodeName(outside), "VOBS_RC_UNKNOWN") << outside;
}

// Scripts: VOBS_LUA_DIR replaces every other place; without it the build
// tree's staged copy is found before the installed directory.
TEST(UtilTest, LuaScriptLookupAndReadErrors) {
    zuvex::testing::TempDir dir;
    { std::ofstream(dir.path() + "/mine.lua") << "return 1\n"; }
    // The stream in the block above is destroyed there, so the text is written out before the
    // script is loaded.
    setenv("VOBS_LUA_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(vobs::luaScriptPath("mine.lua"), dir.path() + "/mine.lua");
    EXPECT_EQ(vobs::loadLuaScript("mine.lua"), "return 1\n");
    try {
        vobs::loadLuaScript("absent.lua");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "failed to read file: '" + dir.path() + "/absent.lua': No such file or directory");
    }
    // The variable would otherwise stay set for the lookups below and for later tests in this
    // process.
    unsetenv("VOBS_LUA_DIR");
    EXPECT_EQ(vobs::luaScriptDirectory(), "/usr/share/vobs/");
    // A script found nowhere still gets a path in the installed directory; the failure comes when
    // it is loaded.
    EXPECT_EQ(vobs::luaScriptPath("absent.lua"), "/usr/share/vobs/absent.lua");
    EXPECT_EQ(vobs::luaScriptPath("consumer_state_table_pops.lua"),
              VOBS_LUA_STAGE_DIR "/consumer_state_table_pops.lua");
}
