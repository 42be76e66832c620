// Collection into "COUNTERS": single calls and bulk chunks in both stats
// modes, failed reads and chunks, the time stamp, and the plug-in run.
#include "counter_fixture.h"

#include <functional>

using namespace vexord_test;
using namespace vexord_test::port;
using saistub::Op;

namespace {

const std::vector<_sai_port_stat_t> kCounters = {OUT_ERRORS, IN_OCTETS, OUT_OCTETS, IN_UCAST};

class CollectionTest : public CountersTest {
protected:
    // Distinct per object, counter and round.
    static uint64_t value(size_t object, _sai_port_stat_t id, uint64_t round) {
        // Round 2, object 3 and id 9 give 200309. The parts do not overlap as long as ids stay
        // below 100 and objects below 1000, so a wrong value shows which object, counter or round
        // it came from.
        return round * 100000 + object * 100 + id;
    }
    void setAll(size_t objects, uint64_t round) {
        for (size_t i = 0; i < objects; i++)
            for (auto id : kCounters) setCounter(SAI_OBJECT_TYPE_PORT, m_ports[i], id, value(i, id, round));
    }
    // The hash a complete poll should leave, for comparison as a whole, so missing and surplus
    // fields fail too.
    std::map<std::string, std::string> expected(size_t object, uint64_t round) {
        std::map<std::string, std::string> out;
        for (auto id : kCounters) out[vexord::serializeStat(id)] = std::to_string(value(object, id, round));
        return out;
    }
};

TEST_F(CollectionTest, ObjectsAddedSinglyAndInABatchAreReadOncePerPoll) {
    for (auto mode : {SAI_STATS_MODE_READ, SAI_STATS_MODE_READ_AND_CLEAR}) {
        SCOPED_TRACE(mode == SAI_STATS_MODE_READ ? "read" : "read and clear");
        // Each mode starts with fresh call control and an empty database, so hashes from the read
        // mode cannot satisfy the checks of the other mode.
        saistub::resetControl();
        m_db->flushdb();
        m_statsMode = mode;
        // The default partition holds a counter the ASIC cannot read in bulk.
        saistub::setStatModes(SAI_OBJECT_TYPE_PORT, OUT_ERRORS, SAI_STATS_MODE_READ | SAI_STATS_MODE_READ_AND_CLEAR);
        auto ctx = portContext();
        ctx->setBulkChunkSize(2);
        ctx->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF_IN:2");
        // An object added singly is not split by prefix: one counter without bulk support puts its
        // whole list on single calls. The batch below is split, so just its default partition is
        // read singly.
        for (size_t i = 0; i < 3; i++) ctx->addObject(vid(i), m_ports[i], names(kCounters), "");
        ctx->bulkAddObject({vid(3), vid(4), vid(5)}, {m_ports[3], m_ports[4], m_ports[5]}, names(kCounters), "");
        ASSERT_EQ(registration(*ctx, vid(0)), "single:IF_OUT_ERRORS,IF_IN_OCTETS,IF_OUT_OCTETS,IF_IN_UCAST_PKTS");
        ASSERT_EQ(registration(*ctx, vid(4)),
                  "single:IF_OUT_ERRORS,IF_OUT_OCTETS SAI_PORT_STAT_IF_IN:IF_IN_OCTETS,IF_IN_UCAST_PKTS");

        for (uint64_t round = 1; round <= 2; round++) {
            SCOPED_TRACE("poll " + std::to_string(round));
            // A counter read twice in read-and-clear mode would be written
            // as 0 by its second read.
            setAll(6, round);
            // Resets the call counts after registration, but it also drops the stats modes, so
            // they have to be set again below. The counter values from setAll() survive it.
            saistub::resetControl();
            saistub::setStatModes(SAI_OBJECT_TYPE_PORT, OUT_ERRORS,
                                  SAI_STATS_MODE_READ | SAI_STATS_MODE_READ_AND_CLEAR);
            poll(*ctx);
            for (size_t i = 0; i < 6; i++) EXPECT_EQ(counters(vid(i)), expected(i, round)) << i;
            // Six objects have singly read counters: the first three all four, the batch objects
            // their two IF_OUT counters. The IF_IN counters of the batch come from the bulk calls.
            EXPECT_EQ(calls(Op::GetStats), 6u);
            // The single path clears with a call of its own after the read. There is no such call
            // for the bulk counters, although the zeros checked below cover them as well.
            EXPECT_EQ(calls(Op::ClearStats), mode == SAI_STATS_MODE_READ ? 0u : 6u);
            EXPECT_EQ(calls(Op::BulkGetStats), 2u) << "three objects in chunks of two";
            if (mode == SAI_STATS_MODE_READ_AND_CLEAR) {
                for (size_t i = 0; i < 6; i++)
                    for (auto id : kCounters) ASSERT_EQ(vendorCounter(SAI_OBJECT_TYPE_PORT, m_ports[i], id), 0u);
            }
        }
    }
}

TEST_F(CollectionTest, ChunksOfTwoOverFiveObjectsAndAFailedChunkWritesNothingStale) {
    zuvex::testing::SyslogCapture log;
    // The progress line of a chunk is a debug message, so the default level might hide it.
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_DEBUG);
    auto ctx = portContext();
    ctx->setBulkChunkSize(2);
    std::vector<sai_object_id_t> vids, rids;
    for (size_t i = 0; i < 5; i++) {
        vids.push_back(vid(i));
        rids.push_back(m_ports[i]);
    }
    ctx->bulkAddObject(vids, rids, names(kCounters), "");
    setAll(5, 1);
    // Registration has already used a bulk call for its trial, so the polls are measured as
    // differences.
    uint64_t before = calls(Op::BulkGetStats);
    poll(*ctx);
    // Five objects in chunks of two make calls for 2, 2 and 1 objects. The last chunk is cut to
    // what is left, as its "bulk chunk size 1" line shows.
    EXPECT_EQ(calls(Op::BulkGetStats) - before, 3u);
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(counters(vid(i)), expected(i, 1));
    for (const char* advance : {"index 0(advanced to 2) bulk chunk size 2", "index 2(advanced to 4) bulk chunk size 2",
                                "index 4(advanced to 5) bulk chunk size 1"})
        EXPECT_EQ(countLines(
                      log, ":- bulkCollectData: After getting bulk GROUP Port Counter default " + std::string(advance)),
                  1u)
            << advance;

    setAll(5, 2);
    // Without the old hashes, a field for objects 2 and 3 could only come from this poll, for
    // example from values left in a shared buffer by the chunk before.
    for (size_t i = 0; i < 5; i++) m_db->del("COUNTERS:" + key(vid(i)));
    // Call 2 covers objects 2 and 3. Object 4 is in call 3 and must still be written, so a failed
    // chunk may not end the loop.
    failCalls(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, {2});
    poll(*ctx);
    for (size_t i : {0, 1, 4}) EXPECT_EQ(counters(vid(i)), expected(i, 2)) << i;
    for (size_t i : {2, 3}) EXPECT_TRUE(counters(vid(i)).empty()) << "failed chunk, object " << i;
    EXPECT_EQ(countLines(log,
                         ":- bulkCollectData: Failed to bulk get stats for GROUP Port Counter default "
                         "SAI_OBJECT_TYPE_PORT starting object 2 bulk chunk size 2: -1"),
              1u);

    // A chunk size of 0 stands for no limit. A size equal to the object count and one above it
    // give a single call too, without an empty call at the end.
    for (uint32_t chunk : {0u, 5u, 9u}) {
        ctx->setBulkChunkSize(chunk);
        before = calls(Op::BulkGetStats);
        poll(*ctx);
        EXPECT_EQ(calls(Op::BulkGetStats) - before, 1u) << "chunk size " << chunk;
    }
}

TEST_F(CollectionTest, AnObjectTheVendorFailsIsSkippedAndTheRestWritten) {
    zuvex::testing::SyslogCapture log;
    auto ctx = portContext();
    const std::vector<_sai_port_stat_t> ids = {IN_OCTETS};
    // The context is filled directly because normal registration would try the objects first, and
    // the unknown rid would not get through as a bulk member.
    auto bulk = ctx->getBulkStatsContext(ids, "default", 0);
    const sai_object_id_t gone = 0x0001000000ffffffull;
    ctx->addBulkStatsContext({vid(0), vid(1), vid(2)}, {m_ports[0], gone, m_ports[2]}, ids, *bulk);
    // The two values mark the ends of the range: 0 must be written like any other value, and
    // UINT64_MAX must come out as an unsigned number, not as -1.
    setCounter(SAI_OBJECT_TYPE_PORT, m_ports[0], IN_OCTETS, 0);
    setCounter(SAI_OBJECT_TYPE_PORT, m_ports[2], IN_OCTETS, UINT64_MAX);
    poll(*ctx);
    EXPECT_EQ(counters(vid(0)), (std::map<std::string, std::string>{{"SAI_PORT_STAT_IF_IN_OCTETS", "0"}}));
    EXPECT_EQ(counters(vid(2)),
              (std::map<std::string, std::string>{{"SAI_PORT_STAT_IF_IN_OCTETS", "18446744073709551615"}}));
    // The bulk call as a whole succeeds here, so the object has to be skipped by its own status.
    EXPECT_TRUE(counters(vid(1)).empty());
    EXPECT_EQ(countLines(log, ":- bulkCollectData: Failed to get stats of Port Counter " + hex(vid(1)) + " " +
                                  hex(gone) + ": " + std::to_string(SAI_STATUS_INVALID_OBJECT_ID)),
              1u);
}

TEST_F(CollectionTest, TimeStampPerCounterContextWithSpacesReplaced) {
    auto ctx = std::make_shared<PortContext>("Port Counter", "PORT STAT GROUP", SAI_OBJECT_TYPE_PORT, m_sai.get(),
                                             m_statsMode);
    ctx->addObject(vid(0), m_ports[0], names(kCounters), "");
    poll(*ctx);
    // The field joins the group name and the counter name, and spaces in both become underscores:
    // "PORT STAT GROUP" and "Port Counter" give this key.
    auto first = m_db->hget("COUNTERS:TIME_STAMP", "PORT_STAT_GROUP_Port_Counter_time_stamp");
    ASSERT_TRUE(first);
    poll(*ctx);
    auto second = m_db->hget("COUNTERS:TIME_STAMP", "PORT_STAT_GROUP_Port_Counter_time_stamp");
    ASSERT_TRUE(second);
    // The comparison is strict, so two polls directly after one another must not share a stamp.
    EXPECT_GT(std::stoll(*second), std::stoll(*first));
    EXPECT_GT(std::stoll(*first), 0);

    // Singly read objects write no time stamp.
    m_db->del("COUNTERS:TIME_STAMP");
    // Failing the trial read puts the object on single calls, which leaves the context without a
    // bulk context.
    saistub::failNextCall(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE);
    auto single = portContext();
    single->addObject(vid(1), m_ports[1], names(kCounters), "");
    ASSERT_EQ(single->m_bulkContexts.size(), 0u);
    poll(*single);
    EXPECT_FALSE(m_db->exists("COUNTERS:TIME_STAMP"));
}

TEST_F(CollectionTest, SingleCallsPerFlagAndFailure) {
    struct Case {
        const char* name;
        bool statsExt;
        sai_stats_mode_t mode;
        std::function<void()> fault;
        bool written;
        // Expected numbers of plain reads, extended reads and clears. The extended call reads and
        // clears in one step, so its case expects no clear.
        uint64_t reads, extReads, clears;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"read", false, SAI_STATS_MODE_READ, [] {}, true, 1, 0, 0, nullptr},
        {"read and clear", false, SAI_STATS_MODE_READ_AND_CLEAR, [] {}, true, 1, 0, 1, nullptr},
        {"extended read and clear", true, SAI_STATS_MODE_READ_AND_CLEAR, [] {}, true, 0, 1, 0, nullptr},
        {"failed read", false, SAI_STATS_MODE_READ_AND_CLEAR,
         [] { saistub::failNextCall(Op::GetStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE); }, false, 1, 0, 0,
         ":- collectData: Failed to get stats of Port Counter "},
        {"failed clear", false, SAI_STATS_MODE_READ_AND_CLEAR,
         [] { saistub::failNextCall(Op::ClearStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE); }, false, 1, 0, 1,
         ": failed to clear stats "},
    };
    zuvex::testing::SyslogCapture log;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        log.clear();
        saistub::resetControl();
        m_statsMode = tc.mode;
        auto ctx = portContext();
        ctx->m_useStatsExt = tc.statsExt;
        ctx->setNoDoubleCheckBulkCapability(true);
        // The object is put in directly, without registration, so the calls counted below are
        // those of the poll alone.
        ctx->m_objectCounterIds.emplace(vid(0), std::make_shared<vexord::CounterIds<_sai_port_stat_t>>(
                                                    m_ports[0], std::vector<_sai_port_stat_t>{OUT_OCTETS, IN_OCTETS}));
        m_db->del("COUNTERS:" + key(vid(0)));
        // The marker tells a skipped write from a new one. It also fixes the field order: Redis
        // updates the existing IN field in place and appends OUT, so IN comes first although the
        // object lists OUT first.
        m_db->hset("COUNTERS:" + key(vid(0)), "SAI_PORT_STAT_IF_IN_OCTETS", "old");
        setCounter(SAI_OBJECT_TYPE_PORT, m_ports[0], IN_OCTETS, 7);
        tc.fault();
        poll(*ctx);
        auto hash = m_db->hgetallOrdered("COUNTERS:" + key(vid(0)));
        if (tc.written) {
            EXPECT_EQ(hash, (std::vector<vobs::FieldValueTuple>{{"SAI_PORT_STAT_IF_IN_OCTETS", "7"},
                                                                {"SAI_PORT_STAT_IF_OUT_OCTETS", "0"}}));
        } else {
            // After a failed clear the values were read but are still not written. The vendor
            // keeps counting from 7, so publishing them would report the same counts again at the
            // next poll.
            EXPECT_EQ(hash, (std::vector<vobs::FieldValueTuple>{{"SAI_PORT_STAT_IF_IN_OCTETS", "old"}}));
        }
        EXPECT_EQ(calls(Op::GetStats), tc.reads);
        EXPECT_EQ(calls(Op::GetStatsExt), tc.extReads);
        EXPECT_EQ(calls(Op::ClearStats), tc.clears);
        // The vendor's counter drops to 0 only when the clear took place. Both failure cases leave
        // it at 7.
        EXPECT_EQ(vendorCounter(SAI_OBJECT_TYPE_PORT, m_ports[0], IN_OCTETS),
                  tc.written && tc.mode == SAI_STATS_MODE_READ_AND_CLEAR ? 0u : 7u);
        if (tc.line) {
            EXPECT_EQ(countLines(log, tc.line), 1u);
        }
    }
}

TEST_F(CollectionTest, FieldsFollowTheCounterOrderOfTheObject) {
    auto ctx = portContext();
    // OUT before IN is against the enum order, so a write that sorted the counters would fail the
    // comparison.
    ctx->m_objectCounterIds.emplace(vid(0), std::make_shared<vexord::CounterIds<_sai_port_stat_t>>(
                                                m_ports[0], std::vector<_sai_port_stat_t>{OUT_OCTETS, IN_OCTETS}));
    // With no earlier hash, the fields appear in the order in which the poll writes them.
    m_db->flushdb();
    poll(*ctx);
    EXPECT_EQ(m_db->hgetallOrdered("COUNTERS:" + key(vid(0))),
              (std::vector<vobs::FieldValueTuple>{{"SAI_PORT_STAT_IF_OUT_OCTETS", "0"},
                                                  {"SAI_PORT_STAT_IF_IN_OCTETS", "0"}}));
}

TEST_F(CollectionTest, PluginsRunInHashOrderOverSingleThenBulkObjects) {
    zuvex::testing::SyslogCapture log;
    auto ctx = portContext();
    const std::vector<std::string> argv = {"2", "COUNTERS", "1000"};
    const std::string shaA = loadRecorder("a"), shaB = loadRecorder("b");
    // The repeated SHA is logged and dropped, so script b runs once per runPlugin call.
    ctx->addPlugins({shaB, shaA, shaB});
    EXPECT_EQ(countLines(log, ":- addPlugins: Plugin " + shaB + " already registered"), 1u);
    ctx->runPlugin(*m_db, argv);
    poll(*ctx);
    EXPECT_TRUE(pluginRuns().empty()) << "no object, no script";
    EXPECT_EQ(calls(Op::GetStats) + calls(Op::BulkGetStats), 0u) << "no object, no read";
    EXPECT_TRUE(m_db->keys("COUNTERS:*").empty());

    // Added as 5 then 4, and the bulk part of the key list keeps that order.
    ctx->addObject(vid(5), m_ports[5], names(kCounters), "");
    ctx->addObject(vid(4), m_ports[4], names(kCounters), "");
    // Fails the trial of the next add, so vid(9) goes to single calls. The same is done for
    // vid(8), and these two come out by ascending vid, not in the order they were added.
    saistub::failNextCall(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE);
    ctx->addObject(vid(9), m_ports[1], names(kCounters), "");
    saistub::failNextCall(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE);
    ctx->addObject(vid(8), m_ports[2], names(kCounters), "");
    ctx->runPlugin(*m_db, argv);
    // Single-call objects first, then the bulk ones; the script call closes
    // with the "''" argument.
    const std::string run =
        "|" + key(vid(8)) + "," + key(vid(9)) + "," + key(vid(5)) + "," + key(vid(4)) + "|2,COUNTERS,1000,''";
    std::vector<std::string> expected = {"a" + run, "b" + run};
    // Scripts run by ascending SHA, whatever order they were added in. Which of the two hashes is
    // smaller depends on the script text, so the expectation is arranged at run time.
    if (shaB < shaA) std::swap(expected[0], expected[1]);
    EXPECT_EQ(pluginRuns(), expected);
}

}  // namespace
