// Registration of a batch of objects ("start_poll"): one supported-counter
// search for the batch, partitions with their bulk capability check, the
// per-object re-check and the fall-back to single calls.
#include "counter_fixture.h"

#include <functional>

using namespace vexord_test;
using namespace vexord_test::port;
using saistub::Op;

namespace {

// The order differs from the enum order on purpose: lists read by single calls keep the request
// order, while bulk lists come out in enum order, so the two expected strings below cannot be
// confused.
const std::vector<_sai_port_stat_t> kRequest = {OUT_ERRORS, IN_OCTETS, OUT_OCTETS, IN_UCAST};

class BulkRegistrationTest : public CountersTest {
protected:
    void SetUp() override {
        CountersTest::SetUp();
        ctx = portContext();
        // Larger than the batch of three, so the chunk size does not limit these tests.
        ctx->setBulkChunkSize(16);
        vids = {vid(0), vid(1), vid(2)};
        rids = {m_ports[0], m_ports[1], m_ports[2]};
    }
    // Reads the vids and rids members at the time of the call, so a test changes the batch by
    // changing them first.
    void addBatch() { ctx->bulkAddObject(vids, rids, names(kRequest), ""); }
    std::vector<std::string> registrations() {
        std::vector<std::string> out;
        for (auto v : vids) out.push_back(registration(*ctx, v));
        return out;
    }

    std::shared_ptr<PortContext> ctx;
    std::vector<sai_object_id_t> vids, rids;
};

const std::string kAllBulk = "default:IF_IN_OCTETS,IF_IN_UCAST_PKTS,IF_OUT_OCTETS,IF_OUT_ERRORS";
const std::string kAllSingle = "single:IF_OUT_ERRORS,IF_IN_OCTETS,IF_OUT_OCTETS,IF_IN_UCAST_PKTS";
const std::string kInBulk = "SAI_PORT_STAT_IF_IN:IF_IN_OCTETS,IF_IN_UCAST_PKTS";

TEST_F(BulkRegistrationTest, OneTrialPerPartitionServesTheWholeBatch) {
    addBatch();
    EXPECT_EQ(registrations(), std::vector<std::string>(3, kAllBulk));
    // The members keep the order of the batch, which decides the objects that share a chunk.
    EXPECT_EQ(ctx->m_bulkContexts.begin()->second->objectVids, vids);
    EXPECT_EQ(ctx->m_bulkContexts.begin()->second->bulkChunkSize, 16u);
    EXPECT_EQ(calls(Op::BulkGetStats), 1u);
    EXPECT_EQ(calls(Op::GetStats), 0u);
    EXPECT_EQ(calls(Op::QueryStatsCapability), 4u) << "group mode and bulk mode, two calls each";

    auto partitioned = portContext();
    // The prefix takes the two IF_IN counters into a partition of its own with chunk size 2, and
    // the two IF_OUT counters stay in the default partition.
    partitioned->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF_IN:2");
    partitioned->bulkAddObject(vids, rids, names(kRequest), "");
    for (auto v : vids) EXPECT_EQ(registration(*partitioned, v), kInBulk + " default:IF_OUT_OCTETS,IF_OUT_ERRORS");
    EXPECT_EQ(partitioned->m_bulkContexts.begin()->second->bulkChunkSize, 2u);
}

TEST_F(BulkRegistrationTest, ReCheckPerObjectAfterAFailedBatchTrial) {
    struct Case {
        const char* name;
        std::string prefixes;
        bool verify;
        // Call numbers count from 1, from the moment failCalls is set. With one partition, call 1
        // is the trial for the batch and calls 2, 3 and 4 re-check the three objects in turn. {1,
        // 3} therefore fails the batch and then the second object.
        std::vector<unsigned> failedBulkCalls;
        std::vector<unsigned> failedReads;
        std::vector<std::string> expected;
        bool warns;
    };
    // In the last case call 2 fails the default partition's batch trial, so calls 3 to 5 re-check
    // the objects for that partition alone. Call 4 is the second object, which moves its IF_OUT
    // counters to single calls and keeps its IF_IN counters in bulk.
    const std::vector<Case> cases = {
        {"second object falls back", "", false, {1, 3}, {}, {kAllBulk, kAllSingle, kAllBulk}, false},
        {"verified fall-back", "", true, {1, 3}, {}, {kAllBulk, kAllSingle, kAllBulk}, false},
        {"unreadable object is dropped", "", true, {1, 3}, {1}, {kAllBulk, "", kAllBulk}, true},
        {"every object falls back", "", false, {1, 2, 3, 4}, {}, {kAllSingle, kAllSingle, kAllSingle}, false},
        // The first partition's trial is call 1, the default one's call 2.
        {"fall-back in one partition only",
         "SAI_PORT_STAT_IF_IN:2",
         false,
         {2, 4},
         {},
         {kInBulk + " default:IF_OUT_OCTETS,IF_OUT_ERRORS", "single:IF_OUT_ERRORS,IF_OUT_OCTETS " + kInBulk,
          kInBulk + " default:IF_OUT_OCTETS,IF_OUT_ERRORS"},
         false},
    };
    zuvex::testing::SyslogCapture log;
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Clears the call counts and leftover failures, so that the call numbers and totals of a
        // case do not depend on the case before it.
        saistub::resetControl();
        log.clear();
        ctx = portContext();
        ctx->setBulkChunkSizePerPrefix(tc.prefixes);
        ctx->m_verifyCountersReadable = tc.verify;
        failCalls(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, tc.failedBulkCalls);
        failCalls(Op::GetStats, SAI_OBJECT_TYPE_PORT, tc.failedReads);
        addBatch();
        EXPECT_EQ(registrations(), tc.expected);
        // One failed bulk call is the batch trial, and the others each stand for an object that
        // falls back. With verification on, such an object is read once to prove its counters
        // readable: {1, 3} gives 2 - 1 = 1 read. Without it there is no read at registration.
        EXPECT_EQ(calls(Op::GetStats), tc.verify ? tc.failedBulkCalls.size() - 1 : 0u);
        EXPECT_EQ(countLines(log, "Partial counters do not support bulk. Re-check bulk capability for each object"),
                  1u);
        EXPECT_EQ(countLines(log, "can't provide the statistic"), tc.warns ? 1u : 0u);
        // The second object fails its re-check in each case, so its ids serve for the expected
        // line throughout.
        const std::string expectedLine =
            tc.warns ? ":- recheckPartitions: Port Counter RID " + key(rids[1]) + " can't provide the statistic"
                     : ":- recheckPartitions: Fallback to single call for object " + hex(vid(1));
        EXPECT_GE(countLines(log, expectedLine), 1u);
        // Members of a re-checked partition are in batch order.
        for (const auto& kv : ctx->m_bulkContexts) {
            const auto& members = kv.second->objectVids;
            // The batch lists its vids in ascending order, so sorted members are members in batch
            // order.
            EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));
        }
    }
}

TEST_F(BulkRegistrationTest, PartitionWithCountersThatCannotBulkIsReadSingly) {
    // OUT_ERRORS loses its bulk mode here. That takes the whole default partition off bulk, so
    // OUT_OCTETS is read singly too, though it could be read in bulk itself.
    saistub::setStatModes(SAI_OBJECT_TYPE_PORT, OUT_ERRORS, SAI_STATS_MODE_READ | SAI_STATS_MODE_READ_AND_CLEAR);
    ctx->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF_IN:2");
    // The partition read singly is checked with one read per object, and read 2 belongs to the
    // second object. It loses just that partition: its IF_IN counters stay registered in bulk.
    failCalls(Op::GetStats, SAI_OBJECT_TYPE_PORT, {2});
    zuvex::testing::SyslogCapture log;
    addBatch();
    EXPECT_EQ(registrations(), (std::vector<std::string>{"single:IF_OUT_ERRORS,IF_OUT_OCTETS " + kInBulk, kInBulk,
                                                         "single:IF_OUT_ERRORS,IF_OUT_OCTETS " + kInBulk}));
    EXPECT_EQ(countLines(log, ":- bulkAddPartition: Port Counter RID " + key(rids[1]) + " can't provide the statistic"),
              1u);
    EXPECT_EQ(calls(Op::BulkGetStats), 1u) << "only the partition that can bulk is tried";
}

TEST_F(BulkRegistrationTest, VendorWithoutBulkStatisticsGetsSingleCalls) {
    saistub::withholdBulkStats();
    addBatch();
    EXPECT_EQ(registrations(), std::vector<std::string>(3, kAllSingle));
    EXPECT_TRUE(ctx->m_bulkContexts.empty());
    EXPECT_EQ(calls(Op::BulkGetStats), 0u);

    // Makes bulk statistics available again, so that the single calls in the second half come from
    // the failed query alone.
    saistub::resetControl();
    auto other = portContext();
    saistub::failNextCall(Op::QueryStatsCapability, SAI_OBJECT_TYPE_PORT, SAI_STATUS_NOT_SUPPORTED, saistub::kAnyAttr,
                          2);
    other->bulkAddObject(vids, rids, names(kRequest), "");
    for (auto v : vids) EXPECT_EQ(registration(*other, v), kAllSingle) << "failed bulk capability query";
    // A failed query must leave nothing behind. A remembered result would keep later batches on
    // single calls, whereas here the batch with vid(5) asks again and gets bulk.
    EXPECT_TRUE(other->m_supportedBulkCounters.empty());
    other->bulkAddObject({vid(5)}, {m_ports[5]}, names(kRequest), "");
    EXPECT_EQ(registration(*other, vid(5)), kAllBulk) << "the next batch asks again";
}

TEST_F(BulkRegistrationTest, RepeatedStartPollRegistersEachObjectOnce) {
    addBatch();
    // For a batch of one object, call 1 is the batch trial and call 2 its re-check. Failing both
    // registers vid(3) for single calls, which gives the repeat below a registration to move.
    failCalls(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, {1, 2});
    ctx->bulkAddObject({vid(3)}, {m_ports[3]}, names(kRequest), "");
    ASSERT_EQ(registration(*ctx, vid(3)), kAllSingle);

    // The batch names vid(1) twice and mixes the singly read vid(3) with objects that are already
    // in bulk.
    vids = {vid(1), vid(3), vid(1), vid(0), vid(2)};
    rids = {m_ports[1], m_ports[3], m_ports[1], m_ports[0], m_ports[2]};
    addBatch();
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(registration(*ctx, vid(i)), kAllBulk) << i;
    // The duplicate counts at its first position, and the order is that of the new batch rather
    // than the earlier 0, 1, 2.
    EXPECT_EQ(ctx->m_bulkContexts.begin()->second->objectVids,
              (std::vector<sai_object_id_t>{vid(1), vid(3), vid(0), vid(2)}));
    // One removal per object has to be enough. A second entry left by the duplicate, or the old
    // single entry of vid(3), would keep hasObject() true.
    for (size_t i = 0; i < 4; i++) ctx->removeObject(vid(i));
    EXPECT_FALSE(ctx->hasObject());
}

TEST_F(BulkRegistrationTest, FailedRepeatKeepsTheOldRegistration) {
    addBatch();
    failCalls(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, {1, 2});
    ctx->bulkAddObject({vid(3)}, {m_ports[3]}, names(kRequest), "");
    ASSERT_EQ(registration(*ctx, vid(3)), kAllSingle);

    // A vendor hiccup on the repeat: the batch trial fails, the re-check of
    // the second and fourth objects fails, and so does their single read.
    ctx->m_verifyCountersReadable = true;
    zuvex::testing::SyslogCapture log;
    // Call 1 is the trial for four objects and calls 2 to 5 are their re-checks, so 3 and 5 hit
    // vid(1) and vid(3). Reads 1 and 2 are the single reads these two fall back to.
    failCalls(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, {1, 3, 5});
    failCalls(Op::GetStats, SAI_OBJECT_TYPE_PORT, {1, 2});
    vids.push_back(vid(3));
    rids.push_back(m_ports[3]);
    addBatch();
    // The two failed objects keep different registrations, vid(1) its bulk one and vid(3) its
    // single one, while the other two are registered anew.
    EXPECT_EQ(registrations(), (std::vector<std::string>{kAllBulk, kAllBulk, kAllBulk, kAllSingle}));
    EXPECT_EQ(countLines(log, "keeps its registration, the new one failed"), 2u);

    // And the old registrations keep polling.
    for (size_t i = 0; i < vids.size(); i++) setCounter(SAI_OBJECT_TYPE_PORT, rids[i], IN_OCTETS, 40 + i);
    poll(*ctx);
    for (size_t i = 0; i < vids.size(); i++)
        EXPECT_EQ(counters(vids[i])["SAI_PORT_STAT_IF_IN_OCTETS"], std::to_string(40 + i)) << i;

    // A repeat that fails for an object never registered registers nothing.
    failCalls(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, {1, 2});
    // The batch trial, the re-check and the single read all fail here, and there is no earlier
    // registration to keep.
    failCalls(Op::GetStats, SAI_OBJECT_TYPE_PORT, {1});
    ctx->bulkAddObject({vid(6)}, {m_ports[6]}, names(kRequest), "");
    EXPECT_EQ(registration(*ctx, vid(6)), "");
}

TEST_F(BulkRegistrationTest, BatchesThatRegisterNothing) {
    zuvex::testing::SyslogCapture log;
    addBatch();
    // Sums the vendor calls so far, to show that a refused batch is turned away before the vendor
    // is asked anything.
    const uint64_t before = calls(Op::BulkGetStats) + calls(Op::GetStats) + calls(Op::QueryStatsCapability);
    ctx->bulkAddObject({}, {}, names(kRequest), "");
    // Vids and rids pair by index, so a length mismatch in either direction refuses the whole
    // batch, including the pairs that would match.
    ctx->bulkAddObject({vid(5), vid(6)}, {m_ports[5]}, names(kRequest), "");
    ctx->bulkAddObject({vid(5)}, {m_ports[5], m_ports[6]}, names(kRequest), "");
    EXPECT_EQ(countLines(log, "do not make a batch, nothing registered"), 3u);
    EXPECT_EQ(calls(Op::BulkGetStats) + calls(Op::GetStats) + calls(Op::QueryStatsCapability), before);

    // With no stats mode the counter is unsupported. The first batch below therefore ends up with
    // no counters after the search, and the second one starts with none.
    saistub::setStatModes(SAI_OBJECT_TYPE_PORT, SAI_PORT_STAT_PAUSE_RX_PKTS, 0);
    auto fresh = portContext();
    fresh->bulkAddObject({vid(5)}, {m_ports[5]}, {"SAI_PORT_STAT_PAUSE_RX_PKTS"}, "");
    fresh->bulkAddObject({vid(6)}, {m_ports[6]}, {}, "");
    EXPECT_EQ(countLines(log, ":- bulkAddObject: Port Counter GROUP does not have supported counters"), 2u);
    // The one call is the trial of addBatch() at the top of the test.
    EXPECT_EQ(calls(Op::BulkGetStats), 1u) << "no trial read";
    EXPECT_FALSE(fresh->hasObject());
    EXPECT_EQ(registrations(), std::vector<std::string>(3, kAllBulk));
}

TEST_F(BulkRegistrationTest, CountersThatAllMatchAPrefixLeaveAnEmptyDefaultWithoutATrial) {
    // All four counters begin with this prefix, so none is left for the default partition. It
    // still lists the objects, which is why "default:" appears with nothing behind it.
    ctx->setBulkChunkSizePerPrefix("SAI_PORT_STAT_IF:3");
    addBatch();
    for (auto v : vids)
        EXPECT_EQ(registration(*ctx, v),
                  "default: SAI_PORT_STAT_IF:IF_IN_OCTETS,IF_IN_UCAST_PKTS,IF_OUT_OCTETS,IF_OUT_ERRORS");
    EXPECT_EQ(calls(Op::BulkGetStats), 1u);
    uint64_t before = calls(Op::BulkGetStats);
    poll(*ctx);
    // Three objects with a chunk size of 3 fit in one call, so a second call could come only from
    // the empty default partition.
    EXPECT_EQ(calls(Op::BulkGetStats) - before, 1u) << "a context without counters is not read";
}

}  // namespace
