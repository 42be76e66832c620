// MuxManager and MuxPort in process: which operations create ports, the
// server id and well-known MAC, the mappings of database texts to
// link-manager values, the process-wide settings and the order in which
// one port's events reach its link manager. Link managers are recorders;
// nothing here reaches Redis.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "LogCapture.h"
#include "MuxManager.h"
#include "RecordingLinkManager.h"
#include "common/MuxLogger.h"

namespace {

using mux::MuxManager;
using tethrond_test::LinkManagerCall;
using tethrond_test::RecordingFactory;

// Records the ICMP interval updates the ports request.
class IntervalRecorder : public mux::DbInterface {
public:
    using mux::DbInterface::DbInterface;
    // The request is stored instead of going to a database, as a pair of transmit interval and
    // receive time-out.
    void updateIntervalv4(uint32_t tx, uint32_t rx) override { v4.emplace_back(tx, rx); }
    void updateIntervalv6(uint32_t tx, uint32_t rx) override { v6.emplace_back(tx, rx); }
    // The pairs stay in call order, one list for each address family, so a test can compare the
    // full sequence.
    std::vector<std::pair<uint32_t, uint32_t>> v4, v6;
};

// Each test gets its own manager, with recorders in place of link managers. A call on the manager
// posts work to its I/O service, nothing runs until drain() or a worker thread runs it, and the
// recorder then keeps the operation with its label or detail.
class MuxManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The logger's level is process-wide, so it is set again to let the records that these
        // tests count pass the filter.
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
        // The factory is set before a port exists, so that the ports created later receive
        // recorders.
        mManager.setLinkManagerFactory(mRecorders.factory<mux::MuxPort>());
    }

    // Runs what the ports posted.
    void drain() {
        // poll() runs what is ready and returns without waiting. A handler may post further work,
        // so it is repeated until a round runs nothing.
        while (mManager.getIoService().poll() > 0) {
        }
        // A service that ran out of work counts as stopped, and later poll() or run() calls would
        // return at once without this restart.
        mManager.getIoService().restart();
    }

    std::vector<LinkManagerCall> calls(const std::string& port) {
        // Draining first makes the snapshot include what was posted just before. A port without a
        // link manager gives an empty list.
        drain();
        auto manager = mRecorders.get(port);
        return manager ? manager->snapshot() : std::vector<LinkManagerCall>{};
    }

    // The one call of port named operation; fails the test otherwise.
    LinkManagerCall only(const std::string& port, const std::string& operation) {
        drain();
        auto found = mRecorders.callsOf(port, operation);
        // EXPECT is used because ASSERT needs a function returning void. The check covers all
        // calls since the port was created, not only the latest one.
        EXPECT_EQ(found.size(), 1u) << port << " " << operation;
        // With no call found, a default value is returned, so the caller's comparison fails
        // cleanly and front() is not used on an empty list.
        return found.empty() ? LinkManagerCall{} : found.front();
    }

    // The order matters: updatePortCableType() only stores the type, while updateProberType()
    // creates the port, which takes the type stored by then. Swapped, the port would be created as
    // active-standby.
    void makeActiveActive(const std::string& port) {
        mManager.updatePortCableType(port, "active-active");
        mManager.updateProberType(port, "software");
    }

    // Members are destroyed in reverse order, so the manager and its ports go before the recorder
    // factory and the log capture.
    tethrond_test::LogCapture mLog;
    RecordingFactory mRecorders;
    MuxManager mManager;
};

TEST_F(MuxManagerTest, LookupOperationsCreateAndFindOperationsDrop) {
    const auto v4 = boost::asio::ip::make_address("192.0.2.2");
    struct Case {
        const char* name;
        std::function<void(MuxManager&, const std::string&)> call;
        bool creates;
    };
    // Each entry runs one operation on a port the manager has not seen. Those marked true must
    // create it; those marked false must ignore the event and leave no port behind.
    const std::vector<Case> cases = {
        {"addOrUpdateMuxPort", [&](MuxManager& m, const std::string& p) { m.addOrUpdateMuxPort(p, v4); }, true},
        {"addOrUpdateMuxPortSoCAddress",
         [&](MuxManager& m, const std::string& p) { m.addOrUpdateMuxPortSoCAddress(p, v4); }, true},
        {"updateProberType", [](MuxManager& m, const std::string& p) { m.updateProberType(p, "hardware"); }, true},
        {"addOrUpdateMuxPortLinkState",
         [](MuxManager& m, const std::string& p) { m.addOrUpdateMuxPortLinkState(p, "up"); }, true},
        {"addOrUpdatePeerLinkState", [](MuxManager& m, const std::string& p) { m.addOrUpdatePeerLinkState(p, "up"); },
         true},
        {"addOrUpdateMuxPortMuxState",
         [](MuxManager& m, const std::string& p) { m.addOrUpdateMuxPortMuxState(p, "active"); }, true},
        {"updateLinkFailureDetectionState",
         [](MuxManager& m, const std::string& p) { m.updateLinkFailureDetectionState(p, "Up", "NORMAL"); }, true},
        {"updatePortCableType", [](MuxManager& m, const std::string& p) { m.updatePortCableType(p, "active-active"); },
         false},
        {"updateMuxPortConfig", [](MuxManager& m, const std::string& p) { m.updateMuxPortConfig(p, "auto"); }, false},
        {"resetPckLossCount", [](MuxManager& m, const std::string& p) { m.resetPckLossCount(p); }, false},
        {"processGetMuxState", [](MuxManager& m, const std::string& p) { m.processGetMuxState(p, "active"); }, false},
        {"processProbeMuxState", [](MuxManager& m, const std::string& p) { m.processProbeMuxState(p, "active"); },
         false},
        {"processPeerMuxState", [](MuxManager& m, const std::string& p) { m.processPeerMuxState(p, "active"); }, false},
        {"processGetServerMacAddress",
         [](MuxManager& m, const std::string& p) {
             m.processGetServerMacAddress(p, {1, 2, 3, 4, 5, 6});
         },
         false},
        {"processResetSuspendTimer", [](MuxManager& m, const std::string& p) { m.processResetSuspendTimer({p}); },
         false},
    };
    int index = 0;
    for (const auto& c : cases) {
        // A new name for each case, Ethernet0, Ethernet4, Ethernet8 and so on, keeps a port
        // created by one case from hiding the result of the next.
        const std::string port = "Ethernet" + std::to_string(4 * index++);
        c.call(mManager, port);
        EXPECT_EQ(mManager.findMuxPort(port) != nullptr, c.creates) << c.name;
    }
}

TEST_F(MuxManagerTest, FindOperationsReachAKnownPort) {
    // This call creates the port; the operations after it only find existing ones.
    mManager.addOrUpdateMuxPortLinkState("Ethernet0", "up");
    mManager.updateMuxPortConfig("Ethernet0", "standby");
    mManager.resetPckLossCount("Ethernet0");
    mManager.processGetMuxState("Ethernet0", "standby");
    mManager.processProbeMuxState("Ethernet0", "active");
    mManager.processPeerMuxState("Ethernet0", "error");
    // The byte 255 shows that the address is handled as unsigned values.
    mManager.processGetServerMacAddress("Ethernet0", {0, 1, 2, 3, 4, 255});
    // The unknown port comes first in the list, so it must be passed over without ending the loop
    // and without being created.
    mManager.processResetSuspendTimer({"Ethernet9", "Ethernet0"});

    EXPECT_EQ(only("Ethernet0", "handleMuxConfigNotification").label, common::MuxPortConfig::Standby);
    EXPECT_EQ(only("Ethernet0", "handleGetMuxStateNotification").label, mux_state::MuxState::Standby);
    EXPECT_EQ(only("Ethernet0", "handleProbeMuxStateNotification").label, mux_state::MuxState::Active);
    EXPECT_EQ(only("Ethernet0", "handlePeerMuxStateNotification").label, mux_state::MuxState::Error);
    EXPECT_EQ(only("Ethernet0", "handleGetServerMacAddressNotification").detail, "0.1.2.3.4.255.");
    // The returned call is not needed here; only() itself checks that the operation arrived
    // exactly once.
    only("Ethernet0", "handleResetLinkProberPckLossCount");
    only("Ethernet0", "handleResetSuspendTimer");
    EXPECT_EQ(mManager.findMuxPort("Ethernet9"), nullptr);
}

// An active-standby port passes on the blade address, an active-active port the address set by the
// SoC operation. In both cases only IPv4 goes through.
TEST_F(MuxManagerTest, AddressesReachOnlyTheLinkManagerOfTheirCableType) {
    const auto v4 = boost::asio::ip::make_address("192.0.2.2");
    const auto v6 = boost::asio::ip::make_address("2001:db8::2");
    // Ethernet0 was given no cable type, so it is active-standby.
    mManager.addOrUpdateMuxPort("Ethernet0", v4);
    mManager.addOrUpdateMuxPort("Ethernet0", v6);
    mManager.addOrUpdateMuxPortSoCAddress("Ethernet0", v4);
    makeActiveActive("Ethernet4");
    mManager.addOrUpdateMuxPort("Ethernet4", v4);
    // The IPv6 address comes before the IPv4 one, so passing it on by mistake would show as a
    // second call.
    mManager.addOrUpdateMuxPortSoCAddress("Ethernet4", v6);
    mManager.addOrUpdateMuxPortSoCAddress("Ethernet4", v4);

    // only() drains the service first, so the check for an absent call after it sees the finished
    // state.
    EXPECT_EQ(only("Ethernet0", "handleVobsBladeIpv4AddressUpdate").detail, "192.0.2.2");
    EXPECT_TRUE(mRecorders.callsOf("Ethernet0", "handleVobsSoCIpv4AddressUpdate").empty());
    EXPECT_EQ(only("Ethernet4", "handleVobsSoCIpv4AddressUpdate").detail, "192.0.2.2");
    EXPECT_TRUE(mRecorders.callsOf("Ethernet4", "handleVobsBladeIpv4AddressUpdate").empty());
}

TEST_F(MuxManagerTest, ServerIdAndWellKnownMac) {
    struct Case {
        std::string port;
        uint16_t serverId;
    };
    // The id comes from the digits at the end of the name. "Eth4x" ends in a letter and gives 0,
    // just like a name without digits. Ethernet65537 gives 65537 - 65536 = 1. In the long name
    // only the last 16 digits matter, as 10^16 is a multiple of 2^16, and 5678901234567890 modulo
    // 65536 is 2770.
    const std::vector<Case> cases = {
        {"Ethernet48", 48},
        {"Ethernet", 0},
        {"Eth4x", 0},
        {"Ethernet0", 0},
        {"Ethernet65537", 1},
        // Only the low 16 bits of a long tail count, with no overflow.
        {"Ethernet1234567890123456789012345678901234567890", 2770},
    };
    for (const auto& c : cases) {
        // The static function and the configuration of a port created from the same name must
        // agree.
        EXPECT_EQ(MuxManager::serverIdOf(c.port), c.serverId) << c.port;
        mManager.addOrUpdateMuxPortLinkState(c.port, "up");
        ASSERT_NE(mManager.findMuxPort(c.port), nullptr) << c.port;
        EXPECT_EQ(mManager.findMuxPort(c.port)->getMuxPortConfig().getServerId(), c.serverId) << c.port;
    }

    makeActiveActive("Ethernet300");
    makeActiveActive("Ethernet1");
    auto& config = mManager.findMuxPort("Ethernet300")->getMuxPortConfig();
    // The last two bytes fit a split of the server id by 255, not by 256: 300 = 1 x 255 + 45 gives
    // 0x01 0x2d. Likewise 0 gives 0x00 0x00 and 255 gives 0x01 0x00.
    EXPECT_EQ(config.getWellKnownMacAddress(), (common::MacAddress{0x04, 0x27, 0x28, 0x7a, 0x01, 0x2d}));
    // Creating an active-active port also puts the well-known address in place as the blade's
    // address.
    EXPECT_EQ(config.getBladeMacAddress(), config.getWellKnownMacAddress());
    EXPECT_EQ(MuxManager::wellKnownMacOf(0), (common::MacAddress{0x04, 0x27, 0x28, 0x7a, 0x00, 0x00}));
    EXPECT_EQ(MuxManager::wellKnownMacOf(255), (common::MacAddress{0x04, 0x27, 0x28, 0x7a, 0x01, 0x00}));

    // Without the well-known MAC in use, the blade MAC is left alone.
    mManager.getMuxConfig().setUseWellKnownMac(false);
    // The port is created after the setting changed, since the address is filled in at creation.
    makeActiveActive("Ethernet2");
    EXPECT_EQ(mManager.findMuxPort("Ethernet2")->getMuxPortConfig().getBladeMacAddress(), common::MacAddress{});
}

TEST_F(MuxManagerTest, ActiveActivePortBeyondTheMacRangeIsDroppedAndTheOthersRun) {
    // Server id 1024 has no well-known address left. Creating the port directly lets the exception
    // through, while the event operations below must contain it.
    EXPECT_THROW(
        {
            mManager.updatePortCableType("Ethernet1024", "active-active");
            mManager.findOrCreateMuxPort("Ethernet1024");
        },
        std::range_error);
    // Clearing here makes the later count cover only what the event operations log.
    mLog.clear();
    // Two events for the same bad port must neither throw nor create it, and the second must not
    // log the error again.
    mManager.addOrUpdateMuxPortLinkState("Ethernet1024", "up");
    mManager.addOrUpdateMuxPortMuxState("Ethernet1024", "active");
    mManager.addOrUpdateMuxPortLinkState("Ethernet0", "up");
    EXPECT_EQ(mManager.findMuxPort("Ethernet1024"), nullptr);
    EXPECT_EQ(mRecorders.get("Ethernet1024"), nullptr);
    // A healthy port handled after the failed one still gets its event.
    EXPECT_EQ(only("Ethernet0", "handleVobsLinkStateNotification").label, link_state::LinkState::Up);
    // One error line names the port, however many events follow.
    auto errors = mLog.find("Ethernet1024: Out of MAC address range");
    EXPECT_EQ(errors.size(), 1u);
    // An active-standby port of the same number has no well-known MAC to form.
    mManager.addOrUpdateMuxPortLinkState("Ethernet2048", "up");
    // The number is larger than the one refused above, but the cable type is the default
    // active-standby, so creation succeeds.
    EXPECT_NE(mManager.findMuxPort("Ethernet2048"), nullptr);
}

TEST_F(MuxManagerTest, FirstCableTypeWins) {
    // A later, different type must not replace the stored one, because a port may already have
    // been built for it.
    mManager.updatePortCableType("Ethernet0", "active-active");
    mManager.updatePortCableType("Ethernet0", "active-standby");
    mManager.updatePortCableType("Ethernet4", "twisted-pair");
    // The unsupported text was stored as active-standby, and that fallback counts as the first
    // type. The valid type that follows therefore has no effect.
    mManager.updatePortCableType("Ethernet4", "active-active");
    EXPECT_EQ(mManager.lookupPortCableType("Ethernet0"), common::MuxPortConfig::ActiveActive);
    EXPECT_EQ(mManager.lookupPortCableType("Ethernet4"), common::MuxPortConfig::ActiveStandby);
    EXPECT_EQ(mLog.count("Ethernet4: Received unsupported port cable type twisted-pair, fall back to active-standby!"),
              1u);
    // A port never named gets active-standby.
    EXPECT_EQ(mManager.lookupPortCableType("Ethernet8"), common::MuxPortConfig::ActiveStandby);
}

// Mappings A to D and the traffic shift, through the port's inbound operations.
TEST_F(MuxManagerTest, DatabaseTextsMapToLinkManagerValues) {
    // Both ports must exist before the loop below, which dereferences the result of findMuxPort()
    // without a test. One is active-active and the other active-standby, as some texts depend on
    // the cable type.
    makeActiveActive("Ethernet4");
    mManager.addOrUpdateMuxPortLinkState("Ethernet0", "down");
    struct Case {
        const char* port;
        std::function<void(mux::MuxPort&)> call;
        const char* operation;  // nullptr: nothing posted
        // The expected value of the recorded call; -1 goes with operations that carry no state or
        // mode.
        int label;
    };
    using Mux = mux_state::MuxState;
    using Link = link_state::LinkState;
    using Mode = common::MuxPortConfig;
    // Matching is exact and case-sensitive: "Up" counts as down, "Active" as unknown and "Standby"
    // as auto. A peer link reads up for "unknown". The text "error" is a state of its own for
    // handleMuxState() but unknown for a probe. A probe "failure" has its own operation on
    // active-active ports only, and "detach" is accepted only there.
    const std::vector<Case> cases = {
        {"Ethernet0", [](mux::MuxPort& p) { p.handleLinkState("up"); }, "handleVobsLinkStateNotification", Link::Up},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleLinkState("Up"); }, "handleVobsLinkStateNotification", Link::Down},
        {"Ethernet0", [](mux::MuxPort& p) { p.handlePeerLinkState("down"); }, "handlePeerLinkStateNotification",
         Link::Down},
        {"Ethernet0", [](mux::MuxPort& p) { p.handlePeerLinkState("unknown"); }, "handlePeerLinkStateNotification",
         Link::Up},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleMuxState("active"); }, "handleMuxStateNotification", Mux::Active},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleMuxState("standby"); }, "handleMuxStateNotification", Mux::Standby},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleMuxState("error"); }, "handleMuxStateNotification", Mux::Error},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleMuxState("Active"); }, "handleMuxStateNotification", Mux::Unknown},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleGetMuxState(""); }, "handleGetMuxStateNotification", Mux::Unknown},
        {"Ethernet0", [](mux::MuxPort& p) { p.handlePeerMuxState("standby"); }, "handlePeerMuxStateNotification",
         Mux::Standby},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleProbeMuxState("standby"); }, "handleProbeMuxStateNotification",
         Mux::Standby},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleProbeMuxState("error"); }, "handleProbeMuxStateNotification",
         Mux::Unknown},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleProbeMuxState("failure"); }, "handleProbeMuxStateNotification",
         Mux::Unknown},
        {"Ethernet4", [](mux::MuxPort& p) { p.handleProbeMuxState("failure"); }, "handleProbeMuxFailure", -1},
        {"Ethernet4", [](mux::MuxPort& p) { p.handleProbeMuxState("active"); }, "handleProbeMuxStateNotification",
         Mux::Active},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleMuxConfig("active"); }, "handleMuxConfigNotification",
         Mode::Active},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleMuxConfig("manual"); }, "handleMuxConfigNotification",
         Mode::Manual},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleMuxConfig("standby"); }, "handleMuxConfigNotification",
         Mode::Standby},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleMuxConfig("Standby"); }, "handleMuxConfigNotification", Mode::Auto},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleMuxConfig("detach"); }, nullptr, -1},
        {"Ethernet4", [](mux::MuxPort& p) { p.handleMuxConfig("detach"); }, "handleMuxConfigNotification",
         Mode::Detach},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleTsaEnable(true); }, "handleMuxConfigNotification", Mode::Standby},
        {"Ethernet4", [](mux::MuxPort& p) { p.handleTsaEnable(false); }, "handleMuxConfigNotification", Mode::Auto},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleDefaultRouteState("ok"); }, "handleDefaultRouteStateNotification",
         link_manager::OK},
        {"Ethernet0", [](mux::MuxPort& p) { p.handleDefaultRouteState("na"); }, "handleDefaultRouteStateNotification",
         link_manager::OK},
        {"Ethernet0", [](mux::MuxPort& p) { p.updateLinkFailureDetectionState("Up", "RX"); },
         "handleLinkFailureDetectionStateNotification", -1},
    };
    for (const auto& c : cases) {
        // calls() drains before it counts, so work left from the previous case cannot be taken for
        // the result of this one.
        auto before = calls(c.port).size();
        c.call(*mManager.findMuxPort(c.port));
        auto after = calls(c.port);
        // Here the proof is that the number of calls did not change.
        if (c.operation == nullptr) {
            EXPECT_EQ(after.size(), before) << c.port << " case " << (&c - cases.data());
            continue;
        }
        // Exactly one new call is required, which also makes back() valid and ties it to this
        // case.
        ASSERT_EQ(after.size(), before + 1) << c.operation << " case " << (&c - cases.data());
        EXPECT_EQ(after.back().operation, c.operation) << "case " << (&c - cases.data());
        EXPECT_EQ(after.back().label, c.label) << c.operation << " case " << (&c - cases.data());
    }
    // The refused detach of the active-standby port leaves one log line. The accepted one on
    // Ethernet4 leaves none for Ethernet0.
    EXPECT_EQ(mLog.count("port: Ethernet0, detach mode is only supported for acitve-active cable type"), 1u);
    // The detail joins both texts with a slash, in the order in which they were passed.
    EXPECT_EQ(only("Ethernet0", "handleLinkFailureDetectionStateNotification").detail, "Up/RX");
}

TEST_F(MuxManagerTest, DefaultRouteFollowsIpv4AndTheFeatureSwitch) {
    mManager.addOrUpdateMuxPortLinkState("Ethernet0", "up");
    // Collects the labels of all route notifications so far, oldest first; the caller drains
    // before using it.
    auto routeLabels = [&]() {
        std::vector<int> labels;
        for (const auto& call : mRecorders.callsOf("Ethernet0", "handleDefaultRouteStateNotification")) {
            labels.push_back(call.label);
        }
        return labels;
    };
    // The first argument tells IPv4 from IPv6. Only the IPv6 route is up here, and since the state
    // follows IPv4 alone, the result is logged as "na".
    mManager.addOrUpdateDefaultRouteState(false, "ok");
    drain();
    EXPECT_EQ(mLog.count("Default route state: na"), 1u);
    // From here on a missing IPv4 route is passed on as NA. The IPv6 "ok" that follows is thus
    // still NA, the IPv4 "ok" turns it to OK, and the loss of the IPv6 route leaves it at OK. With
    // the first call this makes OK, NA, OK, OK, one notification for each call even without a
    // change.
    mManager.getMuxConfig().setDefaultRouteFeatureEnabled(true);
    mManager.addOrUpdateDefaultRouteState(false, "ok");
    mManager.addOrUpdateDefaultRouteState(true, "ok");
    mManager.addOrUpdateDefaultRouteState(false, "na");
    drain();
    // "na" is route present while the feature is off, missing while it is on.
    EXPECT_EQ(routeLabels(),
              (std::vector<int>{link_manager::OK, link_manager::NA, link_manager::OK, link_manager::OK}));
}

TEST_F(MuxManagerTest, SourceMacTellsPortsOnChangeWellKnownMacAlways) {
    mManager.addOrUpdateMuxPortLinkState("Ethernet0", "up");
    // False is the value the setting starts with, so this is no change and must not reach the
    // port.
    mManager.setSrcMacIsTorMac(false);
    EXPECT_TRUE(mRecorders.callsOf("Ethernet0", "handleSrcMacConfigNotification").empty());
    mManager.setSrcMacIsTorMac(true);
    mManager.setSrcMacIsTorMac(true);
    // Of the three calls, only the step from false to true may notify. only() counts everything
    // since the port was created, so it covers the first call as well.
    only("Ethernet0", "handleSrcMacConfigNotification");
    EXPECT_TRUE(mManager.getMuxConfig().getSrcMacIsTorMac());

    // Unlike the source MAC setting, this one is passed on each time, so two equal calls give two
    // notifications.
    mManager.setUseWellKnownMac(true);
    mManager.setUseWellKnownMac(true);
    drain();
    EXPECT_EQ(mRecorders.callsOf("Ethernet0", "handleUseWellKnownMacAddressNotification").size(), 2u);
}

// Values below the minimum are raised to it and larger ones are kept. The cases sit on both sides
// of the limits: 49 becomes 50 and 51 stays, 0 becomes 300 and 301 stays.
TEST_F(MuxManagerTest, SettingsKeepTheirMinimums) {
    struct Case {
        std::function<void(uint32_t)> set;
        std::function<uint32_t()> get;
        uint32_t in, out;
    };
    // The getters read through this reference, so they see the manager's own configuration after
    // each set and not a copy.
    auto& config = mManager.getMuxConfig();
    auto pckSet = [&](uint32_t v) { mManager.setPckLossCountUpdateInterval(v); };
    auto pckGet = [&]() { return config.getPckLossCountUpdateInterval(); };
    auto oscSet = [&](uint32_t v) { mManager.setOscillationInterval_sec(v); };
    auto oscGet = [&]() { return config.getOscillationInterval_sec(); };
    // The largest 32-bit value must come back unchanged, which shows that there is no upper limit
    // and no overflow on the way.
    const std::vector<Case> cases = {
        {pckSet, pckGet, 0, 50},    {pckSet, pckGet, 49, 50},
        {pckSet, pckGet, 50, 50},   {pckSet, pckGet, 51, 51},
        {oscSet, oscGet, 0, 300},   {oscSet, oscGet, 300, 300},
        {oscSet, oscGet, 301, 301}, {oscSet, oscGet, UINT_MAX, UINT_MAX},
    };
    for (const auto& c : cases) {
        c.set(c.in);
        EXPECT_EQ(c.get(), c.out) << c.in;
    }
}

TEST_F(MuxManagerTest, ProbeTimeoutsAreSaturatedProducts) {
    // The recorder is a real database interface with only the two interval methods replaced.
    auto recorder = std::make_shared<IntervalRecorder>(&mManager, &mManager.getIoService());
    mManager.setDbInterfacePtr(recorder);
    mManager.addOrUpdateMuxPortLinkState("Ethernet0", "up");
    mManager.addOrUpdateMuxPortLinkState("Ethernet4", "up");
    // The count is set before the time-outs because it is the factor in the receive time: 100 ms x
    // 3 = 300 ms.
    mManager.setNegativeSignalCount(3);
    mManager.setTimeoutIpv4_msec(100);
    mManager.setTimeoutIpv6_msec(4000000000u);
    using Pair = std::pair<uint32_t, uint32_t>;
    // Two ports exist, so each setting yields two equal pairs. Nothing is drained before this
    // check, so the updates must happen within the setter call itself.
    EXPECT_EQ(recorder->v4, (std::vector<Pair>{{100, 300}, {100, 300}}));
    // 12e9 does not fit 32 bits: the longest time, not a wrapped short one.
    EXPECT_EQ(recorder->v6, (std::vector<Pair>{{4000000000u, UINT32_MAX}, {4000000000u, UINT32_MAX}}));
    // Only the product is limited; the configured interval itself keeps its value.
    EXPECT_EQ(mManager.getMuxConfig().getTimeoutIpv6_msec(), 4000000000u);
}

// Several threads run the same service, which by itself gives no order between handlers. The test
// shows that the events of a single port are still handled one after another, in the order they
// were posted.
TEST_F(MuxManagerTest, OnePortsEventsArriveInPostingOrderUnderSeveralWorkers) {
    // The port is created and its first event handled before the threads start, so one recorded
    // call exists ahead of the numbered ones.
    mManager.addOrUpdateMuxPortLinkState("Ethernet0", "up");
    drain();
    auto& io = mManager.getIoService();
    std::vector<std::thread> workers;
    // drain() has restarted the service, so run() handles new work and does not return at once.
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&io]() { io.run(); });
    }
    const int count = 400;
    // The pattern up, down, down repeats every three events, so a swap across an up event changes
    // the labels compared below.
    for (int i = 0; i < count; ++i) {
        mManager.addOrUpdateMuxPortLinkState("Ethernet0", i % 3 == 0 ? "up" : "down");
    }
    auto manager = mRecorders.get("Ethernet0");
    // Waits at most 500 x 10 ms = 5 s for count + 1 calls, the extra one being the event that
    // created the port.
    for (int i = 0; i < 500 && manager->snapshot().size() < static_cast<size_t>(count + 1); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The service is stopped before the join, as run() could otherwise keep waiting and the join
    // would not return.
    io.stop();
    for (auto& w : workers) {
        w.join();
    }
    // The final snapshot is taken after the join, when no worker can add to the record any more.
    auto recorded = manager->snapshot();
    ASSERT_EQ(recorded.size(), static_cast<size_t>(count + 1));
    for (int i = 0; i < count; ++i) {
        // The index is shifted by one to pass over the event that created the port.
        EXPECT_EQ(recorded[i + 1].label, i % 3 == 0 ? link_state::LinkState::Up : link_state::LinkState::Down) << i;
    }
}

}  // namespace
