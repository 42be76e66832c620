// The timing chip as a model on the driver's bus seam: a register space by
// address with bit 15 ignored, two-byte reads, two-byte-address bursts,
// one-byte-address writes through the page register 0x7C-0x7F (bursts from
// below 0x4000 go to the code RAM and are only recorded), and the
// EEPROM engine (block by I2C address, count, offset, command, status after
// some polls, the 128-byte buffer). Records every write and every sleep.
#pragma once

#include "bsp/idt8a3xxxx.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kavnos::platform::bsp::test {

struct ClockWrite {
    uint16_t address;  // bit 15 cleared
    std::vector<uint8_t> data;
    bool oneByte;
};

struct EepromCommand {
    uint16_t command;
    unsigned block;
    uint32_t offset;  // inside the block
    uint32_t count;
    uint16_t status;
};

class ClockChip {
public:
    ClockChip();
    ~ClockChip();

    uint8_t& reg(uint16_t address) { return m_regs[address & 0x7FFF]; }
    std::vector<uint8_t> eeprom = std::vector<uint8_t>(IDT8A_EEPROM_SIZE, 0xFF);

    std::vector<ClockWrite> writes;
    std::vector<uint32_t> sleeps;
    std::vector<EepromCommand> commands;
    unsigned reads = 0;
    // Faults: status per absolute EEPROM offset, polls before an answer
    // (0: never), a message number from which writes fail.
    std::map<uint32_t, uint16_t> statusAt;
    unsigned polls = 2;
    long failWritesFrom = -1;

    // Bursts only (two-byte addressing).
    std::vector<ClockWrite> bursts() const;

private:
    static int writeNRead8(tSpiDevice dev, uint32_t value, uint32_t n, uint8_t* out);
    static int write16(tSpiDevice dev, uint16_t value);
    static int writeBlock(tSpiDevice dev, const uint8_t* buf, uint32_t len);
    static void sleep(uint32_t us);
    void store(uint16_t address, const uint8_t* data, uint32_t len, bool oneByte);
    void startCommand();

    std::vector<uint8_t> m_regs = std::vector<uint8_t>(0x8000, 0);
    unsigned m_pollsLeft = 0;
    bool m_busy = false;
    uint16_t m_pending = 0;
    static ClockChip* s_current;
};

// A registered device on the model: mode 1, the two EEPROM addresses.
tIdt8a3xxxxDeviceConfigInfo clockConfig();

}  // namespace kavnos::platform::bsp::test
