/*
 * Membership is a std::set, so inserting a type twice or removing an absent one changes nothing,
 * and size() counts distinct types rather than calls to insert.
 */
#include "BreakConfig.h"

#include <vobs/logger.h>

namespace vexord {

void BreakConfig::insert(sai_object_type_t objectType) {
    VOBS_LOG_ENTER();
    m_set.insert(objectType);
}

void BreakConfig::remove(sai_object_type_t objectType) {
    VOBS_LOG_ENTER();
    m_set.erase(objectType);
}

void BreakConfig::clear() {
    VOBS_LOG_ENTER();
    m_set.clear();
}

bool BreakConfig::shouldBreakBeforeMake(sai_object_type_t objectType) const {
    VOBS_LOG_ENTER();
    return m_set.find(objectType) != m_set.end();
}

size_t BreakConfig::size() const {
    VOBS_LOG_ENTER();
    return m_set.size();
}

}  // namespace vexord
