/*
 * Runs the software heartbeat cycle of a port: send, read replies, wait one interval, report what
 * is missing, start again. A reply is matched by copying mTxSeqNo into mRxSelfSeqNo or
 * mRxPeerSeqNo; the reporters compare these numbers and post events to the state machine. Requests
 * that change the probing are queued with postOnStrand, so they do not interleave with the cycle
 * or the timer handlers. Suspension and faster probing each have a timer and a generation number
 * that tells a current expiry from an outdated one.
 */
#include "link_prober/LinkProberSw.h"

#include <algorithm>
#include <cstring>

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/system/system_error.hpp>

#include "common/MuxLogger.h"

namespace link_prober {

LinkProberSw::LinkProberSw(common::MuxPortConfig& muxPortConfig, boost::asio::io_service& ioService,
                           LinkProberStateMachineBase* linkProberStateMachinePtr)
    : LinkProberBase(muxPortConfig, ioService, linkProberStateMachinePtr) {
    // The link managers bind prober operations, not reporters: without
    // these the first interval's end would call an empty function.
    if (muxPortConfig.getPortCableType() == common::MuxPortConfig::ActiveActive) {
        // Active-active judges self and peer replies separately; any other cable type gets the
        // active-standby reporters, which give one combined verdict.
        mReportHeartbeatReplyReceivedFn = [this](HeartbeatType t) { reportHeartbeatReplyReceivedActiveActive(t); };
        mReportHeartbeatReplyNotReceivedFn = [this](HeartbeatType t) {
            reportHeartbeatReplyNotReceivedActiveActive(t);
        };
    } else {
        mReportHeartbeatReplyReceivedFn = [this](HeartbeatType t) { reportHeartbeatReplyReceivedActiveStandby(t); };
        mReportHeartbeatReplyNotReceivedFn = [this](HeartbeatType t) {
            reportHeartbeatReplyNotReceivedActiveStandby(t);
        };
    }
}

void LinkProberSw::initialize() { startInitRecv(); }

void LinkProberSw::startProbing() {
    // A closed socket is reported to the caller by exception here, but probeCycle checks again
    // because the socket may close before the queued call runs or between two cycles.
    if (!mStream.is_open()) {
        throw boost::system::system_error(boost::asio::error::bad_descriptor, "cancel");
    }
    postOnStrand([this]() { probeCycle(); });
}

void LinkProberSw::probeCycle() {
    if (!mStream.is_open()) {
        MUXLOGERROR("%s: heartbeat socket closed, probing stops", mPortName);
        // Returning before startTimer ends the chain; probing resumes only through another
        // startProbing.
        return;
    }
    mProbeCycleStarted = true;
    sendHeartbeat(false);
    // After the send: the new read usually finds the reply already queued.
    restartRecv();
    startTimer();
}

void LinkProberSw::startTimer() {
    MUXLOGDEBUG(mPortName);
    // The interval is read anew for each cycle, so a changed value applies from the next wait and
    // leaves the running one alone.
    mDeadlineTimer.expires_from_now(boost::posix_time::milliseconds(getProbingInterval()));
    mDeadlineTimer.async_wait(strandHandler([this](const boost::system::error_code& ec) { handleTimeout(ec); }));
}

void LinkProberSw::handleTimeout(const boost::system::error_code& errorCode) {
    // Only a destroyed prober cancels this wait; a second cycle must not
    // start from it.
    if (errorCode == boost::asio::error::operation_aborted) {
        return;
    }
    MUXLOGTRACE("%s: server: %d, mRxSelfSeqNo: %d, mRxPeerSeqNo: %d, mTxSeqNo: %d", mPortName,
                mMuxPortConfig.getServerId(), mRxSelfSeqNo, mRxPeerSeqNo, mTxSeqNo);

    // The reporters compare against mTxSeqNo, so the interval just ended is judged before
    // probeCycle sends again.
    if (mReportHeartbeatReplyNotReceivedFn) {
        mReportHeartbeatReplyNotReceivedFn(HEARTBEAT_SELF);
    }

    // Counts elapsed intervals. The totals run on since the last reset: with an update interval of
    // 100, reports go out at 100, 200 and so on, and 3 misses followed by 2 more give 3 of 100,
    // then 5 of 200. Zero turns the reports off and must not reach the modulo.
    ++mIcmpPacketCount;
    uint32_t updateInterval = mMuxPortConfig.getPckLossCountUpdateInterval();
    if (updateInterval != 0 && mIcmpPacketCount % updateInterval == 0) {
        postPckLossRatioUpdate(mIcmpUnknownEventCount, mIcmpPacketCount);
    }
    probeCycle();
}

void LinkProberSw::suspendTxProbes(uint32_t suspendTime_msec) {
    postOnStrand([this, suspendTime_msec]() {
        MUXLOGWARNING("%s: suspend ICMP heartbeat probing", mPortName);
        // Setting a new expiry cancels the earlier wait, but its handler still runs. If a second
        // suspension raises the generation from 1 to 2, the handler holding 1 returns early and
        // cannot end the new suspension.
        uint64_t generation = ++mSuspendGeneration;
        mSuspendTimer.expires_from_now(boost::posix_time::milliseconds(suspendTime_msec));
        mSuspendTimer.async_wait(strandHandler(
            [this, generation](const boost::system::error_code& ec) { handleSuspendTimeout(ec, generation); }));
        mSuspendTx = true;
    });
}

void LinkProberSw::handleSuspendTimeout(const boost::system::error_code& errorCode, uint64_t generation) {
    if (generation != mSuspendGeneration) {
        return;
    }
    MUXLOGWARNING("%s: suspend timeout, resume ICMP heartbeat probing", mPortName);
    mSuspendTx = false;
    // A wait cancelled by resumeTxProbes arrives with an error: sending resumes, but no expiry
    // event is posted, since the suspension did not run out.
    if (!errorCode) {
        SuspendTimerExpiredEvent event;
        postEvent(event);
    }
}

void LinkProberSw::resumeTxProbes() {
    postOnStrand([this]() {
        MUXLOGWARNING("%s: resume ICMP heartbeat probing", mPortName);
        // The flag is not cleared here. Cancelling leaves the generation unchanged, so the aborted
        // handler passes its check and clears mSuspendTx.
        mSuspendTimer.cancel();
    });
}

void LinkProberSw::detectLink() {
    // The state counters are 8-bit, so more forced heartbeats than that can
    // never count; the configured value itself stays as stored.
    uint32_t count = std::min(mMuxPortConfig.getPositiveSignalCount(), MAX_FORCED_HEARTBEATS);
    // These heartbeats come on top of the regular cycle and leave its deadline timer alone.
    for (uint32_t i = 0; i < count; ++i) {
        postOnStrand([this]() { sendHeartbeat(true); });
    }
}

void LinkProberSw::resetIcmpPacketCounts() {
    postOnStrand([this]() {
        mIcmpUnknownEventCount = 0;
        mIcmpPacketCount = 0;
        // Zeros are sent at once, as the next regular report is a full update interval away.
        postPckLossRatioUpdate(0, 0);
    });
}

void LinkProberSw::shutdownTxProbes() {
    postOnStrand([this]() {
        MUXLOGWARNING("%s: shutdown ICMP heartbeat probing", mPortName);
        // Separate from mSuspendTx and without a timer: the end of a suspension does not lift a
        // shutdown, only restartTxProbes does.
        mShutdownTx = true;
    });
}

void LinkProberSw::restartTxProbes() {
    postOnStrand([this]() {
        MUXLOGWARNING("%s: restart ICMP heartbeat probing", mPortName);
        mShutdownTx = false;
    });
}

void LinkProberSw::decreaseProbeIntervalAfterSwitch(uint32_t switchTime_msec) {
    postOnStrand([this, switchTime_msec]() {
        MUXLOGDEBUG(mPortName);
        // Same scheme as for suspension: a later switchover makes the handler of the earlier one
        // outdated, so it cannot end the faster probing too soon.
        uint64_t generation = ++mSwitchoverGeneration;
        mSwitchoverTimer.expires_from_now(boost::posix_time::milliseconds(switchTime_msec));
        mSwitchoverTimer.async_wait(strandHandler(
            [this, generation](const boost::system::error_code& ec) { handleSwitchoverTimeout(ec, generation); }));
        mDecreaseProbingInterval = true;
    });
}

void LinkProberSw::revertProbeIntervalAfterSwitchComplete() {
    postOnStrand([this]() {
        MUXLOGDEBUG(mPortName);
        mSwitchoverTimer.cancel();
        // Cleared right away; the cancelled wait's handler clears it again but skips the warning,
        // because its error code is set.
        mDecreaseProbingInterval = false;
    });
}

void LinkProberSw::handleSwitchoverTimeout(const boost::system::error_code& errorCode, uint64_t generation) {
    if (generation != mSwitchoverGeneration) {
        return;
    }
    MUXLOGDEBUG(mPortName);
    mDecreaseProbingInterval = false;
    if (!errorCode) {
        MUXLOGWARNING("%s: link prober timeout on waiting for expected ICMP event after switchover is triggered ",
                      mPortName);
    }
}

void LinkProberSw::updateEthernetFrame() {
    // The source is read at the time of the call and copied into the queued work, so the rebuild
    // uses those values.
    FrameSource source = readFrameSource();
    postOnStrand([this, source]() { rebuildFrame(source); });
}

void LinkProberSw::handleIcmpPayload(size_t bytesTransferred, const uint8_t* icmpHeader, const uint8_t* payloadHeader) {
    bool sessionCookie = std::memcmp(payloadHeader, SESSION_COOKIE.data(), SESSION_COOKIE.size()) == 0;
    // The reserved field must be zero, and either the identifier or the cookie must match. For
    // server 5, identifier 5 passes without the cookie, while 7 needs it. The early exits also
    // call startRecv, or replies would go unread until the next cycle restarts reading.
    if (payloadReserved(payloadHeader) != 0 ||
        (icmpIdentifier(icmpHeader) != mMuxPortConfig.getServerId() && !sessionCookie)) {
        MUXLOGWARNING("Received invalid packet in software prober");
        startRecv();
        return;
    }
    MUXLOGTRACE("%s: Valid ICMP Packet from %s", mPortName, mBladeIpv4Address.to_string());

    std::string guid = getGuidStr(payloadHeader);
    // Any GUID other than our own counts as the peer's below, so 0x0 has to be dropped first.
    if (guid == "0x0") {
        MUXLOGWARNING("%s: Received 0x0 GUID", mPortName);
        startRecv();
        return;
    }

    bool isSelf = guid == mSelfGuidStr;
    if (isSelf) {
        // The reply is credited to the latest heartbeat sent, and this must precede the reporter.
        // With mTxSeqNo at 7, mRxSelfSeqNo becomes 7 and the end of the interval finds no self
        // reply missing.
        mRxSelfSeqNo = mTxSeqNo;
        if (mReportHeartbeatReplyReceivedFn) {
            mReportHeartbeatReplyReceivedFn(HEARTBEAT_SELF);
        }
    } else {
        mRxPeerSeqNo = mTxSeqNo;
        MUXLOGDEBUG("Peer Guid Detected %s", guid);
        mPeerGuidStr = guid;
        if (sessionCookie) {
            mPeerHeartbeatKind = 2;
        }
        registerPeerGuid(guid);
        if (mReportHeartbeatReplyReceivedFn) {
            mReportHeartbeatReplyReceivedFn(HEARTBEAT_PEER);
        }
    }

    handleTlvRecv(bytesTransferred, isSelf);
    startRecv();
}

void LinkProberSw::reportHeartbeatReplyReceivedActiveStandby(HeartbeatType) {
    // The type is ignored and self takes precedence: once a self reply is credited to the current
    // heartbeat, a peer reply to it posts the self event again.
    if (mRxSelfSeqNo == mTxSeqNo) {
        postEvent(LinkProberStateMachineBase::mIcmpSelfEvent);
    } else if (mRxPeerSeqNo == mTxSeqNo) {
        postEvent(LinkProberStateMachineBase::mIcmpPeerEvent);
    }
}

void LinkProberSw::reportHeartbeatReplyNotReceivedActiveStandby(HeartbeatType) {
    // A reply from either side is enough to avoid the unknown event and the loss count.
    if (mRxSelfSeqNo != mTxSeqNo && mRxPeerSeqNo != mTxSeqNo) {
        postEvent(LinkProberStateMachineBase::mIcmpUnknownEvent);
        ++mIcmpUnknownEventCount;
    }
}

void LinkProberSw::reportHeartbeatReplyReceivedActiveActive(HeartbeatType heartbeatType) {
    // The type matters here: without it, a peer reply arriving after a self reply to the same
    // heartbeat would be reported as self.
    if (heartbeatType == HEARTBEAT_SELF && mRxSelfSeqNo == mTxSeqNo) {
        postEvent(LinkProberStateMachineBase::mIcmpSelfEvent);
    } else if (heartbeatType == HEARTBEAT_PEER && mRxPeerSeqNo == mTxSeqNo) {
        postEvent(LinkProberStateMachineBase::mIcmpPeerActiveEvent);
    }
}

void LinkProberSw::reportHeartbeatReplyNotReceivedActiveActive(HeartbeatType) {
    // Both events can come from one interval, but only a missing self reply counts as loss.
    if (mRxSelfSeqNo != mTxSeqNo) {
        postEvent(LinkProberStateMachineBase::mIcmpUnknownEvent);
        ++mIcmpUnknownEventCount;
    }
    if (mRxPeerSeqNo != mTxSeqNo) {
        postEvent(LinkProberStateMachineBase::mIcmpPeerUnknownEvent);
    }
}

}  // namespace link_prober
