/*
 * Sets the defaults of the start-up options, renders the current options as one line of text, and
 * converts the start type between its text and its enum value. The rendering goes through
 * startTypeToString, so it shows the same words that startTypeStringToStartType accepts. Neither
 * start type conversion fails on bad input: both log a warning and fall back to unknown.
 */
#include "CommandLineOptions.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <sstream>

namespace vexord {

// The default start type is cold, not unknown, so unknown appears only when something sets it
// later.
CommandLineOptions::CommandLineOptions()
    : m_enableDiagShell(false),
      m_enableTempView(false),
      m_disableExitSleep(false),
      m_enableUnittests(false),
      m_enableConsistencyCheck(false),
      m_enableSyncMode(false),
      m_enableSaiBulkSupport(false),
      m_redisCommunicationMode(SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC),
      m_startType(VEXORD_START_TYPE_COLD_BOOT),
      m_globalContext(0),
      m_watchdogWarnTimeSpan(DEFAULT_WATCHDOG_WARN_TIME_SPAN_USEC),
      m_enableAttrVersionCheck(false) {
    VOBS_LOG_ENTER();
}

// Every piece begins with a space, so the result does too. Values are not quoted: an empty one
// leaves its key directly followed by the next, as in "ContextConfig= BreakConfig=".
std::string CommandLineOptions::getCommandLineString() const {
    VOBS_LOG_ENTER();
    auto yn = [](bool b) { return b ? "YES" : "NO"; };
    std::stringstream ss;
    ss << " EnableDiagShell=" << yn(m_enableDiagShell);
    ss << " EnableTempView=" << yn(m_enableTempView);
    ss << " DisableExitSleep=" << yn(m_disableExitSleep);
    ss << " EnableUnittests=" << yn(m_enableUnittests);
    ss << " EnableConsistencyCheck=" << yn(m_enableConsistencyCheck);
    ss << " EnableSyncMode=" << yn(m_enableSyncMode);
    ss << " RedisCommunicationMode=" << sai_serialize_redis_communication_mode(m_redisCommunicationMode);
    ss << " EnableSaiBulkSuport=" << yn(m_enableSaiBulkSupport);
    ss << " StartType=" << startTypeToString(m_startType);
    ss << " ProfileMapFile=" << m_profileMapFile;
    ss << " GlobalContext=" << m_globalContext;
    ss << " ContextConfig=" << m_contextConfig;
    ss << " BreakConfig=" << m_breakConfig;
    ss << " WatchdogWarnTimeSpan=" << m_watchdogWarnTimeSpan;
    ss << " SupportingBulkCounters=" << m_supportingBulkCounterGroups;
    ss << " EnableAttrVersionCheck=" << yn(m_enableAttrVersionCheck);
    return ss.str();
}

// The match is exact and case-sensitive, so "Cold" ends up as unknown with a warning.
vexord_start_type_t CommandLineOptions::startTypeStringToStartType(const std::string& startType) {
    VOBS_LOG_ENTER();
    if (startType == "cold") return VEXORD_START_TYPE_COLD_BOOT;
    if (startType == "warm") return VEXORD_START_TYPE_WARM_BOOT;
    if (startType == "fast") return VEXORD_START_TYPE_FAST_BOOT;
    if (startType == "fastfast") return VEXORD_START_TYPE_FASTFAST_BOOT;
    if (startType == "express") return VEXORD_START_TYPE_EXPRESS_BOOT;
    // The text "unknown" is a legal value and passes without a warning. The result is the same as
    // for an unrecognised word, so a caller can't tell the two apart.
    if (startType != "unknown") VOBS_LOG_WARN("unknown startType: '%s'", startType.c_str());
    return VEXORD_START_TYPE_UNKNOWN;
}

std::string CommandLineOptions::startTypeToString(vexord_start_type_t startType) {
    VOBS_LOG_ENTER();
    // There is no default label, which lets the compiler warn when a new enumerator is not handled
    // here.
    switch (startType) {
        case VEXORD_START_TYPE_COLD_BOOT:
            return "cold";
        case VEXORD_START_TYPE_WARM_BOOT:
            return "warm";
        case VEXORD_START_TYPE_FAST_BOOT:
            return "fast";
        case VEXORD_START_TYPE_FASTFAST_BOOT:
            return "fastfast";
        case VEXORD_START_TYPE_EXPRESS_BOOT:
            return "express";
        case VEXORD_START_TYPE_UNKNOWN:
            return "unknown";
    }
    // Reached only by a number that is none of the cases above, such as a cast integer. The log
    // keeps that number, since the returned text loses it.
    VOBS_LOG_WARN("unknown startType '%d'", static_cast<int>(startType));
    return "unknown";
}

}  // namespace vexord
