// Construction and destruction of a prober, the default behaviour of the
// operations a derived prober does not override, and the posts that hand
// work to mStrand or to the prober state machine.
#include "link_prober/LinkProberBase.h"

#include <new>

#include "common/MuxException.h"
#include "common/MuxLogger.h"

namespace link_prober {

// Leaves the socket closed and starts no read or timer. Nothing may be posted through postOnStrand
// from here: weak_from_this() is still empty during construction, so the work would be dropped.
LinkProberBase::LinkProberBase(common::MuxPortConfig& muxPortConfig, boost::asio::io_service& ioService,
                               LinkProberStateMachineBase* linkProberStateMachinePtr)
    : mMuxPortConfig(muxPortConfig),
      mIoService(ioService),
      mLinkProberStateMachinePtr(linkProberStateMachinePtr),
      mStrand(ioService),
      mStream(ioService),
      mDeadlineTimer(ioService),
      mSuspendTimer(ioService),
      mSwitchoverTimer(ioService),
      mPortName(muxPortConfig.getPortName()),
      mBladeIpv4Address(muxPortConfig.getBladeIpv4Address()) {
    try {
        // Each prober gets its own copy of the template, because the blade address inside it
        // differs from port to port.
        mIcmpFilter = std::make_shared<std::array<sock_filter, ICMP_FILTER_LENGTH>>(ICMP_FILTER_TEMPLATE);
        mRxBuffer = std::make_shared<RxBuffer>();
    } catch (const std::bad_alloc& ex) {
        throw common::BadAllocException(common::badAllocMessage(ex), __FILE__, __LINE__);
    }
    mIcmpProgram.len = ICMP_FILTER_LENGTH;
    // A raw pointer into the array that mIcmpFilter owns: replacing that array means setting this
    // pointer again.
    mIcmpProgram.filter = mIcmpFilter->data();
    // Also fills mSelfGuid and enters the GUID in the process-wide registry. It comes last, so a
    // failed allocation above leaves no entry behind.
    mSelfGuidStr = generateGuid();
}

LinkProberBase::~LinkProberBase() {
    // Called directly, not through mStrand: the weak reference can no longer be locked here, so
    // posted work would never run. The registry's own mutex covers the access.
    releasePeerGuid();
    // Members go in reverse order: the timers first, then the stream, whose
    // pending read completes as cancelled and finds the prober gone.
}

void LinkProberBase::initialize() { MUXLOGWARNING("Link Prober Base initialize not implemented"); }

void LinkProberBase::startProbing() { MUXLOGWARNING("Link Prober startProbing not implemented"); }

void LinkProberBase::suspendTxProbes(uint32_t) { MUXLOGWARNING("Link Prober suspendTxProbes not implemented"); }

void LinkProberBase::resumeTxProbes() { MUXLOGWARNING("Link Prober resumeTxProbes not implemented"); }

void LinkProberBase::detectLink() { MUXLOGWARNING("Link Prober detectLink not implemented"); }

void LinkProberBase::resetIcmpPacketCounts() { MUXLOGWARNING("Link Prober resetIcmpPacketCounts not implemented"); }

void LinkProberBase::handleStateDbStateUpdate(const std::string&, const std::string&) {
    MUXLOGWARNING("Link Prober handleStateDbStateUpdate not implemented");
}

void LinkProberBase::shutdownTxProbes() { MUXLOGWARNING("Link Prober shutdownTxProbes not implemented"); }

void LinkProberBase::restartTxProbes() { MUXLOGWARNING("Link Prober restartTxProbes not implemented"); }

void LinkProberBase::decreaseProbeIntervalAfterSwitch(uint32_t) {
    MUXLOGWARNING("Link Prober decreaseProbeIntervalAfterSwitch not implemented");
}

void LinkProberBase::revertProbeIntervalAfterSwitchComplete() {
    MUXLOGWARNING("Link Prober revertProbeIntervalAfterSwitchComplete not implemented");
}

void LinkProberBase::handleIcmpPayload(size_t, const uint8_t*, const uint8_t*) {
    MUXLOGWARNING("Link Prober handleIcmpPayload not implemented");
}

void LinkProberBase::updateEthernetFrame() { MUXLOGWARNING("Link Prober updateEthernetFrame not implemented"); }

void LinkProberBase::sendHeartbeatIfPeerSoftware() {
    postOnStrand([this]() {
        // Tested inside the posted work, since the kind belongs to mStrand and may change between
        // the call and the run.
        if (mPeerHeartbeatKind == 1) {
            sendHeartbeat(false);
        }
    });
}

void LinkProberBase::sendPeerMuxProbeCommand() {
    // Capturing this is enough, because postOnStrand holds a shared reference while the function
    // runs. On mStrand the command's changes to the frame cannot mix with another heartbeat's.
    postOnStrand([this]() { handleSendMuxProbeCommand(); });
}

void LinkProberBase::sendPeerSwitchActiveCommand() {
    postOnStrand([this]() { handleSendSwitchActiveCommand(); });
}

uint32_t LinkProberBase::getProbingInterval() {
    MUXLOGDEBUG(mPortName);
    // Reads a flag of the prober's state, so call it on mStrand. The result is in milliseconds.
    return mDecreaseProbingInterval ? mMuxPortConfig.getDecreasedProbeInterval_msec()
                                    : mMuxPortConfig.getTimeoutIpv4_msec();
}

void LinkProberBase::postPckLossRatioUpdate(uint64_t unknownEventCount, uint64_t expectedPacketCount) {
    // Without a state machine the update is dropped. The posted work holds a plain pointer, so the
    // machine must outlive it; the two counts are copied, so a later reset of the prober's
    // counters does not alter the report.
    if (auto* machine = mLinkProberStateMachinePtr) {
        boost::asio::post(machine->getStrand(), [machine, unknownEventCount, expectedPacketCount]() {
            machine->handlePckLossRatioUpdate(unknownEventCount, expectedPacketCount);
        });
    }
}

}  // namespace link_prober
