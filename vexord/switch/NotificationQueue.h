#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <tuple>
#include <vector>

#include <vobs/dbconnector.h>

namespace vexord {

// (notification name, serialised data, field/value pairs)
using NotificationItem = std::tuple<std::string, std::string, std::vector<vobs::FieldValueTuple>>;

// Bounded FIFO between the vendor library's callback threads and the
// notification thread. It never blocks a producer: past the size limit an
// FDB event is always dropped, any other notification only once the same
// name has arrived `consecutiveThreshold` times in a row.
class NotificationQueue {
public:
    NotificationQueue(size_t queueLimit, size_t consecutiveThreshold);
    virtual ~NotificationQueue() = default;

    // True when the item was appended, false when it was dropped.
    bool enqueue(const NotificationItem& item);

    // True and the front item in `item` when one was there; `item` is left
    // alone on an empty queue.
    bool tryDequeue(NotificationItem& item);

    size_t getQueueSize();

private:
    std::mutex m_mutex;
    std::shared_ptr<std::queue<NotificationItem>> m_queue;
    uint64_t m_queueSizeLimit;
    uint64_t m_thresholdLimit;
    uint64_t m_dropCount = 0;
    uint64_t m_lastEventCount = 0;
    std::string m_lastEvent = "fdb_event";
};

}  // namespace vexord
