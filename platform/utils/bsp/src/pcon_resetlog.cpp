// The reset log: why and when the card last booted, decided from the newest
// event-log entry and the host's record in the current slot.
#include "bsp/hw_pcon_eventlog.h"
#include "pcon_eventlog_layout.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace kavnos::platform::bsp {

namespace {

// Keeps one tPconResetLog per sysfs index in a map shared by the whole process, and fills it in
// two ways. hwPconUpdateResetLog compares the power cycle number in the stored record with the
// PCON's counter, then writes a new record back; hwPconReadResetLog makes the same comparison but
// writes nothing. When the numbers differ, both ask hwPconAnalyseResetReason to judge entry -1.
// The print and build functions format what the map holds. An update replaces both the log and the
// stored record, so a report on the boot as found has to be built before it.
constexpr uint32_t kImbvLowMv = 7000;
// Both limits are inclusive: 7000 and 14500 mV go on to the rail checks, while 6999 or 14501 mV is
// reported as a power loss.
constexpr uint32_t kImbvHighMv = 14500;
// Top bit of a reset reason. The channel number sits in bits 8 to 14 and a detail code in the low
// byte, so 0x83FF names channel 3.
constexpr uint16_t kPowerLost = 0x8000;

// Built on first use. Inserting into a std::map does not move its other elements, so a reference
// taken for one PCON survives lookups of others, but not a clear.
std::map<unsigned, tPconResetLog>& resetLogs() {
    static std::map<unsigned, tPconResetLog> logs;
    return logs;
}

uint32_t le32(const uint8_t* b) {
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
    // overflow a signed int. Bytes 78 56 34 12 give 0x12345678.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The previous cycle's facts from entry -1 into the PCON's record.
void recordPreviousCycle(tPconResetLog& log, const uint8_t* entry, bool isMini) {
    const tPconEntryFacts facts = pconEntryFacts(entry, isMini);
    log.poweredOnSeconds = facts.poweredOnSeconds;
    // Power-off time is the recorded power-on time plus the seconds the card then ran: 1000000 and
    // 3600 give 1003600. If the CRC fails, the earlier lastPowerOff is left alone.
    if (hwPconSwInfoValid(facts.swInfo))
        log.lastPowerOff = static_cast<int64_t>(facts.poweredOnSeconds) +
                           static_cast<int64_t>(hwPconSwInfoDecode(facts.swInfo).powerOnTime);
}

// The record at the current slot, all zero when its CRC does not match.
tPconSwInfo checkedRecord(const uint8_t* bytes) {
    // A zeroed record carries power cycle 0, which differs from any nonzero counter, so a damaged
    // record leads callers into the analysis with a stored reason of 0.
    return hwPconSwInfoValid(bytes) ? hwPconSwInfoDecode(bytes) : tPconSwInfo{};
}

std::string ctimeText(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    char buf[64];
    // ctime_r ends its text with a newline, and the fallback does too, so hwPconBuildResetLog can
    // leave the newline out of its time formats.
    if (!ctime_r(&t, buf)) return "\n";
    return buf;
}

struct tUpTimeParts {
    unsigned days, hours, minutes, seconds;
};

// 93784 seconds become 1 day 02:03:04: the rest after a day is 7384, which holds 2 hours, 3
// minutes and 4 seconds. Days keep 15 bits.
tUpTimeParts partsOf(uint32_t t) {
    const uint32_t rest = t % 86400;
    return {(t / 86400) & 0x7FFF, rest / 3600, rest % 3600 / 60, rest % 60};
}

// The top bit alone decides, so 0x8000 and 0x83FF both read as a power cycle. pconlog searches for
// this wording; change the two together.
const char* reasonText(uint16_t reason) { return (reason & kPowerLost) ? "power cycle" : "software/watchdog"; }

}  // namespace

// Reads little-endian fields at fixed offsets without checking the CRC, so call hwPconSwInfoValid
// first when the bytes come from the device.
tPconSwInfo hwPconSwInfoDecode(const uint8_t* bytes) {
    tPconSwInfo info;
    info.powerCycle = le32(bytes);
    info.resetCycles = le32(bytes + 4);
    info.reason = bytes[8];
    info.powerOnTime = uint64_t(le32(bytes + 16)) | uint64_t(le32(bytes + 20)) << 32;
    info.crc = bytes[31];
    return info;
}

bool hwPconSwInfoValid(const uint8_t* bytes) { return crc8(bytes, PCON_SW_INFO_SIZE - 1) == bytes[31]; }

// Clears the buffer first so that the bytes between the fields are zero and the CRC does not
// depend on what was there before. The crc member of info is ignored.
void hwPconSwInfoEncode(const tPconSwInfo& info, uint8_t* bytes) {
    memset(bytes, 0, PCON_SW_INFO_SIZE);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(info.powerCycle >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>(info.resetCycles >> (8 * i));
    }
    bytes[8] = info.reason;
    for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<uint8_t>(info.powerOnTime >> (8 * i));
    // Has to stay last, since it covers the bytes written above.
    bytes[31] = static_cast<uint8_t>(crc8(bytes, PCON_SW_INFO_SIZE - 1));
}

// Creates a default entry for an index not seen before, so the functions here look the device up
// before they call this.
tPconResetLog& hwPconResetLog(unsigned sysfsIndex) { return resetLogs()[sysfsIndex]; }

// Makes the next hwPconReadResetLog go back to the device. References obtained from hwPconResetLog
// are invalid afterwards.
void hwPconClearResetLogs() { resetLogs().clear(); }

uint32_t hwPconUpTime(tHwCardHandle handle, unsigned sysfsIndex) {
    handle = pconResolveHandle(handle);
    if (!hwPconFindDevice(handle, sysfsIndex, false)) {
        printf("Pcon %u: could not find pcon info for %s.\n\n", sysfsIndex, hwCardDescription(handle).c_str());
        return 0;
    }
    uint32_t seconds = 0;
    // Failure and a missing device both give 0, so a caller that subtracts this from the present
    // time gets the present time as power-on.
    return hwPconGetUpTimer(sysfsIndex, &seconds) == 0 ? seconds : 0;
}

// Checks the newest entry's supply voltage first, then its channels in ascending order, and
// returns at the first finding. With no finding, or no readable entry, the stored reason stands.
uint16_t hwPconAnalyseResetReason(tHwCardHandle handle, unsigned sysfsIndex, uint8_t storedReason) {
    handle = pconResolveHandle(handle);
    if (!hwPconFindDevice(handle, sysfsIndex, false)) {
        printf("Could not find pcon %d info for %s\n\n", static_cast<int>(sysfsIndex),
               hwCardDescription(handle).c_str());
        return 0;
    }
    uint8_t entry[PCON_EVENT_ENTRY_SIZE];
    if (hwPconReadEventLogEntry(handle, sysfsIndex, -1, entry) != 0) return storedReason;
    const bool isMini = hwPconIsMini(handle, sysfsIndex) != 0;
    // Also fills poweredOnSeconds and lastPowerOff in the shared log. For hwPconReadResetLog this
    // is the only place that sets them.
    recordPreviousCycle(hwPconResetLog(sysfsIndex), entry, isMini);

    const uint32_t imbv = pconEntryFacts(entry, isMini).imbvMv;
    if (imbv < kImbvLowMv || imbv > kImbvHighMv) return kPowerLost;
    const tPconRailInfo rails = hwPconGetRailInfo(handle, sysfsIndex);
    for (unsigned ch = 0; ch < rails.channelCount; ++ch) {
        // Channels without a rail have a null name in the tables and are not judged.
        if (!rails.channels[ch].name) continue;
        const uint16_t word = pconEventWord(entry, ch);
        // A failed word on channel 5 gives 0x85FF; a check result of 0x10 on the same channel
        // gives 0x8510 below.
        if (hwPconEventWordFailed(word)) return static_cast<uint16_t>((ch << 8) | 0x80FF);
        const uint8_t r = static_cast<uint8_t>(hwPconCheckEventWord(word));
        if (r) return static_cast<uint16_t>((ch << 8) | r | kPowerLost);
    }
    return storedReason;
}

int hwPconUpdateResetLog(tHwCardHandle handle, unsigned sysfsIndex) {
    handle = pconResolveHandle(handle);
    const std::string card = hwCardDescription(handle);
    if (!hwPconFindDevice(handle, sysfsIndex, false)) {
        printf("Pcon %d on %s: invalid pcon index.\n\n", static_cast<int>(sysfsIndex), card.c_str());
        return -1;
    }
    const int64_t now = bspNow();
    tPconResetLog& log = hwPconResetLog(sysfsIndex);
    // Starting from a default log keeps values of an earlier run from surviving when a read below
    // fails.
    log = tPconResetLog{};

    uint32_t offset, w;
    if (hwPconGetCurrentEventOffset(handle, sysfsIndex, &offset) != 0 ||
        hwPconGetPowerCycleCount(handle, sysfsIndex, &w) != 0)
        return -1;
    log.powerCycles = w;
    const bool isMini = hwPconIsMini(handle, sysfsIndex) != 0;
    const uint32_t address = offset + pconSwInfoOffset(isMini);

    uint8_t bytes[PCON_SW_INFO_SIZE];
    uint8_t entry[PCON_EVENT_ENTRY_SIZE];
    const int recordRc = hwPconReadEventLogMemory(handle, sysfsIndex, address, bytes, PCON_SW_INFO_SIZE);
    const int entryRc = hwPconReadEventLogEntry(handle, sysfsIndex, -1, entry);
    // Recorded before the error check, so the previous cycle's facts are kept even when the host's
    // record could not be read.
    if (entryRc == 0) recordPreviousCycle(log, entry, isMini);
    if (recordRc != 0 || entryRc != 0) {
        printf("Pcon %d on %s: could not read event log memory for %s.\n\n", static_cast<int>(sysfsIndex), card.c_str(),
               card.c_str());
        return -1;
    }

    tPconSwInfo record = checkedRecord(bytes);
    const int64_t powerOn = now - hwPconUpTime(handle, sysfsIndex);
    bool lostPower = false;
    // Equal numbers mean the record was already written in this power cycle, so the card rebooted
    // without losing power and the stored reason applies.
    if (record.powerCycle == w) {
        log.resetReason = record.reason;
    } else {
        log.resetReason = hwPconAnalyseResetReason(handle, sysfsIndex, record.reason);
        lostPower = (log.resetReason & kPowerLost) != 0;
    }
    // A power loss starts a fresh record with this cycle's number and power-on time. Any other
    // boot keeps the record, counts one more reset and clears the reason, so that it is not
    // reported again for the next one.
    if (lostPower) {
        record = tPconSwInfo{};
        record.powerCycle = w;
        record.powerOnTime = static_cast<uint64_t>(powerOn);
        log.lastPowerOn = powerOn;
        log.lastBoot = now;
    } else {
        record.resetCycles += 1;
        record.reason = 0;
        log.lastBoot = now - bspUptime();
        // The recorded power-on time is preferred, so the value does not shift between resets; the
        // timer-based estimate serves only when none is stored.
        log.lastPowerOn = record.powerOnTime ? static_cast<int64_t>(record.powerOnTime) : powerOn;
        log.resetCycles = record.resetCycles;
    }
    hwPconSwInfoEncode(record, bytes);
    const int rc = hwPconWriteEventLogMemory(handle, sysfsIndex, address, bytes, PCON_SW_INFO_SIZE);
    // Prints even if the write failed; the return value still reports the write.
    hwPconPrintResetLog(handle, sysfsIndex);
    return rc;
}

int hwPconUpdateAllResetLogs(tHwCardHandle handle) {
    handle = pconResolveHandle(handle);
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    int rc = 0;
    // OR-ing the results lets the remaining PCONs be updated after one fails, and still returns
    // nonzero.
    for (int i = 0; i < count; ++i) rc |= hwPconUpdateResetLog(handle, table[i].sysfsIndex);
    return rc;
}

int hwPconReadResetLog(tHwCardHandle handle, unsigned sysfsIndex) {
    handle = pconResolveHandle(handle);
    if (!hwPconFindDevice(handle, sysfsIndex, false)) {
        printf("Invalid Pcon: %s\n\n", hwCardDescription(handle).c_str());
        return -1;
    }
    tPconResetLog& log = hwPconResetLog(sysfsIndex);
    // A nonzero count marks the log as filled, by an earlier read or by an update, and the device
    // is not read again.
    if (log.powerCycles != 0) return 0;
    const int64_t now = bspNow();
    uint32_t offset, w;
    int rc = hwPconGetCurrentEventOffset(handle, sysfsIndex, &offset);
    if (rc == 0) rc = hwPconGetPowerCycleCount(handle, sysfsIndex, &w);
    if (rc != 0) return rc;
    log.powerCycles = w;
    log.lastPowerOn = now - hwPconUpTime(handle, sysfsIndex);

    const bool isMini = hwPconIsMini(handle, sysfsIndex) != 0;
    uint8_t bytes[PCON_SW_INFO_SIZE];
    if (hwPconReadEventLogMemory(handle, sysfsIndex, offset + pconSwInfoOffset(isMini), bytes, PCON_SW_INFO_SIZE) !=
        0) {
        printf("Pcon %u: could not read event log software info for %s\n\n", sysfsIndex,
               hwCardDescription(handle).c_str());
        return -1;
    }
    const tPconSwInfo record = checkedRecord(bytes);
    // A match takes reason and reset count from the record and the boot time from the system's
    // uptime. Otherwise the count is 0 and boot time equals power-on time.
    if (record.powerCycle == w) {
        log.resetReason = record.reason;
        log.resetCycles = record.resetCycles;
        log.lastBoot = now - bspUptime();
    } else {
        log.resetReason = hwPconAnalyseResetReason(handle, sysfsIndex, record.reason);
        log.resetCycles = 0;
        log.lastBoot = log.lastPowerOn;
    }
    return 0;
}

void hwPconPrintResetLog(tHwCardHandle handle, unsigned sysfsIndex) {
    handle = pconResolveHandle(handle);
    if (!hwPconFindDevice(handle, sysfsIndex, false)) return;
    const tPconResetLog& log = hwPconResetLog(sysfsIndex);
    const std::string card = hwCardDescription(handle);
    const int index = static_cast<int>(sysfsIndex);
    const tUpTimeParts up = partsOf(hwPconUpTime(handle, sysfsIndex));
    printf(
        "Pcon %d on %s: Power cycles: %u  Powered on: %u days %02u:%02u:%02u  Reset cycles: %u  Reset reason: "
        "%s(0x%04X)\n",
        index, card.c_str(), log.powerCycles, up.days, up.hours, up.minutes, up.seconds, log.resetCycles,
        reasonText(log.resetReason), log.resetReason);
    // The time text brings its own newline, so a blank line follows each of these three lines.
    printf("Pcon %d on %s: Last boot time: %s\n", index, card.c_str(), ctimeText(log.lastBoot).c_str());
    printf("Pcon %d on %s: Last power on time %s\n", index, card.c_str(), ctimeText(log.lastPowerOn).c_str());
    printf("Pcon %d on %s: Last power off time %s\n", index, card.c_str(), ctimeText(log.lastPowerOff).c_str());
}

// Returns an empty string when the log cannot be read. pconlog picks values out of this text by
// label, so the labels and their colons must match its marks.
std::string hwPconBuildResetLog(tHwCardHandle handle, unsigned sysfsIndex) {
    handle = pconResolveHandle(handle);
    if (hwPconReadResetLog(handle, sysfsIndex) != 0) return {};
    const tPconResetLog& log = hwPconResetLog(sysfsIndex);
    const std::string card = hwCardDescription(handle);
    const int index = static_cast<int>(sysfsIndex);
    const tUpTimeParts up = partsOf(hwPconUpTime(handle, sysfsIndex));
    char line[512];
    std::string text;
    // snprintf cuts at 511 characters, so an overlong card description shortens the line instead
    // of overrunning the buffer.
    snprintf(line, sizeof line,
             "Pcon %d on %s: Power cycles: %u  Powered on: %u days %02u:%02u:%02u  Reset cycles: %u  Reset reason: "
             "%s(0x%04X)\n",
             index, card.c_str(), log.powerCycles, up.days, up.hours, up.minutes, up.seconds, log.resetCycles,
             reasonText(log.resetReason), log.resetReason);
    text += line;
    snprintf(line, sizeof line, "Pcon %d on %s: Last boot time: %s", index, card.c_str(),
             ctimeText(log.lastBoot).c_str());
    text += line;
    snprintf(line, sizeof line, "Pcon %d on %s: Last power on time: %s", index, card.c_str(),
             ctimeText(log.lastPowerOn).c_str());
    text += line;
    snprintf(line, sizeof line, "Pcon %d on %s: Last power off time: %s\n", index, card.c_str(),
             ctimeText(log.lastPowerOff).c_str());
    text += line;
    return text;
}

std::string hwPconBuildAllResetLogs(tHwCardHandle handle) {
    handle = pconResolveHandle(handle);
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    std::string text;
    for (int i = 0; i < count; ++i) text += hwPconBuildResetLog(handle, table[i].sysfsIndex);
    return text;
}

}  // namespace kavnos::platform::bsp
