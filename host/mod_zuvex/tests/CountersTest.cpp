// Counter polls: what "update_nio" reads and accumulates, and when it does
// nothing; the rewriting of interface numbers in samples.
#include "ZuvexFixture.h"

namespace zuvex::sflow::testing {
namespace {

// Adds a synchronous poll to the seeded database, so that a test can write counters, poll once and
// look at the accumulated result.
class CountersTest : public SeededTest {
protected:
    // The count taken before the request tells a new accumulation from older ones. The result is
    // nullptr if none arrives in time. The pointer refers to an element of the host's record,
    // which may move when more are added, so fetch it again after each poll.
    const trellid::Accumulation* poll(const std::string& device) {
        size_t n = host->rec().accumulations.size();
        host->updateNio(host->adaptor(device));
        if (!host->pumpUntil([&] { return host->rec().accumulations.size() > n; }, 2000)) return nullptr;
        return &host->rec().accumulations.back();
    }
};

TEST_F(CountersTest, FieldsAreKeptAtTheirWidths) {
    start();
    // Octets keep 64 bits, while packet counts keep their low 32: 4294967297 is 2^32 + 1 and is
    // read as 1, and 8589934593 is 2^33 + 1 and also gives 1. A leading 0x or 0 selects the base,
    // so "0x10" is 16 and "012" is 10. "12abc" stops at 12, "-5" and a bare "0x" give 0, and an
    // overlong number becomes UINT64_MAX.
    cli->hset(COUNTERS_DB, "COUNTERS:oid:0x1000000000001",
              {{"SAI_PORT_STAT_IF_IN_OCTETS", "4294967296"},
               {"SAI_PORT_STAT_IF_IN_UCAST_PKTS", "4294967297"},
               {"SAI_PORT_STAT_IF_IN_MULTICAST_PKTS", "4294967296"},
               {"SAI_PORT_STAT_IF_OUT_BROADCAST_PKTS", "0x10"},
               {"SAI_PORT_STAT_IF_IN_ERRORS", "012"},
               {"SAI_PORT_STAT_IF_IN_DISCARDS", "12abc"},
               {"SAI_PORT_STAT_IF_OUT_DISCARDS", "-5"},
               {"SAI_PORT_STAT_IF_OUT_OCTETS", "123456789012345678901234567890"},
               {"SAI_PORT_STAT_IF_OUT_UCAST_PKTS", "7"},
               {"SAI_PORT_STAT_IF_OUT_ERRORS", "0x"},
               {"SAI_PORT_STAT_IF_IN_UNKNOWN_PROTOS", "5"},
               {"SAI_PORT_STAT_IF_OUT_MULTICAST_PKTS", "8589934593"},
               {"SAI_PORT_STAT_IF_IN_BROADCAST_PKTS", "3"},
               {"SAI_PORT_STAT_IF_HC_IN_OCTETS_UNUSED", "99"}});
    // The poll also re-reads the port's speed.
    cli->hset(APPL_DB, "PORT_TABLE:Ethernet0", {{"speed", "40000"}});
    // Moving the clock makes the last_update check below mean something: the time must come from
    // this poll and not from startup.
    host->setClock(host->clock() + 17);
    auto* a = poll("Ethernet0");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->device, "Ethernet0");
    ASSERT_TRUE(a->withCounters);
    EXPECT_EQ(a->ctrs.bytes_in, 4294967296u);
    EXPECT_EQ(a->ctrs.pkts_in, 1u);
    EXPECT_EQ(a->ctrs.errs_in, 10u);
    EXPECT_EQ(a->ctrs.drops_in, 12u);
    EXPECT_EQ(a->ctrs.bytes_out, UINT64_MAX);
    EXPECT_EQ(a->ctrs.pkts_out, 7u);
    EXPECT_EQ(a->ctrs.errs_out, 0u);
    EXPECT_EQ(a->ctrs.drops_out, 0u);
    EXPECT_EQ(a->et.mcasts_in, 0u);
    EXPECT_EQ(a->et.mcasts_out, 1u);
    EXPECT_EQ(a->et.bcasts_in, 3u);
    EXPECT_EQ(a->et.bcasts_out, 16u);
    EXPECT_EQ(a->et.unknown_in, 5u);
    EXPECT_EQ(a->et.operStatus, 1u);
    EXPECT_EQ(a->et.adminStatus, 1u);
    TRAdaptor* ad = host->adaptor("Ethernet0");
    EXPECT_EQ(ad->nio->et_present, 0x7Fu);
    EXPECT_EQ(ad->nio->last_update, host->clock());
    // Outstanding replies are handled before the speed is read. The database value counts
    // megabits, so 40000 becomes 40000000000, which no longer fits in 32 bits.
    host->pumpQuiet();
    EXPECT_EQ(ad->ifSpeed, 40000000000u);
}

TEST_F(CountersTest, NumbersSaturateExactlyPastSixtyFourBits) {
    start();
    // The largest count in each base is kept; one more saturates.
    cli->hset(COUNTERS_DB, "COUNTERS:oid:0x1000000000001",
              {{"SAI_PORT_STAT_IF_IN_OCTETS", "18446744073709551614"},
               {"SAI_PORT_STAT_IF_OUT_OCTETS", "18446744073709551616"}});
    auto* a = poll("Ethernet0");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ctrs.bytes_in, UINT64_MAX - 1);
    EXPECT_EQ(a->ctrs.bytes_out, UINT64_MAX);
    cli->hset(COUNTERS_DB, "COUNTERS:oid:0x1000000000001",
              {{"SAI_PORT_STAT_IF_IN_OCTETS", "0xFFFFFFFFFFFFFFFE"},
               {"SAI_PORT_STAT_IF_OUT_OCTETS", "01777777777777777777777"},
               {"SAI_PORT_STAT_IF_IN_UCAST_PKTS", "0x10000000000000000"}});
    a = poll("Ethernet0");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ctrs.bytes_in, UINT64_MAX - 1);
    EXPECT_EQ(a->ctrs.bytes_out, UINT64_MAX);
    // Saturation comes before narrowing: 2^64 first becomes UINT64_MAX, whose low 32 bits are all
    // ones. Had it wrapped, the result would be 0.
    EXPECT_EQ(a->ctrs.pkts_in, 0xFFFFFFFFu);
}

TEST_F(CountersTest, DecimalTextIsReadUpToItsFirstOtherCharacter) {
    start();
    // 9999999999999999999 is above the signed 64-bit maximum, so it shows that the value is
    // handled as unsigned throughout. Empty text counts as 0, and "7 8" ends at the blank.
    cli->hset(COUNTERS_DB, "COUNTERS:oid:0x1000000000001",
              {{"SAI_PORT_STAT_IF_IN_OCTETS", "9999999999999999999"},
               {"SAI_PORT_STAT_IF_OUT_OCTETS", "18446744073709551615"},
               {"SAI_PORT_STAT_IF_IN_UCAST_PKTS", "12abc"},
               {"SAI_PORT_STAT_IF_OUT_UCAST_PKTS", ""},
               {"SAI_PORT_STAT_IF_IN_ERRORS", "7 8"}});
    auto* a = poll("Ethernet0");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ctrs.bytes_in, 9999999999999999999u);
    EXPECT_EQ(a->ctrs.bytes_out, UINT64_MAX);
    EXPECT_EQ(a->ctrs.pkts_in, 12u);
    EXPECT_EQ(a->ctrs.pkts_out, 0u);
    EXPECT_EQ(a->ctrs.errs_in, 7u);
    // Counts read eight digits at a time: a character next to the digits
    // ('/' and ':') stops the read wherever it falls, in the padded head or
    // a whole block.
    const std::pair<const char*, uint64_t> cases[] = {
        {"12345678", 12345678u},
        {"1234567890123", 1234567890123u},
        {"1234567/90123", 1234567u},
        {"12345:7890123", 12345u},
        {"9876543210987654", 9876543210987654u},
        {"98765432109876:4", 98765432109876u},
        {"1234567890123456789", 1234567890123456789u},
    };
    // Each text overwrites the same field and is polled afresh. In ASCII '/' comes just before '0'
    // and ':' just after '9', so a range check that is off by one would take them as digits:
    // "12345:7890123" has to give 12345.
    for (auto& [text, want] : cases) {
        cli->hset(COUNTERS_DB, "COUNTERS:oid:0x1000000000001", {{"SAI_PORT_STAT_IF_IN_OCTETS", text}});
        a = poll("Ethernet0");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->ctrs.bytes_in, want) << text;
    }
}

// A port whose counters OID changes is polled at its new entry.
TEST_F(CountersTest, ANewOidIsPolledAtItsOwnEntry) {
    start();
    // This poll shows that the port works under its old OID. The value 4242 exists only under the
    // new one, so finding it later proves the switch.
    ASSERT_NE(poll("Ethernet0"), nullptr);
    cli->hset(COUNTERS_DB, "COUNTERS:oid:0x1000000000099", {{"SAI_PORT_STAT_IF_IN_OCTETS", "4242"}});
    cli->hset(COUNTERS_DB, "COUNTERS_PORT_NAME_MAP", {{"Ethernet0", "oid:0x1000000000099"}});
    size_t mark = debugMark();
    // A single interface change may come at a moment when the module does not act on it, so it is
    // repeated until the port names are read again, at most 12 times. The mark keeps the read made
    // at startup from counting.
    for (int i = 0; i < 12 && !seen("zuvex db_getPortNames()", mark); i++) {
        host->intfsChanged();
        cycle();
    }
    // Seeing the query is not enough: its reply and the steps after it must be handled before the
    // new OID is used.
    cycles(6);
    auto* a = poll("Ethernet0");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ctrs.bytes_in, 4242u);
}

TEST_F(CountersTest, AnAbsentEntryIsAccumulatedAsZero) {
    start();
    // The test writes no counters for this port. The poll must still deliver an accumulation with
    // counters, all zero and both states down, instead of staying silent.
    auto* a = poll("Ethernet4");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->withCounters);
    EXPECT_EQ(a->ctrs.bytes_in, 0u);
    EXPECT_EQ(a->et.operStatus, 0u);
    EXPECT_EQ(a->et.adminStatus, 0u);
}

TEST_F(CountersTest, NothingBeforeTheMetadataStep) {
    loadModule();
    cycles(2);  // connected, not past GET_META
    // Both signs are checked: no poll is logged after the mark, and nothing has been accumulated
    // since the module was loaded.
    size_t mark = debugMark();
    host->updateNio(host->adaptor("Ethernet0"));
    host->pumpQuiet();
    EXPECT_FALSE(seen("pollCounters(", mark));
    EXPECT_TRUE(host->rec().accumulations.empty());
}

TEST_F(CountersTest, UnpolledAdaptorsAndMissingSettings) {
    TRAdaptor* lo = host->addAdaptor("Ethernet0lo", 1, TR_NIO_LOOPBACK);
    start();
    // The loopback adaptor and the null pointer must both be ignored without a crash. The final
    // check on accumulations covers these two calls as well as the one without settings.
    host->updateNio(lo);
    host->updateNio(nullptr);
    TRSettings* st = host->record()->settings;
    host->record()->settings = nullptr;
    size_t mark = debugMark();
    host->updateNio(host->adaptor("Ethernet0"));
    // The settings are missing only during the call itself. They are put back before the pump,
    // which runs the host again.
    host->record()->settings = st;
    host->pumpQuiet();
    EXPECT_FALSE(seen("pollCounters(adaptor=Ethernet0)", mark));
    EXPECT_TRUE(host->rec().accumulations.empty());
}

TEST_F(CountersTest, IntfReadClearsTheHostsReadBits) {
    start();
    TRAdaptor* ad = host->adaptor("Ethernet0");
    ad->nio->flags2 = 0xFF;
    host->intfRead(ad);
    // From 0xFF the bits 0x02, 0x40 and 0x80 remain, which is 0xC2, so the call cleared 0x3D and
    // left the others alone.
    EXPECT_EQ(ad->nio->flags2, 0x02 | 0x40 | 0x80);
}

// The first three numbers are interface numbers as the host knows them, and the wanted ones are
// what the sample must carry afterwards. Flags other than 0 mean that the source could not be
// resolved.
struct FlowCase {
    const char* name;
    uint32_t source, input, output;
    uint32_t wantInput, wantOutput, wantFlags;
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class FlowSampleTest : public CountersTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowSampleTest, InterfacesRewritten) {
    const FlowCase& tc = GetParam();
    start();
    TRFlowSample fs{tc.input, tc.output};
    TRSampler sampler{tc.source, 0, 0, nullptr};
    TRPendingSample ps{&fs, &sampler, 0};
    // Startup may have recorded aliases already. Clearing them lets the test demand exactly one
    // from this sample.
    host->rec().dsAliases.clear();
    host->flowSample(&ps);
    EXPECT_EQ(fs.input, tc.wantInput);
    EXPECT_EQ(fs.output, tc.wantOutput);
    EXPECT_EQ(ps.flags, tc.wantFlags);
    // An unknown source is flagged and gets no alias. A known one, interface 10, has alias 5 both
    // reported to the host and stored in the sampler.
    if (tc.wantFlags) {
        EXPECT_TRUE(host->rec().dsAliases.empty());
    } else {
        ASSERT_EQ(host->rec().dsAliases.size(), 1u);
        EXPECT_EQ(host->rec().dsAliases[0].kind, "sampler");
        EXPECT_EQ(sampler.dsAlias, 5u);
    }
}

constexpr uint32_t INTERNAL = TR_INTERNAL_INTERFACE;

// Interface 10 maps to 5 and 11 to 6. Zero, the internal interface and 0x80000002 pass unchanged,
// while an unknown number such as 999 becomes 0. With an unknown source neither field is touched:
// 11 and 10 stay as they were although both could be mapped.
INSTANTIATE_TEST_SUITE_P(Samples, FlowSampleTest,
                         ::testing::Values(FlowCase{"KnownInputInternalOutput", 10, 11, INTERNAL, 6, INTERNAL, 0},
                                           FlowCase{"ZeroInputKnownOutput", 10, 0, 10, 0, 5, 0},
                                           FlowCase{"InternalInputZeroOutput", 10, INTERNAL, 0, INTERNAL, 0, 0},
                                           FlowCase{"MultipleOutputsLeft", 10, 11, 0x80000002u, 6, 0x80000002u, 0},
                                           FlowCase{"UnknownInterfaces", 10, 999, 998, 0, 0, 0},
                                           FlowCase{"UnknownSource", 999, 11, 10, 11, 10, TR_FS_UNKNOWN_SOURCE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CountersTest, CounterSampleElementsRewritten) {
    start();
    // Zero initialisation matters here: lagNone keeps aggregate 0, and the null next pointer of
    // the last element ends the chain.
    TRCounterElement other{}, lagNone{}, lagUnknown{}, lag{}, generic{};
    generic.tag = TR_CS_GENERIC;
    generic.counterBlock.generic.ifIndex = 10;
    generic.next = &lag;
    lag.tag = TR_CS_LACP;
    lag.counterBlock.lacp.attachedAggID = 11;
    lag.next = &lagUnknown;
    lagUnknown.tag = TR_CS_LACP;
    lagUnknown.counterBlock.lacp.attachedAggID = 999;
    lagUnknown.next = &lagNone;
    lagNone.tag = TR_CS_LACP;
    lagNone.next = &other;
    // This element holds 10 in the same place as the generic one but has another tag. It must keep
    // its 10, so the rewrite goes by the tag and not by the content.
    other.tag = 2;
    other.counterBlock.generic.ifIndex = 10;
    TRCounterSample cs{&generic};
    TRPoller* poller = host->adaptor("Ethernet0")->nio->poller;
    TRPendingCSample ps{&cs, poller, 0};
    host->icsample(&ps);
    EXPECT_EQ(ps.flags, 0u);
    EXPECT_EQ(poller->dsAlias, 5u);
    EXPECT_EQ(generic.counterBlock.generic.ifIndex, 5u);
    EXPECT_EQ(lag.counterBlock.lacp.attachedAggID, 6u);
    EXPECT_EQ(lagUnknown.counterBlock.lacp.attachedAggID, 0u);
    EXPECT_EQ(lagNone.counterBlock.lacp.attachedAggID, 0u);
    EXPECT_EQ(other.counterBlock.generic.ifIndex, 10u);

    TRPoller unknown{999, 0, 0, nullptr};
    // The first pass turned this number into 5, so 10 is restored. It can then show that a sample
    // from an unknown source is flagged and its elements are left unconverted.
    generic.counterBlock.generic.ifIndex = 10;
    TRPendingCSample ps2{&cs, &unknown, 0};
    host->icsample(&ps2);
    EXPECT_EQ(ps2.flags, static_cast<uint32_t>(TR_CS_UNKNOWN_SOURCE));
    EXPECT_EQ(generic.counterBlock.generic.ifIndex, 10u);
}

}  // namespace
}  // namespace zuvex::sflow::testing
