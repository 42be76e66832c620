// The transition table of the active-active link manager: every one of the
// 70 cells, in every mode, with each forwarding state last notified by the
// state database and each default-route state, reached once through a new
// prober label (where the prober has that state) and once through a MUX
// change (P unchanged). The expected
// action comes from the table below; what was armed, asked of the
// databases and of the prober is read back.
#include <string>
#include <vector>

#include "ActiveActiveFixture.h"

namespace {

using namespace tethrond_test;
using Mode = common::MuxPortConfig::Mode;
using link_manager::DefaultRoute;

// What a cell is expected to do. ProbeTimer stands for both timers armed plus one forwarding-state
// probe, and Switch for a request to change the MUX, which the mode may still turn into a plain
// probe.
enum class Act { Nothing, ProbeTimer, Switch };

// Only Switch gives label and forced a meaning. For the other two actions label stays Wait as a
// filler, and run() never looks at the allowed flag it derives from it.
struct Expected {
    Act act = Act::Nothing;
    M label = M::Wait;
    bool forced = false;
};

Expected nothing() { return {}; }
Expected probeTimer() { return {Act::ProbeTimer, M::Wait, false}; }
Expected switchTo(M label, bool forced = false) { return {Act::Switch, label, forced}; }

// The action of cell (p, m, l) as the table states it.
Expected cellAction(P p, M m, L l, Mode mode, M stateDb, DefaultRoute route, bool pUnchanged) {
    // Both helpers compare against the state database, not the MUX label m. In mode Standby, for
    // example, a database reading of Standby needs nothing, while Active or Unknown asks for a
    // forced switch to Standby.
    const auto activeWhenStandbyMode = [&]() { return stateDb == M::Standby ? nothing() : switchTo(M::Standby, true); };
    const auto activeModeForcesActive = [&]() { return stateDb == M::Active ? nothing() : switchTo(M::Active, true); };
    if (l == L::Up && p == P::Active) {
        switch (m) {
            case M::Active:
                if (mode == Mode::Standby) return activeWhenStandbyMode();
                // The switch here is not forced, so the mode still decides. With the database at
                // Unknown, mode Auto expects "mux active", while mode Manual expects only a probe.
                return stateDb == M::Unknown ? switchTo(M::Active) : nothing();
            case M::Standby:
                if (mode == Mode::Standby) return activeWhenStandbyMode();
                // This is the one cell where the default route matters: without a route the port
                // stays Standby instead of taking the MUX.
                return route == DefaultRoute::NA ? nothing() : switchTo(M::Active);
            case M::Unknown:
                // The trigger decides here. A prober that has just turned Active justifies a
                // switch, but when only the MUX label changed to Unknown, the MUX is probed again
                // on the timer.
                return pUnchanged ? probeTimer() : switchTo(M::Active);
            case M::Error:
                return probeTimer();
            case M::Wait:
                return switchTo(M::Active);
        }
    }
    if (l == L::Up && p == P::Unknown) {
        switch (m) {
            case M::Active:
                if (mode == Mode::Active) return activeModeForcesActive();
                return switchTo(M::Standby);
            case M::Standby:
                if (mode == Mode::Active) return activeModeForcesActive();
                return stateDb == M::Unknown ? switchTo(M::Standby) : nothing();
            case M::Unknown:
                return pUnchanged ? probeTimer() : switchTo(M::Standby);
            case M::Wait:
                return switchTo(M::Standby);
            default:
                return nothing();
        }
    }
    // With the link down the configured mode has no branch of its own. In mode Active the expected
    // switch to Standby is not forced, so modeAllows() refuses it and run() expects a probe. Wait
    // also differs from the link-up case: with P unchanged it arms the probe timer instead of
    // switching.
    if (l == L::Down && p == P::Unknown) {
        switch (m) {
            case M::Active:
                return switchTo(M::Standby);
            case M::Unknown:
            case M::Wait:
                return pUnchanged ? probeTimer() : switchTo(M::Standby);
            default:
                return nothing();
        }
    }
    // Reached by the remaining prober labels with either link state, and by an Active prober on a
    // link that is down.
    return nothing();
}

// Whether a not-forced switch to label is allowed in mode.
bool modeAllows(Mode mode, M label) {
    switch (mode) {
        case Mode::Auto:
        case Mode::Detach:
            return true;
        case Mode::Active:
            return label == M::Active;
        case Mode::Standby:
            return label == M::Standby;
        // Manual lands here, so no switch that is not forced gets through in that mode.
        default:
            return false;
    }
}

// Indexed by the numeric value of the mode, so the order must follow the enum. The same holds for
// routeNames; a wrong order would mislabel the failure trace without changing a check.
const char* const modeNames[] = {"Auto", "Manual", "Active", "Standby", "Detach"};
const char* const routeNames[] = {"Unreported", "NA", "OK"};

class ActiveActiveTableTest : public ActiveActiveFixture {
protected:
    // Checks one combination in four steps: put the port in a neighbouring cell, move one
    // component to its final label, report that label, then compare timers, writes, prober calls
    // and MUX state with cellAction().
    void run(P p, M m, L l, Mode mode, M stateDb, DefaultRoute route, bool byProber) {
        SCOPED_TRACE(std::string(link_manager::ProberLabelNames[p]) + "/" + link_manager::MuxLabelNames[m] + "/" +
                     link_manager::LinkLabelNames[l] + " mode " + modeNames[mode] + " state db " +
                     link_manager::MuxLabelNames[stateDb] + " route " + routeNames[route] +
                     (byProber ? " by prober" : " by mux change"));
        makePort();
        activate(M::Active, L::Up);
        if (byProber) {
            // The starting prober label must differ from p, otherwise the report would be no
            // change. Active starts from Unknown, and the others start from Active.
            mLm->force(p == P::Active ? P::Unknown : P::Active, m, l);
            mLm->enterProber(p);
        } else {
            // Here P already has its final value and only the MUX label differs beforehand, which
            // is the pUnchanged case of cellAction().
            mLm->force(p, m == M::Active ? M::Standby : M::Active, l);
            mLm->enterMux(m);
        }
        mPort->getMuxPortConfig().setMode(mode);
        mLm->mStateDbMuxState = stateDb;
        mLm->mDefaultRouteState = route;
        const Expected expected = cellAction(p, m, l, mode, stateDb, route, !byProber);
        const bool allowed = expected.forced || modeAllows(mode, expected.label);
        // An allowed switch must cancel a pending probe timer.
        const bool prearm = expected.act == Act::Switch && allowed;
        if (prearm) {
            mLm->startMuxProbeTimer();
        }
        // What the setup and the prearmed timer recorded is dropped, because the switch branch
        // compares whole lists and leftover entries would fail it.
        takeWrites();
        takeProberCalls();
        // Zero marks "no cause set". The checks below expect it untouched when nothing happens, 1
        // after a switch request and 2 after a probe.
        mLm->getMuxStateMachine().getWaitState()->setMuxWaitCause(0);
        mLog.clear();

        // The two clock readings bracket the report, so the 300 ms expiry can be checked without
        // knowing the exact moment the timer was armed.
        const auto before = now();
        if (byProber) {
            mLm->proberReports(p);
        } else {
            mLm->muxReports(m);
        }
        const auto after = now();

        const int64_t probe = armedFor(mLm->getMuxProbeTimer(), before, after, 300);
        const int64_t wait = armedFor(mLm->getMuxWaitTimer(), before, after, 300);
        // Health and prober metrics are the label handlers' business.
        std::vector<std::string> writes;
        // rfind with position 0 matches only at the start of the string, so this drops entries by
        // prefix and not by content.
        for (const auto& w : takeWrites()) {
            if (w.rfind("tethron ", 0) != 0 && w.rfind("prober ", 0) != 0) writes.push_back(w);
        }
        const auto calls = takeProberCalls();
        const bool requested = has(writes, "mux active") || has(writes, "mux standby");
        const M newM = std::get<1>(state());

        if (expected.act == Act::Nothing) {
            EXPECT_EQ(probe, -1);
            EXPECT_EQ(wait, -1);
            EXPECT_FALSE(has(writes, "probe forwarding"));
            EXPECT_FALSE(requested);
            EXPECT_EQ(newM, m);
            EXPECT_EQ(mLm->waitCause(), 0);
        } else if (expected.act == Act::ProbeTimer) {
            EXPECT_EQ(probe, 300);
            EXPECT_EQ(wait, 300);
            EXPECT_EQ(countOf(writes, "probe forwarding"), 1u);
            EXPECT_FALSE(requested);
            EXPECT_EQ(newM, m);
            EXPECT_EQ(mLm->waitCause(), 2);
        } else if (!allowed) {
            // A refused switch differs from ProbeTimer only in its timers: the probe goes out at
            // once and the wait timer runs, but the probe timer stays unarmed.
            EXPECT_EQ(probe, -1);
            EXPECT_EQ(wait, 300);
            EXPECT_EQ(countOf(writes, "probe forwarding"), 1u);
            EXPECT_FALSE(requested);
            EXPECT_EQ(newM, m);
            EXPECT_EQ(mLm->waitCause(), 2);
            EXPECT_TRUE(calls.empty());
        } else {
            const std::string name = expected.label == M::Active ? "active" : "standby";
            EXPECT_EQ(probe, -1) << "a switch cancels the probe timer";
            EXPECT_EQ(wait, 300);
            // Comparing the whole list also fixes the order, with the start metric before the
            // request, and rules out an extra probe.
            EXPECT_EQ(writes, (std::vector<std::string>{"metrics " + name + " start", "mux " + name}));
            EXPECT_EQ(newM, expected.label);
            // The MUX machine must have moved along with the composite label. The casts give both
            // branches of the conditional one common pointer type.
            EXPECT_EQ(mLm->getMuxStateMachine().getCurrentState(),
                      expected.label == M::Active
                          ? static_cast<mux_state::MuxState*>(mLm->getMuxStateMachine().getActiveState())
                          : static_cast<mux_state::MuxState*>(mLm->getMuxStateMachine().getStandbyState()));
            EXPECT_EQ(mLm->waitCause(), 1);
            EXPECT_EQ(calls, expected.label == M::Standby ? std::vector<std::string>{"suspendTxProbes 400"}
                                                          : std::vector<std::string>{});
        }
    }
};

// The MUX-change runs number 70 cells x 5 modes x 3 database states x 2 routes = 2100. The prober
// runs cover 3 of the 7 labels and add 900, which makes 3000.
TEST_F(ActiveActiveTableTest, EveryCellInEveryModeStateDbAndRoute) {
    mLog.clear();
    for (int p = 0; p < 7; ++p) {
        for (int m = 0; m < 5; ++m) {
            for (int l = 0; l < 2; ++l) {
                for (int mode = 0; mode < 5; ++mode) {
                    for (M stateDb : {M::Active, M::Standby, M::Unknown}) {
                        for (DefaultRoute route : {DefaultRoute::NA, DefaultRoute::OK}) {
                            for (bool byProber : {true, false}) {
                                // The prober machine has no state of its own for the other labels.
                                if (byProber && p != P::Active && p != P::Unknown && p != P::Wait) continue;
                                run(P(p), M(m), L(l), Mode(mode), stateDb, route, byProber);
                                // Stops at the first failing combination, so that its trace is not
                                // buried under thousands of others.
                                if (HasFailure()) return;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The 12 cells the table names are bound; the other 58 keep the no-op.
TEST_F(ActiveActiveTableTest, OnlyTheTwelveNamedCellsHaveTheirOwnFunction) {
    size_t own = 0;
    for (int p = 0; p < 7; ++p) {
        for (int m = 0; m < 5; ++m) {
            for (int l = 0; l < 2; ++l) {
                makePort();
                activate(M::Active, L::Up);
                mLm->force(P(p), m == M::Active ? M::Standby : M::Active, L(l));
                mLm->enterMux(M(m));
                mPort->getMuxPortConfig().setMode(Mode::Manual);
                mLog.clear();
                mLm->muxReports(M(m));
                // A cell counts as bound when its report leaves no trace of the no-op in the log,
                // so this relies on the no-op logging its own name.
                if (mLog.count("noopTransitionFunction") == 0) ++own;
            }
        }
    }
    // This agrees with cellAction(): 5 cells for Active with link up, 4 for Unknown with link up
    // and 3 for Unknown with link down.
    EXPECT_EQ(own, 12u);
}

}  // namespace
