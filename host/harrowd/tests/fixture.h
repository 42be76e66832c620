// Fixtures of the harrowd tests: a clean database, the host test service,
// and a RebootBE running its loop on a thread of the test.
#pragma once

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "gnoi/system/reboot.pb.h"
#include "host_service_dbus.h"
#include "reboot_be.h"
#include "support.h"

namespace harrowd::testing {

class HarrowdTest : public ::testing::Test {
protected:
    void SetUp() override {
        redisServer().cli(0, {"FLUSHALL"});
        // Daemon lines on stderr next to the test output.
        redisServer().cli(4, {"HSET", "LOGGER|harrowd", "LOGLEVEL", "INFO", "LOGOUTPUT", "STDERR"});
    }

    void startService(const ServiceOptions& options = {}) { m_service.emplace(options); }
    HostRebootService& service() { return *m_service; }

    std::optional<HostRebootService> m_service;
};

// A RebootBE with a short platform wait, its loop on a thread.
class RebootBETest : public HarrowdTest {
protected:
    static constexpr unsigned int kWaitSeconds = 1;
    // Host call time-outs of the daemon under test: short, so a host that
    // holds a call shows quickly.
    static constexpr int kRebootTimeoutMs = 3000;
    static constexpr int kStatusTimeoutMs = 500;

    void TearDown() override { stopDaemon(); }

    void startDaemon(unsigned int waitSeconds = kWaitSeconds) {
        m_client = std::make_unique<ChannelClient>();
        m_be = std::make_unique<RebootBE>(m_dbus, waitSeconds);
        m_loop = std::thread([this] { m_be->Start(); });
    }

    void stopDaemon() {
        if (!m_be) return;
        m_be->Stop();
        m_loop.join();
        m_be.reset();
    }

    bool waitForState(RebootBE::RebootState state) {
        return waitFor([&] { return m_be->GetCurrentStatus() == state; });
    }

    Response reboot(const std::string& json) { return m_client->request("Reboot", json); }

    // The RebootStatus answer, with its document parsed.
    gnoi::system::RebootStatusResponse status(std::string* raw = nullptr) {
        Response r = m_client->request("RebootStatus", "");
        EXPECT_EQ(r.status, "VOBS_RC_SUCCESS") << r.message;
        gnoi::system::RebootStatusResponse s;
        EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(r.message, &s).ok()) << r.message;
        if (raw) *raw = r.message;
        return s;
    }

    HostServiceDbus m_dbus{kRebootTimeoutMs, kStatusTimeoutMs};
    std::unique_ptr<ChannelClient> m_client;
    std::unique_ptr<RebootBE> m_be;
    std::thread m_loop;
};

}  // namespace harrowd::testing
