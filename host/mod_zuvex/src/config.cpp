// The step machine run on the host's ticks, the sFlow settings and
// collectors, the keyspace subscriptions, and the configuration lines
// handed to the host.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mod_zuvex.h"

namespace zuvex::sflow {

namespace {

// Applies when SFLOW|global has no polling_interval, also after the field has been deleted.
constexpr unsigned DEFAULT_POLLING = 20;
constexpr size_t CONFIG_LINE_MAX = 4084;

// Saturates instead of truncating: 4294967296 becomes 4294967295, where a plain cast would give 0.
unsigned clampU32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(v); }

void configLine(ModZuvexState* mdata, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void configLine(ModZuvexState* mdata, const char* fmt, ...) {
    char line[CONFIG_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would have had, so a longer line is cut to the
    // 4083 bytes that fit beside the terminator. The terminator is not counted in the length sent.
    size_t len = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
    EVEventTx(mdata->mod, mdata->configLineEvent, line, len);
}

// ---- SYSTEM_READY

void getSystemReadyCB(ModZuvexState* mdata, DbClient*, redisReply* reply, Request&) {
    // No reply says nothing about readiness, so the last known state stays and the next tick in
    // WAIT_READY asks again.
    if (!reply) return;
    // Starts as not ready, so a missing key or a missing Status field turns an earlier "UP" back
    // to 0.
    unsigned ready = 0;
    if (hasPairs(reply)) {
        forEachPair(reply, [&](const redisReply* n, const redisReply* v) {
            ZDEBUG(1, "zuvex getSystemReadyCB: %s=%s", replyStr(n), valueText(v));
            if (fieldIs(n, "Status")) ready = valueIs(v, "UP") ? 1 : 0;
        });
    }
    if (ready != mdata->systemReady) {
        ZDEBUG(1, "zuvex system_ready %u -> %u", mdata->systemReady, ready);
        mdata->systemReady = ready;
    }
    // Moves on only from WAIT_READY, so a late reply cannot pull a machine that is already further
    // along back to GET_META.
    if (ready && mdata->step == WAIT_READY) mdata->step = GET_META;
}

void getSystemReady(ModZuvexState* mdata) {
    ZDEBUG(1, "zuvex getSystemReady()");
    db_command(mdata->db("STATE_DB"), getSystemReadyCB, {}, "HGETALL SYSTEM_READY|SYSTEM_STATE");
}

// ---- DEVICE_METADATA

void db_metaCB(ModZuvexState* mdata, DbClient*, redisReply* reply, Request&) {
    forEachPair(reply, [&](const redisReply* n, const redisReply* v) {
        if (!fieldIs(n, "mac") || !v || v->type != REDIS_REPLY_STRING || !v->str) return;
        uint8_t mac[6];
        // Parsed into a local buffer and copied only when all 6 bytes were read, so a malformed
        // value leaves the previous MAC intact.
        bool ok = hexToBinary(v->str, mac, sizeof(mac)) == 6;
        if (ok) memcpy(mdata->systemMac, mac, sizeof(mac));
        ZDEBUG(1, "zuvex db_metaCB: system MAC: %s parsedOK=%s", v->str, ok ? "YES" : "NO");
    });
}

void db_getMeta(ModZuvexState* mdata) {
    ZDEBUG(1, "zuvex db_getMeta");
    db_command(mdata->db("CONFIG_DB"), db_metaCB, {}, "HGETALL DEVICE_METADATA|localhost");
}

// ---- keyspace subscriptions

using KeyspaceHandler = void (*)(ModZuvexState* mdata, const char* channel, const char* event);

// Its address travels through hiredis as the callback's private data, so an entry has to outlive
// the connection; the table below has static storage.
struct Subscription {
    const char* table;
    KeyspaceHandler handler;
};

// Like the other two handlers, uses the channel and event only for the trace and reads the data
// again. Repeated or merged events therefore cost an extra read but cannot leave a wrong state.
void dbEvt_lagOp(ModZuvexState* mdata, const char* channel, const char* event) {
    ZDEBUG(1, "zuvex dbEvt_lagOp: %s (%s)", channel, event);
    getLagInfo(mdata);
}

void dbEvt_sflowOp(ModZuvexState* mdata, const char* channel, const char* event) {
    ZDEBUG(1, "zuvex dbEvt_sflowOp: %s (%s)", channel, event);
    getsFlowGlobal(mdata);
}

void dbEvt_sflowCollectorOp(ModZuvexState* mdata, const char* channel, const char* event) {
    ZDEBUG(1, "zuvex dbEvt_sflowCollectorOp: %s (%s)", channel, event);
    getCollectorNames(mdata);
}

const Subscription SUBSCRIPTIONS[] = {
    {"PORTCHANNEL_MEMBER*", dbEvt_lagOp},
    {"SFLOW|global*", dbEvt_sflowOp},
    {"SFLOW_COLLECTOR*", dbEvt_sflowCollectorOp},
};

// hiredis calls this for the confirmation of each psubscribe as well as for each event. A pattern
// message has four elements: kind, pattern, channel and event. The confirmation has three and is
// dropped by the length check.
void dbEvt_subscribeCB(redisAsyncContext* ctx, void* r, void* privdata) {
    auto* client = ctx ? static_cast<DbClient*>(ctx->data) : nullptr;
    auto* reply = static_cast<redisReply*>(r);
    auto* sub = static_cast<const Subscription*>(privdata);
    if (!client || !reply || !sub || client->mod->closing) return;
    ZDEBUG(3, "zuvex dbEvt_subscribeCB: reply=%s", db_replyText(client, reply));
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 4 || !reply->element) return;
    const char* channel = replyStr(reply->element[2]);
    const char* event = replyStr(reply->element[3]);
    // The caller is a C library, so no exception may leave this function.
    try {
        sub->handler(client->mod, channel ? channel : "", event ? event : "");
    } catch (...) {
        ZDEBUG(1, "zuvex keyspace handler failed");
    }
}

// ---- SFLOW|global

void getSflowGlobalCB(ModZuvexState* mdata, DbClient*, redisReply* reply, Request&) {
    if (!reply) return;
    // The three locals start at their defaults, so a field or the whole key being deleted resets
    // the setting: sFlow off, no agent, polling 20.
    unsigned enabled = 0;
    Text agent;
    unsigned polling = DEFAULT_POLLING;
    if (hasPairs(reply)) {
        forEachPair(reply, [&](const redisReply* n, const redisReply* v) {
            ZDEBUG(1, "zuvex sflow: %s=%s", replyStr(n), valueText(v));
            if (fieldIs(n, "admin_state"))
                enabled = valueIs(v, "up") ? 1 : 0;
            else if (fieldIs(n, "agent_id"))
                agent = replyStr(v) ? Text(replyStr(v)) : Text();
            else if (fieldIs(n, "polling_interval"))
                polling = clampU32(replyNumber(v));
        });
    }
    if (enabled != mdata->sflowEnabled) {
        ZDEBUG(1, "zuvex sflow_enable %u -> %u", mdata->sflowEnabled, enabled);
        mdata->sflowEnabled = enabled;
    }
    if (agent != mdata->agent) {
        ZDEBUG(1, "zuvex sflow_agent %s -> %s", mdata->agent ? mdata->agent->c_str() : "<not set>",
               agent ? agent->c_str() : "<not set>");
        mdata->agent = agent;
    }
    if (polling != mdata->pollingInterval) {
        ZDEBUG(1, "zuvex sflow_polling %u -> %u", mdata->pollingInterval, polling);
        mdata->pollingInterval = polling;
    }
    // In GET_META the collector names have not arrived yet, so sending now would announce an
    // incomplete set. In later steps the configuration is sent on every reply, even if no value
    // changed.
    if (mdata->step == GET_META) return;
    syncConfig(mdata);
}

// ---- collectors

bool collectorMarked(const CollectorEntry* col) { return col->flags & COLLECTOR_MARKED; }

// Removes every collector still marked, leaving the new-collectors queue in
// one pass so that a mass removal stays linear; whether any was removed.
bool removeMarkedCollectors(ModZuvexState* mdata) {
    auto& q = mdata->newCollectors;
    // The queue holds plain pointers to entries the map owns, so marked ones must leave it before
    // the map destroys them.
    q.erase(std::remove_if(q.begin(), q.end(), collectorMarked), q.end());
    bool removed = false;
    for (auto it = mdata->collectors.begin(); it != mdata->collectors.end();) {
        if (!collectorMarked(it->second.get())) {
            ++it;
            continue;
        }
        ZDEBUG(1, "zuvex collector removed %s", it->second->name.c_str());
        it = mdata->collectors.erase(it);
        removed = true;
    }
    return removed;
}

// Mark and sweep over the known collectors. With A and B known and keys for B and C, both A and B
// are marked, B is unmarked, C is created and A is removed; B and C are queued to have their
// fields read. A null reply changes nothing, so in GET_META the next tick asks again.
void getCollectorNamesCB(ModZuvexState* mdata, DbClient*, redisReply* reply, Request& req) {
    if (!reply) return;
    // Anything but a key list (an error reply, say) says nothing about which
    // collectors exist.
    if (reply->type != REDIS_REPLY_ARRAY) {
        // The step still advances, so an error reply does not hold up the start.
        if (mdata->step == GET_META) mdata->step = GET_PORT_NAMES;
        return;
    }
    for (auto& [n, c] : mdata->collectors) c->flags |= COLLECTOR_MARKED;
    if (reply->element) {
        for (size_t i = 0; i < reply->elements; i++) {
            redisReply* e = reply->element[i];
            if (!e || e->type != REDIS_REPLY_STRING || !e->str) continue;
            std::string key = e->str;
            const std::string& sep = req.sep;
            // For "SFLOW_COLLECTOR|c1" with separator "|", the split is at 15 and the name is
            // "c1"; anything after a second separator is cut off. With an empty separator no key
            // is accepted.
            size_t at = sep.empty() ? std::string::npos : key.find_first_of(sep);
            if (at == std::string::npos || key.substr(0, at) != "SFLOW_COLLECTOR") continue;
            std::string rest = key.substr(at + 1);
            std::string name = rest.substr(0, rest.find_first_of(sep));
            if (name.empty()) continue;
            auto& slot = mdata->collectors[name];
            if (!slot) {
                slot = std::make_unique<CollectorEntry>();
                slot->name = name;
            }
            slot->flags &= ~COLLECTOR_MARKED;
            // The flag keeps a collector in the queue at most once. Known collectors are queued
            // too, since their fields may have changed.
            if (!(slot->flags & COLLECTOR_QUEUED)) {
                mdata->newCollectors.push_back(slot.get());
                slot->flags |= COLLECTOR_QUEUED;
            }
        }
    }
    // If collectors are waiting in the queue, the send is left to getCollectorInfoCB, which does
    // it after reading them. A removal alone has no such reply to follow, so it is sent here.
    if (removeMarkedCollectors(mdata) && mdata->newCollectors.empty()) syncConfig(mdata);
    if (mdata->step == GET_META) mdata->step = GET_PORT_NAMES;
}

void getCollectorInfoCB(ModZuvexState* mdata, DbClient* client, redisReply* reply, Request& req) {
    ZDEBUG(1, "zuvex getCollectorInfoCB(%s): newCollectors=%zu reply=%s", req.name.c_str(), mdata->newCollectors.size(),
           client ? db_replyText(client, reply) : "");
    // Looked up by name because the collector may have been removed while the request was under
    // way.
    auto it = mdata->collectors.find(req.name);
    CollectorEntry* col = it == mdata->collectors.end() ? nullptr : it->second.get();
    if (col && hasPairs(reply)) {
        // Back to defaults first, so that a field deleted from the entry does not keep its old
        // value.
        col->port = SFLOW_DEFAULT_COLLECTOR_PORT;
        col->address.reset();
        col->flags &= ~COLLECTOR_NUMERIC;
        col->vrf.reset();
        forEachPair(reply, [&](const redisReply* n, const redisReply* v) {
            ZDEBUG(1, "zuvex sflow collector: %s=%s", replyStr(n), valueText(v));
            if (fieldIs(n, "collector_ip")) {
                col->address = replyStr(v) ? Text(replyStr(v)) : Text();
                TRAddress addr;
                // A host name is stored as the address but does not get the flag, and syncConfig
                // then leaves the collector out.
                if (col->address && parseNumericAddress(col->address->c_str(), &addr))
                    col->flags |= COLLECTOR_NUMERIC;
                else
                    col->flags &= ~COLLECTOR_NUMERIC;
            } else if (fieldIs(n, "collector_port")) {
                bool numeric = v && (v->type == REDIS_REPLY_STRING || v->type == REDIS_REPLY_INTEGER);
                uint64_t port = numeric ? replyNumber(v) : SFLOW_DEFAULT_COLLECTOR_PORT;
                if (port == 0) port = SFLOW_DEFAULT_COLLECTOR_PORT;
                // Clamping keeps a huge port out of range: 4294967376 would wrap to 80 in a plain
                // cast and look valid. A port such as 70000 is stored as it is, but the collector
                // loses its numeric flag.
                col->port = clampU32(port);
                if (port > 65535) col->flags &= ~COLLECTOR_NUMERIC;
            } else if (fieldIs(n, "collector_vrf")) {
                const char* vrf = replyStr(v);
                // The name "default" is stored as no VRF, which syncConfig writes as an empty last
                // part.
                col->vrf = vrf && strcmp(vrf, "default") != 0 ? Text(vrf) : Text();
            }
        });
        // collector_ip after an out-of-range collector_port must not make it valid again.
        if (col->port > 65535) col->flags &= ~COLLECTOR_NUMERIC;
    }
    // Without a reply the chain stops here and nothing is sent; the ticks in RUN pick up what is
    // still queued.
    if (!reply) return;
    // Each reply asks for the next queued collector, and the configuration goes out when a reply
    // finds the queue empty. This also runs when the collector itself is gone, or the rest of the
    // queue would wait for a tick.
    if (!discoverNewCollectors(mdata)) {
        ZDEBUG(1, "zuvex : no more newCollectors - syncConfig");
        syncConfig(mdata);
    }
}

}  // namespace

void getsFlowGlobal(ModZuvexState* mdata) {
    db_command(mdata->db("CONFIG_DB"), getSflowGlobalCB, {}, "HGETALL SFLOW|global");
}

void getCollectorNames(ModZuvexState* mdata) {
    ZDEBUG(1, "zuvex getCollectorNames()");
    DbEntry* db = mdata->db("CONFIG_DB");
    Request req;
    // The callback splits the keys with this separator, so it travels with the request.
    if (db) req.sep = db->sep();
    db_command(db, getCollectorNamesCB, req, "KEYS SFLOW_COLLECTOR|*");
}

// Sends the request for one queued collector. False means the queue was empty, which
// getCollectorInfoCB takes as the moment to send the configuration.
bool discoverNewCollectors(ModZuvexState* mdata) {
    ZDEBUG(1, "zuvex discoverNewCollectors() newCollectors=%zu", mdata->newCollectors.size());
    if (mdata->newCollectors.empty()) return false;
    CollectorEntry* col = mdata->newCollectors.front();
    mdata->newCollectors.pop_front();
    // Cleared as the entry leaves the queue, so a change that arrives while the request is under
    // way can queue it again.
    col->flags &= ~COLLECTOR_QUEUED;
    ZDEBUG(1, "zuvex getCollectorInfo(%s)", col->name.c_str());
    Request req;
    req.name = col->name;
    db_command(mdata->db("CONFIG_DB"), getCollectorInfoCB, req, "HGETALL SFLOW_COLLECTOR|%s", col->name.c_str());
    return true;
}

// Uses the separate events connection, because a Redis connection that has subscribed no longer
// takes ordinary commands. The server must have keyspace notifications enabled for events to
// arrive.
void dbEvt_subscribe(ModZuvexState* mdata) {
    ZDEBUG(1, "zuvex dbEvt_subscribe");
    DbEntry* cfg = mdata->db("CONFIG_DB");
    DbClient* ev = cfg ? cfg->eventsClient : nullptr;
    if (!ev || !ev->ctx || !ev->sock) return;
    // With database number 4, the second entry subscribes to "__keyspace@4__:SFLOW|global*".
    for (const Subscription& sub : SUBSCRIPTIONS) {
        // The keyspace channel names the database the layout file gives CONFIG_DB.
        int st = redisAsyncCommand(ev->ctx, dbEvt_subscribeCB, const_cast<Subscription*>(&sub),
                                   "psubscribe __keyspace@%u__:%s", cfg->dbNo, sub.table);
        ZDEBUG(1, "zuvex dbEvt_subscribePattern() returned %d", st);
    }
}

void syncConfig(ModZuvexState* mdata) {
    ZDEBUG(1, "zuvex syncConfig");
    EVEventTx(mdata->mod, mdata->configStartEvent, nullptr, 0);
    uint32_t sent = 0;
    if (mdata->sflowEnabled) {
        if (mdata->agent) configLine(mdata, "agent=%s", mdata->agent->c_str());
        configLine(mdata, "polling=%u", mdata->pollingInterval);
        for (auto& [n, col] : mdata->collectors) {
            if (!(col->flags & COLLECTOR_NUMERIC) || !col->address) continue;
            configLine(mdata, "collector=%s/%u/%s", col->address->c_str(), col->port,
                       col->vrf ? col->vrf->c_str() : "");
            // Counts collectors only, not the agent and polling lines.
            sent++;
        }
    }
    EVEventTx(mdata->mod, mdata->configEndEvent, &sent, sizeof(sent));
}

// Does one step's work per tick. Several steps are left by a reply callback and not here, so a
// tick that finds the step unchanged simply asks again. Exceptions are stopped at this boundary to
// the host.
void evt_tick(EVMod* mod, EVEvent*, void*, size_t) {
    ModZuvexState* mdata = stateOf(mod);
    if (!mdata) return;
    try {
        db_flushWrites(mdata);
        switch (mdata->step) {
            case INIT:
                mdata->step = CONNECT;
                break;
            case CONNECT:
                loadDBConfig(mdata);
                db_connectAll(mdata);
                break;
            case WAIT_READY: {
                time_t elapsed = EVBusClock(mdata->pollBus) - mdata->waitStart;
                TRSettings* st = mdata->settings();
                // Without settings the wait is 0 and the machine goes on at once. With 30, a tick
                // at 29 seconds still asks and one at 30 gives up waiting.
                time_t wait = st ? static_cast<time_t>(st->zuvex_waitReady) : 0;
                if (elapsed < wait) {
                    getSystemReady(mdata);
                } else {
                    ZDEBUG(1, "zuvex: waitReady timeout after %u seconds", static_cast<unsigned>(wait));
                    mdata->step = GET_META;
                }
                break;
            }
            // The collector names are requested last, and their reply is what leaves this step.
            // The sFlow settings, asked for earlier on the same database, are thus normally in
            // place by then. Subscribing again on a repeated tick is harmless, as Redis keeps one
            // subscription per pattern and connection.
            case GET_META:
                db_getMeta(mdata);
                dbEvt_subscribe(mdata);
                getsFlowGlobal(mdata);
                getCollectorNames(mdata);
                break;
            case GET_PORT_NAMES:
                db_getPortNames(mdata);
                break;
            case GET_IFINDEX_MAP:
                if (!db_getIfIndexMap(mdata)) mdata->step = GET_LAG_INFO;
                break;
            case GET_LAG_INFO:
                getLagInfo(mdata);
                break;
            case RUN:
                // One port's state is read per tick, which spreads the load after a change to many
                // ports. The interface map is refreshed only when no port is waiting.
                if (!mdata->stateQueue.empty()) {
                    PortEntry* port = mdata->stateQueue.front();
                    mdata->stateQueue.pop_front();
                    // Cleared on leaving the queue, so that the port can be queued again.
                    port->flags &= ~PORT_IN_STATEQ;
                    db_getPortState(mdata, port);
                } else {
                    db_getIfIndexMap(mdata);
                }
                if (mdata->changed & CHANGED_SWITCHPORTS) {
                    configSwitchPorts(mdata->host());
                    EVEventTxAll(mod->root, "intfs_changed", nullptr, 0);
                    // Cleared last: if one of the calls above throws, the bit stays set and the
                    // next tick tries again.
                    mdata->changed &= ~CHANGED_SWITCHPORTS;
                }
                // Starts the chain that getCollectorInfoCB continues. The result is not needed
                // here, because the callback does the sending.
                discoverNewCollectors(mdata);
                break;
        }
    } catch (...) {
        ZDEBUG(1, "zuvex evt_tick failed");
    }
}

// Only RUN goes back to the port names. Earlier steps come to them anyway, and jumping from there
// would skip the wait for readiness or the metadata.
void evt_intfs_changed(EVMod* mod, EVEvent*, void*, size_t) {
    ModZuvexState* mdata = stateOf(mod);
    if (mdata && mdata->step == RUN) mdata->step = GET_PORT_NAMES;
}

}  // namespace zuvex::sflow
