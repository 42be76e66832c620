// The transceiver monitor through the SDK stand-in: a new module bounces an
// administratively up port and the SDK sets it up again with the module's
// settings, transmitter lanes follow pre-init and port down, and a port the
// operator shut down stays down.
#include <gtest/gtest.h>

#include <thread>

#include "hw_fixture.h"

using namespace serdes_hw_test;

namespace {

const int kBus1 = 11;  // front-panel port 1: Ethernet0 to Ethernet7

std::string opticsCell(int, int lane, const std::string&) { return std::to_string(lane + 1); }

// Status is written last: a monitor already polling then finds type, connector and speed in place
// when it sees the module present.
void setOptics(Redis6379& r, const std::string& name, const std::string& type, const std::string& speed) {
    r.hset(0, "PORT_TABLE:" + name, "speed", speed);
    r.hset(6, "TRANSCEIVER_INFO|" + name, "type", type);
    r.hset(6, "TRANSCEIVER_INFO|" + name, "cable_length", "0");
    r.hset(6, "TRANSCEIVER_INFO|" + name, "specification_compliance", "sm_media_interface");
    r.hset(6, "TRANSCEIVER_INFO|" + name, "connector", "LC");
    r.hset(6, "TRANSCEIVER_STATUS|" + name, "status", "1");
}

// A status read of the port that the monitor began after this call.
bool swept(const RedisMonitor& m, const std::string& port) {
    // MONITOR prints arguments in quotes, so the closing quote in the text keeps Ethernet2 from
    // matching Ethernet20.
    return m.waitTwoMore("\"HGET\" \"TRANSCEIVER_STATUS|" + port + "\"");
}

// Polls for at least 5 seconds (1000 times 5 ms) before giving up, for writes that the monitor
// thread makes in its own time.
bool waitByte(int bus, int page, int offset, int value) {
    for (int i = 0; i < 1000; i++) {
        if (eepromByte(bus, page, offset) == value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class Monitor : public HwTest {
protected:
    // Both files hold rows for port 0 only, with lane + 1 in the cells, so lanes 0 to 3 read back
    // as 1 2 3 4.
    void SetUp() override {
        HwTest::SetUp();
        writeSettings("optics100.csv",
                      serdesCsv("OPTICS", "GENERIC", "25G/100G", "NRZ", {"TX_EQ_PRE1", "FEC"}, opticsCell, {0}));
        writeSettings("optics400.csv",
                      serdesCsv("OPTICS", "GENERIC", "50G/400G", "PAM4", {"TX_EQ_PRE1", "FEC"}, opticsCell, {0}));
    }
};

TEST_F(Monitor, InsertedModuleBouncesThePortIntoItsSettings) {
    redis().hset(4, "PORT|Ethernet0", "admin_status", "up");
    redis().hset(0, "PORT_TABLE:Ethernet0", "speed", "100000");
    StubRun stub("port Ethernet0 31 0 4 100000 1 pre_init,init\nfollow\n");
    ASSERT_TRUE(stub.waitOut("ready")) << stub.err();
    EXPECT_NE(stub.out().find("pre_init Ethernet0 none"), std::string::npos);

    // Byte 86 of an SFF-8636 module disables transmitters, one bit per lane; 0x0f starts with all
    // four off.
    qsfpImage(17, 0x00, 0).set(0, 86, 0x0f).write(kBus1);
    setOptics(redis(), "Ethernet0", "QSFP28 or later", "100000");
    ASSERT_TRUE(stub.waitErr("Port 0 from"));
    ASSERT_TRUE(stub.waitOut("pre_init Ethernet0 count=1")) << stub.out() << stub.err();
    EXPECT_EQ(lastList(stub.out(), "Ethernet0").find(43)->second, "i8_list 1 2 3 4");
    EXPECT_NE(stub.out().find("port_down Ethernet0 rc=0"), std::string::npos);
    std::string err = stub.err();
    // The five spaces are four empty fields (vendor, cable, speed, encoding): no module was known
    // before.
    EXPECT_NE(err.find("Port 0 from     to GENERIC OPTICS 25G/100G NRZ."), std::string::npos) << err;
    size_t down = err.find("-n 4 HSET PORT|Ethernet0 admin_status down");
    size_t up = err.find("-n 4 HSET PORT|Ethernet0 admin_status up");
    ASSERT_NE(down, std::string::npos);
    ASSERT_NE(up, std::string::npos);
    EXPECT_LT(down, up);
    EXPECT_EQ(redis().hget(4, "PORT|Ethernet0", "admin_status"), "up");
    // Polled, because none of the lines awaited above proves that the laser write has already
    // happened.
    EXPECT_TRUE(waitByte(kBus1, 0, 86, 0x00));
}

TEST_F(Monitor, QsfpTransmitterLanesFollowPreInitDownAndReinsertion) {
    redis().hset(4, "PORT|Ethernet2", "admin_status", "up");
    qsfpImage(17, 0x00, 0).set(0, 86, 0x0f).write(kBus1);
    setOptics(redis(), "Ethernet2", "QSFP28 or later", "50000");
    StubRun stub("port Ethernet2 31 2 2 50000 1 pre_init,init\nfollow\n");
    ASSERT_TRUE(stub.waitOut("ready")) << stub.err();
    // The port has lanes 2 and 3, mask 0x0c, so 0x0f becomes 0x03 and the other lanes' bits stay.
    // It is read without waiting: the write belongs to pre-init, which is over at "ready".
    EXPECT_EQ(eepromByte(kBus1, 0, 86), 0x03);
    EXPECT_NE(stub.err().find("Set TX Laser Enable From 0x0F To 0x03 For Port 2 With 2 Lanes"), std::string::npos);
    ASSERT_TRUE(stub.waitErr("Port 2 insert the same transceiver GENERIC OPTICS 25G/100G NRZ."));

    redis().hset(4, "PORT|Ethernet2", "admin_status", "down");
    ASSERT_TRUE(stub.waitOut("port_down Ethernet2 rc=0"));
    // Port down sets the same two bits again: 0x03 | 0x0c = 0x0f.
    EXPECT_EQ(eepromByte(kBus1, 0, 86), 0x0f);
    EXPECT_NE(stub.err().find("Set TX Laser Disable From 0x03 To 0x0F For Port 2  With 2 Lanes"), std::string::npos);

    redis().hset(4, "PORT|Ethernet2", "admin_status", "up");
    ASSERT_TRUE(stub.waitOut("pre_init Ethernet2 count", 2));
    EXPECT_EQ(eepromByte(kBus1, 0, 86), 0x03);

    // Out and back in, same kind, lasers off: enabled again, no bounce.
    RedisMonitor stream;
    redis().hset(6, "TRANSCEIVER_STATUS|Ethernet2", "status", "0");
    // The monitor has to read status 0 before it turns back to 1, or the removal would go
    // unnoticed and no second insertion would be logged.
    ASSERT_TRUE(swept(stream, "Ethernet2"));
    qsfpImage(17, 0x00, 0).set(0, 86, 0x0f).write(kBus1);
    redis().hset(6, "TRANSCEIVER_STATUS|Ethernet2", "status", "1");
    ASSERT_TRUE(stub.waitErr("Port 2 insert the same transceiver", 2));
    EXPECT_TRUE(waitByte(kBus1, 0, 86, 0x03));
    // The one port down is the operator's from above. The test's own HSETs do not pass through the
    // library, so a bounce would be the only source of such a line in its log.
    EXPECT_EQ(countOf(stub.out(), "port_down Ethernet2"), 1);
    EXPECT_EQ(stub.err().find("HSET PORT|Ethernet2"), std::string::npos);
    EXPECT_EQ(redis().hget(4, "PORT|Ethernet2", "admin_status"), "up");
}

TEST_F(Monitor, QsfpDdTransmitterChangeIsOnlyLogged) {
    // Application code in the high four bits, first lane from bit 1 up: sel(1, 0) is 0x10. Code 1
    // is given 8 host and 8 media lanes (0x88).
    auto sel = [](int code, int start) { return code << 4 | start << 1; };
    cmisOpticsImage(std::vector<int>(8, sel(1, 0)), {{1, 0x88}}, 0xff).write(kBus1);
    setOptics(redis(), "Ethernet0", kQsfpDdType, "400000");
    StubRun stub("port Ethernet0 31 0 8 400000 1 pre_init,init,port_down\n");
    ASSERT_EQ(stub.wait(), 0) << stub.err();
    std::string err = stub.err();
    EXPECT_NE(err.find("Skip: Set TX Laser Enable From 0xFF To 0x00 For Port 0 With 8 Lanes"), std::string::npos)
        << err;
    EXPECT_NE(err.find("media_lane_mask=0xff For Port 0"), std::string::npos);
    // A "Skip:" line also contains the shorter text, so equal counts mean that no laser change was
    // logged without being skipped.
    EXPECT_EQ(countOf(err, "Set TX Laser"), countOf(err, "Skip: Set TX Laser"));
    EXPECT_EQ(err.find("Set (Ethernet0)"), std::string::npos);
    EXPECT_EQ(eepromByte(kBus1, 0x10, 130), 0xff);
}

TEST_F(Monitor, PortTheOperatorShutStaysDownForANewModule) {
    redis().hset(4, "PORT|Ethernet0", "admin_status", "up");
    redis().hset(0, "PORT_TABLE:Ethernet0", "speed", "100000");
    StubRun stub("port Ethernet0 31 0 4 100000 1 pre_init,init\nfollow\n");
    ASSERT_TRUE(stub.waitOut("ready")) << stub.err();
    redis().hset(4, "PORT|Ethernet0", "admin_status", "down");
    ASSERT_TRUE(stub.waitOut("port_down Ethernet0 rc=0"));

    qsfpImage(17, 0x00, 0).write(kBus1);
    setOptics(redis(), "Ethernet0", "QSFP28 or later", "100000");
    RedisMonitor stream;
    ASSERT_TRUE(stub.waitErr("Port 0 from"));
    // One more complete look after the change was logged gives a wrong bounce time to show before
    // its absence is checked.
    ASSERT_TRUE(swept(stream, "Ethernet0"));
    EXPECT_EQ(redis().hget(4, "PORT|Ethernet0", "admin_status"), "down");
    EXPECT_EQ(countOf(stub.out(), "pre_init Ethernet0"), 1);
    EXPECT_EQ(stub.err().find("HSET PORT|Ethernet0"), std::string::npos);
}

// Ethernet1 is a prefix of Ethernet16 and had no pre-init. A prefix match would find Ethernet16
// and turn its lasers off, so byte 86 must remain 0x00 as pre-init left it.
TEST_F(Monitor, PortDownMatchesTheWholeName) {
    // Ethernet16 is front-panel port 3 (serdes group 29), its cage on bus 12.
    qsfpImage(17, 0x00, 0).set(0, 86, 0x0f).write(12);
    setOptics(redis(), "Ethernet16", "QSFP28 or later", "100000");
    StubRun stub(
        "port Ethernet16 29 0 4 100000 1 pre_init,init\n"
        "port Ethernet1 31 1 1 25000 1 port_down\n");
    ASSERT_EQ(stub.wait(), 0) << stub.err();
    EXPECT_NE(stub.out().find("port_down Ethernet1 rc=10"), std::string::npos) << stub.out();
    EXPECT_NE(stub.err().find("Invalid Port Ethernet1"), std::string::npos);
    EXPECT_EQ(eepromByte(12, 0, 86), 0x00);
}

}  // namespace
