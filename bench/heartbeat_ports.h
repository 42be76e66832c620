// Pieces the heartbeat benchmarks share: MAC text parsing and a packet
// socket that sends a prober's heartbeat frame and reads the replies through
// the prober's own kernel filter.
#pragma once

#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/MuxConfig.h"
#include "link_prober/IcmpPayload.h"
#include "link_prober/LinkProberBase.h"
#include "zuvex/testing/netns.h"

namespace bench {

namespace frame = link_prober::frame;
using Bytes = std::vector<uint8_t>;

inline common::MacAddress parseMac(const std::string& text) {
    unsigned int b[6] = {};
    std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    common::MacAddress mac;
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return mac;
}

// A packet socket on a port with the prober's filter, sending the prober's
// frame with the same per-send patch of sequence number and checksum.
class RawPort {
public:
    RawPort(const std::string& ns, const std::string& ifName, const Bytes& frame) : mFrame(frame) {
        zuvex::testing::NetnsEnter enter(ns);
        mFd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        std::array<sock_filter, link_prober::ICMP_FILTER_LENGTH> filter = link_prober::ICMP_FILTER_TEMPLATE;
        filter[link_prober::ICMP_FILTER_ADDRESS_INSTRUCTION].k = link_prober::readBe32(mFrame.data() + frame::IPV4_DST);
        sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(if_nametoindex(ifName.c_str()));
        if (mFd < 0 || ::setsockopt(mFd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) != 0 ||
            ::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            throw std::runtime_error("raw socket on " + ifName);
        }
        link_prober::writeBe16(mFrame.data() + frame::ICMP_CHECKSUM, 0);
        mSum = link_prober::checksumSum(mFrame.data() + frame::ICMP_HEADER, mFrame.size() - frame::ICMP_HEADER);
        mSeq = link_prober::readBe16(mFrame.data() + frame::ICMP_SEQ);
    }
    ~RawPort() { ::close(mFd); }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    int fd() const { return mFd; }

    void send() {
        ++mSeq;
        link_prober::writeBe16(mFrame.data() + frame::ICMP_SEQ, mSeq);
        if (mSeq != 0) {
            mSum = (mSum & 0xffff) + (mSum >> 16) + 1;
        }
        link_prober::writeBe16(mFrame.data() + frame::ICMP_CHECKSUM, link_prober::checksumFinish(mSum));
        ::send(mFd, mFrame.data(), mFrame.size(), 0);
    }

    // Reads one frame; true when it is a reply to this port's heartbeat.
    bool recvOne(std::array<uint8_t, link_prober::MUX_MAX_ICMP_BUFFER_SIZE>& rx) {
        ssize_t n = ::recv(mFd, rx.data(), rx.size(), 0);
        if (n <= 0 || link_prober::heartbeatFrameSize(rx.data(), static_cast<size_t>(n)) == 0) {
            return false;
        }
        return std::equal(rx.begin() + frame::PAYLOAD_GUID, rx.begin() + frame::TLV - 8,
                          mFrame.begin() + frame::PAYLOAD_GUID);
    }

private:
    int mFd = -1;
    Bytes mFrame;
    uint32_t mSum = 0;
    uint16_t mSeq = 0;
};

}  // namespace bench
