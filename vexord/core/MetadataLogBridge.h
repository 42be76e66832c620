// Routes the SAI metadata library's log output into the system log.
#pragma once

extern "C" {
#include <sai.h>
}

namespace vexord {

class MetadataLogBridge {
public:
    MetadataLogBridge() = delete;

    // Installs the bridge in the metadata library's log hook; once per process.
    static void initialize();

    // The hook itself: warnings and errors also go to standard error.
    static void log(sai_log_level_t logLevel, const char* file, int line, const char* function, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
};

}  // namespace vexord
