// One port as the daemon builds it: a real mux::MuxPort whose link manager
// is the real state machine of its cable type, over a database interface
// that records what the link manager asks of the databases instead of
// writing it, and a prober that records its calls. Everything runs on the
// test thread: drain() runs what was posted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "LogCapture.h"
#include "MuxManager.h"
#include "MuxPort.h"
#include "common/MuxLogger.h"
#include "link_manager/LinkManagerStateMachineBase.h"
#include "link_prober/LinkProberBase.h"

namespace tethrond_test {

using link_prober::LinkProberState;
using link_state::LinkState;
using mux_state::MuxState;
using P = link_prober::LinkProberState::Label;
using M = mux_state::MuxState::Label;
using L = link_state::LinkState::Label;

// Database requests as text, in the order they reached the database
// thread's handlers: "mux active", "probe", "tethron healthy",
// "metrics active start", "cause Link_Down", "prober link_prober_wait_start",
// "loss 1/2", "mode auto", "get".
class RecordingDb : public mux::DbInterface {
public:
    using mux::DbInterface::DbInterface;

    void getMuxState(const std::string&) override { writes.push_back("get"); }
    void handleSetMuxState(const std::string, mux_state::MuxState::Label label) override {
        writes.push_back("mux " + mux::logText(mux::muxStateNames, label));
    }
    void probeMuxState(const std::string&) override { writes.push_back("probe"); }
    void handleSetPeerMuxState(const std::string, mux_state::MuxState::Label label) override {
        writes.push_back("peer " + mux::logText(mux::muxStateNames, label));
    }
    void handleProbeForwardingState(const std::string) override { writes.push_back("probe forwarding"); }
    void setMuxTethronState(const std::string&, link_manager::HealthLabel label) override {
        writes.push_back("tethron " + mux::logText(mux::muxTethronStateNames, label));
    }
    void handlePostMuxMetrics(const std::string, mux::SwitchMetric metric, mux_state::MuxState::Label label,
                              boost::posix_time::ptime) override {
        writes.push_back("metrics " + mux::logText(mux::muxStateNames, label) + " " +
                         mux::logText(mux::switchMetricNames, metric));
    }
    void postSwitchCause(const std::string&, mux::SwitchCause cause) override {
        writes.push_back("cause " + mux::logText(mux::switchCauseNames, cause));
    }
    void postLinkProberMetricsEvent(const std::string&, mux::LinkProberMetric metric) override {
        writes.push_back("prober " + mux::logText(mux::linkProberMetricNames, metric));
    }
    void postPckLossRatio(const std::string&, uint64_t lost, uint64_t expected) override {
        writes.push_back("loss " + std::to_string(lost) + "/" + std::to_string(expected));
    }
    bool isWarmStart() override { return warmStart; }
    void handleSetMuxMode(const std::string&, const std::string state) override { writes.push_back("mode " + state); }

    bool warmStart = false;
    std::vector<std::string> writes;
};

// Records each prober operation with its argument: "suspendTxProbes 400".
class RecordingProber : public link_prober::LinkProberBase {
public:
    RecordingProber(common::MuxPortConfig& config, boost::asio::io_service& io,
                    link_prober::LinkProberStateMachineBase* machine, std::vector<std::string>& calls)
        : LinkProberBase(config, io, machine), mCalls(calls) {}

    void initialize() override { mCalls.push_back("initialize"); }
    void startProbing() override { mCalls.push_back("startProbing"); }
    void suspendTxProbes(uint32_t msec) override { mCalls.push_back("suspendTxProbes " + std::to_string(msec)); }
    void resumeTxProbes() override { mCalls.push_back("resumeTxProbes"); }
    void detectLink() override { mCalls.push_back("detectLink"); }
    void resetIcmpPacketCounts() override { mCalls.push_back("resetIcmpPacketCounts"); }
    void shutdownTxProbes() override { mCalls.push_back("shutdownTxProbes"); }
    void restartTxProbes() override { mCalls.push_back("restartTxProbes"); }
    void decreaseProbeIntervalAfterSwitch(uint32_t msec) override {
        mCalls.push_back("decreaseProbeIntervalAfterSwitch " + std::to_string(msec));
    }
    void revertProbeIntervalAfterSwitchComplete() override {
        mCalls.push_back("revertProbeIntervalAfterSwitchComplete");
    }
    void updateEthernetFrame() override { mCalls.push_back("updateEthernetFrame"); }
    void sendHeartbeatIfPeerSoftware() override { mCalls.push_back("sendHeartbeatIfPeerSoftware"); }
    void sendPeerSwitchActiveCommand() override { mCalls.push_back("sendPeerSwitchActiveCommand"); }
    void sendPeerMuxProbeCommand() override { mCalls.push_back("sendPeerMuxProbeCommand"); }
    void handleStateDbStateUpdate(const std::string& state, const std::string& type) override {
        mCalls.push_back("handleStateDbStateUpdate " + state + " " + type);
    }

private:
    std::vector<std::string>& mCalls;
};

// The port, its link manager (Lm, the machine with its state open to the
// test) and the recorders, made afresh by makePort.
template <typename Lm>
class LinkManagerPortFixture : public ::testing::Test {
public:  // open to the cases of table-driven tests
    LinkManagerPortFixture(const char* portName, common::MuxPortConfig::PortCableType cableType)
        : mPortName(portName), mCableType(cableType) {}

    void SetUp() override {
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
        makePort();
    }

    void TearDown() override { dropPort(); }

    // A new port and link manager in place of the old ones, mode Auto.
    void makePort(common::MuxPortConfig::LinkProberType proberType = common::MuxPortConfig::Software) {
        dropPort();
        mProbersMade = 0;
        mDb = std::make_shared<RecordingDb>(&mManager, &mIo);
        mPort = std::make_shared<mux::MuxPort>(
            mDb, mConfig, mPortName, 0, mIo, mCableType,
            [this](mux::MuxPort* port, boost::asio::io_service::strand& strand, common::MuxPortConfig& config) {
                auto lm = std::make_shared<Lm>(port, strand, config);
                lm->setLinkProberFactory([this](common::MuxPortConfig& c, boost::asio::io_service& io,
                                                link_prober::LinkProberStateMachineBase* machine) {
                    ++mProbersMade;
                    return std::make_shared<RecordingProber>(c, io, machine, mProberCalls);
                });
                return lm;
            });
        mLm = std::static_pointer_cast<Lm>(mPort->getLinkManagerStateMachinePtr());
        mPort->getMuxPortConfig().setMode(common::MuxPortConfig::Auto);
        mPort->getMuxPortConfig().setLinkProberType(proberType);
        drain();
        mDb->writes.clear();
        mProberCalls.clear();
        mLog.clear();
    }

    void dropPort() {
        mLm.reset();
        mPort.reset();
        drain();
        mDb.reset();
    }

    // Runs what was posted, the manager's work included.
    void drain() {
        while (mIo.poll() > 0 || mManager.getIoService().poll() > 0) {
        }
        mIo.restart();
        mManager.getIoService().restart();
    }

    // Runs the I/O service until done holds or the deadline passes.
    bool runUntil(const std::function<bool()>& done, int deadline_msec = 10000) {
        const auto end = now() + boost::posix_time::milliseconds(deadline_msec);
        while (!done()) {
            if (now() > end) return false;
            mIo.run_one_for(std::chrono::milliseconds(10));
            mIo.restart();
            drain();
        }
        return true;
    }

    // The database requests since the last call.
    std::vector<std::string> takeWrites() {
        drain();
        auto writes = mDb->writes;
        mDb->writes.clear();
        return writes;
    }
    std::vector<std::string> takeProberCalls() {
        auto calls = mProberCalls;
        mProberCalls.clear();
        return calls;
    }
    static bool has(const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    }
    static size_t countOf(const std::vector<std::string>& list, const std::string& item) {
        return std::count(list.begin(), list.end(), item);
    }

    static boost::posix_time::ptime now() { return boost::posix_time::microsec_clock::universal_time(); }

    // Milliseconds a pending wait of timer had been armed for, taking the
    // arm to lie between before and after; -1 when no wait is pending.
    // Cancels the wait.
    static int64_t armedFor(boost::asio::deadline_timer& timer, boost::posix_time::ptime before,
                            boost::posix_time::ptime after, int64_t expected_msec) {
        const auto expiry = timer.expires_at();
        if (timer.cancel() == 0) return -1;
        const auto expected = boost::posix_time::milliseconds(expected_msec);
        return expiry >= before + expected && expiry <= after + expected ? expected_msec
                                                                         : (expiry - after).total_milliseconds();
    }

    const link_manager::LinkManagerStateMachineBase::CompositeState& state() { return mLm->getCompositeState(); }
    static link_manager::LinkManagerStateMachineBase::CompositeState triple(P p, M m, L l) {
        return link_manager::LinkManagerStateMachineBase::CompositeState(p, m, l);
    }

    // After the machine ran its activation: forgets what that recorded.
    void forgetActivation() {
        drain();
        mDb->writes.clear();
        mProberCalls.clear();
    }

    const std::string mPortName;
    const common::MuxPortConfig::PortCableType mCableType;
    LogCapture mLog;
    mux::MuxManager mManager;
    common::MuxConfig mConfig;
    boost::asio::io_service mIo;
    std::shared_ptr<RecordingDb> mDb;
    std::shared_ptr<mux::MuxPort> mPort;
    std::shared_ptr<Lm> mLm;
    std::vector<std::string> mProberCalls;
    int mProbersMade = 0;
};

}  // namespace tethrond_test
