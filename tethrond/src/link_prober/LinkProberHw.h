// Hardware prober of an active-active port: the switch sends this ToR's
// heartbeats in a "NORMAL" ICMP echo session and watches the peer ToR's in
// an "RX" session; the prober requests both through the port's database
// interface and turns the session states the switch publishes into events.
// Its raw socket still reads the replies, to learn the peer's GUID and to
// follow a peer that sends software heartbeats.
//
// Threading: as for the base, the operations the link manager calls on the
// port strand post their work onto mStrand, each keeping its order of
// effects; the timers and the socket complete there too.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <boost/asio/deadline_timer.hpp>

#include "link_prober/LinkProberBase.h"

namespace mux {
class MuxPort;
}

namespace link_prober {

// Session types, states and the cookie the switch's sessions carry.
extern const std::string SESSION_TYPE_NORMAL;
extern const std::string SESSION_TYPE_RX;
extern const std::string SESSION_STATE_UP;
extern const std::string SESSION_STATE_DOWN;
extern const std::string SESSION_COOKIE_TEXT;

class LinkProberHw : public LinkProberBase {
public:
    // Binds the active-active reporters; opens and requests nothing.
    LinkProberHw(common::MuxPortConfig& muxPortConfig, boost::asio::io_service& ioService,
                 LinkProberStateMachineBase* linkProberStateMachinePtr, mux::MuxPort* muxPortPtr);
    // Leaves the sessions in place: a restarted prober replaces them.
    ~LinkProberHw() override = default;

    // Opens the socket (set-up failures are thrown to the caller), deletes
    // the port's sessions of other GUIDs and requests "NORMAL".
    void initialize() override;
    void startProbing() override;
    void suspendTxProbes(uint32_t suspendTime_msec) override;
    void resumeTxProbes() override;
    void handleStateDbStateUpdate(const std::string& state, const std::string& sessionType) override;
    void shutdownTxProbes() override;
    void restartTxProbes() override;
    void handleIcmpPayload(size_t bytesTransferred, const uint8_t* icmpHeader, const uint8_t* payloadHeader) override;
    void updateEthernetFrame() override;

    void reportHeartbeatReplyReceivedActiveActive(HeartbeatType heartbeatType);
    void reportHeartbeatReplyNotReceivedActiveActive(HeartbeatType heartbeatType);

    // "default:<port>:<guid>:<type>", any type other than "NORMAL" as "RX".
    static std::string sessionKey(const std::string& portName, const std::string& guid, const std::string& sessionType);

private:
    // Session requests, on mStrand.
    void createIcmpEchoSession(const std::string& sessionType, const std::string& guid);
    void deleteIcmpEchoSession(const std::string& sessionType, const std::string& guid);

    // startProbing's work, on mStrand.
    void handleStartProbing();

    void handleIcmpHwPayload(const uint8_t* icmpHeader, const uint8_t* payloadHeader);
    void handleIcmpSwPayload(size_t bytesTransferred, const uint8_t* icmpHeader, const uint8_t* payloadHeader);

    // Probe timer of a peer that sends software heartbeats.
    void startTimer();
    void handleTimeout(const boost::system::error_code& errorCode, uint64_t generation);

    // Confirmation of an "Up".
    void startPositiveProbingTimer(const std::string& sessionType);
    void cancelPositiveProbingTimer(const std::string& sessionType);
    void handlePositiveProbingTimeout(const std::string& sessionType, const boost::system::error_code& errorCode,
                                      uint64_t generation);

    void handleSuspendTimeout(const boost::system::error_code& errorCode, uint64_t generation);

    mux::MuxPort* mMuxPortPtr;
    boost::asio::deadline_timer mHwSuspendTimer;
    boost::asio::deadline_timer mPositiveProbingTimer;
    boost::asio::deadline_timer mPositiveProbingPeerTimer;

    // Port values the sessions are built from, as the strand last took them.
    FrameSource mSessionSource;
    // GUIDs of this port's "NORMAL" sessions of an earlier run, deleted by
    // initialize: their replies are no peer's heartbeats.
    std::set<std::string> mEarlierSelfGuids;

    // Every start and cancel of a wait moves its generation on; a completion
    // of an older generation (a replaced or cancelled wait whose completion
    // was already queued) does nothing.
    uint64_t mSuspendGeneration = 0;
    uint64_t mPositiveGeneration = 0;
    uint64_t mPositivePeerGeneration = 0;
    uint64_t mProbeGeneration = 0;
};

}  // namespace link_prober
