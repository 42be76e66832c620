/*
 * Serves the telemetry health answer on telemetry::kPort until the process ends.
 */
#include "http_server.h"
#include "telemetry.h"

int main() {
    return watchdog::runServer(telemetry::kPort, [](int fd) { telemetry::answer(fd, watchdog::kReadTimeout); });
}
