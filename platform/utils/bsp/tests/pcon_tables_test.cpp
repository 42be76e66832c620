// The per-card PCON tables and the lookups by card handle.
#include "bsp/hw_pcon.h"
#include "pcon_fixture.h"

#include <gtest/gtest.h>

namespace kavnos::platform::bsp {
namespace {

using test::captureStdout;

// Each expected row is checked twice: as an entry of the device table, and through the lookups
// that take a card handle and a sysfs index, so the two ways to a device must agree.
TEST(PconTables, DeviceRowsOfEachCard) {
    struct Row {
        const char* name;
        uint32_t bus;
        unsigned cs;
        bool mini;
        unsigned index;
        unsigned id;
    };
    // The number in a name is not the index: PELMOTH PCON 4 has index 3 and GRANVIK PCON 3 has
    // index 2. In these rows the id is cs + 4 on bus 1 and 19 on bus 0.
    const std::vector<std::pair<tHwCardType, std::vector<Row>>> cards = {
        {27,
         {{"PELMOTH PCON 0", 1, 1, true, 0, 5},
          {"PELMOTH PCON 1", 1, 2, true, 1, 6},
          {"PELMOTH PCON 2", 1, 3, true, 2, 7},
          {"PELMOTH PCON 4", 0, 2, true, 3, 19}}},
        {32,
         {{"GRANVIK PCON 0", 1, 1, true, 0, 5},
          {"GRANVIK PCON 1", 0, 2, true, 1, 19},
          {"GRANVIK PCON 3", 1, 4, true, 2, 8}}},
        {60,
         {{"TOLMERE PCON 0", 1, 1, false, 0, 5},
          {"TOLMERE PCON 1", 1, 2, false, 1, 6},
          {"TOLMERE PCON 4", 0, 2, true, 2, 19}}},
    };
    for (const auto& [card, rows] : cards) {
        const tHwCardHandle handle = hwMakeCardHandle(card);
        const tPconDeviceInfo* table;
        // A wrong count has to end the test here, because the loop would otherwise read past the
        // end of a shorter table.
        ASSERT_EQ(hwPconGetDeviceTable(handle, &table), int(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].name);
            EXPECT_STREQ(table[i].name, rows[i].name);
            EXPECT_STREQ(table[i].description, rows[i].bus == 0 ? "located on QZCTL" : "located on IOCTL");
            EXPECT_EQ(table[i].spiBus, rows[i].bus);
            EXPECT_EQ(table[i].sysfsIndex, rows[i].index);
            EXPECT_EQ(table[i].regHandle.bytes[0], rows[i].id);
            EXPECT_EQ(hwPconIsMini(handle, rows[i].index), rows[i].mini ? 1 : 0);
            const tSpiDevice spi = hwPconGetSpiDevice(handle, rows[i].index);
            EXPECT_EQ(spi.bus, rows[i].bus);
            // cs is shifted to bit 8 and joined with two fixed parts: for PELMOTH PCON 1, cs 2
            // gives 0x200 | 6 | 0x4000 = 0x4206.
            EXPECT_EQ(spi.config, (rows[i].cs << 8) | 6u | 0x4000u);
            EXPECT_EQ(hwPconGetRegHandle(handle, rows[i].index).bytes[0], rows[i].id);
        }
    }
    // For a card type without a table the count is 0 and the call itself must store null, since
    // the pointer starts uninitialised.
    const tPconDeviceInfo* table;
    EXPECT_EQ(hwPconGetDeviceTable(hwMakeCardHandle(35), &table), 0);
    EXPECT_EQ(table, nullptr);
}

TEST(PconTables, ChannelCountsAndPhases) {
    struct Case {
        tHwCardType card;
        unsigned index;
        unsigned channels;
        unsigned rails;
    } cases[] = {{27, 0, 16, 1},  {27, 1, 16, 12}, {27, 2, 16, 1}, {27, 3, 16, 10}, {32, 0, 16, 1},
                 {32, 1, 16, 13}, {32, 2, 16, 7},  {60, 0, 35, 9}, {60, 1, 31, 7},  {60, 2, 7, 7}};
    for (const auto& c : cases) {
        const tPconRailInfo rails = hwPconGetRailInfo(hwMakeCardHandle(c.card), c.index);
        EXPECT_EQ(rails.channelCount, c.channels) << c.card << "/" << c.index;
        EXPECT_EQ(rails.railCount, c.rails) << c.card << "/" << c.index;
    }

    // TOLMERE PCON 0: D0_VDDC spans 0-17; the next rail starts at 18.
    const tPconRailInfo tolmere = hwPconGetRailInfo(hwMakeCardHandle(60), 0);
    // The first channel of a rail carries the rail's nominal millivolts, flags 1 and master 255.
    EXPECT_STREQ(tolmere.channels[0].name, "D0_VDDC_P1");
    EXPECT_EQ(tolmere.channels[0].nominalMv, 750);
    EXPECT_EQ(tolmere.channels[0].flags, 1);
    EXPECT_EQ(tolmere.channels[0].master, 255);
    // A later channel of the same rail has 65535 in place of a voltage, flags 0, and the index of
    // the rail's first channel as master: 0 here, 32 for channel 34 below.
    EXPECT_STREQ(tolmere.channels[17].name, "D0_VDDC_P18");
    EXPECT_EQ(tolmere.channels[17].nominalMv, 65535);
    EXPECT_EQ(tolmere.channels[17].flags, 0);
    EXPECT_EQ(tolmere.channels[17].master, 0);
    EXPECT_STREQ(tolmere.channels[18].name, "D0_NIF_TRVDD0P75_P1");
    EXPECT_STREQ(tolmere.rails[8].name, "OPT_G4_VDD_3V3");
    // Rail 8 is the last of nine. It starts at 32, so its third channel is 32 + 2 = 34, the last
    // of the 35.
    EXPECT_EQ(tolmere.rails[8].firstChannel, 32);
    EXPECT_STREQ(tolmere.channels[34].name, "OPT_G4_VDD_3V3_P3");
    EXPECT_EQ(tolmere.channels[34].master, 32);

    // GRANVIK PCON 1 leaves channel 8 out.
    const tPconRailInfo granvik = hwPconGetRailInfo(hwMakeCardHandle(32), 1);
    EXPECT_STREQ(granvik.channels[7].name, "V2CQ1_VDD3_3_P1");
    // The gap keeps its slot in the array. Its flags 1 and master 255 look like those of a rail's
    // first channel, so the null name is what tells it apart and has to be tested before the name
    // is used as a string.
    EXPECT_EQ(granvik.channels[8].name, nullptr);
    EXPECT_EQ(granvik.channels[8].nominalMv, 65535);
    EXPECT_EQ(granvik.channels[8].flags, 1);
    EXPECT_EQ(granvik.channels[8].master, 255);
    EXPECT_STREQ(granvik.rails[6].name, "VDD5_0");
    // firstChannel is an array index that counts the gap too, so this rail starts at 9, not 8.
    EXPECT_EQ(granvik.rails[6].firstChannel, 9);
    EXPECT_STREQ(granvik.channels[9].name, "VDD5_0_P1");
    EXPECT_EQ(granvik.channels[9].nominalMv, 5000);

    for (tHwCardType card : {27, 32, 60}) {
        const tPconDeviceInfo* table;
        const int count = hwPconGetDeviceTable(hwMakeCardHandle(card), &table);
        for (int row = 0; row < count; ++row) {
            // The rail lookup wants the sysfs index, so it is taken from the row instead of
            // assuming that it equals the row number.
            const tPconRailInfo rails = hwPconGetRailInfo(hwMakeCardHandle(card), table[row].sysfsIndex);
            for (unsigned r = 0; r < rails.railCount; ++r) EXPECT_EQ(rails.rails[r].offsetMv, 0);
        }
    }
}

TEST(PconTables, MissesAndBadInstances) {
    const tHwCardHandle card27 = hwMakeCardHandle(27);
    // The instance number sits in the low bits of the handle: or-ing in 1 makes this instance 1 of
    // card 27, which the lookups refuse.
    const tHwCardHandle instance1 = card27 | 1;
    const tPconDeviceInfo* table;

    // The inner check covers the result and the outer one the exact text printed, so an extra
    // message would fail too.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconGetDeviceTable(instance1, &table), 0); }),
              "Invalid hw_instance id 1\n");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconFindDevice(card27, 4, true), nullptr); }),
              "Invalid index 4 for card 27 PCON\n");
    // The last argument chooses whether a missing index is reported; the result is null either
    // way.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconFindDevice(card27, 4, false), nullptr); }), "");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconFindDevice(instance1, 0, true), nullptr); }),
              "Invalid hw_instance id 1\n");
    EXPECT_FALSE(hwPconDeviceExists(card27, 4));
    EXPECT_TRUE(hwPconDeviceExists(card27, 3));
    // An index without a device still answers 1, so this result does not prove that the device
    // exists; hwPconDeviceExists does.
    EXPECT_EQ(hwPconIsMini(card27, 9), 1);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconGetRailInfo(card27, 9).channels, nullptr); }),
              "Invalid index for Card with card_type=27\n");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconGetRegHandle(card27, 9).bytes[0], 0); }),
              "invalid index for Card with card_type=27\n");
    // A miss returns a filled-in descriptor, here bus 1 and 0x4206, the same values as PELMOTH
    // PCON 1. The caller cannot tell it from a hit by the result; the printed line is the sign.
    const std::string out = captureStdout([&] {
        const tSpiDevice spi = hwPconGetSpiDevice(hwMakeCardHandle(35), 0);
        EXPECT_EQ(spi.bus, 1u);
        EXPECT_EQ(spi.config, 0x4206u);
    });
    EXPECT_EQ(out, "invalid index for Card with card_type=35\n");
}

TEST(PconTables, HandleZeroMeansTheEnvironmentCard) {
    // The board sets the environment's card type to 60, which handle 0 then resolves to; index 2
    // of that card has id 19.
    test::PconBoard board(60);
    std::string out = captureStdout([] { EXPECT_EQ(hwPconGetRegHandle(0, 2).bytes[0], 19); });
    EXPECT_EQ(out, "HW_CARD_UNKNOWN passed in, getting card type\n");
    // 0x4206 is also what a miss returns, so the exact output check below matters: it shows that
    // no invalid index was reported.
    out = captureStdout([] { EXPECT_EQ(hwPconGetSpiDevice(0, 1).config, 0x4206u); });
    EXPECT_EQ(out, "HW_CARD_UNKNOWN passed in, getting card type\n");
}

TEST(PconTables, RegisterMapsRefuseUnknownKeys) {
    EXPECT_EQ(hwPconRegName(PCON_UP_TIMER_MSW), "up_timer_msw");
    EXPECT_EQ(hwPconChannelRegName(PCON_MISC), "misc_reg");
    // Device and channel registers have separate name maps, and a key of one is refused by the
    // other instead of giving an empty name.
    EXPECT_THROW(hwPconRegName(PCON_MISC), std::out_of_range);
    EXPECT_THROW(hwPconChannelRegName(PCON_VERSION_ID), std::out_of_range);
    EXPECT_THROW(hwPconChannelRegName(38), std::out_of_range);
    test::PconBoard board(27);
    // Reads and writes refuse unknown registers with the same exception as the name lookups.
    EXPECT_THROW(hwPconReadReg(0, 14), std::out_of_range);
    EXPECT_THROW(hwPconWriteChannelReg(hwMakeCardHandle(27), 0, 0, 56, 1), std::out_of_range);
}

}  // namespace
}  // namespace kavnos::platform::bsp
