// STAND-IN for the polling thread's runRedisScript: keeps its signature and
// records each call for the tests. Replace this file with the real one.
#include "RedisScript.h"

#include <mutex>

namespace vexord {
namespace {

std::mutex g_mutex;
std::vector<RedisScriptCall> g_calls;

}  // namespace

std::set<std::string> runRedisScript(vobs::RedisContext&, const std::string& sha, const std::vector<std::string>& keys,
                                     const std::vector<std::string>& argv) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(RedisScriptCall{sha, keys, argv});
    return {};
}

std::vector<RedisScriptCall> takeRecordedRedisScriptCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<RedisScriptCall> calls;
    calls.swap(g_calls);
    return calls;
}

}  // namespace vexord
