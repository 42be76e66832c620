// libsai services beside the object model: statistics, capability and
// availability queries, MDIO registers, FDB flush, discovery from the switch
// and the statuses of bad input.
#include "stub_fixture.h"

#include <arpa/inet.h>

#include <functional>
#include <map>
#include <set>

using namespace saistub_test;

namespace {

// Drives the stub through the SAI function tables and global queries, and plants what a client
// cannot set, such as counter values, capacities or injected failures, through the saistub control
// functions. The fixture makes one switch before a test starts and reads its port list, and the
// tests build on those two fields. Several tests run a working sequence first and then a table of
// named lambdas, so that a failing row prints its name. Counters, stat modes, capacities and
// profile values carry over from one statement to the next within a test, so steps and table rows
// cannot be reordered freely.
class ServicesTest : public StubTest {
protected:
    // The port list is an attribute of the switch, so the switch has to exist before the list is
    // read.
    void SetUp() override {
        StubTest::SetUp();
        sw = createSwitch();
        ports = getList(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_PORT_LIST);
    }

    sai_object_id_t sw = SAI_NULL_OBJECT_ID;
    // The statistics tests index up to ports[2], so the stub's switch must come with at least
    // three ports.
    std::vector<sai_object_id_t> ports;
};

TEST_F(ServicesTest, CountersReadClearAndReadAndClear) {
    const sai_stat_id_t ids[] = {SAI_PORT_STAT_IF_IN_OCTETS, SAI_PORT_STAT_IF_OUT_OCTETS};
    sai_object_meta_key_t key = saistub::objectKey(SAI_OBJECT_TYPE_PORT, ports[0]);
    // Setting replaces the value and adding raises it, so the first counter stands at 100 + 5 =
    // 105 while the second is set to 7.
    ASSERT_TRUE(saistub::setCounter(key, ids[0], 100));
    ASSERT_TRUE(saistub::addCounter(key, ids[0], 5));
    ASSERT_TRUE(saistub::setCounter(key, ids[1], 7));
    uint64_t c[2] = {};
    ASSERT_EQ(port_api->get_port_stats(ports[0], 2, ids, c), SAI_STATUS_SUCCESS);
    EXPECT_EQ(c[0], 105u);
    EXPECT_EQ(c[1], 7u);
    ASSERT_EQ(port_api->get_port_stats(ports[0], 2, ids, c), SAI_STATUS_SUCCESS);
    EXPECT_EQ(c[0], 105u) << "a plain read is cumulative";

    // Reading and clearing returns the value from before the clear, 105, and touches only the
    // counters named. The next read therefore finds 0 for the first and still 7 for the second.
    ASSERT_EQ(port_api->get_port_stats_ext(ports[0], 1, ids, SAI_STATS_MODE_READ_AND_CLEAR, c), SAI_STATUS_SUCCESS);
    EXPECT_EQ(c[0], 105u);
    ASSERT_EQ(port_api->get_port_stats_ext(ports[0], 2, ids, SAI_STATS_MODE_READ, c), SAI_STATUS_SUCCESS);
    EXPECT_EQ(c[0], 0u);
    EXPECT_EQ(c[1], 7u);
    // Passing the address of the second ID with a count of 1 clears the outbound counter alone.
    ASSERT_EQ(port_api->clear_port_stats(ports[0], 1, &ids[1]), SAI_STATUS_SUCCESS);
    ASSERT_EQ(port_api->get_port_stats(ports[0], 2, ids, c), SAI_STATUS_SUCCESS);
    EXPECT_EQ(c[1], 0u);

    // The lambdas capture by reference and run only in the loop below, so they share the ID array
    // and the result buffer with the code above.
    struct Bad {
        const char* what;
        std::function<sai_status_t()> call;
        sai_status_t expected;
    } bad[] = {
        {"null counters", [&] { return port_api->get_port_stats(ports[0], 1, ids, nullptr); },
         SAI_STATUS_INVALID_PARAMETER},
        {"null ids", [&] { return port_api->get_port_stats(ports[0], 1, nullptr, c); }, SAI_STATUS_INVALID_PARAMETER},
        {"no counters", [&] { return port_api->get_port_stats(ports[0], 0, ids, c); }, SAI_STATUS_INVALID_PARAMETER},
        {"counter of another type",
         [&] {
             // The ID needs a variable because the call takes a pointer to it. A counter the port
             // type lacks answers NOT_SUPPORTED, which is distinct from the INVALID_PARAMETER of a
             // malformed call.
             sai_stat_id_t q = 0x7fff;
             return port_api->get_port_stats(ports[0], 1, &q, c);
         },
         SAI_STATUS_NOT_SUPPORTED},
        {"unknown object", [&] { return port_api->get_port_stats(0x00010000deadbeefULL, 1, ids, c); },
         SAI_STATUS_INVALID_OBJECT_ID},
        {"not a port", [&] { return port_api->get_port_stats(sw, 1, ids, c); }, SAI_STATUS_INVALID_OBJECT_ID},
        {"bulk mode on a single read",
         [&] { return port_api->get_port_stats_ext(ports[0], 1, ids, SAI_STATS_MODE_BULK_READ, c); },
         SAI_STATUS_INVALID_PARAMETER},
    };
    for (auto& b : bad) EXPECT_EQ(b.call(), b.expected) << b.what;
    // The control function refuses an object that does not exist, so its result has to be checked
    // or a test could go on with a counter that was never set.
    EXPECT_FALSE(saistub::setCounter(saistub::objectKey(SAI_OBJECT_TYPE_PORT, 0x1234), ids[0], 1));
}

TEST_F(ServicesTest, BulkStatisticsReportPerObject) {
    const sai_stat_id_t ids[] = {SAI_PORT_STAT_IF_IN_OCTETS};
    // Each port gets its own value, 10, 20, 30 and so on, so a result written to the wrong slot
    // would show.
    for (size_t i = 0; i < ports.size(); i++)
        ASSERT_TRUE(saistub::setCounter(saistub::objectKey(SAI_OBJECT_TYPE_PORT, ports[i]), ids[0], 10 * (i + 1)));
    sai_object_key_t keys[3];
    keys[0].key.object_id = ports[0];
    keys[1].key.object_id = 0x1234;  // gone
    keys[2].key.object_id = ports[2];
    sai_status_t st[3];
    uint64_t c[3] = {};
    // One bad object makes the call as a whole answer FAILURE, yet the objects around it are still
    // read and cleared. Callers have to look at the status array to learn which ones worked. With
    // one counter per object, c[i] belongs to keys[i].
    EXPECT_EQ(sai_bulk_object_get_stats(SAI_NULL_OBJECT_ID, SAI_OBJECT_TYPE_PORT, 3, keys, 1, ids,
                                        SAI_STATS_MODE_BULK_READ_AND_CLEAR, st, c),
              SAI_STATUS_FAILURE);
    EXPECT_EQ(std::vector<sai_status_t>(st, st + 3),
              (std::vector<sai_status_t>{SAI_STATUS_SUCCESS, SAI_STATUS_INVALID_OBJECT_ID, SAI_STATUS_SUCCESS}));
    EXPECT_EQ(c[0], 10u);
    EXPECT_EQ(c[2], 30u);
    // The gap is filled with the port that the first call did not touch. Its 20 is still there,
    // while the two ports read before were cleared to 0.
    keys[1].key.object_id = ports[1];
    EXPECT_EQ(sai_bulk_object_get_stats(sw, SAI_OBJECT_TYPE_PORT, 3, keys, 1, ids, SAI_STATS_MODE_BULK_READ, st, c),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(std::vector<uint64_t>(c, c + 3), (std::vector<uint64_t>{0, 20, 0})) << "cleared by the first read";
    // Only the middle port still has a count, so c[1] falling from 20 to 0 is what shows that the
    // bulk clear worked.
    EXPECT_EQ(sai_bulk_object_clear_stats(sw, SAI_OBJECT_TYPE_PORT, 3, keys, 1, ids, SAI_STATS_MODE_BULK_CLEAR, st),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(sai_bulk_object_get_stats(sw, SAI_OBJECT_TYPE_PORT, 3, keys, 1, ids, SAI_STATS_MODE_BULK_READ, st, c),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(c[1], 0u);
    // A mode value that the call does not know is a bad parameter of the whole call, not a failure
    // of one object. The cast is needed because the argument is an enum.
    EXPECT_EQ(sai_bulk_object_get_stats(sw, SAI_OBJECT_TYPE_PORT, 3, keys, 1, ids, sai_stats_mode_t(64), st, c),
              SAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(
        sai_bulk_object_get_stats(sw, SAI_OBJECT_TYPE_PORT, 3, keys, 1, ids, SAI_STATS_MODE_BULK_READ, st, nullptr),
        SAI_STATUS_INVALID_PARAMETER);
}

TEST_F(ServicesTest, StatsCapabilityOverflowsThenLists) {
    // A count of 0 with no buffer asks for the size: the call answers BUFFER_OVERFLOW and writes
    // the needed count into the list.
    sai_stat_capability_list_t list{0, nullptr};
    ASSERT_EQ(sai_query_stats_capability(sw, SAI_OBJECT_TYPE_QUEUE, &list), SAI_STATUS_BUFFER_OVERFLOW);
    ASSERT_GT(list.count, 0u);
    std::vector<sai_stat_capability_t> caps(list.count);
    // The count still holds the size from the first call and matches the vector, so only the
    // pointer is left to fill in.
    list.list = caps.data();
    ASSERT_EQ(sai_query_stats_capability(sw, SAI_OBJECT_TYPE_QUEUE, &list), SAI_STATUS_SUCCESS);
    EXPECT_EQ(list.count, caps.size());
    for (const auto& c : caps) {
        EXPECT_TRUE(c.stat_modes & SAI_STATS_MODE_READ);
        EXPECT_TRUE(c.stat_modes & SAI_STATS_MODE_BULK_READ_AND_CLEAR);
        uint64_t v = 1;
        // The capability list is checked against the real read path, using the first queue of the
        // first port. A counter that is listed but cannot be read fails here.
        EXPECT_EQ(api<sai_queue_api_t>(SAI_API_QUEUE)
                      ->get_queue_stats(getList(SAI_OBJECT_TYPE_PORT, ports[0], SAI_PORT_ATTR_QOS_QUEUE_LIST)[0], 1,
                                        &c.stat_enum, &v),
                  SAI_STATUS_SUCCESS)
            << "every listed counter reads";
    }
    // A type without counters and a null switch fail with different statuses, so a client can tell
    // an unsupported query from a wrong ID.
    EXPECT_EQ(sai_query_stats_capability(sw, SAI_OBJECT_TYPE_VLAN_MEMBER, &list), SAI_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(sai_query_stats_capability(0, SAI_OBJECT_TYPE_QUEUE, &list), SAI_STATUS_INVALID_OBJECT_ID);
    sai_stat_st_capability_list_t st{0, nullptr};
    EXPECT_EQ(sai_query_stats_st_capability(sw, SAI_OBJECT_TYPE_QUEUE, &st), SAI_STATUS_NOT_IMPLEMENTED);
}

TEST_F(ServicesTest, StatModesLimitCapabilityAndReads) {
    // Three counters play three parts: one limited to plain reads, one withdrawn altogether and
    // one left at its defaults for comparison.
    const sai_stat_id_t readOnly = SAI_PORT_STAT_IF_IN_OCTETS, absent = SAI_PORT_STAT_IF_OUT_OCTETS,
                        plain = SAI_PORT_STAT_IF_IN_ERRORS;
    // The modes are a bit mask that replaces the default set. A mask of 0 removes the counter,
    // both from the capability list and from reads.
    saistub::setStatModes(SAI_OBJECT_TYPE_PORT, readOnly, SAI_STATS_MODE_READ | SAI_STATS_MODE_BULK_READ);
    saistub::setStatModes(SAI_OBJECT_TYPE_PORT, absent, 0);
    // Asks for the size, fetches the list and turns it into a map from counter to modes. It is
    // called again after bulk statistics are withheld. It uses EXPECT throughout because a gtest
    // ASSERT cannot be used in a function that returns a value.
    auto capabilities = [&] {
        sai_stat_capability_list_t list{0, nullptr};
        EXPECT_EQ(sai_query_stats_capability(sw, SAI_OBJECT_TYPE_PORT, &list), SAI_STATUS_BUFFER_OVERFLOW);
        std::vector<sai_stat_capability_t> caps(list.count);
        list.list = caps.data();
        EXPECT_EQ(sai_query_stats_capability(sw, SAI_OBJECT_TYPE_PORT, &list), SAI_STATUS_SUCCESS);
        std::map<sai_stat_id_t, uint32_t> modes;
        for (const auto& c : caps) modes[c.stat_enum] = c.stat_modes;
        return modes;
    };
    auto modes = capabilities();
    // This has to use count, because operator[] would insert the missing counter with modes of 0
    // and hide the difference between absent and listed.
    EXPECT_EQ(modes.count(absent), 0u);
    EXPECT_EQ(modes[readOnly], uint32_t(SAI_STATS_MODE_READ | SAI_STATS_MODE_BULK_READ));
    EXPECT_TRUE(modes[plain] & SAI_STATS_MODE_BULK_READ_AND_CLEAR);

    uint64_t c[2] = {};
    // Both bulk rows write to this one status. The refused bulk read and clear runs second, so its
    // status is the one left for the check after the loop, and moving the rows would break that
    // check.
    sai_status_t st[1];
    sai_object_key_t key;
    key.key.object_id = ports[0];
    struct Case {
        const char* what;
        std::function<sai_status_t()> call;
        sai_status_t expected;
    } cases[] = {
        {"read", [&] { return port_api->get_port_stats(ports[0], 1, &readOnly, c); }, SAI_STATUS_SUCCESS},
        {"clear", [&] { return port_api->clear_port_stats(ports[0], 1, &readOnly); }, SAI_STATUS_NOT_SUPPORTED},
        {"read and clear",
         [&] { return port_api->get_port_stats_ext(ports[0], 1, &readOnly, SAI_STATS_MODE_READ_AND_CLEAR, c); },
         SAI_STATUS_NOT_SUPPORTED},
        {"bulk read",
         [&] {
             return sai_bulk_object_get_stats(sw, SAI_OBJECT_TYPE_PORT, 1, &key, 1, &readOnly, SAI_STATS_MODE_BULK_READ,
                                              st, c);
         },
         SAI_STATUS_SUCCESS},
        {"bulk read and clear",
         [&] {
             return sai_bulk_object_get_stats(sw, SAI_OBJECT_TYPE_PORT, 1, &key, 1, &readOnly,
                                              SAI_STATS_MODE_BULK_READ_AND_CLEAR, st, c);
         },
         SAI_STATUS_FAILURE},
        {"absent counter beside a readable one",
         [&] {
             // The readable counter comes first and the withdrawn one second. The whole call is
             // refused, so one such ID costs the caller the other values too.
             const sai_stat_id_t two[] = {plain, absent};
             return port_api->get_port_stats(ports[0], 2, two, c);
         },
         SAI_STATUS_NOT_SUPPORTED},
    };
    for (auto& tc : cases) EXPECT_EQ(tc.call(), tc.expected) << tc.what;
    EXPECT_EQ(st[0], SAI_STATUS_NOT_SUPPORTED) << "the refused object's own status";

    // With bulk statistics withheld, the bulk call answers NOT_IMPLEMENTED even for a counter with
    // default modes. The capability list agrees: the bulk bits are gone and the two single-object
    // modes remain, so single reads go on working.
    saistub::withholdBulkStats();
    EXPECT_EQ(sai_bulk_object_get_stats(sw, SAI_OBJECT_TYPE_PORT, 1, &key, 1, &plain, SAI_STATS_MODE_BULK_READ, st, c),
              SAI_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(capabilities()[plain], uint32_t(SAI_STATS_MODE_READ | SAI_STATS_MODE_READ_AND_CLEAR));
    EXPECT_EQ(port_api->get_port_stats(ports[0], 1, &plain, c), SAI_STATUS_SUCCESS);

    // The reset drops both the per-counter modes and the withheld bulk calls. The clear that was
    // refused above now succeeds, and so does the bulk read.
    saistub::resetControl();
    EXPECT_EQ(port_api->clear_port_stats(ports[0], 1, &readOnly), SAI_STATUS_SUCCESS);
    EXPECT_EQ(sai_bulk_object_get_stats(sw, SAI_OBJECT_TYPE_PORT, 1, &key, 1, &plain, SAI_STATS_MODE_BULK_READ, st, c),
              SAI_STATUS_SUCCESS);
}

TEST_F(ServicesTest, PortPhyListsAnswerOneElementPerLane) {
    sai_attribute_t a{};
    // The list count is 0 from the initialiser, so this first get overflows and reports the number
    // of lanes, which then sizes the vector.
    a.id = SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK;
    ASSERT_EQ(port_api->get_port_attribute(ports[0], 1, &a), SAI_STATUS_BUFFER_OVERFLOW);
    const uint32_t lanes = a.value.portlanelatchstatuslist.count;
    ASSERT_GT(lanes, 0u);
    // Lanes count from 0, so lanes - 1 is the last one. It is set to a false current status with
    // the changed flag raised, the opposite of what lane 0 is expected to show.
    ASSERT_TRUE(saistub::setPortLaneLatch(ports[0], SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK, lanes - 1, false, true));
    EXPECT_FALSE(saistub::setPortLaneLatch(ports[0], SAI_PORT_ATTR_RX_SNR, 0, false, true)) << "no latch";
    std::vector<sai_port_lane_latch_status_t> latches(lanes);
    a.value.portlanelatchstatuslist.list = latches.data();
    // Two identical reads follow each other: the first sees the changed flag and clears it, the
    // second finds it false. The current status stays false in both, since a read resets only the
    // flag.
    for (bool changed : {true, false}) {
        ASSERT_EQ(port_api->get_port_attribute(ports[0], 1, &a), SAI_STATUS_SUCCESS);
        EXPECT_EQ(latches[lanes - 1].lane, lanes - 1);
        EXPECT_FALSE(latches[lanes - 1].value.current_status);
        EXPECT_EQ(latches[lanes - 1].value.changed, changed) << "a read clears the changed flag";
        EXPECT_TRUE(latches[0].value.current_status);
    }
    // A short list: overflow, or, told to, what fits with every lane counted.
    saistub::setPortPhyLaneCount(ports[0], lanes + 2);
    // The list still has room for the old number of lanes, two fewer than the port now has.
    EXPECT_EQ(port_api->get_port_attribute(ports[0], 1, &a), SAI_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(a.value.portlanelatchstatuslist.count, lanes + 2);
    saistub::answerShortLaneListsUnchecked();
    // The overflow raised the count to lanes + 2, but the vector still holds only lanes elements.
    // Without this line the call would be told of two slots that do not exist.
    a.value.portlanelatchstatuslist.count = lanes;
    EXPECT_EQ(port_api->get_port_attribute(ports[0], 1, &a), SAI_STATUS_SUCCESS);
    // In this mode success does not mean a complete list: the count is larger than the room the
    // caller passed in, and only that many elements fit.
    EXPECT_EQ(a.value.portlanelatchstatuslist.count, lanes + 2);
}

TEST_F(ServicesTest, AnEniHoldsItsMeterBucketsFromCreationToRemoval) {
    auto* eniApi = api<sai_drox_eni_api_t>(SAI_API_DROX_ENI);
    auto* meterApi = api<sai_drox_meter_api_t>(SAI_API_DROX_METER);
    sai_attribute_t count{};
    count.id = SAI_SWITCH_ATTR_DROX_CAPS_MAX_METER_BUCKET_COUNT_PER_ENI;
    ASSERT_EQ(sw_api->get_switch_attribute(sw, 1, &count), SAI_STATUS_SUCCESS);
    EXPECT_EQ(count.value.u32, 0u) << "none unless the profile says";
    // The switch already exists at this point, so the second query shows that this attribute
    // follows the profile when it is read and is not fixed when the switch is made.
    profile()["SAI_METER_BUCKETS_PER_ENI"] = "3";
    ASSERT_EQ(sw_api->get_switch_attribute(sw, 1, &count), SAI_STATUS_SUCCESS);
    EXPECT_EQ(count.value.u32, 3u);

    sai_object_id_t eni = SAI_NULL_OBJECT_ID;
    // The ENI is made after the profile has been set to 3, so it has buckets for classes 0, 1 and
    // 2.
    ASSERT_EQ(eniApi->create_eni(&eni, sw, 0, nullptr), SAI_STATUS_SUCCESS);
    const sai_stat_id_t id = SAI_METER_BUCKET_ENTRY_STAT_INBOUND_BYTES;
    // Classes 0 and 2 are the first and last valid ones and 3 is the first past the end, so an
    // off-by-one in the range check would show.
    for (uint32_t meterClass : {0u, 2u, 3u}) {
        sai_meter_bucket_entry_t bucket{sw, eni, meterClass};
        uint64_t value = 7;
        EXPECT_EQ(meterApi->get_meter_bucket_entry_stats(&bucket, 1, &id, &value) == SAI_STATUS_SUCCESS, meterClass < 3)
            << meterClass;
    }
    ASSERT_EQ(eniApi->remove_eni(eni), SAI_STATUS_SUCCESS);
    // Class 0 was readable a moment ago, so a failure now means that the bucket went away with its
    // ENI.
    sai_meter_bucket_entry_t bucket{sw, eni, 0};
    uint64_t value = 0;
    EXPECT_NE(meterApi->get_meter_bucket_entry_stats(&bucket, 1, &id, &value), SAI_STATUS_SUCCESS);
}

TEST_F(ServicesTest, AttributeCapabilityFollowsTheFlags) {
    // The three rows cover an attribute that can be created and set, one that is fixed at creation
    // and one that can only be read. All three are expected to be readable.
    struct Case {
        sai_object_type_t type;
        sai_attr_id_t attr;
        bool create, set;
    } cases[] = {
        {SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_ADMIN_STATE, true, true},
        {SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_HW_LANE_LIST, true, false},
        {SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_OPER_STATUS, false, false},
    };
    for (const auto& c : cases) {
        sai_attr_capability_t cap{};
        ASSERT_EQ(sai_query_attribute_capability(sw, c.type, c.attr, &cap), SAI_STATUS_SUCCESS) << c.attr;
        EXPECT_EQ(cap.create_implemented, c.create) << c.attr;
        EXPECT_EQ(cap.set_implemented, c.set) << c.attr;
        EXPECT_TRUE(cap.get_implemented);
    }
    sai_attr_capability_t cap{};
    EXPECT_EQ(sai_query_attribute_capability(sw, SAI_OBJECT_TYPE_PORT, 0x7777, &cap), SAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sai_query_attribute_capability(sw, SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_MTU, nullptr),
              SAI_STATUS_INVALID_PARAMETER);

    int32_t values[64];
    // The array has 64 places but the list admits to only 1, which forces the overflow and makes
    // the call report how many values there are.
    sai_s32_list_t list{1, values};
    ASSERT_EQ(sai_query_attribute_enum_values_capability(sw, SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_FEC_MODE, &list),
              SAI_STATUS_BUFFER_OVERFLOW);
    ASSERT_GT(list.count, 1u);
    // The reported count becomes the claimed size of the array in the next call, so it must be
    // checked against the real 64 places first.
    ASSERT_LE(list.count, 64u);
    ASSERT_EQ(sai_query_attribute_enum_values_capability(sw, SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_FEC_MODE, &list),
              SAI_STATUS_SUCCESS);
    EXPECT_EQ(values[0], SAI_PORT_FEC_MODE_NONE);
    EXPECT_EQ(sai_query_attribute_enum_values_capability(sw, SAI_OBJECT_TYPE_PORT, SAI_PORT_ATTR_MTU, &list),
              SAI_STATUS_INVALID_PARAMETER)
        << "not an enum";

    // One new VLAN must lower the availability by exactly one. A fresh switch has 16383 left, its
    // default VLAN being counted, so the numbers here are 16383 and then 16382.
    uint64_t before = 0, after = 0;
    ASSERT_EQ(sai_object_type_get_availability(sw, SAI_OBJECT_TYPE_VLAN, 0, nullptr, &before), SAI_STATUS_SUCCESS);
    sai_attribute_t vid = attrU16(SAI_VLAN_ATTR_VLAN_ID, 42);
    sai_object_id_t vlan;
    ASSERT_EQ(vlan_api->create_vlan(&vlan, sw, 1, &vid), SAI_STATUS_SUCCESS);
    ASSERT_EQ(sai_object_type_get_availability(sw, SAI_OBJECT_TYPE_VLAN, 0, nullptr, &after), SAI_STATUS_SUCCESS);
    EXPECT_EQ(after + 1, before);
    EXPECT_EQ(sai_object_type_get_availability(sw, sai_object_type_t(0x7777), 0, nullptr, &after),
              SAI_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sai_object_type_get_availability(sw, SAI_OBJECT_TYPE_VLAN, 0, nullptr, nullptr),
              SAI_STATUS_INVALID_PARAMETER);
}

TEST_F(ServicesTest, MdioRegistersPerClause) {
    // Different values go to the same device and register address through the two pairs of calls.
    // If both clauses shared storage, the later 4 would replace 0xbeef.
    uint32_t v = 0xbeef;
    ASSERT_EQ(sw_api->switch_mdio_write(sw, 1, 0x10, 1, &v), SAI_STATUS_SUCCESS);
    v = 0x0004;
    ASSERT_EQ(sw_api->switch_mdio_cl22_write(sw, 1, 0x10, 1, &v), SAI_STATUS_SUCCESS);
    uint32_t r[2] = {};
    // A count of 2 reads consecutive registers, here 0x10 and 0x11, of which only the first was
    // written.
    ASSERT_EQ(sw_api->switch_mdio_read(sw, 1, 0x10, 2, r), SAI_STATUS_SUCCESS);
    EXPECT_EQ(r[0], 0xbeefu);
    EXPECT_EQ(r[1], 0u) << "unwritten registers read 0";
    ASSERT_EQ(sw_api->switch_mdio_cl22_read(sw, 1, 0x10, 1, r), SAI_STATUS_SUCCESS);
    EXPECT_EQ(r[0], 4u) << "clause 22 has its own register space";

    // The range rows sit just past the limits: device 32 where 31 is the last, and a clause 22
    // read of two registers from 31, whose start is valid but whose end is not.
    struct Bad {
        const char* what;
        std::function<sai_status_t()> call;
        sai_status_t expected;
    } bad[] = {
        {"unknown switch", [&] { return sw_api->switch_mdio_read(0x1234, 1, 0, 1, r); }, SAI_STATUS_INVALID_OBJECT_ID},
        {"null buffer", [&] { return sw_api->switch_mdio_read(sw, 1, 0, 1, nullptr); }, SAI_STATUS_INVALID_PARAMETER},
        {"no registers", [&] { return sw_api->switch_mdio_read(sw, 1, 0, 0, r); }, SAI_STATUS_INVALID_PARAMETER},
        {"device out of range", [&] { return sw_api->switch_mdio_read(sw, 32, 0, 1, r); },
         SAI_STATUS_INVALID_PARAMETER},
        {"clause 22 register past 31", [&] { return sw_api->switch_mdio_cl22_read(sw, 1, 31, 2, r); },
         SAI_STATUS_INVALID_PARAMETER},
        {"value wider than 16 bits",
         [&] {
             // This is the smallest value that does not fit in 16 bits.
             uint32_t w = 0x10000;
             return sw_api->switch_mdio_write(sw, 1, 0, 1, &w);
         },
         SAI_STATUS_INVALID_PARAMETER},
    };
    for (auto& b : bad) EXPECT_EQ(b.call(), b.expected) << b.what;
    // The injected failure is used up by the next matching call, so it is armed only after the
    // table, whose rows also read registers.
    saistub::failNextCall(saistub::Op::MdioRead, saistub::kAnyObjectType, SAI_STATUS_FAILURE);
    EXPECT_EQ(sw_api->switch_mdio_read(sw, 1, 0x10, 1, r), SAI_STATUS_FAILURE);
}

TEST_F(ServicesTest, FdbFlushSelectsByTypeAndPort) {
    auto* fdb_api = api<sai_fdb_api_t>(SAI_API_FDB);
    sai_object_id_t bridge = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID);
    auto bps = getList(SAI_OBJECT_TYPE_BRIDGE, bridge, SAI_BRIDGE_ATTR_PORT_LIST);
    sai_object_id_t vlan = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VLAN_ID);
    // The first entry matches a flush by the first bridge port. The second differs from it in its
    // port and the third in its type, so each survivor of that flush tests one condition alone.
    struct Learned {
        uint8_t mac;
        int32_t type;
        sai_object_id_t port;
    } learned[] = {{1, SAI_FDB_ENTRY_TYPE_DYNAMIC, bps[0]},
                   {2, SAI_FDB_ENTRY_TYPE_DYNAMIC, bps[1]},
                   {3, SAI_FDB_ENTRY_TYPE_STATIC, bps[0]}};
    std::vector<sai_fdb_entry_t> entries;
    for (const auto& l : learned) {
        // The initialiser zeroes the other address bytes, so the three keys differ only in the
        // last one.
        sai_fdb_entry_t e{};
        e.switch_id = sw;
        e.bv_id = vlan;
        e.mac_address[5] = l.mac;
        sai_attribute_t a[] = {attrS32(SAI_FDB_ENTRY_ATTR_TYPE, l.type),
                               attrOid(SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID, l.port)};
        ASSERT_EQ(fdb_api->create_fdb_entry(&e, 2, a), SAI_STATUS_SUCCESS);
        // The same key a second time is refused, even with identical attributes.
        EXPECT_EQ(fdb_api->create_fdb_entry(&e, 2, a), SAI_STATUS_ITEM_ALREADY_EXISTS);
        entries.push_back(e);
    }
    // An entry counts as present when one of its attributes can be read.
    auto exists = [&](const sai_fdb_entry_t& e) {
        sai_attribute_t a{};
        a.id = SAI_FDB_ENTRY_ATTR_TYPE;
        return fdb_api->get_fdb_entry_attribute(&e, 1, &a) == SAI_STATUS_SUCCESS;
    };
    // No entry type is given here, so the flush is limited to dynamic entries on this one port.
    sai_attribute_t byPort = attrOid(SAI_FDB_FLUSH_ATTR_BRIDGE_PORT_ID, bps[0]);
    ASSERT_EQ(fdb_api->flush_fdb_entries(sw, 1, &byPort), SAI_STATUS_SUCCESS);
    EXPECT_FALSE(exists(entries[0]));
    EXPECT_TRUE(exists(entries[1])) << "another port";
    EXPECT_TRUE(exists(entries[2])) << "static entries stay by default";
    // Without a port the flush covers them all, and the explicit type brings in the static entry
    // that the first flush left.
    sai_attribute_t all = attrS32(SAI_FDB_FLUSH_ATTR_ENTRY_TYPE, SAI_FDB_FLUSH_ENTRY_TYPE_ALL);
    ASSERT_EQ(fdb_api->flush_fdb_entries(sw, 1, &all), SAI_STATUS_SUCCESS);
    EXPECT_FALSE(exists(entries[1]));
    EXPECT_FALSE(exists(entries[2]));
    // The status also carries the position of the attribute that was not recognised, here index 0.
    sai_attribute_t unknown = attrOid(0x7777, 0);
    EXPECT_EQ(fdb_api->flush_fdb_entries(sw, 1, &unknown), SAI_STATUS_UNKNOWN_ATTRIBUTE_0);
    EXPECT_EQ(fdb_api->flush_fdb_entries(0x1234, 0, nullptr), SAI_STATUS_INVALID_OBJECT_ID);
}

// A walk over every object-ID attribute from the switch, as a discovery does,
// reaches every default object the switch made.
TEST_F(ServicesTest, EveryDefaultObjectIsReachableFromTheSwitch) {
    // This set is both the result of the walk and its guard against endless recursion, since
    // objects may refer back to each other.
    std::set<sai_object_id_t> seen;
    std::function<void(sai_object_id_t)> walk = [&](sai_object_id_t rid) {
        if (rid == SAI_NULL_OBJECT_ID || !seen.insert(rid).second) return;
        sai_object_type_t t = sai_object_type_query(rid);
        // The type indexes the metadata table on the next line, so an unknown object must stop
        // here. The ASSERT leaves only this call of the lambda, and the outer levels of the walk
        // carry on.
        ASSERT_NE(t, SAI_OBJECT_TYPE_NULL) << std::hex << rid;
        const sai_object_type_info_t* info = sai_metadata_all_object_type_infos[t];
        // The attribute list has no length and ends at a null pointer.
        for (size_t i = 0; info->attrmetadata[i]; i++) {
            const sai_attr_metadata_t* md = info->attrmetadata[i];
            // The buffer belongs to this level of the recursion. The loop below still reads it
            // while nested walks fetch lists of their own, so a shared buffer would be overwritten
            // halfway through.
            std::vector<sai_object_id_t> buf(1024);
            sai_attribute_t a{};
            a.id = md->attrid;
            sai_object_meta_key_t mk = saistub::objectKey(t, rid);
            if (md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) {
                // A failed get is passed over in silence. Objects that are missed because of it
                // come to light only as a low count at the end.
                if (sai_metadata_generic_get(&apis(), &mk, 1, &a) == SAI_STATUS_SUCCESS) walk(a.value.oid);
            } else if (md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_LIST) {
                a.value.objlist.count = 1024;
                a.value.objlist.list = buf.data();
                if (sai_metadata_generic_get(&apis(), &mk, 1, &a) == SAI_STATUS_SUCCESS)
                    for (uint32_t k = 0; k < a.value.objlist.count; k++) walk(buf[k]);
            }
        }
    };
    walk(sw);
    std::map<sai_object_type_t, size_t> reached;
    for (sai_object_id_t r : seen) reached[sai_object_type_query(r)]++;
    // The stub's own count is the reference. Looking up a type that the walk never met yields 0,
    // so it fails the comparison and is not skipped.
    for (const auto& tc : saistub::objectCounts(sw)) EXPECT_EQ(reached[tc.first], tc.second) << tc.first;
}

TEST_F(ServicesTest, BadInputAnswersVendorStatuses) {
    sai_object_id_t port = ports[0];
    sai_attribute_t a{};
    a.id = SAI_PORT_ATTR_SPEED;
    sai_object_id_t id;
    struct Case {
        const char* what;
        std::function<sai_status_t()> call;
        sai_status_t expected;
    } cases[] = {
        {"get with null list", [&] { return port_api->get_port_attribute(port, 1, nullptr); },
         SAI_STATUS_INVALID_PARAMETER},
        {"get of nothing", [&] { return port_api->get_port_attribute(port, 0, &a); }, SAI_STATUS_INVALID_PARAMETER},
        {"set with null attribute", [&] { return port_api->set_port_attribute(port, nullptr); },
         SAI_STATUS_INVALID_PARAMETER},
        {"create with null ID", [&] { return vlan_api->create_vlan(nullptr, sw, 0, nullptr); },
         SAI_STATUS_INVALID_PARAMETER},
        {"create with attributes missing", [&] { return vlan_api->create_vlan(&id, sw, 2, nullptr); },
         SAI_STATUS_INVALID_PARAMETER},
        {"create on no switch",
         [&] {
             // The VLAN ID is a valid one, which leaves the unknown switch as the only reason to
             // refuse.
             sai_attribute_t v = attrU16(SAI_VLAN_ATTR_VLAN_ID, 9);
             return vlan_api->create_vlan(&id, 0x1234, 1, &v);
         },
         SAI_STATUS_INVALID_OBJECT_ID},
        {"unknown object", [&] { return port_api->get_port_attribute(0x0001000000999999ULL, 1, &a); },
         SAI_STATUS_INVALID_OBJECT_ID},
        {"object of another type", [&] { return vlan_api->remove_vlan(port); }, SAI_STATUS_INVALID_OBJECT_ID},
        {"unknown attribute in a get",
         [&] {
             // A valid attribute comes first, so the unknown one is at index 1. The status counts
             // down from the one for index 0, which gives the base value minus 1.
             sai_attribute_t two[2] = {a, attrU16(0x7777, 0)};
             return port_api->get_port_attribute(port, 2, two);
         },
         SAI_STATUS_UNKNOWN_ATTRIBUTE_0 - 1},
        {"list with null pointer",
         [&] {
             // The list claims three elements but has no pointer to them.
             sai_attribute_t l{};
             l.id = SAI_PORT_ATTR_ADVERTISED_SPEED;
             l.value.u32list.count = 3;
             return port_api->set_port_attribute(port, &l);
         },
         SAI_STATUS_INVALID_PARAMETER},
        {"route entry on no router",
         [&] {
             // A bad ID inside an entry key answers INVALID_PARAMETER, unlike the rows above,
             // where a bad ID passed as an argument answers INVALID_OBJECT_ID.
             sai_route_entry_t r = routeEntry(sw, 0x1234, 1, 1);
             return route_api->create_route_entry(&r, 0, nullptr);
         },
         SAI_STATUS_INVALID_PARAMETER},
        {"route entry not there",
         [&] {
             // The switch and the router in this key both exist and only the route does not, so
             // the answer is ITEM_NOT_FOUND and not a complaint about the key.
             sai_route_entry_t r =
                 routeEntry(sw, getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID),
                            0x000200c0, 0xffffffff);
             return route_api->remove_route_entry(&r);
         },
         SAI_STATUS_ITEM_NOT_FOUND},
        {"null entry", [&] { return route_api->remove_route_entry(nullptr); }, SAI_STATUS_INVALID_PARAMETER},
        {"query with null table", [&] { return sai_api_query(SAI_API_PORT, nullptr); }, SAI_STATUS_INVALID_PARAMETER},
        {"query of no API",
         [&] {
             void* t;
             return sai_api_query(SAI_API_UNSPECIFIED, &t);
         },
         SAI_STATUS_INVALID_PARAMETER},
        {"initialise twice", [&] { return sai_api_initialize(0, services()); }, SAI_STATUS_FAILURE},
        {"log level out of range", [&] { return sai_log_set(SAI_API_PORT, sai_log_level_t(9)); },
         SAI_STATUS_INVALID_PARAMETER},
    };
    for (auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    // These two queries return no status, so a null type and a null ID are how they report an
    // unknown object.
    EXPECT_EQ(sai_object_type_query(0x1234), SAI_OBJECT_TYPE_NULL);
    EXPECT_EQ(sai_switch_id_query(0x1234), SAI_NULL_OBJECT_ID);

    // After uninitialisation the tables answer UNINITIALIZED, not a crash.
    ASSERT_EQ(sai_api_uninitialize(), SAI_STATUS_SUCCESS);
    // The table pointer was fetched before the shutdown and is used again here on purpose, as a
    // client might still hold one.
    EXPECT_EQ(port_api->get_port_attribute(port, 1, &a), SAI_STATUS_UNINITIALIZED);
    EXPECT_EQ(sai_api_uninitialize(), SAI_STATUS_UNINITIALIZED);
    void* t;
    EXPECT_EQ(sai_api_query(SAI_API_PORT, &t), SAI_STATUS_UNINITIALIZED);
    // A refused initialisation leaves the library uninitialised. Otherwise the call after it would
    // fail the way the second initialisation in the table did.
    EXPECT_EQ(sai_api_initialize(0, nullptr), SAI_STATUS_INVALID_PARAMETER);
    ASSERT_EQ(sai_api_initialize(0, services()), SAI_STATUS_SUCCESS);
}

}  // namespace

namespace {

// Checks the status itself, so callers can compare the number directly. It starts from 0, the
// value returned if a failed query writes nothing.
uint64_t available(sai_object_id_t sw, sai_object_type_t t) {
    uint64_t n = 0;
    EXPECT_EQ(sai_object_type_get_availability(sw, t, 0, nullptr, &n), SAI_STATUS_SUCCESS);
    return n;
}

// A type that the stub does not list has no live objects, so it counts as 0.
size_t live(sai_object_id_t sw, sai_object_type_t t) {
    for (const auto& kv : saistub::objectCounts(sw))
        if (kv.first == t) return kv.second;
    return 0;
}

}  // namespace

TEST_F(ServicesTest, CreationStopsAtTheCapacityThatAvailabilityReports) {
    EXPECT_EQ(available(sw, SAI_OBJECT_TYPE_VLAN), 16384u - 1);  // the default VLAN counts

    // Objects: the default VLAN and two more fill a capacity of 3.
    saistub::setCapacity(SAI_OBJECT_TYPE_VLAN, 3);
    // The new limit applies at once to a switch that already exists: 3 less the default VLAN
    // leaves 2.
    EXPECT_EQ(available(sw, SAI_OBJECT_TYPE_VLAN), 2u);
    sai_object_id_t vlans[3];
    for (uint16_t i = 0; i < 2; i++) {
        sai_attribute_t vid = attrU16(SAI_VLAN_ATTR_VLAN_ID, uint16_t(10 + i));
        ASSERT_EQ(vlan_api->create_vlan(&vlans[i], sw, 1, &vid), SAI_STATUS_SUCCESS);
    }
    EXPECT_EQ(available(sw, SAI_OBJECT_TYPE_VLAN), 0u);
    sai_attribute_t vid = attrU16(SAI_VLAN_ATTR_VLAN_ID, 12);
    // The refused creation must leave nothing behind, so the live count stays at 3.
    EXPECT_EQ(vlan_api->create_vlan(&vlans[2], sw, 1, &vid), SAI_STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(live(sw, SAI_OBJECT_TYPE_VLAN), 3u);
    // One removal frees one place. The creation that was just refused is then repeated with the
    // same VLAN ID, which shows that only the capacity stood in its way.
    ASSERT_EQ(vlan_api->remove_vlan(vlans[0]), SAI_STATUS_SUCCESS);
    EXPECT_EQ(available(sw, SAI_OBJECT_TYPE_VLAN), 1u);
    EXPECT_EQ(vlan_api->create_vlan(&vlans[2], sw, 1, &vid), SAI_STATUS_SUCCESS);

    // Entries, in bulk: the object past the capacity fails on its own.
    saistub::setCapacity(saistub::kAnyObjectType, 2);
    sai_object_id_t vr = getOid(SAI_OBJECT_TYPE_SWITCH, sw, SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID);
    std::vector<sai_route_entry_t> routes;
    // The index is added before the conversion to network byte order. Added afterwards on a
    // little-endian machine, it would change the first byte of the address and not the last.
    for (uint32_t i = 0; i < 3; i++) routes.push_back(routeEntry(sw, vr, htonl(0xc0000201u + i), 0xffffffff));
    sai_attribute_t drop = attrS32(SAI_ROUTE_ENTRY_ATTR_PACKET_ACTION, SAI_PACKET_ACTION_DROP);
    // Each route has a single attribute, and all three lists can point at the same one.
    const uint32_t counts[3] = {1, 1, 1};
    const sai_attribute_t* lists[3] = {&drop, &drop, &drop};
    sai_status_t st[3] = {};
    // The third route finds both places taken. The call reports FAILURE overall while the first
    // two routes are created and stay.
    EXPECT_EQ(route_api->create_route_entries(3, routes.data(), counts, lists, SAI_BULK_OP_ERROR_MODE_IGNORE_ERROR, st),
              SAI_STATUS_FAILURE);
    EXPECT_EQ(st[0], SAI_STATUS_SUCCESS);
    EXPECT_EQ(st[1], SAI_STATUS_SUCCESS);
    EXPECT_EQ(st[2], SAI_STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(live(sw, SAI_OBJECT_TYPE_ROUTE_ENTRY), 2u);
    EXPECT_EQ(available(sw, SAI_OBJECT_TYPE_ROUTE_ENTRY), 0u);
    // A per-type setting wins over the one for every type.
    saistub::setCapacity(SAI_OBJECT_TYPE_VLAN, 10);
    // Three VLANs are live, the default one and those with IDs 11 and 12, so 10 - 3 = 7. The
    // general limit of 2 would have left no room.
    EXPECT_EQ(available(sw, SAI_OBJECT_TYPE_VLAN), 7u);
}

TEST_F(ServicesTest, CapacityFromTheProfile) {
    // Both settings must be in place before the second switch is made. The switch from the
    // fixture, made earlier, keeps its 16384.
    profile()["SAI_OBJECT_CAPACITY"] = "40";
    profile()["SAI_OBJECT_CAPACITY_COUNTER"] = "2";
    sai_object_id_t sw2 = createSwitch();
    auto* counter_api = api<sai_counter_api_t>(SAI_API_COUNTER);
    EXPECT_EQ(available(sw2, SAI_OBJECT_TYPE_COUNTER), 2u);
    // This type has no setting of its own and falls back to the general 40, less the default
    // router that the switch already has.
    EXPECT_EQ(available(sw2, SAI_OBJECT_TYPE_VIRTUAL_ROUTER), 39u);
    EXPECT_EQ(available(sw, SAI_OBJECT_TYPE_COUNTER), 16384u) << "per switch";
    sai_object_id_t c;
    // The same variable takes each new ID, because only the number of counters matters here.
    EXPECT_EQ(counter_api->create_counter(&c, sw2, 0, nullptr), SAI_STATUS_SUCCESS);
    EXPECT_EQ(counter_api->create_counter(&c, sw2, 0, nullptr), SAI_STATUS_SUCCESS);
    EXPECT_EQ(counter_api->create_counter(&c, sw2, 0, nullptr), SAI_STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(live(sw2, SAI_OBJECT_TYPE_COUNTER), 2u);
    // The test-control API overrides the profile.
    saistub::setCapacity(SAI_OBJECT_TYPE_COUNTER, 5);
    // The two counters already made still count against the new limit, 5 - 2 = 3, and creation
    // works again on the same switch.
    EXPECT_EQ(available(sw2, SAI_OBJECT_TYPE_COUNTER), 3u);
    EXPECT_EQ(counter_api->create_counter(&c, sw2, 0, nullptr), SAI_STATUS_SUCCESS);

    // Among the rejected values are a word, a negative number and a number too large for 64 bits.
    for (const char* bad : {"many", "-1", "", "99999999999999999999999"}) {
        SCOPED_TRACE(bad);
        profile()["SAI_OBJECT_CAPACITY_ROUTE_ENTRY"] = bad;
        sai_attribute_t init = attrBool(SAI_SWITCH_ATTR_INIT_SWITCH, true);
        sai_object_id_t id = SAI_NULL_OBJECT_ID;
        // A capacity that cannot be parsed makes the creation of the switch fail, even though no
        // route is ever created. It does not fall back to the general value of 40, which is still
        // set.
        EXPECT_EQ(sw_api->create_switch(&id, 1, &init), SAI_STATUS_INVALID_PARAMETER);
    }
}
