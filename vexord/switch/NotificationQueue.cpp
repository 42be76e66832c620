/*
 * Buffers notifications in arrival order and decides at the tail which to refuse under load. One
 * mutex covers the queue, the streak and the drop counter. Dequeuing leaves the streak alone, so
 * draining does not reset it.
 */
#include "NotificationQueue.h"

#include <vobs/logger.h>

namespace vexord {

namespace {
constexpr uint64_t kDropLogPeriod = 1000;
const char* const kFdbEvent = "fdb_event";
}  // namespace

NotificationQueue::NotificationQueue(size_t queueLimit, size_t consecutiveThreshold)
    : m_queue(std::make_shared<std::queue<NotificationItem>>()),
      m_queueSizeLimit(queueLimit),
      m_thresholdLimit(consecutiveThreshold) {}

bool NotificationQueue::enqueue(const NotificationItem& item) {
    std::lock_guard<std::mutex> lock(m_mutex);

    const std::string& name = std::get<0>(item);
    size_t held = m_queue->size();

    // Runs below the size limit too, so a streak can already be past the threshold when the queue
    // fills.
    if (name == m_lastEvent) {
        m_lastEventCount++;
    } else {
        m_lastEventCount = 1;
        m_lastEvent = name;
    }

    // With a full queue and threshold 1000, the 999th non-FDB repeat still enters, growing the
    // queue past its limit; the 1000th is dropped.
    bool accept = held < m_queueSizeLimit || (name != kFdbEvent && m_lastEventCount < m_thresholdLimit);
    if (accept) {
        m_queue->push(item);
        return true;
    }

    m_dropCount++;
    if (m_dropCount % kDropLogPeriod == 0) {
        VOBS_LOG_NOTICE("Too many messages in queue (%zu), dropped (%zu), lastEventCount (%zu) Dropping %s !", held,
                        static_cast<size_t>(m_dropCount), static_cast<size_t>(m_lastEventCount), m_lastEvent.c_str());
    }
    return false;
}

bool NotificationQueue::tryDequeue(NotificationItem& item) {
    std::lock_guard<std::mutex> lock(m_mutex);

    if (m_queue->empty()) return false;

    item = std::move(m_queue->front());
    m_queue->pop();

    // A std::queue keeps the storage of a burst; start afresh once drained.
    if (m_queue->empty()) m_queue = std::make_shared<std::queue<NotificationItem>>();

    return true;
}

// The result can be stale once the lock is released.
size_t NotificationQueue::getQueueSize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue->size();
}

}  // namespace vexord
