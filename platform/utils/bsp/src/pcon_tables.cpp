// The PCON, rail and channel tables of cards 27, 32 and 60.
#include "pcon_tables.h"

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace kavnos::platform::bsp {

namespace {

// Turns compact rail lists into the full channel and rail arrays that the rest of the library
// reads. Each rail spans an inclusive channel range; expand writes one row per channel, build
// pairs the results with a card's device rows, and cardTables keeps them for the life of the
// process. pconCardTable and pconRowRails only hand out pointers into that storage, which is not
// changed once built. Device rows and rail lists are matched by position, so a PCON added to one
// must go at the same place in the other.
struct RailSpec {
    const char* name;
    uint8_t first;
    uint8_t last;
    uint16_t nominalMv;
};

// Rail ranges and unused channels must stay below channelCount, because expand uses them as
// indexes without a check.
struct PconSpec {
    uint8_t channelCount;
    std::vector<RailSpec> rails;
    std::vector<uint8_t> unused;  // channels without a rail
};

constexpr tPconRegHandle regHandle(uint8_t deviceId) { return {{deviceId}}; }

// OR-ed into the fourth field of a device row. The two rows without it are the ones with 35 and 31
// channels; those with it have at most 16.
constexpr uint8_t kMini = PCON_CS_IS_MINI;

// The sixth field counts rows from 0 and is not the number in the name: PELMOTH PCON 4 carries 3,
// the index hwGetResetLogPconIndex returns for this card.
const tPconDeviceInfo kCard27[] = {
    {"PELMOTH PCON 0", "located on IOCTL", 1, 1 | kMini, 6, 0, regHandle(5)},
    {"PELMOTH PCON 1", "located on IOCTL", 1, 2 | kMini, 6, 1, regHandle(6)},
    {"PELMOTH PCON 2", "located on IOCTL", 1, 3 | kMini, 6, 2, regHandle(7)},
    {"PELMOTH PCON 4", "located on QZCTL", 0, 2 | kMini, 6, 3, regHandle(19)},
};
// Names skip a number here as well: GRANVIK PCON 3 has index 2.
const tPconDeviceInfo kCard32[] = {
    {"GRANVIK PCON 0", "located on IOCTL", 1, 1 | kMini, 6, 0, regHandle(5)},
    {"GRANVIK PCON 1", "located on QZCTL", 0, 2 | kMini, 6, 1, regHandle(19)},
    {"GRANVIK PCON 3", "located on IOCTL", 1, 4 | kMini, 6, 2, regHandle(8)},
};
// The only table that mixes rows with and without the kMini flag.
const tPconDeviceInfo kCard60[] = {
    {"TOLMERE PCON 0", "located on IOCTL", 1, 1, 6, 0, regHandle(5)},
    {"TOLMERE PCON 1", "located on IOCTL", 1, 2, 6, 1, regHandle(6)},
    {"TOLMERE PCON 4", "located on QZCTL", 0, 2 | kMini, 6, 2, regHandle(19)},
};

// Rails by first and last channel and the first channel's nominal voltage,
// in rail-number order; one entry per row of the device tables above.
const PconSpec kPelmoth[] = {
    {16, {{"V2CQ1_VDDC", 0, 15, 800}}, {}},
    {16,
     {{"V2CQ1_SRD_0V75", 0, 2, 769},
      {"V2CQ1_SRD_PLL0V75", 3, 3, 769},
      {"V2CQ1_SRD_1V2", 4, 4, 1220},
      {"V2CQ1_HBM0_VDD1V2", 5, 5, 1200},
      {"V2CQ1_HBM1_VDD1V2", 6, 6, 1200},
      {"V2CQ1_VDD3V3", 7, 7, 3300},
      {"V2CQ2_SRD_0V75", 8, 10, 769},
      {"V2CQ2_SRD_PLL0V75", 11, 11, 769},
      {"V2CQ2_SRD_1V2", 12, 12, 1220},
      {"V2CQ2_HBM0_VDD1V2", 13, 13, 1200},
      {"V2CQ2_HBM1_VDD1V2", 14, 14, 1200},
      {"V2CQ2_VDD3V3", 15, 15, 3300}},
     {}},
    {16, {{"V2CQ2_VDDC", 0, 15, 800}}, {}},
    {16,
     {{"OPT_G1_VDD", 0, 2, 3330},
      {"OPT_G2_VDD", 3, 5, 3330},
      {"OPT_G3_VDD", 6, 8, 3330},
      {"VDD5_0", 9, 9, 5000},
      {"VDD1_0", 10, 10, 1000},
      {"VDD1_8", 11, 11, 1800},
      {"VDD3_3", 12, 12, 3300},
      {"VDD3_3_S5", 13, 13, 3300},
      {"VDD1_8_S5", 14, 14, 1800},
      {"CPU_VDD_DDR", 15, 15, 1210}},
     {}},
};
// On the second PCON no rail covers channel 8, so it is listed as unused and the next rail starts
// at channel 9. Rail numbers stay consecutive: VDD5_0 is number 6, counted from 0.
const PconSpec kGranvik[] = {
    {16, {{"V2CQ1_VDDC", 0, 15, 800}}, {}},
    {16,
     {{"V2CQ1_SRD_0V75", 0, 2, 770},
      {"V2CQ1_SRD_PLL0V75", 3, 3, 770},
      {"V2CQ1_SRD_1V2", 4, 4, 1200},
      {"V2CQ1_HBM0_VDD1V2", 5, 5, 1200},
      {"V2CQ1_HBM1_VDD1V2", 6, 6, 1200},
      {"V2CQ1_VDD3_3", 7, 7, 3300},
      {"VDD5_0", 9, 9, 5000},
      {"VDD1_0", 10, 10, 1000},
      {"VDD1_8", 11, 11, 1800},
      {"VDD3_3", 12, 12, 3300},
      {"VDD3_3_S5", 13, 13, 3300},
      {"VDD1_8_S5", 14, 14, 1800},
      {"CPU_VDD_DDR", 15, 15, 1210}},
     {8}},
    {16,
     {{"OPT_QSFP28_VDD", 0, 2, 3325},
      {"OPT_QSFPDD_VDD", 3, 6, 3325},
      {"PHY_G1_AVDD0P8", 7, 8, 800},
      {"PHY_G2_AVDD0P8", 9, 10, 800},
      {"PHY_G1_DVDD0P8", 11, 12, 800},
      {"PHY_G2_DVDD0P8", 13, 14, 800},
      {"PHY_AVDD1P0", 15, 15, 1000}},
     {}},
};
// The rails cover each PCON's channels without a gap (0 to 34, 0 to 30 and 0 to 6), so the unused
// lists are empty.
const PconSpec kTolmere[] = {
    {35,
     {{"D0_VDDC", 0, 17, 750},
      {"D0_NIF_TRVDD0P75", 18, 19, 750},
      {"D0_NIF_TRVDD0P9", 20, 21, 900},
      {"D0_HBM_VDD1P2", 22, 23, 1200},
      {"D0_VDDO_1P8", 24, 24, 1800},
      {"PB_VDD", 25, 27, 850},
      {"NIF_PVDD_1V15", 28, 28, 1150},
      {"OPT_G3_VDD_3V3", 29, 31, 3300},
      {"OPT_G4_VDD_3V3", 32, 34, 3300}},
     {}},
    {31,
     {{"D1_VDDC", 0, 17, 750},
      {"D1_NIF_TRVDD0P75", 18, 19, 750},
      {"D1_NIF_TRVDD0P9", 20, 21, 900},
      {"D1_HBM_VDD1P2", 22, 23, 1200},
      {"OPT_G1_VDD_3V3", 24, 26, 3300},
      {"OPT_G2_VDD_3V3", 27, 29, 3300},
      {"D1_VDDO_1P8", 30, 30, 1800}},
     {}},
    {7,
     {{"CPU_VDD_DDR", 0, 0, 1200},
      {"VDD1_0", 1, 1, 1000},
      {"VDD1_8", 2, 2, 1800},
      {"VDD1_8_S5", 3, 3, 1800},
      {"VDD3_3", 4, 4, 3300},
      {"VDD3_3_S5", 5, 5, 3300},
      {"VDD5_0", 6, 6, 5000}},
     {}},
};

// The expanded channel and rail rows; stable addresses for the program's life.
struct Expanded {
    // Indexed by channel number, while rails is indexed by rail number.
    std::vector<tPconChannelInfo> channels;
    std::vector<tPconRailEntry> rails;
};

// Owns the generated channel names. Appending to a deque does not move its elements, so c_str()
// pointers already stored in the channel rows stay valid; a vector could relocate the strings and
// leave them dangling.
std::deque<std::string>& channelNames() {
    static std::deque<std::string> names;
    return names;
}

// A rail on channels 0 to 2 with 769 mV gives channel 0 the suffix _P1, the values 769 and 1, and
// 255 as last field. Channels 1 and 2 become _P2 and _P3 with 65535, 0 and the rail's first
// channel, 0.
Expanded expand(const PconSpec& spec) {
    Expanded out;
    // Every channel starts without a name, so one that no rail covers is skipped by the reset
    // analysis.
    out.channels.assign(spec.channelCount, tPconChannelInfo{nullptr, 65535, 0, 255});
    for (const auto& rail : spec.rails) {
        out.rails.push_back({rail.name, rail.first, 0});
        for (unsigned ch = rail.first; ch <= rail.last; ++ch) {
            channelNames().push_back(std::string(rail.name) + "_P" + std::to_string(ch - rail.first + 1));
            const bool first = ch == rail.first;
            out.channels[ch] = {channelNames().back().c_str(), first ? rail.nominalMv : uint16_t(65535),
                                uint8_t(first ? 1 : 0), uint8_t(first ? 255 : rail.first)};
        }
    }
    // Differs from the default row in the third field only, which is 1 as on a rail's first
    // channel.
    for (uint8_t ch : spec.unused) out.channels[ch] = {nullptr, 65535, 1, 255};
    return out;
}

// Element i of pcons belongs to row i of devices.
struct CardTables {
    const tPconDeviceInfo* devices;
    int count;
    std::vector<Expanded> pcons;
};

// Both arrays share N, so a card whose device table and rail list differ in length does not
// compile.
template <size_t N>
CardTables build(const tPconDeviceInfo (&devices)[N], const PconSpec (&specs)[N]) {
    CardTables card{devices, static_cast<int>(N), {}};
    for (const auto& spec : specs) card.pcons.push_back(expand(spec));
    return card;
}

// The first call builds the tables of all three cards, whichever card is asked for. They are const
// statics, so the pointers handed out later stay valid.
const CardTables* cardTables(tHwCardType card) {
    static const CardTables card27 = build(kCard27, kPelmoth);
    static const CardTables card32 = build(kCard32, kGranvik);
    static const CardTables card60 = build(kCard60, kTolmere);
    switch (card) {
        case HW_CARD_Y8C:
            return &card27;
        case HW_CARD_Y7C:
            return &card32;
        case HW_CARD_Y9:
            return &card60;
        default:
            return nullptr;
    }
}

}  // namespace

// Writes through table in either case, so it must not be null.
int pconCardTable(tHwCardType card, const tPconDeviceInfo** table) {
    const CardTables* tables = cardTables(card);
    *table = tables ? tables->devices : nullptr;
    return tables ? tables->count : 0;
}

tPconRailInfo pconRowRails(tHwCardType card, int row) {
    const CardTables* tables = cardTables(card);
    // row is a position in the device table. The check comes before the cast to size_t, which
    // would turn a negative row into a huge index.
    if (!tables || row < 0 || row >= tables->count) return {};
    const Expanded& e = tables->pcons[static_cast<size_t>(row)];
    // The counts fit in a uint8_t because the largest PCON has 35 channels.
    return {e.channels.data(), e.rails.data(), static_cast<uint8_t>(e.channels.size()),
            static_cast<uint8_t>(e.rails.size())};
}

}  // namespace kavnos::platform::bsp
