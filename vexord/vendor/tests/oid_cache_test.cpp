// OidCache: the same answers as a plain map through growth, erasure and
// reuse, and lock-free lookups that never return what a key did not hold.
#include "OidCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

using vexord::OidCache;
using vexord::WriteSequence;

namespace {

// Ids as the vendor and the allocator make them: a type in the high bits, an
// index from 1 in the low bits, so many keys share their low bits.
sai_object_id_t oid(uint64_t type, uint64_t index) { return (type << 48) | index; }

TEST(OidCacheTest, AnswersAsAPlainMapDoes) {
    std::mutex mutex;
    WriteSequence seq;
    OidCache cache;
    std::unordered_map<sai_object_id_t, sai_object_id_t> model;
    std::mt19937_64 random(7);
    std::vector<sai_object_id_t> keys;
    for (uint64_t type = 1; type <= 12; type++)
        for (uint64_t index = 1; index <= 400; index++) keys.push_back(oid(type, index));

    auto check = [&] {
        WriteSequence::Sequenced lock(mutex, seq);
        for (sai_object_id_t key : keys) {
            sai_object_id_t value = 0;
            auto it = model.find(key);
            ASSERT_EQ(cache.find(key, value), it != model.end()) << std::hex << key;
            if (it != model.end()) {
                EXPECT_EQ(value, it->second);
            }
            EXPECT_EQ(cache.contains(key), it != model.end());
        }
    };
    // Growth from empty, overwrites, erasures and keys coming back into
    // erased slots; then a clear and a refill of the kept table.
    for (int phase = 0; phase < 2; phase++) {
        for (int op = 0; op < 40000; op++) {
            sai_object_id_t key = keys[random() % keys.size()];
            WriteSequence::Sequenced lock(mutex, seq);
            if (random() % 3 == 0) {
                cache.erase(key);
                model.erase(key);
            } else {
                sai_object_id_t value = random() % 2 ? random() : 0;  // a VID may be null
                cache.assign(key, value);
                model[key] = value;
            }
        }
        check();
        {
            WriteSequence::Sequenced lock(mutex, seq);
            cache.clear();
            model.clear();
        }
        check();
    }

    // The null id is never a key, and outside a critical section an
    // unlocked lookup answers as a locked one.
    {
        WriteSequence::Sequenced lock(mutex, seq);
        cache.assign(SAI_NULL_OBJECT_ID, 5);
        cache.assign(keys[3], 99);
    }
    sai_object_id_t value = 0;
    EXPECT_FALSE(cache.findUnlocked(seq, SAI_NULL_OBJECT_ID, value));
    ASSERT_TRUE(cache.findUnlocked(seq, keys[3], value));
    EXPECT_EQ(value, 99u);
    EXPECT_FALSE(cache.findUnlocked(seq, keys[4], value));
}

TEST(OidCacheTest, AnUnlockedLookupNeverAnswersWhatTheKeyDidNotHold) {
    std::mutex mutex;
    WriteSequence seq;
    OidCache cache;
    // Kept keys hold value(key) throughout while churned ones come and go
    // around them (holding value(key) while present), growing, purging and
    // clearing the table; one key counts up.
    auto value = [](sai_object_id_t key) { return key * 3 + 1; };
    auto churned = [](uint64_t n) { return oid(3 + n % 4, 1 + n % 2000); };
    std::vector<sai_object_id_t> kept;
    for (uint64_t i = 1; i <= 64; i++) kept.push_back(oid(2, i));
    const sai_object_id_t counter = oid(9, 1);
    {
        WriteSequence::Sequenced lock(mutex, seq);
        for (sai_object_id_t key : kept) cache.assign(key, value(key));
        cache.assign(counter, 0);
    }

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> hits{0}, wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&] {
            sai_object_id_t lastCount = 0;
            for (uint64_t n = 0; !stop.load(std::memory_order_relaxed); n++) {
                sai_object_id_t key = kept[n % kept.size()], got = 0;
                if (cache.findUnlocked(seq, key, got)) {
                    hits++;
                    if (got != value(key)) wrong++;
                }
                sai_object_id_t other = churned(n);
                if (cache.findUnlocked(seq, other, got) && got != value(other)) wrong++;
                if (cache.findUnlocked(seq, counter, got)) {
                    if (got < lastCount) wrong++;  // a count seen going back
                    lastCount = got;
                }
            }
        });
    }
    std::mt19937_64 random(11);
    for (sai_object_id_t round = 1; round <= 20000; round++) {
        WriteSequence::Sequenced lock(mutex, seq);
        cache.assign(counter, round);
        for (int i = 0; i < 8; i++) {
            sai_object_id_t other = churned(random());
            if (random() % 2)
                cache.assign(other, value(other));
            else
                cache.erase(other);
        }
        if (round % 100 == 0) {
            cache.clear();
            cache.assign(counter, round);
            for (sai_object_id_t key : kept) cache.assign(key, value(key));
        }
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_GT(hits.load(), 0u);
}

}  // namespace
