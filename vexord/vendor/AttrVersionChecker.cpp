/*
 * Decides whether an attribute may be used with the configured SAI API version: older ones pass,
 * newer ones fail, and those of the same version fail when marked for the next release. Both
 * refusals share one set of names, which limits the warnings until reset() empties it.
 */
#include "AttrVersionChecker.h"

#include <vobs/logger.h>

namespace vexord {

AttrVersionChecker::AttrVersionChecker() : m_enabled(false), m_saiApiVersion(0) { VOBS_LOG_ENTER(); }

void AttrVersionChecker::enable(bool enable) {
    VOBS_LOG_ENTER();
    m_enabled = enable;
}

void AttrVersionChecker::setSaiApiVersion(sai_api_version_t version) {
    VOBS_LOG_ENTER();
    m_saiApiVersion = version;
}

void AttrVersionChecker::reset() {
    VOBS_LOG_ENTER();
    m_reported.clear();
}

bool AttrVersionChecker::isSufficientVersion(const sai_attr_metadata_t* md) {
    VOBS_LOG_ENTER();
    if (md == nullptr) {
        VOBS_LOG_ERROR("md is NULL");
        return false;
    }
    // While disabled, the version is not compared at all.
    if (!m_enabled) return true;
    if (md->apiversion < m_saiApiVersion) return true;
    if (md->apiversion > m_saiApiVersion) {
        // insert().second is true only for a name not yet in the set.
        if (m_reported.insert(md->attridname).second)
            VOBS_LOG_WARN("SAI version %lu, not sufficient to discover %s", (unsigned long)m_saiApiVersion,
                          md->attridname);
        return false;
    }
    if (!md->nextrelease) return true;
    if (m_reported.insert(md->attridname).second)
        VOBS_LOG_WARN("%s is ment for next release after %lu, will not discover", md->attridname,
                      (unsigned long)m_saiApiVersion);
    return false;
}

}  // namespace vexord
