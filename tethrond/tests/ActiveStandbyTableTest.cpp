// The transition table of the active-standby link manager, cell by cell:
// each cell is reached through the prober label that names it (both as a
// new label and as a repetition where that matters), with the defaults
// (interval 100 ms, three negative signals); what it armed, asked of the
// databases and of the prober is read back.
#include <functional>
#include <string>
#include <vector>

#include "ActiveStandbyFixture.h"

namespace {

using namespace tethrond_test;
using Lm = OpenActiveStandby;

// Turns rows of data into single runs of the transition table and compares their effects. A Cell
// names a composite state, values to plant before the report and the effects to expect; run()
// builds a port, forces the state, reports the prober label once and then reads log, timers,
// writes and prober calls. Act groups the effects, so a kind is checked for what it must do and
// for what it must leave alone. The last test works the other way round: it walks the whole state
// space and lets a predicate skip the cells that have a function.
enum class Act {
    Nothing,  // no timer, no MUX request
    Wait,     // MUX probe: Wait with cause 2, probe request, MUX wait timer
    Probe,    // probe timer with factor
    Switch,   // switch request of label with cause
};

// Rows are filled by position, so a new field belongs at the end with a default; put elsewhere it
// would shift the values of the existing rows.
struct Cell {
    P p;
    M m;
    L l;
    const char* function;
    // Some cells tell the two apart: Active with MUX Standby probes the MUX at once on a new
    // label, but arms the probe timer on a repetition.
    bool newLabel;  // reached through a new prober label
    // Plants counters or a route once the port is set up; empty when the cell needs nothing
    // special.
    std::function<void(Lm&)> before;
    Act act;
    // Multiplies the 300 ms that three signals at 100 ms take.
    uint32_t factor;  // Probe
    // Read for Switch alone; other rows spell it out to reach the fields behind it.
    mux::SwitchCause cause = mux::PeerHeartbeatMissing;
    M label = M::Wait;          // Switch
    // Checked for each kind of action, and 0 is a check too: then no suspension may occur at all.
    uint32_t suspend_msec = 0;  // suspendTxProbes argument, 0 for none
    // Checks of counters and labels that the action kind does not cover; empty when there are
    // none.
    std::function<void(Lm&)> after = {};
};

// Rows that differ just in planted values share this text, such as the three repeated rows for
// Active with MUX Unknown, so a failure there has to be placed by its values.
std::string describe(const Cell& c) { return std::string(c.function) + (c.newLabel ? " new label" : " repeated"); }

class ActiveStandbyTableTest : public ActiveStandbyFixture {
protected:
    // Runs cell c on a fresh port and checks its action.
    void run(const Cell& c) {
        SCOPED_TRACE(describe(c));
        makePort();
        activate(M::Active, L::Up);
        // A new label must differ from the one the composite holds: a cell for Active starts from
        // Standby, the others from Active. A repetition starts from the cell's own label.
        const P from = c.newLabel ? (c.p == P::Active ? P::Standby : P::Active) : c.p;
        mLm->force(from, c.m, c.l);
        // The prober machine must already hold the label about to be reported; a report that
        // disagrees with it counts as stale and skips the table.
        mLm->enterProber(c.p);
        // The Unknown cell with MUX Standby requests a switch or just probes depending on the
        // route. OK is set before the row's own step, so that a row can replace it with NA.
        mLm->mDefaultRouteState = link_manager::OK;
        if (c.before) c.before(*mLm);
        // A switch must cancel a pending probe.
        if (c.act == Act::Switch) mLm->startMuxProbeTimer(1);
        // Lines logged during set-up must not enter the counts below, which are meant for the one
        // report.
        mLog.clear();

        // The clock is read on both sides of the report, because a timer's expiry can be checked
        // only against the interval in which it was armed.
        const auto before = now();
        mLm->proberReports(c.p);
        const auto after = now();

        // The leading space and the colon tie the match to the whole function name.
        EXPECT_EQ(mLog.count(std::string(" ") + c.function + ": Ethernet0"), 1u);
        EXPECT_EQ(mLog.count("noopTransitionFunction"), 0u);
        if (c.after) c.after(*mLm);

        // Factor 64, for example, means 64 * 300 = 19200 ms. The 0 for the other kinds is a
        // filler: with no timer armed the reading is -1.
        const int64_t probeFor = c.act == Act::Probe ? int64_t(c.factor) * 300 : 0;
        const int64_t probe = armedFor(mLm->getMuxProbeTimer(), before, after, probeFor);
        // The MUX wait uses the same 300 ms with a fixed factor: 300 * 128 = 38400 ms.
        const int64_t wait = armedFor(mLm->getMuxWaitTimer(), before, after, 38400);
        const auto writes = takeWrites();
        const auto calls = takeProberCalls();
        const bool requested = has(writes, "mux active") || has(writes, "mux standby");

        switch (c.act) {
            case Act::Nothing:
                EXPECT_EQ(probe, -1);
                EXPECT_EQ(wait, -1);
                EXPECT_FALSE(has(writes, "probe"));
                EXPECT_FALSE(requested);
                EXPECT_EQ(std::get<1>(state()), c.m);
                break;
            case Act::Probe:
                EXPECT_EQ(probe, probeFor);
                EXPECT_EQ(wait, -1);
                EXPECT_FALSE(has(writes, "probe"));
                EXPECT_FALSE(requested);
                // The probe request itself comes when the timer expires, so until then the MUX
                // label stays as it was.
                EXPECT_EQ(std::get<1>(state()), c.m);
                break;
            case Act::Wait:
                EXPECT_EQ(std::get<1>(state()), M::Wait);
                EXPECT_EQ(mLm->waitCause(), 2);
                EXPECT_EQ(countOf(writes, "probe"), 1u);
                EXPECT_EQ(wait, 38400);
                EXPECT_FALSE(requested);
                // Both this kind and a switch end in Wait with the same timeout; the cause, the
                // writes and this line tell them apart.
                EXPECT_EQ(mLog.count("Switching MUX state"), 0u);
                break;
            case Act::Switch: {
                // The databases get the lower-case name, as in "mux active", while the log line
                // checked below carries the label table's "Active".
                const std::string text = mux::logText(mux::muxStateNames, c.label);
                EXPECT_EQ(std::get<1>(state()), M::Wait);
                EXPECT_EQ(mLm->waitCause(), 1);
                // The switch is still open at this point: its start is in the metrics, and its end
                // waits for the MUX to answer.
                EXPECT_TRUE(mLm->switchoverEndPending());
                EXPECT_EQ(mLm->getRequestedMuxLabel(), c.label);
                EXPECT_EQ(countOf(writes, "mux " + text), 1u);
                EXPECT_EQ(countOf(writes, "metrics " + text + " start"), 1u);
                EXPECT_EQ(countOf(writes, "cause " + mux::logText(mux::switchCauseNames, c.cause)), 1u);
                EXPECT_FALSE(has(writes, "probe"));
                // The probe timer armed before the report has to be gone, or it would expire in
                // the middle of the switch.
                EXPECT_EQ(probe, -1);
                EXPECT_EQ(wait, 38400);
                EXPECT_EQ(mLog.count("Ethernet0: Switching MUX state to '" +
                                     std::string(link_manager::labelName(link_manager::MuxLabelNames, c.label)) + "'"),
                          1u);
                break;
            }
        }
        const std::string suspend = "suspendTxProbes " + std::to_string(c.suspend_msec);
        if (c.suspend_msec != 0) {
            EXPECT_EQ(countOf(calls, suspend), 1u);
        } else {
            // rfind with position 0 is a prefix test, so a suspension with whatever argument is
            // caught, not just one of 0 ms.
            EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                    [](const std::string& s) { return s.rfind("suspendTxProbes", 0) == 0; }),
                      0);
        }
    }
};

// Returns a step that writes one counter. The member pointer and value are captured by copy, since
// the step runs long after this call has returned.
auto set(uint32_t Lm::*member, uint32_t value) {
    return [member, value](Lm& lm) { lm.*member = value; };
}
// The matching check. It runs inside run(), so a failure carries the trace text of its row.
auto expect(uint32_t Lm::*member, uint32_t value) {
    return [member, value](Lm& lm) { EXPECT_EQ(lm.*member, value); };
}
// Joins two steps into one, a before b, for rows that check two counters.
auto both(std::function<void(Lm&)> a, std::function<void(Lm&)> b) {
    return [a, b](Lm& lm) {
        a(lm);
        b(lm);
    };
}

TEST_F(ActiveStandbyTableTest, EveryCellWithAFunctionDoesItsAction) {
    // Planted counters hold the value before the report. For Active with MUX Unknown, a planted 2
    // becomes 3 and requests the switch, while a planted 3 becomes 4 and probes again. Back-off
    // factors are used first and doubled afterwards: 4 arms 1200 ms and leaves 8, and 128 is the
    // ceiling. In the Wait rows with MUX Active and link Up the factor is two to the power of the
    // planted runs: 0, 1 and 6 give 1, 2 and 64, and 9 is cut to 128.
    const std::vector<Cell> cells = {
        {P::Active, M::Standby, L::Up, "LinkProberActiveMuxStandbyLinkUpTransitionFunction", true, {}, Act::Wait, 0},
        {P::Active, M::Standby, L::Up, "LinkProberActiveMuxStandbyLinkUpTransitionFunction", false, {}, Act::Probe, 1},
        {P::Active,
         M::Unknown,
         L::Up,
         "LinkProberActiveMuxUnknownLinkUpTransitionFunction",
         false,
         {},
         Act::Wait,
         0,
         mux::PeerHeartbeatMissing,
         M::Wait,
         0,
         expect(&Lm::mActiveUnknownUpRuns, 1)},
        {P::Active, M::Unknown, L::Up, "LinkProberActiveMuxUnknownLinkUpTransitionFunction", false,
         set(&Lm::mActiveUnknownUpRuns, 2), Act::Switch, 0, mux::HardwareStateUnknown, M::Active, 0,
         expect(&Lm::mActiveUnknownUpRuns, 3)},
        {P::Active, M::Unknown, L::Up, "LinkProberActiveMuxUnknownLinkUpTransitionFunction", false,
         set(&Lm::mActiveUnknownUpRuns, 3), Act::Wait, 0, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mActiveUnknownUpRuns, 4)},
        {P::Active, M::Error, L::Up, "LinkProberActiveMuxErrorLinkUpTransitionFunction", true, {}, Act::Wait, 0},
        // The MUX reported an error on its own: probed again, backing off.
        {P::Active, M::Error, L::Up, "LinkProberActiveMuxErrorLinkUpTransitionFunction", false,
         set(&Lm::mMuxErrorProbeFactor, 4), Act::Probe, 4, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mMuxErrorProbeFactor, 8)},
        {P::Standby, M::Active, L::Up, "LinkProberStandbyMuxActiveLinkUpTransitionFunction", true, {}, Act::Wait, 0},
        {P::Standby, M::Active, L::Up, "LinkProberStandbyMuxActiveLinkUpTransitionFunction", false, {}, Act::Probe, 1},
        {P::Standby, M::Unknown, L::Up, "LinkProberStandbyMuxUnknownLinkUpTransitionFunction", true,
         set(&Lm::mStandbyUnknownUpRuns, 2), Act::Wait, 0, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mStandbyUnknownUpRuns, 3)},
        {P::Standby, M::Unknown, L::Up, "LinkProberStandbyMuxUnknownLinkUpTransitionFunction", false,
         set(&Lm::mStandbyUnknownUpRuns, 2), Act::Switch, 0, mux::HardwareStateUnknown, M::Standby, 0,
         expect(&Lm::mStandbyUnknownUpRuns, 3)},
        {P::Standby,
         M::Unknown,
         L::Up,
         "LinkProberStandbyMuxUnknownLinkUpTransitionFunction",
         false,
         {},
         Act::Probe,
         1,
         mux::PeerHeartbeatMissing,
         M::Wait,
         0,
         expect(&Lm::mStandbyUnknownUpRuns, 1)},
        {P::Standby, M::Error, L::Up, "LinkProberStandbyMuxErrorLinkUpTransitionFunction", true, {}, Act::Wait, 0},
        // The MUX reported an error on its own: probed again, backing off.
        {P::Standby, M::Error, L::Up, "LinkProberStandbyMuxErrorLinkUpTransitionFunction", false,
         set(&Lm::mMuxErrorProbeFactor, 4), Act::Probe, 4, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mMuxErrorProbeFactor, 8)},
        {P::Unknown, M::Active, L::Up, "LinkProberUnknownMuxActiveLinkUpTransitionFunction", false,
         set(&Lm::mWaitActiveUpRuns, 5), Act::Nothing, 0, mux::PeerHeartbeatMissing, M::Wait, 400,
         both(expect(&Lm::mSuspendBackoffFactor, 2), expect(&Lm::mWaitActiveUpRuns, 0))},
        {P::Unknown, M::Active, L::Up, "LinkProberUnknownMuxActiveLinkUpTransitionFunction", false,
         set(&Lm::mSuspendBackoffFactor, 128), Act::Nothing, 0, mux::PeerHeartbeatMissing, M::Wait, 51200,
         expect(&Lm::mSuspendBackoffFactor, 128)},
        {P::Unknown, M::Standby, L::Up, "LinkProberUnknownMuxStandbyLinkUpTransitionFunction", false,
         set(&Lm::mWaitActiveUpRuns, 3), Act::Switch, 0, mux::PeerHeartbeatMissing, M::Active, 0,
         [](Lm& lm) {
             // The cell starts a new round of waiting: the planted 3 runs are cleared and the
             // prober part moves from Unknown to Wait.
             EXPECT_EQ(lm.mWaitActiveUpRuns, 0u);
             EXPECT_EQ(std::get<0>(lm.getCompositeState()), P::Wait);
         }},
        {P::Unknown, M::Standby, L::Up, "LinkProberUnknownMuxStandbyLinkUpTransitionFunction", false,
         [](Lm& lm) {
             // Replaces the OK set by run(). Without a default route this port does not ask for
             // the MUX, although the heartbeat is missing, and just probes its state.
             lm.mDefaultRouteState = link_manager::NA;
             lm.mWaitActiveUpRuns = 3;
         },
         Act::Wait, 0, mux::PeerHeartbeatMissing, M::Wait, 0,
         [](Lm& lm) {
             // Clearing the runs and moving to Wait do not depend on the route, so they match the
             // row above.
             EXPECT_EQ(lm.mWaitActiveUpRuns, 0u);
             EXPECT_EQ(std::get<0>(lm.getCompositeState()), P::Wait);
         }},
        {P::Unknown, M::Unknown, L::Up, "LinkProberUnknownMuxUnknownLinkUpTransitionFunction", false,
         set(&Lm::mMuxUnknownProbeFactor, 4), Act::Probe, 4, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mMuxUnknownProbeFactor, 8)},
        {P::Unknown, M::Unknown, L::Up, "LinkProberUnknownMuxUnknownLinkUpTransitionFunction", false,
         set(&Lm::mMuxUnknownProbeFactor, 128), Act::Probe, 128, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mMuxUnknownProbeFactor, 128)},
        {P::Wait,
         M::Active,
         L::Up,
         "LinkProberWaitMuxActiveLinkUpTransitionFunction",
         false,
         {},
         Act::Probe,
         1,
         mux::PeerHeartbeatMissing,
         M::Wait,
         0,
         [](Lm& lm) {
             // The first run arms the oscillation timer and suspends nothing; the suspension of
             // 400 ms, (3 + 1) signals * 100 ms, comes with the second run in the next row.
             EXPECT_EQ(lm.mWaitActiveUpRuns, 1u);
             EXPECT_TRUE(lm.isOscillationTimerArmed());
         }},
        {P::Wait, M::Active, L::Up, "LinkProberWaitMuxActiveLinkUpTransitionFunction", false,
         set(&Lm::mWaitActiveUpRuns, 1), Act::Probe, 2, mux::PeerHeartbeatMissing, M::Wait, 400,
         expect(&Lm::mWaitActiveUpRuns, 2)},
        {P::Wait, M::Active, L::Up, "LinkProberWaitMuxActiveLinkUpTransitionFunction", false,
         set(&Lm::mWaitActiveUpRuns, 6), Act::Probe, 64, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mWaitActiveUpRuns, 7)},
        {P::Wait, M::Active, L::Up, "LinkProberWaitMuxActiveLinkUpTransitionFunction", false,
         set(&Lm::mWaitActiveUpRuns, 9), Act::Probe, 128, mux::PeerHeartbeatMissing, M::Wait, 400,
         expect(&Lm::mWaitActiveUpRuns, 10)},
        {P::Wait, M::Standby, L::Up, "LinkProberWaitMuxStandbyLinkUpTransitionFunction", false,
         set(&Lm::mWaitStandbyProbeFactor, 2), Act::Probe, 2, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mWaitStandbyProbeFactor, 4)},
        {P::Wait, M::Standby, L::Up, "LinkProberWaitMuxStandbyLinkUpTransitionFunction", false,
         set(&Lm::mWaitStandbyProbeFactor, 128), Act::Probe, 128, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mWaitStandbyProbeFactor, 128)},
        {P::Wait,
         M::Unknown,
         L::Up,
         "LinkProberWaitMuxUnknownLinkUpTransitionFunction",
         false,
         {},
         Act::Probe,
         1,
         mux::PeerHeartbeatMissing,
         M::Wait,
         0,
         expect(&Lm::mMuxUnknownProbeFactor, 2)},
        {P::Unknown,
         M::Active,
         L::Down,
         "LinkProberUnknownMuxActiveLinkDownTransitionFunction",
         false,
         {},
         Act::Probe,
         1},
        {P::Unknown,
         M::Standby,
         L::Down,
         "LinkProberUnknownMuxStandbyLinkDownTransitionFunction",
         false,
         {},
         Act::Probe,
         1},
        {P::Unknown, M::Unknown, L::Down, "LinkProberUnknownMuxUnknownLinkDownTransitionFunction", false,
         set(&Lm::mMuxUnknownProbeFactor, 64), Act::Probe, 64, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mMuxUnknownProbeFactor, 128)},
        {P::Wait, M::Active, L::Down, "LinkProberWaitMuxActiveLinkDownTransitionFunction", false, {}, Act::Probe, 1},
        {P::Wait, M::Standby, L::Down, "LinkProberWaitMuxStandbyLinkDownTransitionFunction", false, {}, Act::Probe, 1},
        {P::Wait, M::Unknown, L::Down, "LinkProberWaitMuxUnknownLinkDownTransitionFunction", false,
         set(&Lm::mMuxUnknownProbeFactor, 2), Act::Probe, 2, mux::PeerHeartbeatMissing, M::Wait, 0,
         expect(&Lm::mMuxUnknownProbeFactor, 4)},
    };
    for (const auto& c : cells) {
        run(c);
    }
}

TEST_F(ActiveStandbyTableTest, SwitchOutsideModeAutoProbesWithoutLineOrCause) {
    for (auto mode : {common::MuxPortConfig::Manual, common::MuxPortConfig::Active, common::MuxPortConfig::Standby}) {
        SCOPED_TRACE(mode);
        makePort();
        activate(M::Active, L::Up);
        mLm->force(P::Active, M::Unknown, L::Up);
        // The coming report is the third run, the one that requests Active in mode Auto.
        mLm->mActiveUnknownUpRuns = 2;
        // Changed after activation, so that the mode affects the report alone and not the
        // start-up.
        mPort->getMuxPortConfig().setMode(mode);
        mLm->proberReports(P::Active);
        const auto writes = takeWrites();
        EXPECT_EQ(std::get<1>(state()), M::Wait);
        // The MUX part is Wait as after a switch, but cause 2 shows that the request was turned
        // into a probe.
        EXPECT_EQ(mLm->waitCause(), 2);
        EXPECT_EQ(countOf(writes, "probe"), 1u);
        EXPECT_FALSE(has(writes, "mux active"));
        EXPECT_FALSE(has(writes, "cause Hardware_State_Unknown"));
        EXPECT_EQ(mLog.count("Switching MUX state"), 0u);
    }
}

// The 52 cells without a function of their own, each reached through the
// MUX label that names it (the prober cannot take a peer label on this
// cable): every one runs the no-op and asks for nothing.
TEST_F(ActiveStandbyTableTest, TheOtherCellsRunTheNoOp) {
    // Says whether a cell has a function: 12 with the link Up and 6 with it Down, 18 in all. A
    // function added to or removed from the table has to be reflected here and in the total below.
    auto hasFunction = [](int p, int m, int l) {
        // The comparison relies on the peer labels being numbered after Wait.
        if (p > P::Wait || m == M::Wait || (m == M::Error && l == L::Down)) return false;
        if (l == L::Up) {
            // Of the 16 cells left with the link Up, four have no function: the two where prober
            // and MUX agree, and MUX Error with the prober Unknown or Wait.
            return !((p == P::Active && m == M::Active) || (p == P::Standby && m == M::Standby) ||
                     (p == P::Unknown && m == M::Error) || (p == P::Wait && m == M::Error));
        }
        // With the link Down and the MUX Active, Standby or Unknown, just the prober labels
        // Unknown and Wait have functions.
        return p == P::Unknown || p == P::Wait;
    };
    int noops = 0;
    for (int p = 0; p < 7; ++p) {
        for (int m = 0; m < 5; ++m) {
            for (int l = 0; l < 2; ++l) {
                if (hasFunction(p, m, l)) continue;
                ++noops;
                SCOPED_TRACE(link_manager::LinkManagerStateMachineBase::compositeStateText(triple(P(p), M(m), L(l))));
                makePort();
                activate(M::Active, L::Up);
                // A cell for MUX Wait starts from Active, so Wait arrives as a new label; in the
                // other cells the report repeats the label already held.
                mLm->force(P(p), M(m == M::Wait ? M::Active : m), L(l));
                mLm->enterMux(M(m));
                mLog.clear();
                mLm->muxReports(M(m));
                EXPECT_EQ(mLog.count("noopTransitionFunction: Ethernet0"), 1u);
                // The no-op's name ends in the same text, so it is included in this count; a total
                // of 1 means that no other function ran beside it.
                EXPECT_EQ(mLog.count("TransitionFunction: Ethernet0"), 1u);
                EXPECT_EQ(state(), triple(P(p), M(m), L(l)));
                // cancel() returns the number of waits it aborted, so 0 means that no timer was
                // pending.
                EXPECT_EQ(mLm->getMuxProbeTimer().cancel(), 0u);
                EXPECT_EQ(mLm->getMuxWaitTimer().cancel(), 0u);
                const auto writes = takeWrites();
                // The list is not required to be empty, because a MUX report also queries the
                // state database.
                EXPECT_FALSE(has(writes, "probe"));
                EXPECT_FALSE(has(writes, "mux active") || has(writes, "mux standby"));
                for (const auto& call : takeProberCalls()) {
                    // Calls other than a suspension are accepted, as they can come from steps
                    // outside the table.
                    EXPECT_NE(call.rfind("suspendTxProbes", 0), 0u) << call;
                }
            }
        }
    }
    // 7 * 5 * 2 = 70 cells less the 18 with a function. Without this total, a predicate that
    // matches too much would skip cells in silence.
    EXPECT_EQ(noops, 52);
}

}  // namespace
