// Common switch-state library: the status codes services answer with, and
// the names they are sent under.
#pragma once

#include <string>

namespace vobs {

enum StatusCode {
    VOBS_RC_SUCCESS = 0,
    VOBS_RC_INVALID_PARAM = 1,
    VOBS_RC_DEADLINE_EXCEEDED = 2,
    VOBS_RC_UNAVAIL = 3,
    VOBS_RC_NOT_FOUND = 4,
    VOBS_RC_NO_MEMORY = 5,
    VOBS_RC_EXISTS = 6,
    VOBS_RC_PERMISSION_DENIED = 7,
    VOBS_RC_FULL = 8,
    VOBS_RC_IN_USE = 9,
    VOBS_RC_INTERNAL = 10,
    VOBS_RC_UNIMPLEMENTED = 11,
    VOBS_RC_NOT_EXECUTED = 12,
    VOBS_RC_FAILED_PRECONDITION = 13,
    VOBS_RC_UNKNOWN = 14,
};

// The name of a code; "VOBS_RC_UNKNOWN" for any code outside the table.
inline std::string statusCodeName(int code) {
    static const char* const kNames[] = {
        "VOBS_RC_SUCCESS",
        "VOBS_RC_INVALID_PARAM",
        "VOBS_RC_DEADLINE_EXCEEDED",
        "VOBS_RC_UNAVAIL",
        "VOBS_RC_NOT_FOUND",
        "VOBS_RC_NO_MEMORY",
        "VOBS_RC_EXISTS",
        "VOBS_RC_PERMISSION_DENIED",
        "VOBS_RC_FULL",
        "VOBS_RC_IN_USE",
        "VOBS_RC_INTERNAL",
        "VOBS_RC_UNIMPLEMENTED",
        "VOBS_RC_NOT_EXECUTED",
        "VOBS_RC_FAILED_PRECONDITION",
        "VOBS_RC_UNKNOWN",
    };
    if (code < 0 || code >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return "VOBS_RC_UNKNOWN";
    return kNames[code];
}

}  // namespace vobs
