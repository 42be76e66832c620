// Board environment of maker A's cards: the card this process runs on, the
// register-file directories of its FPGAs and power controllers, and the
// spidev descriptors it keeps open until exit. Failures print on standard
// output and return 0 or -1; nothing here throws.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>

namespace kavnos::platform::bsp {

using tHwCardType = int;
constexpr tHwCardType HW_CARD_UNKNOWN = 0;
constexpr tHwCardType HW_CARD_Y8C = 27;
constexpr tHwCardType HW_CARD_Y7C = 32;
constexpr tHwCardType HW_CARD_Y9 = 60;

// (card type << 32) | instance; only instance 0 exists.
using tHwCardHandle = uint64_t;

inline tHwCardType hwHandleCardType(tHwCardHandle handle) { return static_cast<tHwCardType>(handle >> 32); }
inline uint32_t hwHandleInstance(tHwCardHandle handle) { return static_cast<uint32_t>(handle & 0xFFFFFFFFu); }
inline tHwCardHandle hwMakeCardHandle(tHwCardType card, uint32_t instance = 0) {
    return (static_cast<tHwCardHandle>(static_cast<uint32_t>(card)) << 32) | instance;
}

constexpr const char* kDevicesConfPath = "/var/run/zuvex-platform-halvo/devices.conf";
constexpr const char* kDefaultCpuCtlFpgaDir = "/sys/bus/pci/drivers/qzctl/0000:01:00.0/";
constexpr const char* kDefaultIoCtlFpgaDir = "/sys/bus/pci/drivers/qzctl/0000:05:00.0/";

struct tBoardEnv {
    tHwCardType cardType = HW_CARD_UNKNOWN;
    std::unordered_map<std::string, std::string> keys;
    std::unordered_map<int, std::string> pconDirs;
    // Open spidev nodes by path; closed when the environment goes.
    std::unordered_map<std::string, int> spiFds;
    std::string cpuCtlFpgaDir;
    std::string ioCtlFpgaDir;

    tBoardEnv() = default;
    tBoardEnv(const tBoardEnv&) = delete;
    tBoardEnv& operator=(const tBoardEnv&) = delete;
    tBoardEnv(tBoardEnv&& other) noexcept;
    tBoardEnv& operator=(tBoardEnv&& other) noexcept;
    ~tBoardEnv();

private:
    void closeSpiFds() noexcept;
};

// Parses an environment file; a file that cannot be opened gives an empty
// key map, card type 0 and the default FPGA directories.
tBoardEnv bspLoadDevicesConf(const std::string& path = kDevicesConfPath);

// The process's environment, loaded from kDevicesConfPath on first use.
tBoardEnv& bspGetBoardEnv();

tHwCardType hwGetCardType();
tHwCardHandle hwGetCardHandle();
std::string hwCardDescription(tHwCardHandle handle);
const char* hwFpgaName(int index);
const std::string& hwGetCpuCtlFpgaDir();
const std::string& hwGetIoCtlFpgaDir();
// Empty when the environment names no PCON at that sysfs index.
std::string hwGetPconDir(int sysfsIndex);

// Whole seconds since boot; 0 when /proc/uptime cannot be read.
long hwGetUptime(const char* path = "/proc/uptime");
// Seconds since the epoch.
time_t hwGetCurrentTime();

// The clock of the event-log and reset-log layers: the system clock and
// /proc/uptime unless a caller (a test) puts its own in place.
struct tBspClock {
    time_t (*now)();
    long (*uptime)();
};
// nullptr restores the system clock.
void bspSetClock(const tBspClock* clock);
time_t bspNow();
long bspUptime();

// One register file: a hexadecimal number, with or without "0x", no wider
// than the register (16 bits for the PCONs, 32 for the FPGAs' own). Anything
// else, or a file that cannot be read, gives false.
bool bspReadRegFile(const std::string& path, uint16_t* value);
bool bspReadRegFile(const std::string& path, uint32_t* value);
// Writes the value in decimal without a newline; 0 or -1.
int bspWriteRegFile(const std::string& path, uint32_t value);

}  // namespace kavnos::platform::bsp
