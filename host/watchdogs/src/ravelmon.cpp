/*
 * Answers a request line with a health document built from a fresh HealthStatus, whose fields keep
 * their "OK" defaults.
 */
#include "ravelmon.h"

#include "http_server.h"

namespace ravelmon {

std::string document(const HealthStatus& status) {
    // The ordered variant keeps insertion order; plain json would sort the keys.
    nlohmann::ordered_json j;
    j["check_bmp_supervisorctl"] = status.check_bmp_supervisorctl;
    j["check_bmp_db"] = status.check_bmp_db;
    j["check_bmp_port"] = status.check_bmp_port;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answer(int fd, std::chrono::milliseconds timeout) {
    auto line = watchdog::readLine(fd, 8192, timeout);
    if (!line) return;
    std::string request = *line;
    // For an all-blank line the search gives npos, and npos + 1 wraps to 0, erasing everything.
    request.erase(request.find_last_not_of(" \t\n\r\f\v") + 1);
    watchdog::printRequest(request);
    if (line->size() < 5 || line->compare(0, 5, "GET /") != 0) {
        watchdog::writeReply(fd, "HTTP/1.1 405 Method Not Allowed\r\n\r\n");
        return;
    }
    HealthStatus status;
    bool allOk = watchdog::isOk(status.check_bmp_supervisorctl) && watchdog::isOk(status.check_bmp_db) &&
                 watchdog::isOk(status.check_bmp_port);
    watchdog::writeReply(fd, watchdog::healthReply(document(status), allOk));
}

}  // namespace ravelmon
