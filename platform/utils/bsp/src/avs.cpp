// AVS codes to core voltages and the avsset program.
#include "bsp/hw_avs.h"

#include "bsp/hw_pcon.h"
#include "bsp_tool.h"

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

namespace kavnos::platform::bsp {

namespace {

// Counts argv[0] too, so at most 31 real arguments pass.
constexpr int kMaxArgs = 32;
// Used as a printf format by bspParseCommandLine, which supplies one argument, the program name;
// keep exactly one %s here.
constexpr const char* kUsage = "%s: ([ -n | --simulate ] [-v | --verbose ])\n";
// Millivolts indexed directly by the code, and not in rising order: code 0 gives 840, code 2 gives
// 700, code 7 gives 820.
constexpr uint32_t kTable27And32[8] = {840, 800, 700, 720, 740, 760, 780, 820};

// Sparse map from code to millivolts, built on the first call. Only the even codes from 0x7A to
// 0x9A are present, each step lowering the voltage by 12.5 mV with the fraction dropped (850, 837,
// 825), so 0x7B has no entry.
const std::map<uint32_t, uint32_t>& card60Map() {
    static const std::map<uint32_t, uint32_t> map = {
        {0x7A, 850}, {0x7C, 837}, {0x7E, 825}, {0x80, 812}, {0x82, 800}, {0x84, 787},
        {0x86, 775}, {0x88, 762}, {0x8A, 750}, {0x8C, 737}, {0x8E, 725}, {0x90, 712},
        {0x92, 700}, {0x94, 687}, {0x96, 675}, {0x98, 662}, {0x9A, 650},
    };
    return map;
}

bool present(int argc, const char* const* argv, const char* a, const char* b) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == a || arg == b) return true;
    }
    return false;
}

}  // namespace

// An unknown card also counts as two; avssetRun turns such a card away before the loop in
// avssetApply can use this number.
int hwGetNumAsics() { return hwGetCardType() == HW_CARD_Y7C ? 1 : 2; }

// Two card types skip index 1: their ASIC 0 maps to 0 and ASIC 1 to 2. On HW_CARD_Y9 the ASIC
// number is the index itself.
unsigned hwGetAsicPconIndex(int asic) {
    switch (hwGetCardType()) {
        case HW_CARD_Y8C:
        case HW_CARD_Y7C:
            return asic == 0 ? 0 : 2;
        case HW_CARD_Y9:
            return static_cast<unsigned>(asic);
        default:
            return 0;
    }
}

// Gives one word that holds a code byte per ASIC. Since 0 is both the failure result and a
// possible code, callers need ok to tell the two apart.
uint32_t hwReadAsicAvsCodes(bool* ok) {
    uint32_t value = 0;
    const bool read = bspReadRegFile(hwGetIoCtlFpgaDir() + "vrl_avs", &value);
    if (ok) *ok = read;
    return read ? value : 0;
}

// A result of 0 means that the code has no voltage on this card, and avssetApply relies on that to
// leave the ASIC untouched.
uint32_t hwAvsCodeToMillivolts(uint32_t code) {
    switch (hwGetCardType()) {
        case HW_CARD_Y8C:
        case HW_CARD_Y7C:
            // The table has eight codes; a larger one has no voltage.
            if (code < 8) return kTable27And32[code];
            printf("Read Invalid value 0x%02X for AVS\n", code);
            return 0;
        case HW_CARD_Y9: {
            const auto it = card60Map().find(code);
            if (it != card60Map().end()) return it->second;
            printf("Read Invalid value 0x%02X for V3 AVS\n", code);
            return 0;
        }
        default:
            return 0;
    }
}

tAvssetArgs avssetParseArgs(int argc, const char* const* argv) {
    if (argc > kMaxArgs) throw std::runtime_error("too many input parameters!");
    tAvssetArgs args;
    args.simulate = present(argc, argv, "-n", "--simulate");
    args.verbose = present(argc, argv, "-v", "--verbose");
    return args;
}

int avssetApply(const tAvssetArgs& args) {
    const tHwCardHandle handle = hwGetCardHandle();
    bool failed = false;
    for (int i = 0; i < hwGetNumAsics(); ++i) {
        const unsigned pcon = hwGetAsicPconIndex(i);
        bool readable = false;
        // ASIC i owns byte i of the word: 0x0302 gives code 0x02 to ASIC 0 and 0x03 to ASIC 1.
        // After a failed read the code is meaningless and is dropped by the check below.
        const uint32_t code = (hwReadAsicAvsCodes(&readable) >> (8 * i)) & 0xFF;
        if (!readable) {
            // Code 0 would program a real voltage the ASIC never asked for.
            printf("Could not read %svrl_avs; Asic %d left as it is\n", hwGetIoCtlFpgaDir().c_str(), i);
            failed = true;
            continue;
        }
        const uint32_t mv = hwAvsCodeToMillivolts(code);
        // Only this ASIC is skipped; the loop goes on with the next, and the exit status still
        // becomes 1.
        if (mv == 0) {
            failed = true;
            continue;
        }
        // Limits lie 8 percent either side of the target, truncated to whole millivolts: 837 gives
        // 903 above and 770 below.
        const uint32_t over = static_cast<uint32_t>(mv * 1.08);
        const uint32_t under = static_cast<uint32_t>(0.92 * mv);
        if (args.verbose)
            printf("Stv Asic %d Read %.2x ROV voltage %u mV undervoltage %u mV overvoltage %u mV Pcon index %d \n", i,
                   code, mv, under, over, static_cast<int>(pcon));
        // Placed after the read, the lookup and the report, so a simulated run still shows the
        // values and still fails on a bad code.
        if (args.simulate) continue;

        // The limit on the side the target moves to goes first, so the
        // target never stands at or beyond a limit, and each limit follows
        // the target being moved to.
        uint32_t current = 0;
        const tPconDeviceInfo* row = hwPconFindDevice(handle, pcon, false);
        const bool lowering = row &&
                              hwPconGetRailTargetVoltage(row->regHandle, static_cast<int>(pcon),
                                                         hwPconGetRailInfo(handle, pcon), 0, &current) == 0 &&
                              mv < current;
        int rc;
        if (lowering)
            rc = hwPconSetRailUnderVoltage(handle, pcon, 0, under, mv) |
                 hwPconSetRailTargetVoltage(handle, pcon, 0, mv) | hwPconSetRailOverVoltage(handle, pcon, 0, over, mv);
        else
            rc = hwPconSetRailOverVoltage(handle, pcon, 0, over, mv) | hwPconSetRailTargetVoltage(handle, pcon, 0, mv) |
                 hwPconSetRailUnderVoltage(handle, pcon, 0, under, mv);
        if (rc != 0) failed = true;
    }
    return failed ? 1 : 0;
}

// The card check precedes parsing, so an unknown card ends with status 1 whatever the options are.
int avssetRun(int argc, const char* const* argv) {
    if (hwGetCardType() == HW_CARD_UNKNOWN) {
        printf("Environment initialization appears to be failing; quitting\n");
        return 1;
    }
    tAvssetArgs args;
    if (!bspParseCommandLine(argc, argv, kUsage, avssetParseArgs, &args)) return 1;
    const int status = avssetApply(args);
    fflush(stdout);
    return status;
}

}  // namespace kavnos::platform::bsp
