#include "link_prober/LinkProberBase.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/bad_address_cast.hpp>
#include <boost/system/system_error.hpp>
#include <boost/uuid/entropy_error.hpp>

#include "common/MuxException.h"
#include "common/MuxLogger.h"

namespace link_prober {

const std::array<sock_filter, ICMP_FILTER_LENGTH> ICMP_FILTER_TEMPLATE = {{
    {0x28, 0, 0, 0x0000000c},   // EtherType
    {0x15, 0, 10, 0x00000800},  // IPv4 or drop
    {0x20, 0, 0, 0x0000001a},   // IPv4 source address
    {0x15, 0, 8, 0x00000000},   // the blade address or drop
    {0x30, 0, 0, 0x00000017},   // IPv4 protocol
    {0x15, 0, 6, 0x00000001},   // ICMP or drop
    {0x28, 0, 0, 0x00000014},   // flags and fragment offset
    {0x45, 4, 0, 0x00001fff},   // a later fragment: drop
    {0xb1, 0, 0, 0x0000000e},   // X = IPv4 header length
    {0x50, 0, 0, 0x0000000e},   // ICMP type
    {0x15, 0, 1, 0x00000000},   // echo reply or drop
    {0x06, 0, 0, 0x00040000},   // accept
    {0x06, 0, 0, 0x00000000},   // drop
}};

namespace {

// GUIDs known to this process: every prober's own, and the last peer GUID
// each prober saw (counted, as two ports may see the same peer).
struct GuidRegistry {
    std::recursive_mutex mutex;
    std::unordered_set<std::string> own;
    std::unordered_map<std::string, size_t> peers;

    bool contains(const std::string& guid) const { return own.count(guid) != 0 || peers.count(guid) != 0; }
};

GuidRegistry& guidRegistry() {
    static GuidRegistry registry;
    return registry;
}

// One carry fold: keeps a running sum below 0x20000 without changing the
// checksum it gives.
uint32_t foldOnce(uint32_t sum) { return (sum & 0xffff) + (sum >> 16); }

std::string socketError(const char* what, int err) { return std::string(what) + std::strerror(err) + "'\n"; }

}  // namespace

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
        mIcmpFilter = std::make_shared<std::array<sock_filter, ICMP_FILTER_LENGTH>>(ICMP_FILTER_TEMPLATE);
        mRxBuffer = std::make_shared<RxBuffer>();
    } catch (const std::bad_alloc& ex) {
        throw common::BadAllocException(common::badAllocMessage(ex), __FILE__, __LINE__);
    }
    mIcmpProgram.len = ICMP_FILTER_LENGTH;
    mIcmpProgram.filter = mIcmpFilter->data();
    mSelfGuidStr = generateGuid();
}

LinkProberBase::~LinkProberBase() {
    if (!mRegisteredPeerGuid.empty()) {
        auto& registry = guidRegistry();
        std::lock_guard<std::recursive_mutex> lock(registry.mutex);
        auto it = registry.peers.find(mRegisteredPeerGuid);
        if (it != registry.peers.end() && --it->second == 0) {
            registry.peers.erase(it);
        }
    }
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
        if (mPeerHeartbeatKind == 1) {
            sendHeartbeat(false);
        }
    });
}

void LinkProberBase::sendPeerMuxProbeCommand() {
    postOnStrand([this]() { handleSendMuxProbeCommand(); });
}

void LinkProberBase::sendPeerSwitchActiveCommand() {
    postOnStrand([this]() { handleSendSwitchActiveCommand(); });
}

bool LinkProberBase::isGuidRegistered(const std::string& guid) {
    auto& registry = guidRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    return registry.contains(guid);
}

size_t LinkProberBase::getGuidRegistrySize() {
    auto& registry = guidRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    return registry.own.size() + registry.peers.size();
}

LinkProberBase::FrameSource LinkProberBase::readFrameSource() const {
    FrameSource source;
    source.bladeMac = mMuxPortConfig.getBladeMacAddress();
    source.srcMac =
        mMuxPortConfig.getSrcMacIsTorMac() ? mMuxPortConfig.getTorMacAddress() : mMuxPortConfig.getVlanMacAddress();
    source.loopbackIpv4 = mMuxPortConfig.getLoopbackIpv4Address();
    source.bladeIpv4 = mMuxPortConfig.getBladeIpv4Address();
    source.serverId = mMuxPortConfig.getServerId();
    return source;
}

int LinkProberBase::attachFilter(int fd, const boost::asio::ip::address& bladeIpv4) {
    auto& filter = *mIcmpFilter;
    uint32_t previous = filter[ICMP_FILTER_ADDRESS_INSTRUCTION].k;
    filter[ICMP_FILTER_ADDRESS_INSTRUCTION].k = bladeIpv4.to_v4().to_uint();
    mIcmpProgram.filter = filter.data();
    int rc = ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &mIcmpProgram, sizeof(mIcmpProgram));
    if (rc < 0) {
        int err = errno;
        filter[ICMP_FILTER_ADDRESS_INSTRUCTION].k = previous;
        errno = err;
    }
    return rc;
}

void LinkProberBase::startInitRecv() {
    unsigned int ifIndex = ::if_nametoindex(mPortName.c_str());
    if (ifIndex == 0) {
        // Index 0 would bind to every interface.
        int err = errno;
        throw common::SocketErrorException(
            socketError(("Failed to bind to interface '" + mPortName + "' with '").c_str(), err), __FILE__, __LINE__);
    }

    // Protocol 0: the socket takes no frames until it is bound, by which
    // time the filter is in place.
    int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        int err = errno;
        throw common::SocketErrorException(socketError("Failed to open socket with '", err), __FILE__, __LINE__);
    }

    FrameSource source = readFrameSource();
    bool assigned = false;
    try {
        if (!source.bladeIpv4.is_v4()) {
            throw boost::asio::ip::bad_address_cast();
        }
        if (attachFilter(fd, source.bladeIpv4) < 0) {
            int err = errno;
            throw common::SocketErrorException(socketError("Failed to attach filter with '", err), __FILE__, __LINE__);
        }

        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(ifIndex);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
            int err = errno;
            throw common::SocketErrorException(
                socketError(("Failed to bind to interface '" + mPortName + "' with '").c_str(), err), __FILE__,
                __LINE__);
        }

        mStream.assign(fd);
        assigned = true;
        mSocket = fd;
        mFilterAddress = source.bladeIpv4;

        initializeSendBuffer(source);
    } catch (...) {
        if (assigned) {
            boost::system::error_code ignored;
            mStream.close(ignored);
            mSocket = -1;
        } else {
            ::close(fd);
        }
        throw;
    }

    MUXLOGTRACE(mPortName);
    mStream.async_read_some(boost::asio::buffer(*mRxBuffer),
                            strandHandler([this, buffer = mRxBuffer](const boost::system::error_code& ec, size_t n) {
                                handleInitRecv(ec, n);
                            }));
}

void LinkProberBase::handleInitRecv(const boost::system::error_code& errorCode, size_t) {
    MUXLOGDEBUG(mPortName);
    if (errorCode == boost::asio::error::operation_aborted) {
        return;
    }
    common::MacAddress mac =
        mMuxPortConfig.getSrcMacIsTorMac() ? mMuxPortConfig.getTorMacAddress() : mMuxPortConfig.getVlanMacAddress();
    if (auto* machine = mLinkProberStateMachinePtr) {
        boost::asio::post(machine->getStrand(), [machine, mac]() { machine->handleMackAddressUpdate(mac); });
    }
}

void LinkProberBase::startRecv() {
    MUXLOGTRACE(mPortName);
    mStream.async_read_some(boost::asio::buffer(*mRxBuffer),
                            strandHandler([this, buffer = mRxBuffer](const boost::system::error_code& ec, size_t n) {
                                handleRecv(ec, n);
                            }));
}

void LinkProberBase::handleRecv(const boost::system::error_code& errorCode, size_t bytesTransferred) {
    MUXLOGDEBUG(mPortName);
    if (mMuxPortConfig.getLinkProberType() == common::MuxPortConfig::Hardware) {
        MUXLOGWARNING("Raw GUID PORT: {%s}", mPortName);
    }
    if (errorCode) {
        MUXLOGDEBUG("Recv System Error {%s} for PORT: {%s}", errorCode.message(), mPortName);
        return;
    }

    const uint8_t* rx = mRxBuffer->data();
    size_t size = heartbeatFrameSize(rx, bytesTransferred);
    if (size == 0) {
        MUXLOGDEBUG("%s: dropped malformed frame of %d bytes", mPortName, bytesTransferred);
        startRecv();
        return;
    }
    MUXLOGTRACE("%s: Got data from: %s, size: %d", mPortName,
                boost::asio::ip::address_v4(readBe32(rx + frame::IPV4_SRC)).to_string(), bytesTransferred - 34);
    handleIcmpPayload(size, rx + frame::ICMP_HEADER, rx + frame::PAYLOAD);
}

void LinkProberBase::sendHeartbeat(bool forceSend) {
    MUXLOGTRACE(mPortName);
    mRxSelfSeqNo = mTxSeqNo;
    mRxPeerSeqNo = mTxSeqNo;
    ++mTxSeqNo;
    uint8_t* tx = mTxBuffer.data();
    writeBe16(tx + frame::ICMP_SEQ, mTxSeqNo);
    // 0xffff and 0 weigh the same in a ones' complement sum.
    if (mTxSeqNo != 0) {
        mIcmpChecksumSum = foldOnce(mIcmpChecksumSum + 1);
    }
    writeBe16(tx + frame::ICMP_CHECKSUM, checksumFinish(mIcmpChecksumSum));

    if (!forceSend && (mSuspendTx || mShutdownTx)) {
        return;
    }

    boost::system::error_code errorCode;
    mStream.write_some(boost::asio::buffer(mTxBuffer.data(), mTxPacketSize), errorCode);
    if (errorCode) {
        MUXLOGTRACE(mPortName + ": Failed to send heartbeat! Error code: " + errorCode.message());
    } else {
        MUXLOGTRACE(mPortName + ": Done sending data");
    }
}

std::string LinkProberBase::generateGuid() {
    auto& registry = guidRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    for (;;) {
        std::array<uint8_t, 16> bytes{};
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw boost::uuids::entropy_error(static_cast<unsigned long>(errno), "getrandom");
            }
            got += static_cast<size_t>(n);
        }
        std::fill(bytes.begin(), bytes.begin() + 12, 0);
        // An all-zero GUID field marks a frame without a GUID; our own
        // replies would all be dropped.
        if (bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 0) {
            continue;
        }
        char text[11];
        std::snprintf(text, sizeof(text), "0x%02x%02x%02x%02x", bytes[12], bytes[13], bytes[14], bytes[15]);
        std::string guid(text);
        if (registry.contains(guid)) {
            MUXLOGWARNING("Guid collision happened for guid : {%s}", guid);
            continue;
        }
        registry.own.insert(guid);
        MUXLOGWARNING("Link Prober generated GUID: {%s}", guid);
        std::copy(bytes.begin(), bytes.end(), mSelfGuid.begin());
        return guid;
    }
}

uint32_t LinkProberBase::getProbingInterval() {
    MUXLOGDEBUG(mPortName);
    return mDecreaseProbingInterval ? mMuxPortConfig.getDecreasedProbeInterval_msec()
                                    : mMuxPortConfig.getTimeoutIpv4_msec();
}

void LinkProberBase::rebuildFrame(const FrameSource& source) {
    try {
        initializeSendBuffer(source);
    } catch (const std::exception& ex) {
        MUXLOGERROR("%s: failed to rebuild heartbeat frame: %s", mPortName, ex.what());
        return;
    }
    if (mStream.is_open() && source.bladeIpv4 != mFilterAddress) {
        if (attachFilter(mStream.native_handle(), source.bladeIpv4) < 0) {
            MUXLOGERROR("%s: failed to update heartbeat filter with '%s'", mPortName, std::strerror(errno));
        } else {
            mFilterAddress = source.bladeIpv4;
        }
    }
}

void LinkProberBase::initializeSendBuffer() { initializeSendBuffer(readFrameSource()); }

void LinkProberBase::initializeSendBuffer(const FrameSource& source) {
    // Checked before anything is written, so a bad address leaves the
    // frame that was there.
    if (!source.loopbackIpv4.is_v4() || !source.bladeIpv4.is_v4()) {
        throw boost::asio::ip::bad_address_cast();
    }
    mBladeIpv4Address = source.bladeIpv4;

    uint8_t* tx = mTxBuffer.data();
    std::copy(source.bladeMac.begin(), source.bladeMac.end(), tx + frame::ETHER_DST);
    std::copy(source.srcMac.begin(), source.srcMac.end(), tx + frame::ETHER_SRC);

    std::copy(HEARTBEAT_COOKIE.begin(), HEARTBEAT_COOKIE.end(), tx + frame::PAYLOAD);
    std::fill(tx + frame::PAYLOAD_RESERVED, tx + frame::PAYLOAD_GUID, 0);
    std::copy(mSelfGuid.begin() + 8, mSelfGuid.end(), tx + frame::PAYLOAD_GUID);
    std::fill(tx + frame::PAYLOAD_GUID + 8, tx + frame::TLV, 0);
    mTxPacketSize = frame::TLV;
    appendTlvSentinel();

    writeBe16(tx + frame::ETHER_TYPE, frame::ETHERTYPE_IPV4);
    tx[frame::IPV4_HEADER] = frame::IPV4_VERSION_IHL;
    tx[frame::IPV4_HEADER + 1] = frame::IPV4_TOS;
    writeBe16(tx + frame::IPV4_TOTAL_LENGTH, static_cast<uint16_t>(mTxPacketSize - frame::IPV4_HEADER));
    writeBe16(tx + frame::IPV4_ID, static_cast<uint16_t>(std::rand()));
    writeBe16(tx + frame::IPV4_FRAGMENT, 0);
    tx[frame::IPV4_TTL] = frame::IPV4_TTL_VALUE;
    tx[frame::IPV4_PROTOCOL] = frame::IPPROTO_ICMP_VALUE;
    writeBe16(tx + frame::IPV4_CHECKSUM, 0);
    writeBe32(tx + frame::IPV4_SRC, source.loopbackIpv4.to_v4().to_uint());
    writeBe32(tx + frame::IPV4_DST, source.bladeIpv4.to_v4().to_uint());
    writeBe16(tx + frame::IPV4_CHECKSUM, checksumFinish(checksumSum(tx + frame::IPV4_HEADER, frame::IPV4_HEADER_SIZE)));

    tx[frame::ICMP_HEADER] = frame::ICMP_ECHO_REQUEST;
    tx[frame::ICMP_HEADER + 1] = 0;
    writeBe16(tx + frame::ICMP_CHECKSUM, 0);
    writeBe16(tx + frame::ICMP_ID, source.serverId);
    writeBe16(tx + frame::ICMP_SEQ, mTxSeqNo);
    mIcmpChecksumSum = foldOnce(foldOnce(checksumSum(tx + frame::ICMP_HEADER, mTxPacketSize - frame::ICMP_HEADER)));
    writeBe16(tx + frame::ICMP_CHECKSUM, checksumFinish(mIcmpChecksumSum));
}

void LinkProberBase::updateChecksums() {
    uint8_t* tx = mTxBuffer.data();
    writeBe16(tx + frame::IPV4_TOTAL_LENGTH, static_cast<uint16_t>(mTxPacketSize - frame::IPV4_HEADER));
    writeBe16(tx + frame::ICMP_CHECKSUM, 0);
    mIcmpChecksumSum = foldOnce(foldOnce(checksumSum(tx + frame::ICMP_HEADER, mTxPacketSize - frame::ICMP_HEADER)));
    writeBe16(tx + frame::ICMP_CHECKSUM, checksumFinish(mIcmpChecksumSum));
    writeBe16(tx + frame::IPV4_CHECKSUM, 0);
    writeBe16(tx + frame::IPV4_CHECKSUM, checksumFinish(checksumSum(tx + frame::IPV4_HEADER, frame::IPV4_HEADER_SIZE)));
}

namespace {

void requireTxRoom(size_t txPacketSize, size_t tlvSize) {
    if (!(txPacketSize + tlvSize <= MUX_MAX_ICMP_BUFFER_SIZE)) {
        std::fprintf(stderr, "Assertion failed: mTxPacketSize + tlvSize <= MUX_MAX_ICMP_BUFFER_SIZE\n");
        std::abort();
    }
}

}  // namespace

size_t LinkProberBase::appendTlvCommand(Command commandType) {
    requireTxRoom(mTxPacketSize, frame::COMMAND_TLV_SIZE);
    uint8_t* tlv = mTxBuffer.data() + mTxPacketSize;
    tlv[0] = TLV_COMMAND;
    writeBe16(tlv + 1, 1);
    tlv[3] = static_cast<uint8_t>(commandType);
    mTxPacketSize += frame::COMMAND_TLV_SIZE;
    return frame::COMMAND_TLV_SIZE;
}

size_t LinkProberBase::appendTlvSentinel() {
    requireTxRoom(mTxPacketSize, frame::SENTINEL_TLV_SIZE);
    uint8_t* tlv = mTxBuffer.data() + mTxPacketSize;
    tlv[0] = TLV_SENTINEL;
    writeBe16(tlv + 1, 0);
    mTxPacketSize += frame::SENTINEL_TLV_SIZE;
    return frame::SENTINEL_TLV_SIZE;
}

std::string LinkProberBase::getGuidStr(const uint8_t* payloadHeader) {
    const uint8_t* field = payloadHeader + (frame::PAYLOAD_GUID - frame::PAYLOAD);
    std::string guid = guidText(field);
    if (guid == "0x0") {
        uint64_t raw = (static_cast<uint64_t>(readBe32(field)) << 32) | readBe32(field + 4);
        MUXLOGWARNING("Received invalid Raw GUID: {%d}", raw);
    } else {
        MUXLOGDEBUG("Link Prober recieved GUID: {%s}", guid.substr(2));
    }
    return guid;
}

void LinkProberBase::handleTlvRecv(size_t bytesTransferred, bool isSelf) {
    size_t offset = walkTlvs(mRxBuffer->data(), bytesTransferred, [this, isSelf](uint8_t command) {
        if (!isSelf) {
            handleTlvCommandRecv(command);
        }
    });
    if (offset < bytesTransferred) {
        MUXLOGTRACE("%s: %d bytes in RxBuffer not processed", mPortName, bytesTransferred - offset);
    }
}

void LinkProberBase::handleTlvCommandRecv(uint8_t command) {
    switch (command) {
        case static_cast<uint8_t>(Command::SwitchActive): {
            MUXLOGWARNING("SwitchActiveRequestEvent");
            SwitchActiveRequestEvent event;
            postEvent(event);
            break;
        }
        case static_cast<uint8_t>(Command::MuxProbe): {
            MUXLOGWARNING("MuxProbeRequestEvent");
            MuxProbeRequestEvent event;
            postEvent(event);
            break;
        }
        default:
            break;
    }
}

void LinkProberBase::sendCommandHeartbeat(Command command) {
    // The command rides on one heartbeat only; the frame goes back to a
    // bare sentinel for the heartbeats after it.
    mTxPacketSize = frame::TLV;
    appendTlvCommand(command);
    appendTlvSentinel();
    updateChecksums();
    sendHeartbeat(false);
    mTxPacketSize = frame::TLV;
    appendTlvSentinel();
    updateChecksums();
}

void LinkProberBase::handleSendMuxProbeCommand() { sendCommandHeartbeat(Command::MuxProbe); }

void LinkProberBase::handleSendSwitchActiveCommand() {
    sendCommandHeartbeat(Command::SwitchActive);
    SwitchActiveCommandCompleteEvent event;
    postEvent(event);
}

void LinkProberBase::registerPeerGuid(const std::string& guid) {
    if (guid == mRegisteredPeerGuid) {
        return;
    }
    auto& registry = guidRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    if (!mRegisteredPeerGuid.empty()) {
        auto it = registry.peers.find(mRegisteredPeerGuid);
        if (it != registry.peers.end() && --it->second == 0) {
            registry.peers.erase(it);
        }
        mRegisteredPeerGuid.clear();
    }
    if (registry.own.count(guid) == 0) {
        ++registry.peers[guid];
        mRegisteredPeerGuid = guid;
    }
}

void LinkProberBase::postPckLossRatioUpdate(uint64_t unknownEventCount, uint64_t expectedPacketCount) {
    if (auto* machine = mLinkProberStateMachinePtr) {
        boost::asio::post(machine->getStrand(), [machine, unknownEventCount, expectedPacketCount]() {
            machine->handlePckLossRatioUpdate(unknownEventCount, expectedPacketCount);
        });
    }
}

}  // namespace link_prober
