// The six audit checks of watchdog-audit and its reply document.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run_command.h"

namespace watchdog {

// Every command runs in the namespaces of process 1, the host's.
constexpr const char* kHostPrefix = "nsenter --target 1 --pid --mount --uts --ipc --net";

using Runner = std::function<CommandResult(const std::string& command)>;
// (key, value) in the document's order.
using CheckResults = std::vector<std::pair<std::string, std::string>>;

// Runs the checks in order through run; each value is "OK" or "FAIL (...)".
CheckResults runAuditChecks(const Runner& run = run_command);

// The document: one "key":"value" pair a line, indented by two spaces, each
// value a JSON string.
std::string auditDocument(const CheckResults& results);

// Reads the request, runs the checks and writes the reply.
void answerAudit(int fd, std::chrono::milliseconds timeout);

}  // namespace watchdog
