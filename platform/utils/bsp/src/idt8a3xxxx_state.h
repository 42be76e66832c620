// Inside the timing-chip driver: the per-index state and the seams.
#pragma once

#include "bsp/idt8a3xxxx.h"

#include <cstdint>
#include <vector>

namespace kavnos::platform::bsp {

struct tIdt8aDevice {
    const tIdt8a3xxxxDeviceConfigInfo* config = nullptr;
    std::vector<uint8_t> burstBuf;  // IDT8A_BURST_BUF_LEN bytes once allocated
    unsigned eepromBlock = 0;
    uint8_t lastStatus = 0;  // register 0xC03A as last read
    bool trace = false;
};

// The index's state, or nullptr for an index outside 0..9.
tIdt8aDevice* idt8aDevice(tIdt8a3xxxxDevIndex devIdx);
// A registered index that does register I/O (access mode 1).
bool idt8aCanWrite(tIdt8a3xxxxDevIndex devIdx);
bool idt8aRegistered(tIdt8a3xxxxDevIndex devIdx);
bool idt8aAskHook(tIdt8a3xxxxDevIndex devIdx, unsigned count, const uint32_t* progress);
void idt8aSleepUs(uint32_t us);
// The spidev buffer size, or 0 when it cannot be read.
uint32_t idt8aSpidevBufsiz();

}  // namespace kavnos::platform::bsp
