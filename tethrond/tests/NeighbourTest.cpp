// Server MACs learnt from the kernel's neighbour table: the database thread
// runs inside a namespace of its own and the neighbours are set with ip.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <linux/rtnetlink.h>
#include <netlink/route/neighbour.h>
#include <sys/socket.h>

#include <zuvex/testing/netns.h>
#include <zuvex/testing/redis_fixture.h>

#include "LogCapture.h"
#include "ManagerStop.h"
#include "MuxManager.h"
#include "NetMsgInterface.h"
#include "RecordingLinkManager.h"
#include "common/MuxLogger.h"

namespace {

using zuvex::testing::RedisServer;

// Kernel neighbour entries are turned into MAC notifications on recording link managers, and the
// tests compare what each port received. SetUp builds a namespace pair joined by a veth and writes
// three ports with their server addresses to CONFIG_DB, which has to happen before start() because
// the manager reads them while it starts. After that, neigh() changes the table inside the ToR
// namespace, or a test calls a listener of its own directly. Delivery happens on another thread,
// so results are polled for through waitFor() and macsOf() and never read straight after a change.
class NeighbourTest : public zuvex::testing::RedisTest {
protected:
    void SetUp() override {
        RedisTest::SetUp();
        // The tests count single log records, so the level must let even trace records through to
        // mLog.
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
        mTor = mNs.add("tor");
        mServer = mNs.add("srv");
        mNs.veth(mTor, "Ethernet0", "192.0.2.1/24", mServer, "eth0", "192.0.2.2/24");
        // With nodad the address is usable at once; otherwise it stays tentative while the kernel
        // looks for duplicates.
        mNs.exec(mTor, {"ip", "-6", "addr", "add", "2001:db8::1/64", "dev", "Ethernet0", "nodad"});
        config({"DEVICE_METADATA|localhost", "mac", "00:aa:bb:cc:dd:ee"});
        config({"VLAN|Vlan1000", "mac", "00:aa:bb:cc:dd:10"});
        config({"MUX_CABLE|Ethernet0", "cable_type", "active-standby", "server_ipv4", "192.0.2.2/32"});
        config({"MUX_CABLE|Ethernet4", "cable_type", "active-standby", "server_ipv4", "192.0.2.4/32"});
        // Ethernet4 and Ethernet8 have no interface in the namespace. Their neighbours are set on
        // Ethernet0 too, because a port is matched by its server address and not by the device the
        // neighbour was seen on.
        config({"MUX_CABLE|Ethernet8", "cable_type", "active-standby", "server_ipv4", "2001:db8::2/128"});
    }
    void TearDown() override {
        // The manager goes first, while the redis server its database thread talks to is still
        // running.
        tethrond_test::stopManager(mManager);
        RedisTest::TearDown();
    }

    // Takes the key first and then field and value in turn; HSET is put in front to complete the
    // command.
    void config(std::vector<std::string> args) {
        args.insert(args.begin(), "HSET");
        redis().cli(RedisServer::dbIndex("CONFIG_DB"), args);
    }
    void neigh(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"ip", "neigh"};
        argv.insert(argv.end(), args.begin(), args.end());
        mNs.exec(mTor, argv);
    }

    // The database thread, and the neighbour socket it opens, in the ToR namespace.
    void start() {
        mManager = std::make_unique<mux::MuxManager>();
        mManager->setLinkManagerFactory(mRecorders.factory<mux::MuxPort>());
        {
            // A new thread inherits the network namespace of the thread that creates it, so
            // initialize() must run while this guard is alive. The block keeps the test thread in
            // there no longer than that.
            zuvex::testing::NetnsEnter enter(mTor);
            mManager->initialize(false, false);
        }
        ASSERT_TRUE(waitFor([&] { return mLog.count("Reading SoC IP addresses") == 1; }));
    }

    // Polls for about five seconds (1000 rounds of 5 ms), with one more look after the last sleep.
    // It returns early on success, so the limit costs time only when a test fails.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The MACs a port's link manager was given, as the recorder prints them.
    std::vector<std::string> macsOf(const std::string& port, size_t count) {
        // Waits for at least count calls but returns whatever has been recorded, so comparing with
        // an exact list also catches a call too many.
        EXPECT_TRUE(waitFor([&] {
            return mRecorders.callsOf(port, "handleGetServerMacAddressNotification").size() >= count;
        })) << port;
        std::vector<std::string> macs;
        for (const auto& call : mRecorders.callsOf(port, "handleGetServerMacAddressNotification")) {
            macs.push_back(call.detail);
        }
        return macs;
    }

    zuvex::testing::NetnsSet mNs;
    std::string mTor;
    std::string mServer;
    tethrond_test::LogCapture mLog;
    tethrond_test::RecordingFactory mRecorders;
    // Declared last and so destroyed first, while the recorders and the log capture it uses still
    // exist.
    std::unique_ptr<mux::MuxManager> mManager;
};

// The recorder prints each byte in decimal with a dot after it: 0x11 is 17, 0x22 is 34, and 0x55
// at the end is 85.
const std::string kMac1 = "0.17.34.51.68.85.";   // 00:11:22:33:44:55
const std::string kMac2 = "0.17.34.51.68.102.";  // 00:11:22:33:44:66
const std::string kMac3 = "2.0.0.0.0.1.";        // 02:00:00:00:00:01

TEST_F(NeighbourTest, ServerMacsReachTheirPorts) {
    // Known before the daemon starts: comes with the dump.
    neigh({"replace", "192.0.2.4", "lladdr", "02:00:00:00:00:01", "dev", "Ethernet0"});
    start();
    EXPECT_EQ(macsOf("Ethernet4", 1), std::vector<std::string>{kMac3});

    neigh({"replace", "192.0.2.2", "lladdr", "00:11:22:33:44:55", "dev", "Ethernet0"});
    EXPECT_EQ(macsOf("Ethernet0", 1), std::vector<std::string>{kMac1});

    // The IPv6 server address matches only its own entry.
    neigh({"replace", "2001:db8::2", "lladdr", "00:11:22:33:44:66", "dev", "Ethernet0"});
    EXPECT_EQ(macsOf("Ethernet8", 1), std::vector<std::string>{kMac2});
    // The counts are still one each, so neither the IPv6 neighbour nor the other port's IPv4
    // neighbour was told to these ports as well.
    EXPECT_EQ(mRecorders.callsOf("Ethernet0", "handleGetServerMacAddressNotification").size(), 1u);
    EXPECT_EQ(mRecorders.callsOf("Ethernet4", "handleGetServerMacAddressNotification").size(), 1u);
}

TEST_F(NeighbourTest, NeighboursOfNoServer) {
    start();
    mLog.clear();
    neigh({"replace", "192.0.2.9", "lladdr", "00:11:22:33:44:55", "dev", "Ethernet0"});
    neigh({"replace", "2001:db8::9", "lladdr", "00:11:22:33:44:55", "dev", "Ethernet0"});
    // This neighbour belongs to Ethernet4 and serves as a marker: once its MAC has arrived, the
    // two entries set before it have been handled.
    neigh({"replace", "192.0.2.4", "lladdr", "02:00:00:00:00:01", "dev", "Ethernet0"});
    macsOf("Ethernet4", 1);
    std::vector<std::string> lines;
    for (const auto& r : mLog.records()) {
        if (r.message.find("192.0.2.9") != std::string::npos || r.message.find("2001:db8::9") != std::string::npos) {
            lines.push_back(r.message);
        }
    }
    // Two records for each unmatched address: one from the listener with interface, IP and MAC,
    // then one from the hand-over with the server IP. The address is passed on and finds no port
    // there.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("Ethernet0: interface IP '192.0.2.9', MAC '00:11:22:33:44:55'"), std::string::npos);
    EXPECT_NE(lines[1].find("server IP: 192.0.2.9"), std::string::npos);
    EXPECT_NE(lines[2].find("Ethernet0: interface IP '2001:db8::9', MAC '00:11:22:33:44:55'"), std::string::npos);
    EXPECT_NE(lines[3].find("server IP: 2001:db8::9"), std::string::npos);
    EXPECT_TRUE(mRecorders.callsOf("Ethernet0", "handleGetServerMacAddressNotification").empty());
    EXPECT_TRUE(mRecorders.callsOf("Ethernet8", "handleGetServerMacAddressNotification").empty());
}

TEST_F(NeighbourTest, TextsThatDoNotParse) {
    start();
    mux::NetMsgInterface listener(*mManager->getDbInterfacePtr());
    struct Case {
        const char* ip;
        const char* mac;
        // A bad MAC adds a warning that quotes the address again, so two records hold it; a bad IP
        // leaves just the first record and no warning.
        bool warning;
    };
    const Case cases[] = {
        {"192.0.2.2/24x", "00:11:22:33:44:55", false},
        {"not-an-ip", "00:11:22:33:44:55", false},
        {"192.0.2.2", "00:11:22:33:44", true},
        {"192.0.2.2", "00:11:22:33:44:zz", true},
        {"192.0.2.2", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " " + c.mac);
        mLog.clear();
        listener.updateMacAddress("Ethernet0", c.ip, c.mac);
        EXPECT_EQ(mLog.count("interface IP '" + std::string(c.ip) + "'"), 1u + (c.warning ? 1u : 0u));
        EXPECT_EQ(mLog.count("invalid argument for interface IP"), c.warning ? 1u : 0u);
        // The start-up's own "<port>: server IP: " line, or a hand-over of a
        // neighbour the kernel learnt on its own (the server's link-local
        // address), may land here on a slow machine: only a hand-over of the
        // address these texts would parse to counts.
        EXPECT_EQ(mLog.count("updateServerMacAddress: server IP: 192.0.2.2"), 0u);
    }
    // A good pair through the same path reaches the port, and only it.
    listener.updateMacAddress("Ethernet0", "192.0.2.2", "00:11:22:33:44:55");
    // The list holds this one MAC, so none of the five bad pairs before it was delivered late.
    EXPECT_EQ(macsOf("Ethernet0", 1), std::vector<std::string>{kMac1});
}

// Messages as libnl hands them over: what the kernel sends for a deleted
// entry or a foreign family cannot be chosen with ip.
TEST_F(NeighbourTest, MessageFilter) {
    start();
    mux::NetMsgInterface listener(*mManager->getDbInterfacePtr());
    struct Case {
        int type;
        int family;
        const char* mac;  // nullptr: no link-layer address
        bool delivered;
        bool logged;
    };
    // A message needs a neighbour type, a fitting family and a link-layer address to pass.
    // RTM_DELNEIGH and RTM_GETNEIGH count as neighbour types, so a deleted entry still delivers
    // its MAC. The last three rows each break one of the conditions.
    const Case cases[] = {
        {RTM_NEWNEIGH, AF_INET, "00:11:22:33:44:55", true, true},
        {RTM_DELNEIGH, AF_INET, "00:11:22:33:44:55", true, true},
        {RTM_GETNEIGH, AF_INET, "00:11:22:33:44:55", true, true},
        {RTM_NEWROUTE, AF_INET, "00:11:22:33:44:55", false, false},
        {RTM_NEWNEIGH, AF_BRIDGE, "00:11:22:33:44:55", false, false},
        {RTM_NEWNEIGH, AF_INET, nullptr, false, false},
    };
    size_t delivered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.family));
        struct rtnl_neigh* neighbour = rtnl_neigh_alloc();
        rtnl_neigh_set_family(neighbour, c.family);
        rtnl_neigh_set_ifindex(neighbour, 1);
        struct nl_addr* dst = nullptr;
        ASSERT_EQ(nl_addr_parse("192.0.2.2", AF_INET, &dst), 0);
        rtnl_neigh_set_dst(neighbour, dst);
        // The neighbour holds its own reference to the address, so the one from parsing is given
        // back here.
        nl_addr_put(dst);
        if (c.mac != nullptr) {
            struct nl_addr* lladdr = nullptr;
            ASSERT_EQ(nl_addr_parse(c.mac, AF_LLC, &lladdr), 0);
            rtnl_neigh_set_lladdr(neighbour, lladdr);
            nl_addr_put(lladdr);
        }
        mLog.clear();
        listener.onMsg(c.type, reinterpret_cast<struct nl_object*>(neighbour));
        // The object may be gone once onMsg() has returned, while the port's call can run later,
        // so the listener must not keep a pointer into it.
        rtnl_neigh_put(neighbour);
        EXPECT_EQ(mLog.count("interface IP '192.0.2.2'"), c.logged ? 1u : 0u);
        if (c.delivered) ++delivered;
        // Recorded calls are not cleared between cases, so the expected list grows to three
        // entries and stays at three for the dropped messages.
        EXPECT_EQ(macsOf("Ethernet0", delivered), std::vector<std::string>(delivered, kMac1));
    }
}

}  // namespace
