/*
 * Formats messages of the SAI metadata library and passes them to the logger at a matching
 * priority. After initialize() has set the library's function pointer, log() is called by the
 * library itself.
 */
#include "MetadataLogBridge.h"

#include <saimetadata.h>
#include <vobs/logger.h>

#include <cstdarg>
#include <cstdio>

namespace vexord {

void MetadataLogBridge::initialize() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("initializeing metadata log function");
    sai_metadata_log = &MetadataLogBridge::log;
}

void MetadataLogBridge::log(sai_log_level_t logLevel, const char* /*file*/, int /*line*/, const char* function,
                            const char* format, ...) {
    // vsnprintf cuts a longer message to 4095 characters plus the terminating null. The buffer is
    // on the stack, so threads logging at once do not share it.
    char buffer[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buffer, sizeof(buffer), format, ap);
    va_end(ap);

    // Printing a null pointer with %s is undefined behaviour.
    if (function == nullptr) function = "";
    vobs::Logger::Priority prio = vobs::Logger::VOBS_NOTICE;
    switch (logLevel) {
        case SAI_LOG_LEVEL_DEBUG:
            prio = vobs::Logger::VOBS_DEBUG;
            break;
        case SAI_LOG_LEVEL_INFO:
            prio = vobs::Logger::VOBS_INFO;
            break;
        case SAI_LOG_LEVEL_NOTICE:
            prio = vobs::Logger::VOBS_NOTICE;
            break;
        case SAI_LOG_LEVEL_WARN:
            prio = vobs::Logger::VOBS_WARN;
            // Written before the isEnabled() check below, so it reaches standard error even when
            // the logger filters out warnings.
            fprintf(stderr, "WARN: %s: %s\n", function, buffer);
            break;
        case SAI_LOG_LEVEL_ERROR:
            prio = vobs::Logger::VOBS_ERROR;
            fprintf(stderr, "ERROR: %s: %s\n", function, buffer);
            break;
        case SAI_LOG_LEVEL_CRITICAL:
            prio = vobs::Logger::VOBS_CRIT;
            break;
        // An unknown level is logged as a notice instead of being dropped.
        default:
            prio = vobs::Logger::VOBS_NOTICE;
            break;
    }
    if (vobs::Logger::isEnabled(prio)) vobs::Logger::getInstance().write(prio, ":- %s: %s", function, buffer);
}

}  // namespace vexord
