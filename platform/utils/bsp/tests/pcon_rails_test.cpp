// Conversions, register files, rail set-points and currents over a card's
// register files in a temp dir.
#include "bsp/hw_pcon.h"
#include "pcon_fixture.h"

#include <gtest/gtest.h>

namespace kavnos::platform::bsp {
namespace {

using test::captureStdout;
using test::PconBoard;

// A code stands for code * 3000 / 1024 mV, rounded, and bits above the low ten are dropped: 1023
// gives 2997, and so does 0x43FF.
TEST(PconConversion, CodesAndDividers) {
    EXPECT_EQ(hwPconCodeToMv(0), 0u);
    EXPECT_EQ(hwPconCodeToMv(0x3FF), 2997u);
    EXPECT_EQ(hwPconCodeToMv(64), 188u);  // 187.5 rounds up
    EXPECT_EQ(hwPconCodeToMv(0x43FF), 2997u);
    // A 3300 mV rail is scaled by 432 / 332 on the way back, so 2997 becomes 3900; a 5000 mV rail
    // is doubled.
    EXPECT_EQ(hwPconScaleDivider(PCON_SCALE_TO_RAIL, 3300, hwPconCodeToMv(0x3FF)), 3900u);
    EXPECT_EQ(hwPconScaleDivider(PCON_SCALE_TO_RAIL, 5000, hwPconCodeToMv(0x3FF)), 5994u);

    // The nominals sit on both sides of the two switches. Up to 3000 there is no divider, from
    // 3001 to 4499 it is 332 / 432, and from 4500 it is a half: 4999 / 2 = 2499.5, which rounds to
    // 2500.
    struct Case {
        uint32_t nominal;
        uint32_t toRail2997;
        uint32_t toAdc3300;
        uint32_t toAdc4999;
    } cases[] = {
        {3000, 2997, 3300, 4999},
        {3001, 3900, 2536, 3842},
        {4499, 3900, 2536, 3842},
        {4500, 5994, 1650, 2500},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hwPconScaleDivider(PCON_SCALE_TO_RAIL, c.nominal, 2997), c.toRail2997) << c.nominal;
        EXPECT_EQ(hwPconScaleDivider(PCON_SCALE_TO_ADC, c.nominal, 3300), c.toAdc3300) << c.nominal;
        EXPECT_EQ(hwPconScaleDivider(PCON_SCALE_TO_ADC, c.nominal, 4999), c.toAdc4999) << c.nominal;
    }
    // 54 * 332 / 432 = 41.5: the half rounds up.
    EXPECT_EQ(hwPconScaleDivider(PCON_SCALE_TO_ADC, 3300, 54), 42u);

    // 1000 * 1024 / 3000 = 341.3, so 341. The second argument is added to the voltage before the
    // conversion, which is why 990 and 10 give the same code.
    EXPECT_EQ(hwPconMvToCode(1000, 0), 341u);
    EXPECT_EQ(hwPconMvToCode(640, 0), 218u);
    EXPECT_EQ(hwPconMvToCode(990, 10), 341u);
    EXPECT_EQ(hwPconMvToCode(2997, 0), 0x3FFu);
    EXPECT_EQ(hwPconMvToCode(4000, 0), 0x3FFu);  // clamped, not wrapped to a low code
}

// Gives the tests a preset card 60 and the handle and rail table of one of its PCONs. The board
// has to come before the members that look things up through it.
class Card60 : public ::testing::Test {
protected:
    static constexpr unsigned kPcon4 = 2;  // TOLMERE PCON 4, device 19
    PconBoard m_board{60};
    const tHwCardHandle m_handle = hwMakeCardHandle(60);
    const tPconRegHandle m_reg = hwPconGetRegHandle(m_handle, kPcon4);
    const tPconRailInfo m_rails = hwPconGetRailInfo(m_handle, kPcon4);

    // The marker keeps a missing file from looking like an empty register in a failed comparison.
    std::string file(unsigned channel, int key) { return m_board.text(kPcon4, channel, key).value_or("<absent>"); }
};

TEST_F(Card60, RegisterFilesAndTheirRefusals) {
    // The fixture presets the version as 0x100 plus the sysfs index.
    EXPECT_EQ(hwPconReadReg(kPcon4, PCON_VERSION_ID), 0x102);
    EXPECT_EQ(hwPconReadChannelReg(m_handle, kPcon4, 6, PCON_MISC), 0x3);
    EXPECT_EQ(hwPconWriteChannelReg(m_handle, kPcon4, 6, PCON_START_TIME, 77), 0);
    // The driver writes decimal without a newline.
    EXPECT_EQ(file(6, PCON_START_TIME), "77");

    // A channel past the end and an index with no PCON are refused with the same message for
    // reading and writing. The read reports failure as 0xFFFF, the write as -1.
    struct Case {
        unsigned index;
        unsigned channel;
        const char* message;
    } cases[] = {
        {kPcon4, 7, "Invalid channel 7\n"},
        {5, 0, "No PCON device at index 5\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            captureStdout([&] { EXPECT_EQ(hwPconReadChannelReg(m_handle, c.index, c.channel, PCON_MISC), 0xFFFF); }),
            c.message);
        EXPECT_EQ(
            captureStdout([&] { EXPECT_EQ(hwPconWriteChannelReg(m_handle, c.index, c.channel, PCON_MISC, 1), -1); }),
            c.message);
    }
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconWriteReg(5, PCON_SPI_SELECT, 1), -1); }),
              "No PCON device at index 5\n");
    EXPECT_EQ(hwPconReadReg(5, PCON_VERSION_ID), 0xFFFF);

    m_board.remove(kPcon4, 6, PCON_MISC);
    EXPECT_EQ(hwPconReadChannelReg(m_handle, kPcon4, 6, PCON_MISC), 0xFFFF);
    // Writing to an absent register file fails instead of creating it.
    EXPECT_EQ(hwPconDevWriteChannelReg(m_reg, 6, PCON_MISC, 1), -1);
    // A prefix without digits counts as unreadable, not as 0.
    m_board.set(kPcon4, 5, PCON_MISC, "0x");
    EXPECT_EQ(hwPconReadChannelReg(m_handle, kPcon4, 5, PCON_MISC), 0xFFFF);

    uint16_t value = 0;
    // A handle made by hand for a device that is not there gets PCON_NO_DEVICE, from the write as
    // well as the read.
    const tPconRegHandle unknown{{42}};
    EXPECT_EQ(hwPconDevReadReg(unknown, PCON_VERSION_ID, &value), PCON_NO_DEVICE);
    EXPECT_EQ(hwPconDevWriteChannelReg(unknown, 0, PCON_MISC, 1), PCON_NO_DEVICE);
    EXPECT_EQ(hwPconDevReadReg(m_reg, PCON_VERSION_ID, &value), 0);
    EXPECT_EQ(value, 0x102);
}

TEST_F(Card60, DirectoryWithoutATableRowIsRefused) {
    // Adds an entry for index 3, which has no row in the card's table, and lets it share the
    // directory of PCON index 2.
    test::writeFile(m_board.root() + "/devices.conf",
                    test::readFile(m_board.root() + "/devices.conf") + "pcon3=" + m_board.root() + "/pcon2\n");
    // The environment holds what was loaded earlier, so the changed file has to be loaded again.
    bspGetBoardEnv() = bspLoadDevicesConf(m_board.root() + "/devices.conf");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconReadChannelReg(m_handle, 3, 0, PCON_MISC), 0xFFFF); }),
              "Invalid index 3 for card 60 PCON\n");
    // A device register needs just the directory, so this read works and finds the version of
    // index 2. The channel read above also needs the table row.
    EXPECT_EQ(hwPconReadReg(3, PCON_VERSION_ID), 0x102);
}

TEST_F(Card60, RailReadingsScaleByTheFirstChannel) {
    // Code 341 is 999 mV on the 1000 mV rail. On the 5000 mV rail 0xFC00 | 0x155 is masked to the
    // same 341 and doubled to 1998, so stray high bits do not change the reading.
    struct Case {
        unsigned rail;
        unsigned channel;
        uint32_t code;
        uint32_t mv;
    } cases[] = {
        {4, 4, 0x3FF, 3900},  // VDD3_3
        {6, 6, 0x3FF, 5994},  // VDD5_0
        {1, 1, 341, 999},     // VDD1_0
        {6, 6, 0xFC00 | 0x155, 1998},
    };
    for (const auto& c : cases) {
        m_board.set(kPcon4, c.channel, PCON_MEASURED_VOLT, c.code);
        // The same code goes in both registers, so the measured voltage and the limit must convert
        // alike.
        m_board.set(kPcon4, c.channel, PCON_OVER_VOLT_SET, c.code);
        uint32_t measured = 0, over = 0;
        EXPECT_EQ(hwPconGetRailMeasuredVoltage(m_reg, kPcon4, m_rails, c.rail, &measured), 0);
        EXPECT_EQ(hwPconGetOverVoltageLimit(m_reg, kPcon4, m_rails, c.rail, &over), 0);
        EXPECT_EQ(measured, c.mv) << c.rail;
        EXPECT_EQ(over, c.mv) << c.rail;
    }
    uint32_t mv = 0;
    // An absent register makes the rail reading fail rather than return 0.
    m_board.remove(kPcon4, 1, PCON_VOLT_SET);
    EXPECT_EQ(hwPconGetRailTargetVoltage(m_reg, kPcon4, m_rails, 1, &mv), -1);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconGetUnderVoltageLimit(m_reg, kPcon4, m_rails, 7, &mv), -1); }),
              "PCON 2 voltage rail number 7 invalid\n");

    // Made by hand to reach two refusals. Rail B starts at channel 1, which is within the count
    // but has no name, and rail C starts at channel 5 of 3.
    const tPconChannelInfo channels[3] = {{"A_P1", 800, 1, 255}, {nullptr, 65535, 1, 255}, {"A_P2", 65535, 0, 0}};
    const tPconRailEntry rails[3] = {{"A", 0, 0}, {"B", 1, 0}, {"C", 5, 0}};
    const tPconRailInfo odd{channels, rails, 3, 3};
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconGetRailMeasuredVoltage(m_reg, kPcon4, odd, 1, &mv), -1); }),
              "PCON 2 channel number 1 invalid, count 3 B\n");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconGetRailMeasuredVoltage(m_reg, kPcon4, odd, 2, &mv), -1); }),
              "PCON 2 channel number 5 invalid, count 3 C\n");
}

TEST_F(Card60, ChannelVoltageUsesTheWholeRegister) {
    // 0x400 needs an eleventh bit. The channel reading keeps it, 1024 * 3000 / 1024 = 3000 and
    // doubled 6000 mV, where the rail readings would mask it to 0.
    m_board.set(kPcon4, 6, PCON_MEASURED_VOLT, 0x400);
    uint32_t mv = 0;
    const std::string out = captureStdout([&] { EXPECT_EQ(hwPconGetChannelVoltage(m_reg, 6, &mv, 5000, true), 0); });
    EXPECT_EQ(mv, 6000u);
    EXPECT_EQ(out, "channel 6:  hwVoltage 0x0400 mult VREF 0x002ee000 div 0x00000bb8 answer 6000mV\n");
    m_board.set(kPcon4, 1, PCON_MEASURED_VOLT, 341);
    EXPECT_EQ(hwPconGetChannelVoltage(m_reg, 1, &mv, 1000, false), 0);
    EXPECT_EQ(mv, 999u);  // truncated, not rounded
    m_board.remove(kPcon4, 1, PCON_MEASURED_VOLT);
    EXPECT_EQ(hwPconGetChannelVoltage(m_reg, 1, &mv, 1000, false), -1);
}

TEST_F(Card60, TargetMovesWithinTrimOnly) {
    // Taken before the refused requests, to prove that they write no file at all.
    const std::string before = m_board.snapshot();
    // VDD1_0: nominal 1000, trim 0x20 = 93 mV.
    for (uint32_t mv : {1094u, 906u, 0u}) {
        // The allowance 32 * 3000 / 1024 = 93.75 is cut to 93, so 907 to 1093 mV is allowed. 1094
        // and 906 are each one step outside, and 0 gets no special treatment.
        const std::string out =
            captureStdout([&] { EXPECT_EQ(hwPconSetTargetVoltage(m_reg, kPcon4, m_rails, 1, mv), -1); });
        EXPECT_EQ(out, "Target voltage " + std::to_string(mv) + " mv is not allowed on rail VDD1_0, max trim +/-93\n");
    }
    EXPECT_EQ(m_board.snapshot(), before);

    // Limits wide open, so only the trim allowance decides.
    m_board.set(kPcon4, 1, PCON_UNDER_VOLT_SET, 0x10);
    m_board.set(kPcon4, 1, PCON_OVER_VOLT_SET, 0x3F0);
    // The last value allowed: 1093 * 1024 / 3000 = 373.1, so code 373.
    EXPECT_EQ(hwPconSetTargetVoltage(m_reg, kPcon4, m_rails, 1, 1093), 0);
    EXPECT_EQ(file(1, PCON_VOLT_SET), "373");
    // The inverse register holds the same ten bits flipped and has to follow each change.
    EXPECT_EQ(file(1, PCON_VOLT_SET_INV), std::to_string(~373u & 0x3FF));
    // The lowest value allowed: 907 * 1024 / 3000 = 309.6, which rounds to 310.
    EXPECT_EQ(hwPconSetTargetVoltage(m_reg, kPcon4, m_rails, 1, 907), 0);
    EXPECT_EQ(file(1, PCON_VOLT_SET), "310");

    // An unreadable current code: one pair, straight to the target.
    m_board.set(kPcon4, 1, PCON_VOLT_SET, "zz");
    EXPECT_EQ(hwPconSetTargetVoltage(m_reg, kPcon4, m_rails, 1, 1000), 0);
    EXPECT_EQ(file(1, PCON_VOLT_SET), "341");
    EXPECT_EQ(file(1, PCON_VOLT_SET_INV), "682");

    // A 5000 mV rail goes through the divider: 5050 / 2 = 2525 mV, code 862.
    EXPECT_EQ(hwPconSetTargetVoltage(m_reg, kPcon4, m_rails, 6, 5050), 0);
    EXPECT_EQ(file(6, PCON_VOLT_SET), "862");
}

TEST_F(Card60, TargetWithoutItsTrimAllowanceWritesNothing) {
    // The request below is exactly the nominal voltage, yet it is refused, because without the
    // allowance the driver cannot tell what is permitted.
    m_board.set(kPcon4, 1, PCON_VOLT_TRIM_ALLOWANCE, "");
    const std::string before = m_board.snapshot();
    EXPECT_EQ(hwPconSetTargetVoltage(m_reg, kPcon4, m_rails, 1, 1000), -1);
    EXPECT_EQ(m_board.snapshot(), before);
}

TEST_F(Card60, TargetFailsWhenAWriteFails) {
    // 1010 mV is well within the trim, so the missing inverse register is what makes the call
    // fail.
    m_board.remove(kPcon4, 1, PCON_VOLT_SET_INV);
    EXPECT_EQ(hwPconSetTargetVoltage(m_reg, kPcon4, m_rails, 1, 1010), -1);
}

// Each case sets target and measured voltage to the same code, asks for one limit and checks the
// return value, the message and the files.
TEST_F(Card60, LimitsGuardTheMeasuredVoltage) {
    struct Case {
        const char* what;
        bool over;
        uint32_t target;  // code
        // With a low target the request is not used. Code 239 is 700 mV, and the limit goes 60 mV
        // below or above it: 640 mV is code 218 and 760 mV is code 259, although 500 was asked
        // for. A target under 60 mV gives a lower limit of 0 instead of wrapping.
        uint32_t request;
        // A limit within 5 mV of the measured 999 mV is refused. For the lower one 995 is 4 away
        // and fails, while 993 is 6 away and passes; for the upper one 1004 is 5 away and fails.
        int rc;
        std::string code;  // the limit register afterwards
        std::string message;
    } cases[] = {
        {"under", false, 341, 900, 0, "307", ""},
        {"under within 5 mV", false, 341, 995, -1, "321",
         "Ignoring request under voltage limit 995 mv on rail VDD1_0\n"},
        {"under just clear", false, 341, 993, 0, "339", ""},
        {"under, low target", false, 239, 500, 0, "218", ""},
        {"under, target below 60 mV", false, 10, 500, 0, "0", ""},
        {"over", true, 341, 1100, 0, "375", ""},
        {"over within 5 mV", true, 341, 1004, -1, "361",
         "Ignoring request over voltage limit 1004 mv exceeds current 999 mv on rail VDD1_0\n"},
        {"over, low target", true, 239, 500, 0, "259", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Building a board points the environment at its own files, so m_reg reaches this one and
        // not the fixture's. Each case therefore starts from fresh presets.
        PconBoard board(60);
        board.set(kPcon4, 1, PCON_VOLT_SET, c.target);
        board.set(kPcon4, 1, PCON_MEASURED_VOLT, c.target);
        const int key = c.over ? PCON_OVER_VOLT_SET : PCON_UNDER_VOLT_SET;
        const int invKey = c.over ? PCON_OVER_VOLT_SET_INV : PCON_UNDER_VOLT_SET_INV;
        // The starting codes, 20 either side of 341. A refused request must leave them as they
        // are.
        board.set(kPcon4, 1, key, std::to_string(c.over ? 361 : 321));
        const std::string before = board.snapshot();
        const std::string out = captureStdout([&] {
            const int rc = c.over ? hwPconSetOverVoltageLimit(m_reg, kPcon4, m_rails, 1, c.request)
                                  : hwPconSetUnderVoltageLimit(m_reg, kPcon4, m_rails, 1, c.request);
            EXPECT_EQ(rc, c.rc);
        });
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(board.text(kPcon4, 1, key).value_or(""), c.code);
        // A limit that was accepted is written together with its inverse; a refused one leaves the
        // whole tree unchanged.
        if (c.rc == 0)
            EXPECT_EQ(board.text(kPcon4, 1, invKey).value_or(""), std::to_string(~std::stoul(c.code) & 0x3FF));
        else
            EXPECT_EQ(board.snapshot(), before);
    }
}

TEST_F(Card60, LimitsWithoutTheirReadingsWriteNothing) {
    // Each setter needs both the measured voltage and the target, so losing either one is enough
    // to refuse.
    for (int missing : {PCON_MEASURED_VOLT, PCON_VOLT_SET}) {
        for (bool over : {false, true}) {
            PconBoard board(60);
            // Empty text leaves the file present but unreadable.
            board.set(kPcon4, 1, missing, "");
            const std::string before = board.snapshot();
            // 1100 and 800 mV are far from the measured 999 mV, so the missing reading alone can
            // cause the refusal.
            const std::string out = captureStdout([&] {
                EXPECT_EQ(over ? hwPconSetOverVoltageLimit(m_reg, kPcon4, m_rails, 1, 1100)
                               : hwPconSetUnderVoltageLimit(m_reg, kPcon4, m_rails, 1, 800),
                          -1);
            });
            EXPECT_NE(out.find("cannot read its voltage"), std::string::npos) << out;
            EXPECT_EQ(board.snapshot(), before);
        }
    }
}

TEST_F(Card60, RailSettersByCardHandle) {
    // These forms look up the register handle and rail table from the card handle: 1010 * 1024 /
    // 3000 = 344.7 gives 345.
    EXPECT_EQ(hwPconSetRailTargetVoltage(m_handle, kPcon4, 1, 1010), 0);
    EXPECT_EQ(file(1, PCON_VOLT_SET), "345");
    EXPECT_EQ(hwPconSetRailUnderVoltage(m_handle, kPcon4, 1, 900), 0);
    EXPECT_EQ(file(1, PCON_UNDER_VOLT_SET), "307");
    EXPECT_EQ(hwPconSetRailOverVoltage(m_handle, kPcon4, 1, 1100), 0);
    EXPECT_EQ(file(1, PCON_OVER_VOLT_SET), "375");

    // The table lookup and the device lookup each report the bad index, so two lines appear.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconSetRailTargetVoltage(m_handle, 5, 1, 1000), -1); }),
              "Invalid index 5 for card 60 PCON\nNo device at index 5 for Card with card_type=60\n");
    // The low bits of the card handle carry an instance id. Setting it to 1 makes the lookups fail
    // even though the index is valid.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconSetRailOverVoltage(m_handle | 1, kPcon4, 1, 1100), -1); }),
              "Invalid hw_instance id 1\nInvalid instance id 1\nNo device at index 2 for Unknown instance id 1\n");
}

TEST_F(Card60, ChannelCurrentConvertsEachSample) {
    uint32_t ma = 0;
    // multiplier 1, divisor 64; sample 500 is 73 counts above the offset.
    EXPECT_EQ(hwPconGetChannelCurrent(m_reg, 0, &ma, false), 0);
    // The offset is 427 counts: 73 * 3000000 / 64 = 3421875, and shifted right by ten that is
    // 3341, with the fraction dropped.
    EXPECT_EQ(ma, 3341u);
    // At or below the offset the current is 0 and does not wrap; one count above it gives 45 mA.
    for (const auto& [sample, expected] : std::vector<std::pair<uint32_t, uint32_t>>{{426, 0}, {427, 0}, {428, 45}}) {
        m_board.set(kPcon4, 0, PCON_MEASURED_CURRENT, sample);
        EXPECT_EQ(hwPconGetChannelCurrent(m_reg, 0, &ma, false), 0);
        EXPECT_EQ(ma, expected) << sample;
    }

    m_board.set(kPcon4, 0, PCON_MEASURED_CURRENT, 428);
    // The high byte is the multiplier and the low byte the divisor, here 3 / 2.
    m_board.set(kPcon4, 0, PCON_CURRENT_MULTIPLIER, 0x0302);
    const std::string out = captureStdout([&] { EXPECT_EQ(hwPconGetChannelCurrent(m_reg, 0, &ma, true), 0); });
    // One count gives 3000000 * 3 / 2 = 4500000, and shifted right by ten that is 4394.
    EXPECT_EQ(ma, 4394u);
    std::string line = "sub iOffs 0x0001 mult VREF*1000 0x2dc6c0 mult(3/2) 0x895440 div 0x44aa20 answer 4394mA\n";
    // Sixteen samples are converted one by one and then averaged: 16 * 4394 = 70304.
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += line;
    expected += "Current SUM 70304mA\nanswer 4394mA\n";
    EXPECT_EQ(out, expected);
}

TEST_F(Card60, ChannelCurrentFailures) {
    // A value no reading here would give, so the check below can show that the failed channel
    // calls left it alone.
    uint32_t ma = 7;
    // Multiplier 2 with divisor 0, which has to be refused before the division.
    m_board.set(kPcon4, 0, PCON_CURRENT_MULTIPLIER, 0x0200);
    const std::string out = captureStdout([&] { EXPECT_EQ(hwPconGetChannelCurrent(m_reg, 0, &ma, false), -1); });
    EXPECT_NE(out.find("current_multiplier_reg divisor is 0"), std::string::npos) << out;
    // One more than a 16-bit register can hold.
    m_board.set(kPcon4, 1, PCON_MEASURED_CURRENT, "0x10000");
    EXPECT_EQ(hwPconGetChannelCurrent(m_reg, 1, &ma, false), -1);
    m_board.remove(kPcon4, 2, PCON_CURRENT_MULTIPLIER);
    EXPECT_EQ(hwPconGetChannelCurrent(m_reg, 2, &ma, false), -1);
    EXPECT_EQ(ma, 7u);
    // A rail has no current to report when a channel it depends on cannot be read, averaged or
    // not.
    EXPECT_EQ(hwPconGetRailCurrent(m_reg, kPcon4, m_rails, 0, &ma, false), -1);
    EXPECT_EQ(hwPconGetRailCurrentAveraged(m_reg, kPcon4, m_rails, 2, &ma, false), -1);
}

TEST_F(Card60, RailCurrentSumsItsPhases) {
    const tPconRegHandle pcon0 = hwPconGetRegHandle(m_handle, 0);
    const tPconRailInfo rails0 = hwPconGetRailInfo(m_handle, 0);
    // D0_VDDC: channels 0-17, samples 500 + channel.
    uint32_t expected = 0;
    // Channel ch holds sample 500 + ch, which is 73 + ch counts above the offset. Each phase is
    // cut to whole mA before it is added, as in the driver; one division at the end would give a
    // different sum.
    for (uint32_t ch = 0; ch <= 17; ++ch) expected += uint32_t((uint64_t(73 + ch) * 3000000 / 64) >> 10);
    uint32_t ma = 0;
    EXPECT_EQ(hwPconGetRailCurrent(pcon0, 0, rails0, 0, &ma, false), 0);
    EXPECT_EQ(ma, expected);
    // The files do not change between samples, so the averaged form must give the same sum.
    EXPECT_EQ(hwPconGetRailCurrentAveraged(pcon0, 0, rails0, 0, &ma, false), 0);
    EXPECT_EQ(ma, expected);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconGetRailCurrent(pcon0, 0, rails0, 9, &ma, false), -1); }),
              "TOLMERE PCON 0: Rail 9 is out of range\n");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconGetRailCurrentAveraged(pcon0, 0, rails0, 9, &ma, false), -1); }),
              "TOLMERE PCON 0: Rail 9 is out of range\n");
}

TEST_F(Card60, DeviceRegisters) {
    uint32_t value = 0;
    EXPECT_EQ(hwPconGetImbvVoltage(kPcon4, &value), 0);
    EXPECT_EQ(value, 11316u);  // 0x302 -> 2256 mV -> * 5.016...
    m_board.setDevice(kPcon4, PCON_IMB_VOLT_VALUE, "0xffff");
    EXPECT_EQ(hwPconGetImbvVoltage(kPcon4, &value), -1);
    // A failed IMBV reading sets the result to 0, unlike the channel current, which leaves it
    // untouched.
    EXPECT_EQ(value, 0u);

    EXPECT_EQ(hwPconGetUpTimer(kPcon4, &value), 0);
    // The high word 0x1 and the low word 0x2345 are joined into one value.
    EXPECT_EQ(value, 0x12345u);

    // Just the two lowest bits change and the rest of 0xF6 stays. Selecting turns 10 into 01,
    // giving 0xF5 or 245. Switching the mux on sets both, giving 247, and switching it off clears
    // both, giving 244.
    m_board.setDevice(kPcon4, PCON_SPI_SELECT, "0xf6");
    EXPECT_EQ(hwPconSetSpiSelect(kPcon4, true), 0);
    EXPECT_EQ(test::readFile(m_board.devicePath(kPcon4, PCON_SPI_SELECT)), "245");
    m_board.setDevice(kPcon4, PCON_SPI_SELECT, "0xf6");
    EXPECT_EQ(hwPconSetSpiMux(kPcon4, true), 0);
    EXPECT_EQ(test::readFile(m_board.devicePath(kPcon4, PCON_SPI_SELECT)), "247");
    m_board.setDevice(kPcon4, PCON_SPI_SELECT, "0xf7");
    EXPECT_EQ(hwPconSetSpiMux(kPcon4, false), 0);
    EXPECT_EQ(test::readFile(m_board.devicePath(kPcon4, PCON_SPI_SELECT)), "244");

    uint8_t enabled, master, slaveOf;
    // The preset for a slave phase has the enable bit set, the master bit clear and the master's
    // channel number in the high byte, here 0.
    EXPECT_EQ(hwPconGetChannelState(hwPconGetRegHandle(m_handle, 0), 5, &enabled, &master, &slaveOf), 0);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(master, 0);
    EXPECT_EQ(slaveOf, 0);
}

}  // namespace
}  // namespace kavnos::platform::bsp
