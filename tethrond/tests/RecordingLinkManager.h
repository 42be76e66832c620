// Link manager stand-in: records every operation the prober, MUX and link
// state machines queue, with the sending machine's label at the moment the
// call runs on the port strand, and every operation a MUX port posts, with
// its arguments. Its transition table is left as the base builds it until
// a test calls initializeTransitionFunctionTable. Calls may be recorded on
// worker threads: read them through snapshot() while the I/O service runs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include <functional>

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

    // As a port's link manager; the non-virtual source-MAC notification is
    // seen through the frame update it calls.
    RecordingLinkManager(mux::MuxPort* port, boost::asio::io_service::strand& strand, common::MuxPortConfig& config,
                         const CompositeState& initial)
        : LinkManagerStateMachineBase(port, strand, config, initial) {
        mUpdateEthernetFrameFnPtr = [this]() { record("handleSrcMacConfigNotification"); };
    }

    // Operations a port posts.
    void handleVobsBladeIpv4AddressUpdate(boost::asio::ip::address address) override {
        record("handleVobsBladeIpv4AddressUpdate", -1, -1, address.to_string());
    }
    void handleVobsSoCIpv4AddressUpdate(boost::asio::ip::address address) override {
        record("handleVobsSoCIpv4AddressUpdate", -1, -1, address.to_string());
    }
    void handleVobsLinkStateNotification(link_state::LinkState::Label label) override {
        record("handleVobsLinkStateNotification", label);
    }
    void handlePeerLinkStateNotification(link_state::LinkState::Label label) override {
        record("handlePeerLinkStateNotification", label);
    }
    void handleGetMuxStateNotification(mux_state::MuxState::Label label) override {
        record("handleGetMuxStateNotification", label);
    }
    void handleMuxStateNotification(mux_state::MuxState::Label label) override {
        record("handleMuxStateNotification", label);
    }
    void handlePeerMuxStateNotification(mux_state::MuxState::Label label) override {
        record("handlePeerMuxStateNotification", label);
    }
    void handleProbeMuxStateNotification(mux_state::MuxState::Label label) override {
        record("handleProbeMuxStateNotification", label);
    }
    void handleProbeMuxFailure() override { record("handleProbeMuxFailure"); }
    void handleMuxConfigNotification(common::MuxPortConfig::Mode mode) override {
        record("handleMuxConfigNotification", mode);
    }
    void handleDefaultRouteStateNotification(link_manager::DefaultRoute routeState) override {
        record("handleDefaultRouteStateNotification", routeState);
    }
    void handleUseWellKnownMacAddressNotification() override { record("handleUseWellKnownMacAddressNotification"); }
    void handleResetLinkProberPckLossCount() override { record("handleResetLinkProberPckLossCount"); }
    void handleResetSuspendTimer() override { record("handleResetSuspendTimer"); }
    void handleLinkFailureDetectionStateNotification(const std::string& state, const std::string& type) override {
        record("handleLinkFailureDetectionStateNotification", -1, -1, state + "/" + type);
    }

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

    std::vector<LinkManagerCall> snapshot() {
        std::lock_guard<std::mutex> lock(mMutex);
        return calls;
    }

private:
    link_prober::LinkProberStateMachineBase* observed() {
        return mObserved ? mObserved : mLinkProberStateMachinePtr.get();
    }
    void record(const std::string& operation, int label = -1, int currentLabel = -1, const std::string& detail = "",
                const std::string& kind = "") {
        std::lock_guard<std::mutex> lock(mMutex);
        calls.push_back({operation, label, currentLabel, detail, kind});
    }

    link_prober::LinkProberStateMachineBase* mObserved = nullptr;
    std::mutex mMutex;
};

// Makes the ports' link managers as recorders, in the initial composite
// state of their cable type, and keeps them by port name.
class RecordingFactory {
public:
    template <typename Port>
    std::function<std::shared_ptr<link_manager::LinkManagerStateMachineBase>(Port*, boost::asio::io_service::strand&,
                                                                             common::MuxPortConfig&)>
    factory() {
        return [this](Port* port, boost::asio::io_service::strand& strand, common::MuxPortConfig& config) {
            const bool activeActive = config.getPortCableType() == common::MuxPortConfig::ActiveActive;
            auto manager = std::make_shared<RecordingLinkManager>(
                port, strand, config,
                link_manager::LinkManagerStateMachineBase::CompositeState(
                    activeActive ? link_prober::LinkProberState::Wait : link_prober::LinkProberState::Unknown,
                    mux_state::MuxState::Wait, link_state::LinkState::Down));
            std::lock_guard<std::mutex> lock(mMutex);
            mManagers[config.getPortName()] = manager;
            return manager;
        };
    }

    // The recorder of a port, or nullptr when none was made.
    std::shared_ptr<RecordingLinkManager> get(const std::string& portName) {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mManagers.find(portName);
        return it == mManagers.end() ? nullptr : it->second;
    }
    // Calls of a port's recorder named operation.
    std::vector<LinkManagerCall> callsOf(const std::string& portName, const std::string& operation) {
        std::vector<LinkManagerCall> found;
        if (auto manager = get(portName)) {
            for (const auto& call : manager->snapshot()) {
                if (call.operation == operation) found.push_back(call);
            }
        }
        return found;
    }

private:
    std::mutex mMutex;
    std::map<std::string, std::shared_ptr<RecordingLinkManager>> mManagers;
};

}  // namespace tethrond_test
