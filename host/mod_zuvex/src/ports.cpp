// Ports and port channels: the port name map, their indexes, their state and
// speed, port-channel membership, and what of it the host's adaptors carry.
#include <algorithm>
#include <cstring>

#include "mod_zuvex.h"

namespace zuvex::sflow {

namespace {

// Keeps the table of switch ports current from Redis and writes what it learns onto the host's
// adaptors. Requests are asynchronous: each db_ function sends one command and its callback
// handles the answer, then sets the next step or sends for the next queued port. The name map
// creates and removes ports and fills two queues; the index queue is worked off one request at a
// time, and the state queue likewise. portsByName owns the entries, while both queues,
// portsByOsIndex and lastPort hold plain pointers into it, so removal has to clear them all.
// Port-channel membership is rebuilt as a whole from the key list.
const char* const SOURCE = "MOD_ZUVEX";
constexpr uint8_t LACP_STATE_UP = 2;

// An index or osIndex from the database: an int32 other than -1 (unknown).
bool indexValue(const redisReply* v, int32_t& out) {
    // The number is unsigned, so -1 stored as 4294967295 is above INT32_MAX and refused with out
    // untouched, while 2147483647 still passes.
    uint64_t n = replyNumber(v);
    if (n > INT32_MAX) return false;
    out = static_cast<int32_t>(n);
    return true;
}

// Ports leaving the tables leave the queues in one pass per queue, so that a
// mass removal stays linear.
bool leaving(const PortEntry* port) { return (port->flags & PORT_MARKED) && !port->members; }

// The predicate reads through the queued pointers, so this has to run while the ports still exist.
void dropLeaving(std::deque<PortEntry*>& q) { q.erase(std::remove_if(q.begin(), q.end(), leaving), q.end()); }

// Drops the osIndex table's entry only when it is this port's: a later port
// claiming the same osIndex owns it now.
void unindex(ModZuvexState* mdata, PortEntry* port) {
    auto it = mdata->portsByOsIndex.find(port->osIndex);
    if (it != mdata->portsByOsIndex.end() && it->second == port) mdata->portsByOsIndex.erase(it);
}

// Removes every port marked as not listed that is no port channel with
// members.
void removeUnlisted(ModZuvexState* mdata) {
    // The queues go first: once the loop below erases an entry, its pointer in a queue would
    // dangle and leaving() would read freed memory.
    dropLeaving(mdata->stateQueue);
    dropLeaving(mdata->indexQueue);
    for (auto it = mdata->portsByName.begin(); it != mdata->portsByName.end();) {
        PortEntry* port = it->second.get();
        if (!leaving(port)) {
            ++it;
            continue;
        }
        ZDEBUG(1, "zuvex port removed %s", port->name.c_str());
        // Both remaining plain pointers to the port are cleared before the erase, which destroys
        // the entry through its unique_ptr. A stale lastPort would be dereferenced by the next
        // getPort.
        unindex(mdata, port);
        if (mdata->lastPort == port) mdata->lastPort = nullptr;
        it = mdata->portsByName.erase(it);
    }
}

// Restarts the counter sample numbering after the port's oid, index or osIndex changed, since the
// samples then no longer continue the same series. Does nothing while the port has no adaptor or
// the adaptor no nio.
void resetSeqNo(ModZuvexState* mdata, const PortEntry* port) {
    TRAdaptor* ad = portAdaptor(mdata, port);
    if (ad && ad->nio) sfl_poller_resetCountersSeqNo(ad->nio->poller);
}

bool setIfAlias(ModZuvexState* mdata) {
    TRSettings* st = mdata->settings();
    return st && st->zuvex_setIfAlias;
}

// The flag mirrors membership of the queue, so a port is queued at most once however often the
// name map is read; db_getIfIndexMap clears it on taking the port out.
void queueIndex(ModZuvexState* mdata, PortEntry* port) {
    if (port->flags & PORT_IN_INDEXQ) return;
    mdata->indexQueue.push_back(port);
    port->flags |= PORT_IN_INDEXQ;
}

void db_portNamesCB(ModZuvexState* mdata, DbClient*, redisReply* reply, Request&) {
    if (!reply) return;
    // Mark and sweep: every known port is marked, each usable pair below unmarks its own, and
    // removeUnlisted takes what stays marked. Without a reply this is never reached, so a failed
    // request removes nothing.
    for (auto& [n, p] : mdata->portsByName) p->flags |= PORT_MARKED;
    forEachPair(reply, [&](const redisReply* n, const redisReply* v) {
        // A pair whose value is no string is passed over before the unmarking, so a known port
        // with such a value counts as not listed.
        if (!v || v->type != REDIS_REPLY_STRING || !v->str) return;
        PortEntry* port = getPort(mdata, n->str, false);
        if (!port) {
            port = getPort(mdata, n->str, true);
            port->oid = v->str;
            // Pushed without a check of the flag, because an entry created just above cannot be
            // queued yet.
            mdata->stateQueue.push_back(port);
            port->flags |= PORT_IN_STATEQ;
            ZDEBUG(1, "zuvex db_portNamesCB: new port %s -> %s", n->str, v->str);
        } else if (port->oid != v->str) {
            // The same name now stands for another counter object. Emptying countersCmd keeps
            // anything built from the old oid from being used again.
            port->oid = v->str;
            port->countersCmd.clear();
            resetSeqNo(mdata, port);
        }
        // Only a port without an osIndex has its indexes read: for a port
        // channel the adaptor's interface index replaces the table's index,
        // and reading the table again would flip it back and forth.
        if (port->osIndex == -1) queueIndex(mdata, port);
        port->flags &= ~PORT_MARKED;
    });
    // Has to follow the whole pass over the pairs, when the marks are final.
    removeUnlisted(mdata);
    mdata->step = GET_IFINDEX_MAP;
}

void db_ifIndexMapCB(ModZuvexState* mdata, DbClient*, redisReply* reply, Request& req) {
    if (!reply) return;
    // The port is looked up again by name because it may have been removed while the request was
    // under way; a pointer kept in the request could dangle.
    PortEntry* port = getPort(mdata, req.name, false);
    if (port && hasPairs(reply)) {
        forEachPair(reply, [&](const redisReply* n, const redisReply* v) {
            ZDEBUG(1, "zuvex db_ifIndexMapCB: %s=%s", n->str, valueText(v));
            int32_t val;
            if (fieldIs(n, "index")) {
                if (!indexValue(v, val) || val == port->index) return;
                // A first value replacing -1 is no change of identity, so only a later one
                // restarts the numbering. Either way the changed bit is set, and db_getIfIndexMap
                // acts on it once the queue is empty.
                if (port->index != -1) {
                    ZDEBUG(1, "zuvex ifIndex for port %s changed from %u to %u", port->name.c_str(),
                           static_cast<unsigned>(port->index), static_cast<unsigned>(val));
                    resetSeqNo(mdata, port);
                }
                port->index = val;
                mdata->changed |= CHANGED_INDEX;
            } else if (fieldIs(n, "ifindex")) {
                if (!indexValue(v, val) || val == port->osIndex) return;
                if (port->osIndex != -1) {
                    ZDEBUG(1, "zuvex osIndex for port %s changed from %u to %u", port->name.c_str(),
                           static_cast<unsigned>(port->osIndex), static_cast<unsigned>(val));
                    // These steps need the old osIndex, through which unindex and portAdaptor find
                    // their entries, so they come before the assignment below. The adaptor the
                    // port leaves loses its alias and gets priority 0.
                    resetSeqNo(mdata, port);
                    unindex(mdata, port);
                    if (TRAdaptor* old = portAdaptor(mdata, port)) {
                        if (setIfAlias(mdata) && setAdaptorAlias(mdata->host(), old, nullptr, SOURCE))
                            mdata->changed |= CHANGED_ALIAS;
                        if (setAdaptorSelectionPriority(mdata->host(), old, 0, SOURCE))
                            mdata->changed |= CHANGED_PRIORITY;
                    }
                }
                port->osIndex = val;
                // Overwrites any other port's claim to this osIndex. That port keeps its own
                // osIndex field, which is why unindex compares pointers before erasing.
                mdata->portsByOsIndex[val] = port;
                if (TRAdaptor* ad = portAdaptor(mdata, port)) {
                    if (setIfAlias(mdata) && setAdaptorAlias(mdata->host(), ad, port->name.c_str(), SOURCE))
                        mdata->changed |= CHANGED_ALIAS;
                    // Uses the index as known at this moment: with index 12 read earlier in the
                    // same reply the priority is 12, and while it is still -1 the priority is 0
                    // rather than a huge unsigned number.
                    uint32_t prio = port->index < 0 ? 0 : static_cast<uint32_t>(port->index);
                    if (setAdaptorSelectionPriority(mdata->host(), ad, prio, SOURCE))
                        mdata->changed |= CHANGED_PRIORITY;
                }
            }
        });
    }
    // Sends for the next queued port, also when this one has gone or its reply held no pairs, so
    // one bad port cannot stall the queue.
    db_getIfIndexMap(mdata);
}

uint8_t lacpState(bool up) { return up ? LACP_STATE_UP : 0; }

void getLagInfoCB(ModZuvexState* mdata, DbClient*, redisReply* reply, Request& req) {
    // An empty key list means no port channel has members any more, so it
    // clears the membership too.
    if (reply && reply->type == REDIS_REPLY_ARRAY) {
        for (auto& [n, p] : mdata->portsByName) {
            if (TRAdaptor* ad = portAdaptor(mdata, p.get()); ad && ad->nio)
                ad->nio->flags &= ~(TR_NIO_BOND_MASTER | TR_NIO_BOND_SLAVE);
            // Membership is dropped for all ports before the keys are read. A port channel that
            // gets none back, and is missing from the name map, is removed at the next reading of
            // that map.
            p->members.reset();
        }
        const std::string& sep = req.sep;
        for (size_t i = 0; reply->element && i < reply->elements; i++) {
            redisReply* e = reply->element[i];
            if (!e || e->type != REDIS_REPLY_STRING || !e->str || sep.empty()) continue;
            std::string key = e->str;
            // For PORTCHANNEL_MEMBER|PortChannel1|Ethernet0 with separator |, a is 18 and b is 31,
            // giving PortChannel1 and Ethernet0. find_first_of takes the separator as a set of
            // characters, so any one of them splits the key.
            size_t a = key.find_first_of(sep);
            if (a == std::string::npos || key.substr(0, a) != "PORTCHANNEL_MEMBER") continue;
            size_t b = key.find_first_of(sep, a + 1);
            std::string lag = key.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
            if (lag.empty()) continue;
            // Creates the port channel when the name map did not list it. Its members, in
            // contrast, are only looked up later and skipped when unknown.
            PortEntry* lagPort = getPort(mdata, lag, true);
            if (!lagPort->members) lagPort->members.emplace();
            if (b == std::string::npos) continue;
            // Without a further separator the search gives npos, and the count stays far larger
            // than the key, so substr takes everything to the end.
            std::string member = key.substr(b + 1, key.find_first_of(sep, b + 1) - b - 1);
            if (member.empty()) continue;
            lagPort->members->push_back(member);
            ZDEBUG(1, "zuvex getLagInfoCB: port %s is member of port-channel %s", member.c_str(), lag.c_str());
        }
        // A second pass, because a port channel's member list is complete only after all keys have
        // been read.
        for (auto& [n, lag] : mdata->portsByName) {
            if (!lag->members) continue;
            std::string list = "[";
            for (size_t i = 0; i < lag->members->size(); i++) list += (i ? "," : "") + (*lag->members)[i];
            list += "]";
            ZDEBUG(1, "LAG %s: %s", lag->name.c_str(), list.c_str());
            ZDEBUG(1, "compiling LAG %s: %s", lag->name.c_str(), list.c_str());
            TRAdaptor* A = portAdaptor(mdata, lag.get());
            if (!A || !A->nio) continue;
            // The port channel takes its adaptor's interface index in place of the one from the
            // table.
            lag->index = static_cast<int32_t>(A->ifIndex);
            TRAdaptorNIO* an = A->nio;
            an->flags = static_cast<uint8_t>((an->flags & ~TR_NIO_BOND_SLAVE) | TR_NIO_BOND_MASTER);
            an->lacp.actorAdminState = an->lacp.partnerAdminState = lacpState(lag->flags & PORT_ADMIN_UP);
            an->lacp.actorOperState = an->lacp.partnerOperState = lacpState(lag->flags & PORT_OPER_UP);
            memcpy(an->lacp.actorSystemID, mdata->systemMac, 6);
            memset(an->lacp.partnerSystemID, 0, 6);
            // Each member is tied to the port channel by its interface index and copies its system
            // IDs, so those have to be filled in above first. Members without a port, adaptor or
            // nio are left out.
            for (const std::string& m : *lag->members) {
                PortEntry* mp = getPort(mdata, m, false);
                TRAdaptor* M = mp ? portAdaptor(mdata, mp) : nullptr;
                if (!M || !M->nio) continue;
                TRAdaptorNIO* mn = M->nio;
                mn->lacp.attachedAggID = A->ifIndex;
                memcpy(mn->lacp.actorSystemID, an->lacp.actorSystemID, 6);
                memcpy(mn->lacp.partnerSystemID, an->lacp.partnerSystemID, 6);
                // One switchPort member is enough to mark the bond. The reverse does not happen: a
                // member is not marked because its bond is.
                if ((mn->flags & TR_NIO_SWITCHPORT) && !(an->flags & TR_NIO_SWITCHPORT)) {
                    ZDEBUG(1, "zuvex marking bond %s as switchPort", lag->name.c_str());
                    an->flags |= TR_NIO_SWITCHPORT;
                }
                if ((an->flags & TR_NIO_SWITCHPORT) && !(mn->flags & TR_NIO_SWITCHPORT))
                    ZDEBUG(1, "zuvex warning: bond %s slave %s not marked as switchPort", lag->name.c_str(), m.c_str());
                mn->flags = static_cast<uint8_t>((mn->flags & ~TR_NIO_BOND_MASTER) | TR_NIO_BOND_SLAVE);
                mn->lacp.actorAdminState = mn->lacp.partnerAdminState = lacpState(mp->flags & PORT_ADMIN_UP);
                mn->lacp.actorOperState = mn->lacp.partnerOperState = lacpState(mp->flags & PORT_OPER_UP);
            }
        }
    }
    // Reached for a null or non-array reply too, which leaves the membership as it was and still
    // lets the module go on running.
    mdata->step = RUN;
}

void db_portStateCB(ModZuvexState* mdata, DbClient*, redisReply* reply, Request& req) {
    if (!reply) return;
    PortEntry* port = getPort(mdata, req.name, false);
    if (port && hasPairs(reply)) {
        forEachPair(reply, [&](const redisReply* n, const redisReply* v) {
            ZDEBUG(1, "zuvex db_portStateCB: %s=%s", n->str, valueText(v));
            if (fieldIs(n, "speed")) {
                uint64_t mbps = replyNumber(v);
                // The table gives Mbit/s and the port holds bit/s: 100000 becomes 100000000000.
                // Above 18446744073709 the product would wrap, so it is held at the maximum.
                port->speed = mbps > UINT64_MAX / 1000000 ? UINT64_MAX : mbps * 1000000;
            } else if (fieldIs(n, "alias")) {
                const char* a = replyStr(v);
                if (a && port->alias != a) port->alias = a;
            } else if (fieldIs(n, "admin_status")) {
                port->flags = valueIs(v, "up") ? (port->flags | PORT_ADMIN_UP) : (port->flags & ~PORT_ADMIN_UP);
            } else if (fieldIs(n, "oper_status")) {
                port->flags = valueIs(v, "up") ? (port->flags | PORT_OPER_UP) : (port->flags & ~PORT_OPER_UP);
            }
        });
        // Applied after all pairs are in, so the adaptor sees the final flags and speed whatever
        // the order of the fields.
        TRAdaptor* ad = portAdaptor(mdata, port);
        if (ad && ad->nio) {
            if (port->flags & PORT_OPER_UP)
                ad->nio->flags |= TR_NIO_UP;
            else
                ad->nio->flags &= ~TR_NIO_UP;
            // The test makes the changed bit go up only when the mark is new, not on each reading
            // of the state.
            if (!(ad->nio->flags & TR_NIO_SWITCHPORT)) {
                ad->nio->flags |= TR_NIO_SWITCHPORT;
                mdata->changed |= CHANGED_SWITCHPORTS;
                ZDEBUG(1, "zuvex db_portStateCB: %s(%s) marked as switchPort", port->name.c_str(),
                       ad->deviceName ? ad->deviceName : "");
            }
            setAdaptorSpeed(mdata->host(), ad, port->speed, SOURCE);
        } else {
            ZDEBUG(1, "zuvex db_portStateCB: %s adaptor lookup failed (osIndex=%u)", port->name.c_str(),
                   static_cast<unsigned>(port->osIndex));
        }
    }
    db_nextPortState(mdata);
}

}  // namespace

// The last port found is tried first, as callers often ask for the same name in a row. A miss
// without create returns null and leaves that shortcut as it was. Returned pointers stay valid
// until removeUnlisted erases the port, since the map holds the entries through unique_ptr.
PortEntry* getPort(ModZuvexState* mdata, const std::string& name, bool create) {
    if (mdata->lastPort && mdata->lastPort->name == name) return mdata->lastPort;
    auto it = mdata->portsByName.find(name);
    if (it != mdata->portsByName.end()) return mdata->lastPort = it->second.get();
    if (!create) return nullptr;
    auto port = std::make_unique<PortEntry>();
    port->name = name;
    return mdata->lastPort = (mdata->portsByName[name] = std::move(port)).get();
}

PortEntry* portByOsIndex(ModZuvexState* mdata, uint32_t osIndex) {
    // Without this bound 4294967295 would be cast to -1, the value for unknown.
    if (osIndex > INT32_MAX) return nullptr;
    auto it = mdata->portsByOsIndex.find(static_cast<int32_t>(osIndex));
    return it == mdata->portsByOsIndex.end() ? nullptr : it->second;
}

// Looked up afresh on each call from the present osIndex, so the result follows every change of
// it. Null for a null port or an unknown osIndex.
TRAdaptor* portAdaptor(ModZuvexState* mdata, const PortEntry* port) {
    if (!port || port->osIndex < 0) return nullptr;
    return adaptorByIndex(mdata->host(), static_cast<uint32_t>(port->osIndex));
}

void db_getPortNames(ModZuvexState* mdata) {
    ZDEBUG(1, "zuvex db_getPortNames()");
    db_command(mdata->db("COUNTERS_DB"), db_portNamesCB, {}, "HGETALL COUNTERS_PORT_NAME_MAP");
}

// Takes one port off the queue and asks for its indexes; the callback calls back here until the
// queue is empty. Only then are the gathered changes synced, so many changed ports cost one
// syncConfig. True means a request was issued, false that none was left.
bool db_getIfIndexMap(ModZuvexState* mdata) {
    if (mdata->indexQueue.empty()) {
        if (mdata->changed & (CHANGED_INDEX | CHANGED_ALIAS | CHANGED_PRIORITY)) {
            syncConfig(mdata);
            mdata->changed &= ~(CHANGED_INDEX | CHANGED_ALIAS | CHANGED_PRIORITY);
        }
        return false;
    }
    PortEntry* port = mdata->indexQueue.front();
    mdata->indexQueue.pop_front();
    port->flags &= ~PORT_IN_INDEXQ;
    ZDEBUG(1, "zuvex db_getIfIndexMap()");
    DbEntry* db = mdata->db("STATE_DB");
    Request req;
    req.name = port->name;
    db_hgetall(db, db_ifIndexMapCB, req, {"PORT_INDEX_TABLE", db ? db->sep() : "", port->name});
    return true;
}

void getLagInfo(ModZuvexState* mdata) {
    ZDEBUG(1, "zuvex getLagInfo()");
    DbEntry* db = mdata->db("CONFIG_DB");
    Request req;
    // The callback splits the keys by the separator, so it travels with the request; if it is
    // empty, the callback skips every key.
    if (db) req.sep = db->sep();
    db_command(db, getLagInfoCB, req, "KEYS PORTCHANNEL_MEMBER%s*", db ? db->sep() : "");
}

// Takes one port off the state queue; db_portStateCB calls this again after each reply. The flag
// is cleared on taking the port out, so it always tells whether the port is queued.
bool db_nextPortState(ModZuvexState* mdata) {
    if (mdata->stateQueue.empty()) return false;
    PortEntry* next = mdata->stateQueue.front();
    mdata->stateQueue.pop_front();
    next->flags &= ~PORT_IN_STATEQ;
    db_getPortState(mdata, next);
    return true;
}

void db_getPortState(ModZuvexState* mdata, PortEntry* port) {
    ZDEBUG(1, "zuvex db_getPortState()");
    Request req;
    // The request carries the name, not the pointer, because the port may be removed before the
    // reply arrives.
    req.name = port->name;
    db_hgetall(mdata->db("APPL_DB"), db_portStateCB, req, port->stateCmd, {"PORT_TABLE:", port->name});
}

}  // namespace zuvex::sflow
