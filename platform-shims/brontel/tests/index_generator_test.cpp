// VID index source over one Redis counter.
#include <brontel/RedisVidIndexGenerator.h>

#include <gtest/gtest.h>
#include <zuvex/testing/redis_fixture.h>

#include <algorithm>
#include <set>
#include <thread>

using brontel::RedisVidIndexGenerator;

// The tests expect 1 as the first index, so they rely on starting without a stored VIDCOUNTER.
class IndexGenerator : public zuvex::testing::RedisTest {};

TEST_F(IndexGenerator, FourThreadsOnOneCounterNeverShareAnIndex) {
    // Half of the 500 rounds take one index and half take three, so each thread collects 250 + 750
    // = 1000 and all four together 4000.
    constexpr int THREADS = 4, ROUNDS = 500;
    // two threads share one generator (its lock), two have their own connection
    auto shared =
        std::make_shared<RedisVidIndexGenerator>(std::make_shared<vobs::DBConnector>("ASIC_DB", 0), "VIDCOUNTER");
    // Sized before the threads start and never resized after; each thread appends only to its own
    // element, so no lock is needed.
    std::vector<std::vector<uint64_t>> got(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        // The loop changes t, so each thread takes a copy; the other captured variables outlive
        // the threads because of the join below.
        threads.emplace_back([&, t] {
            std::shared_ptr<RedisVidIndexGenerator> gen =
                t < 2 ? shared
                      : std::make_shared<RedisVidIndexGenerator>(std::make_shared<vobs::DBConnector>("ASIC_DB", 0),
                                                                 "VIDCOUNTER");
            for (int i = 0; i < ROUNDS; i++) {
                if (i % 2) {
                    got[t].push_back(gen->increment());
                } else {
                    auto run = gen->incrementBy(3);
                    got[t].insert(got[t].end(), run.begin(), run.end());
                }
            }
        });
    }
    for (auto& th : threads) th.join();

    // The set drops duplicates while total counts them, so equal sizes mean that each index is
    // unique.
    std::set<uint64_t> all;
    size_t total = 0;
    for (auto& v : got) {
        total += v.size();
        all.insert(v.begin(), v.end());
    }
    EXPECT_EQ(all.size(), total) << "an index was handed out twice";
    EXPECT_EQ(*all.begin(), 1u);
    // 4000 distinct values between 1 and 4000 leave no room for a gap.
    EXPECT_EQ(*all.rbegin(), total);  // and none was skipped
}

TEST_F(IndexGenerator, RunsAreExactAscendingAndEndAtTheCounter) {
    auto db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
    RedisVidIndexGenerator gen(db, "VIDCOUNTER");
    // An empty run must not move the counter: the next increment still gives 1.
    EXPECT_TRUE(gen.incrementBy(0).empty());
    EXPECT_EQ(gen.increment(), 1u);
    // The counter goes from 1 to 5, and the run starts at 5 - 4 + 1 = 2.
    EXPECT_EQ(gen.incrementBy(4), (std::vector<uint64_t>{2, 3, 4, 5}));
    // The stored value is the last index handed out, not the next free one.
    EXPECT_EQ(redis().cli(1, {"GET", "VIDCOUNTER"}), "5");
    gen.reset();
    EXPECT_EQ(gen.increment(), 1u);
}

TEST_F(IndexGenerator, ACounterThatIsNoNumberThrows) {
    auto db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
    redis().cli(1, {"SET", "VIDCOUNTER", "abc"});
    RedisVidIndexGenerator gen(db, "VIDCOUNTER");
    // Redis refuses to increment text that is not an integer, and that error must reach the caller
    // instead of becoming an index.
    EXPECT_THROW(gen.increment(), std::exception);
    EXPECT_THROW(gen.incrementBy(2), std::exception);
}

TEST_F(IndexGenerator, ACounterBelowItsRunIsRefusedByName) {
    auto db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
    RedisVidIndexGenerator gen(db, "VIDCOUNTER");
    struct Case {
        const char* stored;
        size_t run;  // 0: a single increment
    };
    // Each reply is too small for the run it ends.
    const Case cases[] = {{"-1", 0}, {"-7", 3}, {"-3", 3}, {"-1", 3}, {"-9223372036854775807", 0}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string(tc.stored) + " run " + std::to_string(tc.run));
        redis().cli(1, {"SET", "VIDCOUNTER", tc.stored});
        try {
            if (tc.run == 0)
                gen.increment();
            else
                gen.incrementBy(tc.run);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // The message must name the counter, so that a bad stored value can be traced to its
            // key.
            EXPECT_NE(std::string(e.what()).find("VID counter VIDCOUNTER"), std::string::npos) << e.what();
        }
    }
    // The smallest sound replies: a run that starts at 1.
    redis().cli(1, {"SET", "VIDCOUNTER", "0"});
    // The reply is 3, so the run starts at 3 - 3 + 1 = 1, just inside the limit.
    EXPECT_EQ(gen.incrementBy(3), (std::vector<uint64_t>{1, 2, 3}));
    redis().cli(1, {"SET", "VIDCOUNTER", "0"});
    EXPECT_EQ(gen.increment(), 1u);
}
