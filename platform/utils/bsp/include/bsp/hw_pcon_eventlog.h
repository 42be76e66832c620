// The PCONs' event-log memories: one 128-byte entry per power cycle, read
// over SPI while the host borrows the memory from its PCON, and the reset
// log, the host's record in the current entry that tells a reset from a
// power cycle at the next boot. Failures print on standard output and
// return -1 (or the stated fallback); the memory always goes back to its
// PCON and every write ends with write-disable.
#pragma once

#include "bsp/bsp_spi.h"
#include "bsp/hw_pcon.h"

#include <cstdint>
#include <string>

namespace kavnos::platform::bsp {

constexpr unsigned PCON_EVENT_ENTRY_SIZE = 128;
constexpr unsigned PCON_SW_INFO_SIZE = 32;
constexpr int PCON_EVENT_MAX_OFFSET = 1022;
constexpr uint32_t PCON_EVENT_SLOT_MASK = 0x3FF;

// Memory commands.
enum : uint8_t {
    NVR_WRSR = 0x01,
    NVR_WRITE = 0x02,
    NVR_READ = 0x03,
    NVR_WRDI = 0x04,
    NVR_RDSR = 0x05,
    NVR_WREN = 0x06,
};

// CRC-8, polynomial 0x07, initial 0xFF, not reflected; -1 for len <= 0.
int crc8(const uint8_t* data, int len);

// The host's 32-byte record in an entry (little-endian fields, CRC last).
struct tPconSwInfo {
    uint32_t powerCycle = 0;
    uint32_t resetCycles = 0;
    uint8_t reason = 0;
    uint64_t powerOnTime = 0;
    uint8_t crc = 0;
};
tPconSwInfo hwPconSwInfoDecode(const uint8_t* bytes);
bool hwPconSwInfoValid(const uint8_t* bytes);
// The 32 bytes of the record with a fresh CRC (its crc field is ignored).
void hwPconSwInfoEncode(const tPconSwInfo& info, uint8_t* bytes);

struct tPconResetLog {
    uint16_t resetReason = 0;  // bit 15: the card lost power
    uint32_t powerCycles = 0;
    uint32_t resetCycles = 0;
    int64_t lastPowerOn = 0;
    int64_t lastPowerOff = 0;
    int64_t lastBoot = 0;
    uint32_t poweredOnSeconds = 0;  // of the previous power cycle
};
// The process's record of a PCON; zero until filled.
tPconResetLog& hwPconResetLog(unsigned sysfsIndex);
void hwPconClearResetLogs();

// The memory's bus: the spidev operations unless a caller (a test) puts
// its own in place; nullptr restores them.
void hwPconSetEventLogBus(const tSpiOps* ops);

int hwPconReadEventLogMemory(tHwCardHandle handle, unsigned sysfsIndex, uint32_t address, uint8_t* buf, int len);
int hwPconWriteEventLogMemory(tHwCardHandle handle, unsigned sysfsIndex, uint32_t address, const uint8_t* data,
                              int len);
// Entry n steps back from the current slot (-1 is the newest).
int hwPconReadEventLogEntry(tHwCardHandle handle, unsigned sysfsIndex, int n, uint8_t* buf);
// Slot that entry n maps to under header word w.
unsigned hwPconEventLogSlot(uint32_t w, int n);
int hwPconGetPowerCycleCount(tHwCardHandle handle, unsigned sysfsIndex, uint32_t* count);
int hwPconGetCurrentEventOffset(tHwCardHandle handle, unsigned sysfsIndex, uint32_t* offset);

// Event word: check byte << 8 | flags. The result is the flags reversed,
// with the check byte above them when the check fails. Only a non-zero upper
// byte is a failed check: a check byte of 0 never fails, as the PCON firmware
// that writes the words has it.
uint16_t hwPconCheckEventWord(uint16_t word);
bool hwPconEventWordFailed(uint16_t word);

uint32_t hwPconPackPoweredOnTime(uint32_t seconds);

int hwPconPrintEventLogEntry(tHwCardHandle handle, unsigned sysfsIndex, int n, bool header, bool verbose);
int hwPconDumpEventLog(tHwCardHandle handle, unsigned sysfsIndex, int count, bool verbose);

uint16_t hwPconAnalyseResetReason(tHwCardHandle handle, unsigned sysfsIndex, uint8_t storedReason);
int hwPconUpdateResetLog(tHwCardHandle handle, unsigned sysfsIndex);
int hwPconUpdateAllResetLogs(tHwCardHandle handle);
int hwPconReadResetLog(tHwCardHandle handle, unsigned sysfsIndex);
void hwPconPrintResetLog(tHwCardHandle handle, unsigned sysfsIndex);
std::string hwPconBuildResetLog(tHwCardHandle handle, unsigned sysfsIndex);
std::string hwPconBuildAllResetLogs(tHwCardHandle handle);
// The PCON's own up time in seconds; 0 when unknown or unreadable.
uint32_t hwPconUpTime(tHwCardHandle handle, unsigned sysfsIndex);

}  // namespace kavnos::platform::bsp
