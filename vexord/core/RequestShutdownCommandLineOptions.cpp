/*
 * Converts restart types to their texts and back, with the same six spellings in both directions,
 * so a listed type survives the round trip.
 */
#include "RequestShutdownCommandLineOptions.h"

#include <vobs/logger.h>

namespace vexord {

// The match is exact and case-sensitive: "WARM" gives the warm type, while "warm" falls through to
// the warning. The result alone cannot tell a given "COLD" from a mistyped text.
vexord_restart_type_t RequestShutdownCommandLineOptions::stringToRestartType(const std::string& restartType) {
    VOBS_LOG_ENTER();
    if (restartType == "COLD") return VEXORD_RESTART_TYPE_COLD;
    if (restartType == "WARM") return VEXORD_RESTART_TYPE_WARM;
    if (restartType == "FAST") return VEXORD_RESTART_TYPE_FAST;
    if (restartType == "PRE-SHUTDOWN") return VEXORD_RESTART_TYPE_PRE_SHUTDOWN;
    if (restartType == "EXPRESS") return VEXORD_RESTART_TYPE_EXPRESS;
    if (restartType == "PRE-EXPRESS-SHUTDOWN") return VEXORD_RESTART_TYPE_PRE_EXPRESS_SHUTDOWN;
    VOBS_LOG_WARN("unknown restart type '%s' returning COLD", restartType.c_str());
    return VEXORD_RESTART_TYPE_COLD;
}

// The switch has no default label, so a number outside the enum, such as 9, drops out of it to the
// warning. A new type needs a branch in both functions.
std::string RequestShutdownCommandLineOptions::restartTypeToString(vexord_restart_type_t restartType) {
    VOBS_LOG_ENTER();
    switch (restartType) {
        case VEXORD_RESTART_TYPE_COLD:
            return "COLD";
        case VEXORD_RESTART_TYPE_WARM:
            return "WARM";
        case VEXORD_RESTART_TYPE_FAST:
            return "FAST";
        case VEXORD_RESTART_TYPE_PRE_SHUTDOWN:
            return "PRE-SHUTDOWN";
        case VEXORD_RESTART_TYPE_EXPRESS:
            return "EXPRESS";
        case VEXORD_RESTART_TYPE_PRE_EXPRESS_SHUTDOWN:
            return "PRE-EXPRESS-SHUTDOWN";
    }
    VOBS_LOG_WARN("unknown restart type '%d' returning COLD", static_cast<int>(restartType));
    return "COLD";
}

}  // namespace vexord
