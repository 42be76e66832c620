/*
 * Replies to any request with a fixed "OK" status, passed through the shared health reply and its
 * status rule.
 */
#include "telemetry.h"

#include <string>

#include "http_server.h"

namespace telemetry {

void answer(int fd, std::chrono::milliseconds timeout) {
    watchdog::answerAnyRequest(fd, timeout, [] {
        std::string status = "OK";
        return watchdog::healthReply("{\"gnmi_status\":\"" + status + "\"}", watchdog::isOk(status));
    });
}

}  // namespace telemetry
