// A restarted redis-server under the library's objects: every failure is a
// RedisError naming the connection and the command, nothing aborts, and
// fresh connectors and subscriptions carry on where the old ones stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "vobs/select.h"
#include "vobs/table.h"
#include "vobs/warmstart.h"
#include "zuvex/testing/redis_fixture.h"

using namespace vobs;
using zuvex::testing::RedisTest;

namespace {

class RestartTest : public RedisTest {
protected:
    // The fixture's server gone, without a new one yet.
    void killServer() {
        std::ifstream in(redis().dir() + "/redis.pid");
        pid_t pid = 0;
        in >> pid;
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        for (int i = 0; i < 200 && running(pid); i++) ::usleep(5000);
    }

    // A zombie whose threads have all ended counts as gone: its sockets are
    // closed (a container's init may never reap it). The main thread turns
    // zombie before the others end, so the thread count matters too.
    static bool running(pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        bool zombie = false;
        int threads = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.compare(0, 6, "State:") == 0) zombie = line.find('Z') != std::string::npos;
            if (line.compare(0, 8, "Threads:") == 0) threads = std::stoi(line.substr(8));
        }
        return threads > 0 && !(zombie && threads == 1);
    }

    std::string endpoint() { return "unix:" + redis().socketPath(); }

    // The error a select over s raises once the server is gone.
    std::string selectError(Selectable& s) {
        Select sel;
        sel.addSelectable(&s);
        Selectable* ready = nullptr;
        try {
            // Whatever the object had before the loss is handed out first.
            for (int i = 0; i < 10; i++) sel.select(&ready, 2000);
        } catch (const RedisError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(RestartTest, SelectOverASubscriptionRaisesAndAFreshOneReceives) {
    DBConnector db("STATE_DB", 0);
    NotificationConsumer consumer(&db, "CH");
    redis().restart();

    std::string error = selectError(consumer);
    EXPECT_NE(error.find(endpoint()), std::string::npos) << error;
    EXPECT_NE(error.find("SUBSCRIBE CH"), std::string::npos) << error;
    // The old connector fails with the same error type, naming the command.
    try {
        db.publish("CH", "x");
        FAIL() << "old connector still works";
    } catch (const RedisError& e) {
        EXPECT_NE(std::string(e.what()).find("PUBLISH"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(endpoint()), std::string::npos) << e.what();
    }

    DBConnector fresh("STATE_DB", 0);
    NotificationConsumer again(&fresh, "CH");
    NotificationProducer producer(&fresh, "CH");
    EXPECT_EQ(producer.send("op", "after", {}), 1);
    Select sel;
    sel.addSelectable(&again);
    Selectable* ready = nullptr;
    ASSERT_EQ(sel.select(&ready, 2000), Select::OBJECT);
    std::string op, data;
    std::vector<FieldValueTuple> values;
    again.pop(op, data, values);
    EXPECT_EQ(data, "after");
}

TEST_F(RestartTest, UnflushedPipelineWritesReachTheRestartedServer) {
    DBConnector db("APPL_DB", 0);
    RedisPipeline pipe(&db, 128);
    RedisCommand warmup;
    warmup.format("HSET before f v");
    pipe.push(warmup, REDIS_REPLY_INTEGER);
    pipe.flush();

    for (int i = 0; i < 50; i++) {
        RedisCommand c;
        c.format("HSET key:%d f %d", i, i);
        pipe.push(c, REDIS_REPLY_INTEGER);
    }
    redis().restart();
    pipe.flush();
    EXPECT_EQ(pipe.reconnects(), 1u);
    EXPECT_EQ(redis().cli(0, {"DBSIZE"}), "50");
    EXPECT_EQ(redis().cli(0, {"HGET", "key:49", "f"}), "49");
}

TEST_F(RestartTest, PipelineKeepsItsBatchWhileTheServerIsAway) {
    DBConnector db("APPL_DB", 0);
    auto pipe = std::make_unique<RedisPipeline>(&db, 128);
    for (int i = 0; i < 3; i++) {
        RedisCommand c;
        c.format("SET s:%d v", i);
        pipe->push(c, REDIS_REPLY_STATUS);
    }
    killServer();
    try {
        pipe->flush();
        FAIL() << "flush to a stopped server succeeded";
    } catch (const RedisError& e) {
        EXPECT_NE(std::string(e.what()).find(endpoint()), std::string::npos) << e.what();
        EXPECT_EQ(pipe->size(), 3u) << e.what();
    }
    redis().restart();
    pipe->flush();
    EXPECT_EQ(redis().cli(0, {"DBSIZE"}), "3");

    // Destroyed with writes queued and no server: logged, not thrown.
    RedisCommand c;
    c.format("SET lost v");
    pipe->push(c, REDIS_REPLY_STATUS);
    killServer();
    EXPECT_NO_THROW(pipe.reset());
    redis().restart();
}

// The state-table pair: the loss surfaces in the consumer's select and in
// the producer; a fresh pair re-reads what was written meanwhile, as a first
// subscription does, and then follows changes.
TEST_F(RestartTest, StateTablePairCarriesOnWithFreshConnectors) {
    auto db = std::make_unique<DBConnector>("APPL_DB", 0);
    auto producer = std::make_unique<ProducerStateTable>(db.get(), "PORT_TABLE");
    auto consumer = std::make_unique<ConsumerStateTable>(db.get(), "PORT_TABLE");
    producer->set("Ethernet0", {{"mtu", "9100"}});
    redis().restart();

    std::string error = selectError(*consumer);
    EXPECT_NE(error.find(endpoint()), std::string::npos) << error;
    EXPECT_THROW(producer->set("Ethernet0", {{"mtu", "1500"}}), RedisError);

    consumer.reset();
    producer.reset();
    db = std::make_unique<DBConnector>("APPL_DB", 0);
    producer = std::make_unique<ProducerStateTable>(db.get(), "PORT_TABLE");
    producer->set("Ethernet4", {{"mtu", "1500"}});
    consumer = std::make_unique<ConsumerStateTable>(db.get(), "PORT_TABLE");
    producer->set("Ethernet8", {{"mtu", "9000"}});

    std::map<std::string, std::string> got;
    Select sel;
    sel.addSelectable(consumer.get());
    while (got.size() < 2) {
        Selectable* ready = nullptr;
        ASSERT_EQ(sel.select(&ready, 2000), Select::OBJECT) << got.size();
        std::deque<KeyOpFieldsValuesTuple> entries;
        consumer->pops(entries);
        for (auto& e : entries) got[kfvKey(e)] = kfvFieldsValues(e).at(0).second;
    }
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"Ethernet4", "1500"}, {"Ethernet8", "9000"}}));
    EXPECT_EQ(redis().cli(0, {"HGET", "PORT_TABLE:Ethernet8", "mtu"}), "9000");
}

}  // namespace

// The warm-start connections belong to the process: one lost with its
// server is opened again instead of failing every later call.
TEST_F(RestartTest, WarmStartOutlivesARestartedServer) {
    WarmStart::initialize("restarttest", "ctr");
    EXPECT_FALSE(WarmStart::checkWarmStart("restarttest", "ctr", false));
    redis().restart();
    redis().cli(6, {"HSET", "WARM_RESTART_ENABLE_TABLE|ctr", "enable", "true"});
    EXPECT_TRUE(WarmStart::checkWarmStart("restarttest", "ctr", false));
    WarmStart::setWarmStartState("restarttest", WarmStart::RECONCILED);
    EXPECT_EQ(redis().cli(6, {"HGET", "WARM_RESTART_TABLE|restarttest", "state"}), "reconciled");
}
