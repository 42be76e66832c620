/*
 * Simulates the timing chip for the driver under test by standing in for its SPI functions and its
 * sleep function. Each write message is checked, recorded and, unless it is a burst into code RAM,
 * stored in a flat register array. Storing the high byte of the EEPROM command starts the engine,
 * which moves data between the buffer registers and the EEPROM image at once but holds back its
 * status until enough status reads have been made. The callbacks carry no context, so they find
 * the model through one static pointer, and only one ClockChip may exist at a time.
 */
#include "clock_chip.h"

#include <algorithm>

namespace kavnos::platform::bsp::test {

ClockChip* ClockChip::s_current = nullptr;

namespace {

constexpr uint16_t kEeStatus = 0x401C;
constexpr uint16_t kEeI2c = 0x4F68;
constexpr uint16_t kEeCount = 0x4F69;
constexpr uint16_t kEeOffset = 0x4F6A;
// Two-byte values lie low byte first, so the low half of the command is at the address just before
// this one.
constexpr uint16_t kEeCommandHigh = 0x4F6D;
constexpr uint16_t kEeBuffer = 0x4F80;

}  // namespace

ClockChip::ClockChip() {
    s_current = this;
    // Static, so the address handed to the driver stays valid after the constructor returns.
    static const tIdt8aBus bus = {writeNRead8, write16, writeBlock};
    idt8a3xxxxSetBus(&bus);
    idt8a3xxxxSetSleeper(sleep);
    // The chip's identity.
    reg(0xC024) = (4 << 1) | 1;
    reg(0xC025) = 9;
    reg(0xC026) = 7;
    reg(0xC032) = 0x03;
    reg(0xC033) = 0x50;
    reg(0xCF50) = 0x02;
    reg(0xCF51) = 0x15;
    reg(0xCF52) = 0x34;
    reg(0xCF53) = 0x12;
}

// The hooks are taken out before the pointer is cleared, because the callbacks dereference
// s_current without a check.
ClockChip::~ClockChip() {
    idt8a3xxxxSetBus(nullptr);
    idt8a3xxxxSetSleeper(nullptr);
    s_current = nullptr;
}

std::vector<ClockWrite> ClockChip::bursts() const {
    std::vector<ClockWrite> out;
    std::copy_if(writes.begin(), writes.end(), std::back_inserter(out), [](const ClockWrite& w) { return !w.oneByte; });
    return out;
}

// Accepts only a two-byte address with the read flag, bit 15, set. Reading the low status byte
// counts as one poll, and the read that uses up the last poll already returns the result: with
// polls at 2 the first read gives 0 and the second the status. Testing polls first keeps an engine
// set to 0 from ever answering and the unsigned counter from wrapping.
int ClockChip::writeNRead8(tSpiDevice, uint32_t value, uint32_t n, uint8_t* out) {
    ClockChip* c = s_current;
    if (n != 2 || !(value & 0x8000)) return -1;
    const uint16_t address = value & 0x7FFF;
    ++c->reads;
    if (address == kEeStatus && c->m_busy && c->polls && --c->m_pollsLeft == 0) {
        c->m_busy = false;
        c->reg(kEeStatus) = static_cast<uint8_t>(c->m_pending);
        c->reg(kEeStatus + 1) = static_cast<uint8_t>(c->m_pending >> 8);
    }
    *out = c->reg(address);
    return 0;
}

int ClockChip::write16(tSpiDevice, uint16_t value) {
    ClockChip* c = s_current;
    // The message number is the count of writes recorded so far. A refused write is not recorded,
    // so once the limit is reached every later write fails too, until a test clears the list or
    // changes the limit.
    const long number = static_cast<long>(c->writes.size());
    if (c->failWritesFrom >= 0 && number >= c->failWritesFrom) return -1;
    const uint8_t low = static_cast<uint8_t>(value >> 8), data = static_cast<uint8_t>(value);
    if (low & 0x80) return -1;
    if (low >= 0x7C) {
        c->m_regs[low] = data;  // the page register itself
        c->writes.push_back({low, {data}, true});
        return 0;
    }
    // The page supplies bits 7 to 14 and the message the low seven. With 0xCF in 0x7D and 0x80 in
    // 0x7C the base is 0x4F80, so a write to 0x05 lands at 0x4F85.
    const uint16_t base = static_cast<uint16_t>(((c->m_regs[0x7D] << 8) | c->m_regs[0x7C]) & 0x7F80);
    c->store(static_cast<uint16_t>(base | low), &data, 1, true);
    return 0;
}

int ClockChip::writeBlock(tSpiDevice, const uint8_t* buf, uint32_t len) {
    ClockChip* c = s_current;
    const long number = static_cast<long>(c->writes.size());
    if (c->failWritesFrom >= 0 && number >= c->failWritesFrom) return -1;
    // A burst needs two address bytes and at least one data byte, and bit 15 must be clear because
    // it marks a read.
    if (len < 3 || (buf[0] & 0x80)) return -1;
    c->store(static_cast<uint16_t>((buf[0] << 8) | buf[1]), buf + 2, len - 2, false);
    return 0;
}

void ClockChip::sleep(uint32_t us) { s_current->sleeps.push_back(us); }

void ClockChip::store(uint16_t address, const uint8_t* data, uint32_t len, bool oneByte) {
    writes.push_back({address, std::vector<uint8_t>(data, data + len), oneByte});
    // Bursts below 0x4000 fill the code RAM, not the registers.
    if (!oneByte && address < 0x4000) return;
    // The command starts only after the whole burst is stored, so operands that follow the command
    // byte in the same burst are seen as well.
    bool command = false;
    for (uint32_t i = 0; i < len; ++i) {
        const uint16_t at = (address + i) & 0x7FFF;
        m_regs[at] = data[i];
        command = command || at == kEeCommandHigh;
    }
    if (command) startCommand();
}

// The engine takes the command when its high byte arrives.
void ClockChip::startCommand() {
    const uint16_t command = static_cast<uint16_t>((reg(kEeCommandHigh) << 8) | reg(kEeCommandHigh - 1));
    const uint8_t i2c = reg(kEeI2c) & 0x7F;
    const unsigned block = i2c == 0x55 ? 1 : 0;
    const uint32_t offset = static_cast<uint32_t>((reg(kEeOffset + 1) << 8) | reg(kEeOffset));
    const uint32_t count = reg(kEeCount);
    uint16_t status = IDT8A_EE_OK;
    // Injected faults are looked up by absolute offset and take precedence over the ordinary
    // checks, so a test can fail a command that is otherwise valid.
    const auto fault = statusAt.find(block * 0x10000 + offset);
    if (fault != statusAt.end())
        status = fault->second;
    else if (i2c != 0x51 && i2c != 0x55)
        status = command == 0xEE01 ? IDT8A_EE_READ_FAILED : IDT8A_EE_WRITE_FAILED;
    else if (count == 0 || count > 128)
        status = IDT8A_EE_WRONG_SIZE;
    else if (offset + count > 0x10000)
        status = IDT8A_EE_OUT_OF_RANGE;
    else if (command != 0xEE01 && command != 0xEE02)
        status = IDT8A_EE_UNKNOWN_COMMAND;
    // Data moves only on success, so a failed command leaves both the EEPROM image and the buffer
    // unchanged. The range check above keeps a transfer inside its 64 KiB block.
    if (status == IDT8A_EE_OK) {
        uint8_t* cell = eeprom.data() + block * 0x10000 + offset;
        for (uint32_t i = 0; i < count; ++i) {
            if (command == 0xEE01)
                reg(static_cast<uint16_t>(kEeBuffer + i)) = cell[i];
            else
                cell[i] = reg(static_cast<uint16_t>(kEeBuffer + i));
        }
    }
    commands.push_back({command, block, offset, count, status});
    // A zero status means the engine is still working. The real result waits in m_pending,
    // although the command record already holds it.
    reg(kEeStatus) = 0;
    reg(kEeStatus + 1) = 0;
    m_busy = true;
    m_pollsLeft = polls;
    m_pending = status;
}

// The two I2C addresses are the ones the modelled engine accepts, in block order: 0x51 reaches the
// lower 64 KiB and 0x55 the upper.
tIdt8a3xxxxDeviceConfigInfo clockConfig() {
    tIdt8a3xxxxDeviceConfigInfo config;
    config.accessMode = IDT8A_ACCESS_SPI_2B;
    config.spi = {0, 0x4110};
    config.variant = IDT8A_VARIANT_35003;
    config.deviceName = "Quaster SETS";
    config.eepromI2cAddress[0] = 0x51;
    config.eepromI2cAddress[1] = 0x55;
    return config;
}

}  // namespace kavnos::platform::bsp::test
