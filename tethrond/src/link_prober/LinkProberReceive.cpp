// Reception: the one outstanding read, the first frame's server MAC, the
// frame checks ahead of the derived prober, and the TLVs of a reply.
#include <algorithm>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>

#include "common/MuxLogger.h"
#include "link_prober/LinkProberBase.h"

namespace link_prober {

void LinkProberBase::startRead() {
    mReadPending = true;
    mStream.async_read_some(boost::asio::buffer(*mRxBuffer),
                            strandHandler([this, buffer = mRxBuffer](const boost::system::error_code& ec, size_t n) {
                                mReadPending = false;
                                bool restart = std::exchange(mRestartRead, false);
                                if (mServerMacPending) {
                                    mServerMacPending = ec.failed();
                                    handleInitRecv(ec, n);
                                } else {
                                    handleRecv(ec, n);
                                }
                                if (restart) {
                                    startRecv();
                                }
                            }));
}

void LinkProberBase::handleInitRecv(const boost::system::error_code& errorCode, size_t bytesTransferred) {
    MUXLOGDEBUG(mPortName);
    if (errorCode == boost::asio::error::operation_aborted) {
        return;
    }
    // The filter passes only frames from the blade address, so the sender
    // is the server; the ToR's own MAC would have the link manager address
    // heartbeats to the ToR itself.
    if (!errorCode && bytesTransferred >= frame::ETHER_SRC + 6) {
        common::MacAddress mac;
        std::copy_n(mRxBuffer->data() + frame::ETHER_SRC, mac.size(), mac.begin());
        if (auto* machine = mLinkProberStateMachinePtr) {
            boost::asio::post(machine->getStrand(), [machine, mac]() { machine->handleMackAddressUpdate(mac); });
        }
    }
    // Once heartbeats go out this frame may answer one; before that it
    // answers nothing of ours, and the probe cycle starts the next read.
    if (mProbeCycleStarted) {
        handleRecv(errorCode, bytesTransferred);
    }
}

void LinkProberBase::startRecv() {
    if (mReadPending || !mStream.is_open()) {
        return;
    }
    MUXLOGTRACE(mPortName);
    startRead();
}

void LinkProberBase::restartRecv() {
    if (!mReadPending) {
        startRecv();
        return;
    }
    // A read whose completion is already queued is not affected; either way
    // the next read starts only after that completion has run.
    boost::system::error_code ignored;
    mStream.cancel(ignored);
    mRestartRead = true;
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
    size_t commands = 0;
    size_t offset = walkTlvs(mRxBuffer->data(), bytesTransferred, [this, isSelf, &commands](uint8_t command) {
        if (!isSelf && commands++ == 0) {
            handleTlvCommandRecv(command);
        }
    });
    if (commands > 1) {
        MUXLOGDEBUG("%s: %d command TLVs in RxBuffer not processed", mPortName, commands - 1);
    }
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

}  // namespace link_prober
