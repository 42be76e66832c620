// Common switch-state library: the logger.
//
// Stands in for the platform's common switch-state library logger. Lines go
// to syslog (the datagram socket /dev/log, or the path in the environment
// variable VOBS_SYSLOG_SOCKET) or to stdout/stderr, at syslog priorities 0-7.
// Components may link their level and output to CONFIG_DB: table "LOGGER",
// key = component name, fields "LOGLEVEL" (a priorityStringMap name) and
// "LOGOUTPUT" ("SYSLOG", "STDOUT" or "STDERR").
#pragma once

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vobs {

class Logger {
public:
    enum Priority {
        VOBS_EMERG = 0,
        VOBS_ALERT = 1,
        VOBS_CRIT = 2,
        VOBS_ERROR = 3,
        VOBS_WARN = 4,
        VOBS_NOTICE = 5,
        VOBS_INFO = 6,
        VOBS_DEBUG = 7,
    };

    enum Output {
        VOBS_SYSLOG = 0,
        VOBS_STDOUT = 1,
        VOBS_STDERR = 2,
    };

    // Called with (component, new value) when the central setting changes.
    using PriorityChangeNotify = std::function<void(std::string, std::string)>;
    using OutputChangeNotify = std::function<void(std::string, std::string)>;

    // Priority names as stored in CONFIG_DB: "EMERG", "ALERT", "CRIT",
    // "ERROR", "WARN", "NOTICE", "INFO", "DEBUG".
    static const std::map<std::string, Priority> priorityStringMap;
    static const std::map<std::string, Output> outputStringMap;

    static Logger& getInstance();

    static void setMinPrio(Priority prio);
    static Priority getMinPrio();
    static bool isEnabled(Priority prio) { return prio <= s_minPrio.load(std::memory_order_relaxed); }

    // printf-style; nothing is formatted when prio is filtered out.
    void write(Priority prio, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void vwrite(Priority prio, const char* fmt, va_list ap);
    // Writes text as it stands ("%" and all).
    void writeText(Priority prio, const std::string& text);

    // Logs at error and throws std::runtime_error carrying the same text.
    [[noreturn]] void wthrow(Priority prio, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    // Links a component's level (and output) to CONFIG_DB "LOGGER|<component>".
    // The callbacks run once at once with the stored values (the defaults
    // are written when the key has no value yet), then on the logger's
    // settings thread at every change; the first link starts that thread.
    // The thread outlives a lost database: it logs the loss once, connects
    // again and re-reads every setting. Throws RedisError when the database
    // cannot be reached at link time.
    static void linkToDb(const std::string& component, const PriorityChangeNotify& prioNotify,
                         const std::string& defPrio);
    static void linkToDbWithOutput(const std::string& component, const PriorityChangeNotify& prioNotify,
                                   const std::string& defPrio, const OutputChangeNotify& outputNotify,
                                   const std::string& defOutput);
    // Forgets a component's link: once this returns, its callbacks are not
    // running and will not run again (call it before they dangle).
    static void unlinkFromDb(const std::string& component);
    // The library's own handler: the component's setting drives setMinPrio.
    static void linkToDbNative(const std::string& component, const char* defPrio = "NOTICE");
    // (Re)starts the thread that watches the linked settings.
    static void restartLogger();
    // Stops the settings thread (tests, orderly exit).
    static void stopLogger();

    // The program name written before each syslog line.
    static void setIdent(const std::string& ident);
    static void setOutput(Output out);

    // The level is checked inline: a scope costs no call while debug is off.
    class ScopeLogger {
    public:
        ScopeLogger(int line, const char* func) : m_line(line), m_func(func) {
            if (isEnabled(VOBS_DEBUG)) enter();
        }
        ~ScopeLogger() {
            if (isEnabled(VOBS_DEBUG)) exit();
        }
        ScopeLogger(const ScopeLogger&) = delete;
        ScopeLogger& operator=(const ScopeLogger&) = delete;

    private:
        void enter();
        void exit();
        int m_line;
        const char* m_func;
    };

    // Logs at info how long the scope took: "<msg> took <s.micro> sec".
    class ScopeTimer {
    public:
        ScopeTimer(int line, const char* func, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
        ~ScopeTimer();
        ScopeTimer(const ScopeTimer&) = delete;
        ScopeTimer& operator=(const ScopeTimer&) = delete;

    private:
        int m_line;
        const char* m_func;
        std::string m_msg;
        std::chrono::steady_clock::time_point m_start;
    };

    ~Logger();

private:
    Logger() = default;
    struct Settings;
    void settingsThread();
    void watchSettings(bool& lost);
    void startWatcherLocked();
    void emit(Priority prio, const std::string& text);

    static std::atomic<int> s_minPrio;
    std::mutex m_mutex;          // guards the output socket and the linked settings
    std::mutex m_callbackMutex;  // held while linked callbacks run
    std::atomic<int> m_output{VOBS_SYSLOG};
    int m_syslogFd = -1;
    std::string m_ident;
    std::unique_ptr<Settings> m_settings;
    std::mutex m_threadMutex;  // guards starting and stopping m_thread
    std::thread m_thread;
    std::atomic<bool> m_run{false};
};

}  // namespace vobs

// Every line of the synchroniser and its tools reads ":- <function>: <text>".
#define VOBS_LOG(prio, MSG, ...)                                                                   \
    do {                                                                                           \
        if (::vobs::Logger::isEnabled(prio))                                                       \
            ::vobs::Logger::getInstance().write(prio, ":- %s: " MSG, __FUNCTION__, ##__VA_ARGS__); \
    } while (0)

#define VOBS_LOG_ERROR(MSG, ...) VOBS_LOG(::vobs::Logger::VOBS_ERROR, MSG, ##__VA_ARGS__)
#define VOBS_LOG_WARN(MSG, ...) VOBS_LOG(::vobs::Logger::VOBS_WARN, MSG, ##__VA_ARGS__)
#define VOBS_LOG_NOTICE(MSG, ...) VOBS_LOG(::vobs::Logger::VOBS_NOTICE, MSG, ##__VA_ARGS__)
#define VOBS_LOG_INFO(MSG, ...) VOBS_LOG(::vobs::Logger::VOBS_INFO, MSG, ##__VA_ARGS__)
#define VOBS_LOG_DEBUG(MSG, ...) VOBS_LOG(::vobs::Logger::VOBS_DEBUG, MSG, ##__VA_ARGS__)

#define VOBS_LOG_THROW(MSG, ...) \
    ::vobs::Logger::getInstance().wthrow(::vobs::Logger::VOBS_ERROR, ":- %s: " MSG, __FUNCTION__, ##__VA_ARGS__)

#define VOBS_LOG_ENTER() ::vobs::Logger::ScopeLogger _vobs_scope_logger_(__LINE__, __FUNCTION__)
#define VOBS_LOG_TIMER(MSG, ...) \
    ::vobs::Logger::ScopeTimer _vobs_scope_timer_(__LINE__, __FUNCTION__, MSG, ##__VA_ARGS__)
