/*
 * Composes the exception text once, in the base constructor that the derived types inherit, so
 * what() can return a pointer into storage that lives as long as the exception.
 */
#include "common/MuxException.h"

#include "common/MuxLogger.h"

namespace common {

MuxException::MuxException(const std::string& message, const std::string& file, int line)
    : mMessage(file + ":" + std::to_string(line) + ": " + message) {
    // Passed as a single value, so it is streamed as it stands and a "%" in it is not read as a
    // format.
    MUXLOGERROR(mMessage);
}

const char* MuxException::what() const noexcept { return mMessage.c_str(); }

std::string badAllocMessage(const std::exception& cause) {
    return std::string("Failed allocate memory. Exception details: ") + cause.what();
}

std::string muxLoggerMessage(const std::exception& cause) {
    return std::string("MUX Logger exception!!") + ". Exception details: " + cause.what();
}

}  // namespace common
