// Reports main-loop events that run longer than a warning span. It only
// logs: the watched code is never interrupted.
#pragma once

#include <vobs/table.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vexord {

class TimerWatchdog {
public:
    using Callback = std::function<void(int64_t)>;

    explicit TimerWatchdog(int64_t warnTimespan);
    virtual ~TimerWatchdog();

    TimerWatchdog(const TimerWatchdog&) = delete;
    TimerWatchdog& operator=(const TimerWatchdog&) = delete;

    void setStartTime();
    void setEndTime();
    // data is not owned; the caller keeps it alive until setEndTime.
    void setEventData(const std::string& eventName, const vobs::KeyOpFieldsValuesTuple* data);
    void setCallback(Callback callback);

    // Ends the thread and waits for it; the destructor does the same. Call it
    // before the process exits with the watchdog alive, so the thread does
    // not log into a logger that exit() is destroying.
    void stop();

    // Monotonic microseconds: wall-clock changes do not move spans.
    static int64_t getTimeSinceEpoch();

private:
    void threadFunction();
    // Caller holds m_mutex.
    void logEventData();

    std::atomic<bool> m_run;
    int64_t m_warnTimespan;
    std::atomic<int64_t> m_startTimestamp;
    std::atomic<int64_t> m_endTimestamp;
    std::atomic<int64_t> m_lastCheckTimestamp;
    std::shared_ptr<std::thread> m_thread;
    Callback m_callback;
    std::string m_eventName;
    const vobs::KeyOpFieldsValuesTuple* m_eventData;
    std::mutex m_mutex;
};

// Marks one event from construction to destruction, also when left by a throw.
class WatchdogEventGuard {
public:
    WatchdogEventGuard(TimerWatchdog& watchdog, const std::string& eventName,
                       const vobs::KeyOpFieldsValuesTuple* data = nullptr);
    ~WatchdogEventGuard();

    WatchdogEventGuard(const WatchdogEventGuard&) = delete;
    WatchdogEventGuard& operator=(const WatchdogEventGuard&) = delete;

private:
    TimerWatchdog& m_watchdog;
};

}  // namespace vexord
