// HostServiceDbus against the test service on the private system bus.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "fixture.h"

namespace harrowd::testing {
namespace {

class HostServiceDbusTest : public HarrowdTest {
protected:
    HostServiceDbus m_dbus;
};

TEST_F(HostServiceDbusTest, RepliesAndErrorsBecomeResults) {
    struct Case {
        const char* name;
        bool running;
        ServiceOptions options;
        DbusCallResult reboot, status;
    };
    ServiceOptions plain, codes, errors;
    plain.statusDocument = R"({"status":"ok"})";
    codes.rebootCode = 7;
    codes.rebootMessage = "not now";
    codes.statusCode = -2;
    codes.statusDocument = R"({"err":"still counted"})";
    errors.reboot = "error";
    errors.status = "error";
    const DbusCallResult rebootFailed{1, "HostServiceDbus::Reboot: failed to call reboot host service"};
    const DbusCallResult statusFailed{1, "HostServiceDbus::RebootStatus: failed to call reboot status host service"};
    const Case cases[] = {
        {"code 0", true, plain, {0, ""}, {0, R"({"status":"ok"})"}},
        {"non-zero codes", true, codes, {1, "not now"}, {1, R"({"err":"still counted"})"}},
        {"D-Bus errors", true, errors, rebootFailed, statusFailed},
        {"no service", false, plain, rebootFailed, statusFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.running)
            startService(c.options);
        else
            m_service.reset();
        DbusCallResult r = m_dbus.Reboot(R"({"method":"COLD"})");
        EXPECT_EQ(r.status, c.reboot.status);
        EXPECT_EQ(r.text, c.reboot.text);
        DbusCallResult s = m_dbus.RebootStatus();
        EXPECT_EQ(s.status, c.status.status);
        EXPECT_EQ(s.text, c.status.text);
    }
}

TEST_F(HostServiceDbusTest, RebootSendsTheJsonAsTheOnlyArrayElement) {
    startService();
    const std::string json = R"({"method":"WARM","message":"a \"quoted\" reason, with commas"})";
    ASSERT_EQ(m_dbus.Reboot(json).status, 0);
    ASSERT_TRUE(service().waitForRecords(1));
    auto args = nlohmann::json::parse(service().records().at(0));
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args.at(0).get<std::string>(), json);
}

// A host that holds a call: each call ends within its own time-out and says
// it timed out, a status call made while the reboot call is held too.
TEST_F(HostServiceDbusTest, HeldCallsEndWithinTheirTimeOuts) {
    ServiceOptions options;
    options.reboot = "hang";
    options.status = "hang";
    startService(options);
    HostServiceDbus dbus(1000, 300);
    using Clock = std::chrono::steady_clock;

    auto t0 = Clock::now();
    DbusCallResult s = dbus.RebootStatus();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_TRUE(s.timedOut);
    EXPECT_EQ(s.status, DbusCallResult::kFailure);
    EXPECT_EQ(s.text, "HostServiceDbus::RebootStatus: failed to call reboot status host service");

    std::thread reboot([&] {
        DbusCallResult r = dbus.Reboot(R"({"method":"HALT"})");
        EXPECT_TRUE(r.timedOut);
        EXPECT_EQ(r.text, "HostServiceDbus::Reboot: failed to call reboot host service");
    });
    ASSERT_TRUE(service().waitForRecords(1));
    t0 = Clock::now();
    s = dbus.RebootStatus();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(800));
    EXPECT_TRUE(s.timedOut);
    reboot.join();
}

// The host holds issue_reboot but answers status calls: they go out and
// come back at once, one after the other and several at a time, and a
// Reboot call whose caller stops gives up waiting.
TEST_F(HostServiceDbusTest, StatusCallsAreAnsweredWhileTheRebootCallIsHeld) {
    ServiceOptions options;
    options.reboot = "hang";
    options.statusDocument = R"({"active":true})";
    startService(options);
    HostServiceDbus dbus(20000, 5000);
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> stop{false};
    DbusCallResult r;
    std::thread reboot([&] { r = dbus.Reboot(R"({"method":"HALT"})", &stop); });
    ASSERT_TRUE(service().waitForRecords(1));

    auto t0 = Clock::now();
    for (int i = 0; i < 5; i++) {
        DbusCallResult s = dbus.RebootStatus();
        EXPECT_EQ(s.status, DbusCallResult::kSuccess);
        EXPECT_EQ(s.text, R"({"active":true})");
        EXPECT_FALSE(s.timedOut);
    }
    std::vector<std::thread> burst;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; i++)
        burst.emplace_back([&] {
            if (dbus.RebootStatus().text == R"({"active":true})") answered++;
        });
    for (auto& t : burst) t.join();
    EXPECT_EQ(answered.load(), 4);
    // Nowhere near one status time-out for all of them together.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2500));

    t0 = Clock::now();
    stop = true;
    reboot.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_TRUE(r.interrupted);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, DbusCallResult::kFailure);
    // Already stopped: not sent at all.
    EXPECT_TRUE(dbus.Reboot(R"({"method":"HALT"})", &stop).interrupted);
    EXPECT_EQ(service().records().size(), 1u);
}

// Calls from several threads at once share one system-bus connection.
TEST_F(HostServiceDbusTest, ConcurrentFirstCallsShareOneConnection) {
    startService();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&] {
            for (int j = 0; j < 5; j++)
                if (m_dbus.RebootStatus().status != 0) failures++;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(busConnectionsOf(getpid()), 1);
}

}  // namespace
}  // namespace harrowd::testing
