/*
 * Adds up the time between start and stop over many calls and logs one line once the operations
 * counted by inc reach the limit. Call inc after stop, or the report misses the span still
 * running.
 */
#include <brontel/PerformanceIntervalTimer.h>

#include <vobs/logger.h>

namespace brontelcommon {

// A limit of 0 becomes 1; otherwise even inc(0) would report.
PerformanceIntervalTimer::PerformanceIntervalTimer(const std::string& msg, uint64_t limit)
    : m_msg(msg), m_limit(limit ? limit : 1) {}

void PerformanceIntervalTimer::start() { m_start = std::chrono::steady_clock::now(); }

void PerformanceIntervalTimer::stop() {
    m_total += std::chrono::steady_clock::now() - m_start;
    m_calls++;
}

void PerformanceIntervalTimer::inc(uint64_t count) {
    m_count += count;
    // The excess is not carried over: with a limit of 1000, two calls of inc(600) report 1200 and
    // counting starts again at 0.
    if (m_count < m_limit) return;

    if (vobs::Logger::isEnabled(vobs::Logger::VOBS_NOTICE)) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_total).count();
        VOBS_LOG_NOTICE("%lu (calls %lu) %s op took: %ld ms", static_cast<unsigned long>(m_count),
                        static_cast<unsigned long>(m_calls), m_msg.c_str(), static_cast<long>(ms));
    }
    m_reported += m_count;
    reset();
}

void PerformanceIntervalTimer::reset() {
    m_count = 0;
    m_calls = 0;
    m_total = std::chrono::steady_clock::duration{0};
}

}  // namespace brontelcommon
