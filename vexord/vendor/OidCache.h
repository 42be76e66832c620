// A map of object ids to object ids that one thread at a time changes
// (under its owner's mutex) while any thread may look an id up without
// taking that mutex.
//
// The owner brackets each critical section of its mutex with a
// WriteSequence, which moves a counter to odd and back to even. A lock-free
// lookup (findUnlocked) reads the counter before and after its probe and
// gives up when a critical section was open or opened meanwhile, so an
// answer it gives is the state between two critical sections, as a reader
// holding the mutex would have seen it; a reader that gives up takes the
// mutex. Slots are atomics, so a probe racing a writer reads stale values,
// never torn memory, and tables outgrown stay allocated until the map goes,
// since a reader may still be probing one (they sum to less than the
// current table).
#pragma once

extern "C" {
#include <sai.h>
}

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vexord {

// The count of one mutex's critical sections: odd while one is open.
class WriteSequence {
public:
    // Holds the mutex and keeps the count odd for as long.
    class Sequenced {
    public:
        Sequenced(std::mutex& mutex, WriteSequence& seq) : m_lock(mutex), m_seq(seq) {
            seq.m_count.store(seq.m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
        }
        ~Sequenced() {
            m_seq.m_count.store(m_seq.m_count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
        Sequenced(const Sequenced&) = delete;
        Sequenced& operator=(const Sequenced&) = delete;

    private:
        std::lock_guard<std::mutex> m_lock;
        WriteSequence& m_seq;
    };

private:
    friend class OidCache;
    std::atomic<uint64_t> m_count{0};
};

// The null id is never a key: callers answer it before they look.
class OidCache {
public:
    OidCache() { m_table.store(grow(kMinSlots), std::memory_order_release); }
    OidCache(const OidCache&) = delete;
    OidCache& operator=(const OidCache&) = delete;

    // Any thread, no lock: false when key is absent or a critical section
    // of the mutex @seq counts overlapped the probe (then ask again under
    // the mutex).
    bool findUnlocked(const WriteSequence& seq, sai_object_id_t key, sai_object_id_t& value) const {
        if (key == SAI_NULL_OBJECT_ID) return false;
        uint64_t before = seq.m_count.load(std::memory_order_acquire);
        if (before & 1) return false;
        bool found = probe(*m_table.load(std::memory_order_acquire), key, value);
        std::atomic_thread_fence(std::memory_order_acquire);
        return found && seq.m_count.load(std::memory_order_relaxed) == before;
    }

    // The rest under the owner's mutex, inside a Sequenced lock.
    bool find(sai_object_id_t key, sai_object_id_t& value) const {
        if (key == SAI_NULL_OBJECT_ID) return false;
        return probe(*m_table.load(std::memory_order_relaxed), key, value);
    }
    bool contains(sai_object_id_t key) const {
        sai_object_id_t unused;
        return find(key, unused);
    }
    void assign(sai_object_id_t key, sai_object_id_t value) {
        if (key == SAI_NULL_OBJECT_ID) return;
        Table* t = m_table.load(std::memory_order_relaxed);
        Slot* free = nullptr;
        for (size_t i = home(*t, key), n = 0; n <= t->mask; i = (i + 1) & t->mask, n++) {
            Slot& s = t->slots[i];
            sai_object_id_t k = s.key.load(std::memory_order_relaxed);
            if (k == key) {
                s.value.store(value, std::memory_order_relaxed);
                return;
            }
            if (k != SAI_NULL_OBJECT_ID) continue;
            bool erased = s.value.load(std::memory_order_relaxed) == kErased;
            if (erased && free == nullptr) free = &s;
            if (!erased) {
                if (free == nullptr) {
                    // A new key into an empty slot: keep half the slots empty.
                    if ((m_occupied + 1) * 2 > t->mask + 1) {
                        rebuild();
                        assign(key, value);
                        return;
                    }
                    free = &s;
                    m_occupied++;
                }
                break;
            }
        }
        fill(*free, key, value);
        m_live++;
    }
    void erase(sai_object_id_t key) {
        if (key == SAI_NULL_OBJECT_ID) return;
        Slot* s = slotOf(*m_table.load(std::memory_order_relaxed), key);
        if (s == nullptr) return;
        s->key.store(SAI_NULL_OBJECT_ID, std::memory_order_relaxed);
        s->value.store(kErased, std::memory_order_relaxed);
        m_live--;
    }
    // Keeps the table's size.
    void clear() {
        Table* t = m_table.load(std::memory_order_relaxed);
        for (size_t i = 0; i <= t->mask; i++) {
            t->slots[i].key.store(SAI_NULL_OBJECT_ID, std::memory_order_relaxed);
            t->slots[i].value.store(kEmpty, std::memory_order_relaxed);
        }
        m_live = m_occupied = 0;
    }

private:
    static constexpr size_t kMinSlots = 64;
    // A slot without a key is empty or, after an erase, holds this value
    // (a probe goes on past it).
    static constexpr sai_object_id_t kEmpty = 0, kErased = 1;

    struct Slot {
        std::atomic<sai_object_id_t> key{SAI_NULL_OBJECT_ID};
        std::atomic<sai_object_id_t> value{kEmpty};
    };
    struct Table {
        explicit Table(size_t count) : mask(count - 1), slots(new Slot[count]) {}
        size_t mask;
        std::unique_ptr<Slot[]> slots;
    };

    static size_t home(const Table& t, sai_object_id_t key) {
        // Ids differ mostly in their low bits: spread them over the table.
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & t.mask;
    }
    static Slot* slotOf(const Table& t, sai_object_id_t key) {
        // Bounded by the table's size: a probe racing a writer may see no
        // empty slot.
        for (size_t i = home(t, key), n = 0; n <= t.mask; i = (i + 1) & t.mask, n++) {
            Slot& s = t.slots[i];
            sai_object_id_t k = s.key.load(std::memory_order_relaxed);
            if (k == key) return &s;
            if (k == SAI_NULL_OBJECT_ID && s.value.load(std::memory_order_relaxed) == kEmpty) return nullptr;
        }
        return nullptr;
    }
    static bool probe(const Table& t, sai_object_id_t key, sai_object_id_t& value) {
        const Slot* s = slotOf(t, key);
        if (s == nullptr) return false;
        value = s->value.load(std::memory_order_relaxed);
        return true;
    }
    static void fill(Slot& s, sai_object_id_t key, sai_object_id_t value) {
        s.value.store(value, std::memory_order_relaxed);
        s.key.store(key, std::memory_order_relaxed);
    }

    // Drops the erased slots: in place while the live keys fill at most a
    // quarter of the table, else into one twice as big (filled before it
    // replaces the current one).
    void rebuild() {
        Table* t = m_table.load(std::memory_order_relaxed);
        std::vector<std::pair<sai_object_id_t, sai_object_id_t>> live;
        live.reserve(m_live);
        for (size_t i = 0; i <= t->mask; i++) {
            const Slot& s = t->slots[i];
            sai_object_id_t key = s.key.load(std::memory_order_relaxed);
            if (key != SAI_NULL_OBJECT_ID) live.emplace_back(key, s.value.load(std::memory_order_relaxed));
        }
        size_t count = t->mask + 1;
        Table* next = t;
        if ((live.size() + 1) * 4 <= count) {
            clear();
        } else {
            do count *= 2;
            while ((live.size() + 1) * 2 > count);
            next = grow(count);
        }
        for (auto& [key, value] : live) {
            size_t i = home(*next, key);
            while (next->slots[i].key.load(std::memory_order_relaxed) != SAI_NULL_OBJECT_ID) i = (i + 1) & next->mask;
            fill(next->slots[i], key, value);
        }
        m_table.store(next, std::memory_order_release);
        m_live = m_occupied = live.size();
    }
    Table* grow(size_t count) {
        m_tables.push_back(std::make_unique<Table>(count));
        return m_tables.back().get();
    }

    std::atomic<Table*> m_table{nullptr};
    std::vector<std::unique_ptr<Table>> m_tables;  // the current one last
    size_t m_live = 0;
    size_t m_occupied = 0;  // live and erased slots
};

}  // namespace vexord
