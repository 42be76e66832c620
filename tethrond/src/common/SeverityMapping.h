// Severity <-> system-log priority tables shared by both system-log sinks.
#pragma once

#include <optional>

#include <boost/log/sinks/syslog_backend.hpp>
#include <boost/log/trivial.hpp>

namespace common {

// trace, debug -> 7; info -> 6; warning -> 5; error -> 3; fatal -> 1;
// a record without "Severity" -> 6.
boost::log::sinks::syslog::custom_severity_mapping<boost::log::trivial::severity_level> makeSyslogSeverityMapping();

// Priority of the common switch-state library (syslog numbering 0-7) to the
// logger's level: 0, 1 fatal; 2, 3 error; 4, 5 warning; 6 info; 7 trace.
std::optional<boost::log::trivial::severity_level> severityFromPriority(int priority);

}  // namespace common
