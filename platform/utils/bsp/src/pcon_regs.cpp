// PCON lookups by card handle and the register files behind them.
#include "bsp/hw_pcon.h"
#include "pcon_tables.h"

#include <cstdio>
#include <unordered_map>

namespace kavnos::platform::bsp {

namespace {

// Turns PCON register keys into register files and reads or writes them. There are two ways in: by
// card handle and index, looked up in that handle's card table, or by register handle, looked up
// in the environment card's table to find the index. Both build a path from the PCON's directory
// and a name from the two maps here. A failed read comes back as the value PCON_READ_FAILED, while
// a failed write comes back as a return code.
const std::unordered_map<int, std::string> kDeviceRegs = {
    {PCON_VERSION_ID, "version_id_reg"}, {PCON_IMB_VOLT_VALUE, "imb_volt_value_reg"},
    {PCON_IMB_ERROR, "imb_error_reg"},   {PCON_CHANNEL_SELECT, "channel_select_reg"},
    {PCON_SPI_SELECT, "spi_select_reg"}, {PCON_UP_TIMER_LSW, "up_timer_lsw"},
    {PCON_UP_TIMER_MSW, "up_timer_msw"},
};

// Names of the files inside each channel's own directory. Kept apart from the device names, so a
// channel key passed to hwPconRegName is not found there.
const std::unordered_map<int, std::string> kChannelRegs = {
    {PCON_VOLT_SET_INV, "volt_set_inv_reg"},
    {PCON_VOLT_SET, "volt_set_reg"},
    {PCON_UNDER_VOLT_SET_INV, "under_volt_set_inv_reg"},
    {PCON_UNDER_VOLT_SET, "under_volt_set_reg"},
    {PCON_OVER_VOLT_SET_INV, "over_volt_set_inv_reg"},
    {PCON_OVER_VOLT_SET, "over_volt_set_reg"},
    {PCON_MEASURED_VOLT, "measured_volt_reg"},
    {PCON_MEASURED_CURRENT, "measured_current_reg"},
    {PCON_CURRENT_MULTIPLIER, "current_multiplier_reg"},
    {PCON_START_TIME, "start_time_reg"},
    {PCON_VOLT_RAMP, "volt_ramp_reg"},
    {PCON_MAX_CURRENT, "max_current_reg"},
    {PCON_PHASE_OFFSET, "phase_offset_reg"},
    {PCON_VOLT_TRIM_ALLOWANCE, "volt_trim_allowance_reg"},
    {PCON_B0_COEFF, "b0_coeff_reg"},
    {PCON_B1_COEFF, "b1_coeff_reg"},
    {PCON_B2_COEFF, "b2_coeff_reg"},
    {PCON_A1_COEFF, "a1_coeff_reg"},
    {PCON_A2_COEFF, "a2_coeff_reg"},
    {PCON_MISC, "misc_reg"},
};

// Handle 0 stands for the environment's card.
tHwCardHandle resolve(tHwCardHandle handle) {
    // Unlike pconResolveHandle in the event log code, this announces the fallback, so callers that
    // want no message resolve the handle beforehand.
    if (handle != 0) return handle;
    printf("HW_CARD_UNKNOWN passed in, getting card type\n");
    return hwGetCardHandle();
}

// Row number by pointer distance, which is valid only if row came from the table of this same
// handle.
int rowOf(tHwCardHandle handle, const tPconDeviceInfo* row) {
    const tPconDeviceInfo* table;
    hwPconGetDeviceTable(handle, &table);
    return static_cast<int>(row - table);
}

// The environment card's row whose device id is the handle's.
const tPconDeviceInfo* rowOfRegHandle(const tPconRegHandle& reg) {
    // Searches the environment's card whatever card the register handle was taken from; the first
    // row with an equal first byte wins.
    const tPconDeviceInfo* table;
    const int count = pconCardTable(hwGetCardType(), &table);
    for (int i = 0; i < count; ++i)
        if (table[i].regHandle.bytes[0] == reg.bytes[0]) return &table[i];
    return nullptr;
}

// The channel file's path, or empty after saying why there is none.
std::string channelPath(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, int key) {
    // Looked up before anything else, so an unknown key throws before the device is searched for.
    const std::string& name = hwPconChannelRegName(key);
    const std::string dir = hwGetPconDir(static_cast<int>(sysfsIndex));
    if (dir.empty()) {
        printf("No PCON device at index %u\n", sysfsIndex);
        return {};
    }
    const tPconDeviceInfo* row = hwPconFindDevice(handle, sysfsIndex, true);
    if (!row) return {};
    // Stops a channel number beyond the rail table from forming a path. A valid one looks like
    // <dir>/channel3/volt_set_reg.
    if (channel >= hwPconGetRailInfo(handle, sysfsIndex).channelCount) {
        printf("Invalid channel %u\n", channel);
        return {};
    }
    return dir + "/channel" + std::to_string(channel) + "/" + name;
}

}  // namespace

// Throws std::out_of_range for a key that is not in the map. The reference stays valid because the
// map is constant and lives as long as the program.
const std::string& hwPconRegName(int key) { return kDeviceRegs.at(key); }

const std::string& hwPconChannelRegName(int key) { return kChannelRegs.at(key); }

// Only instance 0 has a table. For others the count is 0 and the table null, so a loop over the
// rows does nothing.
int hwPconGetDeviceTable(tHwCardHandle handle, const tPconDeviceInfo** table) {
    *table = nullptr;
    if (hwHandleInstance(handle) != 0) {
        printf("Invalid hw_instance id %d\n", static_cast<int>(hwHandleInstance(handle)));
        return 0;
    }
    return pconCardTable(hwHandleCardType(handle), table);
}

// Returns a pointer into the card's table, not a copy, or null if no row has this index.
const tPconDeviceInfo* hwPconFindDevice(tHwCardHandle handle, unsigned sysfsIndex, bool report) {
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    // The table lookup has already complained about the instance; leaving here avoids a second
    // message that would blame the index.
    if (hwHandleInstance(handle) != 0) return nullptr;
    for (int i = 0; i < count; ++i)
        if (table[i].sysfsIndex == sysfsIndex) return &table[i];
    if (report)
        printf("Invalid index %u for card %u PCON\n", sysfsIndex, static_cast<unsigned>(hwHandleCardType(handle)));
    return nullptr;
}

bool hwPconDeviceExists(tHwCardHandle handle, unsigned sysfsIndex) {
    return hwPconFindDevice(handle, sysfsIndex, false) != nullptr;
}

// A device that is not found counts as mini, so 1 alone does not prove that it exists.
int hwPconIsMini(tHwCardHandle handle, unsigned sysfsIndex) {
    const tPconDeviceInfo* row = hwPconFindDevice(handle, sysfsIndex, false);
    return !row || (row->chipSelect & PCON_CS_IS_MINI) ? 1 : 0;
}

// An unknown index gives an empty, value-initialised result after a message, not an error code.
// pconRowRails wants the row's position in the table, hence rowOf.
tPconRailInfo hwPconGetRailInfo(tHwCardHandle handle, unsigned sysfsIndex) {
    const tPconDeviceInfo* row = hwPconFindDevice(handle, sysfsIndex, false);
    if (!row) {
        printf("Invalid index for %s\n", hwCardDescription(handle).c_str());
        return {};
    }
    return pconRowRails(hwHandleCardType(handle), rowOf(handle, row));
}

tPconRegHandle hwPconGetRegHandle(tHwCardHandle handle, unsigned sysfsIndex) {
    handle = resolve(handle);
    const tPconDeviceInfo* row = hwPconFindDevice(handle, sysfsIndex, false);
    if (!row) {
        printf("invalid index for %s\n", hwCardDescription(handle).c_str());
        // The all-zero handle is the failure result here; there is no separate error code.
        return tPconRegHandle{{0}};
    }
    return row->regHandle;
}

// Builds the bus number and parameter word for the event log memory. withMemory finds the row
// before calling this, so it does not reach the fallback value for a missing one.
tSpiDevice hwPconGetSpiDevice(tHwCardHandle handle, unsigned sysfsIndex) {
    handle = resolve(handle);
    const tPconDeviceInfo* row = hwPconFindDevice(handle, sysfsIndex, false);
    if (!row) {
        printf("invalid index for %s\n", hwCardDescription(handle).c_str());
        return {1, 0x4206};
    }
    // The masked chip select goes in from bit 8, above spiParam. A chip select of 2 with a
    // spiParam of 0x06 makes 0x4206.
    return {row->spiBus, (uint32_t(row->chipSelect & PCON_CS_MASK) << 8) | row->spiParam | 0x4000};
}

uint16_t hwPconReadReg(unsigned sysfsIndex, int key) {
    const std::string& name = hwPconRegName(key);
    const std::string dir = hwGetPconDir(static_cast<int>(sysfsIndex));
    uint16_t value = PCON_READ_FAILED;
    // Fails without a message; callers have to compare the value with PCON_READ_FAILED.
    if (dir.empty() || !bspReadRegFile(dir + "/" + name, &value)) return PCON_READ_FAILED;
    return value;
}

int hwPconWriteReg(unsigned sysfsIndex, int key, uint32_t value) {
    const std::string& name = hwPconRegName(key);
    const std::string dir = hwGetPconDir(static_cast<int>(sysfsIndex));
    if (dir.empty()) {
        printf("No PCON device at index %u\n", sysfsIndex);
        return -1;
    }
    return bspWriteRegFile(dir + "/" + name, value);
}

// Invalid devices and channels are reported by channelPath, but a file that cannot be read gives
// PCON_READ_FAILED silently.
uint16_t hwPconReadChannelReg(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, int key) {
    const std::string path = channelPath(handle, sysfsIndex, channel, key);
    uint16_t value = PCON_READ_FAILED;
    if (path.empty() || !bspReadRegFile(path, &value)) return PCON_READ_FAILED;
    return value;
}

int hwPconWriteChannelReg(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, int key, uint32_t value) {
    const std::string path = channelPath(handle, sysfsIndex, channel, key);
    // An empty path means channelPath has already printed the reason, so only -1 is added here.
    return path.empty() ? -1 : bspWriteRegFile(path, value);
}

// The return code tells only whether the device was found. A failed register read still returns 0
// and leaves PCON_READ_FAILED in out, so callers must check both. Without a device, out is
// untouched.
int hwPconDevReadReg(const tPconRegHandle& reg, int key, uint16_t* out) {
    const tPconDeviceInfo* row = rowOfRegHandle(reg);
    if (!row) return PCON_NO_DEVICE;
    *out = hwPconReadReg(row->sysfsIndex, key);
    return 0;
}

int hwPconDevWriteReg(const tPconRegHandle& reg, int key, uint32_t value) {
    const tPconDeviceInfo* row = rowOfRegHandle(reg);
    if (!row) return PCON_NO_DEVICE;
    // Here the return code covers the write itself as well as the lookup.
    return hwPconWriteReg(row->sysfsIndex, key, value);
}

// Uses the environment's card handle because the row came from that card's table. The channel is
// range-checked on the way, and a bad one shows up in out, not in the return code.
int hwPconDevReadChannelReg(const tPconRegHandle& reg, unsigned channel, int key, uint16_t* out) {
    const tPconDeviceInfo* row = rowOfRegHandle(reg);
    if (!row) return PCON_NO_DEVICE;
    *out = hwPconReadChannelReg(hwGetCardHandle(), row->sysfsIndex, channel, key);
    return 0;
}

int hwPconDevWriteChannelReg(const tPconRegHandle& reg, unsigned channel, int key, uint32_t value) {
    const tPconDeviceInfo* row = rowOfRegHandle(reg);
    if (!row) return PCON_NO_DEVICE;
    return hwPconWriteChannelReg(hwGetCardHandle(), row->sysfsIndex, channel, key, value);
}

}  // namespace kavnos::platform::bsp
