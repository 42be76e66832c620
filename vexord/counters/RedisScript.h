// Runs a Lua plug-in loaded on the Redis server by its SHA, over keys and
// arguments. The contexts' runPlugin is its caller.
#pragma once

#include <vobs/dbconnector.h>

#include <set>
#include <string>
#include <vector>

namespace vexord {

std::set<std::string> runRedisScript(vobs::RedisContext& ctx, const std::string& sha,
                                     const std::vector<std::string>& keys, const std::vector<std::string>& argv);

// STAND-IN support until the polling thread brings the real runRedisScript:
// every call is recorded here instead of being sent to the server.
struct RedisScriptCall {
    std::string sha;
    std::vector<std::string> keys;
    std::vector<std::string> argv;
};
// The recorded calls, oldest first; taking them empties the record.
std::vector<RedisScriptCall> takeRecordedRedisScriptCalls();

}  // namespace vexord
