// In-memory boost.log sink for tests: keeps every record that reaches the
// core (after the core filter) as (severity, message).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/smart_ptr/make_shared.hpp>

namespace tethrond_test {

struct LogRecord {
    boost::log::trivial::severity_level severity;
    std::string message;
};

// The sink belongs to the process-wide logging core from construction to destruction, so a capture
// holds what was logged during its lifetime, from whichever thread, and two live captures both
// receive a record.
class LogCapture {
public:
    // onRecord, when given, runs for each record as it is written, on the
    // writing thread.
    explicit LogCapture(std::function<void(const LogRecord&)> onRecord = {}) {
        mBackend = boost::make_shared<Backend>();
        // Set before add_sink: from then on another thread may already be in consume, which reads
        // onRecord without a lock.
        mBackend->onRecord = std::move(onRecord);
        mSink = boost::make_shared<boost::log::sinks::synchronous_sink<Backend>>(mBackend);
        boost::log::core::get()->add_sink(mSink);
    }
    ~LogCapture() { boost::log::core::get()->remove_sink(mSink); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() { return mBackend->records(); }
    void clear() { mBackend->clear(); }

    // Messages that contain text.
    std::vector<std::string> find(const std::string& text) {
        std::vector<std::string> found;
        for (const auto& r : records()) {
            if (r.message.find(text) != std::string::npos) {
                found.push_back(r.message);
            }
        }
        return found;
    }
    // Counts matching records, not occurrences: a message holding the text twice adds one.
    size_t count(const std::string& text) { return find(text).size(); }

private:
    // synchronized_feeding lets the frontend serialize consume calls, but records() and clear()
    // reach the backend without going through the frontend, hence the separate mMutex.
    class Backend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
    public:
        void consume(const boost::log::record_view& rec) {
            LogRecord r;
            // A record without a severity attribute is kept as info.
            r.severity = boost::log::extract_or_default<boost::log::trivial::severity_level>(rec["Severity"],
                                                                                             boost::log::trivial::info);
            r.message = boost::log::extract_or_default<std::string>(rec["Message"], std::string());
            // Runs before mMutex is taken and before the record is stored, so a callback may call
            // records() without deadlocking on itself, and will not find the current record there.
            if (onRecord) {
                onRecord(r);
            }
            std::lock_guard<std::mutex> lock(mMutex);
            mRecords.push_back(std::move(r));
        }
        std::function<void(const LogRecord&)> onRecord;
        // The copy is made under the lock, so callers can iterate over it while other threads keep
        // logging.
        std::vector<LogRecord> records() {
            std::lock_guard<std::mutex> lock(mMutex);
            return mRecords;
        }
        void clear() {
            std::lock_guard<std::mutex> lock(mMutex);
            mRecords.clear();
        }

    private:
        std::mutex mMutex;
        std::vector<LogRecord> mRecords;
    };

    boost::shared_ptr<Backend> mBackend;
    boost::shared_ptr<boost::log::sinks::synchronous_sink<Backend>> mSink;
};

}  // namespace tethrond_test
