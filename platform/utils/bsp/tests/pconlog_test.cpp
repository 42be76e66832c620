// pconlog's command line and reboot analysis on a card's register files and
// memory chips.
#include "bsp/pconlog.h"
#include "bsp/hw_pcon_eventlog.h"
#include "eventlog_memory.h"
#include "pcon_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kavnos::platform::bsp {
namespace {

using test::captureStdout;
using test::EntrySpec;
using test::EventLogMemory;
using test::PconBoard;

// Returns the program's exit status and leaves its output in out. The arguments exclude the
// program name, which is passed separately.
int run(std::vector<std::string> args, std::string* out) { return test::runProgram("pconlog", pconlogRun, args, out); }

const char* const kUsage =
    "pconlog: ([ -d <pcon index> <event count> ] | [ -g ] [ (-r | --reboot-analysis) <output file>] )\n";

TEST(PconlogArgs, Refusals) {
    PconBoard board(27);
    // Together with the program name these make 33 arguments, one more than the parser accepts.
    std::vector<std::string> many(32, "-g");
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "not doing anything;"},
        {{"-v"}, "not doing anything;"},
        {{"-d", "3"}, "could not parse event count number; exiting..."},
        {{"-d"}, "could not parse pcon index number; exiting..."},
        {{"-d", "x1", "3"}, "could not parse pcon index number; exiting..."},
        {{"-d", "3", "5x"}, "could not parse event count number; exiting..."},
        {{"-d", "3", ""}, "could not parse event count number; exiting..."},
        {{"-d", "3", "99999999999999999999"}, "could not parse event count number; exiting..."},
        {{"-r", "-v"}, "missing or invalid filename argument for reboot analysis output file; exiting..."},
        {{"--reboot-analysis"}, "missing or invalid filename argument for reboot analysis output file; exiting..."},
        {{"-r", "/tmp/a", "--reboot-analysis", "/tmp/b"}, "multiple reboot analysis switch will be confusing"},
        {many, "too many input parameters!"},
    };
    // The whole output is compared, so a refusal prints the error and the usage text and nothing
    // else, not even the card type. The cases also fix the order of checks: a bare -d complains
    // about the index before the count.
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run(c.args, &out), 1) << c.error;
        EXPECT_EQ(out, "pconlog: " + std::string(c.error) + "\n" + kUsage);
    }
}

TEST(PconlogArgs, Choices) {
    auto parse = [](std::vector<const char*> argv) {
        return pconlogParseArgs(static_cast<int>(argv.size()), argv.data());
    };
    // The count may be negative: "-7" is read as the value of -d, not as an unknown switch.
    const tPconlogArgs a = parse({"p", "-v", "-d", "2", "-7", "-g"});
    EXPECT_TRUE(a.dump && a.info && a.verbose && !a.analysis);
    EXPECT_EQ(a.index, 2);
    EXPECT_EQ(a.count, -7);
    const tPconlogArgs b = parse({"p", "--reboot-analysis", "/run/cause", "-d", "1", "4"});
    EXPECT_TRUE(b.analysis && b.dump);
    EXPECT_EQ(b.file, "/run/cause");
    // These 32 entries include the one standing in for the program name, which makes this the
    // longest accepted command line.
    std::vector<const char*> limit(32, "-g");
    EXPECT_TRUE(parse(limit).info);

    // The k-th argument after the first occurrence that has k after it.
    const std::vector<std::string> args = {"p", "-d", "1", "-d", "2", "3"};
    EXPECT_EQ(argValueAt(args, "-d", 1), "1");
    // The first -d is at position 1 and 1 + 3 = 4, which holds "2". The second -d is stepped over
    // as a plain argument.
    EXPECT_EQ(argValueAt(args, "-d", 3), "2");
    EXPECT_EQ(argValueAt(args, "-d", 4), "3");
    // Too few arguments and an absent switch both give an empty string, so the caller cannot tell
    // them apart.
    EXPECT_EQ(argValueAt(args, "-d", 5), "");
    EXPECT_EQ(argValueAt(args, "-x", 1), "");
}

TEST(Pconlog, NoCardType) {
    // The board environment is shared and returned by reference; assigning a default one leaves
    // card type 0, at which the program stops before doing any work.
    bspGetBoardEnv() = tBoardEnv();
    std::string out;
    EXPECT_EQ(run({"-g"}, &out), 1);
    EXPECT_EQ(out, "My CardType 0\nEnvironment initialization appears to be failing; quitting\n");
    // A card type without a reset log device throws instead of falling back to some index.
    EXPECT_THROW(hwGetResetLogPconIndex(35), std::out_of_range);
    EXPECT_EQ(hwGetResetLogPconIndex(27), 3u);
    EXPECT_EQ(hwGetResetLogPconIndex(32), 1u);
    EXPECT_EQ(hwGetResetLogPconIndex(60), 1u);
}

// This is 08:00:00 UTC on 15 January 2027. With an uptime of 100 seconds the boot time comes out
// as 07:58:20.
time_t fixedNow() { return 1800000000; }
long fixedUptime() { return 100; }
const tBspClock kFixedClock = {fixedNow, fixedUptime};

// Sets up a card 60 whose PCON 1 has been up for 120 seconds while the system has been up for 100,
// so that power-on time (07:58:00) and boot time (07:58:20) differ and a test can see which one
// was written. m_memory is built on m_board and must stay declared after it.
class Pconlog60 : public ::testing::Test {
protected:
    static constexpr unsigned kPcon = 1;  // TOLMERE PCON 1
    PconBoard m_board{60};
    EventLogMemory m_memory{m_board, 60};

    void SetUp() override {
        // The reset logs outlive a single run within the process, so they are cleared before and
        // after each test to keep one test's results out of the next.
        hwPconClearResetLogs();
        bspSetClock(&kFixedClock);
        // The expected times are text in local time, so the zone is fixed to make them the same on
        // any host.
        setenv("TZ", "UTC", 1);
        tzset();
        m_board.setDevice(kPcon, PCON_UP_TIMER_MSW, "0x0\n");
        // 0x78 is 120 seconds; the upper half set above is zero.
        m_board.setDevice(kPcon, PCON_UP_TIMER_LSW, "0x78\n");
        // Slot 5 becomes the current power cycle and slot 4 the one before it. Entries start
        // without a software record.
        m_memory.setHeader(kPcon, 5);
        for (unsigned slot = 1; slot <= 5; ++slot) m_memory.setEntry(kPcon, slot, {});
    }
    void TearDown() override {
        bspSetClock(nullptr);
        hwPconClearResetLogs();
    }
    std::string cause() const { return m_board.root() + "/reboot-cause"; }
};

TEST_F(Pconlog60, PowerLossWritesThePowerOnTime) {
    EntrySpec lost;
    lost.imbvCode = 476;
    // The cause is read from the entry of the previous cycle, slot 4, while the new record goes
    // into slot 5.
    m_memory.setEntry(kPcon, 4, lost);
    std::string out;
    EXPECT_EQ(run({"-r", cause()}, &out), 0) << out;
    EXPECT_EQ(test::readFile(cause()), "Power Loss\nFri Jan 15 07:58:00 2027\n");
    const tPconSwInfo info = hwPconSwInfoDecode(m_memory.record(kPcon, 5).data());
    EXPECT_TRUE(hwPconSwInfoValid(m_memory.record(kPcon, 5).data()));
    EXPECT_EQ(info.powerCycle, 5u);
    // Power-on time is the current time less the device's own up time, not the system's.
    EXPECT_EQ(info.powerOnTime, 1800000000u - 120u);
    EXPECT_EQ(m_memory.totalViolations(), 0u);
}

TEST_F(Pconlog60, ResetWritesTheBootTimeAndCountsACycle) {
    EntrySpec current;
    // A record for power cycle 5 is already in slot 5, so this boot is a reset within the same
    // cycle: the count goes from 2 to 3, and the file gets the boot time instead of the power-on
    // time.
    current.hasRecord = true;
    current.record.powerCycle = 5;
    current.record.resetCycles = 2;
    current.record.powerOnTime = 1799000000;
    m_memory.setEntry(kPcon, 5, current);
    std::string out;
    EXPECT_EQ(run({"-v", "--reboot-analysis", cause()}, &out), 0) << out;
    EXPECT_EQ(test::readFile(cause()), "Unknown\nFri Jan 15 07:58:20 2027\n");
    EXPECT_NE(out.find("Reset Log\nPcon 1 on Card with card_type=60: Power cycles: 5"), std::string::npos) << out;
    EXPECT_NE(out.find("Power failure: 0\nLast boot time: Fri Jan 15 07:58:20 2027\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Writing to status to: " + cause() + "\n"), std::string::npos);
    EXPECT_EQ(hwPconSwInfoDecode(m_memory.record(kPcon, 5).data()).resetCycles, 3u);
}

TEST_F(Pconlog60, FailuresSetTheExitStatus) {
    std::string out;
    // A directory cannot take the cause; the boot is still recorded.
    std::filesystem::create_directories(cause());
    EXPECT_EQ(run({"-r", cause()}, &out), 1);
    EXPECT_NE(out.find("Could not write the reboot cause to " + cause()), std::string::npos) << out;
    EXPECT_TRUE(hwPconSwInfoValid(m_memory.record(kPcon, 5).data()));
    // The directory has to go, or the next run could not write its file either.
    std::filesystem::remove(cause());

    // An unreadable memory: "Unknown" with an empty time, then exit 1.
    hwPconClearResetLogs();
    m_memory.chip(kPcon).failReads = true;
    EXPECT_EQ(run({"-r", cause()}, &out), 1);
    EXPECT_EQ(test::readFile(cause()), "Unknown\n\n");
    EXPECT_EQ(run({"-d", "1", "3"}, &out), 1);
    m_memory.chip(kPcon).failReads = false;

    // A bad index ends the run with this bare message, without a newline.
    EXPECT_EQ(run({"-d", "9", "3"}, &out), 1);
    EXPECT_EQ(out, "PCON Index Invalid");
    // An oversized count is no error: the run exits 0 and lists event -1 but no event -2, so
    // success does not mean that the requested number was printed.
    EXPECT_EQ(run({"-d", "1", "5000"}, &out), 0);
    EXPECT_EQ(out.find("Pcon Event number -2"), std::string::npos);
    EXPECT_NE(out.find("Pcon Event number -1"), std::string::npos);
}

TEST_F(Pconlog60, ActionsRunInOrder) {
    std::string out;
    // The switches are given in a different order from the expected one, to show that the
    // program's own sequence decides: dump, info, then the reset log.
    EXPECT_EQ(run({"-r", cause(), "-g", "-d", "1", "2"}, &out), 0);
    const size_t dump = out.find("Pcon Event number -1");
    const size_t info = out.find("Device Index 0 => Name: TOLMERE PCON 0");
    const size_t channels = out.find("PCON Device 00  SPI Channel 05");
    const size_t rails = out.find("Number of Rails");
    const size_t reset = out.find("Pcon 1 on Card with card_type=60: Power cycles");
    // Missing text must stop the test here: npos is the largest size_t, so the comparisons below
    // could pass with text that was never printed.
    ASSERT_NE(dump, std::string::npos);
    ASSERT_NE(info, std::string::npos) << out.substr(0, 2000);
    ASSERT_NE(channels, std::string::npos);
    ASSERT_NE(rails, std::string::npos);
    ASSERT_NE(reset, std::string::npos);
    EXPECT_LT(dump, info);
    EXPECT_LT(info, channels);
    EXPECT_LT(channels, rails);
    EXPECT_LT(rails, reset);
}

}  // namespace
}  // namespace kavnos::platform::bsp
