// The heartbeat frame: building it from the port configuration, patching
// sequence number and checksum per send, and the command heartbeats.
#include <cstdio>
#include <cstdlib>

#include <boost/asio/ip/bad_address_cast.hpp>

#include "common/MuxLogger.h"
#include "link_prober/LinkProberBase.h"

namespace link_prober {

namespace {

// One carry fold: keeps a running sum below 0x20000 without changing the
// checksum it gives.
uint32_t foldOnce(uint32_t sum) { return (sum & 0xffff) + (sum >> 16); }

// Called before a TLV is written, so the buffer is never overrun. Unlike assert, the check stays
// in builds that define NDEBUG.
void requireTxRoom(size_t txPacketSize, size_t tlvSize) {
    if (!(txPacketSize + tlvSize <= MUX_MAX_ICMP_BUFFER_SIZE)) {
        std::fprintf(stderr, "Assertion failed: mTxPacketSize + tlvSize <= MUX_MAX_ICMP_BUFFER_SIZE\n");
        std::abort();
    }
}

}  // namespace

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

void LinkProberBase::initializeSendBuffer() { initializeSendBuffer(readFrameSource()); }

// Rebuilds the whole frame with a bare sentinel but keeps mTxSeqNo, so a rebuild between two
// heartbeats does not restart the sequence.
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
    // generateGuid zeroes the first 12 of the 16 bytes, so these last eight are four zeros and the
    // four random bytes that guidText prints.
    std::copy(mSelfGuid.begin() + 8, mSelfGuid.end(), tx + frame::PAYLOAD_GUID);
    std::fill(tx + frame::PAYLOAD_GUID + 8, tx + frame::TLV, 0);
    mTxPacketSize = frame::TLV;
    // The sentinel must be in place before the lengths and checksums below: it brings the size to
    // 69, which gives an IPv4 total length of 69 - 14 = 55.
    appendTlvSentinel();

    writeBe16(tx + frame::ETHER_TYPE, frame::ETHERTYPE_IPV4);
    tx[frame::IPV4_HEADER] = frame::IPV4_VERSION_IHL;
    tx[frame::IPV4_HEADER + 1] = frame::IPV4_TOS;
    writeBe16(tx + frame::IPV4_TOTAL_LENGTH, static_cast<uint16_t>(mTxPacketSize - frame::IPV4_HEADER));
    writeBe16(tx + frame::IPV4_ID, static_cast<uint16_t>(std::rand()));
    writeBe16(tx + frame::IPV4_FRAGMENT, 0);
    tx[frame::IPV4_TTL] = frame::IPV4_TTL_VALUE;
    tx[frame::IPV4_PROTOCOL] = frame::IPPROTO_ICMP_VALUE;
    // The checksum field is part of the summed header, so it must be zero while the sum is taken.
    writeBe16(tx + frame::IPV4_CHECKSUM, 0);
    writeBe32(tx + frame::IPV4_SRC, source.loopbackIpv4.to_v4().to_uint());
    writeBe32(tx + frame::IPV4_DST, source.bladeIpv4.to_v4().to_uint());
    writeBe16(tx + frame::IPV4_CHECKSUM, checksumFinish(checksumSum(tx + frame::IPV4_HEADER, frame::IPV4_HEADER_SIZE)));

    tx[frame::ICMP_HEADER] = frame::ICMP_ECHO_REQUEST;
    tx[frame::ICMP_HEADER + 1] = 0;
    writeBe16(tx + frame::ICMP_CHECKSUM, 0);
    writeBe16(tx + frame::ICMP_ID, source.serverId);
    writeBe16(tx + frame::ICMP_SEQ, mTxSeqNo);
    // Kept for sendHeartbeat, which adjusts this sum instead of adding up the frame again. It
    // already includes the current mTxSeqNo.
    mIcmpChecksumSum = foldOnce(foldOnce(checksumSum(tx + frame::ICMP_HEADER, mTxPacketSize - frame::ICMP_HEADER)));
    writeBe16(tx + frame::ICMP_CHECKSUM, checksumFinish(mIcmpChecksumSum));
}

// Needed after every change of the TLV list, as the length field and both checksums depend on it.
// It also restarts mIcmpChecksumSum from the bytes now in the frame.
void LinkProberBase::updateChecksums() {
    uint8_t* tx = mTxBuffer.data();
    writeBe16(tx + frame::IPV4_TOTAL_LENGTH, static_cast<uint16_t>(mTxPacketSize - frame::IPV4_HEADER));
    writeBe16(tx + frame::ICMP_CHECKSUM, 0);
    mIcmpChecksumSum = foldOnce(foldOnce(checksumSum(tx + frame::ICMP_HEADER, mTxPacketSize - frame::ICMP_HEADER)));
    writeBe16(tx + frame::ICMP_CHECKSUM, checksumFinish(mIcmpChecksumSum));
    writeBe16(tx + frame::IPV4_CHECKSUM, 0);
    writeBe16(tx + frame::IPV4_CHECKSUM, checksumFinish(checksumSum(tx + frame::IPV4_HEADER, frame::IPV4_HEADER_SIZE)));
}

// Writes at mTxPacketSize and moves it on; the length field and checksums are stale until
// updateChecksums runs.
size_t LinkProberBase::appendTlvCommand(Command commandType) {
    requireTxRoom(mTxPacketSize, frame::COMMAND_TLV_SIZE);
    uint8_t* tlv = mTxBuffer.data() + mTxPacketSize;
    tlv[0] = TLV_COMMAND;
    // The length covers the value only; walkTlvs adds the 3 bytes of type and length, giving 4.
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

void LinkProberBase::sendHeartbeat(bool forceSend) {
    MUXLOGTRACE(mPortName);
    // Taken before the increment, so both receive numbers stand one behind the number being sent:
    // sending 5 sets them to 4.
    mRxSelfSeqNo = mTxSeqNo;
    mRxPeerSeqNo = mTxSeqNo;
    // Starts at 0xffff, so the first heartbeat carries 0.
    ++mTxSeqNo;
    uint8_t* tx = mTxBuffer.data();
    writeBe16(tx + frame::ICMP_SEQ, mTxSeqNo);
    // 0xffff and 0 weigh the same in a ones' complement sum.
    if (mTxSeqNo != 0) {
        // The sequence number rose by one, and so does the sum: 0xffff becomes 0x10000 and folds
        // to 1.
        mIcmpChecksumSum = foldOnce(mIcmpChecksumSum + 1);
    }
    writeBe16(tx + frame::ICMP_CHECKSUM, checksumFinish(mIcmpChecksumSum));

    // Checked only after the number and checksum are updated, so a suspended or shut down prober
    // still advances its sequence and the frame stays consistent.
    if (!forceSend && (mSuspendTx || mShutdownTx)) {
        return;
    }

    boost::system::error_code errorCode;
    // With an error code argument this does not throw. A failed write is only traced, and its
    // sequence number stays used.
    mStream.write_some(boost::asio::buffer(mTxBuffer.data(), mTxPacketSize), errorCode);
    if (errorCode) {
        MUXLOGTRACE(mPortName + ": Failed to send heartbeat! Error code: " + errorCode.message());
    } else {
        MUXLOGTRACE(mPortName + ": Done sending data");
    }
}

void LinkProberBase::sendCommandHeartbeat(Command command) {
    // The command rides on one heartbeat only; the frame goes back to a
    // bare sentinel for the heartbeats after it.
    mTxPacketSize = frame::TLV;
    // The command goes before the sentinel, because walkTlvs stops there.
    appendTlvCommand(command);
    appendTlvSentinel();
    // The frame grew from 69 to 73 bytes, and sendHeartbeat itself patches only the sequence
    // number and ICMP checksum.
    updateChecksums();
    sendHeartbeat(false);
    mTxPacketSize = frame::TLV;
    appendTlvSentinel();
    // Sums the plain frame with the number just sent, so the next heartbeat's step of one starts
    // from the right value.
    updateChecksums();
}

void LinkProberBase::handleSendMuxProbeCommand() { sendCommandHeartbeat(Command::MuxProbe); }

void LinkProberBase::handleSendSwitchActiveCommand() {
    sendCommandHeartbeat(Command::SwitchActive);
    // Posted once the send attempt is over; it reports that the command was handled here, not that
    // the peer received it.
    SwitchActiveCommandCompleteEvent event;
    postEvent(event);
}

}  // namespace link_prober
