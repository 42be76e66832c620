// Counter polls answered from the counters database, and the interface
// numbers of samples rewritten to the switch's port indexes.
#include <cstring>
#include <string_view>

#include "mod_zuvex.h"

namespace zuvex::sflow {

namespace {

constexpr uint32_t ET_ALL_PRESENT = 0x7F;
constexpr uint8_t INTF_READ_CLEAR = 0x01 | 0x04 | 0x08 | 0x10 | 0x20;

// The event data is the adaptor's pointer, not the adaptor, so the length must be that of a
// pointer. memcpy reads it without assuming that the buffer is aligned.
TRAdaptor* adaptorOf(void* data, size_t dataLen) {
    if (!data || dataLen != sizeof(TRAdaptor*)) return nullptr;
    TRAdaptor* ad;
    memcpy(&ad, data, sizeof(ad));
    return ad;
}

// One counters entry field: where its value goes.
struct CounterField {
    std::string_view name;
    void (*store)(PortEntry& p, uint64_t v);
};

// Keeps the low half instead of saturating: 4294967301 becomes 5. Differences taken modulo 2^32
// stay correct across the wrap, which a clamped value would break.
uint32_t low32(uint64_t v) { return static_cast<uint32_t>(v & 0xFFFFFFFFu); }

// The two octet counters keep all 64 bits and the others go through low32. The position in this
// table is what counterField remembers, so entries can be reordered freely, but the count must fit
// the byte limit checked below.
const CounterField COUNTER_FIELDS[] = {
    {"SAI_PORT_STAT_IF_IN_OCTETS", [](PortEntry& p, uint64_t v) { p.ctrBlk.bytes_in = v; }},
    {"SAI_PORT_STAT_IF_IN_UCAST_PKTS", [](PortEntry& p, uint64_t v) { p.ctrBlk.pkts_in = low32(v); }},
    {"SAI_PORT_STAT_IF_IN_ERRORS", [](PortEntry& p, uint64_t v) { p.ctrBlk.errs_in = low32(v); }},
    {"SAI_PORT_STAT_IF_IN_DISCARDS", [](PortEntry& p, uint64_t v) { p.ctrBlk.drops_in = low32(v); }},
    {"SAI_PORT_STAT_IF_OUT_OCTETS", [](PortEntry& p, uint64_t v) { p.ctrBlk.bytes_out = v; }},
    {"SAI_PORT_STAT_IF_OUT_UCAST_PKTS", [](PortEntry& p, uint64_t v) { p.ctrBlk.pkts_out = low32(v); }},
    {"SAI_PORT_STAT_IF_OUT_ERRORS", [](PortEntry& p, uint64_t v) { p.ctrBlk.errs_out = low32(v); }},
    {"SAI_PORT_STAT_IF_OUT_DISCARDS", [](PortEntry& p, uint64_t v) { p.ctrBlk.drops_out = low32(v); }},
    {"SAI_PORT_STAT_IF_IN_MULTICAST_PKTS", [](PortEntry& p, uint64_t v) { p.ctrBlk2.mcasts_in = low32(v); }},
    {"SAI_PORT_STAT_IF_OUT_MULTICAST_PKTS", [](PortEntry& p, uint64_t v) { p.ctrBlk2.mcasts_out = low32(v); }},
    {"SAI_PORT_STAT_IF_IN_BROADCAST_PKTS", [](PortEntry& p, uint64_t v) { p.ctrBlk2.bcasts_in = low32(v); }},
    {"SAI_PORT_STAT_IF_OUT_BROADCAST_PKTS", [](PortEntry& p, uint64_t v) { p.ctrBlk2.bcasts_out = low32(v); }},
    {"SAI_PORT_STAT_IF_IN_UNKNOWN_PROTOS", [](PortEntry& p, uint64_t v) { p.ctrBlk2.unknown_in = low32(v); }},
};

constexpr size_t COUNTER_FIELD_COUNT = sizeof(COUNTER_FIELDS) / sizeof(COUNTER_FIELDS[0]);
static_assert(COUNTER_FIELD_COUNT < 0xFF, "the field order is kept in bytes");

// The field of this name, looked up for every field of every poll's reply.
// The polling writes every port's fields in one order, which a hash keeps:
// the field found at this place of the last reply (order[at]) is tried
// first, then a scan that compares lengths first, which beats hashing names
// this long.
const CounterField* counterField(std::string_view name, size_t at, uint8_t (&order)[COUNTER_ORDER_SLOTS]) {
    // The remembered position is only a hint: it is checked against the table size and the name is
    // compared before use. If OUT_OCTETS came first in the last reply, order[0] is 4, and the next
    // port's first field is found with one comparison.
    if (at < COUNTER_ORDER_SLOTS && order[at] < COUNTER_FIELD_COUNT && COUNTER_FIELDS[order[at]].name == name)
        return &COUNTER_FIELDS[order[at]];
    for (size_t i = 0; i < COUNTER_FIELD_COUNT; i++)
        if (COUNTER_FIELDS[i].name == name) {
            // Remembers the hit for the next reply. Fields at places beyond the slots are scanned
            // for each time, as are names the table does not have.
            if (at < COUNTER_ORDER_SLOTS) order[at] = static_cast<uint8_t>(i);
            return &COUNTER_FIELDS[i];
        }
    return nullptr;
}

// Completes the poll that pollCounters began. A null reply leaves the counters and the update time
// as they were.
void portCounters(ModZuvexState* mdata, DbClient* client, redisReply* reply, Request& req) {
    if (!reply) return;
    // Asked once per reply, so the loop over the fields does not format trace text when tracing is
    // off.
    const bool trace = debug(1);
    if (trace) myDebug(1, "zuvex portCounters: reply=%s", client ? db_replyText(client, reply) : "");
    // Found again by name, because the port may have gone between the request and the reply.
    PortEntry* port = getPort(mdata, req.name, false);
    if (!port) return;
    // Cleared first, so a field missing from this reply counts as 0 and not as its value from the
    // previous poll.
    port->ctrBlk = {};
    port->ctrBlk2 = {};
    if (hasPairs(reply)) {
        size_t at = 0;
        forEachPair(reply, [&](const redisReply* n, const redisReply* v) {
            if (trace) myDebug(1, "zuvex portCounters: %s=%s", n->str, valueText(v));
            // The place advances for unknown fields too, which keeps it equal to the field's
            // position in the reply.
            if (const CounterField* f = counterField(std::string_view(n->str, n->len), at++, mdata->counterOrder))
                f->store(*port, replyNumber(v));
            port->ctrBlk2.operStatus = (port->flags & PORT_OPER_UP) ? 1 : 0;
            port->ctrBlk2.adminStatus = (port->flags & PORT_ADMIN_UP) ? 1 : 0;
        });
    }
    TRAdaptor* ad = portAdaptor(mdata, port);
    if (!ad || !ad->nio) return;
    ad->nio->et_present = ET_ALL_PRESENT;
    accumulateNioCounters(mdata->host(), ad, &port->ctrBlk, &port->ctrBlk2);
    // Stamped only after counters were accumulated, so a poll without a reply does not look fresh.
    ad->nio->last_update = EVBusClock(mdata->pollBus);
}

// The port index of the port with this osIndex; 0 when there is none or its
// index is unknown.
uint32_t indexOf(ModZuvexState* mdata, uint32_t osIndex) {
    PortEntry* p = portByOsIndex(mdata, osIndex);
    return p && p->index >= 0 ? static_cast<uint32_t>(p->index) : 0;
}

// The port index of a sample's data source (an osIndex); false when no port
// has that osIndex or its index is unknown.
bool sourceIndex(ModZuvexState* mdata, const uint32_t* dsIndex, uint32_t& index) {
    PortEntry* p = dsIndex ? portByOsIndex(mdata, *dsIndex) : nullptr;
    // The index is not written on failure, so callers must return before reading it. Unlike
    // indexOf, this tells an unknown port apart from a port whose index is 0.
    if (!p || p->index < 0) return false;
    index = static_cast<uint32_t>(p->index);
    return true;
}

}  // namespace

// Only sends the requests; the counters reach the adaptor later, in portCounters. Polls are
// ignored up to and including GET_META, before the port names have been read.
void pollCounters(EVMod* mod, EVEvent*, void* data, size_t dataLen) {
    ModZuvexState* mdata = stateOf(mod);
    TRAdaptor* ad = adaptorOf(data, dataLen);
    if (!mdata || !mdata->settings() || !ad || mdata->step <= GET_META) return;
    try {
        WriteBatch batch(mdata);
        ZDEBUG(1, "pollCounters(adaptor=%s)", ad->deviceName ? ad->deviceName : "");
        if (!ad->nio || (ad->nio->flags & TR_NIO_LOOPBACK)) return;
        // A bond has no counters entry read for it, so the accumulation is run with no counter
        // blocks.
        if (ad->nio->flags & TR_NIO_BOND_MASTER) {
            accumulateNioCounters(mdata->host(), ad, nullptr, nullptr);
            return;
        }
        PortEntry* port = ad->deviceName ? getPort(mdata, ad->deviceName, false) : nullptr;
        if (!port) return;
        db_getPortState(mdata, port);
        DbEntry* db = mdata->db("COUNTERS_DB");
        if (!db_select(db)) return;
        ZDEBUG(1, "zuvex getPortCounters(%s) oid=%s", port->name.c_str(), port->oid ? port->oid->c_str() : "<none>");
        // The oid is part of the key, so until it is known there is nothing to ask for; the port
        // state above has been requested all the same.
        if (!port->oid) return;
        Request req;
        req.name = port->name;
        int st = db_hgetall(db, portCounters, req, port->countersCmd, {"COUNTERS:", *port->oid});
        ZDEBUG(1, "zuvex getPortCounters() returned %d", st);
    } catch (...) {
        ZDEBUG(1, "zuvex pollCounters failed");
    }
}

void evt_poll_intf_read(EVMod*, EVEvent*, void* data, size_t dataLen) {
    TRAdaptor* ad = adaptorOf(data, dataLen);
    if (!ad) return;
    ZDEBUG(1, "evt_poll_intf_read(%s)", ad->deviceName ? ad->deviceName : "");
    // Clears the bits of the mask and keeps the rest: the mask adds up to 0x3D, so 0x02, 0x40 and
    // 0x80 survive.
    if (ad->nio) ad->nio->flags2 &= static_cast<uint8_t>(~INTF_READ_CLEAR);
}

void evt_icsample(EVMod* mod, EVEvent*, void* data, size_t dataLen) {
    ModZuvexState* mdata = stateOf(mod);
    auto* ps = static_cast<TRPendingCSample*>(data);
    if (!mdata || !ps || dataLen != sizeof(TRPendingCSample)) return;
    uint32_t index;
    // A null poller fails here too, which is why it can be used unchecked below.
    if (!sourceIndex(mdata, ps->poller ? &ps->poller->dsIndex : nullptr, index)) {
        ps->flags |= TR_CS_UNKNOWN_SOURCE;
        return;
    }
    // The port index is set as an alias beside dsIndex, which must keep the osIndex because the
    // next sample is looked up by it.
    sfl_poller_set_dsAlias(ps->poller, index);
    for (TRCounterElement* e = ps->cs ? ps->cs->elements : nullptr; e; e = e->next) {
        if (e->tag == TR_CS_GENERIC) {
            e->counterBlock.generic.ifIndex = index;
        } else if (e->tag == TR_CS_LACP && e->counterBlock.lacp.attachedAggID != 0) {
            // An aggregate id of 0 is left alone, and one that matches no known port becomes 0.
            e->counterBlock.lacp.attachedAggID = indexOf(mdata, e->counterBlock.lacp.attachedAggID);
        }
    }
}

void evt_flow_sample(EVMod* mod, EVEvent*, void* data, size_t dataLen) {
    ModZuvexState* mdata = stateOf(mod);
    auto* ps = static_cast<TRPendingSample*>(data);
    if (!mdata || !ps || dataLen != sizeof(TRPendingSample)) return;
    uint32_t index;
    if (!sourceIndex(mdata, ps->sampler ? &ps->sampler->dsIndex : nullptr, index)) {
        ps->flags |= TR_FS_UNKNOWN_SOURCE;
        return;
    }
    // Done before the check of ps->fs, so the sampler gets its alias even when there is no sample
    // body.
    sfl_sampler_set_dsAlias(ps->sampler, index);
    if (!ps->fs) return;
    uint32_t in = ps->fs->input, out = ps->fs->output;
    if (in != 0 && in != TR_INTERNAL_INTERFACE) ps->fs->input = indexOf(mdata, in);
    // The signed comparison leaves out 0 and any value with the top bit set, such as 0x80000002,
    // which is not a plain interface number. An output of 12 becomes 3 if the port with osIndex 12
    // has index 3, and 0 if no port matches.
    if (out != TR_INTERNAL_INTERFACE && static_cast<int32_t>(out) >= 1) ps->fs->output = indexOf(mdata, out);
}

}  // namespace zuvex::sflow
