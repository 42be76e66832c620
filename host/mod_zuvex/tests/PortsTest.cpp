// Ports and port channels: the name map adding and removing ports, index
// changes moving alias and priority, one osIndex claimed twice, and the LAG
// fields written into the adaptors.
#include "ZuvexFixture.h"

namespace zuvex::sflow::testing {
namespace {

class PortsTest : public SeededTest {
protected:
    // The host saw its interfaces change: the module re-reads the ports
    // (the event counts only in RUN, so it is repeated until it took).
    void reread() {
        size_t mark = debugMark();
        for (int i = 0; i < 12 && !seen("zuvex db_getPortNames()", mark); i++) {
            host->intfsChanged();
            cycle();
        }
        ASSERT_TRUE(seen("zuvex db_getPortNames()", mark));
        cycles(10);
    }
    // The port leaves the name map and comes back: its indexes are read anew.
    void relist(const std::string& port, const std::string& oid) {
        cli->run(COUNTERS_DB, {"HDEL", "COUNTERS_PORT_NAME_MAP", port});
        reread();
        cli->hset(COUNTERS_DB, "COUNTERS_PORT_NAME_MAP", {{port, oid}});
        reread();
    }
    // Input interface of a flow sample from Ethernet0 with this input.
    uint32_t rewrittenInput(uint32_t input) {
        TRFlowSample fs{input, TR_INTERNAL_INTERFACE};
        TRPendingSample ps{&fs, host->adaptor("Ethernet0")->nio->sampler, 0};
        host->flowSample(&ps);
        return ps.flags & TR_FS_UNKNOWN_SOURCE ? 0xFFFFFFFFu : fs.input;
    }
};

TEST_F(PortsTest, NameMapAddsAndRemovesPorts) {
    start();
    TRAdaptor* e8 = host->addAdaptor("Ethernet8", 12);
    cli->hset(COUNTERS_DB, "COUNTERS_PORT_NAME_MAP", {{"Ethernet8", "oid:0x1000000000003"}});
    cli->hset(STATE_DB, "PORT_INDEX_TABLE|Ethernet8", {{"index", "7"}, {"ifindex", "12"}});
    cli->hset(APPL_DB, "PORT_TABLE:Ethernet8", {{"speed", "400000"}, {"oper_status", "up"}});
    host->rec().config.clear();
    reread();
    EXPECT_TRUE(seen("zuvex db_portNamesCB: new port Ethernet8 -> oid:0x1000000000003"));
    EXPECT_EQ(e8->selectionPriority, 7u);
    EXPECT_STREQ(e8->alias, "Ethernet8");
    EXPECT_EQ(e8->ifSpeed, 400000000000u);
    EXPECT_EQ(e8->nio->flags & (TR_NIO_SWITCHPORT | TR_NIO_UP), TR_NIO_SWITCHPORT | TR_NIO_UP);
    EXPECT_EQ(rewrittenInput(12), 7u);
    // The new index sends the configuration again.
    EXPECT_EQ(joined(host->rec().configText()), joined({"start", "line:polling=30", "end:0"}));

    cli->run(COUNTERS_DB, {"HDEL", "COUNTERS_PORT_NAME_MAP", "Ethernet4"});
    reread();
    EXPECT_TRUE(seen("zuvex port removed Ethernet4"));
    EXPECT_EQ(rewrittenInput(11), 0u);
    size_t acc = host->rec().accumulations.size();
    host->updateNio(host->adaptor("Ethernet4"));
    host->pumpQuiet();
    EXPECT_EQ(host->rec().accumulations.size(), acc);
}

// A name map gone altogether removes every port, the one polled last too.
TEST_F(PortsTest, AnEmptyNameMapRemovesEveryPort) {
    start();
    size_t acc = host->rec().accumulations.size();
    host->updateNio(host->adaptor("Ethernet4"));
    host->pumpQuiet();
    ASSERT_EQ(host->rec().accumulations.size(), acc + 1);
    cli->run(COUNTERS_DB, {"DEL", "COUNTERS_PORT_NAME_MAP"});
    reread();
    EXPECT_TRUE(seen("zuvex port removed Ethernet4"));
    EXPECT_TRUE(seen("zuvex port removed Ethernet0"));
    host->updateNio(host->adaptor("Ethernet4"));
    host->pumpQuiet();
    EXPECT_EQ(host->rec().accumulations.size(), acc + 1);
}

// A listed port whose osIndex is known is not read again; a changed index
// entry takes effect once the port is listed anew.
TEST_F(PortsTest, OnlyPortsWithoutAnOsIndexAreReadAgain) {
    TRAdaptor* moved = host->addAdaptor("Ethernet4b", 21);
    start();
    cli->hset(STATE_DB, "PORT_INDEX_TABLE|Ethernet4", {{"index", "8"}, {"ifindex", "21"}});
    host->rec().adaptorChanges.clear();
    size_t mark = debugMark();
    reread();
    EXPECT_FALSE(seen("zuvex db_getIfIndexMap()", mark));
    EXPECT_EQ(rewrittenInput(11), 6u);
    EXPECT_EQ(rewrittenInput(21), 0u);
    EXPECT_TRUE(host->rec().adaptorChanges.empty()) << joined(host->rec().adaptorChanges);

    host->rec().config.clear();
    relist("Ethernet4", "oid:0x1000000000002");
    EXPECT_STREQ(moved->alias, "Ethernet4");
    EXPECT_EQ(moved->selectionPriority, 8u);
    EXPECT_EQ(rewrittenInput(21), 8u);
    EXPECT_EQ(rewrittenInput(11), 0u);
    EXPECT_EQ(joined(host->rec().configText()), joined({"start", "line:polling=30", "end:0"}));
}

// A port channel's index is its adaptor's interface index, not the one of
// its index entry: the host's port re-reads leave it, and the counter
// sequence numbers, alone.
TEST_F(PortsTest, APortChannelsIndexHoldsStillAcrossRereads) {
    TRAdaptor* lag = host->addAdaptor("PortChannel1", 70);
    cli->hset(COUNTERS_DB, "COUNTERS_PORT_NAME_MAP", {{"PortChannel1", "oid:0x2000000000001"}});
    cli->hset(STATE_DB, "PORT_INDEX_TABLE|PortChannel1", {{"index", "90"}, {"ifindex", "70"}});
    cli->hset(CONFIG_DB, "PORTCHANNEL_MEMBER|PortChannel1|Ethernet0", {{"NULL", "NULL"}});
    start();
    auto lagIndex = [&] {
        TRFlowSample fs{70, TR_INTERNAL_INTERFACE};
        TRPendingSample ps{&fs, lag->nio->sampler, 0};
        host->flowSample(&ps);
        return ps.flags & TR_FS_UNKNOWN_SOURCE ? 0xFFFFFFFFu : fs.input;
    };
    ASSERT_EQ(lagIndex(), 70u);
    host->rec().adaptorChanges.clear();
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        reread();
        EXPECT_EQ(lagIndex(), 70u);
        EXPECT_FALSE(seen("zuvex ifIndex for port PortChannel1 changed"));
        auto& ch = host->rec().adaptorChanges;
        EXPECT_EQ(std::find(ch.begin(), ch.end(), "seqreset PortChannel1"), ch.end()) << joined(ch);
    }
}

TEST_F(PortsTest, TheLaterPortClaimingAnOsIndexWins) {
    start();
    cli->hset(STATE_DB, "PORT_INDEX_TABLE|Ethernet4", {{"ifindex", "10"}});
    relist("Ethernet4", "oid:0x1000000000002");
    EXPECT_EQ(rewrittenInput(10), 6u);
    // Removing the earlier claimant leaves the later one's entry in place.
    cli->run(COUNTERS_DB, {"HDEL", "COUNTERS_PORT_NAME_MAP", "Ethernet0"});
    reread();
    EXPECT_TRUE(seen("zuvex port removed Ethernet0"));
    EXPECT_EQ(rewrittenInput(10), 6u);
    cli->run(COUNTERS_DB, {"HDEL", "COUNTERS_PORT_NAME_MAP", "Ethernet4"});
    reread();
    EXPECT_EQ(rewrittenInput(10), 0xFFFFFFFFu);
}

TEST_F(PortsTest, PortChannelMembersMarkTheAdaptors) {
    TRAdaptor* lag = host->addAdaptor("PortChannel1", 100);
    cli->hset(COUNTERS_DB, "COUNTERS_PORT_NAME_MAP", {{"PortChannel1", "oid:0x2000000000001"}});
    cli->hset(STATE_DB, "PORT_INDEX_TABLE|PortChannel1", {{"index", "50"}, {"ifindex", "100"}});
    cli->hset(APPL_DB, "PORT_TABLE:PortChannel1", {{"admin_status", "up"}, {"oper_status", "up"}});
    cli->hset(CONFIG_DB, "PORTCHANNEL_MEMBER|PortChannel1|Ethernet0", {{"NULL", "NULL"}});
    cli->hset(CONFIG_DB, "PORTCHANNEL_MEMBER|PortChannel1|Ethernet4", {{"NULL", "NULL"}});
    start();
    // getLagInfo ran before the port states were read; the keyspace event of
    // a re-written key compiles the LAG again with them.
    cli->hset(CONFIG_DB, "PORTCHANNEL_MEMBER|PortChannel1|Ethernet4", {{"NULL", "NULL"}});
    ASSERT_TRUE(host->pumpUntil([&] { return seen("zuvex dbEvt_lagOp"); }));
    host->pumpQuiet();

    TRAdaptorNIO* m = lag->nio;
    EXPECT_EQ(m->flags & (TR_NIO_BOND_MASTER | TR_NIO_BOND_SLAVE), TR_NIO_BOND_MASTER);
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, zero[6] = {};
    EXPECT_EQ(memcmp(m->lacp.actorSystemID, mac, 6), 0);
    EXPECT_EQ(memcmp(m->lacp.partnerSystemID, zero, 6), 0);
    EXPECT_EQ(m->lacp.actorAdminState, 2);
    EXPECT_EQ(m->lacp.partnerOperState, 2);
    TRAdaptorNIO* e0 = host->adaptor("Ethernet0")->nio;
    TRAdaptorNIO* e4 = host->adaptor("Ethernet4")->nio;
    for (TRAdaptorNIO* n : {e0, e4}) {
        EXPECT_EQ(n->flags & (TR_NIO_BOND_MASTER | TR_NIO_BOND_SLAVE), TR_NIO_BOND_SLAVE);
        EXPECT_EQ(n->lacp.attachedAggID, 100u);
        EXPECT_EQ(memcmp(n->lacp.actorSystemID, mac, 6), 0);
    }
    // Ethernet4 is admin up, oper down.
    EXPECT_EQ(e4->lacp.actorAdminState, 2);
    EXPECT_EQ(e4->lacp.actorOperState, 0);
    EXPECT_EQ(e4->lacp.partnerOperState, 0);
    EXPECT_EQ(e0->lacp.actorOperState, 2);
    EXPECT_TRUE(seen("zuvex getLagInfoCB: port Ethernet0 is member of port-channel PortChannel1"));

    // A poll of the master is built from its members: no database read.
    size_t mark = debugMark();
    host->updateNio(lag);
    host->pumpQuiet();
    EXPECT_FALSE(seen("getPortCounters", mark));
    EXPECT_FALSE(seen("db_getPortState", mark));
    ASSERT_FALSE(host->rec().accumulations.empty());
    EXPECT_FALSE(host->rec().accumulations.back().withCounters);

    cli->del(CONFIG_DB, "PORTCHANNEL_MEMBER|PortChannel1|Ethernet4");
    host->pumpUntil([&] { return !(e4->flags & TR_NIO_BOND_SLAVE); });
    EXPECT_EQ(e4->flags & TR_NIO_BOND_SLAVE, 0);
    EXPECT_NE(e0->flags & TR_NIO_BOND_SLAVE, 0);
    // The last member gone: an empty key list clears the marks too.
    cli->del(CONFIG_DB, "PORTCHANNEL_MEMBER|PortChannel1|Ethernet0");
    host->pumpUntil([&] { return !(e0->flags & TR_NIO_BOND_SLAVE); });
    EXPECT_EQ(e0->flags & TR_NIO_BOND_SLAVE, 0);
    EXPECT_EQ(m->flags & TR_NIO_BOND_MASTER, 0);
}

TEST_F(PortsTest, APortChannelWithMembersOutlivesTheNameMap) {
    host->addAdaptor("PortChannel1", 100);
    cli->hset(COUNTERS_DB, "COUNTERS_PORT_NAME_MAP", {{"PortChannel1", "oid:0x2000000000001"}});
    cli->hset(STATE_DB, "PORT_INDEX_TABLE|PortChannel1", {{"index", "50"}, {"ifindex", "100"}});
    cli->hset(CONFIG_DB, "PORTCHANNEL_MEMBER|PortChannel1|Ethernet0", {{"NULL", "NULL"}});
    start();
    cli->run(COUNTERS_DB, {"HDEL", "COUNTERS_PORT_NAME_MAP", "PortChannel1"});
    reread();
    EXPECT_FALSE(seen("zuvex port removed PortChannel1"));
    EXPECT_EQ(rewrittenInput(100), 100u);
}

}  // namespace
}  // namespace zuvex::sflow::testing
