/*
 * Builds the prefix, the message text and a line feed in one 1024-byte stack buffer, cutting
 * whatever does not fit, and takes no lock.
 */
#include "pi_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

void pi_log_write(const char* file, int line, const char* func, const char* fmt, ...) {
    const char* base = strrchr(file, '/');
    char buf[1024];
    int n = snprintf(buf, sizeof(buf), "%s:%d %s: ", base ? base + 1 : file, line, func);
    if (n < 0) return;
    if ((size_t)n >= sizeof(buf) - 1) n = (int)sizeof(buf) - 2;

    va_list ap;
    va_start(ap, fmt);
    int m = vsnprintf(buf + n, sizeof(buf) - (size_t)n - 1, fmt, ap);
    va_end(ap);
    if (m < 0) m = 0;
    size_t len = (size_t)n + (size_t)m;
    /* vsnprintf reports the uncut length, so it is capped at 1022, which leaves room for the line
       feed. */
    if (len > sizeof(buf) - 2) len = sizeof(buf) - 2;
    buf[len++] = '\n';
    /* One write per message keeps lines of concurrent threads whole. */
    ssize_t w = write(STDERR_FILENO, buf, len);
    (void)w;
}
