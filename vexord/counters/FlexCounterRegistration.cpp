// Objects entering and leaving a group, and the counter context of each
// counter type, made on first use.
#include "AttrContext.h"
#include "CounterContext.h"
#include "DroxMeterCounterContext.h"
#include "FlexCounter.h"
#include "FlexCounterNames.h"
#include "PortPhyAttrContext.h"
#include "VidHelper.h"

#include <sai_serialize.h>
#include <vobs/logger.h>
#include <vobs/util.h>

#include <stdexcept>

namespace vexord {

using namespace flexcounter;

namespace {

// Settings that makeContext puts on a new context. All default to false, so a counter type that
// needs nothing special passes no flags at all.
struct ContextFlags {
    bool alwaysCheckSupportedCounters = false;
    bool useStatsExt = false;
    // Phrased as a switch-off: true clears m_useStatsCapabilityQuery, while false leaves the
    // default of the context class alone. The other four flags overwrite their member either way.
    bool noCapabilityQuery = false;
    bool verifyCountersReadable = false;
    bool keepSupportedCountersOnRecheck = false;
};

// Builds the concrete context, applies the flags and hands it back as the base type. Context must
// offer the five-argument constructor used here; the types that need other arguments are built
// directly in createCounterContext.
template <typename Context>
std::shared_ptr<BaseCounterContext> makeContext(const std::string& name, const std::string& instanceId,
                                                sai_object_type_t objectType, brontel::SaiInterface* vendorSai,
                                                const sai_stats_mode_t& statsMode, ContextFlags flags = {}) {
    auto context = std::make_shared<Context>(name, instanceId, objectType, vendorSai, statsMode);
    context->m_alwaysCheckSupportedCounters = flags.alwaysCheckSupportedCounters;
    context->m_useStatsExt = flags.useStatsExt;
    if (flags.noCapabilityQuery) context->m_useStatsCapabilityQuery = false;
    context->m_verifyCountersReadable = flags.verifyCountersReadable;
    context->m_keepSupportedCountersOnRecheck = flags.keepSupportedCountersOnRecheck;
    return context;
}

}  // namespace

// Compares the name with one constant after another and returns a new context for the first match.
// Nothing is stored here; getCounterContext does the caching. A new counter type needs a branch
// here and also a call in removeCounter, or its objects could be added but not taken out through
// that method.
std::shared_ptr<BaseCounterContext> FlexCounter::createCounterContext(const std::string& name,
                                                                      const std::string& instanceId) {
    brontel::SaiInterface* sai = m_vendorSai.get();
    const sai_stats_mode_t& mode = m_statsMode;
    // The flag sets are copied from one another, so a change to an early one carries over to those
    // built on it: always feeds debug, readable and macsecSa, and noQuery feeds flow. Worked
    // through, debug ends with the supported-counter check on, extended statistics on and the
    // capability query off.
    ContextFlags always;
    always.alwaysCheckSupportedCounters = true;
    ContextFlags debug = always;
    debug.useStatsExt = true;
    debug.noCapabilityQuery = true;
    ContextFlags readable = always;
    readable.verifyCountersReadable = true;
    ContextFlags noQuery;
    noQuery.noCapabilityQuery = true;
    ContextFlags macsecSa = always;
    macsecSa.keepSupportedCountersOnRecheck = true;
    macsecSa.noCapabilityQuery = true;
    ContextFlags flow = noQuery;
    flow.useStatsExt = true;

    // Both names share statistic type, object type and flags but end up in separate contexts,
    // because the cache is keyed by name. A port can therefore hold one ID list under each.
    if (name == PORT_COUNTER || name == WRED_PORT_COUNTER)
        return makeContext<CounterContext<_sai_port_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_PORT, sai, mode, always);
    if (name == PORT_DEBUG_COUNTER)
        return makeContext<CounterContext<_sai_port_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_PORT, sai, mode, debug);
    if (name == QUEUE_COUNTER || name == WRED_QUEUE_COUNTER)
        return makeContext<CounterContext<_sai_queue_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_QUEUE, sai, mode,
                                                              readable);
    if (name == PG_COUNTER)
        return makeContext<CounterContext<_sai_ingress_priority_group_stat_t>>(
            name, instanceId, SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, sai, mode, readable);
    if (name == RIF_COUNTER)
        return makeContext<CounterContext<_sai_router_interface_stat_t>>(name, instanceId,
                                                                         SAI_OBJECT_TYPE_ROUTER_INTERFACE, sai, mode);
    if (name == SWITCH_DEBUG_COUNTER)
        return makeContext<CounterContext<_sai_switch_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_SWITCH, sai, mode,
                                                               debug);
    if (name == MACSEC_FLOW_COUNTER)
        return makeContext<CounterContext<_sai_macsec_flow_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_MACSEC_FLOW, sai,
                                                                    mode, noQuery);
    if (name == MACSEC_SA_COUNTER)
        return makeContext<CounterContext<_sai_macsec_sa_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_MACSEC_SA, sai,
                                                                  mode, macsecSa);
    // Same statistic and object type as SRV6_COUNTER below; the difference is in the flags, so the
    // two branches cannot be merged.
    if (name == FLOW_COUNTER)
        return makeContext<CounterContext<_sai_counter_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_COUNTER, sai, mode,
                                                                flow);
    if (name == TUNNEL_COUNTER)
        return makeContext<CounterContext<_sai_tunnel_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_TUNNEL, sai, mode,
                                                               noQuery);
    if (name == BUFFER_POOL_COUNTER)
        return makeContext<CounterContext<_sai_buffer_pool_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_BUFFER_POOL, sai,
                                                                    mode, always);
    if (name == ENI_COUNTER)
        return makeContext<CounterContext<_sai_eni_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_ENI, sai, mode, always);
    // Built without makeContext because the constructor takes the counters database name and no
    // statistics mode. No flags are applied, so the defaults of the class hold.
    if (name == METER_BUCKET_COUNTER)
        return std::make_shared<DroxMeterCounterContext>(name, instanceId, sai, m_countersDbName);
    if (name == PORT_PHY_ATTRIBUTES)
        return std::make_shared<PortPhyAttrContext>(name, instanceId, SAI_OBJECT_TYPE_PORT, sai, mode,
                                                    m_countersDbName);
    // Called without flags, makeContext still writes false to four members; just the capability
    // query keeps its class default. The same goes for the other calls that pass no flags.
    if (name == QUEUE_ATTRIBUTE)
        return makeContext<AttrContext<_sai_queue_attr_t, NoAttrData>>(name, instanceId, SAI_OBJECT_TYPE_QUEUE, sai,
                                                                       mode);
    if (name == PG_ATTRIBUTE)
        return makeContext<AttrContext<_sai_ingress_priority_group_attr_t, NoAttrData>>(
            name, instanceId, SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP, sai, mode);
    if (name == MACSEC_SA_ATTRIBUTE)
        return makeContext<AttrContext<_sai_macsec_sa_attr_t, NoAttrData>>(name, instanceId, SAI_OBJECT_TYPE_MACSEC_SA,
                                                                           sai, mode);
    if (name == ACL_COUNTER_ATTRIBUTE)
        return makeContext<AttrContext<_sai_acl_counter_attr_t, NoAttrData>>(name, instanceId,
                                                                             SAI_OBJECT_TYPE_ACL_COUNTER, sai, mode);
    if (name == POLICER_COUNTER)
        return makeContext<CounterContext<_sai_policer_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_POLICER, sai, mode);
    if (name == SRV6_COUNTER)
        return makeContext<CounterContext<_sai_counter_stat_t>>(name, instanceId, SAI_OBJECT_TYPE_COUNTER, sai, mode);

    // Throwing instead of returning null keeps an empty pointer out of the cache. When the call
    // came through addToContext, the exception ends there as a log line.
    VOBS_LOG_ERROR("Invalid counter type %s", name.c_str());
    throw std::runtime_error("Invalid counter type " + name);
}

// A lookup creates the context when it is absent, so code that merely wants to know whether a type
// is in use has to ask hasCounterContext first. The polling thread walks the same map under m_mtx,
// so hold that mutex when calling this.
std::shared_ptr<BaseCounterContext> FlexCounter::getCounterContext(const std::string& name) {
    auto it = m_counterContext.find(name);
    if (it != m_counterContext.end()) return it->second;
    auto context = createCounterContext(name, m_instanceId);
    // The setting is passed on at creation, before the caller can add an object. A context that is
    // already in the map returned above and is not touched.
    if (m_noDoubleCheckBulkCapability) {
        context->setNoDoubleCheckBulkCapability(true);
        VOBS_LOG_NOTICE("Do not double check bulk capability counter context %s %s", m_instanceId.c_str(),
                        name.c_str());
    }
    // Stored only once creation and set-up are through, so an exception above leaves the map as it
    // was and the next call tries again.
    m_counterContext.emplace(name, context);
    return context;
}

bool FlexCounter::hasCounterContext(const std::string& name) const { return m_counterContext.count(name) != 0; }

// Erases the map entry, so a later getCounterContext for this name starts with a new context. A
// name without a context is logged and changes nothing.
void FlexCounter::removeCounterContext(const std::string& name) {
    if (m_counterContext.erase(name) == 0) VOBS_LOG_ERROR("Try to remove non-exist counter context %s", name.c_str());
}

void FlexCounter::addToContext(const std::string& counterType, const std::string& field,
                               const std::function<void(BaseCounterContext&)>& add) {
    // A name the context cannot convert throws there; the other fields of
    // the entry must still be applied, so the refusal stays here.
    try {
        // The lookup is inside the try too, so an unknown counter type is reported just like a
        // name that cannot be converted. The callback runs before this method returns, which is
        // why registerFields may capture its locals by reference.
        add(*getCounterContext(counterType));
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("FC %s: field %s not applied to %s: %s", m_instanceId.c_str(), field.c_str(),
                       counterType.c_str(), e.what());
    }
}

namespace {

// The fields of one registration, sorted into counter types.
struct FieldPlan {
    // rows[i] belongs to counterTypes[i]: planFields appends to both in the same step and
    // registerFields walks them with one index, so they must keep equal length.
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;  // field -> names, by counter type below
    std::vector<std::string> counterTypes;
    // Held apart from rows because a buffer pool registration is made of two fields, the list and
    // the mode, which may arrive in either order. They can be applied together only after all
    // fields have been read.
    std::vector<std::string> bufferPoolCounters;
    std::string bufferPoolStatsMode;
};

// Sorts the fields without touching a context. The value is split at commas, so "A,B" becomes the
// names A and B, and the field together with the object type picks the counter type. A pair that
// neither the table nor the buffer pool branches know is logged and skipped, and the remaining
// fields are still planned.
FieldPlan planFields(sai_object_type_t objectType, const std::vector<vobs::FieldValueTuple>& values) {
    FieldPlan plan;
    const auto& table = objectFieldTable();
    for (const auto& fv : values) {
        auto names = vobs::tokenize(fv.second, ',');
        auto it = table.find({fv.first, objectType});
        if (it != table.end()) {
            plan.rows.emplace_back(fv.first, std::move(names));
            plan.counterTypes.push_back(it->second);
        } else if (objectType == SAI_OBJECT_TYPE_BUFFER_POOL && fv.first == "BUFFER_POOL_COUNTER_ID_LIST") {
            // A repeated list replaces the earlier one, whereas a repeated field from the table
            // adds another row and is applied again.
            plan.bufferPoolCounters = std::move(names);
        } else if (objectType == SAI_OBJECT_TYPE_BUFFER_POOL && fv.first == "STATS_MODE") {
            plan.bufferPoolStatsMode = fv.second;
        } else {
            VOBS_LOG_ERROR("Object type and field combination is not supported, object type %s, field %s",
                           sai_serialize_object_type(objectType).c_str(), fv.first.c_str());
        }
    }
    return plan;
}

}  // namespace

// Plans first, then applies field by field through addToContext, so a refused field does not stop
// the next. The add callback decides between single and bulk registration, which lets addCounter
// and bulkAddCounter share this path. Callers hold m_mtx.
void FlexCounter::registerFields(sai_object_type_t objectType, const std::vector<vobs::FieldValueTuple>& values,
                                 const RegisterFn& add) {
    FieldPlan plan = planFields(objectType, values);
    for (size_t i = 0; i < plan.rows.size(); i++) {
        const auto& names = plan.rows[i].second;
        addToContext(plan.counterTypes[i], plan.rows[i].first, [&](BaseCounterContext& ctx) { add(ctx, names, ""); });
    }
    // The mode has no effect on its own: STATS_MODE without a counter list registers nothing. A
    // list without STATS_MODE is passed on with an empty mode.
    if (objectType == SAI_OBJECT_TYPE_BUFFER_POOL && !plan.bufferPoolCounters.empty())
        addToContext(BUFFER_POOL_COUNTER, "BUFFER_POOL_COUNTER_ID_LIST",
                     [&](BaseCounterContext& ctx) { add(ctx, plan.bufferPoolCounters, plan.bufferPoolStatsMode); });
    // Wakes a thread that waits in waitPoll because the group had nothing to poll. It is harmless
    // when no field was accepted, as the thread checks its conditions again and goes back to
    // waiting.
    notifyPoll();
}

void FlexCounter::addCounter(sai_object_id_t vid, sai_object_id_t rid,
                             const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();
    // Held for the whole registration, so a poll sees either none or all of the accepted fields.
    // In return this call waits for a running poll to finish.
    std::lock_guard<std::mutex> lock(m_mtx);
    registerFields(VidHelper::objectTypeQuery(vid), values,
                   [&](BaseCounterContext& ctx, const std::vector<std::string>& names, const std::string& mode) {
                       ctx.addObject(vid, rid, names, mode);
                   });
}

// The object type comes from the caller and is not compared with the VIDs, so one call must carry
// objects of a single type. Each context receives the full lists at once.
void FlexCounter::bulkAddCounter(sai_object_type_t objectType, const std::vector<sai_object_id_t>& vids,
                                 const std::vector<sai_object_id_t>& rids,
                                 const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mtx);
    registerFields(objectType, values,
                   [&](BaseCounterContext& ctx, const std::vector<std::string>& names, const std::string& mode) {
                       ctx.bulkAddObject(vids, rids, names, mode);
                   });
}

// Derives the object type from the VID and takes the object out of the contexts that serve this
// type. The contexts themselves stay in the map, even when they become empty, and the thread is
// not notified: it finds out at its next pass that there may be nothing left to poll.
void FlexCounter::removeCounter(sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_mtx);
    sai_object_type_t objectType = VidHelper::objectTypeQuery(vid);

    // The check comes first because getCounterContext would otherwise create a context just to
    // remove an object from it.
    auto remove = [&](const std::string& name) {
        if (hasCounterContext(name)) getCounterContext(name)->removeObject(vid);
    };
    switch (objectType) {
        case SAI_OBJECT_TYPE_PORT:
            // A port can be registered under several counter types at once, so each of them is
            // tried.
            for (const auto* name : {&PORT_COUNTER, &PORT_DEBUG_COUNTER, &WRED_PORT_COUNTER, &PORT_PHY_ATTRIBUTES})
                remove(*name);
            break;
        case SAI_OBJECT_TYPE_ROUTER_INTERFACE:
            // Router interfaces also have their database rows deleted. A poll needs m_mtx, which
            // is held here, so it cannot write the rows back between the two steps.
            if (hasCounterContext(RIF_COUNTER)) {
                removeDataFromCountersDB(vid, ":RIF");
                remove(RIF_COUNTER);
            }
            break;
        case SAI_OBJECT_TYPE_ACL_COUNTER:
            remove(ACL_COUNTER_ATTRIBUTE);
            break;
        case SAI_OBJECT_TYPE_POLICER:
            remove(POLICER_COUNTER);
            break;
        case SAI_OBJECT_TYPE_QUEUE:
            for (const auto* name : {&QUEUE_COUNTER, &WRED_QUEUE_COUNTER, &QUEUE_ATTRIBUTE}) remove(*name);
            break;
        case SAI_OBJECT_TYPE_BUFFER_POOL:
            remove(BUFFER_POOL_COUNTER);
            break;
        case SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP:
            remove(PG_COUNTER);
            remove(PG_ATTRIBUTE);
            break;
        case SAI_OBJECT_TYPE_SWITCH:
            remove(SWITCH_DEBUG_COUNTER);
            break;
        case SAI_OBJECT_TYPE_TUNNEL:
            remove(TUNNEL_COUNTER);
            break;
        case SAI_OBJECT_TYPE_COUNTER:
            // Flow and SRv6 counters share this object type. Whether rows are deleted depends on
            // the flow context existing, not on this VID being registered in it.
            if (hasCounterContext(FLOW_COUNTER)) {
                remove(FLOW_COUNTER);
                removeDataFromCountersDB(vid, ":TRAP");
            }
            remove(SRV6_COUNTER);
            break;
        case SAI_OBJECT_TYPE_MACSEC_FLOW:
            remove(MACSEC_FLOW_COUNTER);
            break;
        case SAI_OBJECT_TYPE_MACSEC_SA:
            remove(MACSEC_SA_COUNTER);
            remove(MACSEC_SA_ATTRIBUTE);
            break;
        case SAI_OBJECT_TYPE_ENI:
            remove(ENI_COUNTER);
            remove(METER_BUCKET_COUNTER);
            break;
        default:
            VOBS_LOG_ERROR("Object type for removal not supported, %s", sai_serialize_object_type(objectType).c_str());
            break;
    }
}

}  // namespace vexord
