/*
 * Builds a card's PCON registers as plain files and makes the driver use them. The constructor
 * walks the driver's own device and rail tables, creates a directory for each PCON and channel,
 * fills the files with a running card's values, and then writes devices.conf and loads it into the
 * board environment. Tests change single files through set, setDevice and remove, and look at the
 * result through text and snapshot. The environment is shared by the whole process, so the board
 * built last is the one the driver sees, and destroying a board leaves the environment empty.
 */
#include "pcon_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace kavnos::platform::bsp::test {

namespace {

// Each key listed gets a file, so a register is present even when the preset gives it no value of
// its own.
const int kDeviceKeys[] = {PCON_VERSION_ID, PCON_IMB_VOLT_VALUE, PCON_IMB_ERROR,   PCON_CHANNEL_SELECT,
                           PCON_SPI_SELECT, PCON_UP_TIMER_LSW,   PCON_UP_TIMER_MSW};
const int kChannelKeys[] = {PCON_VOLT_SET_INV,       PCON_VOLT_SET,
                            PCON_UNDER_VOLT_SET_INV, PCON_UNDER_VOLT_SET,
                            PCON_OVER_VOLT_SET_INV,  PCON_OVER_VOLT_SET,
                            PCON_MEASURED_VOLT,      PCON_MEASURED_CURRENT,
                            PCON_CURRENT_MULTIPLIER, PCON_START_TIME,
                            PCON_VOLT_RAMP,          PCON_MAX_CURRENT,
                            PCON_PHASE_OFFSET,       PCON_VOLT_TRIM_ALLOWANCE,
                            PCON_B0_COEFF,           PCON_B1_COEFF,
                            PCON_B2_COEFF,           PCON_A1_COEFF,
                            PCON_A2_COEFF,           PCON_MISC};

// Presets are hexadecimal with a newline, while the driver writes plain decimal, so a test can
// tell the two apart in a file.
std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value << "\n";
    return out.str();
}

}  // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the whole content. The directory must exist already, as the stream does not create it
// and no error is reported.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

PconBoard::PconBoard(tHwCardType card) {
    const tHwCardHandle handle = hwMakeCardHandle(card);
    const tPconDeviceInfo* table;
    const int count = hwPconGetDeviceTable(handle, &table);
    std::string conf = "board=" + std::string(card == 27 ? "y8c" : card == 32 ? "y7c" : "y9") + "\n";
    for (int row = 0; row < count; ++row) {
        // Directories are named by the sysfs index from the row, not by the row number.
        const unsigned index = table[row].sysfsIndex;
        const std::string dir = root() + "/pcon" + std::to_string(index);
        conf += "pcon" + std::to_string(index) + "=" + dir + "\n";
        fs::create_directories(dir);
        // Zeros come first so that the presets below can override them.
        for (int key : kDeviceKeys) setDevice(index, key, "0x0\n");
        setDevice(index, PCON_VERSION_ID, hex(0x0100u + index));
        setDevice(index, PCON_IMB_VOLT_VALUE, hex(0x300 + index));
        setDevice(index, PCON_UP_TIMER_MSW, "0x1\n");
        setDevice(index, PCON_UP_TIMER_LSW, "0x2345\n");

        const tPconRailInfo rails = hwPconGetRailInfo(handle, index);
        for (unsigned ch = 0; ch < rails.channelCount; ++ch) {
            fs::create_directories(dir + "/channel" + std::to_string(ch));
            for (int key : kChannelKeys) set(index, ch, key, "0x0\n");
            const tPconChannelInfo& info = rails.channels[ch];
            // 255 marks a channel that is its own master. A slave phase takes the nominal voltage
            // of its master.
            const unsigned master = info.master == 255 ? ch : info.master;
            const uint16_t nominal = rails.channels[master].nominalMv;
            // A nominal of 65535 means none is known and gives code 0. Otherwise the rail voltage
            // passes the divider first: 5000 mV becomes 2500 mV and code 853. The limits sit 20
            // codes either side, and the lower one stops at 0 because the subtraction is unsigned.
            const uint32_t code =
                nominal == 65535 ? 0 : hwPconMvToCode(hwPconScaleDivider(PCON_SCALE_TO_ADC, nominal, nominal), 0);
            set(index, ch, PCON_VOLT_SET, code);
            set(index, ch, PCON_VOLT_SET_INV, ~code & 0x3FF);
            set(index, ch, PCON_MEASURED_VOLT, code);
            set(index, ch, PCON_UNDER_VOLT_SET, code > 20 ? code - 20 : 0);
            set(index, ch, PCON_OVER_VOLT_SET, code + 20);
            set(index, ch, PCON_VOLT_TRIM_ALLOWANCE, 0x20);
            set(index, ch, PCON_CURRENT_MULTIPLIER, 0x0140);
            set(index, ch, PCON_MEASURED_CURRENT, 500 + ch);
            set(index, ch, PCON_MISC, info.master == 255 ? 0x3u : (uint32_t(info.master) << 8) | 0x2u);
        }
    }
    writeFile(root() + "/devices.conf", conf);
    // Comes last, when the register files and devices.conf are in place.
    bspGetBoardEnv() = bspLoadDevicesConf(root() + "/devices.conf");
}

PconBoard::~PconBoard() { bspGetBoardEnv() = tBoardEnv(); }

std::string PconBoard::devicePath(unsigned sysfsIndex, int key) const {
    return root() + "/pcon" + std::to_string(sysfsIndex) + "/" + hwPconRegName(key);
}

std::string PconBoard::channelPath(unsigned sysfsIndex, unsigned channel, int key) const {
    return root() + "/pcon" + std::to_string(sysfsIndex) + "/channel" + std::to_string(channel) + "/" +
           hwPconChannelRegName(key);
}

// Takes raw text, so a test can also store a value that does not parse.
void PconBoard::setDevice(unsigned sysfsIndex, int key, const std::string& text) {
    writeFile(devicePath(sysfsIndex, key), text);
}

void PconBoard::set(unsigned sysfsIndex, unsigned channel, int key, const std::string& text) {
    writeFile(channelPath(sysfsIndex, channel, key), text);
}

void PconBoard::set(unsigned sysfsIndex, unsigned channel, int key, uint32_t value) {
    set(sysfsIndex, channel, key, hex(value));
}

// Keeps a missing file apart from an empty one, which readFile alone cannot do.
std::optional<std::string> PconBoard::text(unsigned sysfsIndex, unsigned channel, int key) const {
    const std::string path = channelPath(sysfsIndex, channel, key);
    if (!fs::exists(path)) return std::nullopt;
    return readFile(path);
}

void PconBoard::remove(unsigned sysfsIndex, unsigned channel, int key) {
    fs::remove(channelPath(sysfsIndex, channel, key));
}

// Sorted because directory iteration has no fixed order. Paths are included, so an added or
// removed file shows up as well as a changed one, and devices.conf is part of it. The temp path
// makes snapshots of two boards differ.
std::string PconBoard::snapshot() const {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(root()))
        if (entry.is_regular_file()) lines.push_back(entry.path().string() + "=" + readFile(entry.path().string()));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

}  // namespace kavnos::platform::bsp::test
