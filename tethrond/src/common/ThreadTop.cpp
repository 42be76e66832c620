/*
 * Turns an exception that would otherwise leave a thread into a logged exit with status 1.
 * runAtThreadTop catches whatever its body throws, and exitAfterLostRedis first builds a longer
 * reason. Both end in exitAfterUncaught, which does not return.
 */
#include "common/ThreadTop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/log/core.hpp>

#include "common/MuxLogger.h"

namespace common {

void exitAfterUncaught(const char* thread, const char* what) noexcept {
    MUXLOGFATAL("%s thread ended: %s", thread, what);
    std::fprintf(stderr, "%s thread ended: %s\n", thread, what);
    std::fflush(stderr);
    try {
        boost::log::core::get()->flush();
    } catch (...) {
    }
    // Not exit(): other threads still run and may hold the objects that
    // static destructors would tear down under them.
    std::_Exit(1);
}

void exitAfterLostRedis(const char* thread, const char* what) noexcept {
    std::string line;
    try {
        line = std::string("lost Redis (") + what + "); exiting for the supervisor to restart tethrond";
    } catch (...) {
        // Building the longer line can itself throw when memory runs out; the bare reason is then
        // passed on as it came.
        exitAfterUncaught(thread, what);
    }
    exitAfterUncaught(thread, line.c_str());
}

void runAtThreadTop(const char* thread, const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        exitAfterUncaught(thread, e.what());
    } catch (...) {
        exitAfterUncaught(thread, "unknown exception");
    }
}

}  // namespace common
