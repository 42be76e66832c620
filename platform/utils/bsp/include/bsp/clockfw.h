// clockfw: lists the card's timing chip, downloads firmware and register
// configuration into it, or programs its EEPROM from an image file.
#pragma once

#include "bsp/idt8a3xxxx.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavnos::platform::bsp {

// The chip maker's data the program is built with: firmware and settings
// absent (nullptr) when the build had none.
struct tClockfwData {
    const tIdt8aFirmware* firmware;
    const tIdt8aRegSetting* settings;
    const uint16_t* triggers;
    unsigned triggerCount;
};
// Defined by the generated tables linked into the program.
extern const tClockfwData kClockfwBuiltIn;

struct tClockfwArgs {
    bool list = false;
    bool download = false;
    std::string file;
};
// Throws std::runtime_error with the refusal's text.
tClockfwArgs clockfwParseArgs(int argc, const char* const* argv);

tIdt8a3xxxxDevIndex clockfwRegisterDevice();
// Registers on first use.
tIdt8a3xxxxDevIndex clockfwGetDevIndex();
// Forgets the registration (tests).
void clockfwResetDevice();

// Reads an image file into buffer. With length given the data starts at
// offset 8, after the length and -1 as two 32-bit words, and the length is
// stored; extra (when given) is set to -1.
int bspLoadImageFile(const char* path, const char* imageName, std::vector<uint8_t>* buffer, uint32_t* length,
                     int32_t* extra);
int idt8a3xxxxProgramEeprom(tIdt8a3xxxxDevIndex devIdx, const char* path);

int clockfwRun(int argc, const char* const* argv);

}  // namespace kavnos::platform::bsp
