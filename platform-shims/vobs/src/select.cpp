/*
 * Waits on several descriptor-backed objects and hands back one ready object per call. select
 * first collects objects with cached data, then polls the descriptors, where pollOnce reads each
 * signalled object and puts it in m_ready if it has data. Objects not returned stay in m_ready for
 * the next call. Events and timers are built on kernel counters, so a read both fetches and clears
 * what has piled up.
 */
#include "vobs/select.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vobs {

// Reads errno, so it must be called before anything else can change it.
static std::runtime_error sysError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// eventfd and timerfd both hand out one 64-bit counter per read; 0 when
// nothing was pending.
static uint64_t readCounter(int fd) {
    uint64_t v = 0;
    ssize_t n;
    do {
        n = ::read(fd, &v, sizeof(v));
    } while (n < 0 && errno == EINTR);
    // A failed read, such as EAGAIN on an idle non-blocking descriptor, counts as nothing pending.
    return n == sizeof(v) ? v : 0;
}

Select::Select() = default;
Select::~Select() = default;

void Select::addSelectable(Selectable* s) {
    if (std::find(m_objects.begin(), m_objects.end(), s) != m_objects.end())
        throw std::runtime_error("selectable added to a select twice");
    m_objects.push_back(s);
    // Data present from the start may never make the descriptor readable, so the object is marked
    // ready here.
    if (s->initializedWithData()) markReady(s);
}

void Select::addSelectables(const std::vector<Selectable*>& v) {
    for (auto* s : v) addSelectable(s);
}

void Select::removeSelectable(Selectable* s) {
    // Both containers hold plain pointers, so an object must leave them before it is destroyed.
    m_ready.erase(s);
    m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), s), m_objects.end());
}

void Select::markReady(Selectable* s) { m_ready.insert(s); }

int Select::pollOnce(int timeoutMs, bool interruptOnSignal) {
    std::vector<pollfd> fds(m_objects.size());
    for (size_t i = 0; i < m_objects.size(); i++) {
        fds[i].fd = m_objects[i]->getFd();
        fds[i].events = POLLIN;
        fds[i].revents = 0;
    }
    int rc;
    // A signal restarts the poll unless the caller wants to be interrupted; then rc stays negative
    // and ERROR is returned.
    do {
        rc = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (rc < 0 && errno == EINTR && !interruptOnSignal);
    if (rc < 0) return ERROR;
    for (size_t i = 0; i < fds.size(); i++) {
        // Hang-ups and errors count as readable too, so that readData runs and can report the
        // failure.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Selectable* s = m_objects[i];
        s->readData();
        // Reading may consume input that yields nothing for the caller, such as a subscription
        // confirmation, so hasData decides.
        if (s->hasData()) markReady(s);
    }
    return rc == 0 ? TIMEOUT : OBJECT;
}

int Select::select(Selectable** c, int timeoutMs, bool interruptOnSignal) {
    using clock = std::chrono::steady_clock;
    // A negative timeout means no limit; the deadline is then never consulted.
    auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    *c = nullptr;
    for (;;) {
        // Objects that buffered more than their descriptor signals.
        for (auto* s : m_objects)
            if (s->hasCachedData()) markReady(s);
        if (!m_ready.empty()) {
            // Drain descriptors that are readable now so priorities are fair.
            if (pollOnce(0, interruptOnSignal) == ERROR) return ERROR;
            Selectable* s = *m_ready.begin();
            // Erase before touching m_lastUsed: an element must not sit in an ordered set while a
            // field its order may depend on changes.
            m_ready.erase(m_ready.begin());
            s->m_lastUsed = ++m_tick;
            s->updateAfterRead();
            *c = s;
            return OBJECT;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            // Rounded down to whole milliseconds: with a timeout of 100 and 30.5 ms spent, the
            // next poll waits 69 ms.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        int rc = pollOnce(wait, interruptOnSignal);
        if (rc == ERROR) return ERROR;
        if (m_ready.empty() && timeoutMs >= 0 && clock::now() >= deadline) return TIMEOUT;
        // Because of that rounding, poll can time out just before the deadline. Returning here
        // avoids another round for the last fraction. When rc is OBJECT but nothing became ready,
        // the loop goes on with the time left.
        if (rc == TIMEOUT && m_ready.empty() && timeoutMs >= 0) return TIMEOUT;
    }
}

// ---------------------------------------------------------------- event

SelectableEvent::SelectableEvent(int pri) : Selectable(pri) {
    // Non-blocking, so that reading without a pending notification returns at once.
    m_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_fd < 0) throw sysError("eventfd");
}

SelectableEvent::~SelectableEvent() {
    if (m_fd >= 0) ::close(m_fd);
}

// Adds one to the kernel counter. Three calls before a read wake the waiter once, and readData
// then returns 3.
void SelectableEvent::notify() {
    uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(m_fd, &one, sizeof(one));
    } while (n < 0 && errno == EINTR);
    if (n != sizeof(one)) throw sysError("eventfd write");
}

uint64_t SelectableEvent::readData() { return readCounter(m_fd); }

// ---------------------------------------------------------------- timer

SelectableTimer::SelectableTimer(const timespec& interval, int pri) : Selectable(pri), m_interval(interval) {
    m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (m_fd < 0) throw sysError("timerfd_create");
}

SelectableTimer::~SelectableTimer() {
    if (m_fd >= 0) ::close(m_fd);
}

void SelectableTimer::start() {
    itimerspec spec{};
    spec.it_interval = m_interval;
    spec.it_value = m_interval;
    // An all-zero first expiry would disarm the timer, so a zero interval becomes one nanosecond.
    // The repeat interval stays zero, so such a timer fires once.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    if (timerfd_settime(m_fd, 0, &spec, nullptr) < 0) throw sysError("timerfd_settime");
}

void SelectableTimer::stop() {
    // A zeroed specification disarms the timer.
    itimerspec spec{};
    if (timerfd_settime(m_fd, 0, &spec, nullptr) < 0) throw sysError("timerfd_settime");
}

void SelectableTimer::reset() {
    stop();
    start();
}

// Stores the value without touching a running timer; it takes effect at the next start or reset.
void SelectableTimer::setInterval(const timespec& interval) { m_interval = interval; }

uint64_t SelectableTimer::readData() { return readCounter(m_fd); }

}  // namespace vobs
