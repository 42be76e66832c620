// What the reboot request handlers answer with.
#pragma once

#include <vobs/status_code.h>

#include <string>

namespace harrowd {

// The common library's status codes, used here unqualified.
using vobs::StatusCode;
using vobs::statusCodeName;
using vobs::VOBS_RC_DEADLINE_EXCEEDED;
using vobs::VOBS_RC_EXISTS;
using vobs::VOBS_RC_FAILED_PRECONDITION;
using vobs::VOBS_RC_FULL;
using vobs::VOBS_RC_IN_USE;
using vobs::VOBS_RC_INTERNAL;
using vobs::VOBS_RC_INVALID_PARAM;
using vobs::VOBS_RC_NO_MEMORY;
using vobs::VOBS_RC_NOT_EXECUTED;
using vobs::VOBS_RC_NOT_FOUND;
using vobs::VOBS_RC_PERMISSION_DENIED;
using vobs::VOBS_RC_SUCCESS;
using vobs::VOBS_RC_UNAVAIL;
using vobs::VOBS_RC_UNIMPLEMENTED;
using vobs::VOBS_RC_UNKNOWN;

// What every request handler returns: a status code and an error text, ""
// or a JSON document.
struct NotificationResponse {
    int status = VOBS_RC_SUCCESS;
    std::string json_string;
};

}  // namespace harrowd
