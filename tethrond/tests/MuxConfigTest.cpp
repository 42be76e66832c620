// Configuration records: defaults, read-through of daemon-wide values and
// the saturating duration product.
#include <gtest/gtest.h>

#include <limits>

#include "common/MuxConfig.h"
#include "common/MuxPortConfig.h"

namespace {

using common::MuxConfig;
using common::MuxPortConfig;

// No setter runs before these reads, so they pin what applies when nothing is configured, for
// example an IPv4 timeout of 100 msec against 1000 msec for IPv6.
TEST(MuxConfig, Defaults) {
    MuxConfig c;
    EXPECT_EQ(c.getThreadCount(), 5);
    EXPECT_EQ(c.getTimeoutIpv4_msec(), 100u);
    EXPECT_EQ(c.getTimeoutIpv6_msec(), 1000u);
    EXPECT_EQ(c.getPositiveSignalCount(), 1u);
    EXPECT_EQ(c.getNegativeSignalCount(), 3u);
    EXPECT_EQ(c.getPckLossCountUpdateInterval(), 300u);
    EXPECT_EQ(c.getSuspendTimeout_msec(), 500u);
    EXPECT_EQ(c.getMuxStateConfirmCount(), 1u);
    EXPECT_EQ(c.getLinkStateConfirmCount(), 1u);
    EXPECT_TRUE(c.getOscillationEnabled());
    EXPECT_EQ(c.getOscillationInterval_sec(), 300u);
    EXPECT_FALSE(c.getMeasureSwitchoverOverhead());
    EXPECT_EQ(c.getDecreasedProbeInterval_msec(), 10u);
    EXPECT_EQ(c.getWarmRestartReconciliationTimeout_sec(), 10u);
    EXPECT_FALSE(c.getDefaultRouteFeatureEnabled());
    EXPECT_TRUE(c.getUseWellKnownMac());
    EXPECT_FALSE(c.getSrcMacIsTorMac());
    EXPECT_EQ(c.getTorMacAddress(), common::MacAddress{});
    EXPECT_EQ(c.getVlanMacAddress(), common::MacAddress{});
    EXPECT_EQ(c.getLoopbackIpv4Address().to_string(), "10.212.64.0");
}

// Uses values at the edges, such as an interval of 0 and a broadcast MAC, to show that the setters
// neither clamp nor reject them.
TEST(MuxConfig, SettersStoreValuesUnchanged) {
    MuxConfig c;
    c.setPckLossCountUpdateInterval(1);  // range rules belong to the caller
    c.setOscillationInterval_sec(0);
    const common::MacAddress mac = {0x02, 0x00, 0xff, 0x10, 0x80, 0x01};
    c.setTorMacAddress(mac);
    c.setVlanMacAddress({0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    c.setLoopbackIpv4Address(boost::asio::ip::make_address("192.0.2.1"));
    EXPECT_EQ(c.getPckLossCountUpdateInterval(), 1u);
    EXPECT_EQ(c.getOscillationInterval_sec(), 0u);
    EXPECT_EQ(c.getTorMacAddress(), mac);
    // The extra parentheses keep the commas of the braced list from being read as macro argument
    // separators.
    EXPECT_EQ(c.getVlanMacAddress(), (common::MacAddress{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(c.getLoopbackIpv4Address().to_string(), "192.0.2.1");
}

TEST(MuxPortConfig, InitialValuesAndReadThrough) {
    // Declared before port and so destroyed after it, which matters because port keeps referring
    // to c instead of copying it.
    MuxConfig c;
    MuxPortConfig port(c, "Ethernet36", 36, MuxPortConfig::ActiveActive);
    EXPECT_EQ(port.getPortName(), "Ethernet36");
    EXPECT_EQ(port.getServerId(), 36);
    EXPECT_EQ(port.getMode(), MuxPortConfig::Manual);
    EXPECT_EQ(port.getPortCableType(), MuxPortConfig::ActiveActive);
    EXPECT_EQ(port.getLinkProberType(), MuxPortConfig::Software);
    EXPECT_EQ(port.getBladeIpv4Address().to_string(), "0.0.0.0");
    EXPECT_TRUE(port.getBladeIpv4Address().is_v4());
    EXPECT_EQ(port.getBladeMacAddress(), common::MacAddress{});
    EXPECT_EQ(port.getWellKnownMacAddress(), common::MacAddress{});
    EXPECT_EQ(port.getLearntServerMacAddress(), common::MacAddress{});
    EXPECT_EQ(port.getAdminForwardingStateSyncUpInterval_msec(), 10000u);
    // Comparing addresses, not contents, proves that the port holds the caller's own MuxConfig; a
    // copy with equal values would fail.
    EXPECT_EQ(&port.getMuxConfig(), &c);

    // Changed after the port exists: the port sees the new values.
    c.setTimeoutIpv4_msec(250);
    c.setNegativeSignalCount(7);
    c.setSrcMacIsTorMac(true);
    c.setLoopbackIpv4Address(boost::asio::ip::make_address("198.51.100.7"));
    // The 250 comes through the port although only c was changed; a getter that cached its value
    // when the port was built would still give 100 here.
    EXPECT_EQ(port.getTimeoutIpv4_msec(), 250u);
    EXPECT_EQ(port.getNegativeSignalCount(), 7u);
    EXPECT_TRUE(port.getSrcMacIsTorMac());
    EXPECT_EQ(port.getLoopbackIpv4Address().to_string(), "198.51.100.7");

    port.setMode(MuxPortConfig::Detach);
    port.setLinkProberType(MuxPortConfig::Hardware);
    port.setBladeIpv4Address(boost::asio::ip::make_address("203.0.113.9"));
    EXPECT_EQ(port.getMode(), MuxPortConfig::Detach);
    EXPECT_EQ(port.getLinkProberType(), MuxPortConfig::Hardware);
    EXPECT_EQ(port.getBladeIpv4Address().to_string(), "203.0.113.9");
}

// The cases sit around the 32-bit limit. 65536 * 65536 is 2^32, one more than max, and would wrap
// to 0 if multiplied in 32 bits; 65535 * 65537 is exactly max and needs no clamping; 2 *
// 2147483647 is 4294967294, one below max, and must come back unchanged.
TEST(MuxConfig, DurationProductSaturates) {
    struct Case {
        uint32_t a, b, product;
    };
    const uint32_t max = std::numeric_limits<uint32_t>::max();
    for (auto c : {Case{100, 3, 300}, Case{0, max, 0}, Case{1, max, max}, Case{65536, 65536, max}, Case{max, max, max},
                   Case{65535, 65537, max}, Case{2, 2147483647u, 4294967294u}}) {
        // The operands are streamed so that a failure names its case, since the loop sets no
        // trace.
        EXPECT_EQ(common::saturatingProduct(c.a, c.b), c.product) << c.a << " * " << c.b;
    }
}

}  // namespace
