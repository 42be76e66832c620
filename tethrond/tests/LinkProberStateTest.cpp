// Every cell of the prober-state tables, across signal counts, cable types
// and prober types, driven through a real prober state machine on a real
// strand: start state, a run of events, then the state reached, the
// counters of the current state, and what the link manager was told.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "LogCapture.h"
#include "PortFixture.h"
#include "RecordingLinkManager.h"
#include "common/MuxLogger.h"
#include "link_prober/LinkProberStateMachineActiveActive.h"
#include "link_prober/LinkProberStateMachineActiveStandby.h"

namespace {

using common::MuxPortConfig;
using link_prober::LinkProberState;
using link_prober::LinkProberStateMachineBase;
using Label = LinkProberState::Label;

// Turns a table of cells into parameterized tests of the prober states. Each cell sets the two
// signal counts, the cable type and the prober type, builds a machine in the start state, posts
// its events and drains the strand. The state reached, its counters and the recorded link manager
// call are then compared with the cell. Events a state must refuse are handed to it directly,
// because the handler's null result is what is being checked. A separate test at the end looks at
// the log lines of the handlers.
constexpr auto AS = MuxPortConfig::ActiveStandby;
constexpr auto AA = MuxPortConfig::ActiveActive;
// A cable type value outside the enumeration.
const auto OtherCable = static_cast<MuxPortConfig::PortCableType>(7);
constexpr auto SW = MuxPortConfig::Software;
constexpr auto HW = MuxPortConfig::Hardware;
// Must differ from every label, since it shares the field that otherwise holds the label reached.
constexpr int Unhandled = -1;

// One row of the table. For example start Active, negative 3 and events "unknown*3" must give
// Unknown with counters {0, 0} and exactly one notification. When expected equals start, no
// notification may arrive. Every row causes at most one change of state.
struct Cell {
    std::string name;
    Label start;
    MuxPortConfig::PortCableType cable;
    MuxPortConfig::LinkProberType prober;
    uint32_t positive;
    uint32_t negative;
    std::string events;         // blank-separated; "ev*N" repeats
    int expected;               // label reached, or Unhandled: the last event is given
                                // to the current state directly and must be refused
    std::vector<int> counters;  // of the state current at the end, in field order
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Cell's namespace.
// Failures then show the name and events instead of raw bytes.
void PrintTo(const Cell& cell, std::ostream* os) { *os << cell.name << " [" << cell.events << "]"; }

// Relies on the order of the enumeration: the self labels Active to Wait come before PeerWait, and
// the peer labels follow it. A self label added after PeerWait would be taken for a peer one.
bool isPeerLabel(Label label) { return label >= LinkProberState::PeerWait; }

void postEvent(LinkProberStateMachineBase& m, const std::string& ev) {
    // Posting only queues the event. An unknown word ends in FAIL(), which marks the test as
    // failed but returns from this helper alone, so the caller carries on.
    if (ev == "self")
        m.postProberEvent(LinkProberStateMachineBase::mIcmpSelfEvent);
    else if (ev == "peer")
        m.postProberEvent(LinkProberStateMachineBase::mIcmpPeerEvent);
    else if (ev == "unknown")
        m.postProberEvent(LinkProberStateMachineBase::mIcmpUnknownEvent);
    else if (ev == "peeractive")
        m.postProberEvent(LinkProberStateMachineBase::mIcmpPeerActiveEvent);
    else if (ev == "peerunknown")
        m.postProberEvent(LinkProberStateMachineBase::mIcmpPeerUnknownEvent);
    else if (ev == "hwself")
        m.postProberEvent(LinkProberStateMachineBase::mIcmpHwSelfEvent);
    else if (ev == "hwunknown")
        m.postProberEvent(LinkProberStateMachineBase::mIcmpHwUnknownEvent);
    else if (ev == "hwpeeractive")
        m.postProberEvent(LinkProberStateMachineBase::mIcmpHwPeerActiveEvent);
    else if (ev == "hwpeerunknown")
        m.postProberEvent(LinkProberStateMachineBase::mIcmpHwPeerUnknownEvent);
    else
        FAIL() << "no event " << ev;
}

// Hands ev straight to state, as the machine would.
LinkProberState* handleDirect(LinkProberState& state, const std::string& ev) {
    // Returns what the handler returns: the next state, or null when the state refuses the event.
    if (ev == "self") return state.handleEvent(LinkProberStateMachineBase::mIcmpSelfEvent);
    if (ev == "peer") return state.handleEvent(LinkProberStateMachineBase::mIcmpPeerEvent);
    if (ev == "unknown") return state.handleEvent(LinkProberStateMachineBase::mIcmpUnknownEvent);
    if (ev == "peeractive") return state.handleEvent(LinkProberStateMachineBase::mIcmpPeerActiveEvent);
    if (ev == "peerunknown") return state.handleEvent(LinkProberStateMachineBase::mIcmpPeerUnknownEvent);
    if (ev == "hwself") return state.handleEvent(LinkProberStateMachineBase::mIcmpHwSelfEvent);
    if (ev == "hwunknown") return state.handleEvent(LinkProberStateMachineBase::mIcmpHwUnknownEvent);
    if (ev == "hwpeeractive") return state.handleEvent(LinkProberStateMachineBase::mIcmpHwPeerActiveEvent);
    if (ev == "hwpeerunknown") return state.handleEvent(LinkProberStateMachineBase::mIcmpHwPeerUnknownEvent);
    // FAIL() cannot be used in a function that returns a value. The non-null result below also
    // keeps a mistyped event from passing as a refusal.
    ADD_FAILURE() << "no event " << ev;
    return &state;
}

// Recognizes the state by its address among the machine's own state objects and lists its counters
// in the order the table uses. The length differs by state, from one for PeerActive to three for
// Wait.
std::vector<int> countersOf(LinkProberStateMachineBase& m, LinkProberState* state) {
    if (state == m.getActiveState()) return {m.getActiveState()->getPeerCount(), m.getActiveState()->getUnknownCount()};
    if (state == m.getStandbyState())
        return {m.getStandbyState()->getSelfCount(), m.getStandbyState()->getUnknownCount()};
    if (state == m.getUnknownState()) return {m.getUnknownState()->getSelfCount(), m.getUnknownState()->getPeerCount()};
    if (state == m.getWaitState())
        return {m.getWaitState()->getSelfCount(), m.getWaitState()->getPeerCount(),
                m.getWaitState()->getUnknownCount()};
    if (state == m.getPeerWaitState())
        return {m.getPeerWaitState()->getPeerActiveCount(), m.getPeerWaitState()->getPeerUnknownCount()};
    if (state == m.getPeerActiveState()) return {m.getPeerActiveState()->getPeerUnknownCount()};
    if (state == m.getPeerUnknownState()) return {m.getPeerUnknownState()->getPeerActiveCount()};
    // No row expects an empty list, so a state that is not one of the machine's fails the
    // comparison.
    return {};
}

std::vector<Cell> cells() {
    // One-letter names keep each row readable; the three with P in front are the peer side.
    const Label A = LinkProberState::Active, S = LinkProberState::Standby, U = LinkProberState::Unknown,
                W = LinkProberState::Wait, PW = LinkProberState::PeerWait, PA = LinkProberState::PeerActive,
                PU = LinkProberState::PeerUnknown;
    // After start, cable and prober, each row gives the positive count P, the negative count N,
    // the events, the label reached and its counters. With P = 2, "peer peer" in Active counts to
    // 1, then reaches 2 and moves to Standby, whose counters start at 0. P = 0 acts like 1 because
    // the first signal already meets it. A counter wraps at 256, so P = 300 is not reached and 300
    // self events leave 300 - 256 = 44.
    std::vector<Cell> t = {
        // Active: counters (peer, unknown)
        {"Active_Self_Resets", A, AS, SW, 2, 3, "peer self", A, {0, 0}},
        {"Active_Peer_BelowP_ClearsUnknown", A, AS, SW, 2, 3, "unknown peer", A, {1, 0}},
        {"Active_Peer_ReachesP", A, AS, SW, 2, 3, "peer peer", S, {0, 0}},
        {"Active_Peer_MissBetweenRestarts", A, AS, SW, 2, 3, "peer unknown peer", A, {1, 0}},
        {"Active_Unknown_BelowN_ClearsPeer", A, AS, SW, 2, 3, "peer unknown unknown", A, {0, 2}},
        {"Active_Unknown_ReachesN", A, AS, SW, 1, 3, "unknown*3", U, {0, 0}},
        {"Active_Unknown_SelfBetweenRestarts", A, AS, SW, 1, 3, "unknown unknown self unknown unknown", A, {0, 2}},
        {"Active_HwSelf_Resets", A, AS, SW, 2, 3, "peer unknown hwself", A, {0, 0}},
        {"Active_HwUnknown_Immediate", A, AS, SW, 1, 3, "hwunknown", U, {0, 0}},
        // Standby: counters (self, unknown)
        {"Standby_Self_BelowP_ClearsUnknown", S, AS, SW, 2, 3, "unknown self", S, {1, 0}},
        {"Standby_Self_ReachesP", S, AS, SW, 1, 3, "self", A, {0, 0}},
        {"Standby_Peer_Resets", S, AS, SW, 2, 3, "self unknown peer", S, {0, 0}},
        {"Standby_Unknown_BelowN_ClearsSelf", S, AS, SW, 2, 3, "self unknown", S, {0, 1}},
        {"Standby_Unknown_ReachesN", S, AS, SW, 1, 3, "unknown*3", U, {0, 0}},
        {"Standby_HwSelf_Immediate", S, AS, SW, 5, 3, "hwself", A, {0, 0}},
        {"Standby_HwUnknown_Immediate", S, AS, SW, 1, 9, "hwunknown", U, {0, 0}},
        // Unknown: counters (self, peer)
        {"Unknown_Self_BelowP_ClearsPeer", U, AS, SW, 2, 3, "peer self", U, {1, 0}},
        {"Unknown_Self_ReachesP", U, AS, SW, 1, 3, "self", A, {0, 0}},
        {"Unknown_Self_ZeroThresholdActsLikeOne", U, AS, SW, 0, 3, "self", A, {0, 0}},
        {"Unknown_Self_ThresholdAbove255NeverReached", U, AS, SW, 300, 3, "self*300", U, {300 % 256, 0}},
        {"Unknown_Peer_BelowP_ClearsSelf", U, AS, SW, 2, 3, "self peer", U, {0, 1}},
        {"Unknown_Peer_ReachesP", U, AS, SW, 1, 3, "peer", S, {0, 0}},
        {"Unknown_Unknown_Resets", U, AS, SW, 2, 3, "self unknown", U, {0, 0}},
        {"Unknown_HwSelf_Immediate", U, AS, SW, 2, 3, "peer hwself", A, {0, 0}},
        {"Unknown_HwUnknown_Resets", U, AS, SW, 2, 3, "self hwunknown", U, {0, 0}},
        // Wait: counters (self, peer, unknown)
        {"Wait_Self_BelowP_ClearsOthers", W, AA, SW, 2, 3, "peer unknown self", W, {1, 0, 0}},
        {"Wait_Self_ReachesP", W, AS, SW, 1, 3, "self", A, {0, 0}},
        {"Wait_Peer_BelowP_ClearsOthers", W, AA, SW, 2, 3, "self unknown peer", W, {0, 1, 0}},
        {"Wait_Peer_ReachesP", W, AS, SW, 1, 3, "peer", S, {0, 0}},
        {"Wait_Unknown_ActiveStandby_NeverLeaves", W, AS, SW, 2, 3, "self unknown*10", W, {0, 0, 0}},
        {"Wait_Unknown_ActiveActiveSw_BelowN", W, AA, SW, 2, 3, "self unknown unknown", W, {1, 0, 2}},
        {"Wait_Unknown_ActiveActiveSw_ReachesN", W, AA, SW, 1, 3, "unknown*3", U, {0, 0}},
        {"Wait_Unknown_ActiveActiveSw_SelfClearsRun", W, AA, SW, 2, 3, "unknown unknown self unknown", W, {1, 0, 1}},
        {"Wait_Unknown_ActiveActiveSw_MissKeepsSelf", W, AA, SW, 2, 3, "self unknown self", A, {0, 0}},
        {"Wait_Unknown_ActiveActiveHw_Immediate", W, AA, HW, 2, 3, "self unknown", U, {0, 0}},
        {"Wait_Unknown_OtherCable_Stays", W, OtherCable, SW, 2, 3, "self unknown*5", W, {1, 0, 0}},
        {"Wait_HwSelf_Immediate", W, AS, SW, 2, 3, "peer hwself", A, {0, 0}},
        {"Wait_HwUnknown_ActiveStandby_Resets", W, AS, SW, 2, 3, "self hwunknown", W, {0, 0, 0}},
        {"Wait_HwUnknown_ActiveActiveSw_Immediate", W, AA, SW, 2, 3, "hwunknown", U, {0, 0}},
        {"Wait_HwUnknown_ActiveActiveHw_Immediate", W, AA, HW, 2, 3, "hwunknown", U, {0, 0}},
        {"Wait_HwUnknown_OtherCable_Stays", W, OtherCable, SW, 2, 3, "self hwunknown", W, {1, 0, 0}},
        // PeerActive: counter (peerUnknown)
        {"PeerActive_PeerActive_Resets", PA, AA, SW, 1, 3, "peerunknown peeractive", PA, {0}},
        {"PeerActive_PeerUnknown_BelowN", PA, AA, SW, 1, 3, "peerunknown*2", PA, {2}},
        {"PeerActive_PeerUnknown_ReachesN", PA, AA, SW, 1, 3, "peerunknown*3", PU, {0}},
        {"PeerActive_HwPeerActive_Resets", PA, AA, HW, 1, 3, "peerunknown hwpeeractive", PA, {0}},
        {"PeerActive_HwPeerUnknown_Immediate", PA, AA, HW, 1, 3, "hwpeerunknown", PU, {0}},
        // PeerUnknown: counter (peerActive)
        {"PeerUnknown_PeerActive_BelowP", PU, AA, SW, 2, 3, "peeractive", PU, {1}},
        {"PeerUnknown_PeerActive_ReachesP", PU, AA, SW, 1, 3, "peeractive", PA, {0}},
        {"PeerUnknown_PeerUnknown_Resets", PU, AA, SW, 2, 3, "peeractive peerunknown", PU, {0}},
        {"PeerUnknown_HwPeerActive_Immediate", PU, AA, HW, 5, 3, "hwpeeractive", PA, {0}},
        {"PeerUnknown_HwPeerUnknown_Resets", PU, AA, HW, 2, 3, "peeractive hwpeerunknown", PU, {0}},
        // PeerWait: counters (peerActive, peerUnknown)
        {"PeerWait_PeerActive_BelowP_ClearsUnknown", PW, AA, SW, 2, 3, "peerunknown peeractive", PW, {1, 0}},
        {"PeerWait_PeerActive_ReachesP", PW, AA, SW, 1, 3, "peeractive", PA, {0}},
        {"PeerWait_PeerUnknown_BelowN_ClearsActive", PW, AA, SW, 2, 3, "peeractive peerunknown", PW, {0, 1}},
        {"PeerWait_PeerUnknown_ReachesN", PW, AA, SW, 2, 3, "peerunknown*3", PU, {0}},
        {"PeerWait_HwPeerActive_Immediate", PW, AA, HW, 2, 3, "peerunknown hwpeeractive", PA, {0}},
        {"PeerWait_HwPeerUnknown_Immediate", PW, AA, HW, 2, 3, "peeractive hwpeerunknown", PU, {0}},
    };

    // Cells a state does not handle: the state and its counters stay. A
    // counted event first shows that the counters are left alone.
    struct Refusal {
        const char* name;
        Label state;
        // One counted event, posted before the refused one. It must stay below P = 2 or N = 3 so
        // that the state holds with a counter of 1, which a refusal that cleared or raised
        // counters would alter.
        const char* setUp;
        std::vector<int> counters;
        std::vector<const char*> events;
    };
    // The two lists together name every event that postEvent knows, and each state is given the
    // list of the side it does not belong to.
    const std::vector<const char*> peerEvents = {"peeractive", "peerunknown", "hwpeeractive", "hwpeerunknown"};
    const std::vector<const char*> selfEvents = {"self", "peer", "unknown", "hwself", "hwunknown"};
    const std::vector<Refusal> unhandled = {
        {"Active", A, "unknown", {0, 1}, peerEvents},       {"Standby", S, "unknown", {0, 1}, peerEvents},
        {"Unknown", U, "self", {1, 0}, peerEvents},         {"Wait", W, "self", {1, 0, 0}, peerEvents},
        {"PeerActive", PA, "peerunknown", {1}, selfEvents}, {"PeerUnknown", PU, "peeractive", {1}, selfEvents},
        {"PeerWait", PW, "peeractive", {1, 0}, selfEvents},
    };
    // Four self states with four peer events and three peer states with five self events add 31
    // cells.
    for (const auto& u : unhandled) {
        for (const char* ev : u.events) {
            // Active with "peeractive" becomes "Active_peeractive_Unhandled" with the events
            // "unknown peeractive"; the test takes the last word off and hands it to the state
            // directly.
            t.push_back({std::string(u.name) + "_" + ev + "_Unhandled", u.state, AA, SW, 2, 3,
                         std::string(u.setUp) + " " + ev, Unhandled, u.counters});
        }
    }
    return t;
}

// The fixture template is given a parameterized base, so a test has both GetParam() and the shared
// config, strand and io_service.
class ProberStateCell : public tethrond_test::PortFixture<::testing::TestWithParam<Cell>> {};

TEST_P(ProberStateCell, NextStateCountersAndNotification) {
    const Cell& cell = GetParam();
    mConfig.setPositiveSignalCount(cell.positive);
    mConfig.setNegativeSignalCount(cell.negative);
    MuxPortConfig portConfig(mConfig, "Ethernet8", 8, cell.cable);
    portConfig.setLinkProberType(cell.prober);

    // The link manager only receives; the machine under test is built here
    // so that any cable type value can be tried against the Wait rules.
    tethrond_test::RecordingLinkManager linkManager(
        mStrand, portConfig, {LinkProberState::Wait, mux_state::MuxState::Wait, link_state::LinkState::Down});
    // Decides which side is entered, read back and expected in the notification.
    const bool peer = isPeerLabel(cell.start);
    std::unique_ptr<LinkProberStateMachineBase> machine;
    // Peer states need the active-active machine, because the active-standby one has no peer side.
    // Its self side is put into Wait so that both sides have a state.
    if (peer) {
        machine = std::make_unique<link_prober::LinkProberStateMachineActiveActive>(&linkManager, mStrand, portConfig);
        machine->enterState(LinkProberState::Wait);
        machine->enterPeerState(cell.start);
    } else {
        // Self states use the active-standby machine even when the cell's cable is active-active,
        // since the active-active one refuses to enter Standby. The Wait rules take the cable type
        // from portConfig, not from the class of the machine.
        machine = std::make_unique<link_prober::LinkProberStateMachineActiveStandby>(&linkManager, mStrand, portConfig);
        machine->enterState(cell.start);
    }
    // Makes the recorded currentLabel come from this machine and not from the one the link manager
    // owns.
    linkManager.observe(machine.get());

    std::vector<std::string> events;
    std::istringstream words(cell.events);
    std::string word;
    while (words >> word) {
        int repeat = 1;
        auto star = word.find('*');
        if (star != std::string::npos) {
            // "unknown*3" gives repeat 3 and the word "unknown", so three entries are added. A
            // word without a star is added once.
            repeat = std::stoi(word.substr(star + 1));
            word = word.substr(0, star);
        }
        events.insert(events.end(), static_cast<size_t>(repeat), word);
    }
    std::string refused;
    if (cell.expected == Unhandled) {
        // An Unhandled cell needs at least one event, as back() and pop_back() are undefined on an
        // empty vector.
        refused = events.back();
        events.pop_back();
    }

    tethrond_test::LogCapture log;
    // Every event is queued before the first one runs, so a notification is delivered after the
    // last event and sees the final state.
    for (const auto& ev : events) {
        postEvent(*machine, ev);
    }
    mIo.run();

    // Evaluated anew at each call, because the current state may change between the calls.
    auto currentOf = [&] {
        return static_cast<LinkProberState*>(peer ? machine->getCurrentPeerState() : machine->getCurrentState());
    };
    ASSERT_NE(currentOf(), nullptr);
    if (!refused.empty()) {
        // Drops the lines of the set-up event, so that the first record below belongs to the
        // refusal.
        log.clear();
        // Calling the state directly leaves the machine out: its current state is not touched and
        // it writes no error of its own.
        EXPECT_EQ(handleDirect(*currentOf(), refused), nullptr);
        auto errors = log.find("handleEvent: Ethernet8");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(log.records().at(0).severity, boost::log::trivial::error);
        EXPECT_EQ(errors[0].rfind("link_prober/LinkProberState.cpp:", 0), 0u) << errors[0];
    }

    LinkProberState* current = currentOf();
    // A refusal must leave the cell in its start state, with the counters the set-up event
    // produced.
    const int expectedLabel = cell.expected == Unhandled ? cell.start : cell.expected;
    EXPECT_EQ(current->getStateLabel(), expectedLabel);
    EXPECT_EQ(countersOf(*machine, current), cell.counters);
    // The machine writes this line when a state returns null, so its absence shows that each
    // posted event was accepted.
    EXPECT_EQ(log.count("could not handle event"), 0u);

    // Staying, counting and refusing all look alike to the link manager: nothing is sent.
    if (expectedLabel == cell.start) {
        EXPECT_TRUE(linkManager.calls.empty());
    } else {
        // Exactly one call also shows that entering the start state did not notify.
        ASSERT_EQ(linkManager.calls.size(), 1u);
        EXPECT_EQ(linkManager.calls[0].operation, peer ? "handlePeerStateChange" : "handleStateChange");
        EXPECT_EQ(linkManager.calls[0].label, cell.expected);
        EXPECT_EQ(linkManager.calls[0].currentLabel, cell.expected);
    }
}

// The cell name becomes the test name, so it must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, ProberStateCell, ::testing::ValuesIn(cells()),
                         [](const ::testing::TestParamInfo<Cell>& info) { return info.param.name; });

// Logging of the state handlers: each writes a debug line naming itself,
// except PeerActive's two handlers of peer loss, which write nothing.
TEST(ProberStateLog, HandlerLinesNameTheOperation) {
    // Debug lines have to get through the logger; at a stricter level the check for an empty log
    // would pass without showing anything.
    common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
    boost::asio::io_service io;
    boost::asio::io_service::strand strand(io);
    common::MuxConfig config;
    MuxPortConfig portConfig(config, "Ethernet12", 12, AA);
    tethrond_test::RecordingLinkManager linkManager(
        strand, portConfig, {LinkProberState::Wait, mux_state::MuxState::Wait, link_state::LinkState::Down});
    auto machine = linkManager.getLinkProberStateMachinePtr();
    // Entered before the capture opens, so the entry's own line is not among the records.
    machine->enterPeerState(LinkProberState::PeerActive);

    tethrond_test::LogCapture log;
    // One miss stays below the negative count, so PeerActive only counts it. Reaching the count
    // would bring the line of the entry into PeerUnknown.
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpPeerUnknownEvent);
    io.run();
    EXPECT_TRUE(log.records().empty());

    // The previous run() ran out of work and stopped the io_service, so each further round needs a
    // restart before it runs.
    io.restart();
    // The hardware event switches at the first signal. PeerActive's handler is silent, so the one
    // line found comes from the state being entered.
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpHwPeerUnknownEvent);
    io.run();
    // Only the entry into PeerUnknown logs.
    auto lines = log.find("Ethernet12");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("link_prober/PeerUnknownState.cpp:", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" resetState: Ethernet12"), std::string::npos) << lines[0];

    log.clear();
    io.restart();
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpSelfEvent);          // Wait, below P: stays
    machine->postProberEvent(LinkProberStateMachineBase::mIcmpHwPeerActiveEvent);  // PeerUnknown -> PeerActive
    // Setting the count after posting is early enough, because the events are handled inside
    // io.run(). With P = 2 the one self event leaves Wait current with a count of 1.
    config.setPositiveSignalCount(2);
    io.run();
    // One line from each handler that ran: Wait for the self event and PeerUnknown, the state
    // being left, for the hardware event. Together they account for the two handleEvent lines
    // counted below.
    EXPECT_EQ(log.find("link_prober/WaitState.cpp").size(), 1u);
    EXPECT_EQ(log.find("link_prober/PeerUnknownState.cpp").size(), 1u);
    EXPECT_EQ(log.find("handleEvent: Ethernet12").size(), 2u);
    for (const auto& r : log.records()) {
        EXPECT_EQ(r.severity, boost::log::trivial::debug) << r.message;
    }
}

}  // namespace
