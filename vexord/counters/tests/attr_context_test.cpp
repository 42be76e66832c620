// Attribute contexts: one get per object and poll, serialised values in
// "COUNTERS", re-registration and failed reads.
#include "AttrContext.h"
#include "counter_fixture.h"

using namespace vexord_test;
using saistub::Op;

namespace {

using QueueAttrContext = vexord::AttrContext<_sai_queue_attr_t, vexord::NoAttrData>;
using PgAttrContext = vexord::AttrContext<_sai_ingress_priority_group_attr_t, vexord::NoAttrData>;
using Hash = std::map<std::string, std::string>;

class AttrContextTest : public CountersTest {
protected:
    void SetUp() override {
        CountersTest::SetUp();
        queues = getList(SAI_OBJECT_TYPE_PORT, m_ports[0], SAI_PORT_ATTR_QOS_QUEUE_LIST);
        // The tests index queues 0 to 2. A fatal failure in SetUp keeps the test body from
        // running, so a short list cannot lead to an access past the end.
        ASSERT_GE(queues.size(), 3u);
        ctx = make<QueueAttrContext>("Queue Attribute", SAI_OBJECT_TYPE_QUEUE);
    }
    std::vector<sai_object_id_t> queues;
    std::shared_ptr<QueueAttrContext> ctx;
};

TEST_F(AttrContextTest, EachObjectIsReadWithOneGetIntoOneHash) {
    poll(*ctx);
    EXPECT_EQ(calls(Op::Get, SAI_OBJECT_TYPE_QUEUE), 0u) << "no object, no call";

    // Vids and rids pair by position, not by value: vid(2) gets queue 0, vid(0) queue 1 and vid(1)
    // queue 2. The index values "0" and "2" expected below follow from that pairing.
    ctx->bulkAddObject({vid(2), vid(0), vid(1)}, {queues[0], queues[1], queues[2]},
                       {"SAI_QUEUE_ATTR_INDEX", "SAI_QUEUE_ATTR_TYPE", "SAI_QUEUE_ATTR_INDEX"}, "");
    ASSERT_EQ(ctx->m_objectCounterIds.size(), 3u);
    EXPECT_EQ(ctx->m_objectCounterIds.at(vid(0))->rid, queues[1]);
    EXPECT_TRUE(ctx->m_bulkContexts.empty());
    poll(*ctx);
    // Three objects cost three gets although two attributes are listed for them, since one get
    // carries an object's whole list.
    EXPECT_EQ(calls(Op::Get, SAI_OBJECT_TYPE_QUEUE), 3u);
    EXPECT_EQ(counters(vid(2)),
              (Hash{{"SAI_QUEUE_ATTR_INDEX", "0"}, {"SAI_QUEUE_ATTR_TYPE", "SAI_QUEUE_TYPE_UNICAST"}}));
    EXPECT_EQ(counters(vid(1)),
              (Hash{{"SAI_QUEUE_ATTR_INDEX", "2"}, {"SAI_QUEUE_ATTR_TYPE", "SAI_QUEUE_TYPE_UNICAST"}}));

    auto pg = make<PgAttrContext>("Priority Group Attribute", SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP);
    auto pgs = getList(SAI_OBJECT_TYPE_PORT, m_ports[1], SAI_PORT_ATTR_INGRESS_PRIORITY_GROUP_LIST);
    ASSERT_GE(pgs.size(), 2u);
    pg->addObject(vid(7), pgs[1], {"SAI_INGRESS_PRIORITY_GROUP_ATTR_PORT"}, "");
    poll(*pg);
    // An attribute that holds an object id is written in the same text form that key() gives.
    EXPECT_EQ(counters(vid(7)), (Hash{{"SAI_INGRESS_PRIORITY_GROUP_ATTR_PORT", key(m_ports[1])}}));
}

TEST_F(AttrContextTest, AddingAgainReplacesTheListAndKeepsTheFirstRid) {
    ctx->addObject(vid(0), queues[1], {"SAI_QUEUE_ATTR_TYPE"}, "");
    // The second add changes the attribute list but not the rid, so the poll reads queue 1 and
    // writes index "1". A replaced rid would give "2", and a merged list would also write the
    // type.
    ctx->addObject(vid(0), queues[2], {"SAI_QUEUE_ATTR_INDEX"}, "");
    EXPECT_EQ(ctx->m_objectCounterIds.at(vid(0))->rid, queues[1]);
    poll(*ctx);
    EXPECT_EQ(counters(vid(0)), (Hash{{"SAI_QUEUE_ATTR_INDEX", "1"}}));

    // A valid name precedes the unknown one, so this also shows that a list is not taken over in
    // part: the old list with the index alone must survive the throw.
    EXPECT_ANY_THROW(ctx->addObject(vid(0), queues[1], {"SAI_QUEUE_ATTR_TYPE", "SAI_QUEUE_ATTR_NOPE"}, ""));
    EXPECT_ANY_THROW(ctx->addObject(vid(3), queues[1], {"SAI_PORT_STAT_IF_IN_OCTETS"}, ""));
    EXPECT_EQ(ctx->m_objectCounterIds.at(vid(0))->counterIds, std::vector<_sai_queue_attr_t>{SAI_QUEUE_ATTR_INDEX});
    EXPECT_EQ(ctx->m_objectCounterIds.count(vid(3)), 0u);

    // Attributes are read with single gets, so neither chunk setting may create a bulk context.
    ctx->setBulkChunkSizePerPrefix("SAI_QUEUE_ATTR:2");
    ctx->setBulkChunkSize(3);
    EXPECT_TRUE(ctx->m_bulkContexts.empty());
    ctx->removeObject(vid(0));
    EXPECT_FALSE(ctx->hasObject());
}

TEST_F(AttrContextTest, AFailedGetLeavesTheObjectsHashAsItWas) {
    zuvex::testing::SyslogCapture log;
    ctx->addObject(vid(0), queues[0], {"SAI_QUEUE_ATTR_INDEX"}, "");
    ctx->addObject(vid(1), queues[1], {"SAI_QUEUE_ATTR_INDEX"}, "");
    m_db->hset("COUNTERS:" + key(vid(0)), "SAI_QUEUE_ATTR_INDEX", "old");
    // The failure hits the first get of the poll, which is the one for vid(0). The "old" marker
    // shows that its hash is not touched, and vid(1) shows that the loop goes on after a failure.
    saistub::failNextCall(Op::Get, SAI_OBJECT_TYPE_QUEUE, SAI_STATUS_FAILURE);
    poll(*ctx);
    EXPECT_EQ(counters(vid(0)), (Hash{{"SAI_QUEUE_ATTR_INDEX", "old"}}));
    EXPECT_EQ(counters(vid(1)), (Hash{{"SAI_QUEUE_ATTR_INDEX", "1"}}));
    EXPECT_EQ(countLines(log, ":- collectData: Failed to get attr of SAI_OBJECT_TYPE_QUEUE 0x1000000000000: -1"), 1u);
    poll(*ctx);
    EXPECT_EQ(counters(vid(0)), (Hash{{"SAI_QUEUE_ATTR_INDEX", "0"}})) << "the next poll reads it again";
}

}  // namespace
