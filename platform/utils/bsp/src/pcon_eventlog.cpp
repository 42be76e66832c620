// Event-log memory access, entry addressing and printing.
#include "bsp/hw_pcon_eventlog.h"
#include "pcon_eventlog_layout.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kavnos::platform::bsp {

namespace {

// Gives access to a PCON's event log memory over SPI and decodes what it holds. Reads and writes
// both pass through withMemory, which takes the memory from the PCON for one transfer and then
// hands it back. Printing starts from the four header bytes at address 0, turns their counter into
// a slot, reads the entry in that slot and decodes its channel words, times and host record. The
// transfers share g_bus, so a bus set through hwPconSetEventLogBus serves them all until it is
// replaced.
constexpr std::array<uint8_t, 256> makeCrc8Table() {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        // One step of a CRC-8 with polynomial 0x07, high bit first: the mask drops the bit shifted
        // out, and the polynomial is folded in when that bit was 1. For i = 1, seven shifts reach
        // 0x80 and the eighth gives 0x07.
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
        table[i] = static_cast<uint8_t>(c);
    }
    return table;
}

constexpr std::array<uint8_t, 256> kCrc8Table = makeCrc8Table();

constexpr unsigned kReadyPolls = 100;
// Bits 2 and 3 of the status register. writeMessage tests them to tell a block-protected memory
// from one that is not ready for another reason.
constexpr uint8_t kStatusProtect = 0x0C;

// Borrowed, not owned: the operations must outlive their use here. While it is null, bus() asks
// spiGetOps() on each call.
const tSpiOps* g_bus = nullptr;

const tSpiOps& bus() { return g_bus ? *g_bus : spiGetOps(); }

// Indexed by bit number after hwPconCheckEventWord has reversed the flags, so index 0 stands for
// bit 7 of the stored byte.
const char* const kEventNames[8] = {"uv", "ov", "oc", "v_a2d", "c_a2d", "ev0_to", "ev1_to", "prm_file"};

// Runs work on the memory while the host holds it. A select register that
// cannot be read leaves the memory with its PCON, so the bus stays untouched.
template <typename Work>
int withMemory(tHwCardHandle handle, unsigned sysfsIndex, Work work) {
    handle = pconResolveHandle(handle);
    const tPconDeviceInfo* row = hwPconFindDevice(handle, sysfsIndex, true);
    if (!row) return -1;
    const tPconRegHandle reg = row->regHandle;
    uint16_t select = PCON_READ_FAILED;
    // Both tests are needed: hwPconDevReadReg returns 0 once it has found the device, and a
    // register file that could not be read shows up as PCON_READ_FAILED in the value.
    if (hwPconDevReadReg(reg, PCON_SPI_SELECT, &select) != 0 || select == PCON_READ_FAILED) {
        printf("PCON %u: could not read spi_select_reg; event log memory not accessed\n", sysfsIndex);
        return -1;
    }
    int rc = -1;
    // Sets the two low bits and keeps the rest as read. If this write fails, work is skipped but
    // the hand-back below still runs.
    if (hwPconDevWriteReg(reg, PCON_SPI_SELECT, select | 3u) != 0)
        printf("PCON %u: could not take the event log memory from its PCON\n", sysfsIndex);
    else
        rc = work(hwPconGetSpiDevice(handle, sysfsIndex));
    // Read again so that the hand-back keeps any other bits that changed while work ran; if this
    // read fails, the earlier value is used. The two low bits end as 0 whatever they were at the
    // start, so 0x13 goes back as 0x10.
    uint16_t now = PCON_READ_FAILED;
    if (hwPconDevReadReg(reg, PCON_SPI_SELECT, &now) != 0 || now == PCON_READ_FAILED) now = select;
    if (hwPconDevWriteReg(reg, PCON_SPI_SELECT, now & ~3u) != 0) {
        printf("PCON %u: could not hand the event log memory back to its PCON\n", sysfsIndex);
        // A failed hand-back turns even a good transfer into -1, so a caller can see -1 with its
        // buffer already filled.
        rc = -1;
    }
    return rc;
}

// Up to 100 status reads for write-enabled and idle, unprotected.
bool pollReady(tSpiDevice dev, uint8_t* status, int* lastRc) {
    for (unsigned i = 0; i < kReadyPolls; ++i) {
        *lastRc = bus().readByte(dev, NVR_RDSR, status);
        // In the low four bits, 2 means the write latch is set, no write is in progress and both
        // protection bits are clear. 0x02 passes, 0x03 is still busy and 0x0E is protected.
        if (*lastRc == 0 && (*status & 0x0F) == 2) return true;
    }
    return false;
}

// Sends a finished message of opcode, address and data. The memory accepts a write only after
// NVR_WREN, so the latch is set and confirmed first; a protected memory gets one attempt at
// unprotecting before the call gives up with -1.
int writeMessage(tSpiDevice dev, const uint8_t* message, uint32_t len) {
    uint8_t status = 0;
    int lastRc = 0;
    bus().writeByte(dev, NVR_WREN);
    if (pollReady(dev, &status, &lastRc)) return bus().writeBlock(dev, message, len);
    if ((status & kStatusProtect) == 0) {
        printf("hwPconWriteEventLogMemory: error - nvr_sr 0x%x status %d\n\n", status, lastRc);
        return -1;
    }
    // Block protection on: clear it, then enable writes again.
    const uint8_t unprotect[2] = {NVR_WRSR, 0x02};
    // The value 0x02 has both bits of kStatusProtect at 0, which is what lifts the protection. A
    // status write also uses up the write latch, hence the second NVR_WREN.
    bus().writeBlock(dev, unprotect, 2);
    bus().writeByte(dev, NVR_WREN);
    if (pollReady(dev, &status, &lastRc)) {
        printf("hwPconWriteEventLogMemory: Re-enable Block writes in WSRS - nvr_sr 0x%x status %d\n\n", status, 0);
        return bus().writeBlock(dev, message, len);
    }
    printf("hwPconWriteEventLogMemory: Re-enable Block writes in WSRS - nvr_sr 0x%x status %d\n\n", status, lastRc);
    printf("hwPconWriteEventLogMemory: error - nvr_sr 0x%x status %d\n\n", status, lastRc);
    return -1;
}

// Fetches the 24-bit counter w from the log header. On failure w is left unset, so callers must
// test the result; report decides only whether a message is printed.
bool readHeader(tHwCardHandle handle, unsigned sysfsIndex, uint32_t* w, bool report) {
    uint8_t header[4];
    if (hwPconReadEventLogMemory(handle, sysfsIndex, 0, header, 4) != 0) {
        if (report) printf("PCON %u: could not read event log memory\n", sysfsIndex);
        return false;
    }
    // Byte 0 is the CRC of bytes 1 to 3, which hold the counter with its high byte first. Bytes 00
    // 04 05, for instance, give w = 0x405.
    if (crc8(header + 1, 3) != header[0]) {
        if (report)
            printf("PCON %u: bad header(0x%08X) CRC-8 value in event log header\n", sysfsIndex,
                   (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3]);
        return false;
    }
    *w = (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
    return true;
}

}  // namespace

tHwCardHandle pconResolveHandle(tHwCardHandle handle) { return handle ? handle : hwGetCardHandle(); }

// Reads up to 4 bytes, first byte highest; with more than 4 the leading ones are shifted out of
// the result.
uint32_t pconBigEndian(const uint8_t* bytes, unsigned len) {
    uint32_t value = 0;
    for (unsigned i = 0; i < len; ++i) value = (value << 8) | bytes[i];
    return value;
}

tPconEntryFacts pconEntryFacts(const uint8_t* entry, bool isMini) {
    // Start of the facts that follow the two-byte channel words. From here come 4 bytes of
    // seconds, 2 of voltage code and 4 of complemented seconds; the host record begins at +12, in
    // step with pconSwInfoOffset (44 or 96).
    const unsigned x = isMini ? 32 : 84;
    tPconEntryFacts facts;
    const uint32_t seconds = pconBigEndian(entry + x, 4);
    // The time counts only if the second copy is its bitwise complement: 0x00000010 needs
    // 0xFFFFFFEF. An entry area of all 0xFF or all 0x00 fails this test.
    facts.timeValid = pconBigEndian(entry + x + 6, 4) == (~seconds & 0xFFFFFFFFu);
    facts.poweredOnSeconds = facts.timeValid ? seconds : 0;
    // Code to millivolts at the converter, then up by the input divider, with the fraction cut
    // off. Code 800 gives 2344 mV and so 11757 mV.
    facts.imbvMv = static_cast<uint32_t>(hwPconCodeToMv(pconBigEndian(entry + x + 4, 2)) * 5.016064257028112);
    // Points into the caller's entry, so the facts must not be used after that buffer is gone.
    facts.swInfo = entry + x + 12;
    return facts;
}

// The check byte lands in the high half and the event flags in the low half; channel 3 comes from
// bytes 6 and 7. The channel is not range-checked, so callers keep it below the rail table's
// channelCount.
uint16_t pconEventWord(const uint8_t* entry, unsigned channel) {
    return static_cast<uint16_t>((entry[2 * channel] << 8) | entry[2 * channel + 1]);
}

// Starts from 0xFF, so leading zero bytes still change the result: a single 0x00 gives 0xF3. The
// -1 for empty or null input lies outside 0 to 255 and cannot match a stored check byte.
int crc8(const uint8_t* data, int len) {
    if (len <= 0 || !data) return -1;
    uint8_t crc = 0xFF;
    for (int i = 0; i < len; ++i) crc = kCrc8Table[crc ^ data[i]];
    return crc;
}

void hwPconSetEventLogBus(const tSpiOps* ops) { g_bus = ops; }

int hwPconReadEventLogMemory(tHwCardHandle handle, unsigned sysfsIndex, uint32_t address, uint8_t* buf, int len) {
    if (len <= 0 || !buf) return -1;
    return withMemory(handle, sysfsIndex, [&](tSpiDevice dev) {
        // The opcode sits in the top byte of the command word and the address in the lower 24
        // bits; higher address bits are masked off so that they cannot alter the opcode.
        return bus().readBlock(dev, (uint32_t(NVR_READ) << 24) | (address & 0xFFFFFF), buf, static_cast<uint32_t>(len));
    });
}

int hwPconWriteEventLogMemory(tHwCardHandle handle, unsigned sysfsIndex, uint32_t address, const uint8_t* data,
                              int len) {
    // At most one entry per call, because message below has room for exactly that plus the opcode
    // and three address bytes.
    if (len <= 0 || len > static_cast<int>(PCON_EVENT_ENTRY_SIZE) || !data) return -1;
    uint8_t message[4 + PCON_EVENT_ENTRY_SIZE];
    message[0] = NVR_WRITE;
    message[1] = static_cast<uint8_t>(address >> 16);
    message[2] = static_cast<uint8_t>(address >> 8);
    message[3] = static_cast<uint8_t>(address);
    for (int i = 0; i < len; ++i) message[4 + i] = data[i];
    return withMemory(handle, sysfsIndex, [&](tSpiDevice dev) {
        const int rc = writeMessage(dev, message, static_cast<uint32_t>(len) + 4);
        // Sent whether or not the write went through. Its own result is dropped, so rc speaks for
        // the write alone.
        bus().writeByte(dev, NVR_WRDI);
        return rc;
    });
}

// Maps n, an offset from the current slot, to a slot number. With current slot 5, n = -3 gives 2.
// Slot 0 is where the header lies, so going back 5 or more goes round the ring: n = -7 gives 5 - 7
// + 1023 = 1021 on a wrapped log. An unwrapped log has nothing there, and the current slot comes
// back instead.
unsigned hwPconEventLogSlot(uint32_t w, int n) {
    const int e = static_cast<int>(w & PCON_EVENT_SLOT_MASK);
    const bool wrapped = (w & ~PCON_EVENT_SLOT_MASK) != 0;
    if (std::abs(n) < e) return static_cast<unsigned>(e + n);
    return wrapped ? static_cast<unsigned>(e + n + 1023) : static_cast<unsigned>(e);
}

int hwPconReadEventLogEntry(tHwCardHandle handle, unsigned sysfsIndex, int n, uint8_t* buf) {
    if (!buf || std::abs(n) > PCON_EVENT_MAX_OFFSET) return -1;
    uint32_t w;
    if (!readHeader(handle, sysfsIndex, &w, true)) return -1;
    // The header is read afresh for each call, so the same n can mean another slot once the
    // counter has moved on.
    return hwPconReadEventLogMemory(handle, sysfsIndex, hwPconEventLogSlot(w, n) * PCON_EVENT_ENTRY_SIZE, buf,
                                    PCON_EVENT_ENTRY_SIZE);
}

int hwPconGetPowerCycleCount(tHwCardHandle handle, unsigned sysfsIndex, uint32_t* count) {
    uint32_t w;
    // The whole counter is the result, slot bits included. readHeader stays silent because this
    // function prints its own message.
    if (!readHeader(handle, sysfsIndex, &w, false)) {
        printf("Number of Pcon power cycles not obtained correctly.");
        return -1;
    }
    *count = w;
    return 0;
}

int hwPconGetCurrentEventOffset(tHwCardHandle handle, unsigned sysfsIndex, uint32_t* offset) {
    uint8_t header[4];
    int rc = hwPconReadEventLogMemory(handle, sysfsIndex, 0, header, 4);
    // Folds a CRC mismatch into rc, so the message shows either the transfer's error or -1, while
    // the caller gets -1 for both.
    if (rc == 0 && crc8(header + 1, 3) != header[0]) rc = -1;
    if (rc != 0) {
        printf("Pcon %u on %s: error %d encountered while determining current event offset.\n\n", sysfsIndex,
               hwCardDescription(pconResolveHandle(handle)).c_str(), rc);
        return -1;
    }
    *offset = (pconBigEndian(header + 1, 3) & PCON_EVENT_SLOT_MASK) * PCON_EVENT_ENTRY_SIZE;
    return 0;
}

// The check byte covers the flags in reversed bit order, so they are reversed before the CRC is
// taken. The word 0xF480 has flags 0x80, reversed to 0x01, whose CRC is 0xF4; that matches and
// 0x01 is returned. A channel without events is stored as 0xF300 and gives 0.
uint16_t hwPconCheckEventWord(uint16_t word) {
    uint8_t flags = static_cast<uint8_t>(word);
    uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit)) r |= static_cast<uint8_t>(0x80u >> bit);
    const uint8_t check = static_cast<uint8_t>(word >> 8);
    if (crc8(&r, 1) == check) return r;
    return static_cast<uint16_t>((check << 8) | r);
}

bool hwPconEventWordFailed(uint16_t word) { return (hwPconCheckEventWord(word) >> 8) != 0; }

// Packs days into bits 0-14, hours into 15-19, minutes into 20-25 and seconds into 26-31. 90061
// seconds, which is 1 day 01:01:01, becomes 0x04108001. Days beyond 32767 wrap.
uint32_t hwPconPackPoweredOnTime(uint32_t seconds) {
    const uint32_t days = (seconds / 86400) & 0x7FFF;
    const uint32_t rest = seconds % 86400;
    return days | ((rest / 3600) << 15) | ((rest % 3600 / 60) << 20) | ((rest % 60) << 26);
}

int hwPconPrintEventLogEntry(tHwCardHandle handle, unsigned sysfsIndex, int n, bool header, bool verbose) {
    // Resolved once here, because hwPconFindDevice, hwPconIsMini and hwPconGetRailInfo look the
    // handle up as given.
    handle = pconResolveHandle(handle);
    uint8_t entry[PCON_EVENT_ENTRY_SIZE];
    const int rc = hwPconReadEventLogEntry(handle, sysfsIndex, n, entry);
    if (rc != 0) return rc;
    const tPconDeviceInfo* row = hwPconFindDevice(handle, sysfsIndex, false);
    printf("\n");
    if (header && row) printf("Pcon Device Index %u (name %s, des %s)\n", sysfsIndex, row->name, row->description);

    const tPconEntryFacts facts = pconEntryFacts(entry, hwPconIsMini(handle, sysfsIndex) != 0);
    const uint32_t t = facts.poweredOnSeconds;
    const uint32_t rest = t % 86400;
    printf(
        "Pcon Event number %d: Powered on: %u days %02u:%02u:%02u, IMBV voltage was %u millivolt when card powered "
        "down.\n",
        n, (t / 86400) & 0x7FFF, rest / 3600, rest % 3600 / 60, rest % 60, facts.imbvMv);
    const tPconSwInfo sw = hwPconSwInfoDecode(facts.swInfo);
    printf("Power Cycle Num: %d, Reset Cycle Num: %d, Reset Reason: %x, epoch time: %lu, crc: %x\n",
           static_cast<int>(sw.powerCycle), static_cast<int>(sw.resetCycles), sw.reason,
           static_cast<unsigned long>(sw.powerOnTime), sw.crc);

    const tPconRailInfo rails = hwPconGetRailInfo(handle, sysfsIndex);
    for (unsigned ch = 0; ch < rails.channelCount; ++ch) {
        if (!rails.channels[ch].name) continue;
        const uint16_t word = pconEventWord(entry, ch);
        // A failing word is reported by its check byte and its events are not named, but its raw
        // flags still get a row in the table below.
        if (hwPconEventWordFailed(word)) {
            printf("channel %d: bad CRC-8 value 0x%02X \n", static_cast<int>(ch), word >> 8);
            continue;
        }
        const uint8_t r = static_cast<uint8_t>(hwPconCheckEventWord(word));
        for (int bit = 0; bit < 8; ++bit)
            if (r & (1u << bit)) printf("channel %d: event %s occurred\n", static_cast<int>(ch), kEventNames[bit]);
    }

    printf("\n");
    printf(
        "Channel  Name                          prm_file    ev1_to   ev0_to   c_a2d    v_a2d    oc       ov       "
        "uv    \n");
    printf("%s\n", std::string(112, '=').c_str());
    for (unsigned ch = 0; ch < rails.channelCount; ++ch) {
        if (!rails.channels[ch].name) continue;
        const uint16_t word = pconEventWord(entry, ch);
        if (!verbose && hwPconCheckEventWord(word) == 0) continue;
        // The table shows the stored, unreversed flags: bit 0 prints first, under prm_file, and
        // bit 7 last, under uv.
        const uint8_t flags = static_cast<uint8_t>(word);
        printf("%02u%6s %-30s   %-9u%-9u%-9u%-9u%-9u%-9u%-9u%-9u \n", ch, "", rails.channels[ch].name, flags & 1u,
               (flags >> 1) & 1u, (flags >> 2) & 1u, (flags >> 3) & 1u, (flags >> 4) & 1u, (flags >> 5) & 1u,
               (flags >> 6) & 1u, (flags >> 7) & 1u);
    }
    printf("\n");
    return 0;
}

int hwPconDumpEventLog(tHwCardHandle handle, unsigned sysfsIndex, int count, bool verbose) {
    handle = pconResolveHandle(handle);
    if (!hwPconFindDevice(handle, sysfsIndex, false)) {
        printf("PCON Index Invalid");
        return -1;
    }
    // An out-of-range count is replaced by 1 rather than refused.
    if (count < 1 || count > 1023) count = 1;
    uint32_t w;
    if (!readHeader(handle, sysfsIndex, &w, true)) return -1;
    // A log that has not wrapped holds only the slots below the current one;
    // asking for more would print the current slot again as older entries.
    if ((w & ~PCON_EVENT_SLOT_MASK) == 0) {
        // One less than the current slot: with slot 5, the entries -1 to -4 lie in slots 4 to 1.
        const int held = static_cast<int>(w & PCON_EVENT_SLOT_MASK) - 1;
        if (held < 1) {
            printf("PCON %u: the event log holds no earlier entries\n", sysfsIndex);
            return 0;
        }
        if (count > held) count = held;
    }
    for (int i = 1; i <= count; ++i) {
        // Newest first, starting just before the current slot, with the device line on the first
        // entry only. An error ends the dump with the earlier entries already printed.
        const int rc = hwPconPrintEventLogEntry(handle, sysfsIndex, -i, i == 1, verbose);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace kavnos::platform::bsp
