// The timing-chip driver against the chip model: burst grouping, trigger
// pauses, the EEPROM engine's chunks and retries, the download's refusals
// and the texts.
#include "bsp/idt8a3xxxx.h"
#include "clock_chip.h"
#include "pcon_fixture.h"

#include <zuvex/testing/redis_fixture.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace kavnos::platform::bsp {
namespace {

using test::captureStdout;
using test::ClockChip;

// Each test starts from an empty device table, no trigger registers and a bufsiz file of its own.
// The driver keeps these settings outside any object the test holds, so TearDown resets them too,
// or they would leak into the next test.
class ClockDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // With the table empty, the next add() gets index 0, which the expected messages rely on.
        idt8a3xxxxResetDevices();
        idt8a3xxxxSetTriggerRegs(nullptr, 0);
        test::writeFile(m_bufsiz, "65536\n");
        idt8a3xxxxSetSpidevBufsizPath(m_bufsiz.c_str());
        m_config = test::clockConfig();
    }
    // The path and the trigger list belong to the fixture, so the driver is turned away from them
    // before the members are destroyed.
    void TearDown() override {
        idt8a3xxxxSetSpidevBufsizPath(nullptr);
        idt8a3xxxxSetTriggerRegs(nullptr, 0);
        idt8a3xxxxResetDevices();
    }
    // Registers m_config at the first free index. Init prints a line, which is captured and
    // dropped here to keep it out of the output a test compares.
    tIdt8a3xxxxDevIndex add() {
        tIdt8a3xxxxDevIndex idx = -1;
        captureStdout([&] { idx = idt8a3xxxxInitDevInfo(-1, &m_config); });
        return idx;
    }
    // The list moves into the member first, so the pointer given to the driver still points at
    // live data after this call returns.
    void triggers(std::vector<uint16_t> list) {
        m_triggers = std::move(list);
        idt8a3xxxxSetTriggerRegs(m_triggers.data(), static_cast<unsigned>(m_triggers.size()));
    }

    ClockChip chip;
    tIdt8a3xxxxDeviceConfigInfo m_config;
    std::vector<uint16_t> m_triggers;
    zuvex::testing::TempDir m_dir{"bsp-clock"};
    // Built from m_dir, so it has to be declared after it.
    std::string m_bufsiz = m_dir.path() + "/bufsiz";
};

// Makes settings for count neighbouring addresses. Values count up from 0 and wrap at 256: in
// run(0x4400, 300), address 0x4500 gets value 0 again.
std::vector<tIdt8aRegSetting> run(uint16_t from, unsigned count) {
    std::vector<tIdt8aRegSetting> out;
    for (unsigned i = 0; i < count; ++i) out.push_back({static_cast<uint16_t>(from + i), static_cast<uint8_t>(i)});
    return out;
}

// (address, length) of each burst.
std::vector<std::pair<uint16_t, size_t>> shape(const std::vector<test::ClockWrite>& writes) {
    std::vector<std::pair<uint16_t, size_t>> out;
    for (const auto& w : writes) out.emplace_back(w.address, w.data.size());
    return out;
}

// Each case downloads a settings list with no firmware set here, then compares the split into
// bursts, the summary line, the byte order and the pauses.
TEST_F(ClockDriver, SettingsGroupIntoBurstsThatEndAfterTriggers) {
    using Shape = std::vector<std::pair<uint16_t, size_t>>;
    // A burst ends at a gap in the addresses, after a trigger register, or at 256 bytes. Trigger
    // 0xC162 matches setting 0x4162 because bit 15 is ignored, so 0x4161 to 0x4163 becomes two
    // bytes and then one. For 300 settings from 0x4400, the second burst starts at 0x4400 + 256 =
    // 0x4500 with 44 left.
    struct Case {
        const char* name;
        std::vector<uint16_t> triggers;
        std::vector<tIdt8aRegSetting> settings;
        Shape bursts;
    } cases[] = {
        {"consecutive", {}, run(0x4161, 3), {{0x4161, 3}}},
        {"after a trigger", {0xC162}, run(0x4161, 3), {{0x4161, 2}, {0x4163, 1}}},
        {"at most 256", {}, run(0x4400, 300), {{0x4400, 256}, {0x4500, 44}}},
        {"a gap",
         {},
         {{0x7FFD, 0x80}, {0x7FFE, 0x10}, {0x7FFF, 0x20}, {0x4010, 1}, {0x4012, 2}},
         {{0x7FFD, 3}, {0x4010, 1}, {0x4012, 1}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would get index 1 and the expected "DevIdx 0" would not
        // match.
        idt8a3xxxxResetDevices();
        triggers(c.triggers);
        // The driver finds the end of the list by this entry. It is not sent, which is why the
        // counts below use size() - 1.
        c.settings.push_back({IDT8A_SETTINGS_END, 0xFF});
        // Set before add(), so the config handed to the driver already carries the list.
        m_config.regConfig = c.settings.data();
        const tIdt8a3xxxxDevIndex idx = add();
        // Clears what registering the device may have recorded, so the checks see the download
        // alone.
        chip.writes.clear();
        chip.sleeps.clear();
        const std::string out = captureStdout([&] { EXPECT_EQ(idt8a3xxxxDownloadFirmware(idx), 0); });
        EXPECT_EQ(shape(chip.bursts()), c.bursts);
        EXPECT_NE(out.find(std::to_string(c.settings.size() - 1) + " registers in " + std::to_string(c.bursts.size()) +
                           " bursts - now delay 2 seconds on DevIdx 0\n"),
                  std::string::npos)
            << out;
        // Values in order, whatever the grouping.
        std::vector<uint8_t> sent;
        for (const auto& w : chip.bursts()) sent.insert(sent.end(), w.data.begin(), w.data.end());
        std::vector<uint8_t> expected;
        // Stops one short to leave out the end entry.
        for (size_t i = 0; i + 1 < c.settings.size(); ++i) expected.push_back(c.settings[i].value);
        EXPECT_EQ(sent, expected);
        // The trigger pause and the 20 steps of 100 ms.
        EXPECT_EQ(std::count(chip.sleeps.begin(), chip.sleeps.end(), 100000u), 20);
        // In the trigger case just the first burst ends on a trigger. The second, a single byte at
        // 0x4163, adds no pause.
        EXPECT_EQ(std::count(chip.sleeps.begin(), chip.sleeps.end(), 200u), c.triggers.empty() ? 0 : 1);
    }
}

// The pause depends on the last register a write reaches, address + count - 1, compared without
// bit 15. Four bytes from 0x4AE5 end on 0x4AE8 and pause, while four from 0x4AE4 end on 0x4AE7 and
// do not.
TEST_F(ClockDriver, TriggerPauses) {
    triggers({0xCAE8, 0xC161});
    const tIdt8a3xxxxDevIndex idx = add();
    const uint8_t four[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        bool oneByte;
        uint16_t address;
        uint32_t count;
        // The exact sequence in microseconds. The burst form adds 300 after the usual 200 when it
        // ends on 0x4AE8; the one-byte form to the same register gives just the 200.
        std::vector<uint32_t> sleeps;
    } cases[] = {
        {"up to 0x4ae8", false, 0x4AE5, 4, {200, 300}},     {"bit 15 ignored", false, 0xCAE5, 4, {200, 300}},
        {"ends on a plain register", false, 0x4AE4, 4, {}}, {"ends on a trigger", false, 0x4160, 2, {200}},
        {"one-byte form", true, 0xCAE8, 1, {200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chip.sleeps.clear();
        EXPECT_EQ(c.oneByte ? idt8a3xxxx1bSetReg(idx, c.address, c.count, four)
                            : idt8a3xxxxSetReg(idx, c.address, c.count, four),
                  0);
        EXPECT_EQ(chip.sleeps, c.sleeps);
    }
}

TEST_F(ClockDriver, RegisterReadsWritesAndModify) {
    const tIdt8a3xxxxDevIndex idx = add();
    // Registers 0x4100 to 0x4105 hold 0x11, 0x22 and so on up to 0x66. The lowest address is the
    // least significant byte, so the 16-bit read gives 0x2211. The driver is asked for 0xC100 and
    // reaches 0x4100.
    for (uint16_t i = 0; i < 6; ++i) chip.reg(0x4100 + i) = static_cast<uint8_t>(0x11 * (i + 1));
    EXPECT_EQ(idt8a3xxxxGetReg16(idx, 0xC100), 0x2211);
    EXPECT_EQ(idt8a3xxxxGetReg32(idx, 0xC100), 0x44332211u);
    EXPECT_EQ(idt8a3xxxxGetReg48(idx, 0xC100), 0x665544332211ull);
    EXPECT_EQ(idt8a3xxxxSetReg32(idx, 0xC200, 0xA1B2C3D4), 0);
    // Stops the test here if the count is off, since the next lines index writes[0]. A count of 1
    // also shows that the reads above recorded no write and that the four bytes went out together.
    ASSERT_EQ(chip.writes.size(), 1u);
    EXPECT_EQ(chip.writes[0].address, 0x4200);
    EXPECT_EQ(chip.writes[0].data, (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    chip.reg(0x4300) = 0xA5;
    // The mask is in register position and the value is not yet shifted: 0xA5 with mask 0x0C
    // cleared is 0xA1, and 3 << 2 = 0x0C makes it 0xAD.
    EXPECT_EQ(idt8a3xxxxModifyReg(idx, 0xC300, 0x0C, 2, 0x3), 0);
    EXPECT_EQ(chip.reg(0x4300), 0xAD);
    // A value of 0 still clears its field: 0xAD loses the high nibble and leaves 0x0D.
    EXPECT_EQ(idt8a3xxxxModifyReg(idx, 0xC300, 0xF0, 4, 0x0), 0);
    EXPECT_EQ(chip.reg(0x4300), 0x0D);
    // The serial port's one-byte writes land through the page register.
    chip.writes.clear();
    // The first four writes fill the page register at 0x7C to 0x7F. Its low bytes 0x80 and 0xCA
    // make 0xCA80, or 0x4A80 without bit 15, and the three registers written next lie in that
    // page.
    EXPECT_EQ(idt8a3xxxxInitSerialPort(idx), 0);
    std::vector<std::pair<uint16_t, uint8_t>> seen;
    for (const auto& w : chip.writes) seen.emplace_back(w.address, w.data[0]);
    EXPECT_EQ(seen,
              (std::vector<std::pair<uint16_t, uint8_t>>{
                  {0x7C, 0x80}, {0x7D, 0xCA}, {0x7E, 0x10}, {0x7F, 0x20}, {0x4AE2, 6}, {0x4AE3, 0}, {0x4AE8, 0xA0}}));
    // A failed write prints and fails.
    chip.failWritesFrom = 0;
    // The message shows the address as the caller gave it, with bit 15 still set.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(idt8a3xxxxSetReg8(idx, 0xC300, 1), -1); }),
              "devIdx 0 Error writing idt8a3xxxx register 0xc300\n");
}

TEST_F(ClockDriver, EepromChunksStayInsideABlock) {
    const tIdt8a3xxxxDevIndex idx = add();
    // 0x10000 * 7 is 0 modulo 256, so without the i >> 16 term both 64 KB blocks would hold the
    // same bytes and a read from the wrong block would go unnoticed.
    for (size_t i = 0; i < chip.eeprom.size(); ++i) chip.eeprom[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
    std::vector<uint8_t> buf(200);
    // A chunk is at most 128 bytes and may not cross 0x10000. From 0xFFC0 the first chunk takes
    // the 64 bytes left in block 0, then block 1 gives 128, and 200 - 192 = 8 remain.
    std::string out = captureStdout([&] { EXPECT_EQ(idt8a3xxxxEepromRead(idx, 0xFFC0, 200, buf.data()), 0); });
    EXPECT_EQ(out, "");
    ASSERT_EQ(chip.commands.size(), 3u);
    const std::vector<std::tuple<unsigned, uint32_t, uint32_t>> expected = {{0, 0xFFC0, 64}, {1, 0, 128}, {1, 128, 8}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(chip.commands[i].command, 0xEE01);
        EXPECT_EQ(std::make_tuple(chip.commands[i].block, chip.commands[i].offset, chip.commands[i].count),
                  expected[i]);
    }
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), chip.eeprom.begin() + 0xFFC0));
    // 0x20000 - 0x1FF80 is exactly 128, so the cap and the block end agree here. From 0xFFF0 just
    // 16 bytes are left before the boundary.
    EXPECT_EQ(idt8a3xxxxEepromChunk(0x1FF80, 500), 128u);
    EXPECT_EQ(idt8a3xxxxEepromChunk(0xFFF0, 500), 16u);

    // Writing: each buffer byte alone, then the command; the image lands.
    std::vector<uint8_t> data(300);
    // The values wrap after 255, so data[256] is 0 again.
    std::iota(data.begin(), data.end(), 0);
    chip.commands.clear();
    EXPECT_EQ(idt8a3xxxxEepromWrite(idx, 0xFF00, 300, data.data()), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.eeprom.begin() + 0xFF00));
    // The chunks are 128 at 0xFF00, 128 at 0xFF80 and 44 at the start of block 1. The sleeps were
    // not cleared after the read, so the 12 polls below cover six commands at two each.
    EXPECT_EQ(chip.commands.size(), 3u);
    // Polls sleep 10 ms each.
    EXPECT_EQ(std::count(chip.sleeps.begin(), chip.sleeps.end(), 10000u), 12);
}

TEST_F(ClockDriver, EepromFailures) {
    const tIdt8a3xxxxDevIndex idx = add();
    std::vector<uint8_t> data(256, 0x5A);
    // Keyed by the offset in the whole EEPROM: 0x10080 is the second 128-byte chunk of the write
    // below, so the first one succeeds.
    chip.statusAt[0x10080] = IDT8A_EE_WRITE_FAILED;
    std::string out = captureStdout([&] { EXPECT_EQ(idt8a3xxxxEepromWrite(idx, 0x10000, 256, data.data()), -1); });
    EXPECT_EQ(out, "Write failed rc = 0x8005 (write failed) numRetries 10\n");
    EXPECT_EQ(chip.commands.size(), 12u);  // one good chunk, then 11 attempts
    chip.statusAt.clear();
    chip.statusAt[0x00040] = IDT8A_EE_READ_FAILED;
    out = captureStdout([&] { EXPECT_EQ(idt8a3xxxxEepromRead(idx, 0x40, 4, data.data()), -1); });
    EXPECT_EQ(out, "Read failed rc = 0x8004 (read failed) offset 64 num 4\n");
    // An engine that never answers: 100 polls, status 0.
    chip.polls = 0;
    chip.sleeps.clear();
    out = captureStdout([&] { EXPECT_EQ(idt8a3xxxxEepromRead(idx, 0, 1, data.data()), -1); });
    EXPECT_EQ(out, "Read failed rc = 0x0000 (no status) offset 0 num 1\n");
    // One sleep for each poll and no other sleeps, so the wait is bounded.
    EXPECT_EQ(chip.sleeps.size(), 100u);

    // Bad parameters print and send nothing.
    chip.writes.clear();
    // Reads are kept as a running count, so the check compares with the value from before the
    // calls.
    const unsigned readsBefore = chip.reads;
    // The range check covers the end as well as the start: 0x1FFFF is a valid offset, but two
    // bytes from there pass 0x20000. Negative indexes are printed as unsigned, so -3 shows as
    // 4294967293.
    struct Case {
        std::function<int()> call;
        std::string text;
    } cases[] = {
        {[&] { return idt8a3xxxxEepromRead(idx, 0x1FFFF, 2, data.data()); },
         "Bad parm: devIdx 0, offset 0x1ffff numBytes 0x02\n"},
        {[&] { return idt8a3xxxxEepromRead(idx, 0x20000, 1, data.data()); },
         "Bad parm: devIdx 0, offset 0x20000 numBytes 0x01\n"},
        {[&] { return idt8a3xxxxEepromRead(7, 0, 1, data.data()); },
         "Bad parm: devIdx 7, offset 0x0000 numBytes 0x01\n"},
        {[&] { return idt8a3xxxxEepromRead(idx, 0, 0, data.data()); },
         "Bad parm: devIdx 0, offset 0x0000 numBytes 0x00\n"},
        {[&] { return idt8a3xxxxEepromWrite(idx, 0, 4, nullptr); },
         "Bad parm: devIdx 0, offset 0x0000 numBytes 0x04 dataPtr (nil)\n"},
        {[&] { return idt8a3xxxxEepromWriteImage(12, data.data()); },
         "Bad parm: devIdx 12 dataPtr " + fmt::format("{}", static_cast<void*>(data.data())) + "\n"},
        {[&] { return idt8a3xxxxSelectEepromBlock(idx, 2); }, "Bad parm: devIdx 0 block 2\n"},
        {[&] { return idt8a3xxxxSelectEepromBlock(-3, 0); }, "Bad parm: devIdx 4294967293 block 0\n"},
    };
    for (const auto& c : cases) {
        int rc = 0;
        EXPECT_EQ(captureStdout([&] { rc = c.call(); }), c.text);
        EXPECT_EQ(rc, -1) << c.text;
    }
    // Parameters are checked before any bus traffic, block selection included.
    EXPECT_TRUE(chip.writes.empty());
    EXPECT_EQ(chip.reads, readsBefore);
}

TEST_F(ClockDriver, DownloadRefusesABurstTheBufferCannotCarry) {
    std::vector<uint8_t> big(32768, 0xAB), small(16, 0xCD);
    // The entry with no data ends the list. A burst travels with its two address bytes, so the
    // 32768-byte one needs 32770 bytes of spidev buffer.
    const tIdt8aBurst bursts[] = {
        {0x0000, 16, small.data()}, {0x0400, 32768, big.data()}, {0x1000, 16, small.data()}, {0, 0, nullptr}};
    const tIdt8aFirmware fw = {"IDT4.9.7", 4, 9, 7, bursts};
    auto settings = run(0x4400, 4);
    settings.push_back({IDT8A_SETTINGS_END, 0xFF});
    // With both pointers set, one download runs the firmware bursts first and the register
    // settings after them.
    m_config.firmware = &fw;
    m_config.regConfig = settings.data();
    const tIdt8a3xxxxDevIndex idx = add();

    // Written after add(), so the download has to read the size afresh rather than rely on a value
    // from registration.
    test::writeFile(m_bufsiz, "4096\n");
    std::string out = captureStdout([&] { EXPECT_EQ(idt8a3xxxxDownloadFirmware(idx), -1); });
    EXPECT_EQ(out,
              "devIdx 0: a burst of 32770 bytes does not fit the spidev buffer of 4096 bytes; nothing downloaded\n");
    // The sizes are checked ahead of any write. Even the serial-port setup and the small first
    // burst, which would fit, are held back, so the chip is not left half loaded.
    EXPECT_TRUE(chip.writes.empty());

    // The buffer fits, the second burst fails on the bus: nothing after it.
    test::writeFile(m_bufsiz, "32770\n");
    chip.failWritesFrom = 8;  // seven serial-port writes, the first burst
    out = captureStdout([&] { EXPECT_EQ(idt8a3xxxxDownloadFirmware(idx), -1); });
    EXPECT_NE(out.find("devIdx 0 Error writing idt8a3xxxx register 0x400\n"), std::string::npos) << out;
    // This line is printed once the firmware bursts are through, so its absence shows that the
    // download stopped early.
    EXPECT_EQ(out.find("Did "), std::string::npos);
    // Writes 0 to 6 set up the serial port and write 7 is the first burst. Write 8 fails and is
    // not recorded, which leaves 8 entries.
    EXPECT_EQ(chip.writes.size(), 8u);

    chip.failWritesFrom = -1;
    chip.writes.clear();
    chip.sleeps.clear();
    out = captureStdout([&] { EXPECT_EQ(idt8a3xxxxDownloadFirmware(idx), 0); });
    EXPECT_EQ(out,
              "Downloading f/w 4.9.7 IDT4.9.7: productId 5003 on devIdx 0\n"
              "Did 3 bursts - now delay 2 seconds\n"
              "Set registers: productId 5003\n"
              "4 registers in 1 bursts - now delay 2 seconds on DevIdx 0\n"
              "productId 5003\n"
              "Image version 80-1234-15, released, minor rev 2\n");
    // Three firmware bursts and one settings burst; the serial-port writes are not in this list.
    const auto b = chip.bursts();
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[1].data, big);
    // 600 us after the serial port, 200 us after each burst, 2 s, then 2 s.
    const std::vector<uint32_t> head(chip.sleeps.begin(), chip.sleeps.begin() + 4);
    EXPECT_EQ(head, (std::vector<uint32_t>{600, 200, 200, 200}));
    // 1 + 3 pauses, then twice 20 steps of 100 ms: 4 + 40 = 44.
    EXPECT_EQ(chip.sleeps.size(), 44u);
}

TEST_F(ClockDriver, Texts) {
    EXPECT_EQ(captureStdout([] { idt8a3xxxxListDevices(); }), "There are 0 idt8a3xxxx devices.\n");
    // The texts tell an index with no device, such as 3, from one outside the table, such as 10 or
    // -1.
    EXPECT_EQ(idt8a3xxxxReleaseText(3), "There is no idt8a3xxxx device at devIdx 3\n");
    EXPECT_EQ(idt8a3xxxxDeviceNameText(3), "Device Index: 3 no name info\n");
    EXPECT_EQ(idt8a3xxxxDeviceNameText(10), "Bad parm: devIdx 10\n");
    EXPECT_EQ(idt8a3xxxxReleaseText(-1), "Bad parm: devIdx 4294967295\n");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(idt8a3xxxxInitDevInfo(-1, &m_config), 0); }),
              "devIdx 0 Init idt8a3xxxx sem\n");
    EXPECT_EQ(captureStdout([] { idt8a3xxxxListDevices(); }),
              "There is 1 idt8a3xxxx device:\n"
              "\nDevice Index: 0 variant idt8a35003 name Quaster SETS\n"
              "ProductId 0x5003 Product release 4.9.7\n"
              "Image version 80-1234-15, released, minor rev 2\n");
    // Bit 0 is clear, which turns "Product" into "Development"; the major number 4 sits above it.
    chip.reg(0xC024) = 4 << 1;
    // The low bits give minor rev 5 and the top bit gives "lab use".
    chip.reg(0xCF50) = 0x85;
    EXPECT_EQ(idt8a3xxxxReleaseText(0),
              "ProductId 0x5003 Development release 4.9.7\nImage version 80-1234-15, lab use, minor rev 5\n");
    // Quiet access reads nothing.
    tIdt8a3xxxxDeviceConfigInfo quiet = test::clockConfig();
    quiet.accessMode = IDT8A_ACCESS_QUIET;
    quiet.variant = 7;
    captureStdout([&] { idt8a3xxxxInitDevInfo(-1, &quiet); });
    // Taken after the device is registered, so the check covers the two text calls alone.
    const unsigned reads = chip.reads;
    EXPECT_EQ(idt8a3xxxxDeviceNameText(1), "Device Index: 1 variant unknown name Quaster SETS\n");
    // With nothing read, the fields stay zero and the text is still complete.
    EXPECT_EQ(idt8a3xxxxReleaseText(1),
              "ProductId 0x0000 Development release 0.0.0\nImage version 80-0000-00, released, minor rev 0\n");
    EXPECT_EQ(chip.reads, reads);
    // Quiet access refuses writes as well.
    EXPECT_EQ(idt8a3xxxxSetReg8(1, 0xC000, 1), -1);

    // 0 is the state of an engine that never answered, not a success; success is 0x8000. Codes
    // past 0x8006, or without the top bit, have no name.
    struct Name {
        uint16_t status;
        const char* name;
    } names[] = {
        {0, "no status"},         {0x8000, "ok"},          {0x8001, "unknown command"}, {0x8002, "wrong size"},
        {0x8003, "out of range"}, {0x8004, "read failed"}, {0x8005, "write failed"},    {0x8006, "verification failed"},
        {0x8007, "Unknown"},      {0x1234, "Unknown"}};
    for (const auto& n : names) EXPECT_STREQ(idt8a3xxxxEepromStatusName(n.status), n.name) << n.status;
    EXPECT_STREQ(idt8a3xxxxVariantName(0), "idt8a34001");
    EXPECT_STREQ(idt8a3xxxxVariantName(2), "idt8a34045");
}

TEST_F(ClockDriver, EepromBlankCheck) {
    const tIdt8a3xxxxDevIndex idx = add();
    EXPECT_EQ(idt8a3xxxxEepromIsEmpty(idx), 1);
    std::vector<uint32_t> offsets;
    for (const auto& c : chip.commands) offsets.push_back(c.block * 0x10000 + c.offset);
    // The blank check samples four places near 0 and 0xF000 instead of reading the whole EEPROM.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0x0, 0x10, 0xF000, 0xF010}));
    // One changed byte in the last sample is enough to give "not empty".
    chip.eeprom[0xF010] = 0;
    EXPECT_EQ(idt8a3xxxxEepromIsEmpty(idx), 0);
    // An index with no device answers 1 too, the same as a blank EEPROM.
    EXPECT_EQ(idt8a3xxxxEepromIsEmpty(9), 1);
}

}  // namespace
}  // namespace kavnos::platform::bsp
