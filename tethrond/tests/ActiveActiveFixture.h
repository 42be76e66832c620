// One active-active port as the daemon builds it: a real mux::MuxPort whose
// link manager is the real ActiveActiveStateMachine, over the recording
// database interface and prober of the active-standby tests. Everything
// runs on the test thread: drain() runs what was posted.
#pragma once

#include "ActiveStandbyFixture.h"
#include "link_manager/LinkManagerStateMachineActiveActive.h"

namespace tethrond_test {

// The link manager with its state open to the test.
class OpenActiveActive : public link_manager::ActiveActiveStateMachine {
public:
    using ActiveActiveStateMachine::ActiveActiveStateMachine;
    using ActiveActiveStateMachine::mAppDbMuxState;
    using ActiveActiveStateMachine::mDefaultRouteState;
    using ActiveActiveStateMachine::mLastMuxNotificationSource;
    using ActiveActiveStateMachine::mMuxProbeBackoffFactor;
    using ActiveActiveStateMachine::mPeerMuxState;
    using ActiveActiveStateMachine::mStateDbMuxState;

    // The machines and the composite state put into (p, m, l) with every
    // component known; no cell runs.
    void force(P p, M m, L l) {
        mComponentInitState.set();
        mLinkProberStateMachinePtr->enterState(p);
        mMuxStateMachine.enterState(m);
        mLinkStateMachine.enterState(l);
        mCompositeState = CompositeState(p, m, l);
    }
    void enterProber(P p) { mLinkProberStateMachinePtr->enterState(p); }
    void enterPeer(P p) { mLinkProberStateMachinePtr->enterPeerState(p); }
    void enterMux(M m) { mMuxStateMachine.enterState(m); }
    void enterLink(L l) { mLinkStateMachine.enterState(l); }
    P peerMachineLabel() {
        return static_cast<LinkProberState*>(mLinkProberStateMachinePtr->getCurrentPeerState())->getStateLabel();
    }
    P proberMachineLabel() {
        return static_cast<LinkProberState*>(mLinkProberStateMachinePtr->getCurrentState())->getStateLabel();
    }

    void proberReports(P p) {
        link_prober::LinkProberEvent event;
        handleStateChange(event, p);
    }
    void peerReports(P p) {
        link_prober::LinkProberEvent event;
        handlePeerStateChange(event, p);
    }
    void muxReports(M m) {
        mux_state::MuxStateEvent event;
        handleStateChange(event, m);
    }
    void linkReports(L l) {
        link_state::LinkStateEvent event;
        handleStateChange(event, l);
    }
    int32_t waitCause() { return mMuxStateMachine.getWaitState()->getMuxWaitCause(); }
};

class ActiveActiveFixture : public ::testing::Test {
public:
    void SetUp() override {
        common::MuxLogger::getLogger()->setLevel(boost::log::trivial::trace);
        makePort();
    }

    void TearDown() override { dropPort(); }

    void makePort(common::MuxPortConfig::LinkProberType proberType = common::MuxPortConfig::Software) {
        dropPort();
        mProbersMade = 0;
        mDb = std::make_shared<RecordingDb>(&mManager, &mIo);
        mPort = std::make_shared<mux::MuxPort>(
            mDb, mConfig, "Ethernet4", 0, mIo, common::MuxPortConfig::ActiveActive,
            [this](mux::MuxPort* port, boost::asio::io_service::strand& strand, common::MuxPortConfig& config) {
                auto lm = std::make_shared<OpenActiveActive>(port, strand, config);
                lm->setLinkProberFactory([this](common::MuxPortConfig& c, boost::asio::io_service& io,
                                                link_prober::LinkProberStateMachineBase* machine) {
                    ++mProbersMade;
                    return std::make_shared<RecordingProber>(c, io, machine, mProberCalls);
                });
                return lm;
            });
        mLm = std::static_pointer_cast<OpenActiveActive>(mPort->getLinkManagerStateMachinePtr());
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

    void drain() {
        while (mIo.poll() > 0 || mManager.getIoService().poll() > 0) {
        }
        mIo.restart();
        mManager.getIoService().restart();
    }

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

    // SoC address, first forwarding state and first link state; the
    // machine then runs. Timers armed on the way are cancelled.
    void activate(M m, L l, const char* address = "192.0.2.3") {
        mLm->handleVobsSoCIpv4AddressUpdate(boost::asio::ip::make_address(address));
        mLm->handleMuxStateNotification(m);
        mLm->handleVobsLinkStateNotification(l);
        drain();
        mDb->writes.clear();
        mProberCalls.clear();
    }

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

    static int64_t armedFor(boost::asio::deadline_timer& timer, boost::posix_time::ptime before,
                            boost::posix_time::ptime after, int64_t expected_msec) {
        return ActiveStandbyFixture::armedFor(timer, before, after, expected_msec);
    }

    const link_manager::LinkManagerStateMachineBase::CompositeState& state() { return mLm->getCompositeState(); }
    static link_manager::LinkManagerStateMachineBase::CompositeState triple(P p, M m, L l) {
        return link_manager::LinkManagerStateMachineBase::CompositeState(p, m, l);
    }

    LogCapture mLog;
    mux::MuxManager mManager;
    common::MuxConfig mConfig;
    boost::asio::io_service mIo;
    std::shared_ptr<RecordingDb> mDb;
    std::shared_ptr<mux::MuxPort> mPort;
    std::shared_ptr<OpenActiveActive> mLm;
    std::vector<std::string> mProberCalls;
    int mProbersMade = 0;
};

}  // namespace tethrond_test
