// The parts of the logger that link it to the common switch-state library.
#include <boost/log/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include "common/MuxLogger.h"
#include "common/SeverityMapping.h"
#include "common/VobsSyslogBackend.h"

namespace common {

// Takes its mapping from the same function as the native syslog sink, so both routes rank
// severities alike.
VobsSyslogBackend::VobsSyslogBackend()
    : mSeverityMapper(makeSyslogSeverityMapping()), mLogger(vobs::Logger::getInstance()) {}

void VobsSyslogBackend::consume(const boost::log::record_view& record, const string_type& message) {
    // The syslog level's number is used directly as the library's priority: a warning record maps
    // to notice, which is 5. The step through int is needed to get from one enum type to the
    // other.
    auto priority = static_cast<vobs::Logger::Priority>(static_cast<int>(mSeverityMapper(record)));
    // The message is data, never a format: "%" must reach the log unchanged.
    mLogger.writeText(priority, message);
}

void MuxLogger::addVobsSyslogSink() {
    auto backend = boost::make_shared<VobsSyslogBackend>();
    boost::log::core::get()->add_sink(
        boost::make_shared<boost::log::sinks::synchronous_sink<VobsSyslogBackend>>(backend));
}

// Runs after initialize() has set the level to warning, so a level delivered through prioNotify
// replaces that default instead of being overwritten by it.
void MuxLogger::startVobsLogger(const std::string& defaultPriority) {
    // Captures this, so the logger must outlive the library's use of the callbacks; the static
    // pointer in getLogger() keeps it alive.
    auto prioNotify = [this](std::string component, std::string priority) {
        vobsPrioNotify(std::move(component), std::move(priority));
    };
    auto outputNotify = [this](std::string component, std::string output) {
        vobsOutputNotify(std::move(component), std::move(output));
    };
    vobs::Logger::linkToDbWithOutput("tethrond", prioNotify, defaultPriority, outputNotify, "SYSLOG");
    vobs::Logger::restartLogger();
}

void MuxLogger::vobsPrioNotify(std::string component, std::string priority) {
    (void)component;
    auto it = vobs::Logger::priorityStringMap.find(priority);
    // An unknown name leaves both the library's threshold and the logger's own level as they were.
    if (it == vobs::Logger::priorityStringMap.end()) {
        MUXLOGFATAL("Invalid loglevel %s, ignored.", priority);
        return;
    }
    vobs::Logger::getInstance().setMinPrio(it->second);
    // Logged as fatal, the highest severity, so the notice passes the level check whatever level
    // is in force.
    MUXLOGFATAL("Updated tethrond vobs log level to: %s", priority);

    // The two thresholds are separate and both must move. Example: priority 5 gives warning here.
    // A number outside 0 to 7 has no severity, and then just the library's threshold changes.
    auto level = severityFromPriority(it->second);
    if (!level) {
        return;
    }
    setLevel(*level);
    MUXLOGFATAL("Updated mux log level to: %s", *level);
}

void MuxLogger::vobsOutputNotify(std::string component, std::string output) {
    (void)component;
    if (output != "SYSLOG") {
        MUXLOGFATAL("Invalid logoutput %s, ignored.", output);
    }
}

}  // namespace common
