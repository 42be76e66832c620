// Timing-chip driver: registration, register access and the texts.
#include "bsp/idt8a3xxxx.h"
#include "idt8a3xxxx_state.h"

#include <unistd.h>
#include <bitset>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

// Registration limits and the burst buffer are the callers' to keep within:
// breaking them is a programming error, so it stops the program.
#define IDT8A_ASSERT(cond, text)                                                     \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "idt8a3xxxx:%d: assertion %s failed\n", __LINE__, text); \
            abort();                                                                 \
        }                                                                            \
    } while (0)

namespace kavnos::platform::bsp {

namespace {

// The top bit of the 16-bit address on the wire marks a read; writes go out with it cleared.
// Register 0xC024 is thus read as 0xC024 and written as 0x4024.
constexpr uint16_t kReadFlag = 0x8000;
constexpr uint16_t kAddrMask = 0x7FFF;
constexpr uint16_t kReleaseReg = 0xC024;
constexpr uint16_t kProductIdReg = 0xC032;
constexpr uint16_t kImageVersionReg = 0xCF50;

// Indexed by devIdx. A slot is in use when its config pointer is set, not when it lies below
// g_numUsed.
tIdt8aDevice g_devices[IDT8A_MAX_DEVICES];
unsigned g_numUsed = 0;
// Borrowed from the caller, not copied, so the list must stay valid as long as the map may still
// be rebuilt from it.
const uint16_t* g_triggerList = nullptr;
unsigned g_triggerCount = 0;
// One bit for each value of the low 12 address bits; idt8a3xxxxIsTriggerReg checks the remaining
// bits.
std::bitset<4096> g_triggers;
bool g_triggersBuilt = false;

int defaultWriteNRead8(tSpiDevice dev, uint32_t value, uint32_t n, uint8_t* out) {
    return spiWriteNRead8(dev, value, n, out);
}
int defaultWrite16(tSpiDevice dev, uint16_t value) { return spiWrite16(dev, value); }
int defaultWriteBlock(tSpiDevice dev, const uint8_t* buf, uint32_t len) { return spiWriteBlock(dev, buf, len); }
const tIdt8aBus kSpidevBus = {defaultWriteNRead8, defaultWrite16, defaultWriteBlock};
// The register reads and writes in this file go through this table, so swapping it redirects them
// all.
const tIdt8aBus* g_bus = &kSpidevBus;

void defaultSleep(uint32_t us) { usleep(us); }
void (*g_sleep)(uint32_t) = defaultSleep;

constexpr const char* kSpidevBufsiz = "/sys/module/spidev/parameters/bufsiz";
std::string g_bufsizPath = kSpidevBufsiz;

// Builds the map on demand and does nothing until idt8a3xxxxSetTriggerRegs marks it stale again.
// An entry 0xCAE8 sets bit 0xAE8.
void buildTriggerMap() {
    if (g_triggersBuilt) return;
    g_triggers.reset();
    for (unsigned i = 0; i < g_triggerCount; ++i) g_triggers.set(g_triggerList[i] & 0xFFF);
    g_triggersBuilt = true;
}

// The sleeps after a two-byte-address write ending on a trigger register.
void triggerPause(uint16_t address, uint32_t count, bool oneByte) {
    // Only the last register written decides; a trigger register in the middle of a burst causes
    // no pause. A four-byte write at 0xCAE5 ends on 0xCAE8, and if that is a trigger register the
    // write waits 200 + 300 us. The one-byte form stops at 200.
    const uint16_t last = static_cast<uint16_t>(address + count - 1);
    if (!idt8a3xxxxIsTriggerReg(last)) return;
    idt8aSleepUs(200);
    if (!oneByte && ((address + count) & kAddrMask) == 0x4AE9) idt8aSleepUs(300);
}

// Gives 0 for a bad index, an empty slot, another access mode and a bus error alike, so callers
// cannot tell these from a register that holds 0.
uint8_t readReg(tIdt8a3xxxxDevIndex devIdx, uint16_t address) {
    tIdt8aDevice* d = idt8aDevice(devIdx);
    if (!d || !d->config || d->config->accessMode != IDT8A_ACCESS_SPI_2B) return 0;
    uint8_t value = 0;
    if (g_bus->writeNRead8(d->config->spi, address | kReadFlag, 2, &value) != 0) {
        printf("devIdx %u Error reading idt8a3xxxx register 0x%x\n", static_cast<unsigned>(devIdx), address);
        value = 0;
    }
    if (d->trace) printf("devIdx %u idt8a3xxxx Read 0x%04x:0x%02x\n", static_cast<unsigned>(devIdx), address, value);
    return value;
}

// The lowest address holds the lowest byte: 0x34 followed by 0x12 gives 0x1234. Each byte is a
// transfer of its own, so a value that changes meanwhile can come out mixed.
uint64_t readLittleEndian(tIdt8a3xxxxDevIndex devIdx, uint16_t address, unsigned bytes) {
    uint64_t value = 0;
    // Widened to 64 bits before shifting, because the 40- and 48-bit reads shift by 32 and more.
    for (unsigned i = 0; i < bytes; ++i)
        value |= uint64_t(readReg(devIdx, static_cast<uint16_t>(address + i))) << (8 * i);
    return value;
}

// Counterpart of readLittleEndian for writing; set is either the burst or the one-byte setter, so
// both share the byte order. bytes must not exceed 8, the size of data.
template <typename Setter>
int setLittleEndian(Setter set, tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint64_t value, unsigned bytes) {
    uint8_t data[8];
    for (unsigned i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
    return set(devIdx, address, bytes, data);
}

}  // namespace

// Checks the range only. A non-null result may still be an empty slot, so callers also test
// config.
tIdt8aDevice* idt8aDevice(tIdt8a3xxxxDevIndex devIdx) {
    return devIdx >= 0 && devIdx < IDT8A_MAX_DEVICES ? &g_devices[devIdx] : nullptr;
}

bool idt8aRegistered(tIdt8a3xxxxDevIndex devIdx) {
    const tIdt8aDevice* d = idt8aDevice(devIdx);
    return d && d->config;
}

// The registration test comes first and proves the index valid, which makes the direct array
// access possible.
bool idt8aCanWrite(tIdt8a3xxxxDevIndex devIdx) {
    return idt8aRegistered(devIdx) && g_devices[devIdx].config->accessMode == IDT8A_ACCESS_SPI_2B;
}

// A true result tells the caller to stop, as idt8a3xxxxDelaySeconds does. Without a hook the
// answer is false and work goes on.
bool idt8aAskHook(tIdt8a3xxxxDevIndex devIdx, unsigned count, const uint32_t* progress) {
    const tIdt8aDevice* d = idt8aDevice(devIdx);
    if (!d || !d->config || !d->config->hook) return false;
    return d->config->hook(d->config->hookUserData, count, progress);
}

void idt8aSleepUs(uint32_t us) { g_sleep(us); }

// Reads the file anew on each call; 0 means that it could not be opened or held no number.
uint32_t idt8aSpidevBufsiz() {
    std::ifstream in(g_bufsizPath);
    unsigned long size = 0;
    if (!(in >> size)) return 0;
    return static_cast<uint32_t>(size);
}

// The table is kept by pointer and must outlive its use, while the bufsiz path two setters down is
// copied into a string. Null restores the default in all three setters.
void idt8a3xxxxSetBus(const tIdt8aBus* bus) { g_bus = bus ? bus : &kSpidevBus; }
void idt8a3xxxxSetSleeper(void (*sleepUs)(uint32_t)) { g_sleep = sleepUs ? sleepUs : defaultSleep; }
void idt8a3xxxxSetSpidevBufsizPath(const char* path) { g_bufsizPath = path ? path : kSpidevBufsiz; }

void idt8a3xxxxSetTriggerRegs(const uint16_t* list, unsigned count) {
    g_triggerList = list;
    // A null list forces the count to 0, so the map builder never reads through it.
    g_triggerCount = list ? count : 0;
    g_triggersBuilt = false;
}

// Clears the slots and restarts numbering at 0. The trigger list, bus and sleeper stay as set.
void idt8a3xxxxResetDevices() {
    for (auto& d : g_devices) d = tIdt8aDevice();
    g_numUsed = 0;
}

// Stores the caller's pointer, so the structure must live until the devices are reset. An index of
// -1 takes the next number; an explicit index uses that slot and leaves g_numUsed alone. Bad
// arguments abort the program instead of returning an error.
tIdt8a3xxxxDevIndex idt8a3xxxxInitDevInfo(tIdt8a3xxxxDevIndex devIdx, const tIdt8a3xxxxDeviceConfigInfo* pDeviceInfo) {
    IDT8A_ASSERT(pDeviceInfo, "(pDeviceInfo)");
    IDT8A_ASSERT(g_numUsed < 10, "(idt8a3xxxxNumUsedDevices < 10)");
    if (devIdx == -1) devIdx = static_cast<tIdt8a3xxxxDevIndex>(g_numUsed++);
    tIdt8aDevice* d = idt8aDevice(devIdx);
    IDT8A_ASSERT(d != nullptr, "(devIdx < 10)");
    buildTriggerMap();
    printf("devIdx %u Init idt8a3xxxx sem\n", static_cast<unsigned>(devIdx));
    d->config = pDeviceInfo;
    // A slot registered again keeps its buffer.
    if (d->burstBuf.empty()) d->burstBuf.assign(IDT8A_BURST_BUF_LEN, 0);
    return devIdx;
}

bool idt8a3xxxxIsTriggerReg(uint16_t address) {
    buildTriggerMap();
    // The top address bit is ignored, so 0xCAE8 and 0x4AE8 are the same register: both give 4
    // after the shift and mask, and both test bit 0xAE8.
    return ((address >> 12) & 7) == 4 && g_triggers.test(address & 0xFFF);
}

void idt8a3xxxxSetTrace(tIdt8a3xxxxDevIndex devIdx, bool on) {
    if (tIdt8aDevice* d = idt8aDevice(devIdx)) d->trace = on;
}

uint8_t idt8a3xxxxGetReg(tIdt8a3xxxxDevIndex devIdx, uint16_t address) { return readReg(devIdx, address); }
uint8_t idt8a3xxxxGetReg8(tIdt8a3xxxxDevIndex devIdx, uint16_t address) { return readReg(devIdx, address); }
uint16_t idt8a3xxxxGetReg16(tIdt8a3xxxxDevIndex devIdx, uint16_t address) {
    return static_cast<uint16_t>(readLittleEndian(devIdx, address, 2));
}
uint32_t idt8a3xxxxGetReg32(tIdt8a3xxxxDevIndex devIdx, uint16_t address) {
    return static_cast<uint32_t>(readLittleEndian(devIdx, address, 4));
}
uint64_t idt8a3xxxxGetReg40(tIdt8a3xxxxDevIndex devIdx, uint16_t address) {
    return readLittleEndian(devIdx, address, 5);
}
uint64_t idt8a3xxxxGetReg48(tIdt8a3xxxxDevIndex devIdx, uint16_t address) {
    return readLittleEndian(devIdx, address, 6);
}

// The result speaks only for the arguments; a register that could not be read lands in buf as 0.
int idt8a3xxxxGetRegs(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint32_t count, uint8_t* buf) {
    if (!buf || !idt8aRegistered(devIdx)) return -1;
    for (uint32_t i = 0; i < count; ++i) buf[i] = readReg(devIdx, static_cast<uint16_t>(address + i));
    return 0;
}

// Sends address and data as one block and adds no trigger pause; idt8a3xxxxSetReg is the variant
// that waits. Null data is accepted only when numRegs is 0.
int idt8a3xxxxSpiBurstWrite(tIdt8a3xxxxDevIndex devIdx, uint16_t address, const uint8_t* data, uint32_t numRegs) {
    if (!idt8aCanWrite(devIdx) || (!data && numRegs)) return -1;
    tIdt8aDevice& d = g_devices[devIdx];
    // Two bytes of the buffer are taken by the address, so the data may fill only the rest.
    IDT8A_ASSERT(numRegs <= d.burstBuf.size() - 2,
                 "(numRegs <= (idt8a3xxxxBurstBuf[devIdx].length - sizeof(regOffset)))");
    // High address byte first, with its top bit cleared to mark a write: 0xCAE8 becomes 4A E8.
    d.burstBuf[0] = static_cast<uint8_t>((address >> 8) & 0x7F);
    d.burstBuf[1] = static_cast<uint8_t>(address);
    for (uint32_t i = 0; i < numRegs; ++i) d.burstBuf[2 + i] = data[i];
    if (d.trace)
        for (uint32_t i = 0; i < numRegs; ++i)
            printf("devIdx %u idt8a3xxxx Write 0x%04x:0x%02x\n", static_cast<unsigned>(devIdx),
                   static_cast<uint16_t>(address + i), data[i]);
    if (g_bus->writeBlock(d.config->spi, d.burstBuf.data(), numRegs + 2) != 0) {
        printf("devIdx %u Error writing idt8a3xxxx register 0x%x\n", static_cast<unsigned>(devIdx), address);
        return -1;
    }
    return 0;
}

int idt8a3xxxxSetReg(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint32_t count, const uint8_t* data) {
    // Leaves before triggerPause, whose count - 1 would otherwise look at the register before
    // address.
    if (count == 0) return 0;
    const int rc = idt8a3xxxxSpiBurstWrite(devIdx, address, data, count);
    if (rc != 0) return rc;
    triggerPause(address, count, false);
    return 0;
}

// Sends each register as its own 16-bit word, with only the low 7 address bits in the upper byte:
// value 6 for 0xCAE2 goes out as 0x6206. After a failed register the remaining ones are still
// written, and the result is -1.
int idt8a3xxxx1bSetReg(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint32_t count, const uint8_t* data) {
    if (!idt8aCanWrite(devIdx) || !data) return -1;
    const tIdt8aDevice& d = g_devices[devIdx];
    int rc = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t at = static_cast<uint16_t>(address + i);
        if (d.trace) printf("devIdx %u idt8a3xxxx Write 0x%04x:0x%02x\n", static_cast<unsigned>(devIdx), at, data[i]);
        if (g_bus->write16(d.config->spi, static_cast<uint16_t>(((at & 0x7F) << 8) | data[i])) != 0) {
            printf("devIdx %u Error writing idt8a3xxxx register 0x%x\n", static_cast<unsigned>(devIdx), at);
            rc = -1;
        }
    }
    if (count) triggerPause(address, count, true);
    return rc;
}

// Goes straight to the burst write, so firmware data never causes a trigger pause, whatever its
// address.
int idt8a3xxxxSetFirmwareBuffer(tIdt8a3xxxxDevIndex devIdx, const tIdt8aBurst& burst) {
    return idt8a3xxxxSpiBurstWrite(devIdx, burst.address, burst.data, burst.count);
}

int idt8a3xxxxSetReg8(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint8_t value) {
    return idt8a3xxxxSetReg(devIdx, address, 1, &value);
}
int idt8a3xxxxSetReg16(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint16_t value) {
    return setLittleEndian(idt8a3xxxxSetReg, devIdx, address, value, 2);
}
int idt8a3xxxxSetReg32(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint32_t value) {
    return setLittleEndian(idt8a3xxxxSetReg, devIdx, address, value, 4);
}
int idt8a3xxxxSetReg40(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint64_t value) {
    return setLittleEndian(idt8a3xxxxSetReg, devIdx, address, value, 5);
}
// Only the low 48 bits of value are written; the upper 16 are dropped.
int idt8a3xxxxSetReg48(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint64_t value) {
    return setLittleEndian(idt8a3xxxxSetReg, devIdx, address, value, 6);
}
int idt8a3xxxx1bSetReg8(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint8_t value) {
    return idt8a3xxxx1bSetReg(devIdx, address, 1, &value);
}
int idt8a3xxxx1bSetReg32(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint32_t value) {
    return setLittleEndian(idt8a3xxxx1bSetReg, devIdx, address, value, 4);
}

// Replaces only the bits in mask; value is given unshifted, and bits of it outside mask are
// discarded. With mask 0x0C, shift 2, value 3 and an old content of 0xF1, the register gets 0x0C |
// 0xF1 = 0xFD.
int idt8a3xxxxModifyReg(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint8_t mask, unsigned shift, uint8_t value) {
    const uint8_t old = readReg(devIdx, address);
    const uint8_t next = static_cast<uint8_t>((mask & (value << shift)) | (old & ~mask));
    return idt8a3xxxxSetReg8(devIdx, address, next);
}

int idt8a3xxxxDelaySeconds(tIdt8a3xxxxDevIndex devIdx, unsigned seconds) {
    // Sleeps in steps of 100 ms so that the hook can interrupt the wait: 2 seconds make 20 steps,
    // each asking first. Zero seconds return at once without asking.
    for (unsigned step = 0; step < seconds * 10; ++step) {
        if (idt8aAskHook(devIdx, 0, nullptr)) return -1;
        idt8aSleepUs(100000);
    }
    return 0;
}

// Uses the one-byte-address writes throughout, although the device must be configured for two-byte
// access to get past the check. Results are OR-ed together, so a failed write does not stop the
// later ones or the final wait.
int idt8a3xxxxInitSerialPort(tIdt8a3xxxxDevIndex devIdx) {
    if (!idt8aCanWrite(devIdx)) return -1;
    // Goes out lowest byte first, as 80 CA 10 20 to 0x7C through 0x7F.
    int rc = idt8a3xxxx1bSetReg32(devIdx, 0x7C, 0x2010CA80);
    const int mode = g_devices[devIdx].config->accessMode;
    if (mode >= 1 && mode <= 3) {
        rc |= idt8a3xxxx1bSetReg8(devIdx, 0xCAE2, 6);
        rc |= idt8a3xxxx1bSetReg8(devIdx, 0xCAE3, 0);
    } else {
        rc |= idt8a3xxxx1bSetReg8(devIdx, 0xCAE2, 5);
    }
    rc |= idt8a3xxxx1bSetReg8(devIdx, 0xCAE8, 0xA0);
    idt8aSleepUs(600);
    return rc ? -1 : 0;
}

const char* idt8a3xxxxVariantName(int variant) {
    switch (variant) {
        case IDT8A_VARIANT_34001:
            return "idt8a34001";
        case IDT8A_VARIANT_34012:
            return "idt8a34012";
        case IDT8A_VARIANT_34045:
            return "idt8a34045";
        case IDT8A_VARIANT_35003:
            return "idt8a35003";
        default:
            return "unknown";
    }
}

uint16_t idt8a3xxxxGetProductId(tIdt8a3xxxxDevIndex devIdx) { return idt8a3xxxxGetReg16(devIdx, kProductIdReg); }

uint32_t idt8a3xxxxGetImageVersion(tIdt8a3xxxxDevIndex devIdx) { return idt8a3xxxxGetReg32(devIdx, kImageVersionReg); }

// Splits the word into its upper half, second byte and lowest byte, whose top bit selects the "lab
// use" wording. 0x00121A83 prints as 80-0012-1a, lab use, minor rev 3.
std::string idt8a3xxxxImageVersionText(tIdt8a3xxxxDevIndex devIdx) {
    const uint32_t v = idt8a3xxxxGetImageVersion(devIdx);
    const uint8_t first = static_cast<uint8_t>(v), second = static_cast<uint8_t>(v >> 8);
    return fmt::format("Image version 80-{:04x}-{:02x}, {}, minor rev {}\n", (v >> 16) & 0xFFFF, second,
                       (first & 0x80) ? "lab use" : "released", first & 0x7F);
}

// Works from the registration alone, without touching the bus, so the name can be shown even when
// the chip does not answer.
std::string idt8a3xxxxDeviceNameText(tIdt8a3xxxxDevIndex devIdx) {
    const tIdt8aDevice* d = idt8aDevice(devIdx);
    if (!d) return fmt::format("Bad parm: devIdx {}\n", static_cast<unsigned>(devIdx));
    std::string text = fmt::format("Device Index: {} ", static_cast<unsigned>(devIdx));
    if (!d->config) return text + "no name info\n";
    return text + fmt::format("variant {} name {}\n", idt8a3xxxxVariantName(d->config->variant),
                              d->config->deviceName ? d->config->deviceName : "");
}

std::string idt8a3xxxxReleaseText(tIdt8a3xxxxDevIndex devIdx) {
    const tIdt8aDevice* d = idt8aDevice(devIdx);
    if (!d) return fmt::format("Bad parm: devIdx {}\n", static_cast<unsigned>(devIdx));
    if (!d->config) return fmt::format("There is no idt8a3xxxx device at devIdx {}\n", devIdx);
    unsigned product = 0, major = 0, minor = 0, hotfix = 0, id = 0;
    // In any other access mode the registers are not read, and the zeros print as Development
    // release 0.0.0.
    if (d->config->accessMode == IDT8A_ACCESS_SPI_2B) {
        const uint8_t release = readReg(devIdx, kReleaseReg);
        // One byte carries two fields, the product bit at the bottom and the major number above
        // it: 0x0B means Product and major 5.
        product = release & 1;
        major = release >> 1;
        minor = readReg(devIdx, kReleaseReg + 1);
        hotfix = readReg(devIdx, kReleaseReg + 2);
        id = idt8a3xxxxGetProductId(devIdx);
    }
    return fmt::format("ProductId 0x{:04x} {} release {}.{}.{}\n", id, product ? "Product" : "Development", major,
                       minor, hotfix) +
           idt8a3xxxxImageVersionText(devIdx);
}

void idt8a3xxxxListDevices() {
    const unsigned n = g_numUsed;
    printf("There %s %u idt8a3xxxx device%s%s\n", n == 1 ? "is" : "are", n, n == 1 ? "" : "s", n == 0 ? "." : ":");
    // Visits every slot instead of the first n, because a device registered under an explicit
    // index may lie beyond the count.
    for (tIdt8a3xxxxDevIndex i = 0; i < IDT8A_MAX_DEVICES; ++i) {
        if (!g_devices[i].config) continue;
        printf("\n%s%s", idt8a3xxxxDeviceNameText(i).c_str(), idt8a3xxxxReleaseText(i).c_str());
    }
}

}  // namespace kavnos::platform::bsp
