// pconlog's command line and its three actions.
#include "bsp/pconlog.h"

#include "bsp/hw_pcon.h"
#include "bsp/hw_pcon_eventlog.h"
#include "bsp_tool.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace kavnos::platform::bsp {

namespace {

// Parses the command line, then runs the requested actions in a fixed order: event dump, device
// information, reboot analysis. A failing dump does not stop the later actions but makes the exit
// status 1. The analysis builds the reset log as text, picks the reason and times out of it by
// label, writes a two-line cause file and only then updates the stored record. The limit here
// counts the program name, so 31 arguments are accepted.
constexpr int kMaxArgs = 32;
constexpr const char* kUsage =
    "%s: ([ -d <pcon index> <event count> ] | [ -g ] [ (-r | --reboot-analysis) <output file>] )\n";

// Starts at 1 to skip the program name. Position does not matter, so a word standing as another
// option's value counts too.
bool present(const std::vector<std::string>& args, const char* option) {
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == option) return true;
    return false;
}

// A whole decimal number that fits a long.
bool parseWhole(const std::string& text, long* out) {
    // strtol would accept an empty string as 0 with nothing left over, so it is refused here.
    if (text.empty()) return false;
    // strtol sets errno only on failure, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = strtol(text.c_str(), &end, 10);
    // Anything left after the digits fails, as in "12x"; leading blanks and a sign are accepted.
    if (errno == ERANGE || *end != '\0') return false;
    *out = value;
    return true;
}

// These marks have to match the text of hwPconBuildResetLog character for character, including the
// colon and the space.
const char* const kPowerLossMark = "Reset reason: power cycle";
const char* const kBootMark = "Last boot time: ";
const char* const kPowerOnMark = "Last power on time: ";

// Writes the reboot-cause file; false (after saying why) when it is not
// written in full.
bool writeCauseFile(const std::string& path, const std::string& content) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        printf("Could not write the reboot cause to %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    const bool written = fwrite(content.data(), 1, content.size(), f) == content.size();
    // Saved before fclose, which can change errno.
    const int err = errno;
    // fclose flushes the buffer, so a full disk may show up only here. It is called first in the
    // condition so that the file is also closed after a short write.
    if (fclose(f) != 0 || !written) {
        printf("Could not write the reboot cause to %s: %s\n", path.c_str(), strerror(written ? errno : err));
        return false;
    }
    return true;
}

int rebootAnalysis(const tPconlogArgs& args) {
    const tHwCardHandle handle = hwGetCardHandle();
    unsigned index;
    try {
        index = hwGetResetLogPconIndex(hwGetCardType());
    } catch (const std::out_of_range&) {
        printf("No reset-log PCON known for %s\n", hwCardDescription(handle).c_str());
        return 1;
    }
    // Must run before hwPconUpdateResetLog, which replaces the record and log this text comes
    // from. If the read fails the text is empty, and the file then says Unknown with a blank
    // second line.
    const std::string text = hwPconBuildResetLog(handle, index);
    if (args.verbose) printf("Reset Log\n%s", text.c_str());

    bool powerLoss = false;
    std::string bootTime, powerOnTime;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(kPowerLossMark) != std::string::npos) powerLoss = true;
        auto at = line.find(kBootMark);
        if (at != std::string::npos) bootTime = line.substr(at + strlen(kBootMark));
        at = line.find(kPowerOnMark);
        if (at != std::string::npos) powerOnTime = line.substr(at + strlen(kPowerOnMark));
    }
    if (args.verbose) {
        printf("Power failure: %i\n", powerLoss ? 1 : 0);
        printf("Last boot time: %s\n", bootTime.c_str());
        printf("Last power time: %s\n", powerOnTime.c_str());
        printf("Writing to status to: %s\n", args.file.c_str());
    }
    // A power loss is paired with the power-on time, any other cause with the boot time.
    const bool written =
        writeCauseFile(args.file, powerLoss ? "Power Loss\n" + powerOnTime + "\n" : "Unknown\n" + bootTime + "\n");
    // The boot is recorded even when the cause file could not be written.
    const bool recorded = hwPconUpdateResetLog(handle, index) == 0;
    return written && recorded ? 0 : 1;
}

}  // namespace

// For "pconlog -d 1 5", k = 1 gives "1" and k = 2 gives "5". An occurrence too close to the end is
// passed over, and an empty string means that no value was found.
std::string argValueAt(const std::vector<std::string>& args, const std::string& option, size_t k) {
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == option && i + k < args.size()) return args[i + k];
    return {};
}

// Reports bad input by throwing std::runtime_error. Numbers are only checked for form here;
// pconlogRun limits their range.
tPconlogArgs pconlogParseArgs(int argc, const char* const* argv) {
    if (argc > kMaxArgs) throw std::runtime_error("too many input parameters!");
    const std::vector<std::string> args(argv, argv + argc);
    tPconlogArgs out;
    out.dump = present(args, "-d");
    out.info = present(args, "-g");
    out.verbose = present(args, "-v");
    const bool shortForm = present(args, "-r");
    const bool longForm = present(args, "--reboot-analysis");
    if (shortForm) {
        out.analysis = true;
        if (longForm) throw std::runtime_error("multiple reboot analysis switch will be confusing");
    } else {
        out.analysis = longForm;
        // -v on its own is not an action and ends up here.
        if (!out.dump && !out.info && !out.analysis) throw std::runtime_error("not doing anything;");
    }
    if (out.dump) {
        if (!parseWhole(argValueAt(args, "-d", 1), &out.index))
            throw std::runtime_error("could not parse pcon index number; exiting...");
        if (!parseWhole(argValueAt(args, "-d", 2), &out.count))
            throw std::runtime_error("could not parse event count number; exiting...");
    }
    if (out.analysis) {
        out.file = argValueAt(args, shortForm ? "-r" : "--reboot-analysis", 1);
        // A leading dash means the next option stands where the file name belongs, as in "-r -v".
        if (out.file.empty() || out.file[0] == '-')
            throw std::runtime_error(
                "missing or invalid filename argument for reboot analysis output file; exiting...");
    }
    return out;
}

unsigned hwGetResetLogPconIndex(tHwCardType card) {
    static const std::map<tHwCardType, unsigned> kIndexes = {
        {HW_CARD_Y8C, 3},  // PELMOTH PCON 4
        {HW_CARD_Y7C, 1},  // GRANVIK PCON 1
        {HW_CARD_Y9, 1},   // TOLMERE PCON 1
    };
    // at() throws std::out_of_range for a card without an entry, which rebootAnalysis catches.
    return kIndexes.at(card);
}

int pconlogRun(int argc, const char* const* argv) {
    if (hwGetCardType() == HW_CARD_UNKNOWN) {
        printf("My CardType %i\n", HW_CARD_UNKNOWN);
        printf("Environment initialization appears to be failing; quitting\n");
        return 1;
    }
    tPconlogArgs args;
    if (!bspParseCommandLine(argc, argv, kUsage, pconlogParseArgs, &args)) return 1;
    const tHwCardHandle handle = hwGetCardHandle();
    int status = 0;
    if (args.dump) {
        // Counts outside 1 to 1023 fall back to one event, so 0 and 1024 both dump one.
        const int count = args.count < 1 || args.count > 1023 ? 1 : static_cast<int>(args.count);
        // Checked before narrowing: where long has 64 bits, 4294967297 would otherwise turn into
        // index 1. UINT_MAX matches no row of the device tables.
        const unsigned index = args.index < 0 || args.index > INT_MAX ? UINT_MAX : static_cast<unsigned>(args.index);
        if (hwPconDumpEventLog(handle, index, count, args.verbose) != 0) status = 1;
    }
    if (args.info) {
        hwPconShowDeviceInfo(handle, false);
        hwPconShowChannels(handle);
        hwPconShowRailTables(handle);
    }
    if (args.analysis && rebootAnalysis(args) != 0) status = 1;
    fflush(stdout);
    return status;
}

}  // namespace kavnos::platform::bsp
