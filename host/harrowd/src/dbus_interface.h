// The boundary between harrowd and the host's reboot service.
#pragma once

#include <atomic>
#include <string>

// Outcome of one call to the host.
struct DbusCallResult {
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;

    int status = kSuccess;
    std::string text;
    // The host did not answer within the call's time-out (status is then
    // kFailure).
    bool timedOut = false;
    // The call gave up waiting because its caller stops (status is then
    // kFailure); the host may still act on it.
    bool interrupted = false;
};

class DbusInterface {
public:
    virtual ~DbusInterface() = default;
    // Hands a reboot request (its JSON text) to the host. Never throws: a
    // failed call comes back as kFailure with a message. Once *stop is set
    // the call no longer waits for the host's answer and comes back
    // interrupted.
    virtual DbusCallResult Reboot(const std::string& jsonRebootRequest, const std::atomic<bool>* stop = nullptr) = 0;
    // Asks the host for its reboot status document. Never throws.
    virtual DbusCallResult RebootStatus() = 0;
};
