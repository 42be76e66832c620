/*
 * Models the memory chips below the event-log code, so that tests can watch and disturb the SPI
 * messages. The constructor installs static callbacks, which get no context pointer and so reach
 * the object through s_current; one instance at a time may therefore be in use. The callbacks that
 * touch a chip first call chipOf to match the device and check its select register, then act on
 * that chip's bytes and flags. The image helpers work on the same bytes directly, with no bus
 * traffic, recorded commands or violations.
 */
#include "eventlog_memory.h"

#include <cstdlib>

namespace kavnos::platform::bsp::test {

EventLogMemory* EventLogMemory::s_current = nullptr;

namespace {

// The table is static so that the pointer stays valid after the return; another call overwrites
// the same table.
const tSpiOps* opsFor(int (*rb)(tSpiDevice, uint8_t, uint8_t*), int (*rk)(tSpiDevice, uint32_t, uint8_t*, uint32_t),
                      int (*wb)(tSpiDevice, uint8_t), int (*sp)(tSpiDevice, uint8_t),
                      int (*wk)(tSpiDevice, const uint8_t*, uint32_t)) {
    static tSpiOps ops;
    ops = {rb, rk, wb, sp, wk};
    return &ops;
}

uint8_t reversed(uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i)) r |= static_cast<uint8_t>(0x80u >> i);
    return r;
}

// Writes the low len bytes of v, highest first: 0x405 with len 3 gives 00 04 05.
void putBe(uint8_t* p, uint32_t v, unsigned len) {
    for (unsigned i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (len - 1 - i)));
}

}  // namespace

EventLogMemory::EventLogMemory(const PconBoard& board, tHwCardType card) : m_board(board), m_card(card) {
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(hwMakeCardHandle(card), &table);
    // operator[] creates the chip in its erased state, with its bytes at 0xFF.
    for (int i = 0; i < count; ++i) m_chips[table[i].sysfsIndex];
    s_current = this;
    hwPconSetEventLogBus(opsFor(readByte, readBlock, writeByte, spare, writeBlock));
}

EventLogMemory::~EventLogMemory() {
    // The bus goes first, so that no callback can run with s_current null.
    hwPconSetEventLogBus(nullptr);
    s_current = nullptr;
}

Chip& EventLogMemory::chip(unsigned sysfsIndex) { return m_chips.at(sysfsIndex); }

unsigned EventLogMemory::totalViolations() const {
    unsigned total = 0;
    for (const auto& entry : m_chips) total += entry.second.violations;
    return total;
}

// Returns null without setting *selected when no chip matches, so callers test the pointer first.
// A matching chip that is not selected is still returned, and counts one violation per message.
Chip* EventLogMemory::chipOf(tSpiDevice dev, bool* selected) {
    const tHwCardHandle handle = hwMakeCardHandle(m_card);
    for (auto& entry : m_chips) {
        const tSpiDevice d = hwPconGetSpiDevice(handle, entry.first);
        if (d.bus != dev.bus || spiChipSelect(d) != spiChipSelect(dev)) continue;
        const std::string text = readFile(m_board.devicePath(entry.first, PCON_SPI_SELECT));
        // The library writes decimal; the fixture presets hexadecimal.
        *selected = (strtoul(text.c_str(), nullptr, text.rfind("0x", 0) == 0 ? 16 : 10) & 3u) == 3u;
        if (!*selected) ++entry.second.violations;
        return &entry.second;
    }
    return nullptr;
}

int EventLogMemory::readByte(tSpiDevice dev, uint8_t cmd, uint8_t* out) {
    bool selected;
    Chip* c = s_current->chipOf(dev, &selected);
    if (!c) return -1;
    c->commands.push_back(cmd);
    if (!selected || cmd != NVR_RDSR) {
        *out = 0xFF;
        return 0;
    }
    // Taken before the count drops, so busyLeft 2 gives exactly two busy reads. Busy with WEL set
    // and bp 1 reads as 1 + 2 + 4 = 0x7.
    const bool busy = c->stuckBusy || c->busyLeft > 0;
    if (c->busyLeft) --c->busyLeft;
    *out = static_cast<uint8_t>((busy ? 1 : 0) | (c->wel ? 2 : 0) | (c->bp << 2));
    return 0;
}

int EventLogMemory::readBlock(tSpiDevice dev, uint32_t word, uint8_t* buf, uint32_t len) {
    bool selected;
    Chip* c = s_current->chipOf(dev, &selected);
    if (!c) return -1;
    c->commands.push_back(static_cast<uint8_t>(word >> 24));
    // The command is recorded even when the read fails; status reads ignore failReads.
    if (c->failReads) return -1;
    for (uint32_t i = 0; i < len; ++i)
        buf[i] = selected && (word >> 24) == NVR_READ ? c->bytes[((word & 0xFFFFFF) + i) % kMemorySize] : 0xFF;
    return 0;
}

int EventLogMemory::writeByte(tSpiDevice dev, uint8_t value) {
    bool selected;
    Chip* c = s_current->chipOf(dev, &selected);
    if (!c) return -1;
    c->commands.push_back(value);
    if (!selected) return 0;
    if (value == NVR_WREN) c->wel = true;
    if (value == NVR_WRDI) c->wel = false;
    return 0;
}

int EventLogMemory::spare(tSpiDevice, uint8_t) { return 0; }

int EventLogMemory::writeBlock(tSpiDevice dev, const uint8_t* buf, uint32_t len) {
    bool selected;
    Chip* c = s_current->chipOf(dev, &selected);
    if (!c || len == 0) return -1;
    c->commands.push_back(buf[0]);
    // Dropped writes still return 0, as the bus sees no error; the caller can learn of them only
    // from the chip's state.
    if (!selected || !c->wel || c->busyLeft || c->stuckBusy) return 0;
    if (buf[0] == NVR_WRSR && len >= 2) {
        c->bp = (buf[1] >> 2) & 3;
    } else if (buf[0] == NVR_WRITE && len >= 4 && c->bp == 0) {
        const uint32_t address = (uint32_t(buf[1]) << 16 | uint32_t(buf[2]) << 8 | buf[3]) % kMemorySize;
        const uint32_t page = address & ~0xFFu;
        // Only the low address byte advances, so the data never leaves its page.
        for (uint32_t i = 0; i + 4 < len; ++i) c->bytes[page | ((address + i) & 0xFF)] = buf[4 + i];
    } else {
        // Not accepted: WEL stays set and no busy period starts.
        return 0;
    }
    c->wel = false;
    c->busyLeft = c->busyPolls;
    return 0;
}

void EventLogMemory::setHeader(unsigned sysfsIndex, uint32_t w, bool badCrc) {
    uint8_t* p = chip(sysfsIndex).bytes.data();
    putBe(p + 1, w, 3);
    p[0] = static_cast<uint8_t>(crc8(p + 1, 3) ^ (badCrc ? 0x5A : 0));
}

void EventLogMemory::setEntry(unsigned sysfsIndex, unsigned slot, const EntrySpec& spec) {
    const tHwCardHandle handle = hwMakeCardHandle(m_card);
    uint8_t* e = chip(sysfsIndex).bytes.data() + slot * PCON_EVENT_ENTRY_SIZE;
    for (unsigned i = 0; i < PCON_EVENT_ENTRY_SIZE; ++i) e[i] = 0;
    const tPconRailInfo rails = hwPconGetRailInfo(handle, sysfsIndex);
    for (unsigned ch = 0; ch < rails.channelCount; ++ch) {
        const auto raw = spec.rawWords.find(ch);
        if (raw != spec.rawWords.end()) {
            e[2 * ch] = static_cast<uint8_t>(raw->second >> 8);
            e[2 * ch + 1] = static_cast<uint8_t>(raw->second);
            continue;
        }
        const auto f = spec.flags.find(ch);
        const uint8_t flags = f == spec.flags.end() ? 0 : f->second;
        // The check byte covers the bit-reversed flags, while the flags are stored unreversed. No
        // flags give CRC 0xF3, hence the word 0xF300.
        const uint8_t r = reversed(flags);
        e[2 * ch] = static_cast<uint8_t>(crc8(&r, 1));
        e[2 * ch + 1] = flags;
    }
    // The fields after the event words start at x and the record at x + 12, which gives the 44 and
    // 96 that record() uses.
    const unsigned x = hwPconIsMini(handle, sysfsIndex) ? 32 : 84;
    putBe(e + x, spec.poweredOnSeconds, 4);
    putBe(e + x + 4, spec.imbvCode, 2);
    putBe(e + x + 6, spec.timeComplementOk ? ~spec.poweredOnSeconds : spec.poweredOnSeconds, 4);
    if (spec.hasRecord) {
        hwPconSwInfoEncode(spec.record, e + x + 12);
        if (spec.badRecordCrc) e[x + 12 + 31] ^= 0xFF;
    }
}

std::vector<uint8_t> EventLogMemory::record(unsigned sysfsIndex, unsigned slot) {
    const tHwCardHandle handle = hwMakeCardHandle(m_card);
    const unsigned at = slot * PCON_EVENT_ENTRY_SIZE + (hwPconIsMini(handle, sysfsIndex) ? 44 : 96);
    const auto& bytes = chip(sysfsIndex).bytes;
    return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + PCON_SW_INFO_SIZE);
}

}  // namespace kavnos::platform::bsp::test
