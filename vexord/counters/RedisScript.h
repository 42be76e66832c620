// Runs a Lua plug-in loaded on the Redis server by its SHA, over keys and
// arguments. The contexts' runPlugin is its caller; it never throws.
#pragma once

#include <vobs/dbconnector.h>

#include <set>
#include <string>
#include <vector>

namespace vexord {

std::set<std::string> runRedisScript(vobs::RedisContext& ctx, const std::string& sha,
                                     const std::vector<std::string>& keys, const std::vector<std::string>& argv);

}  // namespace vexord
