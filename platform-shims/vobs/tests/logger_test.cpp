/*
 * Tests the logger's syslog output and its link to the LOGGER entries in CONFIG_DB, database 4.
 * The LoggerTest cases write lines and look for them in a SyslogCapture. The LoggerDbTest cases
 * link a component, change LOGLEVEL with redis().cli and wait for the watcher to apply it.
 * Logger's settings are static and outlive a test, so tests set the level they start from, and
 * those that link components stop or unlink what they started.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vobs/logger.h"
#include "vobs/table.h"
#include "zuvex/testing/redis_fixture.h"
#include "zuvex/testing/syslog_capture.h"

using namespace vobs;
using zuvex::testing::RedisTest;
using zuvex::testing::SyslogCapture;

namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::setOutput(Logger::VOBS_SYSLOG);
        // INFO lets the NOTICE line through and holds back the DEBUG line that the filter test
        // looks for.
        Logger::setMinPrio(Logger::VOBS_INFO);
    }
    SyslogCapture capture;
};

TEST_F(LoggerTest, TextIsWrittenVerbatimWithPriorityAndIdent) {
    Logger::setIdent("vobstest");
    // The percent signs must come out unchanged, which shows that writeText does not treat its
    // text as a format.
    Logger::getInstance().writeText(Logger::VOBS_WARN, "100% done %s %d");
    auto line = capture.waitFor("done");
    ASSERT_FALSE(line.empty());
    // The number is facility * 8 + severity: 1 * 8 + 4 = 12. An error has severity 3, hence the 11
    // further down.
    EXPECT_EQ(line.substr(0, 4), "<12>");  // user facility, warning
    EXPECT_NE(line.find("vobstest["), std::string::npos);
    EXPECT_NE(line.find("]: 100% done %s %d"), std::string::npos) << line;
}

TEST_F(LoggerTest, MacroPrefixesFunctionNameAndFiltersByLevel) {
    VOBS_LOG_NOTICE("value %d", 42);
    VOBS_LOG_DEBUG("hidden %d", 1);
    auto line = capture.waitFor("value 42");
    // TestBody is the method in which gtest places the body of a TEST_F.
    EXPECT_NE(line.find(":- TestBody: value 42"), std::string::npos) << line;
    // Gives a wrongly written DEBUG line time to arrive before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto& l : capture.lines()) EXPECT_EQ(l.find("hidden"), std::string::npos);
}

TEST_F(LoggerTest, WthrowLogsAtErrorAndThrowsTheSameText) {
    try {
        VOBS_LOG_THROW("bad thing %s", "x");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), ":- TestBody: bad thing x");
    }
    auto line = capture.waitFor("bad thing");
    EXPECT_EQ(line.substr(0, 4), "<11>");
}

class LoggerDbTest : public RedisTest {};

// The watcher applies changes in the background, so this polls for up to 250 * 20 ms = 5 seconds.
bool waitForPrio(Logger::Priority prio) {
    for (int i = 0; i < 250 && Logger::getMinPrio() != prio; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Logger::getMinPrio() == prio;
}

// Nothing but the link: the first link starts the settings watcher.
TEST_F(LoggerDbTest, LinkedLevelFollowsConfigDb) {
    // Stops a watcher left by an earlier test, so that the link below has to start one. Starting
    // from NOTICE makes the change to INFO visible.
    Logger::stopLogger();
    Logger::setMinPrio(Logger::VOBS_NOTICE);
    Logger::linkToDbNative("vobstest", "INFO");
    EXPECT_EQ(Logger::getMinPrio(), Logger::VOBS_INFO);
    EXPECT_EQ(redis().cli(4, {"HGET", "LOGGER|vobstest", "LOGLEVEL"}), "INFO");

    std::vector<std::string> seen;
    // The callback can run on the watcher's thread while the test reads seen, so both take this
    // lock.
    std::mutex m;
    Logger::linkToDbWithOutput(
        "other",
        [&](std::string, std::string v) {
            std::lock_guard<std::mutex> l(m);
            seen.push_back(v);
        },
        "NOTICE", [](std::string, std::string) {}, "SYSLOG");
    redis().cli(4, {"HSET", "LOGGER|vobstest", "LOGLEVEL", "DEBUG"});
    redis().cli(4, {"HSET", "LOGGER|other", "LOGLEVEL", "ERROR"});
    EXPECT_TRUE(waitForPrio(Logger::VOBS_DEBUG));
    for (int i = 0; i < 100; i++) {
        {
            // Held just for the check, so the callback can add a value during the sleep.
            std::lock_guard<std::mutex> l(m);
            if (!seen.empty() && seen.back() == "ERROR") break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The callback refers to seen and m, which are local, so it must be unlinked before the test
    // returns.
    Logger::unlinkFromDb("other");
    std::lock_guard<std::mutex> l(m);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "NOTICE");
    EXPECT_EQ(seen.back(), "ERROR");
}

// A restarted server: the watcher says so once, connects again and applies
// what the new server holds.
TEST_F(LoggerDbTest, WatcherOutlivesARestartedServer) {
    SyslogCapture capture;
    Logger::setOutput(Logger::VOBS_SYSLOG);
    Logger::linkToDbNative("vobstest", "NOTICE");
    redis().cli(4, {"HSET", "LOGGER|vobstest", "LOGLEVEL", "INFO"});
    // Proves that the watcher is running before the server goes away.
    ASSERT_TRUE(waitForPrio(Logger::VOBS_INFO));

    redis().restart();
    EXPECT_FALSE(capture.waitFor("log settings watcher lost the database").empty());
    redis().cli(4, {"HSET", "LOGGER|vobstest", "LOGLEVEL", "WARN"});
    EXPECT_TRUE(waitForPrio(Logger::VOBS_WARN));
    EXPECT_FALSE(capture.waitFor("log settings watcher connected again").empty());
    Logger::stopLogger();
    Logger::unlinkFromDb("vobstest");
    Logger::setMinPrio(Logger::VOBS_NOTICE);
}

}  // namespace

namespace {

TEST_F(LoggerDbTest, UnlinkedComponentGetsNoMoreCallbacks) {
    std::atomic<int> gone{0}, kept{0};
    std::atomic<bool> unlinked{false};
    std::atomic<int> goneAfterUnlink{0};
    Logger::linkToDb(
        "gone",
        [&](std::string, std::string) {
            gone++;
            // Counts only calls made after unlinkFromDb has returned; one that arrives during the
            // unlink is allowed.
            if (unlinked) goneAfterUnlink++;
        },
        "NOTICE");
    Logger::linkToDb(
        "kept",
        [&](std::string, std::string v) {
            if (v == "DEBUG") kept++;
        },
        "NOTICE");
    EXPECT_EQ(gone.load(), 1);  // the stored value, at once
    Logger::restartLogger();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Logger::unlinkFromDb("gone");
    unlinked = true;
    redis().cli(4, {"HSET", "LOGGER|gone", "LOGLEVEL", "DEBUG"});
    // Written after the change to "gone", so once the callback for "kept" has run, a stray one for
    // "gone" has had its chance too. The extra 100 ms below widens that margin.
    redis().cli(4, {"HSET", "LOGGER|kept", "LOGLEVEL", "DEBUG"});
    for (int i = 0; i < 250 && kept.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Logger::stopLogger();
    Logger::unlinkFromDb("kept");
    // A change that lands while a subscription starts may come twice.
    EXPECT_GE(kept.load(), 1);
    EXPECT_EQ(goneAfterUnlink.load(), 0);
}

}  // namespace
