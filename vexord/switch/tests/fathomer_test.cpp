/*
 * Tests Fathomer's walk over the objects of a switch: what it leaves behind on failure, how it
 * reacts to missing options, and which objects it reports from different starting points.
 */
#include <zuvex/testing/syslog_capture.h>

#include "Fathomer.h"
#include "switch_fixture.h"

using vexord::Fathomer;
using vexord_test::SwitchTest;

class FathomerTest : public SwitchTest {};

TEST_F(FathomerTest, LogLevelsAreRestoredWhenTheWalkThrows) {
    createSwitch();
    // Two APIs get levels that differ from each other and from the NOTICE expected for VLAN below,
    // so resetting everything to one level would fail the test.
    ASSERT_EQ(m_sai->logSet(SAI_API_PORT, SAI_LOG_LEVEL_INFO), SAI_STATUS_SUCCESS);
    ASSERT_EQ(m_sai->logSet(SAI_API_SWITCH, SAI_LOG_LEVEL_DEBUG), SAI_STATUS_SUCCESS);

    Fathomer fathomer(m_sai, false);
    try {
        fathomer.discover(0x7e0000000000dead);  // no such object
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("objectTypeQuery: rid oid:0x7e0000000000dead returned NULL object type"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(m_sai->logGet(SAI_API_PORT), SAI_LOG_LEVEL_INFO);
    EXPECT_EQ(m_sai->logGet(SAI_API_SWITCH), SAI_LOG_LEVEL_DEBUG);
    EXPECT_EQ(m_sai->logGet(SAI_API_VLAN), SAI_LOG_LEVEL_NOTICE);
    // A failed walk must not leave partial results in the default map.
    EXPECT_TRUE(fathomer.getDefaultOidMap().empty());
}

TEST_F(FathomerTest, MissingOptionsTurnTheVersionGateOffWithAWarning) {
    // The capture has to exist before the Fathomer is constructed, since both warnings are
    // expected without a call to discover().
    zuvex::testing::SyslogCapture syslog;
    m_sai->setOptions("vok", nullptr);
    sai_object_id_t rid = createSwitch();

    Fathomer fathomer(m_sai, false);
    EXPECT_NE(syslog.waitFor("attribute version check disabled"), "");
    EXPECT_NE(syslog.waitFor("check attr version DISABLED"), "");
    // With the version check off, the walk still has to find objects.
    EXPECT_FALSE(fathomer.discover(rid).empty());
}

TEST_F(FathomerTest, StpPortsAreWalkedButNotReportedAndSkipDefaultedFollowsLessFromPorts) {
    sai_object_id_t rid = createSwitch();
    auto ports = getList(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_PORT_LIST);

    Fathomer full(m_sai, false);
    auto all = full.discover(rid);
    for (auto r : all) EXPECT_NE(m_sai->objectTypeQuery(r), SAI_OBJECT_TYPE_STP_PORT);
    sai_object_id_t stp = getOid(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID);
    // The STP instance itself is reported; only its ports are left out of the result.
    EXPECT_TRUE(all.count(stp));
    // Reached through the STP ports only: the bridge ports are found.
    sai_object_id_t bridge = getOid(SAI_OBJECT_TYPE_SWITCH, rid, SAI_SWITCH_ATTR_DEFAULT_1Q_BRIDGE_ID);
    for (auto bp : getList(SAI_OBJECT_TYPE_BRIDGE, bridge, SAI_BRIDGE_ATTR_PORT_LIST)) EXPECT_TRUE(all.count(bp));

    // From two ports: both ports and their queues, each once.
    Fathomer fromPorts(m_sai, true);
    // Starts from an array of two roots instead of the switch, so the fixture must offer at least
    // two ports.
    auto some = fromPorts.discover(2, ports.data());
    EXPECT_TRUE(some.count(ports[0]));
    EXPECT_TRUE(some.count(ports[1]));
    for (auto q : getList(SAI_OBJECT_TYPE_PORT, ports[0], SAI_PORT_ATTR_QOS_QUEUE_LIST)) EXPECT_TRUE(some.count(q));
    // The smaller result shows that the walk did not spread from the two ports to everything the
    // full walk found.
    EXPECT_LT(some.size(), all.size());
}
