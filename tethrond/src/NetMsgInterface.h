// Receives the kernel's neighbour messages on the database thread. Until
// server MACs are learnt from them, each message is only logged.
#pragma once

#include <vobs/netlink.h>

namespace mux {

class DbInterface;

class NetMsgInterface : public vobs::NetMsg {
public:
    explicit NetMsgInterface(DbInterface& dbInterface) : mDbInterface(dbInterface) {}
    ~NetMsgInterface() override = default;

    void onMsg(int nlmsgType, struct nl_object* obj) override;

private:
    DbInterface& mDbInterface;
};

}  // namespace mux
