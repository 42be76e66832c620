// Board environment file, card texts, uptime and register-file parsing.
#include "bsp/bsp_env.h"
#include "pcon_fixture.h"

#include <gtest/gtest.h>

namespace kavnos::platform::bsp {
namespace {

using test::readFile;
using test::writeFile;

// Each load rewrites the same file and parses it afresh, so nothing carries over from one case to
// the next.
class EnvFile : public ::testing::Test {
protected:
    tBoardEnv load(const std::string& text) {
        writeFile(m_path, text);
        return bspLoadDevicesConf(m_path);
    }
    zuvex::testing::TempDir m_dir{"bsp-env"};
    // Declared after m_dir because its initialiser uses that member, and members are initialised
    // in order of declaration.
    std::string m_path = m_dir.path() + "/devices.conf";
};

// The value must match as a whole and in case, after blanks, a trailing comment and a carriage
// return are removed. When the key is repeated the last line counts, even if it is empty:
// "board=y9" followed by "board=" gives no card.
TEST_F(EnvFile, BoardValueSelectsTheCard) {
    struct Case {
        const char* text;
        tHwCardType card;
    } cases[] = {
        {"board=y8c\n", 27},       {"board=y7c\n", 32},
        {"board=y9\n", 60},        {"  board =  y9   # the y9 card\n", 60},
        {"board=Y9\n", 0},         {"board=y9x\n", 0},
        {"board=y9\r\n", 60},      {"#board=y9\n", 0},
        {"board y9\n", 0},         {"board=y8c\nboard=y9\n", 60},
        {"board=y9\nboard=\n", 0}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(load(c.text).cardType, c.card) << c.text;
}

// A missing file is no error to the caller. It shows only as an unknown card, while the FPGA
// directories still have their defaults.
TEST_F(EnvFile, MissingFileGivesAnEmptyEnvironmentWithDefaultDirectories) {
    const tBoardEnv env = bspLoadDevicesConf(m_dir.path() + "/absent.conf");
    EXPECT_EQ(env.cardType, HW_CARD_UNKNOWN);
    EXPECT_TRUE(env.keys.empty());
    EXPECT_TRUE(env.pconDirs.empty());
    EXPECT_EQ(env.cpuCtlFpgaDir, "/sys/bus/pci/drivers/qzctl/0000:01:00.0/");
    EXPECT_EQ(env.ioCtlFpgaDir, "/sys/bus/pci/drivers/qzctl/0000:05:00.0/");
}

TEST_F(EnvFile, FpgaDirectoriesEachFromTheirOwnKey) {
    tBoardEnv env = load("cpctl=/a/cp\n");
    EXPECT_EQ(env.cpuCtlFpgaDir, "/a/cp");
    EXPECT_EQ(env.ioCtlFpgaDir, "/sys/bus/pci/drivers/qzctl/0000:05:00.0/");
    env = load("ioctl = /b/io \n");
    EXPECT_EQ(env.cpuCtlFpgaDir, "/sys/bus/pci/drivers/qzctl/0000:01:00.0/");
    EXPECT_EQ(env.ioCtlFpgaDir, "/b/io");
}

// The keys are tried in order from pcon0, so a gap hides everything behind it: with 0, 1 and 3
// present only 0 and 1 are kept, and without pcon0 there are none.
TEST_F(EnvFile, PconKeysStopAtTheFirstGapOrEmptyValue) {
    tBoardEnv env = load("pcon0=/p0\npcon1=/p1\npcon3=/p3\n");
    EXPECT_EQ(env.pconDirs, (std::unordered_map<int, std::string>{{0, "/p0"}, {1, "/p1"}}));
    env = load("pcon0=/p0\npcon1=\npcon2=/p2\n");
    EXPECT_EQ(env.pconDirs, (std::unordered_map<int, std::string>{{0, "/p0"}}));
    env = load("pcon1=/p1\n");
    EXPECT_TRUE(env.pconDirs.empty());
}

TEST_F(EnvFile, OddContentIsSkippedNotMisread) {
    std::string text = "board=y7c\r\n";
    // The length is passed explicitly because the text begins with a NUL, which would otherwise
    // end the string at once.
    text += std::string("\0\x01\xff=junk\n", 9);
    text += std::string(1 << 20, 'x') + "\n";            // a megabyte line without "="
    text += "long=" + std::string(1 << 20, 'v') + "\n";  // and one with
    // A line is split at its first equals sign, so "key=a=b" keeps "a=b" as its value. A lone "="
    // is stored as an empty key with an empty value. Tabs, form feeds and vertical tabs are
    // trimmed like blanks.
    text += "just some words\n=\nkey=a=b\n\t\f\vpcon0\t=\v/p0 # tail\n";
    const tBoardEnv env = load(text);
    EXPECT_EQ(env.cardType, 32);
    EXPECT_EQ(env.keys.at("key"), "a=b");
    EXPECT_EQ(env.keys.at(""), "");
    EXPECT_EQ(env.keys.at("long").size(), size_t(1) << 20);
    EXPECT_EQ(env.pconDirs.at(0), "/p0");
}

TEST(CardTexts, DescriptionAndFpgaNames) {
    EXPECT_EQ(hwCardDescription(hwMakeCardHandle(27)), "Card with card_type=27");
    // The lower half of the handle is the instance id. 0 is described by its card type and 1 is
    // unknown.
    EXPECT_EQ(hwCardDescription((tHwCardHandle(27) << 32) | 1), "Unknown instance id 1");
    EXPECT_EQ(hwMakeCardHandle(60), tHwCardHandle(60) << 32);
    EXPECT_STREQ(hwFpgaName(0), "QzCtlFpga");
    EXPECT_STREQ(hwFpgaName(1), "IoCtlFpga");
    EXPECT_STREQ(hwFpgaName(2), "NULL");
    EXPECT_STREQ(hwFpgaName(-1), "NULL");
}

// The fraction is cut off, not rounded: 12345.67 gives 12345. Unreadable or missing files give 0.
TEST(Uptime, WholeSecondsOrZero) {
    zuvex::testing::TempDir dir("bsp-uptime");
    const std::string path = dir.path() + "/uptime";
    writeFile(path, "12345.67 99.00\n");
    EXPECT_EQ(hwGetUptime(path.c_str()), 12345);
    writeFile(path, "garbage\n");
    EXPECT_EQ(hwGetUptime(path.c_str()), 0);
    EXPECT_EQ(hwGetUptime((dir.path() + "/absent").c_str()), 0);
    EXPECT_GT(hwGetUptime(), 0);
    EXPECT_GT(hwGetCurrentTime(), 1600000000);
}

// The whole text must be one number that fits. Leading zeros do not count towards the size,
// surrounding white space is allowed, and a sign, a second number or an embedded NUL is refused.
TEST(RegisterFile, ReadsOneHexNumberOfSixteenBits) {
    zuvex::testing::TempDir dir("bsp-reg");
    const std::string path = dir.path() + "/reg";
    struct Case {
        std::string text;
        std::optional<uint16_t> value;
    } cases[] = {
        {"0x1a2b\n", 0x1a2b},
        {"1a2b", 0x1a2b},
        {"0XFFFE", 0xfffe},
        {"  0x0\n", 0},
        {"00000001", 1},
        {"ffff", 0xffff},
        {"0x10000", {}},
        {"123456789", {}},
        {"", {}},
        {"0x", {}},
        {"\n", {}},
        {"zz", {}},
        {"12 34", {}},
        {"0x-1", {}},
        {"-1", {}},
        {std::string("1\0", 2), {}},
    };
    for (const auto& c : cases) {
        writeFile(path, c.text);
        // A value no case expects, so the checks below can tell that a failed read leaves the
        // caller's variable alone.
        uint16_t value = 0x5555;
        const bool ok = bspReadRegFile(path, &value);
        EXPECT_EQ(ok, c.value.has_value()) << c.text;
        if (c.value)
            EXPECT_EQ(value, *c.value) << c.text;
        else
            EXPECT_EQ(value, 0x5555) << c.text;
    }
    uint16_t value;
    EXPECT_FALSE(bspReadRegFile(dir.path() + "/absent", &value));
    EXPECT_FALSE(bspReadRegFile(dir.path(), &value));

    // The FPGAs' own registers are 32 bits wide.
    const struct {
        std::string text;
        std::optional<uint32_t> value;
    } wide[] = {
        {"0x10000301\n", 0x10000301u}, {"ffffffff", 0xffffffffu}, {"0x100000000", {}}, {"0x0000000000ff", 0xffu}};
    // The width follows the type of the output variable: 0x10000301 is accepted here, though the
    // 16-bit form already refuses 0x10000.
    for (const auto& c : wide) {
        writeFile(path, c.text);
        uint32_t value32 = 0x5555;
        EXPECT_EQ(bspReadRegFile(path, &value32), c.value.has_value()) << c.text;
        EXPECT_EQ(value32, c.value.value_or(0x5555)) << c.text;
    }
}

// Registers are written in decimal but read as hexadecimal, so on a plain file the 42 written here
// would read back as 0x42, which is 66.
TEST(RegisterFile, WritesDecimalWithoutNewlineAndTruncates) {
    zuvex::testing::TempDir dir("bsp-reg");
    const std::string path = dir.path() + "/reg";
    writeFile(path, "0xffffffff\n");
    EXPECT_EQ(bspWriteRegFile(path, 42), 0);
    // The old text was longer than the new one, so without truncation the file would read
    // "42ffffffff".
    EXPECT_EQ(readFile(path), "42");
    EXPECT_EQ(bspWriteRegFile(dir.path() + "/absent", 1), -1);
    // /dev/full opens normally and fails only when data reaches it, so this covers an error in the
    // write itself and not in the open.
    EXPECT_EQ(bspWriteRegFile("/dev/full", 1), -1);
}

}  // namespace
}  // namespace kavnos::platform::bsp
