// Software heartbeat prober: sends the heartbeat itself once per probe
// interval, tells each valid echo reply apart as its own or the peer ToR's
// by GUID, and reports every reply at once and every interval's end through
// the two report callbacks it binds for the port's cable type. All its work
// runs on the prober's strand; the operations below only post it there.
#pragma once

#include <cstdint>

#include "link_prober/LinkProberBase.h"

namespace link_prober {

// Forced heartbeats one detectLink sends at most.
constexpr uint32_t MAX_FORCED_HEARTBEATS = 255;

class LinkProberSw : public LinkProberBase {
public:
    // Binds the reporters for the port's cable type.
    LinkProberSw(common::MuxPortConfig& muxPortConfig, boost::asio::io_service& ioService,
                 LinkProberStateMachineBase* linkProberStateMachinePtr);
    ~LinkProberSw() override = default;

    // Opens the socket; set-up failures are thrown to the caller.
    void initialize() override;
    // Starts the probe cycle. Throws boost::system::system_error ("cancel")
    // when the socket is not open.
    void startProbing() override;
    void suspendTxProbes(uint32_t suspendTime_msec) override;
    void resumeTxProbes() override;
    void detectLink() override;
    void resetIcmpPacketCounts() override;
    void shutdownTxProbes() override;
    void restartTxProbes() override;
    void decreaseProbeIntervalAfterSwitch(uint32_t switchTime_msec) override;
    void revertProbeIntervalAfterSwitchComplete() override;
    void handleIcmpPayload(size_t bytesTransferred, const uint8_t* icmpHeader, const uint8_t* payloadHeader) override;
    void updateEthernetFrame() override;

    // Reporters; the constructor binds two of them by cable type.
    void reportHeartbeatReplyReceivedActiveStandby(HeartbeatType heartbeatType);
    void reportHeartbeatReplyNotReceivedActiveStandby(HeartbeatType heartbeatType);
    void reportHeartbeatReplyReceivedActiveActive(HeartbeatType heartbeatType);
    void reportHeartbeatReplyNotReceivedActiveActive(HeartbeatType heartbeatType);

private:
    // One probe interval begins: send, restart the read, arm the timer.
    void probeCycle();
    void startTimer();
    void handleTimeout(const boost::system::error_code& errorCode);
    void handleSuspendTimeout(const boost::system::error_code& errorCode, uint64_t generation);
    void handleSwitchoverTimeout(const boost::system::error_code& errorCode, uint64_t generation);

    // A renewal replaces the running wait; the replaced wait's completion
    // carries an older generation and leaves the renewed flag alone.
    uint64_t mSuspendGeneration = 0;
    uint64_t mSwitchoverGeneration = 0;
};

}  // namespace link_prober
