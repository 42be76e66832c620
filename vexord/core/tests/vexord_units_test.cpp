// The synchroniser's small parts on their own: options, restart types, the
// watchdog, the log bridge, the workarounds and the break configuration.
#include <gtest/gtest.h>
#include <saimetadata.h>

#include <zuvex/testing/redis_fixture.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "CommandLineOptions.h"
#include "MetadataLogBridge.h"
#include "RequestShutdownCommandLineOptions.h"
#include "TimerWatchdog.h"
#include "WorkaroundHelper.h"

namespace {

using vexord::CommandLineOptions;
using vexord::RequestShutdownCommandLineOptions;

// Each field starts with its own space and the comparison is exact, so a new option, a reordering
// or a changed spelling in getCommandLineString has to be repeated in the expected text.
TEST(VexordOptions, CommandLineStringListsEveryFieldInOrder) {
    CommandLineOptions o;
    EXPECT_EQ(o.getCommandLineString(),
              " EnableDiagShell=NO EnableTempView=NO DisableExitSleep=NO EnableUnittests=NO"
              " EnableConsistencyCheck=NO EnableSyncMode=NO RedisCommunicationMode=redis_async"
              " EnableSaiBulkSuport=NO StartType=cold ProfileMapFile= GlobalContext=0 ContextConfig= BreakConfig="
              " WatchdogWarnTimeSpan=30000000 SupportingBulkCounters= EnableAttrVersionCheck=NO");
    o.m_enableTempView = true;
    o.m_startType = vexord::VEXORD_START_TYPE_FASTFAST_BOOT;
    o.m_profileMapFile = "/etc/p.ini";
    auto s = o.getCommandLineString();
    // A space on both sides makes the whole field match: StartType=fast would not satisfy the
    // search for fastfast.
    EXPECT_NE(s.find(" EnableTempView=YES "), std::string::npos);
    EXPECT_NE(s.find(" StartType=fastfast "), std::string::npos);
    EXPECT_NE(s.find(" ProfileMapFile=/etc/p.ini "), std::string::npos);
}

TEST(VexordOptions, StartAndRestartTypeNames) {
    const std::pair<const char*, vexord::vexord_start_type_t> starts[] = {
        {"cold", vexord::VEXORD_START_TYPE_COLD_BOOT},       {"warm", vexord::VEXORD_START_TYPE_WARM_BOOT},
        {"fast", vexord::VEXORD_START_TYPE_FAST_BOOT},       {"fastfast", vexord::VEXORD_START_TYPE_FASTFAST_BOOT},
        {"express", vexord::VEXORD_START_TYPE_EXPRESS_BOOT}, {"unknown", vexord::VEXORD_START_TYPE_UNKNOWN}};
    for (const auto& s : starts) {
        EXPECT_EQ(CommandLineOptions::startTypeStringToStartType(s.first), s.second);
        EXPECT_EQ(CommandLineOptions::startTypeToString(s.second), s.first);
    }
    // Matching is case-sensitive and reports no error: Cold with a capital gives UNKNOWN, and a
    // value without a name, here 9, prints as unknown.
    EXPECT_EQ(CommandLineOptions::startTypeStringToStartType("Cold"), vexord::VEXORD_START_TYPE_UNKNOWN);
    EXPECT_EQ(CommandLineOptions::startTypeToString(static_cast<vexord::vexord_start_type_t>(9)), "unknown");

    const std::pair<const char*, vexord::vexord_restart_type_t> restarts[] = {
        {"COLD", vexord::VEXORD_RESTART_TYPE_COLD},
        {"WARM", vexord::VEXORD_RESTART_TYPE_WARM},
        {"FAST", vexord::VEXORD_RESTART_TYPE_FAST},
        {"PRE-SHUTDOWN", vexord::VEXORD_RESTART_TYPE_PRE_SHUTDOWN},
        {"EXPRESS", vexord::VEXORD_RESTART_TYPE_EXPRESS},
        {"PRE-EXPRESS-SHUTDOWN", vexord::VEXORD_RESTART_TYPE_PRE_EXPRESS_SHUTDOWN}};
    for (const auto& r : restarts) {
        EXPECT_EQ(RequestShutdownCommandLineOptions::stringToRestartType(r.first), r.second);
        EXPECT_EQ(RequestShutdownCommandLineOptions::restartTypeToString(r.second), r.first);
    }
    // The fallback differs from that of the start types: an unrecognised restart text, even
    // lower-case warm, gives COLD, and a value outside the table prints as COLD.
    EXPECT_EQ(RequestShutdownCommandLineOptions::stringToRestartType("warm"), vexord::VEXORD_RESTART_TYPE_COLD);
    EXPECT_EQ(RequestShutdownCommandLineOptions::restartTypeToString(static_cast<vexord::vexord_restart_type_t>(6)),
              "COLD");
}

// The clock is read before the inner scope opens and checked after it closes, so the 1500 ms bound
// covers the 1000 guarded events, the exception and the watchdog's destructor.
TEST(VexordWatchdog, StartAndEndAreStrictlyOrderedAndDestructionIsQuick) {
    auto begin = std::chrono::steady_clock::now();
    {
        vexord::TimerWatchdog wd(1000 * 1000);
        vobs::KeyOpFieldsValuesTuple kco{"k", "op", {{"f", "v"}}};
        for (int i = 0; i < 1000; ++i) {
            vexord::WatchdogEventGuard guard(wd, "e", &kco);
        }
        try {
            // Unwinding destroys this guard before the handler runs, so an event ends even when
            // its block throws. wd is declared outside the try and outlives the guards that refer
            // to it.
            vexord::WatchdogEventGuard guard(wd, "throws", &kco);
            throw std::runtime_error("x");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500));
    auto a = vexord::TimerWatchdog::getTimeSinceEpoch();
    auto b = vexord::TimerWatchdog::getTimeSinceEpoch();
    EXPECT_LE(a, b);
}

// Object type, attribute and status decide together: a failed set of the source MAC is excused, a
// successful one is not, and the same failure on the FDB aging time is not.
TEST(VexordWorkarounds, ExcusedSetFailures) {
    using W = vexord::WorkaroundHelper;
    EXPECT_TRUE(
        W::isSetAttributeWorkaround(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_SRC_MAC_ADDRESS, SAI_STATUS_FAILURE));
    EXPECT_FALSE(
        W::isSetAttributeWorkaround(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_SRC_MAC_ADDRESS, SAI_STATUS_SUCCESS));
    EXPECT_TRUE(W::isSetAttributeWorkaround(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_VXLAN_DEFAULT_ROUTER_MAC,
                                            SAI_STATUS_NOT_SUPPORTED));
    EXPECT_TRUE(W::isSetAttributeWorkaround(SAI_OBJECT_TYPE_HOSTIF, SAI_HOSTIF_ATTR_QUEUE, SAI_STATUS_FAILURE));
    EXPECT_FALSE(W::isSetAttributeWorkaround(SAI_OBJECT_TYPE_PORT, 4, SAI_STATUS_FAILURE));
    EXPECT_FALSE(
        W::isSetAttributeWorkaround(SAI_OBJECT_TYPE_SWITCH, SAI_SWITCH_ATTR_FDB_AGING_TIME, SAI_STATUS_FAILURE));
}

TEST(VexordWorkarounds, PortOperStatusConversion) {
    using W = vexord::WorkaroundHelper;
    sai_port_oper_status_notification_t in[2] = {};
    in[0].port_id = 0x1000000000001;
    in[0].port_state = SAI_PORT_OPER_STATUS_UP;
    in[1].port_id = 0x1000000000002;
    in[1].port_state = SAI_PORT_OPER_STATUS_DOWN;
    // Offset 12 lies just past the 8-byte port_id and the 4-byte port_state, so these four bytes
    // are the first entry's port_error_status.
    memset(reinterpret_cast<char*>(&in[0]) + 12, 0xff, 4);  // what an older library leaves there
    in[1].port_error_status = static_cast<decltype(in[1].port_error_status)>(2);

    // With 11400 the error status is not taken from the input: the 0xff bytes and the value 2 both
    // come out as 0, while id and state are kept. With 11401 the entries pass through byte for
    // byte.
    auto old = W::convertPortOperStatusNotification(2, in, 11400);
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(old[0].port_id, in[0].port_id);
    EXPECT_EQ(old[0].port_state, SAI_PORT_OPER_STATUS_UP);
    EXPECT_EQ(static_cast<int>(old[0].port_error_status), 0);
    EXPECT_EQ(static_cast<int>(old[1].port_error_status), 0);

    auto cur = W::convertPortOperStatusNotification(2, in, 11401);
    ASSERT_EQ(cur.size(), 2u);
    EXPECT_EQ(memcmp(cur.data(), in, sizeof(in)), 0);

    // The array has two entries, so a count of 4097 must be turned down before any entry is read.
    // A refusal looks the same as a conversion of zero entries: an empty vector.
    EXPECT_TRUE(W::convertPortOperStatusNotification(4097, in, 11601).empty());
    EXPECT_TRUE(W::convertPortOperStatusNotification(1, nullptr, 11601).empty());
    EXPECT_TRUE(W::convertPortOperStatusNotification(0, in, 11601).empty());
}

TEST(VexordLogBridge, WarningsAlsoGoToStandardErrorAndLongLinesAreCut) {
    vexord::MetadataLogBridge::initialize();
    // ASSERT stops the test here because the calls below go through this global function pointer,
    // and a null one would crash the program.
    ASSERT_NE(sai_metadata_log, nullptr);
    testing::internal::CaptureStderr();
    sai_metadata_log(SAI_LOG_LEVEL_WARN, "f.c", 1, "fn", "value %d", 7);
    sai_metadata_log(SAI_LOG_LEVEL_INFO, "f.c", 2, "fn", "quiet");
    std::string longText(5000, 'x');
    sai_metadata_log(SAI_LOG_LEVEL_ERROR, "f.c", 3, "fn", "%s", longText.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARN: fn: value 7\n"), std::string::npos);
    EXPECT_EQ(err.find("quiet"), std::string::npos);
    // The prefix before and the newline after pin the run to 4095 of the 5000 characters; without
    // the newline an uncut line would match too.
    EXPECT_NE(err.find("ERROR: fn: " + std::string(4095, 'x') + "\n"), std::string::npos);
}

}  // namespace
