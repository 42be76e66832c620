// The raw packet socket of a prober: its kernel filter, set-up on the
// port's interface, and the filter following a new blade address.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/ip/bad_address_cast.hpp>

#include "common/MuxException.h"
#include "common/MuxLogger.h"
#include "link_prober/LinkProberBase.h"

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

std::string socketError(const char* what, int err) { return std::string(what) + std::strerror(err) + "'\n"; }

}  // namespace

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
    mServerMacPending = true;
    startRead();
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

}  // namespace link_prober
