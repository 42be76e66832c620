/*
 * Translates between boost.log severities and the 0 to 7 syslog priority numbers: one mapping for
 * records going out to a sink, one table for a priority coming in as a level setting. The two have
 * to be changed together.
 */
#include "common/SeverityMapping.h"

#include <array>

namespace common {

namespace {

using boost::log::trivial::severity_level;
namespace syslog = boost::log::sinks::syslog;

// Indexed by priority, 0 being the most urgent. Example: warning goes out as notice, 5, and entry
// 5 leads back to warning. Entry 7 is trace, not debug, so that setting lets both through.
const std::array<severity_level, 8> PriorityToSeverity = {
    boost::log::trivial::fatal,   boost::log::trivial::fatal,   boost::log::trivial::error, boost::log::trivial::error,
    boost::log::trivial::warning, boost::log::trivial::warning, boost::log::trivial::info,  boost::log::trivial::trace,
};

}  // namespace

syslog::custom_severity_mapping<severity_level> makeSyslogSeverityMapping() {
    syslog::custom_severity_mapping<severity_level> mapping("Severity");  // info when absent
    mapping[boost::log::trivial::trace] = syslog::debug;
    mapping[boost::log::trivial::debug] = syslog::debug;
    mapping[boost::log::trivial::info] = syslog::info;
    mapping[boost::log::trivial::warning] = syslog::notice;
    mapping[boost::log::trivial::error] = syslog::error;
    mapping[boost::log::trivial::fatal] = syslog::alert;
    return mapping;
}

std::optional<severity_level> severityFromPriority(int priority) {
    // Checked while still signed, so a negative number is refused before it can become a huge
    // index.
    if (priority < 0 || priority >= static_cast<int>(PriorityToSeverity.size())) {
        return std::nullopt;
    }
    return PriorityToSeverity[static_cast<size_t>(priority)];
}

}  // namespace common
