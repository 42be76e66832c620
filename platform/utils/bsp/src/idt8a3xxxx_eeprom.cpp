// Timing-chip driver: the EEPROM engine and the download into the chip.
#include "bsp/idt8a3xxxx.h"
#include "idt8a3xxxx_state.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kavnos::platform::bsp {

namespace {

// Moves data between memory and the chip's EEPROM through a register-driven command engine, and
// loads firmware and register settings straight into the chip. A transfer is cut into chunks that
// stay inside one 64 KiB block; for each chunk the block, count and offset are set, the command is
// given and a status is polled, while the data passes through the buffer registers. When
// eepromFlag is set, a download first looks for a programmed EEPROM that can serve instead;
// otherwise it sends firmware, then settings. A stop by the hook during those two steps ends the
// download with 0, the same result as success.
constexpr uint16_t kStatusReg = 0xC03A;
constexpr uint16_t kEeStatusReg = 0xC01C;
constexpr uint16_t kEeI2cReg = 0xCF68;
constexpr uint16_t kEeCountReg = 0xCF69;
constexpr uint16_t kEeOffsetReg = 0xCF6A;
constexpr uint16_t kEeCommandReg = 0xCF6C;
constexpr uint16_t kEeBufferReg = 0xCF80;
constexpr uint16_t kEeRead = 0xEE01;
constexpr uint16_t kEeWrite = 0xEE02;
constexpr unsigned kPolls = 100;
constexpr unsigned kWriteAttempts = 11;
constexpr uint32_t kBlockSize = 0x10000;
constexpr uint32_t kBurstMax = 256;
constexpr unsigned kSettleSeconds = 2;

unsigned idx(tIdt8a3xxxxDevIndex devIdx) { return static_cast<unsigned>(devIdx); }

// Bits 16 and up of the offset pick the block; the low 16 bits go to the offset register in
// eepromCommand. Offset 0x1F010, for example, splits into block 1 and 0xF010 within it.
int selectBlockOf(tIdt8a3xxxxDevIndex devIdx, uint32_t offset) {
    if (offset >= IDT8A_EEPROM_SIZE) {
        printf("Bad parm: devIdx %u offset %u\n", idx(devIdx), offset);
        return -1;
    }
    return idt8a3xxxxSelectEepromBlock(devIdx, offset >> 16);
}

// One command of the engine: its status once it answers, 0 when it never
// did, -1 when the command could not be given or the hook stopped it.
int eepromCommand(tIdt8a3xxxxDevIndex devIdx, uint16_t command, uint32_t offset, uint32_t count, uint16_t* status) {
    *status = 0;
    // The command register comes last, so that block, count and offset are in place when the
    // engine starts. Count is narrowed to 8 bits here, so callers check its range first with
    // commandParmsOk.
    if (selectBlockOf(devIdx, offset) != 0 || idt8a3xxxxSetReg8(devIdx, kEeCountReg, static_cast<uint8_t>(count)) ||
        idt8a3xxxxSetReg16(devIdx, kEeOffsetReg, static_cast<uint16_t>(offset)) ||
        idt8a3xxxxSetReg16(devIdx, kEeCommandReg, command))
        return -1;
    // Waits at most 100 times 10 ms, about one second. Running out of polls still returns 0 with
    // *status at 0, so callers must test the status as well as the result.
    for (unsigned poll = 0; poll < kPolls; ++poll) {
        if (idt8aAskHook(devIdx, 0, nullptr)) return -1;
        idt8aSleepUs(10000);
        *status = idt8a3xxxxGetReg16(devIdx, kEeStatusReg);
        if (*status != 0) break;
    }
    return 0;
}

bool commandParmsOk(tIdt8a3xxxxDevIndex devIdx, uint32_t count) {
    if (idt8aCanWrite(devIdx) && count >= 1 && count <= IDT8A_EEPROM_CHUNK) return true;
    printf("Bad parm: devIdx %u, numBytes 0x%02x\n", idx(devIdx), count);
    return false;
}

// Leaves the bytes in the buffer registers for the caller to fetch. There is one attempt: a status
// other than IDT8A_EE_OK fails, including the 0 of a timeout.
int readCommand(tIdt8a3xxxxDevIndex devIdx, uint32_t offset, uint32_t count) {
    if (!commandParmsOk(devIdx, count)) return -1;
    uint16_t status;
    if (eepromCommand(devIdx, kEeRead, offset, count, &status) != 0) return -1;
    if (status == IDT8A_EE_OK) return 0;
    printf("Read failed rc = 0x%04x (%s) offset %u num %u\n", status, idt8a3xxxxEepromStatusName(status), offset,
           count);
    return -1;
}

// Expects the data in the buffer registers already; a retry gives the command again without
// reloading them. A bad status or a timeout is retried up to ten times, while a -1 from
// eepromCommand ends the work at once.
int writeCommand(tIdt8a3xxxxDevIndex devIdx, uint32_t offset, uint32_t count) {
    if (!commandParmsOk(devIdx, count)) return -1;
    uint16_t status = 0;
    for (unsigned attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (eepromCommand(devIdx, kEeWrite, offset, count, &status) != 0) return -1;
        if (status == IDT8A_EE_OK) return 0;
    }
    printf("Write failed rc = 0x%04x (%s) numRetries %d\n", status, idt8a3xxxxEepromStatusName(status),
           kWriteAttempts - 1);
    return -1;
}

// The largest message a download sends: its largest burst and the address.
uint32_t largestMessage(const tIdt8a3xxxxDeviceConfigInfo& config) {
    uint32_t largest = 0;
    // The burst list has no length; an entry with null data ends it.
    if (config.firmware && config.firmware->bursts)
        for (const tIdt8aBurst* b = config.firmware->bursts; b->data; ++b)
            largest = std::max<uint32_t>(largest, b->count);
    // A settings table that is not empty counts as a full burst, however short its runs are, so
    // the result is an upper bound.
    if (config.regConfig && config.regConfig->address != IDT8A_SETTINGS_END) largest = std::max(largest, kBurstMax);
    // The address takes two bytes: settings alone give 256 + 2 = 258. Zero stays zero and tells
    // the caller that there is nothing to send.
    return largest ? largest + 2 : 0;
}

// Returns 0 when done, 1 when the hook or the delay ended it early, and -1 when a burst could not
// be sent. The caller skips the settings unless it gets 0.
int downloadFirmware(tIdt8a3xxxxDevIndex devIdx, const tIdt8aFirmware& fw) {
    printf("Downloading f/w %u.%u.%u %s: productId %04x on devIdx %u\n", fw.major, fw.minor, fw.hotfix, fw.name,
           idt8a3xxxxGetProductId(devIdx), idx(devIdx));
    unsigned bursts = 0;
    for (const tIdt8aBurst* b = fw.bursts; b && b->data; ++b) {
        if (idt8aAskHook(devIdx, 0, nullptr)) break;
        if (idt8a3xxxxSetFirmwareBuffer(devIdx, *b) != 0) return -1;
        idt8aSleepUs(200);
        ++bursts;
    }
    if (idt8aAskHook(devIdx, 0, nullptr)) return 1;
    printf("Did %u bursts - now delay %d seconds\n", bursts, kSettleSeconds);
    return idt8a3xxxxDelaySeconds(devIdx, kSettleSeconds) != 0 ? 1 : 0;
}

int downloadSettings(tIdt8a3xxxxDevIndex devIdx, const tIdt8aRegSetting* settings) {
    printf("Set registers: productId %04x\n", idt8a3xxxxGetProductId(devIdx));
    uint32_t written = 0, bursts = 0;
    uint8_t data[kBurstMax];
    // Table order is kept and each pass sends one run. Addresses 0x10, 0x11, 0x12, 0x20 go out as
    // three bytes at 0x10 and one at 0x20; if 0x11 were a trigger register, 0x12 would start a
    // burst of its own. An unbroken run of 300 is cut into 256 and 44.
    for (const tIdt8aRegSetting* s = settings; s->address != IDT8A_SETTINGS_END;) {
        const uint16_t start = s->address;
        uint32_t size = 0;
        // Consecutive addresses, ending after a trigger register.
        do {
            data[size++] = s->value;
            const bool trigger = idt8a3xxxxIsTriggerReg(s->address);
            const uint16_t next = static_cast<uint16_t>(s->address + 1);
            ++s;
            // By now s points at the following entry, so the end marker and a gap are seen before
            // that entry is stored. The trigger test used the entry just stored, which makes it
            // the last byte of its burst.
            if (trigger || s->address == IDT8A_SETTINGS_END || s->address != next) break;
        } while (size < kBurstMax);
        // The hook gets the registers sent so far and the size of the burst about to go, so a stop
        // here leaves that burst unsent. After the loop it gets the total alone.
        const uint32_t progress[2] = {written, size};
        if (idt8aAskHook(devIdx, 2, progress)) return 1;
        if (idt8a3xxxxSetReg(devIdx, start, size, data) != 0) return -1;
        written += size;
        ++bursts;
    }
    if (idt8aAskHook(devIdx, 1, &written)) return 1;
    printf("%u registers in %u bursts - now delay %d seconds on DevIdx %u\n", written, bursts, kSettleSeconds,
           idx(devIdx));
    return idt8a3xxxxDelaySeconds(devIdx, kSettleSeconds) != 0 ? 1 : 0;
}

}  // namespace

const char* idt8a3xxxxEepromStatusName(uint16_t status) {
    switch (status) {
        case 0:
            return "no status";
        case IDT8A_EE_OK:
            return "ok";
        case IDT8A_EE_UNKNOWN_COMMAND:
            return "unknown command";
        case IDT8A_EE_WRONG_SIZE:
            return "wrong size";
        case IDT8A_EE_OUT_OF_RANGE:
            return "out of range";
        case IDT8A_EE_READ_FAILED:
            return "read failed";
        case IDT8A_EE_WRITE_FAILED:
            return "write failed";
        case IDT8A_EE_VERIFY_FAILED:
            return "verification failed";
        default:
            return "Unknown";
    }
}

// The distance to the boundary is at least 1, so a transfer loop always advances. At offset 0xFFF0
// it is 0x10, so the chunk takes at most 16 bytes and the next one starts in block 1.
uint32_t idt8a3xxxxEepromChunk(uint32_t offset, uint32_t remaining) {
    const uint32_t toBoundary = kBlockSize - (offset % kBlockSize);
    return std::min({remaining, IDT8A_EEPROM_CHUNK, toBoundary});
}

int idt8a3xxxxSelectEepromBlock(tIdt8a3xxxxDevIndex devIdx, unsigned block) {
    if (!idt8aCanWrite(devIdx) || block > 1) {
        printf("Bad parm: devIdx %u block %u\n", idx(devIdx), block);
        return -1;
    }
    tIdt8aDevice& d = *idt8aDevice(devIdx);
    // Bit 7 of the register is carried over; the low seven bits are replaced by the I2C address
    // configured for the block.
    const uint8_t kept = idt8a3xxxxGetReg8(devIdx, kEeI2cReg) & 0x80;
    if (idt8a3xxxxSetReg8(devIdx, kEeI2cReg, kept | (d.config->eepromI2cAddress[block] & 0x7F)) != 0) return -1;
    // Recorded after the register write succeeded, so a failed selection leaves the earlier block
    // number in place.
    d.eepromBlock = block;
    return 0;
}

int idt8a3xxxxEepromRead(tIdt8a3xxxxDevIndex devIdx, uint32_t offset, uint32_t count, uint8_t* buf) {
    // Testing offset first keeps the subtraction from wrapping, and comparing count with the space
    // left avoids an overflow in offset + count.
    if (!idt8aCanWrite(devIdx) || !buf || count == 0 || offset >= IDT8A_EEPROM_SIZE ||
        count > IDT8A_EEPROM_SIZE - offset) {
        printf("Bad parm: devIdx %u, offset 0x%04x numBytes 0x%02x\n", idx(devIdx), offset, count);
        return -1;
    }
    while (count) {
        const uint32_t chunk = idt8a3xxxxEepromChunk(offset, count);
        // The command has to succeed before the buffer registers hold this chunk. After a failure,
        // the chunks already copied stay in buf.
        if (readCommand(devIdx, offset, chunk) != 0 || idt8a3xxxxGetRegs(devIdx, kEeBufferReg, chunk, buf) != 0)
            return -1;
        offset += chunk;
        buf += chunk;
        count -= chunk;
    }
    return 0;
}

int idt8a3xxxxEepromWrite(tIdt8a3xxxxDevIndex devIdx, uint32_t offset, uint32_t count, const uint8_t* data) {
    if (!idt8aCanWrite(devIdx) || !data || count == 0 || offset >= IDT8A_EEPROM_SIZE ||
        count > IDT8A_EEPROM_SIZE - offset) {
        printf("Bad parm: devIdx %u, offset 0x%04x numBytes 0x%02x dataPtr %p\n", idx(devIdx), offset, count,
               static_cast<const void*>(data));
        return -1;
    }
    while (count) {
        const uint32_t chunk = idt8a3xxxxEepromChunk(offset, count);
        // The buffer is filled one byte per register write before the command stores it. If a
        // later chunk fails, the earlier ones remain written.
        for (uint32_t i = 0; i < chunk; ++i)
            if (idt8a3xxxxSetReg(devIdx, static_cast<uint16_t>(kEeBufferReg + i), 1, data + i) != 0) return -1;
        if (writeCommand(devIdx, offset, chunk) != 0) return -1;
        offset += chunk;
        data += chunk;
        count -= chunk;
    }
    return 0;
}

// No length is passed, so data must point to at least IDT8A_EEPROM_SIZE bytes.
int idt8a3xxxxEepromWriteImage(tIdt8a3xxxxDevIndex devIdx, const uint8_t* data) {
    if (!idt8aCanWrite(devIdx) || !data) {
        printf("Bad parm: devIdx %u dataPtr %p\n", idx(devIdx), static_cast<const void*>(data));
        return -1;
    }
    return idt8a3xxxxEepromWrite(devIdx, 0, IDT8A_EEPROM_SIZE, data);
}

// Samples four bytes, all in block 0, instead of scanning the whole EEPROM; 0xFF in all four means
// empty. An index without register I/O also reports empty.
int idt8a3xxxxEepromIsEmpty(tIdt8a3xxxxDevIndex devIdx) {
    if (!idt8aCanWrite(devIdx)) return 1;
    for (const uint32_t offset : {0x0u, 0x10u, 0xF000u, 0xF010u}) {
        uint8_t byte = 0;
        idt8a3xxxxEepromRead(devIdx, offset, 1, &byte);
        // When the read command fails, byte keeps its 0 and counts as programmed. A stop by the
        // hook turns that answer into 1.
        if (byte != 0xFF) return idt8aAskHook(devIdx, 0, nullptr) ? 1 : 0;
    }
    return 1;
}

int idt8a3xxxxDownloadFirmware(tIdt8a3xxxxDevIndex devIdx) {
    if (!idt8aCanWrite(devIdx)) {
        printf("Bad parm: devIdx %u\n", idx(devIdx));
        return -1;
    }
    tIdt8aDevice& d = *idt8aDevice(devIdx);
    const tIdt8a3xxxxDeviceConfigInfo& config = *d.config;
    // A burst the spidev buffer cannot carry fails on the bus: refuse before
    // the chip holds half an image.
    const uint32_t largest = largestMessage(config);
    if (largest) {
        const uint32_t bufsiz = idt8aSpidevBufsiz();
        // A buffer size that cannot be read arrives as 0, so it is refused here as well.
        if (bufsiz < largest) {
            printf("devIdx %u: a burst of %u bytes does not fit the spidev buffer of %u bytes; nothing downloaded\n",
                   idx(devIdx), largest, bufsiz);
            return -1;
        }
    }
    if (idt8a3xxxxInitSerialPort(devIdx) != 0) return -1;
    if (config.eepromFlag) {
        idt8a3xxxxSelectEepromBlock(devIdx, 0);
        d.lastStatus = idt8a3xxxxGetReg8(devIdx, kStatusReg);
        // The EEPROM takes the place of the download only when the status register reads 0 and the
        // sample finds data; otherwise the code goes on to send the configured images.
        if (d.lastStatus == 0 && !idt8a3xxxxEepromIsEmpty(devIdx)) {
            printf("dev %u:  %s... PROM Is not empty so using config & firmware from it.\n", idx(devIdx),
                   config.deviceName);
            return 0;
        }
    }
    if (config.firmware) {
        const int rc = downloadFirmware(devIdx, *config.firmware);
        if (rc != 0) return rc < 0 ? -1 : 0;
    }
    // Read again so that lastStatus describes the chip after the firmware step, not before it.
    d.lastStatus = idt8a3xxxxGetReg8(devIdx, kStatusReg);
    if (config.regConfig) {
        const int rc = downloadSettings(devIdx, config.regConfig);
        if (rc != 0) return rc < 0 ? -1 : 0;
    }
    printf("productId %04x\n", idt8a3xxxxGetProductId(devIdx));
    printf("%s", idt8a3xxxxImageVersionText(devIdx).c_str());
    return 0;
}

}  // namespace kavnos::platform::bsp
