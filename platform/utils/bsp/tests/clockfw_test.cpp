// clockfw: its command line, image files and EEPROM programming on the chip
// model, with the synthetic built-in data.
#include "bsp/clockfw.h"
#include "clock_chip.h"
#include "pcon_fixture.h"

#include <zuvex/testing/redis_fixture.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <fstream>

namespace kavnos::platform::bsp {
namespace {

using test::captureStdout;

// Runs the program in process, returns its exit code and puts its output into out.
int run(std::vector<std::string> args, std::string* out) { return test::runProgram("clockfw", clockfwRun, args, out); }

const char* const kUsage = "clockfw: ( -i ) ([ -d | --download ] | [-f <firmware_file>])\n";

// Exactly one action must be given. Words the parser does not know are ignored, which is why "x"
// and "y" do no harm while "-v --info" amounts to no action. Of two -f options the first file
// wins.
TEST(ClockfwArgs, ActionsAndRefusals) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // nullptr: accepted
        bool list, download;
        const char* file;
    } cases[] = {
        {{"-i"}, nullptr, true, false, ""},
        {{"x", "--download", "y"}, nullptr, false, true, ""},
        {{"-f", "img", "-f", "other"}, nullptr, false, false, "img"},
        {{"-i", "-d"}, "both more than one action requested", false, false, ""},
        {{"-d", "-f", "img"}, "both more than one action requested", false, false, ""},
        {{"-f"}, "not doing anything; neither filename nor download specified", false, false, ""},
        {{"-v", "--info"}, "not doing anything; neither filename nor download specified", false, false, ""},
        {std::vector<std::string>(32, "-i"), "too many input parameters!", false, false, ""},
    };
    for (const auto& c : cases) {
        // The parser takes argv in the form main gets it, so the program name comes first and
        // counts towards the limit.
        std::vector<const char*> argv = {"clockfw"};
        for (const auto& a : c.args) argv.push_back(a.c_str());
        if (!c.error) {
            const tClockfwArgs a = clockfwParseArgs(static_cast<int>(argv.size()), argv.data());
            EXPECT_EQ(a.list, c.list);
            EXPECT_EQ(a.download, c.download);
            EXPECT_EQ(a.file, c.file);
            continue;
        }
        try {
            clockfwParseArgs(static_cast<int>(argv.size()), argv.data());
            // Reached only when the parser did not throw, which would otherwise let a refusal case
            // pass unnoticed.
            ADD_FAILURE() << "accepted: " << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // 31 options and the program name make 32 arguments, the most that are accepted. It also shows
    // that repeating one action is not the same as asking for two.
    const std::vector<std::string> last31(31, "-i");
    std::vector<const char*> argv = {"clockfw"};
    for (const auto& a : last31) argv.push_back(a.c_str());
    EXPECT_TRUE(clockfwParseArgs(32, argv.data()).list);
}

// Every refusal has to return -1, set the extra result to -1 and leave the buffer empty, whatever
// kind of path it was given.
TEST(ClockfwImage, LoadRefusals) {
    zuvex::testing::TempDir dir("clockfw");
    // Growing an empty file with truncate gives it a size without writing data, so the 42 MiB case
    // costs almost no disk space.
    auto sized = [&](const std::string& name, off_t size) {
        const std::string path = dir.path() + "/" + name;
        std::ofstream(path).close();
        EXPECT_EQ(truncate(path.c_str(), size), 0);
        return path;
    };
    // A FIFO without a writer blocks an ordinary open for reading, so this case would hang the
    // test if the loader opened it that way and waited.
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* text;
    } cases[] = {
        {dir.path() + "/missing", "Looking for file %s ...\nCan't find file\n"},
        {dir.path(), "Looking for file %s ...\nReading file ... ERROR: could not read file or bad file (len=0)\n"},
        {sized("short", 600),
         "Looking for file %s ...\nReading file ... ERROR: could not read file or bad file (len=600)\n"},
        {sized("huge", 0x2A00000),
         "Looking for file %s ...\nReading file ... ERROR: could not read file or bad file (len=44040192)\n"},
        {fifo, "Looking for file %s ...\nReading file ... ERROR: could not read file or bad file (len=0)\n"},
        {"/proc/self/mem",
         "Looking for file %s ...\nReading file ... ERROR: could not read file or bad file (len=0)\n"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buf;
        uint32_t len = 7;
        // Starts at 0 so that the -1 expected afterwards must have been written by the loader.
        int32_t extra = 0;
        int rc = 0;
        const std::string out = captureStdout([&] { rc = bspLoadImageFile(c.path.c_str(), "x", &buf, &len, &extra); });
        std::string expected = c.text;
        expected.replace(expected.find("%s"), 2, c.path);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(rc, -1) << c.path;
        EXPECT_EQ(extra, -1);
        EXPECT_TRUE(buf.empty());
    }
    // 1024 bytes are enough; with a length the data starts after two words.
    const std::string ok = dir.path() + "/ok";
    test::writeFile(ok, std::string(1024, 'z'));
    std::vector<uint8_t> buf;
    uint32_t len = 0;
    const std::string out =
        captureStdout([&] { EXPECT_EQ(bspLoadImageFile(ok.c_str(), "clock", &buf, &len, nullptr), 0); });
    EXPECT_EQ(out,
              "Looking for file " + ok +
                  " ...\nReading file ... 1024 bytes readNew FPGA image:       clock\nNew FPGA size:        0x400\n");
    EXPECT_EQ(len, 1024u);
    // The first word is the length, low byte first: 1024 is 0x400, so byte 0 is 0 and byte 1 is 4.
    // The second word is all ones, and ANDing its four bytes gives 0xFF only if each of them is
    // 0xFF. The image itself therefore starts at byte 8.
    EXPECT_EQ(buf[0] | buf[1] << 8, 1024);
    EXPECT_EQ(buf[4] & buf[5] & buf[6] & buf[7], 0xFF);
    EXPECT_EQ(buf[8], 'z');
    buf.clear();
    // Without a length pointer no header is put in front, and the image starts at byte 0.
    captureStdout([&] { EXPECT_EQ(bspLoadImageFile(ok.c_str(), "clock", &buf, nullptr, nullptr), 0); });
    EXPECT_EQ(buf[0], 'z');
}

// The device set up by clockfw outlives a single run, so it is reset around each test. TearDown
// runs before the members are destroyed, which means the reset still finds the chip model in
// place.
class ClockfwEeprom : public ::testing::Test {
protected:
    void SetUp() override { clockfwResetDevice(); }
    void TearDown() override { clockfwResetDevice(); }
    std::string image(size_t size) {
        std::string data(size, '\0');
        // The product alone repeats every 256 bytes. Mixing in the number of the 512-byte section
        // makes the sections of the two EEPROM blocks differ, so data written to the wrong block
        // is noticed.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 13) ^ (i >> 9));
        const std::string path = m_dir.path() + "/image.bin";
        test::writeFile(path, data);
        return path;
    }

    test::PconBoard m_board{27};
    test::ClockChip chip;
    zuvex::testing::TempDir m_dir{"clockfw"};
};

// The image is 100 bytes longer than the EEPROM and the surplus is left out. 131072 bytes in
// pieces of 128 make 1024 commands, and the first 512 of them cover exactly the 0x10000 bytes of
// block 0.
TEST_F(ClockfwEeprom, ProgramsTheWholeImage) {
    const std::string path = image(0x20000 + 100);
    std::string out;
    EXPECT_EQ(run({"-f", path}, &out), 0) << out;
    std::string data = test::readFile(path);
    // The comparison runs over the EEPROM's length, which the file exceeds. The cast is needed
    // because char may be signed.
    EXPECT_TRUE(std::equal(chip.eeprom.begin(), chip.eeprom.end(), data.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    EXPECT_EQ(out.rfind("My CardType 27\ndevIdx 0 Init idt8a3xxxx sem\nLooking for file ", 0), 0u) << out;
    EXPECT_NE(out.find("First 16 bytes...\n0x00000:  00 0d 1a 27 34 41 4e 5b 68 75 82 8f 9c a9 b6 c3\n"
                       "At block boundary...\n0x0fff0: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nAt the end of the image...\n0x1fff0: "), std::string::npos);
    EXPECT_NE(out.find("\nProgramming the EEPROM...\nProgramming passed\n"), std::string::npos);
    EXPECT_EQ(chip.commands.size(), 1024u);
    EXPECT_EQ(chip.commands[511].block, 0u);
    EXPECT_EQ(chip.commands[512].block, 1u);
}

TEST_F(ClockfwEeprom, Failures) {
    std::string out;
    // The fault sits at 0x8000, so 0x8000 / 128 = 256 pieces succeed first. The next one is tried
    // once and repeated ten times, which gives the 256 + 11 commands expected below, and nothing
    // is attempted after it.
    chip.statusAt[0x8000] = IDT8A_EE_WRITE_FAILED;
    EXPECT_EQ(run({"-f", image(0x20000)}, &out), 1);
    EXPECT_NE(out.find("Write failed rc = 0x8005 (write failed) numRetries 10\nProgramming failed\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(chip.commands.size(), 256u + 11u);

    chip.commands.clear();
    chip.writes.clear();
    // 1024 bytes satisfy the file loader but not the EEPROM, so the refusal comes after the file
    // is read and before the dump or any write to the chip.
    EXPECT_EQ(run({"-f", image(1024)}, &out), 1);
    EXPECT_NE(out.find("1024 bytes read"), std::string::npos);
    EXPECT_NE(out.find("The image of 1024 bytes is shorter than the EEPROM's 131072 bytes\nProgramming failed\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("First 16 bytes"), std::string::npos);
    EXPECT_TRUE(chip.writes.empty());

    EXPECT_EQ(run({"-f", m_dir.path() + "/none"}, &out), 1);
    EXPECT_NE(out.find("Can't find file\nFailed to get the bit file\n"), std::string::npos) << out;
    // Called directly with index 10, the function reports the missing file and nothing about the
    // device, so the file is loaded first.
    EXPECT_EQ(captureStdout([] { EXPECT_EQ(idt8a3xxxxProgramEeprom(10, "/nonexistent"), -1); }),
              "Looking for file /nonexistent ...\nCan't find file\nFailed to get the bit file\n");
    EXPECT_TRUE(chip.writes.empty());

    EXPECT_EQ(run({"-i", "-d"}, &out), 1);
    EXPECT_EQ(out, std::string("clockfw: both more than one action requested\n") + kUsage);
    // Emptying the environment makes every later run fail, so this check comes last.
    bspGetBoardEnv() = tBoardEnv();
    EXPECT_EQ(run({"-i"}, &out), 1);
    EXPECT_EQ(out, "Environment initialization appears to be failing; quitting\n");
}

// The listing shows what the model's constructor put into the identity registers. It makes no
// writes, which the check for an empty write list after the refused download relies on.
TEST_F(ClockfwEeprom, ListsAndDownloadsTheBuiltInData) {
    std::string out;
    EXPECT_EQ(run({"-i"}, &out), 0);
    EXPECT_EQ(out,
              "My CardType 27\ndevIdx 0 Init idt8a3xxxx sem\nThere is 1 idt8a3xxxx device:\n"
              "\nDevice Index: 0 variant idt8a35003 name Quaster SETS\n"
              "ProductId 0x5003 Product release 4.9.7\nImage version 80-1234-15, released, minor rev 2\n");
    zuvex::testing::TempDir dir("clockfw-bufsiz");
    // The largest burst carries 32768 data bytes plus its address. A buffer size of 4096 cannot
    // hold that, so the download is refused before the first write, while 65536 is enough.
    test::writeFile(dir.path() + "/bufsiz", "4096\n");
    idt8a3xxxxSetSpidevBufsizPath((dir.path() + "/bufsiz").c_str());
    EXPECT_EQ(run({"-d"}, &out), 1);
    EXPECT_TRUE(chip.writes.empty());
    test::writeFile(dir.path() + "/bufsiz", "65536\n");
    EXPECT_EQ(run({"-d"}, &out), 0) << out;
    idt8a3xxxxSetSpidevBufsizPath(nullptr);
    EXPECT_NE(
        out.find("Downloading f/w 4.9.7 IDT4.9.7: productId 5003 on devIdx 0\nDid 18 bursts - now delay 2 seconds\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("600 registers in "), std::string::npos);
    size_t total = 0, largest = 0;
    // Page register writes are left out here, so the first 18 entries are the firmware itself,
    // 102006 bytes in all, and entry 18 is the first burst after it.
    const auto bursts = chip.bursts();
    for (size_t i = 0; i < 18; ++i) {
        total += bursts[i].data.size();
        largest = std::max(largest, bursts[i].data.size());
    }
    EXPECT_EQ(total, 102006u);
    EXPECT_EQ(largest, 32768u);
    EXPECT_EQ(bursts[18].address, 0x7FFD);
    EXPECT_EQ(bursts[18].data, (std::vector<uint8_t>{0x80, 0x10, 0x20}));
}

}  // namespace
}  // namespace kavnos::platform::bsp
