// Test support for harrowd: one private Redis and one private system-style
// D-Bus daemon per test process, the host reboot test service, and a client
// of the reboot request and response channels.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vobs/dbconnector.h"
#include "vobs/table.h"
#include "zuvex/testing/redis_fixture.h"

namespace harrowd::testing {

// A child process with its stdout on a pipe, in this process's environment
// plus extraEnv ("NAME=value", overriding). SIGTERM and reaped when
// destroyed.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of stdout without its newline; false at end of file or after
    // timeoutMs.
    bool readLine(std::string& line, int timeoutMs);
    // Reads lines until one contains text; the lines before it go to
    // *before. False at end of file or after timeoutMs.
    bool readUntil(const std::string& text, int timeoutMs, std::vector<std::string>* before = nullptr);
    // Sends sig and reaps the child; returns its wait status.
    int stop(int sig);
    // Waits for the child to end by itself; its wait status, or -1 after
    // timeoutMs (the child is left running).
    int wait(int timeoutMs);
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// The shared Redis server and system bus of this test process.
zuvex::testing::RedisServer& redisServer();
const std::string& systemBusAddress();

struct ServiceOptions {
    std::string reboot = "reply";  // reply, hang or error
    int rebootCode = 0;
    std::string rebootMessage;
    std::string status = "reply";
    int statusCode = 0;
    std::string statusDocument = "{}";
};

// The host reboot service stand-in, owning the service name while it runs.
class HostRebootService {
public:
    explicit HostRebootService(const ServiceOptions& options = {});
    // Ends the service; calls it still holds fail at the caller.
    void stop();
    // The argument lists issue_reboot received, one JSON array each.
    std::vector<std::string> records() const;
    // Waits until at least n requests arrived.
    bool waitForRecords(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    zuvex::testing::TempDir m_dir{"harrowd-svc"};
    std::string m_record;
    std::unique_ptr<ChildProcess> m_process;
};

// Connections the bus holds for process pid.
int busConnectionsOf(pid_t pid);

struct Response {
    std::string op;
    std::string status;   // status-code name
    std::string message;  // the "MESSAGE" field
    size_t fieldCount = 0;
};

// Writes requests on "Reboot_Request_Channel" and reads the answers.
class ChannelClient {
public:
    ChannelClient();
    void send(const std::string& op, const std::vector<vobs::FieldValueTuple>& fields);
    void publishRaw(const std::string& payload);
    // The next response; false after timeout.
    bool receive(Response& response, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // send + receive; fails the test when nothing comes.
    Response request(const std::string& op, const std::string& message);

private:
    vobs::DBConnector m_db;
    vobs::NotificationProducer m_producer;
    vobs::NotificationConsumer m_consumer;
};

// Polls cond every few milliseconds until it holds or timeout passes.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace harrowd::testing
