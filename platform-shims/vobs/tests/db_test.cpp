/*
 * Tests connectors, tables, pipelines and layout file errors against a real Redis server. The
 * DbTest cases mostly write through the library and read back with redis().cli, so that a wrong
 * database number or key name cannot cancel itself out. The LayoutErrors cases swap in their own
 * layout file through VOBS_DB_CONFIG and reset DBConfig around it. The last test replaces the
 * server with a plain Unix socket, to control the exact bytes of the reply.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <fstream>

#include "vobs/dbconnector.h"
#include "vobs/table.h"
#include "zuvex/testing/redis_fixture.h"

using namespace vobs;
using zuvex::testing::RedisTest;
using zuvex::testing::TempDir;

namespace {

// The connector test opens one connection over TCP.
class DbTest : public RedisTest {
protected:
    void SetUp() override {
        // Sets m_redis here instead of calling RedisTest::SetUp, so that the server starts with
        // the option the TCP connector needs.
        m_redis = std::make_unique<zuvex::testing::RedisServer>(zuvex::testing::RedisServer::Options{true});
    }
};

TEST_F(DbTest, ConnectorResolvesNamesThroughLayoutFile) {
    DBConnector appl("APPL_DB", 0);
    DBConnector state("STATE_DB", 0);
    DBConnector tcp("CONFIG_DB", 1000, true);
    // The same key and field go to both databases, so the two values stay apart only if the names
    // resolve to different numbers, 0 and 6.
    appl.hset("K", "f", "appl");
    state.hset("K", "f", "state");
    EXPECT_EQ(redis().cli(0, {"HGET", "K", "f"}), "appl");
    EXPECT_EQ(redis().cli(6, {"HGET", "K", "f"}), "state");
    EXPECT_EQ(tcp.getDbId(), 4);
    EXPECT_EQ(DBConfig::getSeparator("CONFIG_DB"), "|");

    // A missing field gives a null pointer, not an empty string, so callers must check before they
    // dereference.
    EXPECT_EQ(appl.hget("K", "missing"), nullptr);
    EXPECT_EQ(*appl.hget("K", "f"), "appl");
    EXPECT_TRUE(appl.hgetall("absent").empty());
    appl.hmset({{"A", {{"x", "1"}}}, {"B", {{"y", "2"}, {"z", "3"}}}});
    EXPECT_EQ(redis().cli(0, {"HGET", "B", "z"}), "3");
    // The result counts keys that were really removed: A and B exist, "nothing" does not.
    EXPECT_EQ(appl.del(std::vector<std::string>{"A", "B", "nothing"}), 2);
    auto other = appl.newConnector(0);
    EXPECT_EQ(other->getDbId(), 0);
    EXPECT_EQ(other->keys("K*"), std::vector<std::string>{"K"});
}

TEST_F(DbTest, TableNamingAndDump) {
    DBConnector cfg("CONFIG_DB", 0);
    Table t(&cfg, "PORT");
    t.set("Ethernet0", {{"speed", "100000"}, {"mtu", "9100"}});
    t.hset("Ethernet4", "speed", "40000");
    EXPECT_EQ(redis().cli(4, {"HGET", "PORT|Ethernet0", "mtu"}), "9100");
    std::vector<std::string> keys;
    t.getKeys(keys);
    // Redis returns keys in no fixed order, so they are sorted before the comparison.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"Ethernet0", "Ethernet4"}));
    TableDump dump;
    t.dump(dump);
    EXPECT_EQ(dump["Ethernet0"]["speed"], "100000");
    std::vector<KeyOpFieldsValuesTuple> content;
    t.getContent(content);
    EXPECT_EQ(content.size(), 2u);
    // mtu keeps the hash alive after this, so the failing hget below is about the field and not
    // the whole key. Deleting an absent field must pass quietly.
    t.hdel("Ethernet0", "speed");
    t.hdel("Ethernet0", "absent");
    std::string v;
    EXPECT_FALSE(t.hget("Ethernet0", "speed", v));
    t.del("Ethernet0");
    std::vector<FieldValueTuple> fvs;
    EXPECT_FALSE(t.get("Ethernet0", fvs));
}

TEST_F(DbTest, PipelineSendsOneRoundTripPerFlush) {
    DBConnector db("COUNTERS_DB", 0);
    RedisPipeline pipe(&db, 10000);
    auto before = redis().cli(2, {"INFO", "stats"});
    // The loop pushes exactly as many commands as the pipeline holds, so the last push sends the
    // batch without a call to flush. The keys C:0 to C:9999 all differ, which is why DBSIZE
    // reports 10000.
    for (int i = 0; i < 10000; i++) {
        RedisCommand c;
        c.format(std::vector<std::string>{"HSET", "C:" + std::to_string(i), "v", std::to_string(i)});
        pipe.push(c, REDIS_REPLY_INTEGER);
    }
    // Capacity reached: the whole batch left in one round trip.
    EXPECT_EQ(pipe.roundTrips(), 1u);
    EXPECT_EQ(pipe.size(), 0u);
    EXPECT_EQ(redis().cli(2, {"DBSIZE"}), "10000");
    RedisCommand c;
    c.format("HSET C:last v x");
    pipe.push(c, REDIS_REPLY_INTEGER);
    pipe.flush();
    pipe.flush();  // nothing queued: no round trip
    EXPECT_EQ(pipe.roundTrips(), 2u);
}

TEST_F(DbTest, PipelineReportsWrongReplyTypeAndStaysUsable) {
    DBConnector db("APPL_DB", 0);
    RedisPipeline pipe(&db, 8);
    RedisCommand bad, good;
    // SET answers with a status, not an integer, so it breaks the type given to push. With room
    // for 8 commands, the two pushes stay queued and the error surfaces in flush.
    bad.format("SET S v");
    good.format("HSET H f v");
    pipe.push(bad, REDIS_REPLY_INTEGER);
    pipe.push(good, REDIS_REPLY_INTEGER);
    try {
        pipe.flush();
        FAIL() << "type mismatch not reported";
    } catch (const RedisError& e) {
        EXPECT_NE(std::string(e.what()).find("SET"), std::string::npos) << e.what();
    }
    // HSET answers 1 for a new field and 0 for an existing one. Both are integers, so the repeat
    // passes whether or not the first one took effect.
    pipe.push(good, REDIS_REPLY_INTEGER);
    EXPECT_NO_THROW(pipe.flush());
}

// One broken layout: content is written to the file, db is the name to open, and expect is a piece
// of the error text that must appear.
struct LayoutCase {
    const char* name;
    const char* content;  // nullptr: file missing
    const char* db;
    const char* expect;
};

class LayoutErrors : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutErrors, NameTheCause) {
    TempDir dir;
    std::string path = dir.path() + "/layout.json";
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // connector reads it.
    if (GetParam().content) std::ofstream(path) << GetParam().content;
    setenv("VOBS_DB_CONFIG", path.c_str(), 1);
    // Drops a layout loaded earlier, so that the next connector reads the path just set. The reset
    // at the end does the same for the tests that follow.
    DBConfig::reset();
    try {
        DBConnector db(GetParam().db, 0);
        FAIL() << "no error";
    } catch (const RedisError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find(GetParam().expect), std::string::npos) << what;
    }
    unsetenv("VOBS_DB_CONFIG");
    DBConfig::reset();
}

// Each case gets one step further or fails in another way. In unknown_db the socket path does not
// exist either, yet the error must name the database, so the lookup has to fail before any
// connection is tried. In refused the names resolve and the connection itself fails. The lambda
// turns the case name into the test name, so names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Db, LayoutErrors,
    ::testing::Values(LayoutCase{"missing", nullptr, "APPL_DB", "layout.json: cannot open"},
                      LayoutCase{"malformed", "{\"INSTANCES\": ", "APPL_DB", "malformed JSON"},
                      LayoutCase{"unknown_db",
                                 "{\"INSTANCES\":{\"r\":{\"unix_socket_path\":\"/nonexistent/s\"}},"
                                 "\"DATABASES\":{\"APPL_DB\":{\"id\":0,\"instance\":\"r\"}}}",
                                 "NO_SUCH_DB", "database NO_SUCH_DB is not in the layout file"},
                      LayoutCase{"bad_instance",
                                 "{\"INSTANCES\":{},\"DATABASES\":{\"APPL_DB\":{\"id\":0,\"instance\":\"x\"}}}",
                                 "APPL_DB", "unknown instance x"},
                      LayoutCase{"refused",
                                 "{\"INSTANCES\":{\"r\":{\"unix_socket_path\":\"/nonexistent/s\"}},"
                                 "\"DATABASES\":{\"APPL_DB\":{\"id\":0,\"instance\":\"r\"}}}",
                                 "APPL_DB", "unable to connect to redis (unix:/nonexistent/s)"},
                      LayoutCase{"wrong_type", "{\"INSTANCES\":{\"r\":{\"port\":\"x\"}},\"DATABASES\":{}}", "APPL_DB",
                                 "layout.json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbTest, DroppedConnectionAndServerErrorsNameTheCommand) {
    DBConnector db("APPL_DB", 0);
    db.set("S", "text");
    try {
        db.hget("S", "f");  // WRONGTYPE
        FAIL();
    } catch (const RedisError& e) {
        EXPECT_NE(std::string(e.what()).find("HGET"), std::string::npos) << e.what();
    }
    // SKIPME no makes the server close the calling connection too, so the next command on db meets
    // a dead socket.
    RedisReply kill(&db, std::string("CLIENT KILL TYPE normal SKIPME no"));
    try {
        db.hset("H", "f", "v");
        FAIL() << "write on a killed connection succeeded";
    } catch (const RedisError& e) {
        EXPECT_NE(std::string(e.what()).find("HSET"), std::string::npos) << e.what();
    }
}

}  // namespace

namespace {

// A "server" that answers every command with bytes that are not RESP.
TEST(DbMalformedReply, NamesTheCommand) {
    zuvex::testing::TempDir dir;
    std::string path = dir.path() + "/bad.sock";
    int srv = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Listening starts before the connector is created, so its connect is queued even if the
    // thread has not reached accept yet.
    ASSERT_EQ(listen(srv, 1), 0);
    std::thread t([srv] {
        int c = accept(srv, nullptr, nullptr);
        char buf[256];
        // A RESP reply opens with a type byte such as '+', '-' or ':', and '?' is not one that the
        // client accepts here.
        if (read(c, buf, sizeof(buf)) > 0) (void)!write(c, "?garbage\r\n", 10);
        shutdown(c, SHUT_WR);
        close(c);
    });
    try {
        DBConnector db(0, path, 1000);
        FAIL() << "malformed reply accepted";
    } catch (const RedisError& e) {
        // The constructor itself selects the database, so SELECT is the command that meets the bad
        // reply.
        EXPECT_NE(std::string(e.what()).find("SELECT"), std::string::npos) << e.what();
    }
    // The thread still uses srv in accept, so it must end before the socket is closed.
    t.join();
    close(srv);
}

}  // namespace
