// The PCON tables printed for people.
#include "bsp/hw_pcon.h"
#include "pcon_tables.h"

#include <fmt/format.h>
#include <cstdarg>
#include <cstdio>

namespace kavnos::platform::bsp {

namespace {

// Lays out PCON devices, channels and rails as text tables, printed at once or returned as a
// string. Starting from a card handle, the code gets the device table, finds each device's rail
// layout by its sysfs index and reads the live values through the device's register handle.
// Channels and rails without a name are left out. Failed readings appear differently:
// hwPconGetRailVoltages shows *ERR*, while hwPconRailTableText shows 0.
constexpr size_t kRailTextMax = 8192;

// The attribute has the compiler check the arguments against the format, as it does for printf.
std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string formatC(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs a copy of its own.
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // The length n leaves out the terminator. For "%5umV" with 850 it is 7, and the second pass
    // may write 8 bytes, the last one landing on the string's own terminator. A negative n, an
    // encoding error, gives an empty string.
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// The format must take exactly one unsigned value; it is not used when rc reports a failure.
std::string orErr(int rc, const char* format, uint32_t value) {
    return rc == 0 ? formatC(format, value) : std::string("*ERR*");
}

}  // namespace

void hwPconShowDeviceChannels(tHwCardHandle handle, const tPconDeviceInfo& row) {
    const tPconRailInfo rails = hwPconGetRailInfo(handle, row.sysfsIndex);
    const tPconRegHandle& reg = row.regHandle;
    // Preset to the failure value, so a read that stores nothing prints that instead of an
    // undefined number.
    uint16_t version = PCON_READ_FAILED;
    hwPconDevReadReg(reg, PCON_VERSION_ID, &version);
    printf("Versions %x\r\n", version);
    printf("PCON Device %02d  SPI Channel %02d\n", row.sysfsIndex, reg.bytes[0]);
    printf("%-4s %-8s %-36s %-8s %-8s %-12s %-12s %-12s\n", "SPI", "CHANNEL", "NAME", "ENABLE", "MASTER", "SLAVE TO",
           "VOLTAGE", "CURRENT");
    printf("%-4s %-8s %-36s %-8s %-8s %-12s %-12s %-12s\n",
           "====", "=======", "====", "======", "======", "========", "=======", "=======");
    for (unsigned ch = 0; ch < rails.channelCount; ++ch) {
        const tPconChannelInfo& info = rails.channels[ch];
        if (!info.name) continue;
        uint8_t enabled, master, slaveOf;
        // A channel whose state cannot be read ends the table for this device; the rows already
        // printed stay.
        if (hwPconGetChannelState(reg, ch, &enabled, &master, &slaveOf) != 0) return;
        std::string voltage;
        // A channel that is not a master shows N/A. A master is measured only when bit 0 of its
        // flags is set, and without that bit its row shows 0mV.
        if (master) {
            uint32_t mv = 0;
            if (info.flags & 1) hwPconGetChannelVoltage(reg, ch, &mv, info.nominalMv, false);
            voltage = formatC("%5umV", mv);
        } else {
            voltage = formatC("%7s", "N/A");
        }
        // Current is read for masters and slaves alike. The result code is not looked at, so ma
        // keeps its 0 when nothing is stored.
        uint32_t ma = 0;
        hwPconGetChannelCurrent(reg, ch, &ma, false);
        // The blank strings pad the numbers to the heading widths: %02u%6s fills the 8 characters
        // of CHANNEL and %2u%10s the 12 of SLAVE TO. A new width has to go into the headings too.
        printf("%02u%2s %02u%6s %-36s %u%7s %u%7s %2u%10s %-12s %-12s\n", reg.bytes[0], " ", ch, " ", info.name,
               enabled, " ", master, " ", slaveOf, " ", voltage.c_str(), formatC("%5umA", ma).c_str());
    }
}

void hwPconShowChannels(tHwCardHandle handle) {
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    for (int i = 0; i < count; ++i) hwPconShowDeviceChannels(handle, table[i]);
}

// A row past the end of the device table gives an empty string. The verbose flag reaches only the
// current reading.
std::string hwPconGetRailVoltages(tHwCardHandle handle, unsigned row, bool verbose) {
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    if (row >= static_cast<unsigned>(count)) return {};
    const tPconDeviceInfo& dev = table[row];
    const tPconRailInfo rails = hwPconGetRailInfo(handle, dev.sysfsIndex);
    const unsigned cs = dev.chipSelect & PCON_CS_MASK;
    const int index = dev.sysfsIndex;

    std::string text = "==============================\n";
    // The device number here is the table row, whereas hwPconShowDeviceChannels prints the sysfs
    // index in that place. The SPI number is taken from chipSelect, not from the register handle.
    text += formatC("PCON Device %02d  SPI Channel %02d\n", static_cast<int>(row), cs);
    text += "==============================\n";
    text += formatC("%-4s %-8s %-36s %-36s %-12s %-12s\n", "SPI", "RAIL", "NAME", "MASTER", "VOLTAGE", "CURRENT");
    text += formatC("%-4s %-8s %-36s %-36s %-12s %-12s\n", "===", "====", "====", "======", "=======", "=======");
    for (unsigned rail = 0; rail < rails.railCount; ++rail) {
        const tPconRailEntry& entry = rails.rails[rail];
        if (!entry.name) continue;
        // The MASTER column names the first channel of the rail and stays blank when that channel
        // has no name.
        const tPconChannelInfo& first = rails.channels[entry.firstChannel];
        uint32_t mv = 0, ma = 0;
        // Voltage and current keep separate result codes, so one can show *ERR* beside a good
        // value of the other.
        const int mvRc = hwPconGetRailMeasuredVoltage(dev.regHandle, index, rails, rail, &mv);
        const int maRc = hwPconGetRailCurrentAveraged(dev.regHandle, index, rails, rail, &ma, verbose);
        text +=
            formatC("%02u%2s %02u%6s %-36s %-36s %-12s %-12s\n", cs, " ", rail, " ", entry.name,
                    first.name ? first.name : "", orErr(mvRc, "%5umV", mv).c_str(), orErr(maRc, "%5umA", ma).c_str());
    }
    // Reaching the limit drops the whole text, not just its tail: 8191 characters still pass,
    // while 8192 give the message and an empty string.
    if (text.size() >= kRailTextMax) {
        printf("hwPconGetRailVoltages: buf size not large enough\n");
        return {};
    }
    return text;
}

void hwPconShowRailVoltages(tHwCardHandle handle, unsigned row, bool verbose) {
    printf("%s", hwPconGetRailVoltages(handle, row, verbose).c_str());
}

// Prints the layout that hwPconDeviceInfoText returns as a string, so a change of wording belongs
// in both.
void hwPconShowDeviceInfo(tHwCardHandle handle, bool withRails) {
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    for (int i = 0; i < count; ++i) {
        printf("\nDevice Index %u => Name: %s  IsMini: %s   Description: %s\n", static_cast<unsigned>(i), table[i].name,
               table[i].chipSelect & PCON_CS_IS_MINI ? "yes" : "no", table[i].description);
        // Starts at 0 because the result of the call is not checked; a reading that stores nothing
        // prints as 0 millivolt.
        uint32_t mv = 0;
        hwPconGetImbvVoltage(table[i].sysfsIndex, &mv);
        printf("IMBV bus voltage = %u millivolt\n", mv);
        if (withRails) printf("%s", hwPconGetRailVoltages(handle, static_cast<unsigned>(i), false).c_str());
    }
}

std::string hwPconDeviceInfoText(tHwCardHandle handle, bool withRails) {
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += fmt::format("\nDevice Index {} => Name: {}  IsMini: {}   Description: {}\n", i, table[i].name,
                            table[i].chipSelect & PCON_CS_IS_MINI ? "yes" : "no", table[i].description);
        uint32_t mv = 0;
        hwPconGetImbvVoltage(table[i].sysfsIndex, &mv);
        text += fmt::format("IMBV bus voltage = {} millivolt\n", mv);
        if (withRails) text += hwPconGetRailVoltages(handle, static_cast<unsigned>(i), false);
    }
    return text;
}

// The caller must pass the reg and rails of the device at this row. The row supplies only the
// title and the sysfs index, while the registers are reached through reg.
std::string hwPconRailTableText(tHwCardHandle handle, const tPconRegHandle& reg, unsigned row,
                                const tPconRailInfo& rails) {
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    std::string text = fmt::format("\nDevice Index {}, Number of Rails {}: \n", row, rails.railCount);
    constexpr const char* header = "{:<10s}{:<35s}{:<16s}{:<16s}{:<16s}{:<16s}{:<16s}{:<16s}\n";
    text += fmt::format(header, "RAIL NUM", "RAIL NAME", "CONFIGURED mV", "TARGET mV", "UV THRES mV", "OV THRES mV",
                        "MEASURED mV", "MEASURED mAmp");
    text += fmt::format(header, "========", "=========", "=============", "=========", "===========", "===========",
                        "===========", "=============");
    // Tested after the headings are built, so a bad row returns the headings followed by this
    // message.
    if (row >= static_cast<unsigned>(count)) {
        text += fmt::format("Could not get pcon device config for {} index {}", hwCardDescription(handle), row);
        return text;
    }
    const int index = table[row].sysfsIndex;
    for (unsigned rail = 0; rail < rails.railCount; ++rail) {
        const tPconRailEntry& entry = rails.rails[rail];
        if (!entry.name) continue;
        uint8_t channel = 0;
        uint16_t nominal = 0;
        // Only the nominal voltage is shown, under CONFIGURED mV; the channel number is not used
        // afterwards.
        hwPconGetRailChannel(index, rails, rail, &channel, &nominal);
        uint32_t target = 0, under = 0, over = 0, measured = 0, current = 0;
        // Each reading is put back to 0 on failure, so a call that stored something before failing
        // cannot leave a stray number in the table.
        if (hwPconGetRailTargetVoltage(reg, index, rails, rail, &target) != 0) target = 0;
        if (hwPconGetUnderVoltageLimit(reg, index, rails, rail, &under) != 0) under = 0;
        if (hwPconGetOverVoltageLimit(reg, index, rails, rail, &over) != 0) over = 0;
        if (hwPconGetRailMeasuredVoltage(reg, index, rails, rail, &measured) != 0) measured = 0;
        // Takes the plain current reading, whereas hwPconGetRailVoltages uses the averaged one, so
        // the two tables can differ for the same rail.
        if (hwPconGetRailCurrent(reg, index, rails, rail, &current, false) != 0) current = 0;
        // The explicit left alignment matters for the numbers, which fmt would otherwise push to
        // the right, away from their headings.
        text += fmt::format("{:<10}{:<35s}{:<16}{:<16}{:<16}{:<16}{:<16}{:<16}\n", rail, entry.name, nominal, target,
                            under, over, measured, current);
    }
    return text;
}

std::string hwPconAllRailTablesText(tHwCardHandle handle) {
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    std::string text;
    // The row index, register handle and rail layout all come from the same table entry, as
    // hwPconRailTableText needs. The joined text has no length limit.
    for (int i = 0; i < count; ++i)
        text += hwPconRailTableText(handle, table[i].regHandle, static_cast<unsigned>(i),
                                    hwPconGetRailInfo(handle, table[i].sysfsIndex));
    return text;
}

void hwPconShowRailTables(tHwCardHandle handle) { printf("%s", hwPconAllRailTablesText(handle).c_str()); }

// The device is chosen by sysfs index, not by table row. A channel of PCON_MAX_CHANNELS or more
// selects all channels; a smaller one that the device does not have prints nothing.
void hwPconShowMeasurements(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, bool verbose, bool voltage) {
    const tPconDeviceInfo* row = hwPconFindDevice(handle, sysfsIndex, false);
    if (!row) {
        printf("No device for index %u\n", sysfsIndex);
        return;
    }
    const tPconRailInfo rails = hwPconGetRailInfo(handle, sysfsIndex);
    const char* what = voltage ? "Voltage" : "Current";
    for (unsigned ch = 0; ch < rails.channelCount; ++ch) {
        if (channel < PCON_MAX_CHANNELS && ch != channel) continue;
        const tPconChannelInfo& info = rails.channels[ch];
        // A voltage needs bit 0 of the flags, and channels without it are skipped rather than
        // shown as 0. Currents are read whatever the flags say.
        if (!info.name || (voltage && !(info.flags & 1))) continue;
        uint32_t value = 0;
        const int rc = voltage ? hwPconGetChannelVoltage(row->regHandle, ch, &value, info.nominalMv, verbose)
                               : hwPconGetChannelCurrent(row->regHandle, ch, &value, verbose);
        // The last letter completes the unit, so 850 ends as 850mV or 850mA. A failed reading
        // prints an error line and the loop goes on to the next channel.
        if (rc == 0)
            printf("%s for channel %2u (%30s) is %5um%c\n", what, ch, info.name, value, voltage ? 'V' : 'A');
        else
            printf("ERROR reading %s for channel %u (%s)\n", what, ch, info.name);
    }
}

void hwPconShowVoltages(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, bool verbose) {
    hwPconShowMeasurements(handle, sysfsIndex, channel, verbose, true);
}

// Differs from hwPconShowVoltages only in the last argument, which also lifts the flags test.
void hwPconShowCurrents(tHwCardHandle handle, unsigned sysfsIndex, unsigned channel, bool verbose) {
    hwPconShowMeasurements(handle, sysfsIndex, channel, verbose, false);
}

}  // namespace kavnos::platform::bsp
