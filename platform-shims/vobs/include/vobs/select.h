// Common switch-state library: select loop over selectable objects.
#pragma once

#include <time.h>

#include <cstdint>
#include <set>
#include <vector>

namespace vobs {

// Something a Select can wait on: a file descriptor plus whatever it has
// already read and buffered, which the descriptor no longer signals.
class Selectable {
public:
    explicit Selectable(int pri = 0) : m_priority(pri) {}
    virtual ~Selectable() = default;

    virtual int getFd() = 0;
    // Called when the descriptor is readable; consumes what it signals.
    virtual uint64_t readData() = 0;
    // After readData: whether there is something for the owner to pop.
    virtual bool hasData() { return true; }
    // Data already buffered that the descriptor will not signal again.
    virtual bool hasCachedData() { return false; }
    // Ready as soon as it is added (for example existing table entries).
    virtual bool initializedWithData() { return false; }
    // Called after select() handed this object out.
    virtual void updateAfterRead() {}

    int getPri() const { return m_priority; }

private:
    friend class Select;
    int m_priority;
    uint64_t m_lastUsed = 0;
};

class Select {
public:
    enum { OBJECT = 0, ERROR = 1, TIMEOUT = 2 };

    Select();
    ~Select();
    Select(const Select&) = delete;
    Select& operator=(const Select&) = delete;

    void addSelectable(Selectable* s);
    void addSelectables(const std::vector<Selectable*>& v);
    void removeSelectable(Selectable* s);
    bool isQueueEmpty() const { return m_ready.empty(); }

    // Waits until a selectable has data: OBJECT with *c set, TIMEOUT after
    // timeoutMs (-1: wait for ever), ERROR on a failed poll (EINTR is
    // retried unless interruptOnSignal). A selectable whose server went away
    // throws its RedisError from here; the owner's loop decides whether to
    // build fresh connections or to end.
    int select(Selectable** c, int timeoutMs = -1, bool interruptOnSignal = false);

private:
    struct Order {
        bool operator()(const Selectable* a, const Selectable* b) const {
            if (a->getPri() != b->getPri()) return a->getPri() > b->getPri();
            if (a->m_lastUsed != b->m_lastUsed) return a->m_lastUsed < b->m_lastUsed;
            return a < b;
        }
    };
    int pollOnce(int timeoutMs, bool interruptOnSignal);
    void markReady(Selectable* s);

    std::vector<Selectable*> m_objects;
    std::set<Selectable*, Order> m_ready;
    uint64_t m_tick = 0;
};

// A selectable that some thread can poke (eventfd).
class SelectableEvent : public Selectable {
public:
    explicit SelectableEvent(int pri = 0);
    ~SelectableEvent() override;
    SelectableEvent(const SelectableEvent&) = delete;
    SelectableEvent& operator=(const SelectableEvent&) = delete;

    void notify();
    int getFd() override { return m_fd; }
    uint64_t readData() override;

private:
    int m_fd = -1;
};

// A periodic timer (timerfd). Stopped until start().
class SelectableTimer : public Selectable {
public:
    explicit SelectableTimer(const timespec& interval, int pri = 0);
    ~SelectableTimer() override;
    SelectableTimer(const SelectableTimer&) = delete;
    SelectableTimer& operator=(const SelectableTimer&) = delete;

    void start();
    void stop();
    void reset();
    void setInterval(const timespec& interval);

    int getFd() override { return m_fd; }
    uint64_t readData() override;

private:
    int m_fd = -1;
    timespec m_interval;
};

}  // namespace vobs
