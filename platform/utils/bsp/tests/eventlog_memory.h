// The PCONs' event-log memories as a model of the serial memory chip on the
// board's SPI buses: 128 KiB, READ/WRITE with 24-bit addresses and 256-byte
// pages that wrap, write enable, status with WIP, WEL and BP0-1, and busy for
// a while after a write. A chip answers only while its PCON's spi_select_reg
// file has bits 0-1 set; otherwise it shifts out 0xFF, drops writes and
// counts a violation. Installed as the event-log bus for its lifetime.
#pragma once

#include "bsp/hw_pcon_eventlog.h"
#include "pcon_fixture.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kavnos::platform::bsp::test {

constexpr uint32_t kMemorySize = 128 * 1024;

struct Chip {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMemorySize, 0xFF);
    bool wel = false;
    uint8_t bp = 0;         // BP0-1
    unsigned busyLeft = 0;  // status reads that still see WIP
    unsigned busyPolls = 2;
    bool stuckBusy = false;
    bool failReads = false;
    unsigned violations = 0;
    // First byte of every message, in order.
    std::vector<uint8_t> commands;
};

// One entry's content for the image helpers.
struct EntrySpec {
    uint32_t poweredOnSeconds = 0;
    bool timeComplementOk = true;
    uint16_t imbvCode = 0x220;              // 7995 mV
    std::map<unsigned, uint8_t> flags;      // channel -> event flags (valid check byte)
    std::map<unsigned, uint16_t> rawWords;  // channel -> check << 8 | flags, as given
    bool hasRecord = false;
    tPconSwInfo record;
    bool badRecordCrc = false;
};

class EventLogMemory {
public:
    explicit EventLogMemory(const PconBoard& board, tHwCardType card);
    ~EventLogMemory();

    Chip& chip(unsigned sysfsIndex);
    unsigned totalViolations() const;

    // Image helpers: header word w with its CRC, an entry at slot (every
    // named channel's event word valid unless given otherwise).
    void setHeader(unsigned sysfsIndex, uint32_t w, bool badCrc = false);
    void setEntry(unsigned sysfsIndex, unsigned slot, const EntrySpec& spec);
    // The host record stored in a slot.
    std::vector<uint8_t> record(unsigned sysfsIndex, unsigned slot);

private:
    static int readByte(tSpiDevice dev, uint8_t cmd, uint8_t* out);
    static int readBlock(tSpiDevice dev, uint32_t word, uint8_t* buf, uint32_t len);
    static int writeByte(tSpiDevice dev, uint8_t value);
    static int spare(tSpiDevice dev, uint8_t value);
    static int writeBlock(tSpiDevice dev, const uint8_t* buf, uint32_t len);

    Chip* chipOf(tSpiDevice dev, bool* selected);

    const PconBoard& m_board;
    tHwCardType m_card;
    std::map<unsigned, Chip> m_chips;
    static EventLogMemory* s_current;
};

}  // namespace kavnos::platform::bsp::test
