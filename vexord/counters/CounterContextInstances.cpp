// The counter contexts of the twelve SAI statistics enums.
#include "CounterContextBulkAdd.h"
#include "CounterContextCollection.h"
#include "CounterContextPartitions.h"
#include "CounterContextRegistration.h"

namespace vexord {

// Explicitly instantiates the counter context for each statistics enum, so that users of the class
// can link against these definitions. The headers with the member definitions must be included
// above, because an explicit instantiation emits only the members whose definitions are visible at
// that point.
template class CounterContext<_sai_port_stat_t>;
template class CounterContext<_sai_queue_stat_t>;
template class CounterContext<_sai_ingress_priority_group_stat_t>;
template class CounterContext<_sai_router_interface_stat_t>;
template class CounterContext<_sai_switch_stat_t>;
template class CounterContext<_sai_macsec_flow_stat_t>;
template class CounterContext<_sai_macsec_sa_stat_t>;
template class CounterContext<_sai_counter_stat_t>;
template class CounterContext<_sai_tunnel_stat_t>;
template class CounterContext<_sai_buffer_pool_stat_t>;
template class CounterContext<_sai_eni_stat_t>;
template class CounterContext<_sai_policer_stat_t>;

}  // namespace vexord
