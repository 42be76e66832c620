// ravelmon: health answer of the BGP-monitoring container.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

namespace ravelmon {

struct HealthStatus {
    std::string check_bmp_supervisorctl = "OK";
    std::string check_bmp_db = "OK";
    std::string check_bmp_port = "OK";
};

// Compact JSON with the keys in the record's order.
std::string document(const HealthStatus& status);

// Reads one request line; "GET /..." gets the health reply, anything else
// the 405 text; a read error or time-out closes without a reply.
void answer(int fd, std::chrono::milliseconds timeout);

}  // namespace ravelmon
