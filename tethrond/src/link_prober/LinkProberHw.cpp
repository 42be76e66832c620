/*
 * Keeps a port's ICMP echo sessions requested from the switch and turns their published states,
 * together with the reply frames read from the raw socket, into link state events. Public
 * operations post their work onto the strand, where the suspend and shutdown flags decide whether
 * the port's own "NORMAL" session is requested. A published "Up" must outlast a confirmation timer
 * before it becomes an event, while a "Down" is reported at once. Received frames are sorted by
 * cookie, and mPeerHeartbeatKind records how the peer is followed: 2 through an "RX" session on
 * the switch, 1 through software heartbeats and the probe timer.
 */
#include "link_prober/LinkProberHw.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "DbInterface.h"
#include "MuxPort.h"
#include "common/MuxLogger.h"

namespace link_prober {

const std::string SESSION_TYPE_NORMAL = "NORMAL";
const std::string SESSION_TYPE_RX = "RX";
// The published state is compared with these texts exactly, case included: "up" would be logged as
// an invalid state and start no timer.
const std::string SESSION_STATE_UP = "Up";
const std::string SESSION_STATE_DOWN = "Down";
const std::string SESSION_COOKIE_TEXT = "0x58767e7a";

namespace {

const char* const SESSION_KEY_PREFIX = "default";
const char* const SESSION_KEY_SEPARATOR = ":";

// Six two-digit groups and five colons make 17 characters, so the 18-byte buffer just holds the
// text and its terminating null.
std::string macText(const common::MacAddress& mac) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

const char* flagText(bool flag) { return flag ? "true" : "false"; }

}  // namespace

LinkProberHw::LinkProberHw(common::MuxPortConfig& muxPortConfig, boost::asio::io_service& ioService,
                           LinkProberStateMachineBase* linkProberStateMachinePtr, mux::MuxPort* muxPortPtr)
    : LinkProberBase(muxPortConfig, ioService, linkProberStateMachinePtr),
      mMuxPortPtr(muxPortPtr),
      mHwSuspendTimer(ioService),
      mPositiveProbingTimer(ioService),
      mPositiveProbingPeerTimer(ioService) {
    // Both callbacks capture this, so they must not be called once the prober is gone. The
    // software heartbeat path and the probe timeout call them after checking that they are set.
    mReportHeartbeatReplyReceivedFn = [this](HeartbeatType t) { reportHeartbeatReplyReceivedActiveActive(t); };
    mReportHeartbeatReplyNotReceivedFn = [this](HeartbeatType t) { reportHeartbeatReplyNotReceivedActiveActive(t); };
}

std::string LinkProberHw::sessionKey(const std::string& portName, const std::string& guid,
                                     const std::string& sessionType) {
    // Creation and deletion both build their key here, so a session can be deleted knowing just
    // its port, GUID and type. For example, port "Ethernet4", GUID "0xab" and type "RX" give
    // "default:Ethernet4:0xab:RX".
    const std::string& type = sessionType == SESSION_TYPE_NORMAL ? SESSION_TYPE_NORMAL : SESSION_TYPE_RX;
    return std::string(SESSION_KEY_PREFIX) + SESSION_KEY_SEPARATOR + portName + SESSION_KEY_SEPARATOR + guid +
           SESSION_KEY_SEPARATOR + type;
}

// Takes the blade's address and MAC from mSessionSource, so that must be filled before the first
// call. The suspend and shutdown flags are not looked at here; callers requesting the "NORMAL"
// session test them first.
void LinkProberHw::createIcmpEchoSession(const std::string& sessionType, const std::string& guid) {
    MUXLOGDEBUG("%s: Creating the Icmp session of type %s with guid {%s}", mPortName, sessionType, guid);
    const uint32_t interval = mMuxPortConfig.getTimeoutIpv4_msec();
    const common::MacAddress srcMac =
        mMuxPortConfig.getSrcMacIsTorMac() ? mMuxPortConfig.getTorMacAddress() : mMuxPortConfig.getVlanMacAddress();
    auto entries = std::make_unique<std::vector<vobs::FieldValueTuple>>();
    entries->emplace_back("tx_interval", std::to_string(interval));
    // The receive interval spans as many transmit intervals as heartbeats may be missed: with an
    // interval of 100 and a negative count of 3 it is 300.
    entries->emplace_back("rx_interval",
                          std::to_string(common::saturatingProduct(mMuxPortConfig.getNegativeSignalCount(), interval)));
    entries->emplace_back("session_guid", guid);
    entries->emplace_back("session_cookie", SESSION_COOKIE_TEXT);
    entries->emplace_back("src_ip", mMuxPortConfig.getLoopbackIpv4Address().to_string());
    entries->emplace_back("dst_ip", mSessionSource.bladeIpv4.to_string());
    entries->emplace_back("src_mac", macText(srcMac));
    entries->emplace_back("dst_mac", macText(mSessionSource.bladeMac));
    mMuxPortPtr->getDbInterfacePtr()->createIcmpEchoSession(sessionKey(mPortName, guid, sessionType),
                                                            std::move(entries));
}

void LinkProberHw::deleteIcmpEchoSession(const std::string& sessionType, const std::string& guid) {
    MUXLOGWARNING("%s: Deleting the Icmp session of type %s with guid {%s} ", mPortName, sessionType, guid);
    mMuxPortPtr->getDbInterfacePtr()->deleteIcmpEchoSession(sessionKey(mPortName, guid, sessionType));
}

// Runs partly on the caller's thread and partly on the strand: the port values, the deletes and
// the socket set-up are done before returning, while the members the strand uses are written in
// the posted part.
void LinkProberHw::initialize() {
    FrameSource source = readFrameSource();
    // The switch may still run the sessions of this port's earlier prober.
    // Their GUIDs are known before the first frame is handed on: until the
    // switch has taken the deletes, the replies to the earlier "NORMAL"
    // session would look like a peer's heartbeats.
    std::set<std::string> earlier =
        mMuxPortPtr->getDbInterfacePtr()->deleteIcmpEchoSessionsOfOtherGuids(mPortName, mSelfGuidStr);
    // Throws when the socket cannot be set up. The work below is then not posted, so no "NORMAL"
    // session is requested, but the deletes above have already been asked for.
    startInitRecv();
    postOnStrand([this, source, earlier = std::move(earlier)]() {
        // Must precede the request below, which reads it. A startProbing called after initialize
        // queues behind this work, so the earlier GUIDs are also in place before frames reach
        // handleIcmpHwPayload.
        mSessionSource = source;
        mEarlierSelfGuids.insert(earlier.begin(), earlier.end());
        if (!mSuspendTx && !mShutdownTx) {
            createIcmpEchoSession(SESSION_TYPE_NORMAL, mSelfGuidStr);
        }
    });
}

void LinkProberHw::startProbing() {
    postOnStrand([this]() { handleStartProbing(); });
}

void LinkProberHw::handleStartProbing() {
    // From now on every frame read is handed on, the first one included.
    mProbeCycleStarted = true;
    // A suspended or shut down prober requests no session of its own but still goes on to read, so
    // the peer can be followed meanwhile.
    if (!mSuspendTx && !mShutdownTx) {
        createIcmpEchoSession(SESSION_TYPE_NORMAL, mSelfGuidStr);
    }
    // The initial read may still be pending, or may have ended with a frame that was not handed on
    // and started no successor. restartRecv deals with both cases.
    restartRecv();
}

// Stops the port's own heartbeats for the given time. The "RX" session is left in place, but while
// mSuspendTx is set handleStateDbStateUpdate ignores the states of both sessions, including a
// "Down" that follows from this delete.
void LinkProberHw::suspendTxProbes(uint32_t suspendTime_msec) {
    postOnStrand([this, suspendTime_msec]() {
        deleteIcmpEchoSession(SESSION_TYPE_NORMAL, mSelfGuidStr);
        // Clears a cancellation left by an earlier resume, which would otherwise make an aborted
        // wait of this suspension count as resumed.
        mCancelSuspend = false;
        mSuspendTx = true;
        MUXLOGWARNING("%s: suspend ICMP heartbeat probing", mPortName);
        // Setting a new expiry aborts the previous wait, whose completion still runs. With
        // generations 1 and then 2, the completion carrying 1 is dropped and the suspension lasts
        // until the second wait ends.
        uint64_t generation = ++mSuspendGeneration;
        mHwSuspendTimer.expires_from_now(boost::posix_time::milliseconds(suspendTime_msec));
        mHwSuspendTimer.async_wait(strandHandler(
            [this, generation](const boost::system::error_code& ec) { handleSuspendTimeout(ec, generation); }));
    });
}

void LinkProberHw::handleSuspendTimeout(const boost::system::error_code& errorCode, uint64_t generation) {
    // A renewed suspension replaced this wait; the renewal's own wait ends it.
    if (generation != mSuspendGeneration) {
        return;
    }
    MUXLOGWARNING("%s: suspend timeout, resume ICMP heartbeat probing", mPortName);
    mSuspendTx = false;
    // An expired wait completes without an error, and one cancelled by resumeTxProbes with an
    // error but with mCancelSuspend set; both post the event. An aborted wait without that flag
    // just clears the suspension.
    if (!errorCode || mCancelSuspend) {
        SuspendTimerExpiredEvent event;
        postEvent(event);
    }
    mCancelSuspend = false;
}

void LinkProberHw::resumeTxProbes() {
    postOnStrand([this]() {
        // Cancelling only queues the aborted completion, which runs on the strand after this
        // handler, so mCancelSuspend is seen there although it is set later. If the wait had
        // already expired, its queued completion posts the event without needing the flag.
        mHwSuspendTimer.cancel();
        MUXLOGWARNING("%s: Resume ICMP Probing", mPortName);
        mCancelSuspend = true;
        handleStartProbing();
    });
}

// Unlike a suspension this has no timer: mShutdownTx stays set until restartTxProbes clears it,
// and the end of a suspension does not touch it.
void LinkProberHw::shutdownTxProbes() {
    postOnStrand([this]() {
        MUXLOGWARNING("%s: Shutdown ICMP Probing", mPortName);
        deleteIcmpEchoSession(SESSION_TYPE_NORMAL, mSelfGuidStr);
        mShutdownTx = true;
    });
}

void LinkProberHw::restartTxProbes() {
    postOnStrand([this]() {
        MUXLOGWARNING("Restart ICMP Probing");
        deleteIcmpEchoSession(SESSION_TYPE_NORMAL, mSelfGuidStr);
        // Has to be cleared before handleStartProbing, which tests it. A suspension still running
        // keeps the session from being requested even so.
        mShutdownTx = false;
        handleStartProbing();
    });
}

// The key holds neither addresses nor MACs, so the changed session has the same key as the old
// one. It is therefore deleted first and then requested again with the new values.
void LinkProberHw::updateEthernetFrame() {
    FrameSource source = readFrameSource();
    postOnStrand([this, source]() {
        // Stored even while suspended or shut down, so that the next request uses the new blade
        // address and MAC.
        mSessionSource = source;
        deleteIcmpEchoSession(SESSION_TYPE_NORMAL, mSelfGuidStr);
        if (!mSuspendTx && !mShutdownTx) {
            createIcmpEchoSession(SESSION_TYPE_NORMAL, mSelfGuidStr);
        }
        rebuildFrame(source);
    });
}

// Both texts are captured by value because the work runs after the caller's strings may be gone. A
// session type that is neither "NORMAL" nor "RX" is ignored without a log line.
void LinkProberHw::handleStateDbStateUpdate(const std::string& state, const std::string& sessionType) {
    postOnStrand([this, state, sessionType]() {
        MUXLOGWARNING("%s: Recieved New state %s for icmp_Echo mSuspendTx = %s and mShutdownTx = %s ", mPortName, state,
                      flagText(mSuspendTx), flagText(mShutdownTx));
        if (mSuspendTx || mShutdownTx) {
            MUXLOGWARNING("%s: Recieved State Update %s Even when we are in suspend or shutdown  ", mPortName, state);
            return;
        }
        if (sessionType == SESSION_TYPE_NORMAL) {
            if (state == SESSION_STATE_UP) {
                startPositiveProbingTimer(SESSION_TYPE_NORMAL);
            } else if (state == SESSION_STATE_DOWN) {
                // Stops a pending confirmation first, so an "Up" followed by a quick "Down" yields
                // the unknown event and no late active one.
                cancelPositiveProbingTimer(SESSION_TYPE_NORMAL);
                postEvent(LinkProberStateMachineBase::mIcmpHwUnknownEvent);
            } else {
                MUXLOGWARNING("%s: not a valid state %s for Link Prober", mPortName, state);
            }
        } else if (sessionType == SESSION_TYPE_RX) {
            if (state == SESSION_STATE_UP) {
                startPositiveProbingTimer(SESSION_TYPE_RX);
            } else if (state == SESSION_STATE_DOWN) {
                cancelPositiveProbingTimer(SESSION_TYPE_RX);
                postEvent(LinkProberStateMachineBase::mIcmpHwPeerUnknownEvent);
            } else {
                MUXLOGWARNING("%s: not a valid peer state %s for Link Prober ", mPortName, state);
            }
        }
    });
}

// Each session type has its own timer and generation, so confirming the peer does not disturb the
// confirmation of this ToR's own session.
void LinkProberHw::startPositiveProbingTimer(const std::string& sessionType) {
    MUXLOGDEBUG("%s: Postive Probing Timer Started, session type-%s", mPortName, sessionType);
    const bool self = sessionType == SESSION_TYPE_NORMAL;
    if (!self && sessionType != SESSION_TYPE_RX) {
        return;
    }
    auto& timer = self ? mPositiveProbingTimer : mPositiveProbingPeerTimer;
    const uint64_t generation = self ? ++mPositiveGeneration : ++mPositivePeerGeneration;
    // An "Up" must hold for the positive count of probing intervals: 100 ms with a count of 3
    // gives a wait of 300 ms.
    const uint32_t confirm = common::saturatingProduct(getProbingInterval(), mMuxPortConfig.getPositiveSignalCount());
    // Setting the expiry abandons a pending wait: a repeated "Up" restarts
    // the confirmation time.
    timer.expires_from_now(boost::posix_time::milliseconds(confirm));
    timer.async_wait(strandHandler(
        [this, type = self ? SESSION_TYPE_NORMAL : SESSION_TYPE_RX, generation](const boost::system::error_code& ec) {
            handlePositiveProbingTimeout(type, ec, generation);
        }));
}

// Any type other than "NORMAL" acts on the peer's timer here, whereas startPositiveProbingTimer
// ignores types it does not know.
void LinkProberHw::cancelPositiveProbingTimer(const std::string& sessionType) {
    if (sessionType == SESSION_TYPE_NORMAL) {
        ++mPositiveGeneration;
        mPositiveProbingTimer.cancel();
    } else {
        ++mPositivePeerGeneration;
        mPositiveProbingPeerTimer.cancel();
    }
}

// An "Up" starts generation 1 and a "Down" moves it to 2; if the wait had already expired by then,
// its completion arrives without an error but with generation 1, and is dropped here.
void LinkProberHw::handlePositiveProbingTimeout(const std::string& sessionType,
                                                const boost::system::error_code& errorCode, uint64_t generation) {
    const bool self = sessionType == SESSION_TYPE_NORMAL;
    if (errorCode || generation != (self ? mPositiveGeneration : mPositivePeerGeneration)) {
        return;
    }
    MUXLOGWARNING("%s: Postive Probing Timer Expired, session type-%s", mPortName, sessionType);
    if (self) {
        postEvent(LinkProberStateMachineBase::mIcmpHwSelfEvent);
    } else {
        postEvent(LinkProberStateMachineBase::mIcmpHwPeerActiveEvent);
    }
}

// Relies on handleRecv having checked the frame, since both comparisons read the payload without
// looking at its length. The software handler starts the next read itself on each of its paths;
// for session frames and unknown cookies it is started here, as otherwise reception would stop.
void LinkProberHw::handleIcmpPayload(size_t bytesTransferred, const uint8_t* icmpHeader, const uint8_t* payloadHeader) {
    if (std::memcmp(payloadHeader, SESSION_COOKIE.data(), SESSION_COOKIE.size()) == 0) {
        handleIcmpHwPayload(icmpHeader, payloadHeader);
    } else if (std::memcmp(payloadHeader, HEARTBEAT_COOKIE.data(), HEARTBEAT_COOKIE.size()) == 0) {
        handleIcmpSwPayload(bytesTransferred, icmpHeader, payloadHeader);
        return;
    }
    startRecv();
}

// Session frames carry identifier 0, while software heartbeats carry the server ID. This handler
// starts no read and just returns on a frame it rejects.
void LinkProberHw::handleIcmpHwPayload(const uint8_t* icmpHeader, const uint8_t* payloadHeader) {
    if (payloadReserved(payloadHeader) != 0 || icmpIdentifier(icmpHeader) != 0) {
        MUXLOGWARNING("%s: Received invalid packet with hwcookie", mPortName);
        return;
    }
    MUXLOGTRACE("%s: Valid ICMP Packet from %s", mPortName, mBladeIpv4Address.to_string());
    std::string guid = getGuidStr(payloadHeader);
    if (guid == "0x0") {
        MUXLOGWARNING("%s: Received 0x0 GUID", mPortName);
        return;
    }
    // The reply to this ToR's own session needs no action: the switch watches that session and its
    // state arrives through handleStateDbStateUpdate.
    if (guid == mSelfGuidStr) {
        return;
    }
    if (mEarlierSelfGuids.count(guid) != 0) {
        MUXLOGDEBUG("%s: reply to the session %s of an earlier prober", mPortName, guid);
        return;
    }
    // Requested once per peer GUID: the switch keeps the session without
    // being asked again at every heartbeat.
    if (mPeerHeartbeatKind == 2 && guid == mPeerGuidStr) {
        return;
    }
    // Reached for a new GUID, and also for the known GUID of a peer that has just moved from
    // software to hardware heartbeats and so has no "RX" session yet.
    MUXLOGWARNING("%s: Peer Guid Detected %s", mPortName, guid);
    if (mPeerHeartbeatKind == 2 && !mPeerGuidStr.empty()) {
        // Must run before mPeerGuidStr is overwritten below, as the old GUID is part of the key of
        // the session to delete.
        deleteIcmpEchoSession(SESSION_TYPE_RX, mPeerGuidStr);
        cancelPositiveProbingTimer(SESSION_TYPE_RX);
        postEvent(LinkProberStateMachineBase::mIcmpPeerUnknownEvent);
    }
    registerPeerGuid(guid);
    mPeerHeartbeatKind = 2;
    mPeerGuidStr = guid;
    // Requested even while this ToR's own probing is suspended or shut down, because those flags
    // concern the "NORMAL" session.
    createIcmpEchoSession(SESSION_TYPE_RX, mPeerGuidStr);
}

// handleIcmpPayload returns right after this call, so each path here, rejections included, has to
// start the next read.
void LinkProberHw::handleIcmpSwPayload(size_t bytesTransferred, const uint8_t* icmpHeader,
                                       const uint8_t* payloadHeader) {
    if (payloadReserved(payloadHeader) != 0 || icmpIdentifier(icmpHeader) != mMuxPortConfig.getServerId()) {
        MUXLOGWARNING("%s: Received invalid packet with swcookie", mPortName);
        startRecv();
        return;
    }
    MUXLOGTRACE("%s: Valid ICMP Packet from %s", mPortName, mBladeIpv4Address.to_string());
    std::string guid = getGuidStr(payloadHeader);
    if (guid == "0x0") {
        MUXLOGWARNING("%s: Received 0x0 GUID from", mPortName);
        startRecv();
        return;
    }
    if (guid == mSelfGuidStr) {
        startRecv();
        return;
    }

    const uint8_t* rx = mRxBuffer->data();
    // The order matters: the length field is read only once the frame is known to hold a plain
    // heartbeat. A frame of exactly PLAIN_FRAME_SIZE bytes whose first TLV claims a length of 1 is
    // one byte short and counts as having no command.
    const bool noCommandTlv = bytesTransferred < frame::PLAIN_FRAME_SIZE ||
                              bytesTransferred < frame::PLAIN_FRAME_SIZE + readBe16(rx + frame::TLV + 1) ||
                              rx[frame::TLV] == TLV_SENTINEL;
    // A software frame that does carry a command is not taken as a return to software heartbeats,
    // so a peer watched by the switch can send commands and keep its "RX" session.
    if (noCommandTlv && mPeerHeartbeatKind == 2) {
        // The peer went back to software heartbeats.
        deleteIcmpEchoSession(SESSION_TYPE_RX, mPeerGuidStr);
        // Follows the delete, whose key is built from the peer's GUID.
        releasePeerGuid();
        cancelPositiveProbingTimer(SESSION_TYPE_RX);
        postEvent(LinkProberStateMachineBase::mIcmpHwPeerUnknownEvent);
        mPeerHeartbeatKind = 1;
    }

    if (guid == mPeerGuidStr) {
        if (mReportHeartbeatReplyReceivedFn) {
            mReportHeartbeatReplyReceivedFn(HEARTBEAT_PEER);
        }
        // Has to come before startRecv, since the TLVs are read from mRxBuffer and the next read
        // fills that same buffer. The heartbeat is reported first, so its event is posted ahead of
        // that of a command.
        handleTlvRecv(bytesTransferred, false);
        startRecv();
        return;
    }

    // The first frame of a new peer reports the peer as unknown, and its TLVs are not processed.
    // From the next frame on the GUID matches and the branch above reports it as active.
    registerPeerGuid(guid);
    mPeerGuidStr = guid;
    cancelPositiveProbingTimer(SESSION_TYPE_RX);
    // Drops the wait of the previous peer, so that the new one gets a full probing interval from
    // startTimer below.
    ++mProbeGeneration;
    mDeadlineTimer.cancel();
    postEvent(LinkProberStateMachineBase::mIcmpPeerUnknownEvent);
    startRecv();
    startTimer();
}

void LinkProberHw::startTimer() {
    MUXLOGDEBUG(mPortName);
    const uint64_t generation = ++mProbeGeneration;
    mDeadlineTimer.expires_from_now(boost::posix_time::milliseconds(getProbingInterval()));
    mDeadlineTimer.async_wait(
        strandHandler([this, generation](const boost::system::error_code& ec) { handleTimeout(ec, generation); }));
}

// Starts its own successor, so the cycle runs on until a wait is aborted or replaced. The early
// return leaves the timer alone, which keeps an old completion from running a second cycle beside
// the new one.
void LinkProberHw::handleTimeout(const boost::system::error_code& errorCode, uint64_t generation) {
    if (errorCode || generation != mProbeGeneration) {
        return;
    }
    MUXLOGTRACE("%s: server: %d", mPortName, mMuxPortConfig.getServerId());
    // For a peer watched by the switch the timer keeps running but reports nothing, as its session
    // states tell whether it is alive.
    if (mPeerHeartbeatKind == 1) {
        // A fresh read, as the software prober's cycle starts one.
        restartRecv();
        if (mReportHeartbeatReplyNotReceivedFn) {
            mReportHeartbeatReplyNotReceivedFn(HEARTBEAT_PEER);
        }
        ++mIcmpPacketCount;
        const uint32_t updateInterval = mMuxPortConfig.getPckLossCountUpdateInterval();
        // With an update interval of 300 the ratio is posted at packet 300, 600 and so on. An
        // interval of 0 turns the update off and must not reach the modulo, which would divide by
        // zero.
        if (updateInterval != 0 && mIcmpPacketCount % updateInterval == 0) {
            postPckLossRatioUpdate(mIcmpUnknownEventCount, mIcmpPacketCount);
        }
    }
    // Does nothing if a read is already pending; otherwise it revives reception after a read that
    // ended with an error.
    startRecv();
    startTimer();
}

// Just the peer's heartbeats become events here. This ToR's own state comes from its "NORMAL"
// session, so a report for HEARTBEAT_SELF is logged and dropped.
void LinkProberHw::reportHeartbeatReplyReceivedActiveActive(HeartbeatType heartbeatType) {
    if (heartbeatType == HEARTBEAT_PEER) {
        postEvent(LinkProberStateMachineBase::mIcmpPeerActiveEvent);
    } else if (heartbeatType == HEARTBEAT_SELF) {
        MUXLOGWARNING("Invalid NORMAL hardware session packet recieved, check the cookie!");
    }
}

// The heartbeat type is ignored: a missing reply is reported as the peer being unknown whichever
// type is passed.
void LinkProberHw::reportHeartbeatReplyNotReceivedActiveActive(HeartbeatType) {
    postEvent(LinkProberStateMachineBase::mIcmpPeerUnknownEvent);
}

}  // namespace link_prober
