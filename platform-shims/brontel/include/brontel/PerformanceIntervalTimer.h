// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// Times a repeated step and logs, every `limit` items, how long they took.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace brontelcommon {

class PerformanceIntervalTimer {
public:
    static constexpr uint64_t DEFAULT_LIMIT = 10000;

    explicit PerformanceIntervalTimer(const std::string& msg, uint64_t limit = DEFAULT_LIMIT);

    void start();
    // Adds the time since start() to the interval.
    void stop();
    // Counts items handled; once `limit` are counted the interval is logged
    // at notice priority and begins again.
    void inc(uint64_t count = 1);
    void reset();

    uint64_t count() const { return m_count; }
    uint64_t calls() const { return m_calls; }
    // Items logged so far (whole intervals).
    uint64_t reported() const { return m_reported; }

private:
    std::string m_msg;
    uint64_t m_limit;
    uint64_t m_count = 0;
    uint64_t m_calls = 0;
    uint64_t m_reported = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::duration m_total{0};
};

}  // namespace brontelcommon
