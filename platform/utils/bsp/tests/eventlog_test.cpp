// Event-log memory access, entry addressing, printing and the reset log,
// over a card's register files and a model of its memory chips.
#include "bsp/hw_pcon_eventlog.h"
#include "eventlog_memory.h"
#include "pcon_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

namespace kavnos::platform::bsp {
namespace {

using test::captureStdout;
using test::EntrySpec;
using test::EventLogMemory;
using test::PconBoard;

// CRC-8 with polynomial 0x07, start value 0xFF, highest bit first and no final XOR. With len 0 it
// returns the start value 0xFF where crc8 returns -1, so the comparison below uses lengths from 1
// up.
int crc8Bitwise(const uint8_t* data, int len) {
    unsigned crc = 0xFF;
    for (int i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
    }
    return static_cast<int>(crc);
}

TEST(EventLogCodec, Crc8AgainstBitwiseReference) {
    std::mt19937 rng(7);
    std::vector<uint8_t> buf(300);
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    for (int len : {1, 2, 3, 31, 255, 300}) EXPECT_EQ(crc8(buf.data(), len), crc8Bitwise(buf.data(), len)) << len;
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // A fixed value besides the reference, so that an error made in both routines would still
    // show.
    EXPECT_EQ(crc8(check, 9), 0xFB);
    EXPECT_EQ(crc8(buf.data(), 0), -1);
    EXPECT_EQ(crc8(buf.data(), -3), -1);
}

// The low ten bits of w give the current slot, and n counts back from it. Slot 0 holds the header,
// so the ring runs from 1 to 1023: with 0x405, -5 lands on 0 and becomes 1023, and -1022 gives 5 -
// 1022 + 1023 = 6. With 5 the ring has not wrapped yet, so -5 and -9 have no entry and yield the
// current slot 5.
TEST(EventLogCodec, SlotOfAnEntry) {
    struct Case {
        uint32_t w;
        int n;
        unsigned slot;
    } cases[] = {
        {0x000405, -5, 1023}, {0x000405, -4, 1}, {0x000405, -1, 4}, {0x000405, -1022, 6},
        {0x000005, -5, 5},    {0x000005, -9, 5}, {0x000005, -4, 1}, {0x000005, -1, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hwPconEventLogSlot(c.w, c.n), c.slot) << std::hex << c.w << " " << std::dec << c.n;
}

TEST(EventLogCodec, EventWordsAndPackedTime) {
    // An event word is the check byte above the flags byte, and checking it returns the flags
    // bit-reversed: uv is 0x80 in the word and 0x01 in the result.
    const uint8_t uvReversed = 0x01;
    const uint16_t uvWord = static_cast<uint16_t>(crc8(&uvReversed, 1) << 8 | 0x80);
    EXPECT_EQ(hwPconCheckEventWord(uvWord), 0x01);
    EXPECT_FALSE(hwPconEventWordFailed(uvWord));
    // A check byte of 0 never fails: its flags count as they stand, and an
    // erased word has none.
    const uint8_t prmReversed = 0x80;
    // Makes sure that 0x0001 is accepted by the zero rule and not because its true CRC happens to
    // be 0.
    ASSERT_NE(crc8(&prmReversed, 1), 0);
    EXPECT_EQ(hwPconCheckEventWord(0x0001), 0x80);
    EXPECT_FALSE(hwPconEventWordFailed(0x0001));
    EXPECT_EQ(hwPconCheckEventWord(0x0000), 0x00);
    EXPECT_FALSE(hwPconEventWordFailed(0x0000));
    // Any other check byte that does not match fails.
    EXPECT_EQ(hwPconCheckEventWord(0x1101), 0x1180);
    EXPECT_TRUE(hwPconEventWordFailed(0x1101));
    EXPECT_EQ(hwPconCheckEventWord(0xFF00), 0xFF00);
    EXPECT_TRUE(hwPconEventWordFailed(0xFF00));

    // Days take bits 0-14, hours start at bit 15, minutes at 20 and seconds at 26.
    EXPECT_EQ(hwPconPackPoweredOnTime(0), 0u);
    // 3 days 04:05:06
    EXPECT_EQ(hwPconPackPoweredOnTime(3 * 86400 + 4 * 3600 + 5 * 60 + 6), 3u | 4u << 15 | 5u << 20 | 6u << 26);
    EXPECT_EQ(hwPconPackPoweredOnTime(0x8000u * 86400 + 59), 0u | 59u << 26);  // days wrap at 15 bits
}

TEST(EventLogCodec, SoftwareRecordRoundTrip) {
    tPconSwInfo info;
    info.powerCycle = 0x01020304;
    info.resetCycles = 7;
    info.reason = 0x42;
    info.powerOnTime = 0x1122334455667788ull;
    uint8_t bytes[32];
    hwPconSwInfoEncode(info, bytes);
    // The raw bytes are checked too, since a byte-order error made by both encoder and decoder
    // would survive the round trip. Both fields are little-endian: 0x01020304 starts with 0x04.
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[16], 0x88);
    EXPECT_TRUE(hwPconSwInfoValid(bytes));
    const tPconSwInfo back = hwPconSwInfoDecode(bytes);
    EXPECT_EQ(back.powerCycle, info.powerCycle);
    EXPECT_EQ(back.resetCycles, 7u);
    EXPECT_EQ(back.reason, 0x42);
    EXPECT_EQ(back.powerOnTime, info.powerOnTime);
    bytes[10] = 1;
    EXPECT_FALSE(hwPconSwInfoValid(bytes));
}

// Each test gets fresh register files and erased chips for card 27. The library's reset logs live
// outside the fixture, so they are cleared on both sides of a test.
class EventLog27 : public ::testing::Test {
protected:
    static constexpr unsigned kPcon = 3;  // PELMOTH PCON 4, the reset-log PCON
    PconBoard m_board{27};
    // Declared after m_board because it keeps a reference to it; it is also destroyed first.
    EventLogMemory m_memory{m_board, 27};
    const tHwCardHandle m_handle = hwMakeCardHandle(27);

    void SetUp() override {
        hwPconClearResetLogs();
        // The reset-log texts print calendar times, so the expected strings hold only in a fixed
        // zone.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        bspSetClock(nullptr);
        hwPconClearResetLogs();
    }

    std::string selectReg() { return test::readFile(m_board.devicePath(kPcon, PCON_SPI_SELECT)); }
};

TEST_F(EventLog27, ReadBorrowsTheMemoryAndHandsItBack) {
    m_board.setDevice(kPcon, PCON_SPI_SELECT, "0x4\n");
    auto& bytes = m_memory.chip(kPcon).bytes;
    bytes[0x1FFFE] = 0xAB;
    bytes[0x1FFFF] = 0xCD;
    bytes[0] = 0xEF;
    uint8_t buf[3];
    EXPECT_EQ(hwPconReadEventLogMemory(m_handle, kPcon, 0x1FFFE, buf, 3), 0);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(buf[2], 0xEF);  // the address wraps at the memory's end
    // Zero violations shows that bits 0-1 were set before the transfer, although the register
    // started as 0x4.
    EXPECT_EQ(m_memory.totalViolations(), 0u);
    EXPECT_EQ(selectReg(), "4");  // other bits kept, bits 0-1 cleared

    EXPECT_EQ(hwPconReadEventLogMemory(m_handle, kPcon, 0, buf, 0), -1);
    EXPECT_EQ(hwPconReadEventLogMemory(m_handle, kPcon, 0, nullptr, 3), -1);
    // Still the one READ from above: the refused calls put nothing on the bus.
    EXPECT_TRUE(m_memory.chip(kPcon).commands.size() == 1);
}

// The select bits are changed within the register's old value, so without a readable value the
// call must neither send a command nor write the register.
TEST_F(EventLog27, UnreadableSelectRegisterLeavesTheBusAlone) {
    m_board.setDevice(kPcon, PCON_SPI_SELECT, "junk");
    uint8_t buf[4];
    const std::string out = captureStdout([&] { EXPECT_EQ(hwPconReadEventLogMemory(m_handle, kPcon, 0, buf, 4), -1); });
    EXPECT_NE(out.find("could not read spi_select_reg"), std::string::npos) << out;
    EXPECT_TRUE(m_memory.chip(kPcon).commands.empty());
    EXPECT_EQ(m_memory.totalViolations(), 0u);
    EXPECT_EQ(selectReg(), "junk");
}

TEST_F(EventLog27, WritesAndTheirProtectAndBusyPaths) {
    const uint8_t data[3] = {1, 2, 3};
    auto& chip = m_memory.chip(kPcon);

    // The page wraps: the last byte lands at the page's start.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconWriteEventLogMemory(m_handle, kPcon, 0x1FE, data, 3), 0); }), "");
    EXPECT_EQ(chip.bytes[0x1FE], 1);
    EXPECT_EQ(chip.bytes[0x1FF], 2);
    EXPECT_EQ(chip.bytes[0x100], 3);
    EXPECT_EQ(chip.commands.back(), NVR_WRDI);

    chip.bp = 3;
    // Clears any busy reads left by the write above, so that block protection alone is in the way.
    chip.busyLeft = 0;
    chip.commands.clear();
    const std::string out =
        captureStdout([&] { EXPECT_EQ(hwPconWriteEventLogMemory(m_handle, kPcon, 0x10, data, 3), 0); });
    // Status 0x2 is WEL alone: it was read after the WRSR had cleared BP and its busy period had
    // passed.
    EXPECT_EQ(out, "hwPconWriteEventLogMemory: Re-enable Block writes in WSRS - nvr_sr 0x2 status 0\n\n");
    EXPECT_EQ(chip.bytes[0x12], 3);
    EXPECT_EQ(chip.bp, 0);
    ASSERT_FALSE(chip.commands.empty());
    EXPECT_EQ(chip.commands.back(), NVR_WRDI);
    EXPECT_EQ(std::count(chip.commands.begin(), chip.commands.end(), NVR_WRSR), 1);

    // Status 0x3 is WIP with WEL. The call gives up and returns -1, but must still send WRDI and
    // clear the select bits.
    chip.stuckBusy = true;
    chip.commands.clear();
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconWriteEventLogMemory(m_handle, kPcon, 0x40, data, 3), -1); }),
              "hwPconWriteEventLogMemory: error - nvr_sr 0x3 status 0\n\n");
    EXPECT_EQ(chip.bytes[0x40], 0xFF);
    EXPECT_EQ(chip.commands.back(), NVR_WRDI);
    EXPECT_EQ(selectReg(), "0");

    // Busy under protection: both lines, then the failure.
    chip.bp = 1;
    const std::string both =
        captureStdout([&] { EXPECT_EQ(hwPconWriteEventLogMemory(m_handle, kPcon, 0x40, data, 3), -1); });
    // 0x7 is WIP 1, WEL 2 and BP 1 shifted to 4. A busy chip drops the WRSR, so BP is still set in
    // both lines.
    EXPECT_EQ(both,
              "hwPconWriteEventLogMemory: Re-enable Block writes in WSRS - nvr_sr 0x7 status 0\n\n"
              "hwPconWriteEventLogMemory: error - nvr_sr 0x7 status 0\n\n");
    EXPECT_EQ(m_memory.totalViolations(), 0u);

    uint8_t big[129] = {};
    EXPECT_EQ(hwPconWriteEventLogMemory(m_handle, kPcon, 0, big, 129), -1);
    EXPECT_EQ(hwPconWriteEventLogMemory(m_handle, kPcon, 0, big, 0), -1);
}

TEST_F(EventLog27, HeaderFaults) {
    uint8_t entry[128];
    // The cases run in order on one chip, each on top of what the last one left. The erased header
    // fails because the CRC of three 0xFF bytes is 0x24, not 0xFF. In the last case the header is
    // still bad, but the failed read is what gets reported.
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* message;
    } cases[] = {
        {"bad CRC", [&] { m_memory.setHeader(kPcon, 5, true); }, "PCON 3: bad header(0x"},
        {"all 0xFF",
         [&] { std::fill(m_memory.chip(kPcon).bytes.begin(), m_memory.chip(kPcon).bytes.begin() + 4, 0xFF); },
         "PCON 3: bad header(0xFFFFFFFF) CRC-8 value in event log header\n"},
        {"failing read", [&] { m_memory.chip(kPcon).failReads = true; }, "PCON 3: could not read event log memory\n"},
    };
    for (const auto& c : cases) {
        c.setup();
        const std::string out =
            captureStdout([&] { EXPECT_EQ(hwPconReadEventLogEntry(m_handle, kPcon, -1, entry), -1); });
        EXPECT_EQ(out.rfind(c.message, 0), 0u) << c.name << ": " << out;
        uint32_t count = 0;
        EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconGetPowerCycleCount(m_handle, kPcon, &count), -1); }),
                  "Number of Pcon power cycles not obtained correctly.")
            << c.name;
        m_memory.chip(kPcon).failReads = false;
    }
    EXPECT_EQ(hwPconReadEventLogEntry(m_handle, kPcon, -1023, entry), -1);
    EXPECT_EQ(hwPconReadEventLogEntry(m_handle, kPcon, -1, nullptr), -1);
}

// An event's reason is 0x8000, plus the channel from bit 8 up, plus its reversed flags: channel 3
// with 0x80 gives 0x8301. 0xFF takes the place of the flags when the check byte is wrong, and a
// low IMBV gives plain 0x8000 even if a channel has events. With nothing found, the reason passed
// in comes back.
TEST_F(EventLog27, ResetReasons) {
    m_memory.setHeader(kPcon, 5);
    struct Case {
        const char* name;
        uint16_t imbvCode;
        std::map<unsigned, uint8_t> flags;
        std::map<unsigned, uint16_t> rawWords;
        uint16_t reason;
    } cases[] = {
        {"quiet entry keeps the stored reason", 0x220, {}, {}, 0x42},
        {"IMBV just below 7 V", 476, {{3, 0x80}}, {}, 0x8000},
        {"IMBV 0xFFFF", 0xFFFF, {}, {}, 0x8000},
        {"channel 3 uv", 0x220, {{3, 0x80}}, {}, 0x8301},
        {"first channel with events wins", 0x220, {{5, 0x01}, {9, 0x80}}, {}, 0x8580},
        {"check byte 0 counts its flags", 0x220, {{4, 0x80}}, {{2, 0x0001}}, 0x8280},
        {"all-zero word is quiet", 0x220, {}, {{0, 0x0000}}, 0x42},
        {"a wrong check byte fails", 0x220, {{4, 0x80}}, {{2, 0x1101}}, 0x82FF},
    };
    for (const auto& c : cases) {
        EntrySpec spec;
        spec.imbvCode = c.imbvCode;
        spec.flags = c.flags;
        spec.rawWords = c.rawWords;
        // Header word 5 makes slot 4 the latest finished entry. setEntry clears the slot first, so
        // nothing carries over between cases.
        m_memory.setEntry(kPcon, 4, spec);
        EXPECT_EQ(hwPconAnalyseResetReason(m_handle, kPcon, 0x42), c.reason) << c.name;
    }
    // 476 -> 1395 mV on the 3 V reference -> 6997 mV; 477 is 7002 mV.
    EntrySpec above;
    above.imbvCode = 477;
    m_memory.setEntry(kPcon, 4, above);
    EXPECT_EQ(hwPconAnalyseResetReason(m_handle, kPcon, 0x42), 0x42);

    // An unreadable memory returns the stored reason as well, while an index the card does not
    // have returns 0.
    m_memory.chip(kPcon).failReads = true;
    captureStdout([&] { EXPECT_EQ(hwPconAnalyseResetReason(m_handle, kPcon, 0x17), 0x17); });
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconAnalyseResetReason(m_handle, 9, 0x17), 0); }),
              "Could not find pcon 9 info for Card with card_type=27\n\n");
}

TEST_F(EventLog27, PrintedEntry) {
    m_memory.setHeader(kPcon, 5);
    EntrySpec spec;
    spec.poweredOnSeconds = 2 * 86400 + 3 * 3600 + 4 * 60 + 5;
    // 0x1C0 is 448: 448 * 3000 / 1024 is about 1313 mV on the 3 V reference, which prints as 6586
    // mV.
    spec.imbvCode = 0x1C0;
    spec.flags[3] = 0x80;
    // 0x41 is ov (0x40) and prm_file (0x01). The table's columns run from bit 0 on the left to bit
    // 7 on the right.
    spec.flags[9] = 0x41;
    spec.rawWords[12] = 0x0001;
    // Channel 15 is reported as a bad CRC instead of an event, yet its table row still shows the
    // flag 0x01 under prm_file.
    spec.rawWords[15] = 0x1101;
    spec.hasRecord = true;
    spec.record.powerCycle = 4;
    spec.record.resetCycles = 2;
    spec.record.reason = 0xA;
    spec.record.powerOnTime = 1700000000;
    m_memory.setEntry(kPcon, 4, spec);
    uint8_t rec[32];
    hwPconSwInfoEncode(spec.record, rec);
    char crcText[8];
    snprintf(crcText, sizeof crcText, "%x", rec[31]);

    // The first bool adds the device line; the second lists channels without events too.
    const std::string out =
        captureStdout([&] { EXPECT_EQ(hwPconPrintEventLogEntry(m_handle, kPcon, -1, true, false), 0); });
    const std::string rule(112, '=');
    const std::string expected =
        "\nPcon Device Index 3 (name PELMOTH PCON 4, des located on QZCTL)\n"
        "Pcon Event number -1: Powered on: 2 days 03:04:05, IMBV voltage was 6586 millivolt when card powered down.\n"
        "Power Cycle Num: 4, Reset Cycle Num: 2, Reset Reason: a, epoch time: 1700000000, crc: " +
        std::string(crcText) +
        "\n"
        "channel 3: event uv occurred\n"
        "channel 9: event ov occurred\n"
        "channel 9: event prm_file occurred\n"
        "channel 12: event prm_file occurred\n"
        "channel 15: bad CRC-8 value 0x11 \n"
        "\n"
        "Channel  Name                          prm_file    ev1_to   ev0_to   c_a2d    v_a2d    oc       ov       uv   "
        " \n" +
        rule +
        "\n"
        "03       OPT_G2_VDD_P1                    0        0        0        0        0        0        0        1    "
        "     \n"
        "09       VDD5_0_P1                        1        0        0        0        0        0        1        0    "
        "     \n"
        "12       VDD3_3_P1                        1        0        0        0        0        0        0        0    "
        "     \n"
        "15       CPU_VDD_DDR_P1                   1        0        0        0        0        0        0        0    "
        "     \n"
        "\n";
    EXPECT_EQ(out, expected);

    // Verbose lists every named channel; a bad time complement reads as 0.
    spec.timeComplementOk = false;
    m_memory.setEntry(kPcon, 4, spec);
    const std::string verbose =
        captureStdout([&] { EXPECT_EQ(hwPconPrintEventLogEntry(m_handle, kPcon, -1, false, true), 0); });
    EXPECT_NE(verbose.find("Powered on: 0 days 00:00:00,"), std::string::npos);
    EXPECT_EQ(verbose.find("Pcon Device Index"), std::string::npos);
    EXPECT_NE(verbose.find("\n15       CPU_VDD_DDR_P1"), std::string::npos) << verbose;
}

TEST_F(EventLog27, DumpStopsAtTheOldestEntry) {
    auto events = [&](int count, uint32_t w) {
        m_memory.setHeader(kPcon, w);
        const std::string out = captureStdout([&] { EXPECT_EQ(hwPconDumpEventLog(m_handle, kPcon, count, false), 0); });
        std::vector<std::string> numbers;
        for (size_t at = out.find("Pcon Event number "); at != std::string::npos;
             at = out.find("Pcon Event number ", at + 1))
            numbers.push_back(out.substr(at + 18, out.find(':', at) - at - 18));
        return numbers;
    };
    // Slot 0 is left out because it holds the header. The other slots all get a quiet entry, so a
    // dump that wraps finds valid ones there too.
    for (unsigned slot = 1; slot <= 1023; ++slot) m_memory.setEntry(kPcon, slot, {});
    using V = std::vector<std::string>;
    // Word 5 has slots 1 to 4 before the current one, so a count of 10 stops at -4. Counts of 0
    // and 2000 fall back to one entry. With 0x405, -5 to -7 go on to slots 1023 to 1021. Word 1
    // has no earlier entry, so the dump prints none and still succeeds.
    EXPECT_EQ(events(10, 0x000005), (V{"-1", "-2", "-3", "-4"}));
    EXPECT_EQ(events(3, 0x000005), (V{"-1", "-2", "-3"}));
    EXPECT_EQ(events(0, 0x000005), (V{"-1"}));
    EXPECT_EQ(events(2000, 0x000005), (V{"-1"}));
    EXPECT_EQ(events(7, 0x000405), (V{"-1", "-2", "-3", "-4", "-5", "-6", "-7"}));
    EXPECT_EQ(events(3, 0x000001), V{});

    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconDumpEventLog(m_handle, 8, 1, false), -1); }), "PCON Index Invalid");
}

// Fixed clocks for the reset log: now and the host's uptime.
time_t fixedNow() { return 1800000000; }
long fixedUptime() { return 100; }
const tBspClock kFixedClock = {fixedNow, fixedUptime};

// The first boot after a power loss: slot 4 holds the ended cycle and slot 5 the current one. IMBV
// 476 is below 7 V, so the reason is power cycle. Power came on 120 s before now, at 07:58:00; it
// went off 3600 s after the stored 1799990000, at 06:13:20.
TEST_F(EventLog27, ResetLogAfterAPowerLoss) {
    bspSetClock(&kFixedClock);
    m_board.setDevice(kPcon, PCON_UP_TIMER_MSW, "0x0\n");
    m_board.setDevice(kPcon, PCON_UP_TIMER_LSW, "0x78\n");  // 120 s
    m_memory.setHeader(kPcon, 5);
    EntrySpec previous;
    previous.poweredOnSeconds = 3600;
    previous.imbvCode = 476;
    previous.hasRecord = true;
    previous.record.powerOnTime = 1799990000;
    m_memory.setEntry(kPcon, 4, previous);
    m_memory.setEntry(kPcon, 5, {});  // the current slot, record still erased

    const std::string out = captureStdout([&] { EXPECT_EQ(hwPconUpdateResetLog(m_handle, kPcon), 0); });
    EXPECT_EQ(out,
              "Pcon 3 on Card with card_type=27: Power cycles: 5  Powered on: 0 days 00:02:00  Reset cycles: 0  Reset "
              "reason: power cycle(0x8000)\n"
              "Pcon 3 on Card with card_type=27: Last boot time: Fri Jan 15 08:00:00 2027\n\n"
              "Pcon 3 on Card with card_type=27: Last power on time Fri Jan 15 07:58:00 2027\n\n"
              "Pcon 3 on Card with card_type=27: Last power off time Fri Jan 15 06:13:20 2027\n\n");
    const std::vector<uint8_t> rec = m_memory.record(kPcon, 5);
    ASSERT_TRUE(hwPconSwInfoValid(rec.data()));
    const tPconSwInfo info = hwPconSwInfoDecode(rec.data());
    EXPECT_EQ(info.powerCycle, 5u);
    EXPECT_EQ(info.resetCycles, 0u);
    EXPECT_EQ(info.powerOnTime, 1800000000u - 120u);
    EXPECT_EQ(m_memory.totalViolations(), 0u);
    EXPECT_EQ(m_memory.chip(kPcon).commands.back(), NVR_WRDI);

    // The next boot of the same power cycle is a reset, counted.
    hwPconClearResetLogs();
    // Building the text does not count a reset; the update after it does. The record for cycle 5
    // is now valid, so the old power loss is not reported again, and the power-off time prints as
    // zero, the epoch.
    const std::string text = hwPconBuildResetLog(m_handle, kPcon);
    EXPECT_EQ(text,
              "Pcon 3 on Card with card_type=27: Power cycles: 5  Powered on: 0 days 00:02:00  Reset cycles: 0  Reset "
              "reason: software/watchdog(0x0000)\n"
              "Pcon 3 on Card with card_type=27: Last boot time: Fri Jan 15 07:58:20 2027\n"
              "Pcon 3 on Card with card_type=27: Last power on time: Fri Jan 15 07:58:00 2027\n"
              "Pcon 3 on Card with card_type=27: Last power off time: Thu Jan  1 00:00:00 1970\n\n");
    captureStdout([&] { EXPECT_EQ(hwPconUpdateResetLog(m_handle, kPcon), 0); });
    const tPconSwInfo again = hwPconSwInfoDecode(m_memory.record(kPcon, 5).data());
    EXPECT_EQ(again.resetCycles, 1u);
    EXPECT_EQ(again.powerOnTime, 1800000000u - 120u);
    EXPECT_EQ(hwPconResetLog(kPcon).lastBoot, 1800000000 - 100);
}

TEST_F(EventLog27, ResetLogOfANewCycleWithoutPowerLoss) {
    bspSetClock(&kFixedClock);
    // 0x407 is power cycle 1031 with current slot 7, so slot 6 holds the previous entry. Its IMBV
    // is the default 0x220, above 7 V, and it has no events, so no power loss is seen.
    m_memory.setHeader(kPcon, 0x000407);
    m_memory.setEntry(kPcon, 6, {});
    EntrySpec current;
    current.hasRecord = true;
    current.record.powerCycle = 3;
    current.record.reason = 0x21;
    current.badRecordCrc = true;  // read as zeros, rewritten with a valid CRC
    m_memory.setEntry(kPcon, 7, current);

    captureStdout([&] { EXPECT_EQ(hwPconUpdateResetLog(m_handle, kPcon), 0); });
    const std::vector<uint8_t> rec = m_memory.record(kPcon, 7);
    ASSERT_TRUE(hwPconSwInfoValid(rec.data()));
    const tPconSwInfo info = hwPconSwInfoDecode(rec.data());
    // The bad record's 3 and 0x21 are gone: it counts as zeros, plus one for this reset. The
    // record keeps power cycle 0, while the log takes 0x407 from the header.
    EXPECT_EQ(info.powerCycle, 0u);
    EXPECT_EQ(info.resetCycles, 1u);
    EXPECT_EQ(info.reason, 0);
    EXPECT_EQ(hwPconResetLog(kPcon).resetReason, 0);
    EXPECT_EQ(hwPconResetLog(kPcon).powerCycles, 0x407u);
    EXPECT_EQ(hwPconResetLog(kPcon).resetCycles, 1u);
}

TEST_F(EventLog27, ResetLogFailures) {
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconUpdateResetLog(m_handle, 7), -1); }),
              "Pcon 7 on Card with card_type=27: invalid pcon index.\n\n");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconBuildResetLog(m_handle, 7), ""); }),
              "Invalid Pcon: Card with card_type=27\n\n");

    m_memory.setHeader(kPcon, 5, true);
    const std::string out = captureStdout([&] { EXPECT_EQ(hwPconUpdateResetLog(m_handle, kPcon), -1); });
    EXPECT_NE(
        out.find("Pcon 3 on Card with card_type=27: error -1 encountered while determining current event offset."),
        std::string::npos)
        << out;

    // A stuck chip: the record is not written, the memory goes back.
    m_memory.setHeader(kPcon, 5);
    m_memory.setEntry(kPcon, 4, {});
    m_memory.chip(kPcon).stuckBusy = true;
    const std::string stuck = captureStdout([&] { EXPECT_EQ(hwPconUpdateResetLog(m_handle, kPcon), -1); });
    EXPECT_NE(stuck.find("hwPconWriteEventLogMemory: error - nvr_sr 0x3 status 0"), std::string::npos) << stuck;
    // Slot 5 was never filled and still holds 0xFF bytes, which do not pass the record check.
    EXPECT_FALSE(hwPconSwInfoValid(m_memory.record(kPcon, 5).data()));
    EXPECT_EQ(selectReg(), "0");
}

}  // namespace
}  // namespace kavnos::platform::bsp
