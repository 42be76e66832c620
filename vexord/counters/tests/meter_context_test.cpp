// The meter buckets of ENIs: one bulk read per ENI and poll.
#include "DroxMeterCounterContext.h"
#include "flex_counter_fixture.h"

namespace vexord_test {
namespace {

using saistub::Op;
constexpr auto kMeter = SAI_OBJECT_TYPE_METER_BUCKET_ENTRY;
// The order counts: hash fields are written in this order, which the ordered read in the first
// test checks.
const std::vector<std::string> kMeterCounters = {"SAI_METER_BUCKET_ENTRY_STAT_OUTBOUND_BYTES",
                                                 "SAI_METER_BUCKET_ENTRY_STAT_INBOUND_BYTES"};

class MeterContextTest : public FlexCounterTest {
protected:
    // Returns the vendor's RID; the tests pair it with a VID from eniVid(). After a failed create
    // the null id comes back and the test goes on, marked as failed.
    sai_object_id_t createEni() {
        sai_object_id_t rid = SAI_NULL_OBJECT_ID;
        EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_ENI, &rid, m_switch, 0, nullptr), SAI_STATUS_SUCCESS);
        return rid;
    }
    // A context without a group: no thread polls it, so the tests decide with poll() when a read
    // takes place.
    std::shared_ptr<vexord::DroxMeterCounterContext> meterContext() {
        return std::make_shared<vexord::DroxMeterCounterContext>("DROX Meter Bucket Counter", "GROUP", m_sai.get(),
                                                                 "COUNTERS_DB");
    }
    sai_object_meta_key_t bucket(sai_object_id_t eni, uint32_t meterClass) {
        sai_object_meta_key_t mk{};
        mk.objecttype = kMeter;
        mk.objectkey.key.meter_bucket_entry.switch_id = m_switch;
        mk.objectkey.key.meter_bucket_entry.eni_id = eni;
        mk.objectkey.key.meter_bucket_entry.meter_class = meterClass;
        return mk;
    }
    // Bucket hashes are named by the serialized entry of switch, ENI and meter class. The ENI in
    // it is the RID, unlike the port hashes, which are named by VID.
    std::string bucketKey(sai_object_id_t eni, uint32_t meterClass) {
        return "COUNTERS:" + sai_serialize_meter_bucket_entry(bucket(eni, meterClass).objectkey.key.meter_bucket_entry);
    }
    void setBucket(sai_object_id_t eni, uint32_t meterClass, sai_meter_bucket_entry_stat_t stat, uint64_t value) {
        ASSERT_TRUE(saistub::setCounter(bucket(eni, meterClass), stat, value));
    }
    static sai_object_id_t eniVid(size_t i) { return vidOf(SAI_OBJECT_TYPE_ENI, 50 + i); }
};

TEST_F(MeterContextTest, OneBulkReadPerEniWritesTheBucketsWithACounter) {
    // Has to be set before the first ENI is added. Each ENI below then has the meter classes 0 to
    // 7.
    m_profile["SAI_METER_BUCKETS_PER_ENI"] = "8";
    const sai_object_id_t a = createEni(), b = createEni();
    auto ctx = meterContext();
    ctx->addObject(eniVid(0), a, kMeterCounters, "");
    ctx->addObject(eniVid(1), b, kMeterCounters, "");
    ctx->addObject(eniVid(0), a, {"SAI_METER_BUCKET_ENTRY_STAT_INBOUND_BYTES"}, "");  // known: unchanged
    ASSERT_EQ(ctx->m_bulkMeterContexts.size(), 2u);
    // One context per ENI, with 8 buckets of 2 counters each, so 16 values per read. ENI 0 still
    // has both counters after its second registration named only one.
    for (const auto& kv : ctx->m_bulkMeterContexts) {
        EXPECT_EQ(kv.second.objectKeys.size(), 8u);
        EXPECT_EQ(kv.second.counterIds.size(), 2u);
    }

    setBucket(a, 3, SAI_METER_BUCKET_ENTRY_STAT_OUTBOUND_BYTES, 5);
    setBucket(b, 7, SAI_METER_BUCKET_ENTRY_STAT_INBOUND_BYTES, 9);
    // Counted from here, because adding the first ENI makes a bulk call of its own to check for
    // support.
    const uint64_t before = calls(Op::BulkGetStats, kMeter);
    poll(*ctx);
    EXPECT_EQ(calls(Op::BulkGetStats, kMeter) - before, 2u);
    EXPECT_EQ(m_db->keys("COUNTERS:*").size(), 2u) << "all-zero buckets are not written";
    // One counter above zero is enough for the whole bucket to be written, its zero included.
    EXPECT_EQ(m_db->hgetallOrdered(bucketKey(a, 3)),
              (std::vector<vobs::FieldValueTuple>{{"SAI_METER_BUCKET_ENTRY_STAT_OUTBOUND_BYTES", "5"},
                                                  {"SAI_METER_BUCKET_ENTRY_STAT_INBOUND_BYTES", "0"}}));
    EXPECT_EQ(m_db->hgetall(bucketKey(b, 7))["SAI_METER_BUCKET_ENTRY_STAT_INBOUND_BYTES"], "9");

    // The plug-ins see every bucket of each ENI, meter classes in order.
    ctx->addPlugins({loadRecorder("m")});
    ctx->runPlugin(*m_db, {"2", "COUNTERS", "1000"});
    auto runs = pluginRuns();
    ASSERT_EQ(runs.size(), 2u);
    std::string keys;
    // Keys reach the script without the table name: substr(9) cuts the nine characters of
    // "COUNTERS:".
    for (uint32_t c = 0; c < 8; c++) keys += (c ? "," : "") + bucketKey(a, c).substr(9);
    EXPECT_EQ(runs[0], "m|" + keys + "|2,COUNTERS,1000,''");

    // Removal deletes every bucket hash of that ENI, also the unwritten ones.
    for (uint32_t c = 0; c < 8; c++) m_db->hset(bucketKey(a, c), "x", "1");
    ctx->removeObject(eniVid(0));
    // This ENI was not registered; its removal must leave the other one alone.
    ctx->removeObject(eniVid(5));
    for (uint32_t c = 0; c < 8; c++) EXPECT_FALSE(m_db->exists(bucketKey(a, c))) << c;
    EXPECT_TRUE(m_db->exists(bucketKey(b, 7)));
    EXPECT_TRUE(ctx->hasObject());
}

TEST_F(MeterContextTest, AnEniRefusedForBulkLeavesTheNextOneAccepted) {
    zuvex::testing::SyslogCapture log;
    m_profile["SAI_METER_BUCKETS_PER_ENI"] = "4";
    const sai_object_id_t a = createEni(), b = createEni();
    auto ctx = meterContext();
    // The support check is itself a bulk read, so the error set here hits the check for the first
    // ENI. Only that ENI is refused. The check is not repeated, and the next ENI is taken without
    // a call.
    saistub::failNextCall(Op::BulkGetStats, kMeter, SAI_STATUS_NOT_SUPPORTED);
    ctx->addObject(eniVid(0), a, kMeterCounters, "");
    EXPECT_FALSE(ctx->hasObject());
    const uint64_t before = calls(Op::BulkGetStats, kMeter);
    ctx->addObject(eniVid(1), b, kMeterCounters, "");
    EXPECT_EQ(calls(Op::BulkGetStats, kMeter), before) << "no second check";
    ASSERT_EQ(ctx->m_bulkMeterContexts.size(), 1u);
    EXPECT_EQ(ctx->m_bulkMeterContexts.begin()->first, eniVid(1));
    EXPECT_EQ(countLines(log, "does not have bulk get support for Drox meter counters"), 1u);

    // A failed bulk read costs that ENI's writes for one poll.
    setBucket(b, 1, SAI_METER_BUCKET_ENTRY_STAT_INBOUND_BYTES, 3);
    // The error is used up by one call, so the second poll reads normally and writes the value
    // without a new registration.
    saistub::failNextCall(Op::BulkGetStats, kMeter, SAI_STATUS_FAILURE);
    poll(*ctx);
    EXPECT_TRUE(m_db->keys("COUNTERS:*").empty());
    poll(*ctx);
    EXPECT_EQ(m_db->hgetall(bucketKey(b, 1))["SAI_METER_BUCKET_ENTRY_STAT_INBOUND_BYTES"], "3");
}

TEST_F(MeterContextTest, ASwitchWithoutMeterBucketsRefusesEveryEniWithOneNotice) {
    zuvex::testing::SyslogCapture log;
    const sai_object_id_t a = createEni(), b = createEni();
    auto ctx = meterContext();
    // The profile has no number of buckets in this test, so both ENIs are refused, and the second
    // refusal adds no further notice.
    ctx->addObject(eniVid(0), a, kMeterCounters, "");
    ctx->addObject(eniVid(1), b, kMeterCounters, "");
    EXPECT_FALSE(ctx->hasObject());
    EXPECT_EQ(countLines(log, "No meter buckets supported per ENI"), 1u);
}

TEST_F(MeterContextTest, AGroupPollsTheBucketsOfAnEniRegisteredWithItsField) {
    m_profile["SAI_METER_BUCKETS_PER_ENI"] = "2";
    const sai_object_id_t a = createEni();
    setBucket(a, 1, SAI_METER_BUCKET_ENTRY_STAT_OUTBOUND_BYTES, 42);
    // A vendor that cannot read and clear these in bulk: a bulk
    // read-and-clear would write nothing.
    for (auto stat : {SAI_METER_BUCKET_ENTRY_STAT_OUTBOUND_BYTES, SAI_METER_BUCKET_ENTRY_STAT_INBOUND_BYTES})
        saistub::setStatModes(kMeter, stat, SAI_STATS_MODE_READ | SAI_STATS_MODE_BULK_READ);
    auto g = group("ENI_STAT");
    g->addCounter(eniVid(0), a, {{"DROX_METER_COUNTER_ID_LIST", kMeterCounters[0] + "," + kMeterCounters[1]}});
    // The group's read-and-clear does not reach this context.
    g->addCounterPlugin(
        {{"POLL_INTERVAL", "20"}, {"STATS_MODE", "STATS_MODE_READ_AND_CLEAR"}, {"FLEX_COUNTER_STATUS", "enable"}});
    EXPECT_TRUE(await([&] {
        auto v = m_db->hget(bucketKey(a, 1), "SAI_METER_BUCKET_ENTRY_STAT_OUTBOUND_BYTES");
        return v && *v == "42";
    }));
    // The group still polls at this point, so the hash stays away only if no later poll writes for
    // the removed ENI.
    g->removeCounter(eniVid(0));
    EXPECT_FALSE(m_db->exists(bucketKey(a, 1)));
}

}  // namespace
}  // namespace vexord_test
