// Link manager stand-in for the state machines' side: records every
// operation the prober, MUX and link state machines queue, with the
// sending machine's label at the moment the call runs on the port strand.
// Its transition table is left as the base builds it until a test calls
// initializeTransitionFunctionTable.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "link_manager/LinkManagerStateMachineBase.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace tethrond_test {

struct LinkManagerCall {
    std::string operation;
    int label = -1;         // label passed, where the operation has one
    int currentLabel = -1;  // machine's self (or peer) label when the call ran
    std::string detail;     // other arguments, printed
    std::string kind;       // handleStateChange: "prober", "mux" or "link"
};

class RecordingLinkManager : public link_manager::LinkManagerStateMachineBase {
public:
    RecordingLinkManager(boost::asio::io_service::strand& strand, common::MuxPortConfig& config,
                         const CompositeState& initial)
        : LinkManagerStateMachineBase(nullptr, strand, config, initial) {}

    // The machine whose labels are sampled; defaults to the one the base built.
    void observe(link_prober::LinkProberStateMachineBase* machine) { mObserved = machine; }

    void handleStateChange(link_prober::LinkProberEvent&, link_prober::LinkProberState::Label label) override {
        auto* state = static_cast<link_prober::LinkProberState*>(observed()->getCurrentState());
        record("handleStateChange", label, state ? state->getStateLabel() : -1, "", "prober");
    }
    void handleStateChange(mux_state::MuxStateEvent&, mux_state::MuxState::Label label) override {
        auto* state = static_cast<mux_state::MuxState*>(mMuxStateMachine.getCurrentState());
        record("handleStateChange", label, state ? state->getStateLabel() : -1, "", "mux");
    }
    void handleStateChange(link_state::LinkStateEvent&, link_state::LinkState::Label label) override {
        auto* state = static_cast<link_state::LinkState*>(mLinkStateMachine.getCurrentState());
        record("handleStateChange", label, state ? state->getStateLabel() : -1, "", "link");
    }
    void handlePeerStateChange(link_prober::LinkProberEvent&, link_prober::LinkProberState::Label label) override {
        auto* state = observed()->getCurrentPeerState();
        record("handlePeerStateChange", label, state ? state->getStateLabel() : -1);
    }
    void handleSuspendTimerExpiry() override { record("handleSuspendTimerExpiry"); }
    void handleSwitchActiveCommandCompletion() override { record("handleSwitchActiveCommandCompletion"); }
    void handleSwitchActiveRequestEvent() override { record("handleSwitchActiveRequestEvent"); }
    void handleMuxProbeRequestEvent() override { record("handleMuxProbeRequestEvent"); }
    void handleGetServerMacAddressNotification(common::MacAddress mac) override {
        std::string text;
        for (auto b : mac) {
            text += std::to_string(b) + ".";
        }
        record("handleGetServerMacAddressNotification", -1, -1, text);
    }
    void handlePostPckLossRatioNotification(uint64_t unknown, uint64_t expected) override {
        record("handlePostPckLossRatioNotification", -1, -1, std::to_string(unknown) + "/" + std::to_string(expected));
    }

    void setLabel(link_manager::HealthLabel label) override {
        mLabel = label;
        record("setLabel", label);
    }
    void initializeTransitionFunctionTable() override {
        LinkManagerStateMachineBase::initializeTransitionFunctionTable();
    }

    // Test hooks into the base's state.
    TransitionFunction& cell(const CompositeState& state) {
        return mStateTransitionHandler[std::get<0>(state)][std::get<1>(state)][std::get<2>(state)];
    }
    void setUpdateEthernetFrame(boost::function<void()> update) { mUpdateEthernetFrameFnPtr = std::move(update); }
    void setComponentInit(ComponentInitBit bit) { mComponentInitState.set(bit); }

    std::vector<LinkManagerCall> calls;

private:
    link_prober::LinkProberStateMachineBase* observed() {
        return mObserved ? mObserved : mLinkProberStateMachinePtr.get();
    }
    void record(const std::string& operation, int label = -1, int currentLabel = -1, const std::string& detail = "",
                const std::string& kind = "") {
        calls.push_back({operation, label, currentLabel, detail, kind});
    }

    link_prober::LinkProberStateMachineBase* mObserved = nullptr;
};

}  // namespace tethrond_test
