// Error and debug lines: syslog always gets the formatted text as a value.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>

#include "quellplug.h"

namespace {

// Formats error and debug lines into one fixed buffer and passes them to syslog and, with the
// debug flag set, to standard error as well.
constexpr size_t kLineSize = 512;

void emit(int priority, const char* format, va_list ap) {
    char line[kLineSize];
    // Cuts at 511 characters and ends the text with a NUL.
    vsnprintf(line, sizeof(line), format, ap);
    if (tacacs_ctrl & TACACS_DEBUG_FLAG) fprintf(stderr, "TACACS+: %s", line);
    syslog(priority, "%s", line);
}

}  // namespace

extern "C" void output_error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    emit(LOG_ERR, format, ap);
    va_end(ap);
}

extern "C" void output_debug(const char* format, ...) {
    // Tested before formatting, so with debugging off a debug call formats nothing.
    if (!(tacacs_ctrl & TACACS_DEBUG_FLAG)) return;
    va_list ap;
    va_start(ap, format);
    emit(LOG_DEBUG, format, ap);
    va_end(ap);
}
