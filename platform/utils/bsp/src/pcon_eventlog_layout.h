// Inside the event-log layers: where an entry keeps its facts.
#pragma once

#include "bsp/hw_pcon_eventlog.h"

#include <cstdint>

namespace kavnos::platform::bsp {

struct tPconEntryFacts {
    bool timeValid = false;
    uint32_t poweredOnSeconds = 0;  // 0 unless its complement matches
    uint32_t imbvMv = 0;
    const uint8_t* swInfo = nullptr;  // the 32-byte host record
};

// Handle 0 stands for the environment's card.
tHwCardHandle pconResolveHandle(tHwCardHandle handle);
uint32_t pconBigEndian(const uint8_t* bytes, unsigned len);
tPconEntryFacts pconEntryFacts(const uint8_t* entry, bool isMini);
uint16_t pconEventWord(const uint8_t* entry, unsigned channel);
// Byte offset of the host record inside an entry.
inline unsigned pconSwInfoOffset(bool isMini) { return isMini ? 44 : 96; }

}  // namespace kavnos::platform::bsp
