// The database interface's writes and reads against a real redis-server,
// read back as the switch reads them: redis-cli for plain tables,
// vobs::ConsumerStateTable for producer-state tables.
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <vobs/table.h>
#include <zuvex/testing/redis_fixture.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "LogCapture.h"
#include "MuxManager.h"
#include "RecordingLinkManager.h"
#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineActiveActive.h"
#include "link_manager/LinkManagerStateMachineActiveStandby.h"

namespace {

using mux_state::MuxState;
using zuvex::testing::RedisServer;

// The interface without its database thread: the writer side only.
class WriterDbInterface : public mux::DbInterface {
public:
    using mux::DbInterface::DbInterface;
    // Runs on the thread that initialize() starts. The empty body lets that thread end at once,
    // which is why the tests can join it right after initialize().
    void handleVobsNotification() override {}
};

class DbInterfaceTest : public zuvex::testing::RedisTest {
protected:
    // The order matters: the recording factory is installed before a port exists, so ports created
    // later get recorders as link managers, and the manager knows the interface before
    // initialize() runs. After the join no other thread works on the io_service, so posted
    // handlers run only when a test calls drain(). Trace level lets the tests count log records of
    // low severity.
    void SetUp() override {
        RedisTest::SetUp();
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
        mManager = std::make_unique<mux::MuxManager>();
        mManager->setLinkManagerFactory(mRecorders.factory<mux::MuxPort>());
        mDb = std::make_shared<WriterDbInterface>(mManager.get(), &mManager->getIoService());
        mManager->setDbInterfacePtr(mDb);
        mDb->initialize();
        mDb->getDbThreadPtr()->join();
    }
    void TearDown() override {
        mManager.reset();
        RedisTest::TearDown();
    }

    // Runs every posted handler, those they post included.
    void drain() {
        // poll() returns how many handlers it ran, so the loop ends with a pass that found none.
        // An io_service that runs out of work is left stopped and would run nothing on the next
        // drain, hence the restart().
        auto& io = mManager->getIoService();
        while (io.poll() > 0) {
        }
        io.restart();
    }

    std::string cli(const char* db, const std::vector<std::string>& args) {
        return redis().cli(RedisServer::dbIndex(db), args);
    }

    // What a consumer of APPL_DB "MUX_CABLE_TABLE" receives.
    std::deque<vobs::KeyOpFieldsValuesTuple> consumeMuxTable() {
        // Popping takes the entries off the pending set, so a second call returns only what was
        // written since the first. An empty result therefore proves that nothing new was set.
        vobs::DBConnector db("APPL_DB", 0);
        vobs::ConsumerStateTable consumer(&db, "MUX_CABLE_TABLE");
        std::deque<vobs::KeyOpFieldsValuesTuple> entries;
        consumer.pops(entries);
        return entries;
    }

    static boost::posix_time::ptime at(const char* text) { return boost::posix_time::time_from_string(text); }

    // The log capture and the recorders are declared before the manager and so are destroyed after
    // it; the ports can use them for as long as they live.
    tethrond_test::LogCapture mLog;
    tethrond_test::RecordingFactory mRecorders;
    std::unique_ptr<mux::MuxManager> mManager;
    std::shared_ptr<WriterDbInterface> mDb;
};

// Error, Wait and the out-of-range value 17 are logged but never reach the table. Error has a text
// for the log and is still not written; Wait has none and shows up as its number, 4.
TEST_F(DbInterfaceTest, MuxSetWritesOnlyLabelsWithAFieldText) {
    mDb->setMuxState("Ethernet0", MuxState::Standby);
    drain();
    auto entries = consumeMuxTable();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(vobs::kfvKey(entries[0]), "Ethernet0");
    EXPECT_EQ(vobs::kfvOp(entries[0]), "SET");
    EXPECT_EQ(vobs::kfvFieldsValues(entries[0]), (std::vector<vobs::FieldValueTuple>{{"state", "standby"}}));

    // Starts the counts below from zero, without the records of the standby write.
    mLog.clear();
    mDb->setMuxState("Ethernet0", MuxState::Error);
    mDb->setMuxState("Ethernet0", MuxState::Wait);
    mDb->setMuxState("Ethernet0", static_cast<MuxState::Label>(17));
    drain();
    EXPECT_TRUE(consumeMuxTable().empty());
    EXPECT_EQ(mLog.count("Ethernet0: setting mux to Error"), 1u);
    EXPECT_EQ(mLog.count("Ethernet0: setting mux state to Error"), 1u);
    EXPECT_EQ(mLog.count("Ethernet0: setting mux state to (no text for value 4)"), 1u);
    EXPECT_EQ(mLog.count("Ethernet0: setting mux state to (no text for value 17)"), 1u);
    // A refused label leaves the earlier value in place; it neither clears nor replaces it.
    EXPECT_EQ(cli("APPL_DB", {"HGET", "MUX_CABLE_TABLE:Ethernet0", "state"}), "standby");
}

// Each kind of request has its own table: the peer's state, the mux probe and the forwarding
// probe. A peer label of Error or Wait must not even create the key, which is why Ethernet8 is
// used for nothing else.
TEST_F(DbInterfaceTest, PeerStateAndProbes) {
    mDb->setPeerMuxState("Ethernet4", MuxState::Active);
    mDb->setPeerMuxState("Ethernet8", MuxState::Error);
    mDb->setPeerMuxState("Ethernet8", MuxState::Wait);
    mDb->probeMuxState("Ethernet0");
    mDb->probeForwardingState("Ethernet4");
    drain();
    EXPECT_EQ(cli("APPL_DB", {"HGET", "HW_FORWARDING_STATE_PEER:Ethernet4", "state"}), "active");
    EXPECT_EQ(cli("APPL_DB", {"EXISTS", "HW_FORWARDING_STATE_PEER:Ethernet8"}), "0");
    EXPECT_EQ(cli("APPL_DB", {"HGETALL", "MUX_CABLE_COMMAND_TABLE:Ethernet0"}), "command\nprobe");
    EXPECT_EQ(cli("APPL_DB", {"HGETALL", "FORWARDING_STATE_COMMAND:Ethernet4"}), "command\nprobe");
    // Ethernet0 got a mux probe only, so the forwarding table must hold no command for it.
    EXPECT_EQ(cli("APPL_DB", {"EXISTS", "FORWARDING_STATE_COMMAND:Ethernet0"}), "0");
}

TEST_F(DbInterfaceTest, PortProbeChoosesTheTableByCableType) {
    // The cable type is stored before the port is created, so that findOrCreateMuxPort() builds an
    // active-active port. Ethernet0 has no stored type and probes through the mux table.
    mManager->updatePortCableType("Ethernet4", "active-active");
    mManager->findOrCreateMuxPort("Ethernet0")->probeMuxState();
    mManager->findOrCreateMuxPort("Ethernet4")->probeMuxState();
    drain();
    // KEYS has no fixed order, so the length stands in for the text: 33 + 1 + 34 = 68 characters
    // for the two keys and the newline between them. Another command key would make the reply
    // longer; the next two checks confirm the names and values.
    EXPECT_EQ(cli("APPL_DB", {"KEYS", "*COMMAND*"}).size(),
              std::string("MUX_CABLE_COMMAND_TABLE:Ethernet0\nFORWARDING_STATE_COMMAND:Ethernet4").size());
    EXPECT_EQ(cli("APPL_DB", {"HGET", "MUX_CABLE_COMMAND_TABLE:Ethernet0", "command"}), "probe");
    EXPECT_EQ(cli("APPL_DB", {"HGET", "FORWARDING_STATE_COMMAND:Ethernet4", "command"}), "probe");
}

TEST_F(DbInterfaceTest, MuxReadBackReachesTheLinkManager) {
    struct Case {
        const char* port;
        const char* stored;  // nullptr: no entry
        int label;           // -1: no call
    };
    // The stored text is matched with regard to case, so "Active" reads as Unknown although
    // "active" is the text the interface itself writes. A port without an entry must cause no
    // notification, which differs from reporting Unknown.
    const Case cases[] = {
        {"Ethernet0", "Active", MuxState::Unknown},
        {"Ethernet4", "error", MuxState::Error},
        {"Ethernet8", "standby", MuxState::Standby},
        {"Ethernet12", nullptr, -1},
    };
    for (const auto& c : cases) {
        // The port has to exist first, since its link manager is the recorder that receives the
        // notification.
        mManager->findOrCreateMuxPort(c.port);
        if (c.stored != nullptr) {
            cli("STATE_DB", {"HSET", std::string("MUX_CABLE_TABLE|") + c.port, "state", c.stored});
        }
        mDb->getMuxState(c.port);
    }
    // A port the manager does not know ends the request silently.
    cli("STATE_DB", {"HSET", "MUX_CABLE_TABLE|Ethernet99", "state", "active"});
    mDb->getMuxState("Ethernet99");
    drain();
    // The results are checked in a loop of their own because the notifications arrive only once
    // drain() has run the posted handlers.
    for (const auto& c : cases) {
        auto calls = mRecorders.callsOf(c.port, "handleGetMuxStateNotification");
        if (c.label < 0) {
            EXPECT_TRUE(calls.empty()) << c.port;
        } else {
            ASSERT_EQ(calls.size(), 1u) << c.port;
            EXPECT_EQ(calls[0].label, c.label) << c.port;
        }
    }
    // A read for an unknown port must not create that port as a side effect.
    EXPECT_EQ(mManager->findMuxPort("Ethernet99"), nullptr);
}

// CONFIG_DB holds the user's settings for the port in the same hash, so the write must replace the
// one field and leave server_ipv4 as it was.
TEST_F(DbInterfaceTest, MuxModeWriteTouchesOnlyState) {
    cli("CONFIG_DB", {"HSET", "MUX_CABLE|Ethernet0", "state", "manual", "server_ipv4", "192.0.2.2/32"});
    mDb->setMuxMode("Ethernet0", "auto");
    drain();
    EXPECT_EQ(cli("CONFIG_DB", {"HGETALL", "MUX_CABLE|Ethernet0"}), "state\nauto\nserver_ipv4\n192.0.2.2/32");
    EXPECT_EQ(mLog.count("Ethernet0: configuring mux mode to auto after warm restart"), 1u);
}

TEST_F(DbInterfaceTest, MuxModeConfig) {
    // An empty table gives an empty map and logs the read itself, but no line about a port.
    EXPECT_TRUE(mDb->getMuxModeConfig().empty());
    EXPECT_EQ(mLog.count("Reading MUX mode configuration"), 1u);
    EXPECT_EQ(mLog.count("mode mux"), 0u);

    cli("CONFIG_DB", {"HSET", "MUX_CABLE|Ethernet0", "server_ipv4", "192.0.2.2", "state", "manual"});
    cli("CONFIG_DB", {"HSET", "MUX_CABLE|Ethernet4", "cable_type", "active-active"});
    cli("CONFIG_DB", {"HSET", "MUX_CABLE|Ethernet8", "state", "auto"});
    // Ethernet4 has an entry without a state field: it is left out of the map instead of appearing
    // with an empty mode, and the log names it.
    auto modes = mDb->getMuxModeConfig();
    EXPECT_EQ(modes, (std::map<std::string, std::string>{{"Ethernet0", "manual"}, {"Ethernet8", "auto"}}));
    EXPECT_EQ(mLog.count("port: Ethernet4, mode mux is not found in MUX_CABLE table"), 1u);
}

TEST_F(DbInterfaceTest, ColdStartReconciliationChangesNothing) {
    cli("CONFIG_DB", {"HSET", "MUX_CABLE|Ethernet0", "state", "manual"});
    // Removes what SetUp logged at trace level, so that the count at the end covers the
    // reconciliation alone.
    mLog.clear();
    mDb->warmRestartReconciliation("Ethernet0");
    drain();
    EXPECT_EQ(cli("CONFIG_DB", {"HGET", "MUX_CABLE|Ethernet0", "state"}), "manual");
    EXPECT_EQ(mManager->getReconciliationCount(), 0u);
    // One record in total: no mode write is announced either.
    EXPECT_EQ(mLog.records().size(), 1u);
}

// The STATE_DB records of health, switchovers, causes, prober events and
// loss counts, each as one step applied to port Ethernet0 and the key read
// back whole.
TEST_F(DbInterfaceTest, StateRecords) {
    using Step = std::function<void(mux::DbInterface&)>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* key;
        // Comparing the full reply also catches a field that should have been removed, which
        // reading single fields would miss.
        const char* expected;  // HGETALL, fields in write order
    };
    // The three times cover the forms of the time text: a whole second has no fraction, and a
    // fraction is written with six digits, so .5 becomes .500000.
    const auto t0 = at("2026-12-19 06:00:00");
    const auto t1 = at("2026-12-19 06:00:01.000450");
    const auto t2 = at("2026-12-19 06:00:02.5");
    // Labels without a text, such as health value 3 or Wait in the metrics, write nothing and keep
    // what is there; a switchover start with Wait does not even clear the earlier fields. A valid
    // start does clear them, so start and end of the first switchover vanish when the second
    // begins. A prober event likewise replaces the previous event but spares the loss counts. The
    // largest count, 2^64 - 1, must come out unsigned and in full.
    const std::vector<Case> cases = {
        {"health",
         {[](auto& db) { db.setMuxTethronState("Ethernet0", link_manager::Unhealthy); },
          [](auto& db) { db.setMuxTethronState("Ethernet0", link_manager::Healthy); },
          [](auto& db) { db.setMuxTethronState("Ethernet0", static_cast<link_manager::HealthLabel>(3)); }},
         "MUX_TETHRON_TABLE|Ethernet0",
         "state\nhealthy"},
        {"switchover",
         {[&](auto& db) { db.handlePostMuxMetrics("Ethernet0", mux::SwitchingStart, MuxState::Active, t0); },
          [&](auto& db) { db.handlePostMuxMetrics("Ethernet0", mux::SwitchingEnd, MuxState::Active, t1); }},
         "MUX_METRICS_TABLE|Ethernet0",
         "tethrond_switch_active_start\n2026-Dec-19 06:00:00\ntethrond_switch_active_end\n2026-Dec-19 06:00:01.000450"},
        {"second switchover removes the first",
         {[&](auto& db) { db.handlePostMuxMetrics("Ethernet0", mux::SwitchingStart, MuxState::Active, t0); },
          [&](auto& db) { db.handlePostMuxMetrics("Ethernet0", mux::SwitchingEnd, MuxState::Active, t1); },
          [&](auto& db) { db.handlePostMuxMetrics("Ethernet0", mux::SwitchingStart, MuxState::Error, t2); }},
         "MUX_METRICS_TABLE|Ethernet0",
         "tethrond_switch_Error_start\n2026-Dec-19 06:00:02.500000"},
        {"metrics with a label without text write nothing",
         {[&](auto& db) { db.handlePostMuxMetrics("Ethernet0", mux::SwitchingEnd, MuxState::Standby, t0); },
          [&](auto& db) { db.handlePostMuxMetrics("Ethernet0", mux::SwitchingStart, MuxState::Wait, t1); }},
         "MUX_METRICS_TABLE|Ethernet0",
         "tethrond_switch_standby_end\n2026-Dec-19 06:00:00"},
        {"cause then time",
         {[&](auto& db) { db.handlePostSwitchCause("Ethernet0", mux::LinkDown, t0); },
          [&](auto& db) { db.handlePostSwitchCause("Ethernet0", mux::ConfigMuxMode, t1); }},
         "MUX_SWITCH_CAUSE|Ethernet0",
         "cause\nConfig_Mux_Mode\ntime\n2026-Dec-19 06:00:01.000450"},
        {"one prober event field, loss counts kept",
         {[](auto& db) { db.postPckLossRatio("Ethernet0", 0, 0); },
          [&](auto& db) { db.handlePostLinkProberMetrics("Ethernet0", mux::LinkProberUnknownStart, t0); },
          [&](auto& db) { db.handlePostLinkProberMetrics("Ethernet0", mux::LinkProberWaitStart, t1); }},
         "LINK_PROBE_STATS|Ethernet0",
         "pck_loss_count\n0\npck_expected_count\n0\nlink_prober_wait_start\n2026-Dec-19 06:00:01.000450"},
        {"largest loss counts",
         {[](auto& db) { db.postPckLossRatio("Ethernet0", 7, 9); },
          [](auto& db) { db.postPckLossRatio("Ethernet0", 18446744073709551615ull, 18446744073709551615ull); }},
         "LINK_PROBE_STATS|Ethernet0",
         "pck_loss_count\n18446744073709551615\npck_expected_count\n18446744073709551615"},
    };
    for (const auto& c : cases) {
        // Every case uses Ethernet0, and several share a table, so fields left by an earlier case
        // would otherwise turn up in the reply.
        cli("STATE_DB", {"FLUSHDB"});
        for (const auto& step : c.steps) {
            step(*mDb);
            // Drained after each step, so a posted write is finished before the next step starts
            // and the fields appear in the order of the steps.
            drain();
        }
        EXPECT_EQ(cli("STATE_DB", {"HGETALL", c.key}), c.expected) << c.name;
    }
}

// The posters must take the time when they are called, not when the handler writes the record. The
// upper bound is therefore read before drain(): a time taken inside a handler would fall after it
// and fail the range check.
TEST_F(DbInterfaceTest, PostersStampTheTimeOfTheRequest) {
    const auto before = boost::posix_time::microsec_clock::universal_time();
    mDb->postSwitchCause("Ethernet0", mux::TimedOscillation);
    mDb->postMetricsEvent("Ethernet0", mux::SwitchingStart, MuxState::Standby);
    mDb->postLinkProberMetricsEvent("Ethernet0", mux::LinkProberActiveStart);
    const auto after = boost::posix_time::microsec_clock::universal_time();
    drain();
    auto inRange = [&](const std::string& text) {
        // Reads the stored text back into a time. The text keeps microseconds, the resolution of
        // the clock used for the bounds, so nothing is lost in the comparison.
        auto t = boost::posix_time::time_from_string(text);
        return t >= before && t <= after;
    };
    EXPECT_EQ(cli("STATE_DB", {"HGET", "MUX_SWITCH_CAUSE|Ethernet0", "cause"}), "Timed_Oscillation");
    EXPECT_TRUE(inRange(cli("STATE_DB", {"HGET", "MUX_SWITCH_CAUSE|Ethernet0", "time"})));
    EXPECT_TRUE(inRange(cli("STATE_DB", {"HGET", "MUX_METRICS_TABLE|Ethernet0", "tethrond_switch_standby_start"})));
    EXPECT_TRUE(inRange(cli("STATE_DB", {"HGET", "LINK_PROBE_STATS|Ethernet0", "link_prober_active_start"})));
}

TEST_F(DbInterfaceTest, TimeStampText) {
    // The fraction is left out when it is zero and otherwise has six digits: 450 microseconds
    // become .000450.
    EXPECT_EQ(mux::timeStampText(at("2026-01-05 23:59:59")), "2026-Jan-05 23:59:59");
    EXPECT_EQ(mux::timeStampText(at("2026-01-05 23:59:59.000450")), "2026-Jan-05 23:59:59.000450");
}

// Uses a manager of its own without the recording factory, so the ports get their real state
// machines. Creating a port is enough to publish "uninitialized"; no event has to arrive first.
TEST_F(DbInterfaceTest, PortsPublishTheirHealthLabelOnCreation) {
    auto manager = std::make_unique<mux::MuxManager>();
    auto db = std::make_shared<WriterDbInterface>(manager.get(), &manager->getIoService());
    manager->setDbInterfacePtr(db);
    db->initialize();
    db->getDbThreadPtr()->join();
    // Set before the port is created, because the cable type decides which state machine the port
    // gets.
    manager->updatePortCableType("Ethernet4", "active-active");
    manager->findOrCreateMuxPort("Ethernet0");
    manager->findOrCreateMuxPort("Ethernet4");
    auto& io = manager->getIoService();
    while (io.poll() > 0) {
    }
    EXPECT_EQ(cli("STATE_DB", {"HGET", "MUX_TETHRON_TABLE|Ethernet0", "state"}), "uninitialized");
    EXPECT_EQ(cli("STATE_DB", {"HGET", "MUX_TETHRON_TABLE|Ethernet4", "state"}), "uninitialized");
    // The cast gives a null pointer for a different state machine, so the assertion checks the
    // chosen type and guards the call after it.
    auto* aa = dynamic_cast<link_manager::ActiveActiveStateMachine*>(
        manager->findMuxPort("Ethernet4")->getLinkManagerStateMachinePtr().get());
    ASSERT_NE(aa, nullptr);
    EXPECT_EQ(aa->getCompositeState(),
              link_manager::LinkManagerStateMachineBase::CompositeState(link_prober::LinkProberState::Wait,
                                                                        MuxState::Wait, link_state::LinkState::Down));
    // No cable type was stored for Ethernet0, and the port falls back to active-standby.
    EXPECT_NE(dynamic_cast<link_manager::ActiveStandbyStateMachine*>(
                  manager->findMuxPort("Ethernet0")->getLinkManagerStateMachinePtr().get()),
              nullptr);
}

TEST_F(DbInterfaceTest, WorkerThreadsLeaveRoomForTheMainAndDatabaseThreads) {
    // The pool gets the configured count less two, one for the main and one for the database
    // thread: 5 gives 3 and 3 gives 1. Counts of 1 and 2 must give an empty pool; 1 - 2 must not
    // wrap round to a huge number.
    const std::pair<uint8_t, size_t> cases[] = {{1, 0}, {2, 0}, {3, 1}, {5, 3}};
    for (const auto& c : cases) {
        mux::MuxManager manager;
        manager.getMuxConfig().setThreadCount(c.first);
        auto db = std::make_shared<WriterDbInterface>(&manager, &manager.getIoService());
        manager.setDbInterfacePtr(db);
        manager.initialize(false, false);
        db->getDbThreadPtr()->join();
        // The cast prints the count as a number, since a uint8_t would be streamed as a character.
        EXPECT_EQ(manager.getThreadGroup().size(), c.second) << int(c.first);
        // Stopping the io_service makes the workers return from it. It has to come before
        // join_all(), which could otherwise wait for ever, and the workers must be gone before the
        // manager is destroyed at the end of the pass.
        manager.getIoService().stop();
        manager.getThreadGroup().join_all();
    }
}

}  // namespace
