// Plug-in calls by SHA and what each kind of reply gives.
#include "RedisScript.h"
#include "counter_fixture.h"

namespace vexord_test {
namespace {

struct ReplyCase {
    const char* what;
    const char* script;  // nullptr: a SHA the server does not know
    std::set<std::string> result;
    const char* logged;  // nullptr: nothing at error priority expected
};

TEST_F(CountersTest, ScriptRepliesByType) {
    const std::vector<ReplyCase> cases = {
        {"array, duplicates collapse", "return {'b', 'a', 'b'}", {"a", "b"}, nullptr},
        {"integer", "return -5", {"-5"}, nullptr},
        {"nil", "return nil", {}, "Got EMPTY response type from redis 4"},
        {"status", "return redis.status_reply('OK')", {}, "Got invalid response type from redis 5"},
        {"not loaded", nullptr, {}, "Caught exception while running Redis lua script: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zuvex::testing::SyslogCapture log;
        const std::string sha = c.script ? m_pipe->loadRedisScript(c.script) : std::string(40, 'f');
        EXPECT_EQ(vexord::runRedisScript(*m_db, sha, {"k1"}, {"a1"}), c.result);
        if (c.logged) {
            EXPECT_EQ(countLines(log, c.logged), 1u);
        }
    }
}

TEST_F(CountersTest, ScriptCallPassesKeysThenArgumentsAndClosesWithTwoApostrophes) {
    const std::string sha =
        m_pipe->loadRedisScript("return {tostring(#KEYS), table.concat(KEYS, ','), table.concat(ARGV, ',')}");
    EXPECT_EQ(vexord::runRedisScript(*m_db, sha, {"COUNTERS:a", "COUNTERS:b"}, {"2", "COUNTERS", "100"}),
              (std::set<std::string>{"2", "COUNTERS:a,COUNTERS:b", "2,COUNTERS,100,''"}));
    // A lost server is logged, never thrown.
    m_redis->restart();
    zuvex::testing::SyslogCapture log;
    EXPECT_TRUE(vexord::runRedisScript(*m_db, sha, {}, {}).empty());
    EXPECT_EQ(countLines(log, "Caught exception while running Redis lua script: "), 1u);
}

}  // namespace
}  // namespace vexord_test
