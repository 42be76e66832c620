// Common switch-state library: routing netlink over libnl-3.
#pragma once

#include <netlink/cache.h>
#include <netlink/netlink.h>

#include <map>
#include <mutex>
#include <string>

#include "vobs/select.h"

namespace vobs {

// Receives parsed routing netlink objects.
class NetMsg {
public:
    virtual ~NetMsg() = default;
    // nlmsg_type (RTM_NEWNEIGH, ...) and the libnl object, valid for the call.
    virtual void onMsg(int nlmsg_type, struct nl_object* obj) = 0;
};

// Hands each received message to the handler registered for its type.
class NetDispatcher {
public:
    static NetDispatcher& getInstance();
    void registerMessageHandler(int nlmsg_type, NetMsg* callback);
    void unregisterMessageHandler(int nlmsg_type);
    // Parses and dispatches one message; unhandled types are ignored.
    void onNetlinkMessage(struct nl_msg* msg);

private:
    NetDispatcher() = default;
    std::mutex m_mutex;
    std::map<int, NetMsg*> m_handlers;
};

// A routing netlink socket in the calling thread's network namespace.
class NetLink : public Selectable {
public:
    explicit NetLink(int pri = 0);
    ~NetLink() override;
    NetLink(const NetLink&) = delete;
    NetLink& operator=(const NetLink&) = delete;

    void registerGroup(int rtnlGroup);
    void dumpRequest(int rtmGetCommand);

    int getFd() override;
    uint64_t readData() override;

private:
    struct nl_sock* m_socket = nullptr;
};

// Interface index to name, from the kernel's link table.
class LinkCache {
public:
    static LinkCache& getInstance();
    // Refreshes the table when the index is unknown; "" when still unknown.
    std::string ifindexToName(int ifindex);
    ~LinkCache();

private:
    LinkCache();
    std::mutex m_mutex;
    struct nl_sock* m_socket = nullptr;
    struct nl_cache* m_cache = nullptr;
};

}  // namespace vobs
