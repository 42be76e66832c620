// AVS conversions and avsset over a card's register files.
#include "bsp/hw_avs.h"
#include "bsp/hw_pcon.h"
#include "pcon_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kavnos::platform::bsp {
namespace {

using test::captureStdout;
using test::PconBoard;

// A card's PCONs plus the IO-control FPGA's vrl_avs.
class AvsBoard {
public:
    // The board fixture is fully built before this body runs, so its devices.conf already exists.
    // The body appends an ioctl key to that text and then replaces the process-wide environment
    // with one loaded from the longer file. Without the reload the code under test would not know
    // the new directory.
    explicit AvsBoard(tHwCardType card) : m_board(card) {
        std::filesystem::create_directories(m_board.root() + "/ioctl");
        const std::string conf = m_board.root() + "/devices.conf";
        test::writeFile(conf, test::readFile(conf) + "ioctl=" + m_board.root() + "/ioctl/\n");
        bspGetBoardEnv() = bspLoadDevicesConf(conf);
    }
    PconBoard& pcons() { return m_board; }
    void setCodes(const std::string& text) { test::writeFile(m_board.root() + "/ioctl/vrl_avs", text); }
    // A missing register file comes back as the text "<absent>", so it shows up as a failed
    // comparison instead of an exception.
    std::string rail0(unsigned pcon, int key) { return m_board.text(pcon, 0, key).value_or("<absent>"); }

private:
    PconBoard m_board;
};

// Returns the program's exit code and replaces the contents of out with what it printed, so one
// string can serve several runs.
int run(std::vector<std::string> args, std::string* out) { return test::runProgram("avsset", avssetRun, args, out); }

TEST(Avs, CodesAsicsAndPcons) {
    {
        AvsBoard board(27);
        // The code is the index into this table and the order is not monotonic: code 0 is 840 mV,
        // code 1 is 800 mV and code 3 is 720 mV. Code 8 is the first one past the end and converts
        // to 0 with a message.
        const uint32_t table[8] = {840, 800, 700, 720, 740, 760, 780, 820};
        for (uint32_t code = 0; code < 8; ++code) EXPECT_EQ(hwAvsCodeToMillivolts(code), table[code]) << code;
        EXPECT_EQ(captureStdout([] { EXPECT_EQ(hwAvsCodeToMillivolts(8), 0u); }), "Read Invalid value 0x08 for AVS\n");
        EXPECT_EQ(hwGetNumAsics(), 2);
        EXPECT_EQ(hwGetAsicPconIndex(0), 0u);
        EXPECT_EQ(hwGetAsicPconIndex(1), 2u);
        // Each ASIC has one byte, lowest first: 0x0301 gives code 01 to ASIC 0 and code 03 to ASIC
        // 1.
        board.setCodes("0x0301\n");
        EXPECT_EQ(hwReadAsicAvsCodes(), 0x0301u);
        board.setCodes("0x10000301\n");
        EXPECT_EQ(hwReadAsicAvsCodes(), 0x10000301u);
        std::filesystem::remove(board.pcons().root() + "/ioctl/vrl_avs");
        // Code 0 is valid on this card (840 mV), so a returned 0 cannot signal a failed read. Only
        // the ok flag tells the two apart.
        bool ok = true;
        EXPECT_EQ(hwReadAsicAvsCodes(&ok), 0u);
        EXPECT_FALSE(ok);
    }
    {
        AvsBoard board(32);
        EXPECT_EQ(hwGetNumAsics(), 1);
        EXPECT_EQ(hwGetAsicPconIndex(0), 0u);
    }
    {
        AvsBoard board(60);
        // On this card the second ASIC hangs on PCON 1, while card 27 has it on PCON 2, so the
        // index depends on the card and not just on the ASIC number.
        EXPECT_EQ(hwGetAsicPconIndex(1), 1u);
        // In these cases a higher code means a lower voltage, 16 codes per 100 mV. 0x92 is 24
        // above 0x7A, which gives 850 - 150 = 700 mV. 0x7B is refused although it lies between two
        // valid codes.
        struct Case {
            uint32_t code, mv;
        } cases[] = {{0x7A, 850}, {0x8A, 750}, {0x9A, 650}, {0x92, 700}};
        for (const auto& c : cases) EXPECT_EQ(hwAvsCodeToMillivolts(c.code), c.mv) << c.code;
        EXPECT_EQ(captureStdout([] { EXPECT_EQ(hwAvsCodeToMillivolts(0x7B), 0u); }),
                  "Read Invalid value 0x7B for V3 AVS\n");
        EXPECT_EQ(captureStdout([] { EXPECT_EQ(hwAvsCodeToMillivolts(0x9C), 0u); }),
                  "Read Invalid value 0x9C for V3 AVS\n");
    }
}

// The limits are 8 % either side of the target, cut to whole millivolts: 720 mV gives 662.4 and
// 777.6, printed as 662 and 777. Registers count in steps of about 2.93 mV, so 736 mV is stored as
// 251 and 864 mV as 295.
TEST(Avsset, Card27ProgramsBothAsics) {
    AvsBoard board(27);
    board.setCodes("0x0301\n");
    const std::string target0 = board.rail0(0, PCON_VOLT_SET);

    std::string out;
    run({"-v"}, &out);
    // Only the start of the output is compared and the exit code is not checked, because the
    // lowering of ASIC 1 cannot finish on plain files.
    EXPECT_EQ(out.rfind("Stv Asic 0 Read 01 ROV voltage 800 mV undervoltage 736 mV overvoltage 864 mV Pcon index 0 \n"
                        "Stv Asic 1 Read 03 ROV voltage 720 mV undervoltage 662 mV overvoltage 777 mV Pcon index 2 \n",
                        0),
              0u)
        << out;
    EXPECT_EQ(board.rail0(0, PCON_UNDER_VOLT_SET), "251");
    EXPECT_EQ(board.rail0(0, PCON_OVER_VOLT_SET), "295");
    EXPECT_EQ(board.rail0(0, PCON_VOLT_SET), target0);
    // Lowering: the under-voltage limit goes first, and 720 mV being under
    // 750 it is the new target - 60 mV. (Plain files read back what the
    // library wrote in decimal as hexadecimal, so the rest of the lowering
    // is left to the simulated board.)
    EXPECT_EQ(board.rail0(2, PCON_UNDER_VOLT_SET), "225");
}

// The dry run stops short of the register writes, so here the exit code and the complete output
// can be checked for both ASICs.
TEST(Avsset, CodesAboveSixteenBitsAreRead) {
    AvsBoard board(27);
    // Bits 16-31 belong to no ASIC of the card.
    board.setCodes("0x10000301\n");
    std::string out;
    EXPECT_EQ(run({"-v", "-n"}, &out), 0) << out;
    EXPECT_EQ(out,
              "Stv Asic 0 Read 01 ROV voltage 800 mV undervoltage 736 mV overvoltage 864 mV Pcon index 0 \n"
              "Stv Asic 1 Read 03 ROV voltage 720 mV undervoltage 662 mV overvoltage 777 mV Pcon index 2 \n");
}

TEST(Avsset, SimulateWritesNothing) {
    AvsBoard board(27);
    board.setCodes("0x0301\n");
    // The snapshot is taken after the codes are in place, so a difference later can only come from
    // the program.
    const std::string before = board.pcons().snapshot();
    std::string out;
    EXPECT_EQ(run({"--simulate", "--verbose"}, &out), 0);
    EXPECT_NE(out.find("Stv Asic 1 Read 03"), std::string::npos);
    EXPECT_EQ(board.pcons().snapshot(), before);
    // Without the verbose option a successful run prints nothing at all.
    EXPECT_EQ(run({"-n"}, &out), 0);
    EXPECT_EQ(out, "");
}

// The rail starts at 750 mV with an over-voltage limit of 809 mV, so a target of 850 mV would be
// refused until that limit has been raised to 918 mV (313). The target (290) follows, then the
// under-voltage limit of 782 mV (267). ASIC 1's bad code makes the exit code 1, but ASIC 0 is
// still programmed completely and ASIC 1's target keeps its original text.
TEST(Avsset, Card60RaisesWithTheOverVoltageLimitFirst) {
    AvsBoard board(60);
    // ASIC 0 to 850 mV, ASIC 1 an unknown code.
    board.setCodes("0x7B7A\n");
    board.pcons().set(0, 0, PCON_VOLT_TRIM_ALLOWANCE, 0x40);
    // Plain files do not follow the target: the rail reads 850 mV already.
    board.pcons().set(0, 0, PCON_MEASURED_VOLT, 290);
    std::string out;
    EXPECT_EQ(run({"-v"}, &out), 1) << out;
    EXPECT_EQ(out,
              "Stv Asic 0 Read 7a ROV voltage 850 mV undervoltage 782 mV overvoltage 918 mV Pcon index 0 \n"
              "Read Invalid value 0x7B for V3 AVS\n");
    EXPECT_EQ(board.rail0(0, PCON_OVER_VOLT_SET), "313");
    EXPECT_EQ(board.rail0(0, PCON_VOLT_SET), "290");
    EXPECT_EQ(board.rail0(0, PCON_UNDER_VOLT_SET), "267");
    EXPECT_EQ(board.rail0(1, PCON_VOLT_SET), "0x100\n");
}

// Both limits are exclusive: 691 and 809 mV themselves are refused, and a refused call leaves the
// register files as they were. 800 mV lies between them and is accepted.
TEST(Avsset, TargetNeverCrossesALimit) {
    PconBoard board(60);
    const tHwCardHandle handle = hwMakeCardHandle(60);
    board.set(0, 0, PCON_VOLT_TRIM_ALLOWANCE, 0x40);
    const std::string before = board.snapshot();
    // The preset over-voltage limit is 809 mV.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconSetRailTargetVoltage(handle, 0, 0, 809), -1); }),
              "Target voltage 809 mv is not allowed on rail D0_VDDC, outside its limits 691 mv and 809 mv\n");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(hwPconSetRailTargetVoltage(handle, 0, 0, 691), -1); }),
              "Target voltage 691 mv is not allowed on rail D0_VDDC, outside its limits 691 mv and 809 mv\n");
    EXPECT_EQ(board.snapshot(), before);
    EXPECT_EQ(hwPconSetRailTargetVoltage(handle, 0, 0, 800), 0);
    // A limit given the target being moved to follows that target.
    board.set(0, 0, PCON_VOLT_SET, 0xEA);  // 686 mV, under 750
    board.set(0, 0, PCON_MEASURED_VOLT, 0xEA);
    EXPECT_EQ(hwPconSetRailOverVoltage(handle, 0, 0, 900, 760), 0);
    EXPECT_EQ(board.text(0, 0, PCON_OVER_VOLT_SET), "307");  // 900 mV as asked: 760 is above 750
    // Without a new target the current one counts. 686 mV is under 750, so the 900 mV asked for is
    // replaced by 686 + 60 = 746 mV, stored as 255.
    EXPECT_EQ(hwPconSetRailOverVoltage(handle, 0, 0, 900), 0);
    EXPECT_EQ(board.text(0, 0, PCON_OVER_VOLT_SET), "255");  // 686 + 60 mV
}

TEST(Avsset, Refusals) {
    {
        AvsBoard board(32);
        const std::string before = board.pcons().snapshot();
        std::string out;
        EXPECT_EQ(run({"-v"}, &out), 1);
        EXPECT_EQ(out, "Could not read " + board.pcons().root() + "/ioctl/vrl_avs; Asic 0 left as it is\n");
        board.setCodes("0x09\n");
        EXPECT_EQ(run({"-v"}, &out), 1);
        EXPECT_EQ(out, "Read Invalid value 0x09 for AVS\n");
        // The first snapshot was taken before the codes file existed, so the file has to go before
        // the two are compared.
        std::filesystem::remove(board.pcons().root() + "/ioctl/vrl_avs");
        EXPECT_EQ(board.pcons().snapshot(), before);

        // The program name counts as an argument: 32 options make 33 and are refused, while the 31
        // further down make 32 and are accepted.
        EXPECT_EQ(run(std::vector<std::string>(32, "-v"), &out), 1);
        EXPECT_EQ(out, "avsset: too many input parameters!\navsset: ([ -n | --simulate ] [-v | --verbose ])\n");
        board.setCodes("0x01\n");
        EXPECT_EQ(run(std::vector<std::string>(31, "-v"), &out), 0);
        EXPECT_EQ(out, "Stv Asic 0 Read 01 ROV voltage 800 mV undervoltage 736 mV overvoltage 864 mV Pcon index 0 \n");
    }
    // An environment without a card has to stop the program before it looks for codes or
    // registers.
    bspGetBoardEnv() = tBoardEnv();
    std::string out;
    EXPECT_EQ(run({"-v"}, &out), 1);
    EXPECT_EQ(out, "Environment initialization appears to be failing; quitting\n");
}

}  // namespace
}  // namespace kavnos::platform::bsp
