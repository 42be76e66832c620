// Learns the servers' MAC addresses from the kernel's neighbour messages,
// on the database thread: a neighbour whose IP is a port's server address
// gives that port's link manager the MAC for its heartbeats.
#pragma once

#include <string>

#include <vobs/netlink.h>

namespace mux {

class DbInterface;

class NetMsgInterface : public vobs::NetMsg {
public:
    explicit NetMsgInterface(DbInterface& dbInterface) : mDbInterface(dbInterface) {}
    ~NetMsgInterface() override = default;

    void onMsg(int nlmsgType, struct nl_object* obj) override;

    // Parses both texts and hands them on; texts that do not parse are dropped.
    void updateMacAddress(const std::string& ifname, const std::string& ipAddress, const std::string& macAddress);

private:
    DbInterface& mDbInterface;
};

}  // namespace mux
