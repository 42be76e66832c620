// watchdog-telemetry: health answer of the telemetry container.
#pragma once

#include <chrono>
#include <cstdint>

namespace telemetry {

constexpr uint16_t kPort = 51000;

// Any request, even none within the time-out, gets {"gnmi_status":"OK"}.
void answer(int fd, std::chrono::milliseconds timeout);

}  // namespace telemetry
