// Process-wide logger of the link manager: a thin layer over a boost.log
// severity logger. Every record reads "file:line function: message", where
// file is the source path without its leading "src/".
//
// Log through the MUXLOG* macros only: they test the level before anything
// is formatted, and they never throw (a bad format or a failing sink costs
// the record, never the caller).
//
// Message forms:
//   MUXLOGDEBUG(portName);                         one value, printed as it streams
//   MUXLOGINFO("%s: state %s", portName, label);   boost.format template, "%s"/"%d"
// A bool argument prints as "true" or "false"; a severity_level as its name.
#pragma once

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include <boost/format.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>

namespace common {

namespace logdetail {

// The compiler is given paths relative to the component root ("src/a/b.cpp");
// an absolute path is cut after its last "/src/" so records read the same
// whichever way the file was compiled.
constexpr const char* stripSourceRoot(const char* path) {
    const char* cut = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (p[0] == 's' && p[1] == 'r' && p[2] == 'c' && p[3] == '/' && (p == path || p[-1] == '/')) {
            cut = p + 4;
        }
    }
    return cut;
}

template <typename T>
const T& formatArg(const T& value) {
    return value;
}

inline const char* formatArg(bool value) { return value ? "true" : "false"; }

template <typename T>
std::string composeMessage(const T& value) {
    std::ostringstream os;
    os << formatArg(value);
    return os.str();
}

template <typename First, typename... Rest>
std::string composeMessage(const char* templ, const First& first, const Rest&... rest) {
    // A template that does not match its arguments must not cost the caller,
    // nor the record: at worst the template is written as it stands.
    try {
        boost::format fmt;
        fmt.exceptions(boost::io::no_error_bits);
        fmt.parse(templ);
        fmt % formatArg(first);
        (void)std::initializer_list<int>{(fmt % formatArg(rest), 0)...};
        return fmt.str();
    } catch (const std::exception&) {
        return templ;
    }
}

template <typename First, typename... Rest>
std::string composeMessage(const std::string& templ, const First& first, const Rest&... rest) {
    return composeMessage(templ.c_str(), first, rest...);
}

}  // namespace logdetail

class MuxLogger {
public:
    using Level = boost::log::trivial::severity_level;
    using BoostLogger = boost::log::sources::severity_logger_mt<Level>;

    // Creates the instance on the first call. The first call is made while
    // the process has one thread only.
    static std::shared_ptr<MuxLogger> getLogger();
    // The same instance without touching its shared count, for the level
    // check of every log statement: the count's cache line would otherwise
    // bounce between the I/O threads on each of them.
    static MuxLogger& instance();

    virtual ~MuxLogger() = default;

    // Sets up the sinks: the system log (natively, or through the common
    // switch-state library when linkToVobs is set; the level then becomes
    // warning whatever was asked), and the extra file when extraLogFile is
    // set (an old file at that path is removed first). Called once, before
    // any other thread exists. Throws MuxLoggerException when a sink cannot
    // be set up.
    void initialize(const std::string& extraLogPath, Level level, bool extraLogFile, bool linkToVobs);

    // Stores the level and installs a core filter that drops records below it.
    void setLevel(Level level);
    Level getLevel() const { return mLevel.load(std::memory_order_relaxed); }
    bool isLinkedToVobs() const { return mLinkToVobs; }

    // Links the level to the library's central setting; called by initialize.
    virtual void startVobsLogger(const std::string& defaultPriority);

    // Library callbacks; the component is ignored.
    void vobsPrioNotify(std::string component, std::string priority);
    void vobsOutputNotify(std::string component, std::string output);

    // Formats and writes one record. Never throws.
    template <typename... Args>
    void log(Level level, const char* file, int line, const char* function, const Args&... args) noexcept {
        try {
            writeRecord(level, file, line, function, logdetail::composeMessage(args...));
        } catch (...) {
            reportDroppedRecord();
        }
    }

    BoostLogger& getBoostLogger() { return mBoostLogger; }

protected:
    MuxLogger();

private:
    void writeRecord(Level level, const char* file, int line, const char* function, const std::string& message);
    static void reportDroppedRecord() noexcept;

    void addVobsSyslogSink();
    void addNativeSyslogSink();
    void addExtraLogFileSink(const std::string& path);

private:
    bool mLinkToVobs = false;
    std::atomic<Level> mLevel{boost::log::trivial::info};
    BoostLogger mBoostLogger{boost::log::keywords::severity = boost::log::trivial::trace};
};

}  // namespace common

#define MUXLOG(level, ...)                                                                                            \
    do {                                                                                                              \
        auto& muxLogger_ = ::common::MuxLogger::instance();                                                           \
        if (muxLogger_.getLevel() <= (level)) {                                                                       \
            muxLogger_.log((level), ::common::logdetail::stripSourceRoot(__FILE__), __LINE__, __func__, __VA_ARGS__); \
        }                                                                                                             \
    } while (0)

#define MUXLOGTRACE(...) MUXLOG(::boost::log::trivial::trace, __VA_ARGS__)
#define MUXLOGDEBUG(...) MUXLOG(::boost::log::trivial::debug, __VA_ARGS__)
#define MUXLOGINFO(...) MUXLOG(::boost::log::trivial::info, __VA_ARGS__)
#define MUXLOGWARNING(...) MUXLOG(::boost::log::trivial::warning, __VA_ARGS__)
#define MUXLOGERROR(...) MUXLOG(::boost::log::trivial::error, __VA_ARGS__)
#define MUXLOGFATAL(...) MUXLOG(::boost::log::trivial::fatal, __VA_ARGS__)
