// Adaptor records, their counter pollers and flow samplers, and the counter
// totals the host keeps per adaptor.
#include <cstring>

#include "host_impl.h"

namespace trellid {

namespace {

// Keeps the adaptor records of the simulated host and turns reported counters into running totals.
// Host::addAdaptor builds a record with its poller and sampler, and the C functions below are what
// modules call to find and change it. Changes that take effect are also written to the host's
// recorder, so a test can see what a module did. Counter reports reach accumulateNioCounters,
// which either adds the change since the last report or rebuilds a port-channel's totals from its
// members.
const char* dev(TRAdaptor* ad) { return ad && ad->deviceName ? ad->deviceName : "?"; }

template <typename T>
void addDelta(T& total, T& last, T now, bool haveLast) {
    // Unsigned subtraction wraps, which is what a counter that wrapped needs.
    total = static_cast<T>(total + (haveLast ? static_cast<T>(now - last) : now));
    // Stored after the total is updated, since the subtraction needs the previous reading. With
    // 32-bit fields, a last value of 4294967290 and a new one of 5 add 11.
    last = now;
}

void addCounters(TRAdaptorNIO& n, const TRIOCounters& c, const TRIOCountersExtra& e) {
    // Read once, so all fields agree on whether this is the first report. On the first one there
    // is no earlier reading, and the full values are added.
    bool h = n.have_last;
    addDelta(n.nio.bytes_in, n.last_nio.bytes_in, c.bytes_in, h);
    addDelta(n.nio.pkts_in, n.last_nio.pkts_in, c.pkts_in, h);
    addDelta(n.nio.errs_in, n.last_nio.errs_in, c.errs_in, h);
    addDelta(n.nio.drops_in, n.last_nio.drops_in, c.drops_in, h);
    addDelta(n.nio.bytes_out, n.last_nio.bytes_out, c.bytes_out, h);
    addDelta(n.nio.pkts_out, n.last_nio.pkts_out, c.pkts_out, h);
    addDelta(n.nio.errs_out, n.last_nio.errs_out, c.errs_out, h);
    addDelta(n.nio.drops_out, n.last_nio.drops_out, c.drops_out, h);
    addDelta(n.et_total.mcasts_in, n.last_et.mcasts_in, e.mcasts_in, h);
    addDelta(n.et_total.mcasts_out, n.last_et.mcasts_out, e.mcasts_out, h);
    addDelta(n.et_total.bcasts_in, n.last_et.bcasts_in, e.bcasts_in, h);
    addDelta(n.et_total.bcasts_out, n.last_et.bcasts_out, e.bcasts_out, h);
    addDelta(n.et_total.unknown_in, n.last_et.unknown_in, e.unknown_in, h);
    // The statuses are states, not counts, so the newest value replaces the old one.
    n.et_total.operStatus = e.operStatus;
    n.et_total.adminStatus = e.adminStatus;
    n.have_last = 1;
}

// Adds the member's accumulated totals, not its last raw readings. Statuses are left out because
// they can't be summed; the caller fills them in.
void sumInto(TRIOCounters& t, TRIOCountersExtra& te, const TRAdaptorNIO& m) {
    t.bytes_in += m.nio.bytes_in;
    t.pkts_in += m.nio.pkts_in;
    t.errs_in += m.nio.errs_in;
    t.drops_in += m.nio.drops_in;
    t.bytes_out += m.nio.bytes_out;
    t.pkts_out += m.nio.pkts_out;
    t.errs_out += m.nio.errs_out;
    t.drops_out += m.nio.drops_out;
    te.mcasts_in += m.et_total.mcasts_in;
    te.mcasts_out += m.et_total.mcasts_out;
    te.bcasts_in += m.et_total.bcasts_in;
    te.bcasts_out += m.et_total.bcasts_out;
    te.unknown_in += m.et_total.unknown_in;
}

}  // namespace

TRAdaptor* Host::addAdaptor(const std::string& device, uint32_t ifIndex, uint8_t flags) {
    auto rec = std::make_unique<AdaptorRecord>();
    rec->device = device;
    // Points into the record's own string, so the name lives as long as the record. The record is
    // on the heap, so this and the other inner pointers survive its move into the list.
    rec->ad.deviceName = rec->device.data();
    rec->ad.ifIndex = ifIndex;
    rec->ad.nio = &rec->nio;
    rec->nio.flags = flags;
    rec->nio.poller = &rec->poller;
    rec->nio.sampler = &rec->sampler;
    rec->poller.dsIndex = ifIndex;
    rec->poller.adaptor = &rec->ad;
    rec->sampler.dsIndex = ifIndex;
    rec->sampler.adaptor = &rec->ad;
    // Taken before the move below, which leaves rec empty.
    TRAdaptor* ad = &rec->ad;
    m_impl->adaptors.push_back(std::move(rec));
    m_impl->adaptorsByIndex.emplace(ifIndex, ad);
    return ad;
}

TRAdaptor* Host::adaptor(const std::string& device) {
    for (auto& a : m_impl->adaptors)
        if (a->device == device) return &a->ad;
    return nullptr;
}

}  // namespace trellid

extern "C" {

TRAdaptor* adaptorByIndex(TRHost* host, uint32_t ifIndex) {
    auto* h = trellid::hostOf(host);
    if (!h) return nullptr;
    auto it = h->adaptorsByIndex.find(ifIndex);
    return it == h->adaptorsByIndex.end() ? nullptr : it->second;
}

int setAdaptorAlias(TRHost*, TRAdaptor* ad, const char* alias, const char* source) {
    // Two null aliases count as equal, so clearing an alias that was never set returns 0 and
    // records nothing.
    if (!ad || my_strequal(ad->alias, alias)) return 0;
    setStr(&ad->alias, alias);
    trellid::record(std::string("alias ") + trellid::dev(ad) + " " + (alias ? alias : "<none>") + " " +
                    (source ? source : ""));
    return 1;
}

int setAdaptorSelectionPriority(TRHost*, TRAdaptor* ad, uint32_t priority, const char* source) {
    if (!ad || ad->selectionPriority == priority) return 0;
    ad->selectionPriority = priority;
    trellid::record(std::string("priority ") + trellid::dev(ad) + " " + std::to_string(priority) + " " +
                    (source ? source : ""));
    return 1;
}

void setAdaptorSpeed(TRHost*, TRAdaptor* ad, uint64_t speed, const char* source) {
    if (!ad) return;
    if (ad->ifSpeed != speed)
        trellid::record(std::string("speed ") + trellid::dev(ad) + " " + std::to_string(speed) + " " +
                        (source ? source : ""));
    // Assigned in either case; only a real change is recorded above.
    ad->ifSpeed = speed;
}

void configSwitchPorts(TRHost*) { trellid::record("configSwitchPorts"); }

void sfl_poller_resetCountersSeqNo(TRPoller* poller) {
    if (!poller) return;
    poller->countersSeqNo = 0;
    trellid::record(std::string("seqreset ") + trellid::dev(poller->adaptor));
}

void sfl_poller_set_dsAlias(TRPoller* poller, uint32_t alias) {
    if (!poller) return;
    poller->dsAlias = alias;
    // A poller holds no link to its host, so the recorder is reached through the current host.
    if (auto* h = trellid::currentHost()) h->rec.dsAliases.push_back({"poller", poller->dsIndex, alias});
}

void sfl_sampler_set_dsAlias(TRSampler* sampler, uint32_t alias) {
    if (!sampler) return;
    sampler->dsAlias = alias;
    if (auto* h = trellid::currentHost()) h->rec.dsAliases.push_back({"sampler", sampler->dsIndex, alias});
}

// With counters, the report is added to this adaptor's totals. With two nulls, the totals are
// recomputed from its members. Both paths end in one recorded accumulation, and withCounters tells
// them apart.
void accumulateNioCounters(TRHost* host, TRAdaptor* ad, TRIOCounters* ctrs, TRIOCountersExtra* et) {
    auto* h = trellid::hostOf(host);
    if (!h || !ad || !ad->nio) return;
    trellid::Accumulation acc;
    acc.device = trellid::dev(ad);
    if (ctrs && et) {
        acc.withCounters = true;
        acc.ctrs = *ctrs;
        acc.et = *et;
        trellid::addCounters(*ad->nio, *ctrs, *et);
    } else {
        TRIOCounters t{};
        TRIOCountersExtra te{};
        for (auto& a : h->adaptors) {
            // A member must have the slave flag and name this adaptor as its aggregator: for
            // ifIndex 10, only slaves with attachedAggID 10 count. The master itself is skipped so
            // that its old totals don't feed into the new ones.
            if (&a->ad == ad || !(a->nio.flags & TR_NIO_BOND_SLAVE) || a->nio.lacp.attachedAggID != ad->ifIndex)
                continue;
            trellid::sumInto(t, te, a->nio);
        }
        // te starts at zero and the sum leaves statuses alone, so the master's own are carried
        // over before its totals are overwritten.
        te.operStatus = ad->nio->et_total.operStatus;
        te.adminStatus = ad->nio->et_total.adminStatus;
        // Replaces instead of adding, so repeated calls don't count twice: members at 100 and 50
        // give 150 each time.
        ad->nio->nio = t;
        ad->nio->et_total = te;
    }
    h->rec.accumulations.push_back(acc);
}

}  // extern "C"
