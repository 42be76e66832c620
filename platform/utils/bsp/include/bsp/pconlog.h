// pconlog: the PCONs' event logs, device and rail tables for people, and
// the reboot analysis that writes the two-line reboot-cause file at boot.
#pragma once

#include "bsp/bsp_env.h"

#include <string>
#include <vector>

namespace kavnos::platform::bsp {

struct tPconlogArgs {
    bool dump = false;
    bool info = false;
    bool analysis = false;
    bool verbose = false;
    long index = 0;
    long count = 0;
    std::string file;
};

// The k-th argument after the first occurrence of option that has at least
// k arguments after it; empty when there is none.
std::string argValueAt(const std::vector<std::string>& args, const std::string& option, size_t k);
// Throws std::runtime_error with the text to print on a bad command line.
tPconlogArgs pconlogParseArgs(int argc, const char* const* argv);

// Sysfs index of the PCON that keeps a card's reset log; throws
// std::out_of_range for a card without one.
unsigned hwGetResetLogPconIndex(tHwCardType card);

// The program; returns its exit status.
int pconlogRun(int argc, const char* const* argv);

}  // namespace kavnos::platform::bsp
