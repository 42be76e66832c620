// The harrowd program itself, as the system runs it: no arguments, the
// database layout and the system bus from the environment.
#include <signal.h>
#include <sys/wait.h>

#include "fixture.h"

using zuvex::testing::TempDir;

namespace harrowd::testing {
namespace {

class HarrowdProcessTest : public HarrowdTest {};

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

}  // namespace
}  // namespace harrowd::testing
