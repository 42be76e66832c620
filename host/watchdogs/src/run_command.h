// Running one host command line for a check.
#pragma once

#include <string>

namespace watchdog {

struct CommandResult {
    bool ok = false;
    // The standard output when ok, else the error text.
    std::string text;
    // The standard output, also of a run that failed (a state printed with a
    // non-zero exit).
    std::string output;
};

// Runs "sh" -c command, with standard input from /dev/null, and collects
// standard output and standard error whole (decoded with invalid UTF-8
// replaced). Errors: "Failed to spawn command '<command>': <error>" when sh
// cannot be started; "Command '<command>' failed with status <code>: <stderr>"
// for a non-zero exit, the status "unknown" when a signal ended it.
CommandResult run_command(const std::string& command);

}  // namespace watchdog
