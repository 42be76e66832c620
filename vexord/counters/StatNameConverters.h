// Counter and attribute names to SAI ids and back, for the enum of a counter
// context. The names are the SAI enumerator names ("SAI_PORT_STAT_IF_IN_OCTETS")
// that "FLEX_COUNTER_TABLE" lists and "COUNTERS" uses as field names. Each
// converter is one call of the metadata library, whose errors pass through.
#pragma once

#include <vobs/logger.h>

extern "C" {
#include <sai.h>
}

#include <string>

namespace vexord {

// The primary templates answer the attribute enums, which a context's
// statistics paths must never treat as statistics.
template <typename T>
std::string serializeStat(const T) {
    VOBS_LOG_THROW("serializeStat for default type parameter is not implemented");
    return {};  // not reached: the compiler cannot see that wthrow throws
}

template <typename T>
void deserializeStat(const char*, T*) {
    VOBS_LOG_THROW("deserializeStat for default type parameter is not implemented");
}

// Only the attribute enums that a context polls have one.
template <typename T>
void deserializeAttr(const std::string& name, T& attr);

#define VEXORD_DECLARE_STAT_CONVERTERS(T)       \
    template <>                                 \
    std::string serializeStat<T>(const T stat); \
    template <>                                 \
    void deserializeStat<T>(const char* name, T* stat);
VEXORD_DECLARE_STAT_CONVERTERS(_sai_port_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_policer_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_queue_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_ingress_priority_group_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_router_interface_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_switch_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_macsec_flow_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_macsec_sa_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_counter_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_tunnel_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_buffer_pool_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_eni_stat_t)
VEXORD_DECLARE_STAT_CONVERTERS(_sai_meter_bucket_entry_stat_t)
#undef VEXORD_DECLARE_STAT_CONVERTERS

#define VEXORD_DECLARE_ATTR_CONVERTER(T) \
    template <>                          \
    void deserializeAttr<T>(const std::string& name, T& attr);
VEXORD_DECLARE_ATTR_CONVERTER(_sai_queue_attr_t)
VEXORD_DECLARE_ATTR_CONVERTER(_sai_ingress_priority_group_attr_t)
VEXORD_DECLARE_ATTR_CONVERTER(_sai_macsec_sa_attr_t)
VEXORD_DECLARE_ATTR_CONVERTER(_sai_acl_counter_attr_t)
VEXORD_DECLARE_ATTR_CONVERTER(_sai_port_attr_t)
#undef VEXORD_DECLARE_ATTR_CONVERTER

}  // namespace vexord
