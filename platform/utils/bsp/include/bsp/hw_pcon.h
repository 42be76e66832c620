// Power controllers (PCONs) of maker A's cards: the per-card device, rail and
// channel tables, their sysfs register files, rail operations in millivolts
// and milliamps, and the tables printed for people. Operations print their
// failures on standard output and return -1 (rails and channels), 11 (an
// unknown register handle) or 0xFFFF (register reads). A register key that
// is not in the register maps throws std::out_of_range.
#pragma once

#include "bsp/bsp_env.h"
#include "bsp/bsp_spi.h"

#include <cstdint>
#include <string>

namespace kavnos::platform::bsp {

// Register keys (device level; channel level from 16 up).
enum : int {
    PCON_VERSION_ID = 0,
    PCON_IMB_VOLT_VALUE = 2,
    PCON_IMB_ERROR = 4,
    PCON_CHANNEL_SELECT = 6,
    PCON_SPI_SELECT = 8,
    PCON_UP_TIMER_LSW = 10,
    PCON_UP_TIMER_MSW = 12,
    PCON_VOLT_SET_INV = 16,
    PCON_VOLT_SET = 18,
    PCON_UNDER_VOLT_SET_INV = 20,
    PCON_UNDER_VOLT_SET = 22,
    PCON_OVER_VOLT_SET_INV = 24,
    PCON_OVER_VOLT_SET = 26,
    PCON_MEASURED_VOLT = 28,
    PCON_MEASURED_CURRENT = 30,
    PCON_CURRENT_MULTIPLIER = 32,
    PCON_START_TIME = 34,
    PCON_VOLT_RAMP = 36,
    PCON_MAX_CURRENT = 40,
    PCON_PHASE_OFFSET = 42,
    PCON_VOLT_TRIM_ALLOWANCE = 44,
    PCON_B0_COEFF = 46,
    PCON_B1_COEFF = 48,
    PCON_B2_COEFF = 50,
    PCON_A1_COEFF = 52,
    PCON_A2_COEFF = 54,
    PCON_MISC = 58,
};

constexpr uint16_t PCON_READ_FAILED = 0xFFFF;
constexpr unsigned PCON_MAX_CHANNELS = 42;
constexpr int PCON_NO_DEVICE = 11;

const std::string& hwPconRegName(int key);         // device-level file name
const std::string& hwPconChannelRegName(int key);  // channel-level file name

struct tPconRegHandle {
    uint8_t bytes[16];  // bytes[0]: the PCON's device id
};

struct tPconDeviceInfo {
    const char* name;
    const char* description;
    uint32_t spiBus;     // 0: CPU-control FPGA's bus, 1: IO-control FPGA's
    uint8_t chipSelect;  // bits 0-4 chip select, bit 5 IsMini
    uint8_t spiParam;    // bits 0-7 of the spidev configuration word
    uint8_t sysfsIndex;  // N of the environment key "pcon"N
    tPconRegHandle regHandle;
};

constexpr uint8_t PCON_CS_MASK = 0x1F;
constexpr uint8_t PCON_CS_IS_MINI = 0x20;

struct tPconChannelInfo {
    const char* name;    // nullptr: unused channel
    uint16_t nominalMv;  // 65535 for a slave phase
    uint8_t flags;       // bit 0: voltage measured
    uint8_t master;      // 255: none
};

struct tPconRailEntry {
    const char* name;
    uint8_t firstChannel;
    uint8_t offsetMv;
};

struct tPconRailInfo {
    const tPconChannelInfo* channels = nullptr;
    const tPconRailEntry* rails = nullptr;
    uint8_t channelCount = 0;
    uint8_t railCount = 0;
};

// Tables.
int hwPconGetDeviceTable(tHwCardHandle handle, const tPconDeviceInfo** table);
const tPconDeviceInfo* hwPconFindDevice(tHwCardHandle handle, unsigned sysfsIndex, bool report);
bool hwPconDeviceExists(tHwCardHandle handle, unsigned sysfsIndex);
int hwPconIsMini(tHwCardHandle handle, unsigned sysfsIndex);
tPconRailInfo hwPconGetRailInfo(tHwCardHandle handle, unsigned sysfsIndex);
tPconRegHandle hwPconGetRegHandle(tHwCardHandle handle, unsigned sysfsIndex);
tSpiDevice hwPconGetSpiDevice(tHwCardHandle handle, unsigned sysfsIndex);

// Register files by sysfs index.
uint16_t hwPconReadReg(unsigned sysfsIndex, int key);
int hwPconWriteReg(unsigned sysfsIndex, int key, uint32_t value);
uint16_t hwPconReadChannelReg(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, int key);
int hwPconWriteChannelReg(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, int key, uint32_t value);

// Register files by register handle, on the environment's card: 11 when the
// handle's device is not on it, -1 when a write fails, else 0 (a failed
// read leaves 0xFFFF in out).
int hwPconDevReadReg(const tPconRegHandle& reg, int key, uint16_t* out);
int hwPconDevWriteReg(const tPconRegHandle& reg, int key, uint32_t value);
int hwPconDevReadChannelReg(const tPconRegHandle& reg, unsigned channel, int key, uint16_t* out);
int hwPconDevWriteChannelReg(const tPconRegHandle& reg, unsigned channel, int key, uint32_t value);

// Conversions.
enum tPconScaleDirection { PCON_SCALE_TO_RAIL = 0, PCON_SCALE_TO_ADC = 1 };
uint32_t hwPconCodeToMv(uint32_t code);
uint32_t hwPconMvToCode(uint32_t mv, uint32_t offsetMv);
uint32_t hwPconScaleDivider(tPconScaleDirection direction, uint32_t nominalMv, uint32_t value);

// Rails: 0 or -1.
int hwPconGetRailChannel(int sysfsIndex, const tPconRailInfo& rails, unsigned rail, uint8_t* channel,
                         uint16_t* nominalMv);
int hwPconGetRailMeasuredVoltage(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                                 uint32_t* mv);
int hwPconGetRailTargetVoltage(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                               uint32_t* mv);
int hwPconGetUnderVoltageLimit(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                               uint32_t* mv);
int hwPconGetOverVoltageLimit(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                              uint32_t* mv);
int hwPconSetTargetVoltage(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                           uint32_t mv);
// A target the rail is about to be moved to (non-zero) stands in for the
// present one in the limit rules.
int hwPconSetUnderVoltageLimit(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                               uint32_t mv, uint32_t targetMv = 0);
int hwPconSetOverVoltageLimit(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                              uint32_t mv, uint32_t targetMv = 0);
int hwPconGetRailCurrent(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                         uint32_t* ma, bool verbose);
int hwPconGetRailCurrentAveraged(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                                 uint32_t* ma, bool verbose);

// Rails by card handle: find the row, then the rail operation.
int hwPconSetRailTargetVoltage(tHwCardHandle handle, unsigned sysfsIndex, unsigned rail, uint32_t mv);
int hwPconSetRailUnderVoltage(tHwCardHandle handle, unsigned sysfsIndex, unsigned rail, uint32_t mv,
                              uint32_t targetMv = 0);
int hwPconSetRailOverVoltage(tHwCardHandle handle, unsigned sysfsIndex, unsigned rail, uint32_t mv,
                             uint32_t targetMv = 0);

// Channels and device registers: 0 or -1.
int hwPconGetChannelVoltage(const tPconRegHandle& reg, unsigned channel, uint32_t* mv, uint32_t nominalMv,
                            bool verbose);
int hwPconGetChannelCurrent(const tPconRegHandle& reg, unsigned channel, uint32_t* ma, bool verbose);
int hwPconGetChannelState(const tPconRegHandle& reg, unsigned channel, uint8_t* enabled, uint8_t* master,
                          uint8_t* slaveOf);
int hwPconGetImbvVoltage(unsigned sysfsIndex, uint32_t* mv);
int hwPconGetUpTimer(unsigned sysfsIndex, uint32_t* seconds);
int hwPconSetSpiSelect(unsigned sysfsIndex, bool host);
int hwPconSetSpiMux(unsigned sysfsIndex, bool host);

// Displays.
void hwPconShowChannels(tHwCardHandle handle);
void hwPconShowDeviceChannels(tHwCardHandle handle, const tPconDeviceInfo& row);
void hwPconShowDeviceInfo(tHwCardHandle handle, bool withRails);
std::string hwPconDeviceInfoText(tHwCardHandle handle, bool withRails);
std::string hwPconGetRailVoltages(tHwCardHandle handle, unsigned row, bool verbose);
void hwPconShowRailVoltages(tHwCardHandle handle, unsigned row, bool verbose);
std::string hwPconRailTableText(tHwCardHandle handle, const tPconRegHandle& reg, unsigned row,
                                const tPconRailInfo& rails);
std::string hwPconAllRailTablesText(tHwCardHandle handle);
void hwPconShowRailTables(tHwCardHandle handle);
void hwPconShowMeasurements(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, bool verbose, bool voltage);
void hwPconShowVoltages(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, bool verbose);
void hwPconShowCurrents(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, bool verbose);

}  // namespace kavnos::platform::bsp
