/*
 * Narrows kernel neighbour messages to IPv4 and IPv6 entries that have a link-layer address, then
 * passes the address pair to the database interface. onMsg extracts both addresses as text, and
 * updateMacAddress parses them into typed values; either one returns early when an entry is
 * unusable.
 */
#include "NetMsgInterface.h"

#include <linux/rtnetlink.h>
#include <netlink/route/neighbour.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

#include <vobs/util.h>
#include <boost/asio/ip/address.hpp>

#include "DbInterface.h"
#include "common/MuxLogger.h"

namespace mux {

void NetMsgInterface::onMsg(int nlmsgType, struct nl_object* obj) {
    if (nlmsgType != RTM_NEWNEIGH && nlmsgType != RTM_DELNEIGH && nlmsgType != RTM_GETNEIGH) {
        return;
    }
    auto* neigh = reinterpret_cast<struct rtnl_neigh*>(obj);
    const int family = rtnl_neigh_get_family(neigh);
    if (family != AF_INET && family != AF_INET6) {
        return;
    }
    // The interface name serves just the log lines; the address pair alone goes to the database
    // interface.
    const std::string ifname = vobs::LinkCache::getInstance().ifindexToName(rtnl_neigh_get_ifindex(neigh));

    char macText[64] = {};
    struct nl_addr* lladdr = rtnl_neigh_get_lladdr(neigh);
    if (lladdr == nullptr) {
        return;
    }
    nl_addr2str(lladdr, macText, sizeof(macText));
    // libnl prints an empty address as "none", which would not parse as a MAC.
    if (std::string(macText).rfind("none", 0) == 0) {
        return;
    }
    char ipText[64] = {};
    struct nl_addr* dst = rtnl_neigh_get_dst(neigh);
    if (dst == nullptr) {
        return;
    }
    nl_addr2str(dst, ipText, sizeof(ipText));

    updateMacAddress(ifname, ipText, macText);
}

void NetMsgInterface::updateMacAddress(const std::string& ifname, const std::string& ipAddress,
                                       const std::string& macAddress) {
    MUXLOGDEBUG("%s: interface IP '%s', MAC '%s'", ifname, ipAddress, macAddress);
    boost::system::error_code errorCode;
    const auto address = boost::asio::ip::make_address(ipAddress, errorCode);
    // An unparsable IP ends here without a warning, unlike a malformed MAC below.
    if (errorCode) {
        return;
    }
    try {
        const vobs::MacAddress mac(macAddress);
        common::MacAddress bytes;
        // Copies the raw bytes out, as mac lives only until the end of this block.
        std::copy_n(mac.getMac(), bytes.size(), bytes.begin());
        mDbInterface.updateServerMacAddress(address, bytes);
    } catch (const std::invalid_argument&) {
        MUXLOGWARNING("%s: invalid argument for interface IP '%s', MAC '%s'", ifname, ipAddress, macAddress);
    }
}

}  // namespace mux
