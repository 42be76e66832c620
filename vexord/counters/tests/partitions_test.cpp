// Bulk statistics contexts and the per-prefix chunk sizes: the setting's
// text, the partition of counters by prefix, split, merge, size updates and
// removal across partitions.
#include "counter_fixture.h"

using namespace vexord_test;
using namespace vexord_test::port;
using saistub::Op;

namespace {

using Ids = std::vector<_sai_port_stat_t>;

TEST_F(CountersTest, PerPrefixTextIsReadAsWrittenOrRejectedWhole) {
    struct Case {
        std::string text;
        bool accepted;
        std::map<std::string, int32_t> sizes;
    };
    // Numbers are read leniently, prefixes literally. Blanks before a number are skipped and text
    // after it is ignored, so "A: 10", "A:10x" and "A:10:5" give 10, while " A:10" keeps the blank
    // in its prefix. A piece without a colon or a number, or a number outside the signed 32-bit
    // range, rejects the whole text: "A:10;" fails on the empty piece after the semicolon, and
    // "A:10;B:x;C:30" yields no sizes, not even A's.
    const std::vector<Case> cases = {
        {"", true, {}},
        {"NULL", true, {}},
        {"null", false, {}},
        {"A:10;B:20", true, {{"A", 10}, {"B", 20}}},
        {"A:10;A:20", true, {{"A", 20}}},
        {" A:10", true, {{" A", 10}}},
        {"A: 10", true, {{"A", 10}}},
        {"A:10x", true, {{"A", 10}}},
        {"A:10:5", true, {{"A", 10}}},
        {"A:-5", true, {{"A", -5}}},
        {"A:+7", true, {{"A", 7}}},
        {"A:0", true, {{"A", 0}}},
        {":10", true, {{"", 10}}},
        {"A:2147483647;B:-2147483648", true, {{"A", 2147483647}, {"B", -2147483647 - 1}}},
        {"A:2147483648", false, {}},
        {"A:99999999999", false, {}},
        {"A:x10", false, {}},
        {"A:", false, {}},
        {"A:-", false, {}},
        {"A", false, {}},
        {"A:10;", false, {}},
        {";A:10", false, {}},
        {"A:10;B:x;C:30", false, {}},
    };
    zuvex::testing::SyslogCapture log;
    auto ctx = portContext();
    for (const auto& tc : cases) {
        SCOPED_TRACE("\"" + tc.text + "\"");
        log.clear();
        // Each case starts from one known size, so an empty map afterwards was emptied by the
        // case's own text.
        ctx->setBulkChunkSizePerPrefix("A:1");
        ASSERT_EQ(ctx->m_prefixBulkChunkSizes.size(), 1u);
        ctx->setBulkChunkSizePerPrefix(tc.text);
        EXPECT_EQ(ctx->m_bulkChunkSizePerPrefixConfig, tc.text);
        EXPECT_EQ(ctx->m_prefixBulkChunkSizes, tc.sizes);
        EXPECT_EQ(ctx->parseBulkChunkSizePerPrefixConfigString(tc.text), tc.accepted);
        if (!tc.accepted) {
            EXPECT_NE(log.waitFor("Invalid bulk chunk size per counter ID field " + tc.text), "");
        }
    }
}

TEST_F(CountersTest, CountersGoToTheFirstPrefixInKeyOrderTheirNameContains) {
    auto ctx = portContext();
    const Ids counters = {IN_OCTETS, SAI_PORT_STAT_IF_OUT_MULTICAST_PKTS, SAI_PORT_STAT_ETHER_STATS_JABBERS, IN_UCAST};
    struct Case {
        std::string setting;
        std::map<std::string, Ids> partitions;
        Ids rest;
    };
    // A counter belongs to the first prefix, in sorted order, that occurs anywhere in its name. In
    // the first case SAI_PORT_STAT_IF sorts before SAI_PORT_STAT_IF_IN and takes the IF counters,
    // so the longer prefix gets no partition. In the second, IN_OCTETS sorts before SAI_ and wins
    // IF_IN_OCTETS. In the third, the empty prefix takes nothing, and neither prefix leaves an
    // entry behind.
    const std::vector<Case> cases = {
        {"SAI_PORT_STAT_IF:1;SAI_PORT_STAT_IF_IN:2",
         {{"SAI_PORT_STAT_IF", {IN_OCTETS, SAI_PORT_STAT_IF_OUT_MULTICAST_PKTS, IN_UCAST}}},
         {SAI_PORT_STAT_ETHER_STATS_JABBERS}},
        {"SAI_PORT_STAT_IF:1;IN_OCTETS:2",
         {{"IN_OCTETS", {IN_OCTETS}}, {"SAI_PORT_STAT_IF", {SAI_PORT_STAT_IF_OUT_MULTICAST_PKTS, IN_UCAST}}},
         {SAI_PORT_STAT_ETHER_STATS_JABBERS}},
        {":4;NOTHING:3", {}, counters},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.setting);
        ctx->setBulkChunkSizePerPrefix(tc.setting);
        std::map<std::string, Ids> partitions;
        // A leftover counter goes in to show that the list is replaced and not appended to.
        Ids rest = {SAI_PORT_STAT_PAUSE_RX_PKTS};
        ctx->createCounterBulkChunkSizePerPrefixPartition(counters, partitions, rest, false);
        EXPECT_EQ(partitions, tc.partitions);
        EXPECT_EQ(rest, tc.rest);
    }
}

TEST_F(CountersTest, BulkContextsAreKeyedByTheirWholeCounterList) {
    zuvex::testing::SyslogCapture log;
    auto ctx = portContext();
    auto first = ctx->getBulkStatsContext({IN_OCTETS, IN_UCAST}, "default", 4);
    // A known list returns the existing context; the other name and chunk size passed with it are
    // ignored.
    EXPECT_EQ(ctx->getBulkStatsContext({IN_OCTETS, IN_UCAST}, "P", 9), first);
    EXPECT_EQ(first->name, "default");
    EXPECT_EQ(first->bulkChunkSize, 4u);
    // Order is part of the key: the same two counters swapped, a longer list and an empty list
    // make three more contexts. Keys sort element by element, which puts the empty list first.
    ctx->getBulkStatsContext({IN_UCAST, IN_OCTETS}, "default", 0);
    ctx->getBulkStatsContext({IN_OCTETS, IN_UCAST, OUT_OCTETS}, "default", 0);
    ctx->getBulkStatsContext({}, "default", 0);
    std::vector<Ids> keys;
    for (const auto& kv : ctx->m_bulkContexts) keys.push_back(kv.first);
    EXPECT_EQ(keys,
              (std::vector<Ids>{{}, {IN_OCTETS, IN_UCAST}, {IN_OCTETS, IN_UCAST, OUT_OCTETS}, {IN_UCAST, IN_OCTETS}}));
    size_t creations = 0;
    // The result is not looked at; the call gives the log time to arrive before its lines are
    // counted. Of the five calls above, the one with the repeated list created nothing, which
    // leaves four.
    log.waitFor("Create bulk stat context GROUP Port Counter P");
    for (const auto& l : log.lines())
        creations += l.find(":- getBulkStatsContext: Create bulk stat context") != std::string::npos;
    EXPECT_EQ(creations, 4u);

    const Ids four = {IN_OCTETS, IN_UCAST, OUT_OCTETS, OUT_UCAST};
    vexord::BulkStatsContext<_sai_port_stat_t> bulk;
    bulk.counterIds = four;
    for (size_t i = 0; i < 3; i++) ctx->addBulkStatsContext(vid(i), m_ports[i], four, bulk);
    // Values lie in one flat array of members times counters: 3 x 4 = 12, then 5 x 4 = 20 after
    // two more are added together. Statuses have one entry per member.
    EXPECT_EQ(bulk.counters.size(), 12u);
    EXPECT_EQ(bulk.objectStatuses, std::vector<sai_status_t>(3, SAI_STATUS_SUCCESS));
    ctx->addBulkStatsContext({vid(3), vid(4)}, {m_ports[3], m_ports[4]}, four, bulk);
    EXPECT_EQ(bulk.counters.size(), 20u);
    EXPECT_EQ(bulk.objectStatuses.size(), 5u);
    EXPECT_EQ(bulk.objectKeys[4].key.object_id, m_ports[4]);
}

TEST_F(CountersTest, RemovingTheMiddleMemberKeepsTheOthersInOrderAndTheirValues) {
    auto ctx = portContext();
    for (size_t i = 0; i < 3; i++) {
        ctx->addObject(vid(i), m_ports[i], names<_sai_port_stat_t>({IN_OCTETS, OUT_OCTETS}), "");
        setCounter(SAI_OBJECT_TYPE_PORT, m_ports[i], IN_OCTETS, 100 + i);
        setCounter(SAI_OBJECT_TYPE_PORT, m_ports[i], OUT_OCTETS, 200 + i);
    }
    // This pointer keeps the context alive after the map has dropped it. The last check relies on
    // that: an address still in use cannot be given to a new context.
    auto bulk = ctx->m_bulkContexts.begin()->second;
    poll(*ctx);
    ctx->removeObject(vid(1));
    // Ids, keys, statuses and values are parallel arrays, so a removal has to close the gap in all
    // four. Two members with two counters leave 4 values.
    EXPECT_EQ(bulk->objectVids, (std::vector<sai_object_id_t>{vid(0), vid(2)}));
    ASSERT_EQ(bulk->objectKeys.size(), 2u);
    EXPECT_EQ(bulk->objectKeys[1].key.object_id, m_ports[2]);
    EXPECT_EQ(bulk->objectStatuses.size(), 2u);
    EXPECT_EQ(bulk->counters.size(), 4u);

    // Without this the hash of the first poll would still hold the right values. A fresh 102 and
    // 202 show that port 2's key and VID still belong together after moving up one place.
    m_db->del("COUNTERS:" + key(vid(2)));
    poll(*ctx);
    EXPECT_EQ(counters(vid(2)), (std::map<std::string, std::string>{{"SAI_PORT_STAT_IF_IN_OCTETS", "102"},
                                                                    {"SAI_PORT_STAT_IF_OUT_OCTETS", "202"}}));
    ctx->removeObject(vid(0));
    ctx->removeObject(vid(2));
    EXPECT_FALSE(ctx->hasObject());
    EXPECT_NE(ctx->getBulkStatsContext({IN_OCTETS, OUT_OCTETS}, "default", 0), bulk) << "made anew";
}

// Each test starts with one context, "default", of three ports and four counters with chunk size
// 4. It then changes the prefix setting and compares the layout with shape(), and often the polled
// values with expectAllWritten().
class PrefixChangeTest : public CountersTest {
protected:
    void SetUp() override {
        CountersTest::SetUp();
        ctx = portContext();
        ctx->setBulkChunkSize(4);
        for (size_t i = 0; i < 3; i++) {
            ctx->addObject(vid(i), m_ports[i], names<_sai_port_stat_t>({OUT_UCAST, IN_OCTETS, OUT_OCTETS, IN_UCAST}),
                           "");
            // Values run from 1000 + id for the first port to 3000 + id for the third, so one
            // written for the wrong port or counter shows.
            for (auto id : {IN_OCTETS, IN_UCAST, OUT_OCTETS, OUT_UCAST})
                setCounter(SAI_OBJECT_TYPE_PORT, m_ports[i], id, 1000 * (i + 1) + id);
        }
    }

    // name, chunk size, members and counter ids of every bulk context.
    std::vector<std::string> shape() {
        // "default/4/3x2" reads as name, chunk size, members x counters. Entries follow the map,
        // which sorts by counter list and not by name. Each call also checks that map key, counter
        // list and array sizes agree, which a split or merge has to keep up.
        std::vector<std::string> out;
        for (const auto& kv : ctx->m_bulkContexts) {
            const auto& b = *kv.second;
            EXPECT_EQ(kv.first, b.counterIds);
            EXPECT_EQ(b.counters.size(), b.objectKeys.size() * b.counterIds.size());
            EXPECT_EQ(b.objectStatuses.size(), b.objectKeys.size());
            out.push_back(b.name + "/" + std::to_string(b.bulkChunkSize) + "/" + std::to_string(b.objectVids.size()) +
                          "x" + std::to_string(b.counterIds.size()));
        }
        return out;
    }

    void expectAllWritten() {
        // Clears port 1's hash, so that its values must come from this poll and not from one
        // before the layout changed.
        m_db->del("COUNTERS:" + key(vid(1)));
        poll(*ctx);
        for (size_t i = 0; i < 3; i++) {
            auto hash = counters(vid(i));
            EXPECT_EQ(hash.size(), 4u);
            for (auto id : {IN_OCTETS, IN_UCAST, OUT_OCTETS, OUT_UCAST})
                EXPECT_EQ(hash[vexord::serializeStat(id)], std::to_string(1000 * (i + 1) + id));
        }
    }

    std::shared_ptr<PortContext> ctx;
};

TEST_F(PrefixChangeTest, SplitUpdateMergeAndReset) {
    zuvex::testing::SyslogCapture log;
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);
    ASSERT_EQ(shape(), (std::vector<std::string>{"default/4/3x4"}));

    // First prefix on a single context: the two IF_IN counters move into a context of their own
    // with chunk size 2, the other two stay in "default" with 4. The three ports are members of
    // both.
    ctx->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF_IN:2");
    EXPECT_EQ(shape(), (std::vector<std::string>{"SAI_PORT_STAT_IF_IN/2/3x2", "default/4/3x2"}));
    EXPECT_EQ(ctx->m_bulkContexts.begin()->first, (Ids{IN_OCTETS, IN_UCAST}));
    EXPECT_NE(log.waitFor("Split counter IDs set by prefix for the first time SAI_PORT_STAT_IF_IN:2"), "");
    EXPECT_NE(log.waitFor("Put counter SAI_PORT_STAT_IF_OUT_OCTETS to the default partition"), "");
    EXPECT_NE(log.waitFor("Port Counter GROUP partition SAI_PORT_STAT_IF_IN number of OIDs 3 number of counter IDs 2 "
                          "number of counters 6"),
              "");
    expectAllWritten();
    uint64_t bulkCalls = calls(Op::BulkGetStats);
    poll(*ctx);
    EXPECT_EQ(calls(Op::BulkGetStats) - bulkCalls, 2u + 1u) << "chunks of 2 (2 + 1) and of 4 (3)";

    // Once the contexts are split, a new setting only changes sizes. IF_IN goes from 2 to 3, but
    // SAI_PORT_STAT_IF_OUT has no context, so its counters stay in "default" with 4 and the size 5
    // has no effect.
    ctx->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF_IN:3;SAI_PORT_STAT_IF_OUT:5");
    EXPECT_EQ(shape(), (std::vector<std::string>{"SAI_PORT_STAT_IF_IN/3/3x2", "default/4/3x2"}));
    EXPECT_NE(log.waitFor("Reset counter prefix SAI_PORT_STAT_IF_IN chunk size 3"), "");
    EXPECT_NE(log.waitFor("Update bulk chunk size: prefix SAI_PORT_STAT_IF_OUT does not exist"), "");

    ctx->setBulkChunkSize(1);
    // "NULL" takes the prefixes away and merges the contexts. The result carries the chunk size 1
    // set just before, and its counter list is in sorted order again.
    ctx->setBulkChunkSizePerPrefix("NULL");
    EXPECT_EQ(shape(), (std::vector<std::string>{"default/1/3x4"}));
    EXPECT_EQ(ctx->m_bulkContexts.begin()->first, (Ids{IN_OCTETS, IN_UCAST, OUT_OCTETS, OUT_UCAST}));
    expectAllWritten();

    ctx->setBulkChunkSize(7);
    // Changed directly and not by the setter, so that the 7 in the result can come only from the
    // reset in the next call.
    ctx->m_bulkContexts.begin()->second->bulkChunkSize = 2;
    ctx->setBulkChunkSizePerPrefix("");
    EXPECT_EQ(shape(), (std::vector<std::string>{"default/7/3x4"})) << "one context and no prefix: reset";
}

TEST_F(PrefixChangeTest, SplitOfCountersThatAllMatchKeepsAnEmptyDefault) {
    ctx->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF_IN:2;SAI_PORT_STAT_IF_OUT:8");
    // When the prefixes take all four counters, "default" remains with three members and no
    // counters. The later merge depends on it, since contexts of which none is named "default" are
    // not merged.
    EXPECT_EQ(shape(),
              (std::vector<std::string>{"default/4/3x0", "SAI_PORT_STAT_IF_IN/2/3x2", "SAI_PORT_STAT_IF_OUT/8/3x2"}));
    expectAllWritten();
    ctx->addObject(vid(3), m_ports[3], names<_sai_port_stat_t>({IN_OCTETS, OUT_OCTETS}), "");
    // Port 3 joins the empty default but gets new contexts for IF_IN and IF_OUT: a context is
    // found by its whole counter list, and the existing ones have two counters each.
    EXPECT_EQ(registration(*ctx, vid(3)),
              "default: SAI_PORT_STAT_IF_IN:IF_IN_OCTETS SAI_PORT_STAT_IF_OUT:IF_OUT_OCTETS");

    // Contexts merge only if they have the same objects, so the extra port has to go first.
    ctx->removeObject(vid(3));
    ctx->setBulkChunkSizePerPrefix("NULL");
    EXPECT_EQ(shape(), (std::vector<std::string>{"default/4/3x4"}));
    expectAllWritten();
}

TEST_F(PrefixChangeTest, PrefixMatchingNothingLeavesTheContextAsItWas) {
    auto before = ctx->m_bulkContexts.begin()->second;
    ctx->setBulkChunkSizePerPrefix("NO_SUCH_COUNTER:2");
    EXPECT_EQ(shape(), (std::vector<std::string>{"default/4/3x4"}));
    EXPECT_EQ(ctx->m_bulkContexts.begin()->second, before);
}

TEST_F(PrefixChangeTest, RefusedMergesChangeNothing) {
    zuvex::testing::SyslogCapture log;
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Two grounds for refusal: members that differ, here by port 5, and equal members in contexts
    // of which none is named "default". The second case clears what the first left behind and
    // builds its contexts by hand.
    const std::vector<Case> cases = {
        {"different objects", [&] { ctx->addObject(vid(5), m_ports[5], names<_sai_port_stat_t>({IN_OCTETS}), ""); }},
        {"no context named default",
         [&] {
             ctx->m_bulkContexts.clear();
             for (auto ids : {Ids{IN_OCTETS}, Ids{OUT_OCTETS}}) {
                 auto b = ctx->getBulkStatsContext(ids, "SAI_PORT_STAT_IF", 2);
                 ctx->addBulkStatsContext({vid(0), vid(1)}, {m_ports[0], m_ports[1]}, ids, *b);
             }
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        log.clear();
        tc.arrange();
        auto before = shape();
        // With a single context the same setting would only reset the chunk size and no merge
        // would be tried.
        ASSERT_GE(before.size(), 2u);
        ctx->setBulkChunkSizePerPrefix("NULL");
        EXPECT_EQ(shape(), before);
        EXPECT_NE(log.waitFor(":- mergeBulkContexts: Can not merge partition because they contains different objects"),
                  "");
    }
}

TEST_F(PrefixChangeTest, TwoDefaultContextsTakeOnlySizeUpdatesAndTheFirstTheNewChunkSize) {
    zuvex::testing::SyslogCapture log;
    // One counter instead of four is another key, so port 5 gets a second context named "default".
    // A split starts from a single context, so with two of them the prefix setting is treated as a
    // size update.
    ctx->addObject(vid(5), m_ports[5], names<_sai_port_stat_t>({IN_OCTETS}), "");
    ASSERT_EQ(shape(), (std::vector<std::string>{"default/4/1x1", "default/4/3x4"}));
    ctx->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF_IN:2");
    EXPECT_EQ(shape(), (std::vector<std::string>{"default/4/1x1", "default/4/3x4"}));
    EXPECT_NE(log.waitFor("Update bulk chunk size: prefix SAI_PORT_STAT_IF_IN does not exist"), "");
    // Only the first context in key order takes the new size, and the list with the single counter
    // sorts before the list of four.
    ctx->setBulkChunkSize(9);
    EXPECT_EQ(shape(), (std::vector<std::string>{"default/9/1x1", "default/4/3x4"}));
}

TEST_F(PrefixChangeTest, RemovalReachesEveryPartitionAlsoAfterARejectedSetting) {
    ctx->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF_IN:2");
    ASSERT_EQ(shape().size(), 2u);
    ctx->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF_IN:x");
    // A rejected setting empties the sizes but leaves the contexts split. Removal therefore cannot
    // use the sizes to find an object's partitions and has to go by the contexts themselves.
    ASSERT_TRUE(ctx->m_prefixBulkChunkSizes.empty());
    EXPECT_EQ(shape(), (std::vector<std::string>{"SAI_PORT_STAT_IF_IN/2/3x2", "default/4/3x2"}));
    ctx->removeObject(vid(1));
    EXPECT_EQ(registration(*ctx, vid(1)), "");
    EXPECT_EQ(shape(), (std::vector<std::string>{"SAI_PORT_STAT_IF_IN/2/2x2", "default/4/2x2"}));
}

}  // namespace

namespace {

// A rates plug-in as the counters' consumers write them: per key the change
// of IF_IN_OCTETS since its previous run, in "RATES:<key>" field "DELTA".
const char* const kRatesScript =
    "for _, k in ipairs(KEYS) do"
    "  local v = tonumber(redis.call('HGET', 'COUNTERS:' .. k, 'SAI_PORT_STAT_IF_IN_OCTETS') or '0')"
    "  local last = redis.call('HGET', 'RATES:' .. k, 'LAST')"
    "  if last then redis.call('HSET', 'RATES:' .. k, 'DELTA', v - tonumber(last)) end"
    "  redis.call('HSET', 'RATES:' .. k, 'LAST', v)"
    " end return 1";

TEST_F(CountersTest, PluginsSeeEachObjectOnceAfterAPrefixSplit) {
    auto ctx = portContext();
    const auto counterNames = names<_sai_port_stat_t>({IN_OCTETS, IN_UCAST, OUT_OCTETS});
    ctx->bulkAddObject({vid(0), vid(1), vid(2)}, {m_ports[0], m_ports[1], m_ports[2]}, counterNames, "");
    ctx->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF_IN:2");
    ASSERT_EQ(ctx->m_bulkContexts.size(), 2u);
    // The fourth object is read in bulk in one partition and singly in the
    // other: the trial of its default partition and its re-check fail.
    failCalls(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, {2, 3});
    ctx->bulkAddObject({vid(3)}, {m_ports[3]}, counterNames, "");
    ASSERT_EQ(registration(*ctx, vid(3)), "single:IF_OUT_OCTETS SAI_PORT_STAT_IF_IN:IF_IN_OCTETS,IF_IN_UCAST_PKTS");

    // A key listed twice would show in DELTA: the second visit within a run finds LAST already
    // equal to the counter and overwrites the change with 0. Port 3, known singly and in bulk,
    // would end with 0 instead of 40.
    ctx->addPlugins({m_pipe->loadRedisScript(kRatesScript), loadRecorder("keys")});
    const std::vector<std::string> argv = {"2", "COUNTERS", "1000"};
    for (size_t i = 0; i < 4; i++) setCounter(SAI_OBJECT_TYPE_PORT, m_ports[i], IN_OCTETS, 100 + i);
    poll(*ctx);
    // The first run only stores LAST, having nothing to compare with. In the second, port 1 for
    // example has gone from 101 to 121, which gives 20.
    ctx->runPlugin(*m_db, argv);
    for (size_t i = 0; i < 4; i++) setCounter(SAI_OBJECT_TYPE_PORT, m_ports[i], IN_OCTETS, 100 + i + 10 * (i + 1));
    poll(*ctx);
    ctx->runPlugin(*m_db, argv);

    for (size_t i = 0; i < 4; i++) {
        auto delta = m_db->hget("RATES:" + key(vid(i)), "DELTA");
        EXPECT_EQ(delta ? *delta : "", std::to_string(10 * (i + 1))) << i;
    }
    // Single-call objects first, then the bulk members in their order.
    const std::string run =
        "keys|" + key(vid(3)) + "," + key(vid(0)) + "," + key(vid(1)) + "," + key(vid(2)) + "|" + "2,COUNTERS,1000,''";
    EXPECT_EQ(pluginRuns(), std::vector<std::string>(2, run));
}

TEST_F(CountersTest, ManyRemovalsFromALargeContextKeepTheRestInOrder) {
    auto ctx = portContext();
    std::vector<sai_object_id_t> vids, rids;
    for (size_t i = 0; i < 300; i++) {
        vids.push_back(vid(i));
        rids.push_back(m_ports[i % m_ports.size()]);
    }
    ctx->bulkAddObject(vids, rids, names<_sai_port_stat_t>({IN_OCTETS}), "");
    ASSERT_EQ(ctx->m_bulkContexts.size(), 1u);
    auto bulk = ctx->m_bulkContexts.begin()->second;

    // Take out all but every tenth of the first 250, and re-add one of them:
    // it joins at the end.
    std::vector<sai_object_id_t> kept;
    // Of the first 250, the 25 multiples of ten stay and 225 go. With the last 50 that leaves 75
    // members, and 76 once VID 5 is back.
    for (size_t i = 0; i < 300; i++) {
        if (i < 250 && i % 10 != 0)
            ctx->removeObject(vid(i));
        else
            kept.push_back(vid(i));
    }
    ctx->removeObject(vid(7));  // not registered any more: only logged
    ctx->bulkAddObject({vid(5)}, {m_ports[5]}, names<_sai_port_stat_t>({IN_OCTETS}), "");
    kept.push_back(vid(5));
    EXPECT_EQ(registration(*ctx, vid(5)), "default:IF_IN_OCTETS");
    EXPECT_EQ(registration(*ctx, vid(6)), "");

    for (size_t i = 0; i < m_ports.size(); i++) setCounter(SAI_OBJECT_TYPE_PORT, m_ports[i], IN_OCTETS, 70 + i);
    const uint64_t bulkCalls = calls(Op::BulkGetStats);
    poll(*ctx);
    // No chunk size was set, so one call covers the 76 members.
    EXPECT_EQ(calls(Op::BulkGetStats) - bulkCalls, 1u);
    EXPECT_EQ(bulk->objectVids, kept);
    ASSERT_EQ(bulk->objectKeys.size(), kept.size());
    EXPECT_EQ(bulk->objectKeys.back().key.object_id, m_ports[5]);
    EXPECT_EQ(bulk->counters.size(), kept.size());
    EXPECT_EQ(counters(vid(250))["SAI_PORT_STAT_IF_IN_OCTETS"], std::to_string(70 + 250 % m_ports.size()));
    EXPECT_TRUE(counters(vid(11)).empty());

    ctx->addPlugins({loadRecorder("k")});
    ctx->runPlugin(*m_db, {"2", "COUNTERS", "1"});
    std::string keys;
    for (auto v : kept) keys += (keys.empty() ? "" : ",") + key(v);
    EXPECT_EQ(pluginRuns(), std::vector<std::string>{"k|" + keys + "|2,COUNTERS,1,''"});

    // The context leaves the map with its last member, although this test still holds a pointer to
    // it.
    for (auto v : kept) ctx->removeObject(v);
    EXPECT_FALSE(ctx->hasObject());
    EXPECT_TRUE(ctx->m_bulkContexts.empty());
}

}  // namespace
