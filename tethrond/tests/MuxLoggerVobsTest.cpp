// The logger linked to the common switch-state library: records reach the
// system log through the library verbatim, at the mapped priorities, and
// the switch-wide level setting in CONFIG_DB drives the logger's level.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <vobs/logger.h>
#include <zuvex/testing/redis_fixture.h>
#include <zuvex/testing/syslog_capture.h>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "common/MuxLogger.h"

namespace {

using boost::log::trivial::severity_level;
using common::MuxLogger;

TEST(MuxLoggerVobs, LinkedModeWritesThroughTheLibrary) {
    auto failure = tethrond_test::inChild([]() -> std::string {
        // Both fixtures are set up before the logger is initialized, because linking reads and
        // writes CONFIG_DB and the records must find the capture in place.
        zuvex::testing::RedisServer redis;
        zuvex::testing::SyslogCapture syslog;
        vobs::Logger::setOutput(vobs::Logger::VOBS_SYSLOG);
        auto logger = MuxLogger::getLogger();
        // Asked for trace, but linking leaves the level at warning.
        logger->initialize("/nonexistent/unused.log", boost::log::trivial::trace, false, true);
        std::string result;
        // Only the first failed check is kept, while the later ones still run. The first message
        // is usually the cause of those that follow.
        auto check = [&](bool ok, const std::string& what) {
            if (!ok && result.empty()) result = what;
        };
        check(logger->isLinkedToVobs(), "not linked");
        check(logger->getLevel() == boost::log::trivial::warning, "level is not warning after linking");
        const int db = zuvex::testing::RedisServer::dbIndex("CONFIG_DB");
        // NOTICE is the priority that maps to the logger's warning level, so the published setting
        // and the level agree from the start.
        check(redis.cli(db, {"HGET", "LOGGER|tethrond", "LOGLEVEL"}) == "NOTICE", "default priority not published");

        MUXLOGINFO("below the level");
        // The text holds conversion characters but comes without arguments. It must pass the
        // logger and the library without being read as a format by either.
        MUXLOGWARNING(std::string("Ethernet0: load 100% %s %d"));
        MUXLOGERROR("%s: link prober state %d could not handle event", "Ethernet0", 2);
        auto warning = syslog.waitFor("load 100%");
        // Notice in the user facility is 1 x 8 + 5 = 13, and the error below is 1 x 8 + 3 = 11.
        check(warning.rfind("<13>", 0) == 0, "warning not at priority notice: " + warning);
        check(warning.find("tests/MuxLoggerVobsTest.cpp:") != std::string::npos &&
                  warning.find(" operator(): Ethernet0: load 100% %s %d") != std::string::npos,
              "warning text changed: " + warning);
        auto error = syslog.waitFor("could not handle event");
        check(error.rfind("<11>", 0) == 0, "error not at priority error: " + error);
        // The info statement ran before the two records already seen, so a short wait is enough to
        // show that it was not written.
        check(syslog.waitFor("below the level", std::chrono::milliseconds(100)).empty(), "info record written");

        // The switch-wide setting changes the level at run time.
        redis.cli(db, {"HSET", "LOGGER|tethrond", "LOGLEVEL", "DEBUG"});
        // The change arrives asynchronously, so the level is polled for up to 250 x 20 ms = 5 s,
        // and the loop ends as soon as it is seen.
        for (int i = 0; i < 250 && logger->getLevel() != boost::log::trivial::trace; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // DEBUG maps to trace, the lowest level, so that trace records pass as well.
        check(logger->getLevel() == boost::log::trivial::trace, "level not changed by CONFIG_DB");
        // The logger reports its own level change at fatal, which passes whatever level is in
        // force. Alert gives 1 x 8 + 1 = 9.
        auto updated = syslog.waitFor("Updated mux log level to: trace");
        check(updated.rfind("<9>", 0) == 0, "fatal record not at priority alert: " + updated);
        check(updated.find(" vobsPrioNotify: Updated mux log level to: trace") != std::string::npos,
              "wrong function name: " + updated);
        check(vobs::Logger::getMinPrio() == vobs::Logger::VOBS_DEBUG, "library priority not set");
        // The library's logger is stopped while the Redis server still runs; the server goes away
        // when the lambda returns.
        vobs::Logger::stopLogger();
        return result;
    });
    EXPECT_EQ(failure, "");
}

TEST(MuxLoggerVobs, StoredSwitchWideLevelHoldsAcrossARestart) {
    auto failure = tethrond_test::inChild([]() -> std::string {
        zuvex::testing::RedisServer redis;
        zuvex::testing::SyslogCapture syslog;
        // Writing the setting before initialization stands for a value that survived from an
        // earlier run.
        redis.cli(zuvex::testing::RedisServer::dbIndex("CONFIG_DB"), {"HSET", "LOGGER|tethrond", "LOGLEVEL", "DEBUG"});
        auto logger = MuxLogger::getLogger();
        // The stored DEBUG has to win over both the error level passed here and the default that
        // linking would otherwise publish.
        logger->initialize("/nonexistent/unused.log", boost::log::trivial::error, false, true);
        std::string result;
        // There is no polling here on purpose: the stored level must already be in force when
        // initialize() returns, or the first debug records would be lost.
        if (logger->getLevel() != boost::log::trivial::trace) {
            result = "stored DEBUG not applied at start-up";
        }
        MUXLOGDEBUG("a debug record at start-up");
        // The wait is skipped once a failure is known, which keeps the first message and saves the
        // time-out.
        if (result.empty() && syslog.waitFor("a debug record at start-up").empty()) {
            result = "debug record not written";
        }
        vobs::Logger::stopLogger();
        return result;
    });
    EXPECT_EQ(failure, "");
}

// These tests call the notification methods directly in the test process, without Redis or a
// linked logger. Logger level and library priority are both process-wide.
class VobsPrioNotify : public ::testing::Test {
protected:
    void SetUp() override {
        // Both values start from info, so a test can tell a changed setting from an untouched one.
        mLogger->setLevel(boost::log::trivial::info);
        vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);
    }
    void TearDown() override { mLogger->setLevel(boost::log::trivial::trace); }
    std::shared_ptr<MuxLogger> mLogger = MuxLogger::getLogger();
};

TEST_F(VobsPrioNotify, PriorityNamesMapToLevels) {
    struct Case {
        const char* priority;
        vobs::Logger::Priority minPrio;
        severity_level level;
    };
    // Eight priorities fold into five levels: EMERG and ALERT give fatal, CRIT and ERROR give
    // error, WARN and NOTICE give warning. The library still keeps the exact priority, which is
    // why both values are checked.
    const Case cases[] = {
        {"EMERG", vobs::Logger::VOBS_EMERG, boost::log::trivial::fatal},
        {"ALERT", vobs::Logger::VOBS_ALERT, boost::log::trivial::fatal},
        {"CRIT", vobs::Logger::VOBS_CRIT, boost::log::trivial::error},
        {"ERROR", vobs::Logger::VOBS_ERROR, boost::log::trivial::error},
        {"WARN", vobs::Logger::VOBS_WARN, boost::log::trivial::warning},
        {"NOTICE", vobs::Logger::VOBS_NOTICE, boost::log::trivial::warning},
        {"INFO", vobs::Logger::VOBS_INFO, boost::log::trivial::info},
        {"DEBUG", vobs::Logger::VOBS_DEBUG, boost::log::trivial::trace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        // The capture is renewed for each case, so the counts of one below refer to this
        // notification alone.
        tethrond_test::LogCapture log;
        mLogger->vobsPrioNotify("tethrond", c.priority);
        EXPECT_EQ(vobs::Logger::getMinPrio(), c.minPrio);
        EXPECT_EQ(mLogger->getLevel(), c.level);
        // The message must appear even when the new level is fatal, which holds only because it is
        // logged at fatal itself.
        EXPECT_EQ(log.count(std::string("vobsPrioNotify: Updated tethrond vobs log level to: ") + c.priority), 1u);
        std::ostringstream name;
        // The stream operator of the severity type yields its name, the same text the logger
        // prints.
        name << c.level;
        EXPECT_EQ(log.count("vobsPrioNotify: Updated mux log level to: " + name.str()), 1u);
    }
}

TEST_F(VobsPrioNotify, UnknownNamesChangeNothing) {
    tethrond_test::LogCapture log;
    mLogger->vobsPrioNotify("tethrond", "debug");  // names are case-sensitive
    // Both values must still be those from SetUp().
    EXPECT_EQ(vobs::Logger::getMinPrio(), vobs::Logger::VOBS_INFO);
    EXPECT_EQ(mLogger->getLevel(), boost::log::trivial::info);
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, boost::log::trivial::fatal);
    EXPECT_NE(records[0].message.find(" vobsPrioNotify: Invalid loglevel debug, ignored."), std::string::npos)
        << records[0].message;

    // Without the clear, the record about the rejected level would spoil the check for silence
    // after an accepted output.
    log.clear();
    mLogger->vobsOutputNotify("tethrond", "SYSLOG");
    EXPECT_TRUE(log.records().empty());
    // Any output refused by the logger is reported in one record; SYSLOG above is accepted without
    // a word.
    mLogger->vobsOutputNotify("tethrond", "STDOUT");
    EXPECT_EQ(log.count(" vobsOutputNotify: Invalid logoutput STDOUT, ignored."), 1u);
}

}  // namespace
