// Broken and hostile servers: each counts as that server's (negative)
// answer, the next server is asked, and nothing in the reply is used before
// it is checked.
#include "support.h"

namespace quellplug::testing {
namespace {

constexpr const char* kKey = "hostile-key";

struct Mode {
    const char* name;
    int readError;       // the libtac error tac_author_read gives; 0: any negative
    bool requestLogged;  // whether the hostile server got to decode the request
};

void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

class HostileTest : public QuellTest, public ::testing::WithParamInterface<Mode> {};

Json allowAll() { return Json::array({{{"user", "*"}, {"cmd", "*"}, {"args", ".*"}, {"status", 1}}}); }

TEST_P(HostileTest, NextServerIsAskedAndTheCommandIsRefusedWhenNoneRemains) {
    const Mode& mode = GetParam();
    auto& hostile = startServer({m_server, "192.0.2.2", 49, kKey, allowAll(), mode.name});
    auto& good = startServer({m_server, "198.51.100.2", 49, kKey, allowAll()});
    writeConfig(configText({{"192.0.2.2", 49, kKey}, {"198.51.100.2", 49, kKey}}, 0x81, "timeout 1\n"));
    ShellRun run = runShell({{1, "rem", "/bin/echo", {"echo", "via-second"}}});
    ASSERT_EQ(run.status, 0) << run.err;  // a sanitizer report would end the shell
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_EQ(run.results[0].rc, 0);
    EXPECT_TRUE(run.results[0].ran);
    EXPECT_EQ(hostile.connects(), 1u);
    EXPECT_EQ(hostile.requests().size(), mode.requestLogged ? 1u : 0u);
    EXPECT_EQ(good.requests().size(), 1u);
    EXPECT_NE(run.err.find("/bin/echo not authorized from 192.0.2.2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("/bin/echo authorized from 198.51.100.2"), std::string::npos) << run.err;

    // Alone, the hostile server's answer refuses the command, also with the
    // local fallback: it was reached.
    writeConfig(configText({{"192.0.2.2", 49, kKey}}, 0xC1, "timeout 1\n"));
    run = runShell({{1, "rem", "/bin/echo", {"echo", "alone"}}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.results.size(), 1u) << run.err;
    EXPECT_LT(run.results[0].rc, 0);
    EXPECT_NE(run.results[0].rc, -2);
    EXPECT_FALSE(run.results[0].ran);
    EXPECT_NE(run.out.find("/bin/echo authorize failed by TACACS+ with given arguments, not executing"),
              std::string::npos);
    if (mode.readError != 0) {
        EXPECT_EQ(run.results[0].rc, mode.readError);
        EXPECT_NE(run.err.find("authorization response failed: " + std::to_string(mode.readError)), std::string::npos)
            << run.err;
    }
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
}

// libtac's errors: -11 time-out, -12 closed, -13 bad header, -14 bad body.
INSTANTIATE_TEST_SUITE_P(Modes, HostileTest,
                         ::testing::Values(Mode{"wrong-key", -14, true}, Mode{"silent", -11, true},
                                           Mode{"close", 0, false}, Mode{"truncated", -12, true},
                                           Mode{"wrong-seq", -13, true}, Mode{"wrong-session", -13, true},
                                           Mode{"bad-lengths", -14, true}, Mode{"bad-version", -13, true},
                                           Mode{"bad-type", -13, true}, Mode{"unencrypted", -13, true},
                                           Mode{"oversize", -13, true}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             std::string n = info.param.name;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
}  // namespace quellplug::testing
