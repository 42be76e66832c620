// Top of every thread of the daemon: nothing thrown there may cross it.
// An exception that reaches it (a lost database connection, a failed
// start-up read) is logged and the process ends with status 1; the other
// threads get no chance to run on with state the failing one left half
// done.
#pragma once

#include <exception>
#include <functional>

namespace common {

// Runs body; on an exception logs "<thread> thread ended: <what>" at fatal,
// writes it to stderr too, flushes the log and exits with status 1.
void runAtThreadTop(const char* thread, const std::function<void()>& body) noexcept;

[[noreturn]] void exitAfterUncaught(const char* thread, const char* what) noexcept;

// The same for a lost or failing Redis, which this daemon does not ride
// out: the line says so and that the supervisor is to start it again.
[[noreturn]] void exitAfterLostRedis(const char* thread, const char* what) noexcept;

}  // namespace common
