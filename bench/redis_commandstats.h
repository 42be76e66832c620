// The server's own count of the commands it ran, so a benchmark can say
// exactly what each side of it sent.
#pragma once

#include <hiredis/hiredis.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace bench {

// Calls per command name ("hset", "evalsha", ...) since the server started.
inline std::map<std::string, unsigned long long> commandStats(const std::string& socketPath) {
    std::map<std::string, unsigned long long> out;
    redisContext* c = redisConnectUnix(socketPath.c_str());
    if (c == nullptr || c->err) {
        if (c) redisFree(c);
        return out;
    }
    auto* r = static_cast<redisReply*>(redisCommand(c, "INFO commandstats"));
    if (r && r->type == REDIS_REPLY_STRING) {
        std::istringstream in(std::string(r->str, r->len));
        std::string line;
        // cmdstat_hset:calls=3,usec=...
        while (std::getline(in, line)) {
            if (line.rfind("cmdstat_", 0) != 0) continue;
            auto colon = line.find(':');
            auto calls = line.find("calls=");
            if (colon == std::string::npos || calls == std::string::npos) continue;
            out[line.substr(8, colon - 8)] = std::stoull(line.substr(calls + 6));
        }
    }
    if (r) freeReplyObject(r);
    redisFree(c);
    return out;
}

// "hset 2.0, publish 1.0" per unit of work between two snapshots; the
// "info" that took the snapshots is left out.
inline std::string commandsPer(const std::map<std::string, unsigned long long>& before,
                               const std::map<std::string, unsigned long long>& after, double units) {
    std::string out;
    for (const auto& kv : after) {
        if (kv.first == "info") continue;
        auto it = before.find(kv.first);
        unsigned long long n = kv.second - (it == before.end() ? 0 : it->second);
        if (n == 0) continue;
        char buf[96];
        std::snprintf(buf, sizeof(buf), "%s%s %.1f", out.empty() ? "" : ", ", kv.first.c_str(), n / units);
        out += buf;
    }
    return out.empty() ? "none" : out;
}

}  // namespace bench
