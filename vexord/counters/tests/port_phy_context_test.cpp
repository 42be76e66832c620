// Per-lane PHY attributes of ports into "PORT_PHY_ATTR", with lane history.
#include "PortPhyAttrContext.h"
#include "flex_counter_fixture.h"

#include <cinttypes>

namespace vexord_test {
namespace {

// Runs a PHY attribute context against a stub SAI and compares the hash it writes to Redis with
// exact JSON text. A typical test sets the lane count, registers a port, changes latches in the
// stub, polls, and reads the hash back through phy(). A latch is written as value, time of last
// change and change count, with a star on the value when the read reported a change. The lane
// count has to be set before addObject, because registration decides how many lanes are read. The
// last test uses a counter group, which polls by itself.
constexpr auto kFec = SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK;
constexpr auto kSignal = SAI_PORT_ATTR_RX_SIGNAL_DETECT;
const std::vector<std::string> kPhyAttrs = {"SAI_PORT_ATTR_FEC_ALIGNMENT_LOCK", "SAI_PORT_ATTR_RX_SIGNAL_DETECT",
                                            "SAI_PORT_ATTR_RX_SNR"};

uint64_t nowMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// {"0":["T",0,0],...} for lanes 0..n-1, lanes in byte order of their names.
std::string steadyLanes(uint32_t n, const std::map<std::string, std::string>& except = {}) {
    // A map keyed by text yields byte order, so "10" and "11" come before "2". An entry in except
    // replaces the steady value of its lane.
    std::map<std::string, std::string> members;
    for (uint32_t lane = 0; lane < n; lane++) members[std::to_string(lane)] = R"(["T",0,0])";
    for (const auto& kv : except) members[kv.first] = kv.second;
    std::string out = "{";
    // out starts as "{", so a size above 1 means a member is already there and a comma is due. The
    // inner parentheses build a std::string first; two bare character pointers could not be added.
    for (const auto& kv : members) out += (out.size() > 1 ? "," : "") + ("\"" + kv.first + "\":" + kv.second);
    return out + "}";
}

class PortPhyContextTest : public FlexCounterTest {
protected:
    std::shared_ptr<vexord::PortPhyAttrContext> phyContext() {
        return std::make_shared<vexord::PortPhyAttrContext>("Port Phy Attributes", "GROUP", SAI_OBJECT_TYPE_PORT,
                                                            m_sai.get(), m_statsMode, "COUNTERS_DB");
    }
    std::map<std::string, std::string> phy(sai_object_id_t v) { return m_db->hgetall("PORT_PHY_ATTR:" + key(v)); }
    // The time of a lane's last change as the document of one attribute has it.
    static uint64_t changeTime(const std::string& doc, const std::string& lane) {
        // The opening quote keeps lane 1 from matching lane 11. In "1":["F*",1700,1] the first
        // comma after the match leads to 1700, and strtoull stops at the next comma. A missing
        // lane gives 0, the same as a lane that never changed.
        size_t at = doc.find("\"" + lane + "\":[");
        if (at == std::string::npos) return 0;
        at = doc.find(',', at);
        return std::strtoull(doc.c_str() + at + 1, nullptr, 10);
    }
};

TEST_F(PortPhyContextTest, ALaneThatLostAlignmentCarriesItsChangeAndHistory) {
    saistub::setPortPhyLaneCount(m_ports[0], 4);
    auto ctx = phyContext();
    ctx->addObject(portVid(0), m_ports[0], kPhyAttrs, "");
    ASSERT_TRUE(saistub::setPortLaneLatch(m_ports[0], kFec, 1, false, true));
    ASSERT_TRUE(saistub::setPortLaneSnr(m_ports[0], 2, 6000));

    // The two clock readings enclose the poll, so the lane's time must lie between them, ends
    // included, as all three can fall in one millisecond.
    uint64_t before = nowMs();
    poll(*ctx);
    uint64_t after = nowMs();
    auto hash = phy(portVid(0));
    const std::string fec = hash["pcs_fec_lane_alignment_lock"];
    const uint64_t t1 = changeTime(fec, "1");
    EXPECT_GE(t1, before);
    EXPECT_LE(t1, after);
    EXPECT_EQ(fec, steadyLanes(4, {{"1", "[\"F*\"," + std::to_string(t1) + ",1]"}}));
    EXPECT_EQ(hash["phy_rx_signal_detect"], steadyLanes(4));
    EXPECT_NE(hash["rx_snr"].find(R"({"lane":"2","snr":"6000"})"), std::string::npos) << hash["rx_snr"];
    EXPECT_NE(hash["rx_snr"].find(R"("count":"4")"), std::string::npos) << hash["rx_snr"];
    EXPECT_TRUE(m_db->keys("COUNTERS:*").empty()) << "nothing goes to COUNTERS";

    // Read, the latch is no longer marked changed; its history stays.
    poll(*ctx);
    EXPECT_EQ(phy(portVid(0))["pcs_fec_lane_alignment_lock"],
              steadyLanes(4, {{"1", "[\"F\"," + std::to_string(t1) + ",1]"}}));
    ASSERT_TRUE(saistub::setPortLaneLatch(m_ports[0], kFec, 1, true, true));
    // The two changes may share a millisecond, so t2 is not compared with t1; the count going from
    // 1 to 2 is what proves a second change.
    before = nowMs();
    poll(*ctx);
    const std::string again = phy(portVid(0))["pcs_fec_lane_alignment_lock"];
    const uint64_t t2 = changeTime(again, "1");
    EXPECT_GE(t2, before);
    EXPECT_EQ(again, steadyLanes(4, {{"1", "[\"T*\"," + std::to_string(t2) + ",2]"}}));

    // Registered again, the port keeps its history; removed and registered
    // anew, it starts over, and the old hash stays until a poll rewrites it.
    ctx->addObject(portVid(0), m_ports[0], kPhyAttrs, "");
    poll(*ctx);
    EXPECT_EQ(phy(portVid(0))["pcs_fec_lane_alignment_lock"],
              steadyLanes(4, {{"1", "[\"T\"," + std::to_string(t2) + ",2]"}}));
    ctx->removeObject(portVid(0));
    EXPECT_FALSE(phy(portVid(0)).empty());
    ctx->addObject(portVid(0), m_ports[0], kPhyAttrs, "");
    poll(*ctx);
    EXPECT_EQ(phy(portVid(0))["pcs_fec_lane_alignment_lock"], steadyLanes(4));
}

TEST_F(PortPhyContextTest, TwelveLanesAreOrderedByTheirNames) {
    saistub::setPortPhyLaneCount(m_ports[1], 12);
    auto ctx = phyContext();
    ctx->addObject(portVid(1), m_ports[1], {"SAI_PORT_ATTR_RX_SIGNAL_DETECT"}, "");
    poll(*ctx);
    const std::string doc = phy(portVid(1))["phy_rx_signal_detect"];
    const std::string head = R"({"0":["T",0,0],"1":["T",0,0],"10":["T",0,0],"11":["T",0,0],"2":)";
    // steadyLanes sorts by the same rule, so the literal start of the document checks the order
    // independently of the helper.
    EXPECT_EQ(doc.substr(0, head.size()), head);
    EXPECT_EQ(doc, steadyLanes(12));
}

TEST_F(PortPhyContextTest, AVendorAnsweringMoreLanesThanAskedIsReadToTheBufferOnly) {
    saistub::setPortPhyLaneCount(m_ports[2], 4);
    auto ctx = phyContext();
    // Registered while the port has four lanes; this fixes the read at four, and the later rise to
    // eight must not widen it.
    ctx->addObject(portVid(2), m_ports[2], kPhyAttrs, "");
    // The port now has eight lanes, and the vendor fills four and reports eight.
    saistub::setPortPhyLaneCount(m_ports[2], 8);
    saistub::answerShortLaneListsUnchecked();
    poll(*ctx);
    auto hash = phy(portVid(2));
    EXPECT_EQ(hash["pcs_fec_lane_alignment_lock"], steadyLanes(4));
    EXPECT_EQ(hash["phy_rx_signal_detect"], steadyLanes(4));
    EXPECT_NE(hash["rx_snr"].find(R"("count":"4")"), std::string::npos) << hash["rx_snr"];
}

TEST_F(PortPhyContextTest, AScalarAttributeIsReadButNotWritten) {
    zuvex::testing::SyslogCapture log;
    auto ctx = phyContext();
    ctx->addObject(portVid(3), m_ports[3], {"SAI_PORT_ATTR_OPER_STATUS", "SAI_PORT_ATTR_RX_SIGNAL_DETECT"}, "");
    poll(*ctx);
    auto hash = phy(portVid(3));
    EXPECT_EQ(hash.size(), 1u);
    EXPECT_EQ(hash.count("phy_rx_signal_detect"), 1u);
    EXPECT_EQ(countLines(log, "Unsupported PORT_PHY_ATTR: " + std::to_string(SAI_PORT_ATTR_OPER_STATUS)), 1u);
    // An unknown attribute name is refused at registration, unlike the scalar one, which is
    // accepted and only logged.
    EXPECT_THROW(ctx->addObject(portVid(4), m_ports[4], {"SAI_PORT_ATTR_NO_SUCH"}, ""), std::exception);
}

TEST_F(PortPhyContextTest, AGroupPollsPortsRegisteredWithTheirPhyField) {
    auto g = group("PORT_PHY");
    g->addCounter(portVid(0), m_ports[0], {{"PORT_PHY_ATTR_ID_LIST", "SAI_PORT_ATTR_RX_SIGNAL_DETECT"}});
    g->addCounterPlugin({{"POLL_INTERVAL", "20"}, {"FLEX_COUNTER_STATUS", "enable"}});
    ASSERT_TRUE(saistub::setPortLaneLatch(m_ports[0], kSignal, 0, false, true));
    EXPECT_TRUE(
        await([&] { return phy(portVid(0))["phy_rx_signal_detect"].find("\"0\":[\"F*\"") != std::string::npos; }));
    g->removeCounter(portVid(0));
    // The interval and status given by addCounterPlugin do not count as content: with its last
    // port gone the group is empty.
    EXPECT_TRUE(g->isEmpty());
}

}  // namespace
}  // namespace vexord_test
