// Registration of one object: supported counters per flag combination, the
// verifying read, the bulk trial, buffer pools with their own stats mode,
// re-registration and removal.
#include "counter_fixture.h"

#include <functional>

using namespace vexord_test;
using saistub::Op;

namespace {

// Registers ports, queues and buffer pools in counter contexts over a stub SAI and checks which
// counters were accepted, how they will be read and how many vendor calls that took.
// registration() gives the result as text: "default:" for a bulk context, "single:" for an object
// read by its own calls, empty for none. A request passes name parsing, the search for supported
// counters, an optional verifying read and then the bulk trial; a failure before the trial keeps
// an earlier registration. Call counts and armed failures live in the stub, so the port tables
// reset them for each case.
constexpr auto A = SAI_PORT_STAT_IF_IN_OCTETS;    // every mode
constexpr auto B = SAI_PORT_STAT_IF_IN_ERRORS;    // plain and bulk read, no clear
constexpr auto C = SAI_PORT_STAT_IF_OUT_OCTETS;   // not on this ASIC
constexpr auto D = SAI_PORT_STAT_IF_IN_DISCARDS;  // every mode

class RegistrationTest : public CountersTest {
protected:
    // B can be read but not cleared, so a read-and-clear group must drop it; C has no mode at all
    // and is refused in either group mode. A and D are left alone.
    void limitPortCounters() {
        saistub::setStatModes(SAI_OBJECT_TYPE_PORT, B, SAI_STATS_MODE_READ | SAI_STATS_MODE_BULK_READ);
        saistub::setStatModes(SAI_OBJECT_TYPE_PORT, C, 0);
    }
};

// The base's own setters, as contexts that keep them (meter buckets) see them.
class PlainContext : public vexord::BaseCounterContext {
public:
    using BaseCounterContext::BaseCounterContext;
    // The overrides do nothing, so what the test sees on this class comes from the base
    // constructor and setters alone.
    void addObject(sai_object_id_t, sai_object_id_t, const std::vector<std::string>&, const std::string&) override {}
    void bulkAddObject(const std::vector<sai_object_id_t>&, const std::vector<sai_object_id_t>&,
                       const std::vector<std::string>&, const std::string&) override {}
    void removeObject(sai_object_id_t) override {}
    void collectData(vobs::Table&) override {}
    void runPlugin(vobs::DBConnector&, const std::vector<std::string>&) override {}
    bool hasObject() const override { return false; }
};

TEST_F(RegistrationTest, NewContextsStartWithTheQueryFlagOnly) {
    zuvex::testing::SyslogCapture log;
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_DEBUG);
    std::shared_ptr<vexord::BaseCounterContext> base = std::make_shared<PlainContext>("DROX Meter Bucket Counter", "G");
    auto ctx = portContext();
    for (vexord::BaseCounterContext* c : {base.get(), static_cast<vexord::BaseCounterContext*>(ctx.get())}) {
        EXPECT_TRUE(c->m_useStatsCapabilityQuery);
        EXPECT_FALSE(c->m_alwaysCheckSupportedCounters || c->m_useStatsExt || c->m_verifyCountersReadable ||
                     c->m_noDoubleCheckBulkCapability || c->m_keepSupportedCountersOnRecheck);
        EXPECT_EQ(c->m_defaultBulkChunkSize, 0u);
        EXPECT_TRUE(c->m_plugins.empty());
        EXPECT_TRUE(c->m_bulkChunkSizePerPrefixConfig.empty());
    }
    EXPECT_EQ(ctx->m_switchId, SAI_NULL_OBJECT_ID);
    EXPECT_FALSE(ctx->hasObject());
    base->setBulkChunkSize(5);
    // The second call wins in both pairs: chunk size 5 becomes 6, and "A:1" is replaced by "B:2",
    // not joined with it.
    base->setBulkChunkSize(6);
    base->setBulkChunkSizePerPrefix("A:1");
    base->setBulkChunkSizePerPrefix("B:2");
    EXPECT_EQ(base->m_defaultBulkChunkSize, 6u);
    EXPECT_EQ(base->m_bulkChunkSizePerPrefixConfig, "B:2");
    EXPECT_EQ(loggedLines(log).size(), 1u) << "the base setters log nothing";
    base->setNoDoubleCheckBulkCapability(true);
    base->setNoDoubleCheckBulkCapability(false);
    EXPECT_FALSE(base->m_noDoubleCheckBulkCapability);
}

TEST_F(RegistrationTest, SupportedCounterSearchPerFlags) {
    // setup: "query" (capability query first), "always" (search again per
    // object), "keep" (keep what earlier searches found), "clear" (group in
    // read-and-clear mode), "fail" (the first capability query fails).
    struct Case {
        // The words are matched as substrings. "probe" sets no flag; it marks cases without the
        // query, in which each requested counter is tried by one GetStats call.
        std::string setup;
        std::string first, second;  // registrations of the two objects
        uint64_t queries, probes;
        std::vector<_sai_port_stat_t> supported, unsupported;
    };
    const std::string ab = "default:IF_IN_OCTETS,IF_IN_ERRORS", a = "default:IF_IN_OCTETS",
                      d = "default:IF_IN_DISCARDS";
    // In the probing cases the first object asks for A, B and C, which costs three reads. Without
    // "always" the second object starts no new search, so D stays unknown and nothing is
    // registered. With "always" D costs a fourth read, and the new result {D} replaces {A, B}
    // unless "keep" merges them. A working query reports D in the first search already, so the
    // second object needs none.
    const std::vector<Case> cases = {
        {"query", ab, d, 2, 0, {A, B, D}, {C}},
        {"probe", ab, "", 0, 3, {A, B}, {C, D}},
        {"probe always", ab, d, 0, 4, {D}, {A, B, C}},
        {"probe always keep", ab, d, 0, 4, {A, B, D}, {C}},
        {"query fail", ab, "", 1, 3, {A, B}, {C, D}},
        {"query clear", a, d, 2, 0, {A, D}, {B, C}},
        {"probe always clear", a, d, 0, 4, {D}, {A, B, C}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.setup);
        auto has = [&tc](const char* word) { return tc.setup.find(word) != std::string::npos; };
        saistub::resetControl();
        limitPortCounters();
        // Set before portContext(), since the context takes its stats mode when it is made. In
        // read-and-clear mode B falls out of the first request.
        m_statsMode = has("clear") ? SAI_STATS_MODE_READ_AND_CLEAR : SAI_STATS_MODE_READ;
        auto ctx = portContext();
        ctx->m_alwaysCheckSupportedCounters = has("always");
        ctx->m_useStatsCapabilityQuery = has("query");
        ctx->m_keepSupportedCountersOnRecheck = has("keep");
        if (has("fail")) saistub::failNextCall(Op::QueryStatsCapability, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE);

        ctx->addObject(vid(0), m_ports[0], names<_sai_port_stat_t>({A, B, C}), "");
        ctx->addObject(vid(1), m_ports[1], names<_sai_port_stat_t>({D}), "");

        EXPECT_EQ(registration(*ctx, vid(0)), tc.first);
        EXPECT_EQ(registration(*ctx, vid(1)), tc.second);
        EXPECT_EQ(calls(Op::QueryStatsCapability), tc.queries);
        EXPECT_EQ(calls(Op::GetStats), tc.probes);
        for (auto id : tc.supported) EXPECT_TRUE(ctx->isCounterSupported(id)) << vexord::serializeStat(id);
        for (auto id : tc.unsupported) EXPECT_FALSE(ctx->isCounterSupported(id)) << vexord::serializeStat(id);
        // The switch ID is looked up for the query only, and a failed query counts too: "query
        // fail" expects one query and a known switch.
        EXPECT_EQ(ctx->m_switchId, tc.queries > 0 ? m_switch : SAI_NULL_OBJECT_ID);
    }
}

// The request is {D, A}. A bulk context lists its counters sorted by ID, A before D, while single
// reads keep the request order, so the order in the text confirms the route. A vendor without bulk
// statistics still costs one bulk call, as it is the trial that finds out.
TEST_F(RegistrationTest, VerifyingReadAndBulkTrialChooseTheRoute) {
    struct Case {
        const char* name;
        std::function<void(PortContext&)> arrange;
        std::string expected;
        uint64_t bulkCalls;
    };
    const std::vector<Case> cases = {
        {"bulk trial passes", [](PortContext&) {}, "default:IF_IN_OCTETS,IF_IN_DISCARDS", 1},
        {"bulk trial fails: single calls in request order",
         [](PortContext&) { saistub::failNextCall(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE); },
         "single:IF_IN_DISCARDS,IF_IN_OCTETS", 1},
        {"vendor without bulk statistics", [](PortContext&) { saistub::withholdBulkStats(); },
         "single:IF_IN_DISCARDS,IF_IN_OCTETS", 1},
        {"no double check: bulk without a trial",
         [](PortContext& ctx) {
             ctx.setNoDoubleCheckBulkCapability(true);
             // Armed but never used: a trial would take this failure and end in "single:". The
             // result "default:" with zero bulk calls proves that none was made, and resetControl
             // drops the failure before the next case.
             saistub::failNextCall(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE);
         },
         "default:IF_IN_OCTETS,IF_IN_DISCARDS", 0},
        {"verifying read fails: not registered",
         [](PortContext& ctx) {
             ctx.m_verifyCountersReadable = true;
             // With the capability query on, no probing read comes before, so the next GetStats is
             // the verifying read. Its failure ends the registration before the bulk trial, hence
             // zero bulk calls.
             saistub::failNextCall(Op::GetStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE);
         },
         "", 0},
        {"verifying read passes", [](PortContext& ctx) { ctx.m_verifyCountersReadable = true; },
         "default:IF_IN_OCTETS,IF_IN_DISCARDS", 1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        saistub::resetControl();
        auto ctx = portContext();
        tc.arrange(*ctx);
        ctx->addObject(vid(0), m_ports[0], names<_sai_port_stat_t>({D, A}), "");
        EXPECT_EQ(registration(*ctx, vid(0)), tc.expected);
        EXPECT_EQ(calls(Op::BulkGetStats), tc.bulkCalls);
        EXPECT_EQ(ctx->hasObject(), !tc.expected.empty());
    }
}

TEST_F(RegistrationTest, AddingAgainReplacesUnlessTheNewRequestIsRefused) {
    limitPortCounters();
    zuvex::testing::SyslogCapture log;
    auto ctx = portContext();
    ctx->m_alwaysCheckSupportedCounters = true;
    ctx->addObject(vid(0), m_ports[0], names<_sai_port_stat_t>({A, B}), "");
    ctx->addObject(vid(1), m_ports[1], names<_sai_port_stat_t>({A, B}), "");
    ASSERT_EQ(registration(*ctx, vid(0)), "default:IF_IN_OCTETS,IF_IN_ERRORS");

    ctx->addObject(vid(0), m_ports[0], names<_sai_port_stat_t>({D}), "");
    EXPECT_EQ(registration(*ctx, vid(0)), "default:IF_IN_DISCARDS");
    // Both objects were registered with {A, B}. Moving vid(0) to {D} must take it out of that bulk
    // context, or a poll would still read it with its old counters.
    EXPECT_EQ(ctx->m_bulkContexts.begin()->second->objectVids, std::vector<sai_object_id_t>{vid(1)});

    ctx->addObject(vid(0), m_ports[0], names<_sai_port_stat_t>({C}), "");
    EXPECT_EQ(registration(*ctx, vid(0)), "default:IF_IN_DISCARDS") << "nothing supported: the old one stays";
    EXPECT_NE(log.waitFor(":- addObject: Port Counter " + key(m_ports[0]) + " does not has supported counters"), "");

    ctx->m_verifyCountersReadable = true;
    saistub::failNextCall(Op::GetStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE);
    ctx->addObject(vid(0), m_ports[0], names<_sai_port_stat_t>({A}), "");
    EXPECT_EQ(registration(*ctx, vid(0)), "default:IF_IN_DISCARDS") << "unreadable: the old one stays";
    EXPECT_NE(log.waitFor(":- addObject: Port Counter RID " + key(m_ports[0]) + " can't provide the statistic"), "");
}

TEST_F(RegistrationTest, BadNamesLeaveTheContextAsItWas) {
    auto ctx = portContext();
    ctx->addObject(vid(0), m_ports[0], names<_sai_port_stat_t>({A}), "");
    // Counted after the first registration, which makes calls of its own. The equal sum further
    // down shows that names are parsed before the vendor is asked anything.
    const uint64_t before = calls(Op::GetStats) + calls(Op::QueryStatsCapability) + calls(Op::BulkGetStats);
    // One bad name refuses the whole request, even after a good one. Names are matched exactly: a
    // blank in front, an empty name or a name from the queue enum does not pass.
    const std::vector<std::vector<std::string>> bad = {
        {"SAI_PORT_STAT_IF_IN_OCTETS", "SAI_PORT_STAT_NO_SUCH"},
        {"SAI_PORT_STAT_IF_IN_OCTETS", ""},
        {"SAI_QUEUE_STAT_PACKETS"},
        {" SAI_PORT_STAT_IF_IN_OCTETS"},
    };
    for (const auto& request : bad) {
        EXPECT_ANY_THROW(ctx->addObject(vid(0), m_ports[0], request, ""));
        EXPECT_ANY_THROW(ctx->bulkAddObject({vid(1)}, {m_ports[1]}, request, ""));
    }
    EXPECT_EQ(registration(*ctx, vid(0)), "default:IF_IN_OCTETS");
    EXPECT_EQ(registration(*ctx, vid(1)), "");
    EXPECT_EQ(calls(Op::GetStats) + calls(Op::QueryStatsCapability) + calls(Op::BulkGetStats), before);

    ctx->addObject(vid(2), m_ports[2], names<_sai_port_stat_t>({D, A, D}), "");
    EXPECT_EQ(registration(*ctx, vid(2)), "default:IF_IN_OCTETS,IF_IN_DISCARDS,IF_IN_DISCARDS")
        << "a name given twice is read twice";
    ctx->addObject(vid(3), m_ports[3], {}, "");
    EXPECT_EQ(registration(*ctx, vid(3)), "");
}

TEST_F(RegistrationTest, AttributeEnumsRegisterNoStatistics) {
    auto ctx = make<vexord::CounterContext<_sai_queue_attr_t>>("Queue Attribute", SAI_OBJECT_TYPE_QUEUE);
    auto queue = getList(SAI_OBJECT_TYPE_PORT, m_ports[0], SAI_PORT_ATTR_QOS_QUEUE_LIST)[0];
    // The name is a real queue attribute but no statistic, so both ways of adding throw; with an
    // empty list neither does, and still nothing is registered.
    EXPECT_ANY_THROW(ctx->addObject(vid(0), queue, {"SAI_QUEUE_ATTR_TYPE"}, ""));
    EXPECT_ANY_THROW(ctx->bulkAddObject({vid(0)}, {queue}, {"SAI_QUEUE_ATTR_TYPE"}, ""));
    ctx->addObject(vid(0), queue, {}, "");
    ctx->bulkAddObject({vid(0)}, {queue}, {}, "");
    EXPECT_FALSE(ctx->hasObject());
}

class BufferPoolTest : public CountersTest {
protected:
    using PoolContext = vexord::CounterContext<_sai_buffer_pool_stat_t>;

    sai_object_id_t createPool() {
        sai_attribute_t attrs[2] = {};
        attrs[0].id = SAI_BUFFER_POOL_ATTR_TYPE;
        attrs[0].value.s32 = SAI_BUFFER_POOL_TYPE_INGRESS;
        attrs[1].id = SAI_BUFFER_POOL_ATTR_SIZE;
        attrs[1].value.u64 = 1 << 20;
        sai_object_id_t pool = SAI_NULL_OBJECT_ID;
        // EXPECT is used because gtest's ASSERT returns without a value and fits only void
        // functions.
        EXPECT_EQ(m_sai->create(SAI_OBJECT_TYPE_BUFFER_POOL, &pool, m_switch, 2, attrs), SAI_STATUS_SUCCESS);
        return pool;
    }
};

// A poll clears when the group or the object asks for it; only READ in both keeps the counter. The
// text is compared exactly, so wrong case, a leading blank or an empty text falls back to
// READ_AND_CLEAR with a warning.
TEST_F(BufferPoolTest, StatsModeTextAndGroupModeDecideWhetherAPollClears) {
    constexpr auto stat = SAI_BUFFER_POOL_STAT_CURR_OCCUPANCY_BYTES;
    struct Case {
        std::string text;
        sai_stats_mode_t group;
        sai_stats_mode_t object;
        bool clears;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"STATS_MODE_READ", SAI_STATS_MODE_READ, SAI_STATS_MODE_READ, false, false},
        {"STATS_MODE_READ", SAI_STATS_MODE_READ_AND_CLEAR, SAI_STATS_MODE_READ, true, false},
        {"STATS_MODE_READ_AND_CLEAR", SAI_STATS_MODE_READ, SAI_STATS_MODE_READ_AND_CLEAR, true, false},
        {"STATS_MODE_READ_AND_CLEAR", SAI_STATS_MODE_READ_AND_CLEAR, SAI_STATS_MODE_READ_AND_CLEAR, true, false},
        {"", SAI_STATS_MODE_READ, SAI_STATS_MODE_READ_AND_CLEAR, true, true},
        {"stats_mode_read", SAI_STATS_MODE_READ, SAI_STATS_MODE_READ_AND_CLEAR, true, true},
        {" STATS_MODE_READ", SAI_STATS_MODE_READ, SAI_STATS_MODE_READ_AND_CLEAR, true, true},
        {"%s%n", SAI_STATS_MODE_READ, SAI_STATS_MODE_READ_AND_CLEAR, true, true},
    };
    zuvex::testing::SyslogCapture log;
    sai_object_id_t pool = createPool();
    for (const auto& tc : cases) {
        SCOPED_TRACE("\"" + tc.text + "\" in group mode " + std::to_string(tc.group));
        log.clear();
        m_statsMode = tc.group;
        auto ctx = make<PoolContext>("Buffer Pool Counter", SAI_OBJECT_TYPE_BUFFER_POOL);
        ctx->m_alwaysCheckSupportedCounters = true;
        setCounter(SAI_OBJECT_TYPE_BUFFER_POOL, pool, stat, 42);
        ctx->addObject(vid(0), pool, {"SAI_BUFFER_POOL_STAT_CURR_OCCUPANCY_BYTES"}, tc.text);
        ASSERT_EQ(registration(*ctx, vid(0)), "single:CURR_OCCUPANCY_BYTES");
        EXPECT_EQ(ctx->m_objectCounterIds.at(vid(0))->getStatsMode(), tc.object);
        EXPECT_EQ(calls(Op::BulkGetStats), 0u) << "a buffer pool never tries bulk";

        // Set again because registration may have read the counter, which in a clearing mode would
        // leave 0 for the poll.
        setCounter(SAI_OBJECT_TYPE_BUFFER_POOL, pool, stat, 42);
        poll(*ctx);
        // Redis gets 42 either way, since a clearing read returns the value from before the clear;
        // the difference shows only in the vendor's counter.
        EXPECT_EQ(counters(vid(0))["SAI_BUFFER_POOL_STAT_CURR_OCCUPANCY_BYTES"], "42");
        EXPECT_EQ(vendorCounter(SAI_OBJECT_TYPE_BUFFER_POOL, pool, stat), tc.clears ? 0u : 42u);
        // The text is expected unchanged in the log, so "%s%n" has to be treated as data and not
        // as a format string.
        std::string warning =
            ":- addObject: Stats mode " + tc.text + " not supported for flex counter. Using STATS_MODE_READ_AND_CLEAR";
        if (tc.warns) {
            EXPECT_NE(log.waitFor(warning), "");
        }
    }
}

TEST_F(BufferPoolTest, BulkAddRegistersEachPoolSingly) {
    zuvex::testing::SyslogCapture log;
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);
    std::vector<sai_object_id_t> pools = {createPool(), createPool(), createPool()};
    auto ctx = make<PoolContext>("Buffer Pool Counter", SAI_OBJECT_TYPE_BUFFER_POOL);
    // VIDs and RIDs pair by position. The VIDs are given out of order so that pairing after
    // sorting would show: vid(2) goes with pools[0], vid(1) with pools[2].
    ctx->bulkAddObject({vid(2), vid(0), vid(1)}, pools, {"SAI_BUFFER_POOL_STAT_WATERMARK_BYTES"}, "STATS_MODE_READ");
    EXPECT_NE(log.waitFor(":- bulkAddObject: Counter group Buffer Pool Counter GROUP does not support bulk. Fallback "
                          "to single call"),
              "");
    ASSERT_EQ(ctx->m_objectCounterIds.size(), 3u);
    EXPECT_EQ(ctx->m_objectCounterIds.at(vid(2))->rid, pools[0]);
    EXPECT_EQ(ctx->m_objectCounterIds.at(vid(1))->rid, pools[2]);
    EXPECT_TRUE(ctx->m_bulkContexts.empty());
}

TEST_F(RegistrationTest, RemovalTakesTheObjectOutEverywhereAndLogsOnlyTheUnknown) {
    zuvex::testing::SyslogCapture log;
    auto ctx = portContext();
    EXPECT_FALSE(ctx->hasObject());
    ctx->addObject(vid(0), m_ports[0], names<_sai_port_stat_t>({A}), "");
    // The failed trial sends vid(1) to single reads while vid(0) stays in bulk, so the two
    // removals cover both routes.
    saistub::failNextCall(Op::BulkGetStats, SAI_OBJECT_TYPE_PORT, SAI_STATUS_FAILURE);
    ctx->addObject(vid(1), m_ports[1], names<_sai_port_stat_t>({A}), "");
    ASSERT_EQ(registration(*ctx, vid(1)), "single:IF_IN_OCTETS");

    ctx->removeObject(vid(1));
    ctx->removeObject(vid(0));
    EXPECT_FALSE(ctx->hasObject());
    EXPECT_TRUE(ctx->m_bulkContexts.empty()) << "an emptied bulk context goes";
    ctx->removeObject(vid(7), false);
    ctx->removeObject(vid(8));
    // vid(8) is removed last and its line awaited, so the count below is taken after the silent
    // removals too.
    std::string line = log.waitFor("Trying to remove nonexisting");
    EXPECT_NE(line.find(":- removeObject: Trying to remove nonexisting SAI_OBJECT_TYPE_PORT " + key(vid(8))),
              std::string::npos)
        << line;
    EXPECT_EQ(countLines(log, ":- removeObject:"), 1u) << "known VIDs and logMissing false are silent";
}

}  // namespace
