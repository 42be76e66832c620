// Translation of database values into SDK records, called directly: rows
// outside the port's lanes, per-lane types first met on a later lane, a
// full list and a zero lane count are refused or ignored without writing
// past what the caller gave.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "csv_fixture.h"
#include "platform_serdes.h"

using serdes_test::attr;
using serdes_test::StderrCapture;

namespace {

// The fp_ and cur_ fields get the same start lane and count, so a test sees one lane range
// whichever pair is used. A name too long for intf_name is cut but still terminated.
pltfm_port_t port(const char* name, int start, int lanes) {
    pltfm_port_t p{};
    std::snprintf(p.intf_name, sizeof(p.intf_name), "%s", name);
    p.fp_port_id = 30;
    p.fp_start_lane = p.cur_start_lane = start;
    p.fp_num_lanes = p.cur_num_lanes = lanes;
    return p;
}

// The result points into intf_db itself, not at a copy, so a test must finish with it before
// pltfm_port_down drops the record.
const pltfm_intf_db_t* recordOf(const char* name) {
    for (const auto& r : intf_db)
        if (std::strcmp(r.intf_name, name) == 0) return &r;
    return nullptr;
}

TEST(Translate, IgnoresLanesOutsideThePortAndLateFirstTypes) {
    // Each LANE entry selects the lane for the entries after it. Lanes 4 and 5 belong to the port,
    // 9 and 3 lie outside it, and x is no number, so the values 7, 8 and 6 must leave no trace in
    // the list.
    std::vector<pltfm_attr_t> values = {
        attr(PLTFM_ATTR_LANE, "4"),       attr(PLTFM_ATTR_TX_EQ_PRE1, "-3"),  attr(PLTFM_ATTR_AN, "1"),
        attr(PLTFM_ATTR_LANE, "5"),       attr(PLTFM_ATTR_TX_EQ_PRE1, "300"), attr(PLTFM_ATTR_TX_EQ_POST, "9"),
        attr(PLTFM_ATTR_AN, "0"),         attr(PLTFM_ATTR_LANE, "9"),         attr(PLTFM_ATTR_TX_EQ_PRE1, "7"),
        attr(PLTFM_ATTR_LANE, "x"),       attr(PLTFM_ATTR_TX_EQ_PRE1, "8"),   attr(PLTFM_ATTR_LANE, "3"),
        attr(PLTFM_ATTR_TX_EQ_PRE1, "6"),
    };
    // Heap like pre-init's lists: port down frees it.
    auto* list = static_cast<txs_attr_t*>(calloc(4, sizeof(txs_attr_t)));
    // Goes in as the room in list and comes back as the number of entries filled, here 2 of 4.
    uint32_t n = 4;
    StderrCapture log;
    ASSERT_EQ(pltfm_serdes_parameters_translate(port("Ethernet4", 4, 2), values.data(), values.size(), list, &n), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(list[0].id, TXS_DEVPORT_ATTR_TX_EQ_PRE1);
    EXPECT_EQ(list[0].bitmap, TXS_ATTR_VALUE_I8_LIST);
    ASSERT_EQ(list[0].value.i8_list.count, 2u);
    EXPECT_EQ(list[0].value.i8_list.arr[0], -3);
    // 300 does not fit in eight bits and wraps to 300 - 256 = 44; the test pins this rather than a
    // clamp to 127.
    EXPECT_EQ(list[0].value.i8_list.arr[1], static_cast<int8_t>(300));
    EXPECT_EQ(list[1].id, TXS_DEVPORT_ATTR_AUTO_NEG);
    // AN is 1 on lane 4 and 0 on lane 5; the value from the first lane stands.
    EXPECT_EQ(list[1].value.u32, 1u);
    EXPECT_NE(log.text().find("first met on lane 5"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("lane 9 outside lanes 4..5"), std::string::npos);

    const pltfm_intf_db_t* rec = recordOf("Ethernet4");
    ASSERT_NE(rec, nullptr);
    // The record keeps the room passed in, 4, while n reports the 2 entries used.
    EXPECT_EQ(rec->attr_num, 4u);
    EXPECT_EQ(rec->attr_ptr, list);
    pltfm_port_down("Ethernet4");
    EXPECT_EQ(recordOf("Ethernet4"), nullptr);
}

TEST(Translate, FullListAndZeroLanesWriteNothingPastTheCaller) {
    std::vector<pltfm_attr_t> values = {attr(PLTFM_ATTR_LANE, "0"), attr(PLTFM_ATTR_AN, "1"),
                                        attr(PLTFM_ATTR_LINK_TRAINING, "1"), attr(PLTFM_ATTR_SD_RESET_25G, "TRUE")};
    auto* list = static_cast<txs_attr_t*>(calloc(1, sizeof(txs_attr_t)));
    uint32_t n = 1;
    StderrCapture log;
    // AN takes the only slot, so a later attribute finds none left. The call still succeeds with
    // what fitted, and the shortage shows only in the log.
    ASSERT_EQ(pltfm_serdes_parameters_translate(port("Ethernet0", 0, 1), values.data(), values.size(), list, &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(list[0].id, TXS_DEVPORT_ATTR_AUTO_NEG);
    EXPECT_NE(log.text().find("SDK attribute list full (1)"), std::string::npos);
    pltfm_port_down("Ethernet0");
    EXPECT_EQ(recordOf("Ethernet0"), nullptr);

    // A stack array will do here: a refused call must leave no record, so no port down will try to
    // free it.
    txs_attr_t none[1];
    n = 1;
    EXPECT_EQ(pltfm_serdes_parameters_translate(port("Ethernet0", 0, 0), values.data(), values.size(), none, &n),
              PLTFM_INVAL);
    EXPECT_EQ(recordOf("Ethernet0"), nullptr);
}

}  // namespace
