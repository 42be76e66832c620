// Driver of the ClockMatrix timing chip (8A3xxxx) on SPI: registration,
// register reads and writes in the chip's one- and two-byte addressing
// forms, firmware and register-configuration download into the chip's RAM,
// and its 128 KiB configuration EEPROM through the chip's EEPROM engine.
// Errors print; reads give 0 on failure, operations return -1.
#pragma once

#include "bsp/bsp_spi.h"

#include <cstdint>
#include <string>

namespace kavnos::platform::bsp {

using tIdt8a3xxxxDevIndex = int;
constexpr int IDT8A_MAX_DEVICES = 10;
constexpr uint32_t IDT8A_BURST_BUF_LEN = 32770;
constexpr uint32_t IDT8A_EEPROM_SIZE = 0x20000;
constexpr uint32_t IDT8A_EEPROM_CHUNK = 128;

// Access modes: only the first does register I/O.
enum : int {
    IDT8A_ACCESS_SPI_2B = 1,
    IDT8A_ACCESS_QUIET = 3,
};

enum : int {
    IDT8A_VARIANT_34001 = 0,
    IDT8A_VARIANT_34012 = 1,
    IDT8A_VARIANT_34045 = 2,
    IDT8A_VARIANT_35003 = 3,
};

struct __attribute__((packed)) tIdt8aRegSetting {
    uint16_t address;
    uint8_t value;
};
constexpr uint16_t IDT8A_SETTINGS_END = 0xFFFF;

struct tIdt8aBurst {
    uint16_t address;
    uint16_t count;
    const uint8_t* data;  // nullptr ends the list
};

struct tIdt8aFirmware {
    const char* name;
    uint8_t major, minor, hotfix;
    const tIdt8aBurst* bursts;
};

// Asked between bursts, polls and sleeps; true stops the running operation.
// progress holds count numbers (none, or registers written and burst size).
using tIdt8aHook = bool (*)(void* userData, unsigned count, const uint32_t* progress);

struct tIdt8a3xxxxDeviceConfigInfo {
    int accessMode = 0;
    tSpiDevice spi{};
    void* hookUserData = nullptr;
    tIdt8aHook hook = nullptr;
    int variant = -1;
    const char* deviceName = "";
    const tIdt8aRegSetting* regConfig = nullptr;  // ends with IDT8A_SETTINGS_END
    const tIdt8aFirmware* firmware = nullptr;
    uint8_t eepromFlag = 0;
    uint8_t eepromI2cAddress[2] = {0, 0};
};

// EEPROM engine status codes.
enum : uint16_t {
    IDT8A_EE_OK = 0x8000,
    IDT8A_EE_UNKNOWN_COMMAND = 0x8001,
    IDT8A_EE_WRONG_SIZE = 0x8002,
    IDT8A_EE_OUT_OF_RANGE = 0x8003,
    IDT8A_EE_READ_FAILED = 0x8004,
    IDT8A_EE_WRITE_FAILED = 0x8005,
    IDT8A_EE_VERIFY_FAILED = 0x8006,
};
const char* idt8a3xxxxEepromStatusName(uint16_t status);

// The chip's bus: the spidev operations unless a caller (a test) puts its
// own in place; nullptr restores them. The same for the sleeps (in
// microseconds) and for the file giving the spidev buffer size.
struct tIdt8aBus {
    int (*writeNRead8)(tSpiDevice dev, uint32_t value, uint32_t n, uint8_t* out);
    int (*write16)(tSpiDevice dev, uint16_t value);
    int (*writeBlock)(tSpiDevice dev, const uint8_t* buf, uint32_t len);
};
void idt8a3xxxxSetBus(const tIdt8aBus* bus);
void idt8a3xxxxSetSleeper(void (*sleepUs)(uint32_t us));
void idt8a3xxxxSetSpidevBufsizPath(const char* path);
// The chip's trigger registers (writes that start an action), made a map
// at the next registration.
void idt8a3xxxxSetTriggerRegs(const uint16_t* list, unsigned count);
// Forgets every registration (tests).
void idt8a3xxxxResetDevices();

tIdt8a3xxxxDevIndex idt8a3xxxxInitDevInfo(tIdt8a3xxxxDevIndex devIdx, const tIdt8a3xxxxDeviceConfigInfo* config);
bool idt8a3xxxxIsTriggerReg(uint16_t address);
void idt8a3xxxxSetTrace(tIdt8a3xxxxDevIndex devIdx, bool on);

uint8_t idt8a3xxxxGetReg(tIdt8a3xxxxDevIndex devIdx, uint16_t address);
uint8_t idt8a3xxxxGetReg8(tIdt8a3xxxxDevIndex devIdx, uint16_t address);
uint16_t idt8a3xxxxGetReg16(tIdt8a3xxxxDevIndex devIdx, uint16_t address);
uint32_t idt8a3xxxxGetReg32(tIdt8a3xxxxDevIndex devIdx, uint16_t address);
uint64_t idt8a3xxxxGetReg40(tIdt8a3xxxxDevIndex devIdx, uint16_t address);
uint64_t idt8a3xxxxGetReg48(tIdt8a3xxxxDevIndex devIdx, uint16_t address);
int idt8a3xxxxGetRegs(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint32_t count, uint8_t* buf);

int idt8a3xxxxSpiBurstWrite(tIdt8a3xxxxDevIndex devIdx, uint16_t address, const uint8_t* data, uint32_t count);
int idt8a3xxxxSetReg(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint32_t count, const uint8_t* data);
int idt8a3xxxx1bSetReg(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint32_t count, const uint8_t* data);
int idt8a3xxxxSetFirmwareBuffer(tIdt8a3xxxxDevIndex devIdx, const tIdt8aBurst& burst);
int idt8a3xxxxSetReg8(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint8_t value);
int idt8a3xxxxSetReg16(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint16_t value);
int idt8a3xxxxSetReg32(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint32_t value);
int idt8a3xxxxSetReg40(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint64_t value);
int idt8a3xxxxSetReg48(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint64_t value);
int idt8a3xxxx1bSetReg8(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint8_t value);
int idt8a3xxxx1bSetReg32(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint32_t value);
int idt8a3xxxxModifyReg(tIdt8a3xxxxDevIndex devIdx, uint16_t address, uint8_t mask, unsigned shift, uint8_t value);

int idt8a3xxxxDelaySeconds(tIdt8a3xxxxDevIndex devIdx, unsigned seconds);
int idt8a3xxxxInitSerialPort(tIdt8a3xxxxDevIndex devIdx);

int idt8a3xxxxSelectEepromBlock(tIdt8a3xxxxDevIndex devIdx, unsigned block);
int idt8a3xxxxEepromRead(tIdt8a3xxxxDevIndex devIdx, uint32_t offset, uint32_t count, uint8_t* buf);
int idt8a3xxxxEepromWrite(tIdt8a3xxxxDevIndex devIdx, uint32_t offset, uint32_t count, const uint8_t* data);
int idt8a3xxxxEepromWriteImage(tIdt8a3xxxxDevIndex devIdx, const uint8_t* data);
int idt8a3xxxxEepromIsEmpty(tIdt8a3xxxxDevIndex devIdx);
// Length of the next chunk at offset: at most 128 bytes, inside one 64 KiB
// block.
uint32_t idt8a3xxxxEepromChunk(uint32_t offset, uint32_t remaining);

// 0, or -1 when it refused or stopped at a failed write.
int idt8a3xxxxDownloadFirmware(tIdt8a3xxxxDevIndex devIdx);

void idt8a3xxxxListDevices();
std::string idt8a3xxxxDeviceNameText(tIdt8a3xxxxDevIndex devIdx);
std::string idt8a3xxxxReleaseText(tIdt8a3xxxxDevIndex devIdx);
std::string idt8a3xxxxImageVersionText(tIdt8a3xxxxDevIndex devIdx);
uint16_t idt8a3xxxxGetProductId(tIdt8a3xxxxDevIndex devIdx);
uint32_t idt8a3xxxxGetImageVersion(tIdt8a3xxxxDevIndex devIdx);
const char* idt8a3xxxxVariantName(int variant);

}  // namespace kavnos::platform::bsp
