// boost.log sink backend that hands each formatted record to the common
// switch-state library's logger, which writes it to the system log verbatim.
#pragma once

#include <string>

#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/syslog_backend.hpp>
#include <boost/log/trivial.hpp>

#include <vobs/logger.h>

namespace common {

class VobsSyslogBackend
    : public boost::log::sinks::basic_formatted_sink_backend<char, boost::log::sinks::synchronized_feeding> {
public:
    VobsSyslogBackend();

    // Called under the sink's lock.
    void consume(const boost::log::record_view& record, const string_type& message);

private:
    boost::log::sinks::syslog::custom_severity_mapping<boost::log::trivial::severity_level> mSeverityMapper;
    vobs::Logger& mLogger;
};

}  // namespace common
