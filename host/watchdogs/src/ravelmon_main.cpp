/*
 * Serves ravelmon's health answer on port 50058 until the process ends.
 */
#include "http_server.h"
#include "ravelmon.h"

int main() {
    return watchdog::runServer(50058, [](int fd) { ravelmon::answer(fd, watchdog::kReadTimeout); });
}
