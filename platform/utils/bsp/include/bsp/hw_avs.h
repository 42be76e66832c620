// Adaptive voltage: each ASIC's AVS code from the IO-control FPGA, its core
// voltage in millivolts, and avsset, which programs rail 0 of the PCON that
// feeds the ASIC.
#pragma once

#include "bsp/bsp_env.h"

#include <cstdint>

namespace kavnos::platform::bsp {

int hwGetNumAsics();
unsigned hwGetAsicPconIndex(int asic);
// vrl_avs of the IO-control FPGA; ASIC i's code in bits 8i..8i+7. 0, and ok
// false, when the file cannot be read.
uint32_t hwReadAsicAvsCodes(bool* ok = nullptr);
// 0 when the card has no voltage for the code (after saying so).
uint32_t hwAvsCodeToMillivolts(uint32_t code);

struct tAvssetArgs {
    bool simulate = false;
    bool verbose = false;
};
// Throws std::runtime_error with the text to print on a bad command line.
tAvssetArgs avssetParseArgs(int argc, const char* const* argv);
// 0, or 1 when an ASIC's code was unusable or a rail setter failed.
int avssetApply(const tAvssetArgs& args);
// The program; returns its exit status.
int avssetRun(int argc, const char* const* argv);

}  // namespace kavnos::platform::bsp
