#include "common/MuxLogger.h"

#include <cstdio>
#include <filesystem>
#include <ios>
#include <stdexcept>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/exceptions.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/syslog_backend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/utility/exception_handler.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/filter_parser.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include "common/MuxException.h"
#include "common/SeverityMapping.h"

namespace blog = boost::log;

namespace common {

namespace {

// Turns what a sink throws into the logger's own exception.
struct SinkExceptionHandler {
    using result_type = void;

    void operator()(const blog::runtime_error& e) const {
        throw MuxLoggerException(muxLoggerMessage(e), __FILE__, __LINE__);
    }
    void operator()(const std::exception& e) const {
        throw MuxLoggerException(muxLoggerMessage(e), __FILE__, __LINE__);
    }
};

template <typename SetUp>
void runSinkSetUp(SetUp&& setUp) {
    try {
        setUp();
    } catch (const MuxLoggerException&) {
        throw;
    } catch (const std::exception& e) {
        throw MuxLoggerException(muxLoggerMessage(e), __FILE__, __LINE__);
    }
}

}  // namespace

MuxLogger::MuxLogger() = default;

std::shared_ptr<MuxLogger> MuxLogger::getLogger() {
    // Not locked: the first call happens while the process has one thread.
    // The constructor is protected so that nothing else makes a second one.
    struct Instance : MuxLogger {};
    static std::shared_ptr<MuxLogger> instance;
    if (!instance) {
        instance = std::make_shared<Instance>();
    }
    return instance;
}

MuxLogger& MuxLogger::instance() {
    static MuxLogger& logger = *getLogger();
    return logger;
}

void MuxLogger::initialize(const std::string& extraLogPath, Level level, bool extraLogFile, bool linkToVobs) {
    mLevel.store(level, std::memory_order_relaxed);

    blog::register_simple_formatter_factory<Level, char>("Severity");
    blog::add_common_attributes();
    blog::core::get()->set_exception_handler(
        blog::make_exception_handler<blog::runtime_error, std::exception>(SinkExceptionHandler()));

    mLinkToVobs = linkToVobs;
    if (mLinkToVobs) {
        runSinkSetUp([this] { addVobsSyslogSink(); });
        // Warning whatever the command line asked for, unless the
        // switch-wide setting the link applies says otherwise: a level an
        // operator stored must hold across a restart.
        mLevel.store(blog::trivial::warning, std::memory_order_relaxed);
        startVobsLogger("NOTICE");
    } else {
        runSinkSetUp([this] { addNativeSyslogSink(); });
    }

    if (extraLogFile) {
        runSinkSetUp([this, &extraLogPath] { addExtraLogFileSink(extraLogPath); });
    }
}

void MuxLogger::setLevel(Level level) {
    mLevel.store(level, std::memory_order_relaxed);
    blog::core::get()->set_filter(blog::trivial::severity >= level);
}

void MuxLogger::writeRecord(Level level, const char* file, int line, const char* function, const std::string& message) {
    // A failing sink raises MuxLoggerException, whose constructor logs: that
    // nested record would fail the same way, without end. Records written
    // while this thread is already inside a write are dropped.
    static thread_local bool writing = false;
    if (writing) {
        return;
    }
    struct WritingGuard {
        bool& flag;
        explicit WritingGuard(bool& f) : flag(f) { flag = true; }
        ~WritingGuard() { flag = false; }
    } guard(writing);

    blog::record record = mBoostLogger.open_record(blog::keywords::severity = level);
    if (!record) {
        return;
    }
    {
        blog::record_ostream stream(record);
        stream << file << ':' << line << ' ' << function << ": " << message;
        stream.flush();
    }
    mBoostLogger.push_record(boost::move(record));
}

void MuxLogger::reportDroppedRecord() noexcept {
    // Nothing else is left to report to: the sinks are what failed.
    std::fputs("tethrond: a log record could not be written\n", stderr);
}

void MuxLogger::addNativeSyslogSink() {
    using Backend = blog::sinks::syslog_backend;
    auto backend = boost::make_shared<Backend>(blog::keywords::facility = blog::sinks::syslog::user,
                                               blog::keywords::use_impl = blog::sinks::syslog::native);
    backend->set_severity_mapper(makeSyslogSeverityMapping());
    blog::core::get()->add_sink(boost::make_shared<blog::sinks::synchronous_sink<Backend>>(backend));
}

void MuxLogger::addExtraLogFileSink(const std::string& path) {
    std::filesystem::remove(path);

    using Backend = blog::sinks::text_file_backend;
    auto backend = boost::make_shared<Backend>(blog::keywords::file_name = path,
                                               blog::keywords::open_mode = std::ios_base::out | std::ios_base::trunc,
                                               blog::keywords::auto_newline_mode = blog::sinks::insert_if_missing);
    backend->auto_flush(false);
    auto sink = boost::make_shared<blog::sinks::synchronous_sink<Backend>>(backend);
    sink->set_formatter(blog::parse_formatter("[%TimeStamp%] [%Severity%] %Message%"));
    blog::core::get()->add_sink(sink);
}

}  // namespace common
