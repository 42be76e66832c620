/*
 * Formats messages and writes them to stdout, stderr or the local syslog socket, and lets
 * components take their level and output from the LOGGER table of CONFIG_DB. Linking a component
 * stores its callbacks and starts one watcher thread, which reads table changes and calls back
 * when a value differs from the last one delivered. One process-wide instance holds everything but
 * the threshold. Its m_mutex guards the identity, the syslog socket and the links, m_threadMutex
 * guards starting and stopping the thread, and m_callbackMutex is held while the watcher runs
 * callbacks.
 */
#include "vobs/logger.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "vobs/table.h"

namespace vobs {

// Kept outside the instance, so reading or setting the threshold does not construct the singleton.
std::atomic<int> Logger::s_minPrio{Logger::VOBS_NOTICE};

namespace {

// printf into a string; the format itself when it cannot be formatted.
std::string vformat(const char* fmt, va_list ap) {
    // Formatting consumes a va_list, so the measuring pass works on a copy and leaves ap intact
    // for the second pass.
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return fmt;
    // One extra byte takes the terminator that vsnprintf writes: for "abc" n is 3, the buffer has
    // 4 bytes, and the resize below trims it back to 3.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    text.resize(static_cast<size_t>(n));
    return text;
}

}  // namespace

const std::map<std::string, Logger::Priority> Logger::priorityStringMap = {
    {"EMERG", VOBS_EMERG}, {"ALERT", VOBS_ALERT},   {"CRIT", VOBS_CRIT}, {"ERROR", VOBS_ERROR},
    {"WARN", VOBS_WARN},   {"NOTICE", VOBS_NOTICE}, {"INFO", VOBS_INFO}, {"DEBUG", VOBS_DEBUG},
};

const std::map<std::string, Logger::Output> Logger::outputStringMap = {
    {"SYSLOG", VOBS_SYSLOG},
    {"STDOUT", VOBS_STDOUT},
    {"STDERR", VOBS_STDERR},
};

struct Logger::Settings {
    struct Link {
        PriorityChangeNotify prioNotify;
        OutputChangeNotify outputNotify;
        std::string defPrio, defOutput;
        // What the callbacks were last given: a setting is passed on only
        // when it changes (a new subscription delivers every stored one).
        std::string level, output;
    };
    // Keyed by component name, which is also the component's row key in LOGGER.
    std::map<std::string, Link> links;
};

Logger& Logger::getInstance() {
    static Logger instance;
    return instance;
}

// The watcher logs through the same socket, so it is joined before the descriptor is closed.
Logger::~Logger() {
    stopLogger();
    if (m_syslogFd >= 0) ::close(m_syslogFd);
}

void Logger::setMinPrio(Priority prio) { s_minPrio.store(prio, std::memory_order_relaxed); }
Logger::Priority Logger::getMinPrio() { return static_cast<Priority>(s_minPrio.load()); }

// An empty identity makes emit() fall back to the name of the executable.
void Logger::setIdent(const std::string& ident) {
    auto& l = getInstance();
    std::lock_guard<std::mutex> lock(l.m_mutex);
    l.m_ident = ident;
}

void Logger::setOutput(Output out) { getInstance().m_output.store(out); }

// The threshold is tested before any formatting, so a suppressed message costs little. vwrite()
// tests it again because it can also be called directly.
void Logger::write(Priority prio, const char* fmt, ...) {
    if (!isEnabled(prio)) return;
    va_list ap;
    va_start(ap, fmt);
    vwrite(prio, fmt, ap);
    va_end(ap);
}

void Logger::vwrite(Priority prio, const char* fmt, va_list ap) {
    if (!isEnabled(prio)) return;
    emit(prio, vformat(fmt, ap));
}

// The text is not treated as a format, so percent signs in it are printed as they are.
void Logger::writeText(Priority prio, const std::string& text) {
    if (!isEnabled(prio)) return;
    emit(prio, text);
}

// Throws whatever the threshold is; prio only decides whether the text is logged as well. The text
// is therefore formatted before the level is tested.
void Logger::wthrow(Priority prio, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    if (isEnabled(prio)) emit(prio, text);
    throw std::runtime_error(text);
}

// Any output value other than stdout or stderr goes to syslog. Delivery failures are not reported
// to the caller: the line is dropped.
void Logger::emit(Priority prio, const std::string& text) {
    int out = m_output.load();
    if (out == VOBS_STDOUT || out == VOBS_STDERR) {
        FILE* f = out == VOBS_STDOUT ? stdout : stderr;
        std::fprintf(f, "%s\n", text.c_str());
        std::fflush(f);
        return;
    }
    const char* path = std::getenv("VOBS_SYSLOG_SOCKET");
    if (!path || !*path) path = "/dev/log";

    // Covers both the cached identity and the shared descriptor. The mutex is not recursive, so
    // code that already holds m_mutex must not log.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ident.empty()) {
        char buf[256] = {0};
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "vobs";
        // Keeps what follows the last slash: "/usr/bin/agent" gives "agent". Without a slash, npos
        // + 1 wraps to 0 and the whole string is kept.
        m_ident = exe.substr(exe.find_last_of('/') + 1);
    }
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    // %e pads the day with a space, as in "Jan  5 09:03:07". In the line built next, the number in
    // angle brackets is facility times 8 plus prio, so a prio of 3 gives <11>.
    strftime(stamp, sizeof(stamp), "%b %e %H:%M:%S", &tm);
    // RFC 3164 framing, facility user (1).
    std::string line =
        "<" + std::to_string(8 + prio) + ">" + stamp + " " + m_ident + "[" + std::to_string(getpid()) + "]: " + text;

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most one byte less than the field holds leaves the last zero of the initialiser
    // as terminator.
    std::strncpy(addr.sun_path, path, sizeof(addr.sun_path) - 1);
    // The second pass runs only after the first closed a failing socket. If it fails too, the line
    // is dropped and the descriptor stays at -1, so the next message opens a new one.
    for (int attempt = 0; attempt < 2; attempt++) {
        if (m_syslogFd < 0) {
            m_syslogFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (m_syslogFd < 0) return;
        }
        if (::sendto(m_syslogFd, line.data(), line.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                     sizeof(addr)) >= 0)
            return;
        // No log daemon listens at the path: each line finds it anew, so the
        // socket stays, and another one would meet the same refusal.
        if (errno == ENOENT || errno == ECONNREFUSED) return;
        // The socket itself may be broken: reopen once.
        ::close(m_syslogFd);
        m_syslogFd = -1;
    }
}

// ---------------------------------------------------------------- scope helpers

void Logger::ScopeLogger::enter() { getInstance().write(VOBS_DEBUG, ":> %s: enter (line %d)", m_func, m_line); }

void Logger::ScopeLogger::exit() { getInstance().write(VOBS_DEBUG, ":< %s: exit", m_func); }

// The message is formatted here and not in the destructor, because the arguments may no longer
// exist when the scope ends.
Logger::ScopeTimer::ScopeTimer(int line, const char* func, const char* fmt, ...)
    : m_line(line), m_func(func), m_start(std::chrono::steady_clock::now()) {
    va_list ap;
    va_start(ap, fmt);
    m_msg = vformat(fmt, ap);
    va_end(ap);
}

// The threshold is read when the scope ends, so a level changed while the scope ran decides
// whether the time is logged.
Logger::ScopeTimer::~ScopeTimer() {
    if (!isEnabled(VOBS_INFO)) return;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    getInstance().write(VOBS_INFO, ":- %s: %s took %.6f sec", m_func, m_msg.c_str(), secs);
}

// ---------------------------------------------------------------- CONFIG_DB link

static const char* LOGGER_TABLE = "LOGGER";
static const char* LEVEL_FIELD = "LOGLEVEL";
static const char* OUTPUT_FIELD = "LOGOUTPUT";

// Passes an output callback that does nothing, so the component hears of level changes only. Its
// row still gets a LOGOUTPUT of "SYSLOG" if it has none.
void Logger::linkToDb(const std::string& component, const PriorityChangeNotify& prioNotify,
                      const std::string& defPrio) {
    linkToDbWithOutput(
        component, prioNotify, defPrio, [](std::string, std::string) {}, "SYSLOG");
}

// A stored value wins over the default, and a missing field is created from it: with defPrio
// "NOTICE" and a stored LOGLEVEL of "DEBUG", prioNotify gets "DEBUG" and the row is left alone.
// Both callbacks run once on the caller's thread before this returns. Linking a component again
// replaces its callbacks.
void Logger::linkToDbWithOutput(const std::string& component, const PriorityChangeNotify& prioNotify,
                                const std::string& defPrio, const OutputChangeNotify& outputNotify,
                                const std::string& defOutput) {
    auto& l = getInstance();
    std::string level = defPrio, output = defOutput;
    {
        // Publish the defaults and take the stored values, if any.
        DBConnector db("CONFIG_DB", 0);
        Table table(&db, LOGGER_TABLE);
        std::string v;
        if (table.hget(component, LEVEL_FIELD, v))
            level = v;
        else
            table.hset(component, LEVEL_FIELD, defPrio);
        if (table.hget(component, OUTPUT_FIELD, v))
            output = v;
        else
            table.hset(component, OUTPUT_FIELD, defOutput);
    }
    {
        std::lock_guard<std::mutex> lock(l.m_mutex);
        if (!l.m_settings) l.m_settings = std::make_unique<Settings>();
        // Recording the values now keeps the watcher's first delivery of the same row from calling
        // back a second time.
        l.m_settings->links[component] = {prioNotify, outputNotify, defPrio, defOutput, level, output};
    }
    // Called without m_mutex, since a callback may log and emit() takes that mutex.
    prioNotify(component, level);
    outputNotify(component, output);
    std::lock_guard<std::mutex> lock(l.m_threadMutex);
    // The first link starts the thread and later ones share it. After stopLogger() the thread is
    // no longer joinable, so a new link starts it again.
    if (!l.m_thread.joinable()) l.startWatcherLocked();
}

// The threshold and output set here belong to the whole process, so with several components linked
// this way the latest change applies to all. Names must match the maps exactly: "debug" is
// unknown, gets logged as an error and leaves the current level in place.
void Logger::linkToDbNative(const std::string& component, const char* defPrio) {
    auto prio = [](std::string, std::string level) {
        auto it = priorityStringMap.find(level);
        if (it != priorityStringMap.end())
            setMinPrio(it->second);
        else
            getInstance().write(VOBS_ERROR, ":- linkToDbNative: unknown log level %s", level.c_str());
    };
    auto out = [](std::string, std::string output) {
        auto it = outputStringMap.find(output);
        if (it != outputStringMap.end())
            setOutput(it->second);
        else
            getInstance().write(VOBS_ERROR, ":- linkToDbNative: unknown log output %s", output.c_str());
    };
    linkToDbWithOutput(component, prio, defPrio, out, "SYSLOG");
}

// Taking m_callbackMutex first waits for a callback in progress, so the watcher makes no call for
// this component after the return. For the same reason a callback running on the watcher thread
// must not call this: it would deadlock. The mutex order matches watchSettings(). The database row
// is kept.
void Logger::unlinkFromDb(const std::string& component) {
    auto& l = getInstance();
    std::lock_guard<std::mutex> running(l.m_callbackMutex);
    std::lock_guard<std::mutex> lock(l.m_mutex);
    if (l.m_settings) l.m_settings->links.erase(component);
}

// The caller holds m_threadMutex and has joined any earlier thread, because assigning over a
// joinable std::thread terminates the process. m_run is set first, or the new thread would leave
// its loop at once.
void Logger::startWatcherLocked() {
    m_run = true;
    m_thread = std::thread([this] { settingsThread(); });
}

void Logger::restartLogger() {
    auto& l = getInstance();
    std::lock_guard<std::mutex> lock(l.m_threadMutex);
    l.m_run = false;
    if (l.m_thread.joinable()) l.m_thread.join();
    l.startWatcherLocked();
}

// Waits for the watcher to notice m_run, which can take a full select timeout, so it must not be
// called from the watcher's callbacks. The links stay registered, and restartLogger() resumes
// delivery to them.
void Logger::stopLogger() {
    auto& l = getInstance();
    std::lock_guard<std::mutex> lock(l.m_threadMutex);
    l.m_run = false;
    if (l.m_thread.joinable()) l.m_thread.join();
}

// Pause between attempts to reach a lost database.
static constexpr auto kRetryInterval = std::chrono::milliseconds(200);

void Logger::settingsThread() {
    // Lives outside the try block so that it survives each failed attempt; watchSettings() clears
    // it once it is subscribed again.
    bool lost = false;
    while (m_run) {
        try {
            watchSettings(lost);
        } catch (const std::exception& e) {
            // Logged once per loss; the settings keep their last values.
            if (!lost)
                write(VOBS_ERROR, ":- settingsThread: log settings watcher lost the database, connecting again: %s",
                      e.what());
            lost = true;
            // The pause is slept in 20 ms slices, so a stop request does not have to wait for all
            // of it.
            auto until = std::chrono::steady_clock::now() + kRetryInterval;
            while (m_run && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// Watches LOGGER until stopped; throws when the database is lost. A new
// subscription delivers every stored setting first, so a setting changed
// while the database was away is applied on reconnection.
void Logger::watchSettings(bool& lost) {
    DBConnector db("CONFIG_DB", 0);
    SubscriberStateTable table(&db, LOGGER_TABLE);
    if (lost) write(VOBS_NOTICE, ":- settingsThread: log settings watcher connected again");
    lost = false;
    Select sel;
    sel.addSelectable(&table);
    while (m_run) {
        Selectable* s = nullptr;
        // The timeout bounds how long a stop request goes unnoticed, as m_run is tested only
        // between calls.
        int rc = sel.select(&s, 200);
        if (rc != Select::OBJECT) continue;
        std::deque<KeyOpFieldsValuesTuple> entries;
        table.pops(entries);
        for (auto& e : entries) {
            // Taken anew for each entry, which lets unlinkFromDb() get in between two of them.
            std::lock_guard<std::mutex> running(m_callbackMutex);
            PriorityChangeNotify prioNotify;
            OutputChangeNotify outputNotify;
            std::string level, output;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_settings) continue;
                auto it = m_settings->links.find(kfvKey(e));
                if (it == m_settings->links.end()) continue;
                Settings::Link& link = it->second;
                for (auto& fv : kfvFieldsValues(e)) {
                    // The locals are filled only on a change, so an empty one below means there is
                    // nothing to deliver. With "INFO" already recorded, an entry of LOGLEVEL
                    // "INFO" and a new LOGOUTPUT "STDERR" triggers outputNotify alone.
                    if (fv.first == LEVEL_FIELD && fv.second != link.level) level = link.level = fv.second;
                    if (fv.first == OUTPUT_FIELD && fv.second != link.output) output = link.output = fv.second;
                }
                // Copied so that they can be called after m_mutex is released; the callbacks of
                // linkToDbNative() log, which needs that mutex.
                prioNotify = link.prioNotify;
                outputNotify = link.outputNotify;
            }
            if (!level.empty()) prioNotify(kfvKey(e), level);
            if (!output.empty()) outputNotify(kfvKey(e), output);
        }
    }
}

}  // namespace vobs
