#pragma once

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <brontel/SaiInterface.h>

#include "AttrVersionChecker.h"

extern "C" {
#include <sai.h>
}

namespace vexord {

// Finds every object reachable from start objects by following their
// object-ID attributes on the ASIC, and records the value of each single-OID
// attribute it read. The vendor library's log levels are lowered to critical
// for the walk and restored afterwards, also when the walk throws.
class Fathomer {
public:
    using DefaultOidMap = std::unordered_map<sai_object_id_t, std::unordered_map<sai_attr_id_t, sai_object_id_t>>;

    static constexpr uint32_t kObjectListCapacity = 1024;

    // skipDefaulted: attributes whose default is a constant OID or the empty
    // list are not followed.
    Fathomer(std::shared_ptr<brontel::SaiInterface> vendorSai, bool skipDefaulted);
    virtual ~Fathomer() = default;

    // Throws when an object reached cannot be typed by the vendor library.
    std::set<sai_object_id_t> discover(uint32_t count, const sai_object_id_t* startRids);
    std::set<sai_object_id_t> discover(sai_object_id_t startRid);

    // Recorded by the last discover.
    const DefaultOidMap& getDefaultOidMap() const { return m_defaultOidMap; }

private:
    void discover(sai_object_id_t rid, std::set<sai_object_id_t>& discovered);

    std::map<sai_api_t, sai_log_level_t> getApiLogLevel();
    void setApiLogLevel(sai_log_level_t logLevel);
    void setApiLogLevel(const std::map<sai_api_t, sai_log_level_t>& levels);

    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    bool m_skipDefaulted;
    DefaultOidMap m_defaultOidMap;
    AttrVersionChecker m_attrVersionChecker;

    // STP ports on the current path: they are walked each time they are
    // reached, but a ring of them must not recurse for ever.
    std::set<sai_object_id_t> m_stpPortPath;
};

}  // namespace vexord
