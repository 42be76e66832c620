/*
 * Runs the state tables, the ordered queue table and the notification channel against the
 * fixture's redis-server. Data goes in through a producer, a Table or redis-cli, a Select waits
 * until the reading object is ready, and pop or pops hands the entries out. Results are checked
 * again with redis-cli, which does not pass through the library. The number given to cli has to
 * match the database named in the connector: 0 for APPL_DB, 4 for CONFIG_DB, 5 for
 * FLEX_COUNTER_DB.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "vobs/select.h"
#include "vobs/table.h"
#include "zuvex/testing/redis_fixture.h"

using namespace vobs;
using zuvex::testing::RedisTest;

namespace {

class TableTest : public RedisTest {};

// Waits on one selectable and pops what it has.
template <typename T>
std::deque<KeyOpFieldsValuesTuple> selectAndPop(T& consumer, int timeoutMs = 2000) {
    Select s;
    s.addSelectable(&consumer);
    Selectable* sel = nullptr;
    std::deque<KeyOpFieldsValuesTuple> out;
    // After a time-out nothing is popped, so callers see an empty deque. Each call uses a new
    // Select, so a consumer with entries left from an earlier batch has to show itself ready to a
    // Select that has never seen it.
    if (s.select(&sel, timeoutMs) == Select::OBJECT) consumer.pops(out);
    return out;
}

TEST_F(TableTest, SubscriberDeliversExistingEntriesThenChangesByRedisCli) {
    // Written before the subscriber exists, so the first pop has to come from reading the table
    // and not from a change event.
    redis().cli(4, {"HSET", "MUX_CABLE|Ethernet0", "state", "auto", "server_ipv4", "192.0.2.2/32"});
    DBConnector cfg("CONFIG_DB", 0);
    SubscriberStateTable sub(&cfg, "MUX_CABLE");

    auto first = selectAndPop(sub);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(kfvKey(first[0]), "Ethernet0");
    EXPECT_EQ(kfvOp(first[0]), "SET");
    EXPECT_EQ(kfvFieldsValues(first[0]),
              (std::vector<FieldValueTuple>{{"state", "auto"}, {"server_ipv4", "192.0.2.2/32"}}));

    redis().cli(4, {"HSET", "MUX_CABLE|Ethernet4", "state", "active"});
    auto change = selectAndPop(sub);
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(kfvKey(change[0]), "Ethernet4");
    EXPECT_EQ(kfvOp(change[0]), "SET");

    redis().cli(4, {"DEL", "MUX_CABLE|Ethernet0"});
    auto del = selectAndPop(sub);
    ASSERT_EQ(del.size(), 1u);
    EXPECT_EQ(kfvKey(del[0]), "Ethernet0");
    EXPECT_EQ(kfvOp(del[0]), "DEL");

    // Another table's keys are not ours.
    redis().cli(4, {"HSET", "MUX_CABLE_X|Ethernet8", "state", "active"});
    // The name begins with the subscribed one, so a match on the bare table name without its
    // separator would let this key in. The wait is short because a time-out is the expected
    // result.
    EXPECT_TRUE(selectAndPop(sub, 300).empty());
}

TEST_F(TableTest, ManyChangesArriveInBatchesOfAtMostThePopSize) {
    DBConnector cfg("CONFIG_DB", 0);
    SubscriberStateTable sub(&cfg, "PORT", 128);
    Table t(&cfg, "PORT");
    // With a pop size of 128, the 300 keys need at least three batches, for example 128, 128 and
    // 44.
    for (int i = 0; i < 300; i++) t.hset("Ethernet" + std::to_string(i), "mtu", "9100");

    Select s;
    s.addSelectable(&sub);
    std::set<std::string> seen;
    size_t total = 0;
    while (total < 300) {
        Selectable* sel = nullptr;
        ASSERT_EQ(s.select(&sel, 2000), Select::OBJECT) << "after " << total;
        std::deque<KeyOpFieldsValuesTuple> batch;
        sub.pops(batch);
        EXPECT_LE(batch.size(), 128u);
        total += batch.size();
        for (auto& e : batch) seen.insert(kfvKey(e));
    }
    // The two counts together rule out loss and repeats: a key delivered twice would raise the
    // total above the number of distinct keys.
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(seen.size(), 300u);
}

TEST_F(TableTest, ProducerStateSetAndDelReachConsumer) {
    DBConnector appl("APPL_DB", 0);
    ProducerStateTable p(&appl, "MUX_CABLE_TABLE");
    ConsumerStateTable c(&appl, "MUX_CABLE_TABLE");

    p.set("Ethernet0", {{"state", "active"}});
    auto got = selectAndPop(c);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(kfvOp(got[0]), "SET");
    EXPECT_EQ(kfvFieldsValues(got[0]), (std::vector<FieldValueTuple>{{"state", "active"}}));
    EXPECT_EQ(redis().cli(0, {"HGET", "MUX_CABLE_TABLE:Ethernet0", "state"}), "active");

    p.del("Ethernet0");
    got = selectAndPop(c);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(kfvOp(got[0]), "DEL");
    EXPECT_EQ(redis().cli(0, {"EXISTS", "MUX_CABLE_TABLE:Ethernet0"}), "0");
}

// The tables run their scripts by digest; a server whose script cache was
// flushed gets them loaded again.
TEST_F(TableTest, ScriptsSurviveAFlushedScriptCache) {
    DBConnector appl("APPL_DB", 0);
    ProducerStateTable p(&appl, "T");
    ConsumerStateTable c(&appl, "T");
    // Both objects are already built, so a script loaded by their constructors is gone when set
    // runs. The second flush, after the set, does the same to the consumer's pop.
    redis().cli(0, {"SCRIPT", "FLUSH"});
    p.set("a", {{"f", "1"}});
    redis().cli(0, {"SCRIPT", "FLUSH"});
    auto got = selectAndPop(c);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(kfvFieldsValues(got[0]), (std::vector<FieldValueTuple>{{"f", "1"}}));
}

TEST_F(TableTest, StateWrittenBeforeTheConsumerExistsIsDelivered) {
    DBConnector appl("APPL_DB", 0);
    ProducerStateTable p(&appl, "T");
    p.set("a", {{"f", "1"}});
    p.set("a", {{"g", "2"}});  // merged into one entry
    // Built after both writes, the consumer has to become ready from what is already stored.
    ConsumerStateTable c(&appl, "T");
    auto got = selectAndPop(c);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(kfvFieldsValues(got[0]), (std::vector<FieldValueTuple>{{"f", "1"}, {"g", "2"}}));
}

// A key that was deleted and set again gives two entries; the batch size
// bounds entries, not keys, and nothing is lost between batches.
TEST_F(TableTest, StatePopBatchCountsEntries) {
    DBConnector appl("APPL_DB", 0);
    ProducerStateTable p(&appl, "T");
    for (int i = 0; i < 5; i++) {
        std::string key = "k" + std::to_string(i);
        p.set(key, {{"f", "old"}});
    }
    ConsumerStateTable c(&appl, "T", 3);  // odd: some key's DEL and SET fall into two batches
    // Takes the five first writes out of the way, so that the counts below see just the DEL and
    // SET entries of the second round. The hashes stay in Redis with the old value, which gives
    // each del something to remove.
    size_t drained = 0;
    while (drained < 5) {
        auto got = selectAndPop(c);
        ASSERT_FALSE(got.empty());
        drained += got.size();
    }
    for (int i = 0; i < 5; i++) {
        std::string key = "k" + std::to_string(i);
        p.del(key);
        p.set(key, {{"f", "new"}});
    }
    std::map<std::string, std::vector<std::string>> ops;
    size_t total = 0;
    // Five keys with two entries each make ten, so batches of at most 3 need four pops or more,
    // for example 3, 3, 3 and 1.
    while (total < 10) {
        auto got = selectAndPop(c);
        ASSERT_FALSE(got.empty()) << "after " << total;
        EXPECT_LE(got.size(), 3u);
        total += got.size();
        for (auto& e : got) ops[kfvKey(e)].push_back(kfvOp(e));
    }
    ASSERT_EQ(ops.size(), 5u);
    // The order matters to a reader that applies entries one by one: a SET followed by its older
    // DEL would leave the key missing.
    for (auto& [key, seq] : ops) EXPECT_EQ(seq, (std::vector<std::string>{"DEL", "SET"})) << key;
    EXPECT_EQ(redis().cli(0, {"HGET", "T:k4", "f"}), "new");
}

TEST_F(TableTest, ConsumerTableKeepsOrderAndAppliesSetDel) {
    DBConnector fc("FLEX_COUNTER_DB", 0);
    ProducerTable p(&fc, "FLEX_COUNTER_TABLE");
    p.set("PORT_STAT:oid:0x1", {{"PORT_COUNTER_ID_LIST", "A,B"}});
    p.del("PORT_STAT:oid:0x2");
    p.set("PORT_STAT:oid:0x3", {{"x", "y"}}, "custom");

    // The three operations are queued before this consumer exists and must still arrive in the
    // order they were made. A pop size of 2 splits them over at least two batches.
    ConsumerTable c(&fc, "FLEX_COUNTER_TABLE", 2);
    std::deque<KeyOpFieldsValuesTuple> all;
    while (all.size() < 3) {
        auto got = selectAndPop(c);
        ASSERT_FALSE(got.empty());
        EXPECT_LE(got.size(), 2u);
        all.insert(all.end(), got.begin(), got.end());
    }
    EXPECT_EQ(kfvKey(all[0]), "PORT_STAT:oid:0x1");
    EXPECT_EQ(kfvOp(all[1]), "DEL");
    EXPECT_EQ(kfvOp(all[2]), "custom");
    EXPECT_EQ(redis().cli(5, {"HGET", "FLEX_COUNTER_TABLE:PORT_STAT:oid:0x1", "PORT_COUNTER_ID_LIST"}), "A,B");
    // An operation name other than SET or DEL reaches the reader but leaves no hash behind, so the
    // key must not exist.
    EXPECT_EQ(redis().cli(5, {"EXISTS", "FLEX_COUNTER_TABLE:PORT_STAT:oid:0x3"}), "0");
}

TEST_F(TableTest, NotificationCarriesFieldValuePairsInOrder) {
    DBConnector state("STATE_DB", 0);
    NotificationConsumer c(&state, "Reboot_Request_Channel");
    NotificationProducer p(&state, "Reboot_Request_Channel");
    // PUBLISH replies with the number of receivers and Redis keeps no message for later ones, so
    // the consumer has to subscribe before this send. The value "%s" would come out changed if it
    // were ever used as a format string.
    EXPECT_EQ(p.send("Reboot", "{\"method\":1}", {{"a", "1"}, {"b", "%s"}}), 1);
    Select s;
    s.addSelectable(&c);
    Selectable* sel = nullptr;
    ASSERT_EQ(s.select(&sel, 2000), Select::OBJECT);
    std::string op, data;
    std::vector<FieldValueTuple> values;
    c.pop(op, data, values);
    EXPECT_EQ(op, "Reboot");
    EXPECT_EQ(data, "{\"method\":1}");
    EXPECT_EQ(values, (std::vector<FieldValueTuple>{{"a", "1"}, {"b", "%s"}}));
    // The one message has been taken, and a pop with nothing buffered throws instead of returning
    // empty values.
    EXPECT_THROW(c.pop(op, data, values), std::runtime_error);
}

TEST_F(TableTest, NotificationsBufferedTogetherAreAllReported) {
    DBConnector appl("APPL_DB", 0);
    // The last argument limits a batch to 2 entries, so the six good messages need at least three
    // pops. Messages already read from the socket no longer make it readable, so the consumer
    // itself has to stay ready until they are handed out.
    NotificationConsumer c(&appl, "CH", 100, 2);
    NotificationProducer p(&appl, "CH");
    for (int i = 0; i < 5; i++) p.send("op", std::to_string(i), {});
    // A malformed message (not our JSON list) is dropped with a log line.
    redis().cli(0, {"PUBLISH", "CH", "garbage"});
    p.send("op", "last", {});
    Select s;
    s.addSelectable(&c);
    std::vector<std::string> got;
    while (got.size() < 6) {
        Selectable* sel = nullptr;
        ASSERT_EQ(s.select(&sel, 2000), Select::OBJECT) << got.size();
        std::deque<KeyOpFieldsValuesTuple> batch;
        c.pops(batch);
        EXPECT_LE(batch.size(), 2u);
        // For notifications, pops puts the message's data where a table entry has its key.
        for (auto& e : batch) got.push_back(kfvKey(e));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"0", "1", "2", "3", "4", "last"}));
}

}  // namespace
