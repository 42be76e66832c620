/*
 * Defines the specialisations that the header declares, one macro line per enum, each body
 * forwarding to the metadata library after opening a scope logger. The two lists have to stay in
 * step. A type that is declared but not defined here fails at link time, while a statistic enum
 * missing from both silently takes the throwing primary template and fails only when it is used.
 */
#include "StatNameConverters.h"

#include <sai_serialize.h>

namespace vexord {

// Each instance's scope logger carries its full name,
// "serializeStat<_sai_port_stat_t>" and so on.
#define VEXORD_DEFINE_STAT_CONVERTERS(T, stem)                                \
    template <>                                                               \
    std::string serializeStat<T>(const T stat) {                              \
        vobs::Logger::ScopeLogger scope(__LINE__, "serializeStat<" #T ">");   \
        return sai_serialize_##stem(stat);                                    \
    }                                                                         \
    template <>                                                               \
    void deserializeStat<T>(const char* name, T* stat) {                      \
        vobs::Logger::ScopeLogger scope(__LINE__, "deserializeStat<" #T ">"); \
        sai_deserialize_##stem(name, stat);                                   \
    }
// The second argument is the tail of the library function names: this line makes
// serializeStat<_sai_port_stat_t> call sai_serialize_port_stat and
// deserializeStat<_sai_port_stat_t> call sai_deserialize_port_stat. Because __LINE__ expands to
// the line of the macro's use, both converters of an enum hand the scope logger the same line
// number, and the name string tells them apart.
VEXORD_DEFINE_STAT_CONVERTERS(_sai_port_stat_t, port_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_policer_stat_t, policer_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_queue_stat_t, queue_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_ingress_priority_group_stat_t, ingress_priority_group_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_router_interface_stat_t, router_interface_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_switch_stat_t, switch_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_macsec_flow_stat_t, macsec_flow_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_macsec_sa_stat_t, macsec_sa_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_counter_stat_t, counter_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_tunnel_stat_t, tunnel_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_buffer_pool_stat_t, buffer_pool_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_eni_stat_t, eni_stat)
VEXORD_DEFINE_STAT_CONVERTERS(_sai_meter_bucket_entry_stat_t, meter_bucket_entry_stat)
#undef VEXORD_DEFINE_STAT_CONVERTERS

#define VEXORD_DEFINE_ATTR_CONVERTER(T, stem)                                 \
    template <>                                                               \
    void deserializeAttr<T>(const std::string& name, T& attr) {               \
        vobs::Logger::ScopeLogger scope(__LINE__, "deserializeAttr<" #T ">"); \
        sai_deserialize_##stem(name, attr);                                   \
    }
VEXORD_DEFINE_ATTR_CONVERTER(_sai_queue_attr_t, queue_attr)
VEXORD_DEFINE_ATTR_CONVERTER(_sai_ingress_priority_group_attr_t, ingress_priority_group_attr)
VEXORD_DEFINE_ATTR_CONVERTER(_sai_macsec_sa_attr_t, macsec_sa_attr)
VEXORD_DEFINE_ATTR_CONVERTER(_sai_acl_counter_attr_t, acl_counter_attr)
VEXORD_DEFINE_ATTR_CONVERTER(_sai_port_attr_t, port_attr)
#undef VEXORD_DEFINE_ATTR_CONVERTER

}  // namespace vexord
