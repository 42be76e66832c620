/*
 * Times one event at a time and logs an error when it runs longer than the warning span. The
 * watched code stamps a start and an end, and a second thread compares the two about once a
 * second: an event is running while the start is greater than the end. Name, data pointer and
 * callback are shared under m_mutex, which the checking thread holds through its logging and the
 * callback, so a setter may wait for those.
 */
#include "TimerWatchdog.h"

#include <vobs/logger.h>

#include <time.h>
#include <chrono>
#include <cinttypes>
#include <cstdlib>

namespace vexord {

TimerWatchdog::TimerWatchdog(int64_t warnTimespan) : m_run(true), m_warnTimespan(warnTimespan), m_eventData(nullptr) {
    VOBS_LOG_ENTER();
    auto now = getTimeSinceEpoch();
    m_startTimestamp = now;
    m_endTimestamp = now;
    m_lastCheckTimestamp = now;
    m_thread = std::make_shared<std::thread>(&TimerWatchdog::threadFunction, this);
}

TimerWatchdog::~TimerWatchdog() {
    VOBS_LOG_ENTER();
    stop();
}

// A second call finds the thread no longer joinable and returns, so an early stop and the
// destructor can both run.
void TimerWatchdog::stop() {
    m_run = false;
    if (m_thread && m_thread->joinable()) m_thread->join();
}

void TimerWatchdog::setStartTime() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eventData = nullptr;
    int64_t now;
    // Spins until the clock has passed the last end stamp: with equal stamps the thread would take
    // the new event for a finished one.
    do {
        now = getTimeSinceEpoch();
    } while (now <= m_endTimestamp);
    m_startTimestamp = now;
}

void TimerWatchdog::setEndTime() {
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t now;
    do {
        now = getTimeSinceEpoch();
    } while (now <= m_startTimestamp);
    m_endTimestamp = now;
    int64_t span = m_endTimestamp - m_startTimestamp;
    if (span > m_warnTimespan) {
        // Spans are microseconds, so 2500000 is logged as 2500 ms. An overlong event can be logged
        // twice: by the thread while it still runs, and here with its full length.
        VOBS_LOG_ERROR("event '%s' took %" PRId64 " ms to execute", m_eventName.c_str(), span / 1000);
        logEventData();
    }
    m_eventName.clear();
    m_eventData = nullptr;
}

void TimerWatchdog::setEventData(const std::string& eventName, const vobs::KeyOpFieldsValuesTuple* data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eventName = eventName;
    m_eventData = data;
}

void TimerWatchdog::setCallback(Callback callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

int64_t TimerWatchdog::getTimeSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() /
           1000;
}

void TimerWatchdog::logEventData() {
    if (m_eventData == nullptr) return;
    const auto& kco = *m_eventData;
    VOBS_LOG_ERROR("op: %s, key: %s", vobs::kfvOp(kco).c_str(), vobs::kfvKey(kco).c_str());
    for (const auto& fv : vobs::kfvFieldsValues(kco))
        VOBS_LOG_ERROR("fv: %s: %s", vobs::fvField(fv).c_str(), vobs::fvValue(fv).c_str());
}

void TimerWatchdog::threadFunction() {
    VOBS_LOG_ENTER();
    VOBS_LOG_NOTICE("starting timer watchdog thread");
    while (m_run) {
        // Sleeps in short steps so the destructor need not wait a whole
        // second; the check itself still runs once a second.
        for (int i = 0; i < 10 && m_run; ++i) {
            // A signal can cut nanosleep short; the loop then sleeps the remainder, so one step
            // stays about 100 ms.
            timespec req{0, 100 * 1000 * 1000}, rem{};
            while (nanosleep(&req, &rem) != 0) req = rem;
        }
        if (!m_run) break;

        std::lock_guard<std::mutex> lock(m_mutex);
        int64_t start = m_startTimestamp;
        int64_t end = m_endTimestamp;
        int64_t now = getTimeSinceEpoch();
        // Skips when no event runs, or when this start was already reported: the overrun branch
        // below stores start here, so one event gives at most one overrun error from this thread.
        if (start <= end || start <= m_lastCheckTimestamp) {
            m_lastCheckTimestamp = start;
            continue;
        }
        int64_t span = now - start;
        if (span < 0) {
            VOBS_LOG_ERROR("negative span 'now - start': %" PRId64 " - %" PRId64, now, start);
            std::abort();
        }
        VOBS_LOG_NOTICE("time span %" PRId64 " ms for '%s'", span / 1000, m_eventName.c_str());
        if (span > m_warnTimespan) {
            m_lastCheckTimestamp = start;
            VOBS_LOG_ERROR("time span WD exceeded %" PRId64 " ms for %s", span / 1000, m_eventName.c_str());
            logEventData();
            // Runs on the watchdog thread with m_mutex held, so the callback must not call the
            // setters (deadlock) or stop() (a thread joining itself).
            if (m_callback) m_callback(span);
        }
    }
    VOBS_LOG_NOTICE("ending timer watchdog thread");
}

WatchdogEventGuard::WatchdogEventGuard(TimerWatchdog& watchdog, const std::string& eventName,
                                       const vobs::KeyOpFieldsValuesTuple* data)
    : m_watchdog(watchdog) {
    // The order matters: setStartTime clears the data pointer that setEventData then fills.
    m_watchdog.setStartTime();
    m_watchdog.setEventData(eventName, data);
}

WatchdogEventGuard::~WatchdogEventGuard() { m_watchdog.setEndTime(); }

}  // namespace vexord
