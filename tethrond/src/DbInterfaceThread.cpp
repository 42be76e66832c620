// The database thread: its own connectors, eleven subscriptions, the
// start-up reads, the neighbour socket, one select loop until the stop
// hand-shake, then the join of the I/O worker threads.
#include <linux/rtnetlink.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <vobs/netlink.h>
#include <vobs/select.h>

#include "DbInterface.h"
#include "MuxManager.h"
#include "NetMsgInterface.h"
#include "common/MuxLogger.h"

namespace mux {

namespace {

// Keeps the neighbour handler registered for as long as the thread body
// runs: the dispatcher refuses a second registration, and the handler must
// not outlive its object.
class NeighbourRegistration {
public:
    // Registers both handlers or neither. If the second registration throws, the destructor will
    // not run because the object was never completed, so the first has to be undone by hand.
    explicit NeighbourRegistration(vobs::NetMsg* handler) {
        auto& dispatcher = vobs::NetDispatcher::getInstance();
        dispatcher.registerMessageHandler(RTM_NEWNEIGH, handler);
        try {
            dispatcher.registerMessageHandler(RTM_DELNEIGH, handler);
        } catch (...) {
            dispatcher.unregisterMessageHandler(RTM_NEWNEIGH);
            throw;
        }
    }
    ~NeighbourRegistration() {
        auto& dispatcher = vobs::NetDispatcher::getInstance();
        dispatcher.unregisterMessageHandler(RTM_DELNEIGH);
        dispatcher.unregisterMessageHandler(RTM_NEWNEIGH);
    }
    // A copy would unregister the same two message types a second time from its own destructor.
    NeighbourRegistration(const NeighbourRegistration&) = delete;
    NeighbourRegistration& operator=(const NeighbourRegistration&) = delete;
};

}  // namespace

// The connectors are declared before the subscriptions that borrow them, so on return the tables
// are destroyed first. The order of the local variables further down matters in the same way.
void DbInterface::handleVobsNotification() {
    auto configDb = std::make_shared<vobs::DBConnector>("CONFIG_DB", 0, false);
    auto appDb = std::make_shared<vobs::DBConnector>("APPL_DB", 0, false);
    auto stateDb = std::make_shared<vobs::DBConnector>("STATE_DB", 0, false);

    using Handler = void (DbInterface::*)(TableEntries&);
    // Holding the table through a unique_ptr keeps its address fixed while the vector grows. The
    // select loop relies on that, as it is given raw pointers and finds the handler again by
    // comparing them.
    struct Subscription {
        std::unique_ptr<vobs::SubscriberStateTable> table;
        Handler handler;
    };
    std::vector<Subscription> subscriptions;
    auto subscribe = [&subscriptions](vobs::DBConnector* db, const char* table, Handler handler) {
        subscriptions.push_back({std::make_unique<vobs::SubscriberStateTable>(db, table, 128, 0), handler});
    };
    // Subscribing before the start-up reads means that a change made during those reads is picked
    // up by the loop later. An entry can therefore be seen twice, once by a read and once by its
    // handler.
    subscribe(configDb.get(), "MUX_TETHRON", &DbInterface::processMuxTethronConfigNotifiction);
    subscribe(configDb.get(), "BGP_DEVICE_GLOBAL", &DbInterface::processTsaEnableNotification);
    subscribe(configDb.get(), "MUX_CABLE", &DbInterface::processMuxPortConfigNotifiction);
    subscribe(appDb.get(), "PORT_TABLE", &DbInterface::processLinkStateNotifiction);
    subscribe(appDb.get(), "MUX_CABLE_RESPONSE_TABLE", &DbInterface::processMuxResponseNotifiction);
    subscribe(appDb.get(), "FORWARDING_STATE_RESPONSE", &DbInterface::processForwardingResponseNotification);
    subscribe(stateDb.get(), "MUX_CABLE_TABLE", &DbInterface::processMuxStateNotifiction);
    subscribe(stateDb.get(), "ROUTE_TABLE", &DbInterface::processDefaultRouteStateNotification);
    subscribe(stateDb.get(), "MUX_CABLE_INFO", &DbInterface::processPeerLinkStateNotification);
    subscribe(stateDb.get(), "HW_MUX_CABLE_TABLE_PEER", &DbInterface::processPeerMuxNotification);
    subscribe(stateDb.get(), "ICMP_ECHO_SESSION_TABLE", &DbInterface::processIcmpEchoSessionStateNotification);

    getTorMacAddress(configDb);
    getVlanNames(configDb);
    getLoopback2InterfaceInfo(configDb);
    // Has to run before getProberType, which creates the ports: looking up a port whose type is
    // not yet known records it as active-standby, and later updates do not change that.
    getPortCableType(configDb);
    getProberType(configDb);
    getServerIpAddress(configDb);
    getSoCIpAddress(configDb);

    // Declared before the registration so that it is destroyed after it; the dispatcher must not
    // hold a pointer to a dead handler.
    NetMsgInterface netMsgInterface(*this);
    NeighbourRegistration registration(&netMsgInterface);

    vobs::NetLink netlink(0);
    netlink.registerGroup(RTNLGRP_NEIGH);
    // Asks for the neighbours that already exist, since group membership only reports changes. The
    // handler has to be registered by now, or the replies would find no receiver.
    netlink.dumpRequest(RTM_GETNEIGH);

    vobs::Select select;
    // Adds all tables but the last, which follows the netlink socket below. With eleven
    // subscriptions the loop covers indices 0 to 9 and back() is index 10.
    for (size_t i = 0; i + 1 < subscriptions.size(); ++i) {
        select.addSelectable(subscriptions[i].table.get());
    }
    select.addSelectable(&netlink);
    select.addSelectable(subscriptions.back().table.get());

    while (mPollNotificationsFlag.load()) {
        vobs::Selectable* selectable = nullptr;
        // The timeout bounds how long a cleared poll flag can go unnoticed when no table changes;
        // without it the stop hand-shake could wait for the next event.
        int ret = select.select(&selectable, 1000, false);
        if (ret == vobs::Select::OBJECT) {
            auto it = std::find_if(subscriptions.begin(), subscriptions.end(),
                                   [selectable](const Subscription& s) { return s.table.get() == selectable; });
            if (it != subscriptions.end()) {
                TableEntries entries;
                // Takes what the table has queued in one go, then passes the batch to the handler
                // paired with that table. The handler runs on this thread, so a slow one delays
                // all other tables and the stop check.
                it->table->pops(entries, "");
                (this->*(it->handler))(entries);
            } else if (selectable != &netlink) {
                MUXLOGERROR("Unknown object returned by select");
            }
        } else if (ret == vobs::Select::ERROR) {
            MUXLOGERROR("Error had been returned in select");
        } else if (ret != vobs::Select::TIMEOUT) {
            MUXLOGERROR("Unknown return value from Select: %d", ret);
        }
    }

    // Pairs with the two waits in MuxManager::handleSignal. The first tells the signal handler
    // that polling has ended; the second is passed once the handler has stopped the I/O service.
    // Both sides must keep the same number of waits, or one of them blocks for good.
    mBarrier.wait();
    mBarrier.wait();
    mMuxManagerPtr->getIoService().stop();
    // Comes after the second wait because the signal handler may itself be running on one of these
    // workers, which could not be joined while it was still blocked at the barrier.
    mMuxManagerPtr->getThreadGroup().join_all();
}

}  // namespace mux
