/*
 * Checks that neighbour entries in the kernel reach a registered handler, both from a dump and as
 * live changes. The test builds two network namespaces joined by a veth pair, enters one of them
 * and opens a NetLink there. Select drives the socket, NetDispatcher passes messages on to a
 * Recorder, and pump repeats this until the expected event is recorded.
 */
#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netlink/route/neighbour.h>

#include <mutex>

#include "vobs/netlink.h"
#include "vobs/select.h"
#include "zuvex/testing/netns.h"

using namespace vobs;
using zuvex::testing::NetnsEnter;
using zuvex::testing::NetnsSet;

namespace {

struct Recorder : NetMsg {
    struct Event {
        int type;
        std::string ip, mac;
        int ifindex;
    };
    std::vector<Event> events;
    void onMsg(int type, struct nl_object* obj) override {
        // The cast holds because the recorder is registered for neighbour messages only.
        auto* n = reinterpret_cast<rtnl_neigh*>(obj);
        // Both texts start empty, so an entry without an address or a MAC is recorded with an
        // empty string.
        char ip[64] = "", mac[32] = "";
        if (auto* a = rtnl_neigh_get_dst(n)) nl_addr2str(a, ip, sizeof(ip));
        if (auto* l = rtnl_neigh_get_lladdr(n)) nl_addr2str(l, mac, sizeof(mac));
        events.push_back({type, ip, mac, rtnl_neigh_get_ifindex(n)});
    }
    bool has(int type, const std::string& ip) const {
        for (auto& e : events)
            if (e.type == type && e.ip == ip) return true;
        return false;
    }
};

// Runs at most 50 rounds of 100 ms when nothing arrives, about 5 seconds. It reports no failure
// itself, so callers check has afterwards.
void pump(Select& s, Recorder& r, int type, const std::string& ip) {
    for (int i = 0; i < 50 && !r.has(type, ip); i++) {
        Selectable* sel = nullptr;
        s.select(&sel, 100);
    }
}

TEST(NetlinkTest, NeighbourChangesAndDumpReachTheHandler) {
    NetnsSet nets;
    std::string ns = nets.add("nl");
    std::string peer = nets.add("peer");
    nets.veth(ns, "vlan1000", "192.0.2.1/24", peer, "srv0", "192.0.2.2/24");
    // Added before the socket is opened, so the dump has to deliver this entry.
    nets.exec(ns, {"ip", "neigh", "replace", "192.0.2.10", "lladdr", "02:00:00:00:00:0a", "dev", "vlan1000"});

    // A netlink socket belongs to the namespace it is created in, so this must come before
    // NetLink.
    NetnsEnter enter(ns);
    Recorder rec;
    NetDispatcher::getInstance().registerMessageHandler(RTM_NEWNEIGH, &rec);
    NetDispatcher::getInstance().registerMessageHandler(RTM_DELNEIGH, &rec);
    {
        NetLink nl;
        // Joining the group before the dump leaves no gap in which a change could be lost.
        nl.registerGroup(RTNLGRP_NEIGH);
        nl.dumpRequest(RTM_GETNEIGH);
        Select s;
        s.addSelectable(&nl);

        pump(s, rec, RTM_NEWNEIGH, "192.0.2.10");
        ASSERT_TRUE(rec.has(RTM_NEWNEIGH, "192.0.2.10")) << "dump did not deliver the existing neighbour";
        for (auto& e : rec.events)
            if (e.ip == "192.0.2.10") {
                EXPECT_EQ(e.mac, "02:00:00:00:00:0a");
                EXPECT_EQ(LinkCache::getInstance().ifindexToName(e.ifindex), "vlan1000");
            }

        nets.exec(ns, {"ip", "neigh", "replace", "192.0.2.11", "lladdr", "02:00:00:00:00:0b", "dev", "vlan1000"});
        pump(s, rec, RTM_NEWNEIGH, "192.0.2.11");
        EXPECT_TRUE(rec.has(RTM_NEWNEIGH, "192.0.2.11"));

        nets.exec(ns, {"ip", "neigh", "del", "192.0.2.11", "dev", "vlan1000"});
        // has compares the type as well, so the earlier RTM_NEWNEIGH for this address does not end
        // the wait.
        pump(s, rec, RTM_DELNEIGH, "192.0.2.11");
        EXPECT_TRUE(rec.has(RTM_DELNEIGH, "192.0.2.11"));
    }
    // The dispatcher is a singleton and holds a pointer to the local rec, so the handlers are
    // removed before rec is destroyed.
    NetDispatcher::getInstance().unregisterMessageHandler(RTM_NEWNEIGH);
    NetDispatcher::getInstance().unregisterMessageHandler(RTM_DELNEIGH);
}

}  // namespace
