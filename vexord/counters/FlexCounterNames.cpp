/*
 * Defines the counter type names and the two tables that translate configuration field names into
 * them. One table serves plug-in fields, looked up by field name alone; the other serves fields
 * that list an object's counters or attributes, looked up by field name and object type together.
 * The resulting name selects the counter context within a group, so both tables have to use these
 * same constants for scripts and objects to meet in one context.
 */
#include "FlexCounterNames.h"

namespace vexord {
namespace flexcounter {

// These strings are lookup keys as well as log text. They must stay distinct, because a group
// holds one context per name and two types with equal names would share it.
const std::string PORT_COUNTER = "Port Counter";
const std::string PORT_DEBUG_COUNTER = "Port Debug Counter";
const std::string QUEUE_COUNTER = "Queue Counter";
const std::string QUEUE_ATTRIBUTE = "Queue Attribute";
const std::string PG_COUNTER = "Priority Group Counter";
const std::string PG_ATTRIBUTE = "Priority Group Attribute";
const std::string RIF_COUNTER = "Rif Counter";
const std::string SWITCH_DEBUG_COUNTER = "Switch Debug Counter";
const std::string MACSEC_FLOW_COUNTER = "MACSEC Flow Counter";
const std::string MACSEC_SA_COUNTER = "MACSEC SA Counter";
const std::string MACSEC_SA_ATTRIBUTE = "MACSEC SA Attribute";
const std::string ACL_COUNTER_ATTRIBUTE = "ACL Counter Attribute";
const std::string FLOW_COUNTER = "Flow Counter";
const std::string POLICER_COUNTER = "Policer Counter";
const std::string TUNNEL_COUNTER = "Tunnel Counter";
const std::string BUFFER_POOL_COUNTER = "Buffer Pool Counter";
const std::string ENI_COUNTER = "DROX ENI Counter";
const std::string METER_BUCKET_COUNTER = "DROX Meter Bucket Counter";
const std::string SRV6_COUNTER = "SRv6 Counter";
const std::string PORT_PHY_ATTRIBUTES = "Port Phy Attributes";
const std::string WRED_PORT_COUNTER = "WRED Port Counter";
const std::string WRED_QUEUE_COUNTER = "WRED Queue Counter";

// Matching is exact, so the flow counter's field, which ends in PLUGIN_FIELD and not PLUGIN_LIST,
// has to be spelled as it stands. A type without a row cannot be given plug-ins by
// FlexCounter::addCounterPlugin, which logs the field as unsupported.
const std::map<std::string, std::string>& pluginFieldTable() {
    // Built on the first call and copied from the constants above, so no static initialiser in
    // another source file may call this before those strings are constructed.
    static const std::map<std::string, std::string> table = {
        {"PORT_PLUGIN_LIST", PORT_COUNTER},
        {"QUEUE_PLUGIN_LIST", QUEUE_COUNTER},
        {"PG_PLUGIN_LIST", PG_COUNTER},
        {"RIF_PLUGIN_LIST", RIF_COUNTER},
        {"BUFFER_POOL_PLUGIN_LIST", BUFFER_POOL_COUNTER},
        {"TUNNEL_PLUGIN_LIST", TUNNEL_COUNTER},
        {"FLOW_COUNTER_PLUGIN_FIELD", FLOW_COUNTER},
        {"WRED_QUEUE_PLUGIN_LIST", WRED_QUEUE_COUNTER},
        {"WRED_PORT_PLUGIN_LIST", WRED_PORT_COUNTER},
    };
    return table;
}

// Both halves of the key must match: PORT_COUNTER_ID_LIST with a port gives "Port Counter", but
// with a queue it finds nothing. The type alone would not do, since an ENI has two rows, for its
// own and its meter bucket counters, and SAI_OBJECT_TYPE_COUNTER has two, for flow and SRv6. The
// buffer pool and WRED names have no row, so a lookup here never yields them.
const std::map<std::pair<std::string, sai_object_type_t>, std::string>& objectFieldTable() {
    static const std::map<std::pair<std::string, sai_object_type_t>, std::string> table = {
        {{"PORT_COUNTER_ID_LIST", SAI_OBJECT_TYPE_PORT}, PORT_COUNTER},
        {{"PORT_PHY_ATTR_ID_LIST", SAI_OBJECT_TYPE_PORT}, PORT_PHY_ATTRIBUTES},
        {{"PORT_DEBUG_COUNTER_ID_LIST", SAI_OBJECT_TYPE_PORT}, PORT_DEBUG_COUNTER},
        {{"QUEUE_COUNTER_ID_LIST", SAI_OBJECT_TYPE_QUEUE}, QUEUE_COUNTER},
        {{"QUEUE_ATTR_ID_LIST", SAI_OBJECT_TYPE_QUEUE}, QUEUE_ATTRIBUTE},
        {{"PG_COUNTER_ID_LIST", SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP}, PG_COUNTER},
        {{"PG_ATTR_ID_LIST", SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP}, PG_ATTRIBUTE},
        {{"RIF_COUNTER_ID_LIST", SAI_OBJECT_TYPE_ROUTER_INTERFACE}, RIF_COUNTER},
        {{"SWITCH_DEBUG_COUNTER_ID_LIST", SAI_OBJECT_TYPE_SWITCH}, SWITCH_DEBUG_COUNTER},
        {{"MACSEC_FLOW_COUNTER_ID_LIST", SAI_OBJECT_TYPE_MACSEC_FLOW}, MACSEC_FLOW_COUNTER},
        {{"MACSEC_SA_COUNTER_ID_LIST", SAI_OBJECT_TYPE_MACSEC_SA}, MACSEC_SA_COUNTER},
        {{"MACSEC_SA_ATTR_ID_LIST", SAI_OBJECT_TYPE_MACSEC_SA}, MACSEC_SA_ATTRIBUTE},
        {{"ACL_COUNTER_ATTR_ID_LIST", SAI_OBJECT_TYPE_ACL_COUNTER}, ACL_COUNTER_ATTRIBUTE},
        {{"FLOW_COUNTER_ID_LIST", SAI_OBJECT_TYPE_COUNTER}, FLOW_COUNTER},
        {{"POLICER_COUNTER_ID_LIST", SAI_OBJECT_TYPE_POLICER}, POLICER_COUNTER},
        {{"TUNNEL_COUNTER_ID_LIST", SAI_OBJECT_TYPE_TUNNEL}, TUNNEL_COUNTER},
        {{"ENI_COUNTER_ID_LIST", SAI_OBJECT_TYPE_ENI}, ENI_COUNTER},
        {{"DROX_METER_COUNTER_ID_LIST", SAI_OBJECT_TYPE_ENI}, METER_BUCKET_COUNTER},
        {{"SRV6_COUNTER_ID_LIST", SAI_OBJECT_TYPE_COUNTER}, SRV6_COUNTER},
    };
    return table;
}

}  // namespace flexcounter
}  // namespace vexord
