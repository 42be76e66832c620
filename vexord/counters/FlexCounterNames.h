// The fixed names of the flex-counter groups: counter type names, the group
// fields that carry plug-in lists and the per-object fields of
// "FLEX_COUNTER_TABLE" by object type.
#pragma once

extern "C" {
#include <sai.h>
}

#include <map>
#include <string>
#include <utility>

namespace vexord {
namespace flexcounter {

extern const std::string PORT_COUNTER;
extern const std::string PORT_DEBUG_COUNTER;
extern const std::string QUEUE_COUNTER;
extern const std::string QUEUE_ATTRIBUTE;
extern const std::string PG_COUNTER;
extern const std::string PG_ATTRIBUTE;
extern const std::string RIF_COUNTER;
extern const std::string SWITCH_DEBUG_COUNTER;
extern const std::string MACSEC_FLOW_COUNTER;
extern const std::string MACSEC_SA_COUNTER;
extern const std::string MACSEC_SA_ATTRIBUTE;
extern const std::string ACL_COUNTER_ATTRIBUTE;
extern const std::string FLOW_COUNTER;
extern const std::string POLICER_COUNTER;
extern const std::string TUNNEL_COUNTER;
extern const std::string BUFFER_POOL_COUNTER;
extern const std::string ENI_COUNTER;
extern const std::string METER_BUCKET_COUNTER;
extern const std::string SRV6_COUNTER;
extern const std::string PORT_PHY_ATTRIBUTES;
extern const std::string WRED_PORT_COUNTER;
extern const std::string WRED_QUEUE_COUNTER;

// Group field ("PORT_PLUGIN_LIST", ...) to counter type name.
const std::map<std::string, std::string>& pluginFieldTable();
// (per-object field, object type) to counter type name.
const std::map<std::pair<std::string, sai_object_type_t>, std::string>& objectFieldTable();

}  // namespace flexcounter
}  // namespace vexord
