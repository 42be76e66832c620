// Base of the heartbeat probers of a MUX port: the raw packet socket with
// its kernel filter, the heartbeat frame, sequence numbers, the prober's
// GUID, three timers and the prober's own strand.
//
// Threading: the link manager calls the virtual operations from the port
// strand; everything that touches the prober's state runs on mStrand, so
// those operations post their work there (initialize, which must report
// set-up failures to its caller, runs at once and is called before any
// other operation). Handlers hold a weak reference: a prober must be owned
// by a std::shared_ptr, and work that completes after its destruction is
// dropped.
//
// Values of the port configuration that the frame and the filter use are
// read on the caller's thread (initialize, updateEthernetFrame) and handed
// to mStrand as a copy.
//
// Reception: at most one read is outstanding at any time (mReadPending).
// Every completion is handled once, from the one receive buffer, before
// the next read may start; a probe cycle that cancels the read starts the
// new one from the cancelled read's completion.
//
// The members are spread over one file per concern:
//   LinkProberBase.cpp     construction, default operations, posts
//   LinkProberGuid.cpp     the GUID and the process-wide GUID registry
//   LinkProberSocket.cpp   raw socket and kernel filter set-up
//   LinkProberFrame.cpp    heartbeat frame building and sending
//   LinkProberReceive.cpp  reads, the server MAC, TLV reception
#pragma once

#include <linux/filter.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/function.hpp>
#include <boost/system/error_code.hpp>
#include <boost/uuid/uuid.hpp>

#include "common/MuxConfig.h"
#include "common/MuxPortConfig.h"
#include "link_prober/IcmpPayload.h"
#include "link_prober/LinkProberStateMachineBase.h"

namespace link_prober {

constexpr size_t ICMP_FILTER_LENGTH = 13;
// Passes IPv4 ICMP echo replies from the blade address (instruction 3's
// constant, host byte order) that are not a later fragment.
extern const std::array<sock_filter, ICMP_FILTER_LENGTH> ICMP_FILTER_TEMPLATE;
constexpr size_t ICMP_FILTER_ADDRESS_INSTRUCTION = 3;

class LinkProberBase : public std::enable_shared_from_this<LinkProberBase> {
public:
    using ReportFn = boost::function<void(HeartbeatType)>;

    LinkProberBase(common::MuxPortConfig& muxPortConfig, boost::asio::io_service& ioService,
                   LinkProberStateMachineBase* linkProberStateMachinePtr);
    virtual ~LinkProberBase();

    LinkProberBase(const LinkProberBase&) = delete;
    LinkProberBase& operator=(const LinkProberBase&) = delete;

    virtual void initialize();
    virtual void startProbing();
    virtual void suspendTxProbes(uint32_t suspendTime_msec);
    virtual void resumeTxProbes();
    virtual void detectLink();
    virtual void resetIcmpPacketCounts();
    virtual void handleStateDbStateUpdate(const std::string& state, const std::string& sessionType);
    virtual void shutdownTxProbes();
    virtual void restartTxProbes();
    virtual void decreaseProbeIntervalAfterSwitch(uint32_t switchTime_msec);
    virtual void revertProbeIntervalAfterSwitchComplete();
    virtual void handleIcmpPayload(size_t bytesTransferred, const uint8_t* icmpHeader, const uint8_t* payloadHeader);
    virtual void updateEthernetFrame();
    virtual void sendHeartbeatIfPeerSoftware();
    virtual void sendPeerMuxProbeCommand();
    virtual void sendPeerSwitchActiveCommand();

    // The software prober binds its reporters for the port's cable type when
    // it is built; these override them. An empty function reports nothing.
    void setReportHeartbeatReplyReceivedFn(ReportFn fn) { mReportHeartbeatReplyReceivedFn = std::move(fn); }
    void setReportHeartbeatReplyNotReceivedFn(ReportFn fn) { mReportHeartbeatReplyNotReceivedFn = std::move(fn); }

    // Read on mStrand (or once nothing else runs on the prober).
    const std::string& getSelfGuidStr() const { return mSelfGuidStr; }
    const boost::uuids::uuid& getSelfGuid() const { return mSelfGuid; }
    const std::string& getPeerGuidStr() const { return mPeerGuidStr; }
    int getPeerHeartbeatKind() const { return mPeerHeartbeatKind; }
    uint16_t getTxSeqNo() const { return mTxSeqNo; }
    uint16_t getRxSelfSeqNo() const { return mRxSelfSeqNo; }
    uint16_t getRxPeerSeqNo() const { return mRxPeerSeqNo; }
    uint64_t getIcmpUnknownEventCount() const { return mIcmpUnknownEventCount; }
    uint64_t getIcmpPacketCount() const { return mIcmpPacketCount; }
    bool isSuspendTx() const { return mSuspendTx; }
    bool isShutdownTx() const { return mShutdownTx; }
    bool isDecreaseProbingInterval() const { return mDecreaseProbingInterval; }
    const uint8_t* getTxBuffer() const { return mTxBuffer.data(); }
    size_t getTxPacketSize() const { return mTxPacketSize; }
    boost::asio::io_service::strand& getStrand() { return mStrand; }

    // Process-wide GUID registry, for inspection.
    static bool isGuidRegistered(const std::string& guid);
    static size_t getGuidRegistrySize();

protected:
    // Values of the port configuration the frame is built from.
    struct FrameSource {
        common::MacAddress bladeMac{};
        common::MacAddress srcMac{};
        boost::asio::ip::address loopbackIpv4;
        boost::asio::ip::address bladeIpv4;
        uint16_t serverId = 0;
    };
    FrameSource readFrameSource() const;

    void startInitRecv();
    // The first frame's completion (a cancelled or failed read does not
    // count): its Ethernet source is the server's MAC. Once the probe cycle
    // runs the frame is a reply as well.
    void handleInitRecv(const boost::system::error_code& errorCode, size_t bytesTransferred);
    // Starts a read unless one is outstanding or the socket is closed.
    void startRecv();
    // The probe cycle's read: cancels the outstanding one and starts the
    // next once its completion has run, so a reply that came with the send
    // is read at once.
    void restartRecv();
    void handleRecv(const boost::system::error_code& errorCode, size_t bytesTransferred);
    void sendHeartbeat(bool forceSend = false);
    std::string generateGuid();
    uint32_t getProbingInterval();

    // Rebuilds the frame from source on mStrand and follows a changed blade
    // address with the filter; a bad address is logged and the old frame kept.
    void rebuildFrame(const FrameSource& source);

    // Frame operations.
    void initializeSendBuffer();
    void initializeSendBuffer(const FrameSource& source);
    void updateChecksums();
    size_t appendTlvCommand(Command commandType);
    size_t appendTlvSentinel();
    std::string getGuidStr(const uint8_t* payloadHeader);
    // Acts on the first command TLV of a peer frame only; one frame must not
    // post thousands of requests.
    void handleTlvRecv(size_t bytesTransferred, bool isSelf);
    void handleTlvCommandRecv(uint8_t command);
    void handleSendMuxProbeCommand();
    void handleSendSwitchActiveCommand();

    // Remembers the last peer GUID this prober saw in the registry; a new
    // one replaces the old, so the registry holds one peer GUID per prober.
    void registerPeerGuid(const std::string& guid);
    // Drops this prober's entry of a peer GUID from the registry.
    void releasePeerGuid();

    // Runs fn on mStrand unless the prober is gone by then.
    template <typename Fn>
    void postOnStrand(Fn&& fn) {
        boost::asio::post(mStrand, [weak = weak_from_this(), fn = std::forward<Fn>(fn)]() mutable {
            if (auto self = weak.lock()) {
                fn();
            }
        });
    }

    // Handler for an asynchronous wait or read: through mStrand, dropped
    // once the prober is gone.
    template <typename Fn>
    auto strandHandler(Fn&& fn) {
        return boost::asio::bind_executor(mStrand,
                                          [weak = weak_from_this(), fn = std::forward<Fn>(fn)](auto&&... args) mutable {
                                              if (auto self = weak.lock()) {
                                                  fn(std::forward<decltype(args)>(args)...);
                                              }
                                          });
    }

    // Posts to the prober state machine's strand.
    void postPckLossRatioUpdate(uint64_t unknownEventCount, uint64_t expectedPacketCount);
    template <typename Event>
    void postEvent(Event& event) {
        if (mLinkProberStateMachinePtr != nullptr) {
            mLinkProberStateMachinePtr->postProberEvent(event);
        }
    }

protected:
    boost::uuids::uuid mSelfGuid{};
    common::MuxPortConfig& mMuxPortConfig;
    boost::asio::io_service& mIoService;
    LinkProberStateMachineBase* mLinkProberStateMachinePtr;

    uint16_t mTxSeqNo = 0xffff;
    uint16_t mRxSelfSeqNo = 0;
    uint16_t mRxPeerSeqNo = 0;
    // Kept partly folded (below 0x20000) so it cannot overflow over a long
    // life; the checksum it gives is the same.
    uint32_t mIcmpChecksumSum = 0;

    boost::asio::io_service::strand mStrand;
    boost::asio::posix::stream_descriptor mStream;
    boost::asio::deadline_timer mDeadlineTimer;
    boost::asio::deadline_timer mSuspendTimer;
    boost::asio::deadline_timer mSwitchoverTimer;

    std::shared_ptr<std::array<sock_filter, ICMP_FILTER_LENGTH>> mIcmpFilter;
    sock_fprog mIcmpProgram{};

    std::string mSelfGuidStr;
    std::string mPeerGuidStr;
    int mPeerHeartbeatKind = 0;

    ReportFn mReportHeartbeatReplyReceivedFn;
    ReportFn mReportHeartbeatReplyNotReceivedFn;

    int mSocket = -1;
    size_t mTxPacketSize = 0;
    std::array<uint8_t, MUX_MAX_ICMP_BUFFER_SIZE> mTxBuffer{};
    // Shared with the pending read, which may outlive the prober.
    using RxBuffer = std::array<uint8_t, MUX_MAX_ICMP_BUFFER_SIZE>;
    std::shared_ptr<RxBuffer> mRxBuffer;

    bool mCancelSuspend = false;
    bool mSuspendTx = false;
    bool mShutdownTx = false;
    bool mDecreaseProbingInterval = false;
    // A read is outstanding; its completion has not run yet.
    bool mReadPending = false;
    // The outstanding read was cancelled for a new one.
    bool mRestartRead = false;
    // No frame has been received yet.
    bool mServerMacPending = false;
    // The probe cycle has begun: received frames are replies to it.
    bool mProbeCycleStarted = false;

    uint64_t mIcmpUnknownEventCount = 0;
    uint64_t mIcmpPacketCount = 0;

    // Port name and blade address as the strand uses them.
    std::string mPortName;
    boost::asio::ip::address mBladeIpv4Address;

private:
    // Sends one heartbeat carrying command, then restores the plain frame.
    void sendCommandHeartbeat(Command command);

    // Starts the one outstanding read; it completes into handleInitRecv
    // (until a first frame came) or handleRecv.
    void startRead();

    // Sets the filter's address and attaches it to fd.
    int attachFilter(int fd, const boost::asio::ip::address& bladeIpv4);

    std::string mRegisteredPeerGuid;
    // Blade address the attached filter passes.
    boost::asio::ip::address mFilterAddress;
};

}  // namespace link_prober
