// The registry of groups: which request makes a group, which drops it.
#include "FlexCounterManager.h"
#include "flex_counter_fixture.h"

namespace vexord_test {
namespace {

class FlexCounterManagerTest : public FlexCounterTest {
protected:
    void SetUp() override {
        FlexCounterTest::SetUp();
        m_manager = std::make_unique<vexord::FlexCounterManager>(m_sai, "COUNTERS_DB", "PORT_STAT_COUNTER,QUEUE");
    }
    void TearDown() override {
        m_manager.reset();
        FlexCounterTest::TearDown();
    }
    std::vector<std::string> groups() { return m_manager->instanceIds(); }

    const std::vector<vobs::FieldValueTuple> m_counters = {{"PORT_COUNTER_ID_LIST", kInOctets}};
    std::unique_ptr<vexord::FlexCounterManager> m_manager;
};

TEST_F(FlexCounterManagerTest, GroupsAreMadeOnFirstUseAndDroppedWhenDiscardedAndEmpty) {
    const std::string sha = loadRecorder("p");
    // A removal from a group never configured makes it; not discarded, it stays.
    m_manager->removeCounter(portVid(0), "NEVER_SET");
    // Deleting the settings of an unknown group makes and drops it at once.
    m_manager->removeCounterPlugins("UNKNOWN");
    // Settings alone never drop a group, even empty ones.
    m_manager->addCounterPlugin("EMPTY", {});
    EXPECT_EQ(groups(), (std::vector<std::string>{"EMPTY", "NEVER_SET"}));

    // Settings deleted while an object remains: the group goes on polling
    // until its last object goes.
    m_manager->addCounterPlugin(
        "PORTS", {{"POLL_INTERVAL", "20"}, {"PORT_PLUGIN_LIST", sha}, {"FLEX_COUNTER_STATUS", "enable"}});
    m_manager->addCounter(portVid(0), m_ports[0], "PORTS", m_counters);
    m_manager->addCounter(portVid(1), m_ports[1], "PORTS", m_counters);
    m_manager->removeCounterPlugins("PORTS");
    EXPECT_EQ(groups().size(), 3u);
    setCounter(SAI_OBJECT_TYPE_PORT, m_ports[1], SAI_PORT_STAT_IF_IN_OCTETS, 9);
    EXPECT_TRUE(await([&] { return countersField(*m_db, portVid(1), kInOctets) == "9"; }));
    m_manager->removeCounter(portVid(0), "PORTS");
    EXPECT_EQ(groups().size(), 3u);
    m_manager->removeCounter(portVid(1), "PORTS");
    EXPECT_EQ(groups(), (std::vector<std::string>{"EMPTY", "NEVER_SET"}));
    // The group made anew has default settings. Had the old one, enabled at
    // 20 ms, survived, it would poll and run its plug-in; a witness group
    // with those settings shows how long that takes.
    const std::string witness = loadRecorder("w");
    size_t runs = pluginRuns().size();
    m_manager->addCounter(portVid(2), m_ports[2], "PORTS", m_counters);
    m_manager->addCounterPlugin(
        "WITNESS", {{"POLL_INTERVAL", "20"}, {"PORT_PLUGIN_LIST", witness}, {"FLEX_COUNTER_STATUS", "enable"}});
    m_manager->addCounter(portVid(3), m_ports[3], "WITNESS", m_counters);
    auto witnessRuns = [&] {
        auto all = pluginRuns();
        return size_t(std::count_if(all.begin(), all.end(), [](const std::string& r) { return r[0] == 'w'; }));
    };
    ASSERT_TRUE(await([&] { return witnessRuns() >= 3; }));
    EXPECT_EQ(pluginRuns().size() - witnessRuns(), runs) << "the new group has no settings";
    EXPECT_EQ(countersField(*m_db, portVid(2), kInOctets), "");
    m_manager->removeCounterPlugins("WITNESS");
    m_manager->removeCounter(portVid(3), "WITNESS");

    EXPECT_THROW(m_manager->bulkAddCounter({}, {}, "BULK", m_counters), std::out_of_range);
    EXPECT_EQ(groups().size(), 4u) << "made before the refusal";
    m_manager->removeAllCounters();
    EXPECT_TRUE(groups().empty());
}

TEST_F(FlexCounterManagerTest, BulkAddTakesTheTypeOfTheFirstVid) {
    m_manager->addCounterPlugin("PORTS", {{"POLL_INTERVAL", "20"}, {"FLEX_COUNTER_STATUS", "enable"}});
    setCounter(SAI_OBJECT_TYPE_PORT, m_ports[3], SAI_PORT_STAT_IF_IN_OCTETS, 4);
    m_manager->bulkAddCounter({portVid(2), portVid(3)}, {m_ports[2], m_ports[3]}, "PORTS", m_counters);
    EXPECT_TRUE(await([&] { return countersField(*m_db, portVid(3), kInOctets) == "4"; }));
    EXPECT_THROW(m_manager->bulkAddCounter({0x7700000000000001ull}, {m_ports[1]}, "PORTS", m_counters),
                 std::runtime_error);
}

TEST_F(FlexCounterManagerTest, SupportingBulkNamesMatchAsSubstrings) {
    zuvex::testing::SyslogCapture log;
    for (const char* name : {"STAT", "PORT_STAT_COUNTER", "RIF"})
        m_manager->addCounter(portVid(0), m_ports[0], name, m_counters);
    EXPECT_EQ(countLines(log, "Do not double check bulk capability counter context STAT Port Counter"), 1u);
    EXPECT_EQ(countLines(log, "Do not double check bulk capability counter context PORT_STAT_COUNTER Port Counter"),
              1u);
    EXPECT_EQ(countLines(log, "Do not double check bulk capability counter context RIF"), 0u);
}

}  // namespace
}  // namespace vexord_test
