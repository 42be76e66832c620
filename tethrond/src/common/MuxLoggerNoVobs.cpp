// Built instead of MuxLoggerVobs.cpp when the common switch-state library is
// not part of the build: linking to it is then a set-up failure.
#include "common/MuxException.h"
#include "common/MuxLogger.h"

namespace common {

namespace {

[[noreturn]] void noVobsLibrary() {
    throw MuxLoggerException(
        "MUX Logger exception!!. Exception details: "
        "built without the common switch-state library",
        __FILE__, __LINE__);
}

}  // namespace

void MuxLogger::addVobsSyslogSink() { noVobsLibrary(); }

void MuxLogger::startVobsLogger(const std::string&) { noVobsLibrary(); }

void MuxLogger::vobsPrioNotify(std::string, std::string priority) {
    MUXLOGFATAL("Invalid loglevel %s, ignored.", priority);
}

void MuxLogger::vobsOutputNotify(std::string, std::string output) {
    if (output != "SYSLOG") {
        MUXLOGFATAL("Invalid logoutput %s, ignored.", output);
    }
}

}  // namespace common
