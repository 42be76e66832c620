// Notification thread of libsai and the notifications raised on it.
#include "notifier.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <saistub/control.h>

#include "store.h"

namespace saistub {
namespace detail {
namespace {

// Delivers notifications to the client on one background thread. A raise function checks under
// g_mutex that the switch exists and posts a closure; the thread takes closures in posting order,
// looks the switch up again, copies its callback pointers and calls the client with no lock held.
// The queue and its two flags are guarded by the notifier's own mutex. Closures are accepted only
// between start and stop, and flush waits until the queue is empty and no closure is running.
class Notifier {
public:
    ~Notifier() { stop(); }

    void start() {
        std::lock_guard<std::mutex> lk(m_mutex);
        // Assigning over a std::thread that is still joinable terminates the process, so a second
        // start does nothing.
        if (m_thread.joinable()) return;
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            if (!m_thread.joinable()) return;
            m_stop = true;
        }
        m_cv.notify_all();
        // A callback that stops the notifier runs on this very thread, and a thread cannot join
        // itself.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
            return;
        }
        // m_mutex must be free here, because run() takes it again after a callback before it can
        // see m_stop and return.
        m_thread.join();
        std::lock_guard<std::mutex> lk(m_mutex);
        m_queue.clear();
        m_busy = false;
        m_idle.notify_all();
    }

    bool post(std::function<void()> fn) {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!m_thread.joinable() || m_stop) return false;
        m_queue.push_back(std::move(fn));
        m_cv.notify_all();
        return true;
    }

    bool flush(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lk(m_mutex);
        // run() pops a closure before calling it, so an empty queue alone does not mean idle;
        // m_busy covers the call itself. Called from a callback, this can only time out.
        return m_idle.wait_for(lk, timeout, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lk(m_mutex);
        for (;;) {
            m_cv.wait(lk, [this] { return m_stop || !m_queue.empty(); });
            // Stopping wins over pending work, so closures still queued are not run.
            if (m_stop) return;
            auto fn = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            // Unlocked so that a callback can raise further notifications and other threads can
            // post meanwhile.
            lk.unlock();
            try {
                fn();
            } catch (...) {
                // A client callback must not take the library's thread down.
            }
            lk.lock();
            m_busy = false;
            if (m_queue.empty()) m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::thread m_thread;
    bool m_stop = false;
    bool m_busy = false;
};

Notifier& notifier() {
    static Notifier n;
    return n;
}

sai_switch_notifications_t pointersOf(const Object& sw) {
    sai_switch_notifications_t n{};
    static_assert(sizeof(n) == SAI_SWITCH_NOTIFICATION_COUNT * sizeof(void*), "notification record layout");
    for (const auto& kv : sw.attrs) {
        const sai_attr_metadata_t* md = attrMeta(SAI_OBJECT_TYPE_SWITCH, kv.first);
        if (!md || md->notificationtype < 0 || md->notificationtype >= SAI_SWITCH_NOTIFICATION_COUNT) continue;
        void* p = kv.second.value().ptr;
        // The record is addressed as an array of pointers: with 8-byte pointers, slot 2 starts at
        // byte 16. Slots without a stored attribute stay null.
        std::memcpy(reinterpret_cast<char*>(&n) + size_t(md->notificationtype) * sizeof(void*), &p, sizeof(p));
    }
    return n;
}

}  // namespace

void startNotifier() { notifier().start(); }
void stopNotifier() { notifier().stop(); }

}  // namespace detail

using namespace detail;

bool raiseNotification(sai_object_id_t switchRid, std::function<void(const sai_switch_notifications_t&)> fn) {
    {
        std::lock_guard<std::recursive_mutex> lk(g_mutex);
        if (!findTyped(SAI_OBJECT_TYPE_SWITCH, switchRid)) return false;
    }
    return notifier().post([switchRid, fn] {
        sai_switch_notifications_t n;
        {
            std::lock_guard<std::recursive_mutex> lk(g_mutex);
            Object* sw = findTyped(SAI_OBJECT_TYPE_SWITCH, switchRid);
            // The switch may have been removed while the closure was queued; the notification is
            // then dropped.
            if (!sw) return;
            n = pointersOf(*sw);
        }
        fn(n);
    });
}

bool flushNotifications(std::chrono::milliseconds timeout) { return notifier().flush(timeout); }

bool raiseFdbEvent(sai_object_id_t switchRid, const std::vector<sai_fdb_event_notification_data_t>& data) {
    // The closure holds its own copy of the data, since delivery can happen after the caller's
    // vector is gone.
    return raiseNotification(switchRid, [data](const sai_switch_notifications_t& n) {
        if (n.on_fdb_event) n.on_fdb_event(uint32_t(data.size()), data.data());
    });
}

bool raisePortStateChange(sai_object_id_t switchRid, const std::vector<sai_port_oper_status_notification_t>& data) {
    return raiseNotification(switchRid, [data](const sai_switch_notifications_t& n) {
        if (n.on_port_state_change) n.on_port_state_change(uint32_t(data.size()), data.data());
    });
}

bool raiseSwitchShutdownRequest(sai_object_id_t switchRid) {
    return raiseNotification(switchRid, [switchRid](const sai_switch_notifications_t& n) {
        if (n.on_switch_shutdown_request) n.on_switch_shutdown_request(switchRid);
    });
}

bool raiseSwitchStateChange(sai_object_id_t switchRid, sai_switch_oper_status_t status) {
    return raiseNotification(switchRid, [switchRid, status](const sai_switch_notifications_t& n) {
        if (n.on_switch_state_change) n.on_switch_state_change(switchRid, status);
    });
}

}  // namespace saistub
