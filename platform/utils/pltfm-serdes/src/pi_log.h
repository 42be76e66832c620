/*
 * Logging of the serdes library: one line on standard error per message,
 * "<source file>:<line> <function>: <text>".
 */
#ifndef PI_LOG_H
#define PI_LOG_H

void pi_log_write(const char* file, int line, const char* func, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

#define PI_LOG(...) pi_log_write(__FILE__, __LINE__, __func__, __VA_ARGS__)

#endif
