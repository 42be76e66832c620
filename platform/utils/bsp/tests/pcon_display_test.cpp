// The tables people read, against golden files, over a preset register set.
#include "bsp/hw_pcon.h"
#include "pcon_fixture.h"

#include <gtest/gtest.h>

namespace kavnos::platform::bsp {
namespace {

using test::captureStdout;

void expectGolden(const std::string& name, const std::string& text) {
    const std::string path = std::string(BSP_GOLDEN_DIR) + "/" + name;
    EXPECT_EQ(text, test::readFile(path)) << "golden file " << path;
}

// A text builder's result beside the printing form's output: the messages
// printed on the way (the divisor fault) left out of both.
const std::string kDivisorMessage = "channel 0: current_multiplier_reg divisor is 0 (0x0300), current unknown\n";

std::string withoutMessages(std::string text) {
    for (size_t at; (at = text.find(kDivisorMessage)) != std::string::npos;) text.erase(at, kDivisorMessage.size());
    return text;
}

template <typename Fn>
std::string textOf(Fn fn) {
    std::string text;
    captureStdout([&] { text = fn(); });
    return text;
}

// Card 60 as preset, with a few faults: TOLMERE PCON 4 channel 0 has a
// divisor of 0, PCON 1 loses misc_reg at channel 20 and PCON 0's IMBV
// register is unreadable.
class Displays : public ::testing::Test {
protected:
    void SetUp() override {
        m_board.set(2, 0, PCON_CURRENT_MULTIPLIER, 0x0300);
        m_board.set(2, 6, PCON_MEASURED_VOLT, 0x3FF);
        m_board.set(2, 4, PCON_MEASURED_VOLT, 0x3FF);
        m_board.remove(1, 20, PCON_MISC);
        m_board.setDevice(0, PCON_IMB_VOLT_VALUE, "0xbadbad");
    }
    test::PconBoard m_board{60};
    const tHwCardHandle m_handle = hwMakeCardHandle(60);
};

TEST_F(Displays, Channels) {
    expectGolden("card60_channels.txt", captureStdout([&] { hwPconShowChannels(m_handle); }));
}

TEST_F(Displays, DeviceInfoWithRails) {
    const std::string shown = captureStdout([&] { hwPconShowDeviceInfo(m_handle, true); });
    expectGolden("card60_device_info.txt", shown);
    EXPECT_EQ(textOf([&] { return hwPconDeviceInfoText(m_handle, true); }), withoutMessages(shown));
    EXPECT_NE(shown.find("*ERR*"), std::string::npos);
}

TEST_F(Displays, RailTables) {
    const std::string shown = captureStdout([&] { hwPconShowRailTables(m_handle); });
    expectGolden("card60_rail_tables.txt", shown);
    EXPECT_EQ(textOf([&] { return hwPconAllRailTablesText(m_handle); }), withoutMessages(shown));
    EXPECT_EQ(hwPconRailTableText(m_handle, tPconRegHandle{{5}}, 3, {}),
              "\nDevice Index 3, Number of Rails 0: \n" + shown.substr(shown.find("RAIL NUM"), 2 * 142) +
                  "Could not get pcon device config for Card with card_type=60 index 3");
}

TEST_F(Displays, Measurements) {
    const std::string shown = captureStdout([&] {
        hwPconShowVoltages(m_handle, 2, 42, false);
        hwPconShowCurrents(m_handle, 2, 42, false);
        hwPconShowCurrents(m_handle, 0, 17, false);
        hwPconShowVoltages(m_handle, 0, 17, false);  // a slave phase: not measured
        hwPconShowVoltages(m_handle, 7, 42, false);
    });
    expectGolden("card60_measurements.txt", shown);
}

TEST(DisplaysCard32, ChannelsSkipTheUnusedOne) {
    test::PconBoard board(32);
    const std::string shown = captureStdout([] { hwPconShowChannels(hwMakeCardHandle(32)); });
    expectGolden("card32_channels.txt", shown);
    EXPECT_EQ(shown.find("19   08"), std::string::npos);
    EXPECT_NE(shown.find("19   09"), std::string::npos);
}

}  // namespace
}  // namespace kavnos::platform::bsp
