// The harrowd program itself, as the system runs it: no arguments, the
// database layout and the system bus from the environment.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "fixture.h"

using zuvex::testing::TempDir;

namespace harrowd::testing {
namespace {

class HarrowdProcessTest : public HarrowdTest {
protected:
    // harrowd's log lines on its stdout, where the test reads them.
    void logToStdout(const char* level) {
        redisServer().cli(4, {"HSET", "LOGGER|harrowd", "LOGLEVEL", level, "LOGOUTPUT", "STDOUT"});
    }
    static bool subscribed() {
        return waitFor([] {
            return redisServer().cli(6, {"PUBSUB", "NUMSUB", "Reboot_Request_Channel"}) == "Reboot_Request_Channel\n1";
        });
    }
};

TEST_F(HarrowdProcessTest, ServesRequestsUntilKilled) {
    redisServer().cli(4, {"DEL", "LOGGER|harrowd"});
    startService();
    ChannelClient client;
    ChildProcess harrowd({HARROWD_BINARY});
    ASSERT_TRUE(waitFor([] {
        return redisServer().cli(6, {"PUBSUB", "NUMSUB", "Reboot_Request_Channel"}) == "Reboot_Request_Channel\n1";
    })) << "harrowd did not subscribe";

    client.send("Reboot", {{"MESSAGE", "{\"method\":"}});
    Response r;
    ASSERT_TRUE(client.receive(r));
    EXPECT_EQ(r.status, "VOBS_RC_INTERNAL");
    client.send("REBOOT", {{"MESSAGE", "{}"}});
    ASSERT_TRUE(client.receive(r));
    EXPECT_EQ(r.status, "VOBS_RC_INVALID_PARAM");
    EXPECT_EQ(r.message, "Unrecognized op in reboot request, op = REBOOT");

    r = client.request("Reboot", R"({"method":"COLD","message":"from the test"})");
    EXPECT_EQ(r.status, "VOBS_RC_SUCCESS");
    ASSERT_TRUE(service().waitForRecords(1));
    EXPECT_NE(service().records().at(0).find("from the test"), std::string::npos);

    r = client.request("RebootStatus", "");
    EXPECT_EQ(r.status, "VOBS_RC_SUCCESS");
    EXPECT_NE(r.message.find(R"("active":true)"), std::string::npos) << r.message;
    EXPECT_EQ(client.request("Reboot", R"({"method":"COLD"})").message,
              "Reboot not allowed at this time. Cold Reboot in progress");
    // The level setting is linked to the database with NOTICE as default.
    EXPECT_EQ(redisServer().cli(4, {"HGET", "LOGGER|harrowd", "LOGLEVEL"}), "NOTICE");

    int status = harrowd.stop(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status));
}

// Without a system bus every host call fails; the daemon answers on.
TEST_F(HarrowdProcessTest, NoSystemBusRecordsAFailure) {
    TempDir dir("harrowd-nobus");
    ChannelClient client;
    ChildProcess harrowd({HARROWD_BINARY}, {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir.path() + "/no_bus"});
    ASSERT_TRUE(waitFor([] {
        return redisServer().cli(6, {"PUBSUB", "NUMSUB", "Reboot_Request_Channel"}) == "Reboot_Request_Channel\n1";
    })) << "harrowd did not subscribe";

    EXPECT_EQ(client.request("Reboot", R"({"method":"COLD"})").status, "VOBS_RC_SUCCESS");
    Response r;
    ASSERT_TRUE(waitFor([&] {
        r = client.request("RebootStatus", "");
        return r.message.find("STATUS_FAILURE") != std::string::npos;
    })) << r.message;
    EXPECT_NE(r.message.find("HostServiceDbus::Reboot: failed to call reboot host service"), std::string::npos)
        << r.message;
    EXPECT_EQ(client.request("Reboot", R"({"method":"HALT","delay":"1"})").message,
              "RebootThread: delayed start not supported");
}

// The level follows LOGGER|harrowd while the daemon runs: once it is ERROR,
// a warning is no longer written.
TEST_F(HarrowdProcessTest, LevelSetAtRunTimeSuppressesLowerLines) {
    logToStdout("NOTICE");
    ChildProcess harrowd({HARROWD_BINARY});
    ASSERT_TRUE(subscribed()) << "harrowd did not subscribe";
    ChannelClient client;
    client.request("CancelReboot", "");
    ASSERT_TRUE(harrowd.readUntil("Cancel reboot isn't supported", 5000));

    redisServer().cli(4, {"HSET", "LOGGER|harrowd", "LOGLEVEL", "ERROR"});
    // The change is applied by the daemon's settings thread: each round asks
    // for a warning, then marks the end of the round with an error line.
    bool suppressed = false;
    for (int round = 0; round < 50 && !suppressed; round++) {
        std::string marker = "Marker" + std::to_string(round);
        client.request("CancelReboot", "");
        client.request(marker, "");
        std::vector<std::string> before;
        ASSERT_TRUE(harrowd.readUntil("op = " + marker, 5000, &before)) << "no error line for " << marker;
        suppressed = true;
        for (const auto& line : before)
            if (line.find("Cancel reboot isn't supported") != std::string::npos) suppressed = false;
    }
    EXPECT_TRUE(suppressed) << "warnings still written at level ERROR";
}

// A restarted database ends harrowd in order with an error line and a
// non-zero exit, never an abort: idle, while its reboot thread waits for the
// platform, and while the host holds issue_reboot (which harrowd then no
// longer waits for).
TEST_F(HarrowdProcessTest, RestartedDatabaseEndsItInOrder) {
    enum When { IDLE, WAITING, HELD };
    for (When when : {IDLE, WAITING, HELD}) {
        SCOPED_TRACE(when == IDLE ? "idle" : when == WAITING ? "waiting for the platform" : "call held");
        redisServer().cli(0, {"FLUSHALL"});
        logToStdout("NOTICE");
        ServiceOptions options;
        if (when == HELD) options.reboot = "hang";
        startService(options);
        ChildProcess harrowd({HARROWD_BINARY});
        ASSERT_TRUE(subscribed()) << "harrowd did not subscribe";
        if (when != IDLE) {
            ChannelClient client;
            EXPECT_EQ(client.request("Reboot", R"({"method":"HALT"})").status, "VOBS_RC_SUCCESS");
            ASSERT_TRUE(service().waitForRecords(1));
        }
        auto t0 = std::chrono::steady_clock::now();
        redisServer().restart();

        std::vector<std::string> lines;
        EXPECT_TRUE(harrowd.readUntil("harrowd exits: ", 10000, &lines));
        bool loopLine = false, waitStopped = false, callStopped = false;
        for (const auto& l : lines) {
            loopLine |= l.find(":- Start: request loop ended: ") != std::string::npos;
            waitStopped |= l.find("m_stop rx'd (SIGTERM) while waiting for platform reboot") != std::string::npos;
            callStopped |= l.find("m_stop rx'd (SIGTERM) while waiting for the host") != std::string::npos;
        }
        EXPECT_TRUE(loopLine);
        EXPECT_EQ(waitStopped, when == WAITING);
        EXPECT_EQ(callStopped, when == HELD);
        int status = harrowd.wait(10000);
        ASSERT_NE(status, -1) << "harrowd still runs";
        // The held call's time-out is 25 s: the exit does not wait for it.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
}

}  // namespace
}  // namespace harrowd::testing
