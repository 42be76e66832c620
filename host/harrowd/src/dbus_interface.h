// The boundary between harrowd and the host's reboot service.
#pragma once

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
};

class DbusInterface {
public:
    virtual ~DbusInterface() = default;
    // Hands a reboot request (its JSON text) to the host. Never throws: a
    // failed call comes back as kFailure with a message.
    virtual DbusCallResult Reboot(const std::string& jsonRebootRequest) = 0;
    // Asks the host for its reboot status document. Never throws.
    virtual DbusCallResult RebootStatus() = 0;
};
