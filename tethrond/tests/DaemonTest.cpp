// The tethrond binary: command line, logging set-up, signals, start-up
// from real databases, the exits of a failed start-up or a lost Redis,
// and warm start. Records are read through the library's logger linked to
// the switch-wide level (option l) and a captured system log.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <vobs/table.h>
#include <zuvex/testing/redis_fixture.h>
#include <zuvex/testing/syslog_capture.h>

#include "DaemonProcess.h"

namespace {

using tethrond_test::DaemonProcess;
using zuvex::testing::RedisServer;

// Tries the condition before it looks at the clock, so a zero timeout still gets one try and a
// condition that comes true during the last 10 ms sleep still counts. False means the time ran
// out.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A help request and a syntax error both exit with 1 and print the options on stdout; only the
// error also writes to stderr. The second case shows that help wins when other valid options stand
// around it.
TEST(DaemonCommandLine, HelpAndErrorsPrintTheOptionsAndExit1) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // start of stderr; "" for none
    };
    const std::vector<Case> cases = {
        {{"-h"}, ""},
        {{"-d", "--help", "-v", "info"}, ""},
        {{"-v", "loud"}, "Command Line Syntax Error: "},
        {{"--bogus"}, "Command Line Syntax Error: "},
        {{"-v"}, "Command Line Syntax Error: "},
    };
    for (const auto& c : cases) {
        // The binary's path goes first because DaemonProcess takes args[0] both as the file to
        // execute and as the program's own name.
        std::vector<std::string> argv = {TETHROND_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        DaemonProcess daemon(argv);
        // The output files are read only after the exit, when they are complete. A daemon that
        // kept running would give TimedOut here, which is not 1.
        EXPECT_EQ(daemon.wait(), 1) << c.args[0];
        EXPECT_EQ(daemon.out().rfind("tethrond options:\n", 0), 0u) << daemon.out();
        EXPECT_NE(daemon.out().find("  -v [ --verbosity ] <severity_level> (=debug)"), std::string::npos);
        // rfind with position 0 can match only at the start, so this is a prefix test. An empty
        // prefix matches whatever stderr holds, so the next check has to demand that stderr is
        // empty in exactly those cases.
        EXPECT_EQ(daemon.err().rfind(c.error, 0), 0u) << daemon.err();
        EXPECT_EQ(daemon.err().empty(), std::string(c.error).empty()) << daemon.err();
    }
}

// Each test edits the seeded databases first and starts the daemon afterwards, because the daemon
// reads its configuration while it starts. The tests then watch the daemon from outside: through
// its records in STATE_DB, the captured system log, its stderr and its exit status.
class DaemonTest : public zuvex::testing::RedisTest {
protected:
    void SetUp() override {
        RedisTest::SetUp();
        seed();
    }

    // The configuration a switch loads into CONFIG_DB, and the capability
    // the switch publishes.
    void seed() {
        // Ethernet0, Ethernet4 and Ethernet8 become ports with a health record; Ethernet8 has no
        // settings of its own, and NULL/NULL stands in because a Redis hash cannot exist without a
        // field. Ethernet1024 is there to be refused as out of the MAC address range.
        config({"DEVICE_METADATA|localhost", "mac", "00:aa:bb:cc:dd:ee"});
        config({"VLAN|Vlan1000", "mac", "00:aa:bb:cc:dd:10"});
        config({"VLAN|Vlan2000", "mac", "00:aa:bb:cc:dd:20"});
        config({"LOOPBACK_INTERFACE|Loopback2", "NULL", "NULL"});
        config({"LOOPBACK_INTERFACE|Loopback2|198.51.100.1/32", "NULL", "NULL"});
        config({"LOOPBACK_INTERFACE|Loopback2|2001:db8::1/128", "NULL", "NULL"});
        hset("STATE_DB", {"SWITCH_CAPABILITY|switch", "ICMP_OFFLOAD_CAPABLE", "true"});
        config({"MUX_CABLE|Ethernet0", "cable_type", "active-standby", "server_ipv4", "192.0.2.2/32"});
        config(
            {"MUX_CABLE|Ethernet4", "cable_type", "active-active", "soc_ipv4", "192.0.2.4", "prober_type", "hardware"});
        config({"MUX_CABLE|Ethernet8", "NULL", "NULL"});
        config({"MUX_CABLE|Ethernet1024", "cable_type", "active-active"});
    }

    // The list is the key followed by field and value pairs. HSET merges into an existing hash, so
    // a test that adds a state to MUX_CABLE|Ethernet0 keeps the cable type and address from
    // seed().
    void config(std::vector<std::string> args) { hset("CONFIG_DB", std::move(args)); }
    void hset(const char* db, std::vector<std::string> args) {
        args.insert(args.begin(), "HSET");
        cli(db, args);
    }
    std::string cli(const char* db, const std::vector<std::string>& args) {
        return redis().cli(RedisServer::dbIndex(db), args);
    }
    // Every record from trace up.
    void logEverything() { config({"LOGGER|tethrond", "LOGLEVEL", "DEBUG"}); }

    // The default option -l makes the daemon take its log level from the LOGGER table, which is
    // what logEverything() sets; that call therefore has to come before start(). The returned
    // object kills the child when a failed ASSERT leaves the test early.
    std::unique_ptr<DaemonProcess> start(std::vector<std::string> args = {"-l"}) {
        args.insert(args.begin(), TETHROND_BIN);
        return std::make_unique<DaemonProcess>(args);
    }

    // KEYS returns its matches in no fixed order, so the length is compared instead of the text. A
    // line such as MUX_TETHRON_TABLE|Ethernet0 takes 28 characters with its newline, and the reply
    // lacks the last newline: 28 * 3 - 1 = 83. This holds only for three ports with one-digit
    // numbers; a record for Ethernet1024 would make the reply longer and the result false.
    bool healthRecordsWritten() {
        return cli("STATE_DB", {"KEYS", "MUX_TETHRON_TABLE|*"}).size() ==
               std::string("MUX_TETHRON_TABLE|EthernetN\n").size() * 3 - 1;
    }

    // Built with the fixture, before a test body can start a daemon, so the first start-up records
    // are captured too.
    zuvex::testing::SyslogCapture mSyslog;
};

TEST_F(DaemonTest, StartsPortsPublishesRecordsAndStopsOnSigterm) {
    logEverything();
    auto daemon = start();
    ASSERT_TRUE(eventually([&] { return healthRecordsWritten(); })) << daemon->err();
    for (const char* port : {"Ethernet0", "Ethernet4", "Ethernet8"}) {
        EXPECT_EQ(cli("STATE_DB", {"HGET", std::string("MUX_TETHRON_TABLE|") + port, "state"}), "uninitialized")
            << port;
    }
    EXPECT_EQ(cli("STATE_DB", {"EXISTS", "MUX_TETHRON_TABLE|Ethernet1024"}), "0");
    auto error = mSyslog.waitFor("Ethernet1024: Out of MAC address range");
    // The number in angle brackets is the syslog priority, facility * 8 + severity: 1 * 8 + 3 =
    // 11, a user-level message of severity error.
    EXPECT_EQ(error.rfind("<11>", 0), 0u) << error;
    EXPECT_NE(mSyslog.waitFor("Hardware Link Prober capability detected"), "");

    daemon->signal(SIGUSR1);
    EXPECT_NE(mSyslog.waitFor("Got signal: 10"), "");
    // The call is expected to time out: a daemon still running after 200 ms has logged SIGUSR1 and
    // carried on.
    EXPECT_EQ(daemon->wait(std::chrono::milliseconds(200)), DaemonProcess::TimedOut) << "SIGUSR1 stopped it";

    const auto before = std::chrono::steady_clock::now();
    daemon->signal(SIGTERM);
    // The wait is longer than the limit checked next, so a stop that is merely slow still yields
    // its exit status and fails on the time alone.
    EXPECT_EQ(daemon->wait(std::chrono::milliseconds(2500)), 0) << daemon->err();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1600));
    EXPECT_NE(mSyslog.waitFor("Got signal: 15"), "");
}

// With -l the level comes from the LOGGER table, which this test leaves unset, so -v trace must
// not let lower records through. The server IP record does appear, which proves that the log is
// being captured at all.
TEST_F(DaemonTest, LinkedLoggerAtTraceWritesNoLevelLine) {
    // Without a switch-wide setting the linked logger stays at warning.
    auto daemon = start({"-l", "-v", "trace"});
    ASSERT_TRUE(eventually([&] { return healthRecordsWritten(); })) << daemon->err();
    EXPECT_NE(mSyslog.waitFor("Ethernet0: server IP: 192.0.2.2"), "");
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(), 0);
    // Waits for a record from the end of the run before scanning, since the absence of a line
    // means little while earlier records may still be on their way.
    EXPECT_NE(mSyslog.waitFor("Got signal: 15"), "");
    for (const auto& line : mSyslog.lines()) {
        EXPECT_EQ(line.find("level: "), std::string::npos) << line;
        EXPECT_EQ(line.find("Reading ToR MAC Address"), std::string::npos) << line;
    }
}

TEST_F(DaemonTest, SigtermDuringTheStartupReadsStillStopsCleanly) {
    logEverything();
    {
        // Enough ports that the reads take a while.
        vobs::DBConnector db("CONFIG_DB", 0);
        vobs::Table table(&db, "MUX_CABLE");
        // Starts at 12 because seed() already holds Ethernet0, 4 and 8; steps of 4 up to 2396
        // write 597 ports.
        for (int i = 12; i < 2400; i += 4) {
            table.set("Ethernet" + std::to_string(i), {{"server_ipv4", "192.0.2.7/32"}});
        }
    }
    auto daemon = start();
    // This record marks the beginning of the reads, so the signal sent next arrives while they are
    // in progress.
    ASSERT_NE(mSyslog.waitFor("Reading ToR MAC Address"), "") << daemon->err();
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(std::chrono::seconds(10)), 0) << daemon->err();
    // The reads ran to their end before the hand-shake.
    EXPECT_NE(mSyslog.waitFor("Reading SoC IP addresses"), "");
    EXPECT_NE(mSyslog.waitFor("Got signal: 15"), "");
    // The signal was taken while the reads still ran.
    const auto lines = mSyslog.lines();
    // A text that is not found gives lines.size(). If the signal's record were missing, its index
    // could not be less than the other one and the comparison would fail.
    auto indexOf = [&lines](const char* text) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) return i;
        }
        return lines.size();
    };
    EXPECT_LT(indexOf("Got signal: 15"), indexOf("Reading SoC IP addresses"));
}

TEST_F(DaemonTest, MissingOrInvalidTorMacExits1WithoutPorts) {
    logEverything();
    struct Case {
        const char* mac;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, "ToR MAC address is not found"},
        {"zz:zz:zz:zz:zz:zz", "Invalid ToR MAC address zz:zz:zz:zz:zz:zz"},
    };
    for (const auto& c : cases) {
        // Removes the valid address from seed(), or the one the previous case stored; the nullptr
        // case then runs with no key at all.
        cli("CONFIG_DB", {"DEL", "DEVICE_METADATA|localhost"});
        if (c.mac != nullptr) {
            config({"DEVICE_METADATA|localhost", "mac", c.mac});
        }
        // Drops the previous run's records so that they cannot satisfy this case's waitFor.
        mSyslog.clear();
        auto daemon = start();
        EXPECT_EQ(daemon->wait(), 1) << c.line;
        EXPECT_NE(mSyslog.waitFor(c.line), "") << c.line;
        EXPECT_NE(daemon->err().find(c.line), std::string::npos) << daemon->err();
        EXPECT_EQ(cli("STATE_DB", {"KEYS", "MUX_TETHRON_TABLE|*"}), "");
    }
}

TEST_F(DaemonTest, LostRedisEndsTheDaemonWithStatus1) {
    auto daemon = start();
    ASSERT_TRUE(eventually([&] { return healthRecordsWritten(); })) << daemon->err();
    // Destroys the server under a daemon that has finished its start-up. No database can be
    // queried from here on, so the rest of the test relies on the exit status and stderr.
    m_redis.reset();
    EXPECT_EQ(daemon->wait(), 1);
    EXPECT_NE(daemon->err().find("database thread ended: lost Redis ("), std::string::npos) << daemon->err();
    EXPECT_NE(daemon->err().find("exiting for the supervisor to restart tethrond"), std::string::npos) << daemon->err();
}

// A Redis restart ends the daemon; started again as a supervisor would, over
// a Redis that came back with its data or empty (the configuration loaded
// again), it reads its tables afresh and writes its own records again.
TEST_F(DaemonTest, StartedAgainAfterARedisRestartWritesItsRecordsAgain) {
    for (const bool keptData : {true, false}) {
        SCOPED_TRACE(keptData ? "data kept" : "empty");
        // The records of an earlier run must not pass for this one's.
        cli("STATE_DB",
            {"DEL", "MUX_TETHRON_TABLE|Ethernet0", "MUX_TETHRON_TABLE|Ethernet4", "MUX_TETHRON_TABLE|Ethernet8"});
        auto daemon = start();
        ASSERT_TRUE(eventually([&] { return healthRecordsWritten(); })) << daemon->err();
        // A record the new run must replace, whatever the old run left.
        hset("STATE_DB", {"MUX_TETHRON_TABLE|Ethernet0", "state", "healthy"});
        if (keptData) {
            // SAVE writes the snapshot of all databases before it returns, so the "healthy" record
            // in STATE_DB survives the restart along with the configuration.
            cli("CONFIG_DB", {"SAVE"});
        } else {
            // The pass before this one left a snapshot; without its removal the restarted server
            // would load the old data.
            std::remove((redis().dir() + "/dump.rdb").c_str());
        }
        redis().restart();
        EXPECT_EQ(daemon->wait(), 1);
        EXPECT_NE(daemon->err().find("lost Redis ("), std::string::npos) << daemon->err();
        // Confirms that the restart left the data in the state this pass is about before the
        // second daemon can change it.
        if (keptData) {
            ASSERT_EQ(cli("STATE_DB", {"HGET", "MUX_TETHRON_TABLE|Ethernet0", "state"}), "healthy");
        } else {
            ASSERT_EQ(cli("STATE_DB", {"KEYS", "*"}), "");
            seed();
        }
        auto again = start();
        // With the data kept, the three old records satisfy healthRecordsWritten() at once. Only
        // the change of Ethernet0 from "healthy" to "uninitialized" shows that the new run has
        // written.
        ASSERT_TRUE(eventually([&] {
            return healthRecordsWritten() &&
                   cli("STATE_DB", {"HGET", "MUX_TETHRON_TABLE|Ethernet0", "state"}) == "uninitialized";
        })) << again->err();
        again->signal(SIGTERM);
        EXPECT_EQ(again->wait(), 0) << again->err();
    }
}

TEST_F(DaemonTest, ExtraLogFileReplacesTheOldOneNamedAfterTheProgram) {
    zuvex::testing::TempDir dir;
    // The daemon runs through a symbolic link called mux-agent, and the log file must take that
    // name. The loop waits up to 200 * 0.02 = 4 seconds for a late start-up record before the
    // signal. set +e comes before wait so that a non-zero exit status is printed as rc instead of
    // ending the script.
    const std::string script = "set -e; echo stale-record > /var/log/mux/mux-agent.log; ln -s '" +
                               std::string(TETHROND_BIN) + "' '" + dir.path() + "/mux-agent'; cd '" + dir.path() +
                               "'; ./mux-agent -e & pid=$!; "
                               "for i in $(seq 200); do grep -q 'Reading SoC IP' /var/log/mux/mux-agent.log "
                               "2>/dev/null && break; sleep 0.02; done; "
                               "kill -TERM $pid; set +e; wait $pid; echo rc=$?; ls /var/log/mux; "
                               "cat /var/log/mux/mux-agent.log";
    int status = -1;
    auto out = zuvex::testing::runCommand({WITH_TMPFS, "/var/log/mux", "--", "bash", "-c", script}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("rc=0\nmux-agent.log\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("stale-record"), std::string::npos) << out;
    EXPECT_NE(out.find("TethrondMain.cpp:"), std::string::npos) << out;
    // Neither -l nor -v is given, so the default verbosity of debug applies and the level line is
    // written, unlike with a linked logger.
    EXPECT_NE(out.find("level: debug"), std::string::npos) << out;
}

// The enable flag in STATE_DB makes this a warm start, and the timer of 1 then triggers the
// reconciliation. Ethernet0 is stored as manual and must go back to auto; Ethernet4 is auto
// already and must not be reported as written back.
TEST_F(DaemonTest, WarmStartWritesModesBackAfterTheTimer) {
    logEverything();
    hset("STATE_DB", {"WARM_RESTART_ENABLE_TABLE|mux", "enable", "true"});
    config({"WARM_RESTART|mux", "tethrond_timer", "1"});
    config({"MUX_CABLE|Ethernet0", "state", "manual"});
    config({"MUX_CABLE|Ethernet4", "state", "auto"});
    auto daemon = start();
    ASSERT_TRUE(eventually([&] {
        return cli("CONFIG_DB", {"HGET", "MUX_CABLE|Ethernet0", "state"}) == "auto";
    })) << daemon->err();
    // Compares the whole hash to show that the write back changed the state field and left the
    // others alone.
    EXPECT_EQ(cli("CONFIG_DB", {"HGETALL", "MUX_CABLE|Ethernet0"}),
              "cable_type\nactive-standby\nserver_ipv4\n192.0.2.2/32\nstate\nauto");
    EXPECT_NE(mSyslog.waitFor("Reconciliation timed out after warm restart, set service to reconciled now."), "");
    EXPECT_NE(mSyslog.waitFor("config mux mode back to auto for Ethernet0"), "");
    EXPECT_TRUE(eventually([&] {
        return cli("STATE_DB", {"HGET", "WARM_RESTART_TABLE|tethrond", "state"}) == "reconciled";
    }));
    for (const auto& line : mSyslog.lines()) {
        EXPECT_EQ(line.find("back to auto for Ethernet4"), std::string::npos) << line;
    }
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(), 0);
}

// The same timer and manual mode as in the warm start, but without the enable flag: the timer
// setting alone must not cause a reconciliation.
TEST_F(DaemonTest, ColdStartWritesNothingBack) {
    logEverything();
    config({"WARM_RESTART|mux", "tethrond_timer", "1"});
    config({"MUX_CABLE|Ethernet0", "state", "manual"});
    auto daemon = start();
    ASSERT_TRUE(eventually([&] { return healthRecordsWritten(); })) << daemon->err();
    // Past the length the timer would have had.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(cli("CONFIG_DB", {"HGET", "MUX_CABLE|Ethernet0", "state"}), "manual");
    EXPECT_NE(cli("STATE_DB", {"HGET", "WARM_RESTART_TABLE|tethrond", "state"}), "reconciled");
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(), 0);
    // Scanned after the daemon has exited, when it can add no more records.
    for (const auto& line : mSyslog.lines()) {
        EXPECT_EQ(line.find("Detected warm restart context"), std::string::npos) << line;
    }
}

}  // namespace
