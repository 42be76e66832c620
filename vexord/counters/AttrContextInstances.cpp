// The counter contexts of the five SAI attribute enums: the bases of the
// attribute contexts, whose statistics paths refuse every counter name.
#include "AttrContext.h"
#include "CounterContextBulkAdd.h"
#include "CounterContextCollection.h"
#include "CounterContextPartitions.h"
#include "CounterContextRegistration.h"

namespace vexord {

template class CounterContext<_sai_queue_attr_t>;
template class CounterContext<_sai_ingress_priority_group_attr_t>;
template class CounterContext<_sai_macsec_sa_attr_t>;
template class CounterContext<_sai_acl_counter_attr_t>;
template class CounterContext<_sai_port_attr_t>;

template class AttrContext<_sai_queue_attr_t, NoAttrData>;
template class AttrContext<_sai_ingress_priority_group_attr_t, NoAttrData>;
template class AttrContext<_sai_macsec_sa_attr_t, NoAttrData>;
template class AttrContext<_sai_acl_counter_attr_t, NoAttrData>;

}  // namespace vexord
