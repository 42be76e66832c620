/*
 * Walks the ASIC's object graph depth first. Each object's SAI metadata tells which attributes
 * hold object IDs, the vendor library is asked for their values, and the walk recurses into every
 * ID it gets back. The constructor decides whether attributes are filtered by API version. The
 * public discover clears the state of the last walk, saves and lowers the log levels, runs the
 * private recursive overload for each start object and restores the levels. Failed reads are
 * logged and passed over, while an ID without a type ends the whole walk with an exception.
 */
#include "Fathomer.h"

#include <sai_serialize.h>
#include <saimetadata.h>
#include <vobs/logger.h>

#include <vector>

#include "VendorSaiOptions.h"

namespace vexord {

namespace {

constexpr sai_api_version_t kHeaderApiVersion = SAI_API_VERSION;

// Every API of the metadata's list but the first (the unspecified one).
std::vector<sai_api_t> apis() {
    std::vector<sai_api_t> out;
    const auto& md = sai_metadata_enum_sai_api_t;
    for (size_t i = 1; i < md.valuescount; i++) out.push_back(static_cast<sai_api_t>(md.values[i]));
    return out;
}

// A refusal is only logged, so one API that rejects the level does not keep the loops in
// setApiLogLevel from reaching the others.
void logSet(brontel::SaiInterface& sai, sai_api_t api, sai_log_level_t level) {
    sai_status_t status = sai.logSet(api, level);
    if (status != SAI_STATUS_SUCCESS) {
        VOBS_LOG_INFO("set loglevel failed: %s", sai_serialize_status(status).c_str());
    } else {
        VOBS_LOG_INFO("setting SAI loglevel %s on %s", sai_serialize_log_level(level).c_str(),
                      sai_serialize_api(api).c_str());
    }
}

}  // namespace

Fathomer::Fathomer(std::shared_ptr<brontel::SaiInterface> vendorSai, bool skipDefaulted)
    : m_vendorSai(std::move(vendorSai)), m_skipDefaulted(skipDefaulted) {
    VOBS_LOG_ENTER();

    sai_api_version_t version = 0;
    sai_status_t status = m_vendorSai->queryApiVersion(&version);

    if (status != SAI_STATUS_SUCCESS) {
        // Without a version from the library there is nothing to compare attributes against, so
        // the check is turned off and the header's own version is stored. The early return also
        // leaves the options unread.
        m_attrVersionChecker.enable(false);
        m_attrVersionChecker.setSaiApiVersion(kHeaderApiVersion);
        VOBS_LOG_WARN("failed to obtain libsai api version: %s, will discover all attributes",
                      sai_serialize_status(status).c_str());
        return;
    }

    // The cast yields null both when no options are registered under this name and when they are
    // of another class. Either way the check stays off, because enabled needs a non-null pointer
    // first.
    auto options = std::dynamic_pointer_cast<VendorSaiOptions>(m_vendorSai->getOptions("vok"));
    if (!options) {
        VOBS_LOG_WARN("vendor SAI options \"vok\" missing or of another type, attribute version check disabled");
    }
    bool enabled = options && options->m_checkAttrVersion;

    m_attrVersionChecker.enable(enabled);
    m_attrVersionChecker.setSaiApiVersion(version);

    VOBS_LOG_NOTICE("check attr version %s, libsai api version: %lu", enabled ? "ENABLED" : "DISABLED",
                    static_cast<unsigned long>(version));
}

std::map<sai_api_t, sai_log_level_t> Fathomer::getApiLogLevel() {
    VOBS_LOG_ENTER();

    std::map<sai_api_t, sai_log_level_t> levels;
    for (sai_api_t api : apis()) levels[api] = m_vendorSai->logGet(api);
    return levels;
}

void Fathomer::setApiLogLevel(sai_log_level_t logLevel) {
    VOBS_LOG_ENTER();

    for (sai_api_t api : apis()) logSet(*m_vendorSai, api, logLevel);
}

void Fathomer::setApiLogLevel(const std::map<sai_api_t, sai_log_level_t>& levels) {
    VOBS_LOG_ENTER();

    for (sai_api_t api : apis()) {
        auto it = levels.find(api);
        // An API missing from the map is set to NOTICE rather than left alone, so a partial map
        // still changes every API in the list.
        logSet(*m_vendorSai, api, it == levels.end() ? SAI_LOG_LEVEL_NOTICE : it->second);
    }
}

std::set<sai_object_id_t> Fathomer::discover(sai_object_id_t startRid) { return discover(1, &startRid); }

std::set<sai_object_id_t> Fathomer::discover(uint32_t count, const sai_object_id_t* startRids) {
    VOBS_LOG_ENTER();

    // Results of an earlier walk are dropped first, so the map that getDefaultOidMap returns
    // describes this walk alone.
    m_defaultOidMap.clear();
    m_attrVersionChecker.reset();
    m_stpPortPath.clear();

    std::set<sai_object_id_t> discovered;

    {
        VOBS_LOG_TIMER("discover");

        // The levels must be read before they are lowered, or the restore would put back CRITICAL.
        auto levels = getApiLogLevel();
        setApiLogLevel(SAI_LOG_LEVEL_CRITICAL);

        try {
            for (uint32_t i = 0; i < count; i++) discover(startRids[i], discovered);
        } catch (...) {
            // The vendor library must not stay silenced after a failed walk.
            setApiLogLevel(levels);
            throw;
        }

        setApiLogLevel(levels);
    }

    VOBS_LOG_NOTICE("discovered objects count: %zu", discovered.size());

    std::map<sai_object_type_t, int> perType;
    for (sai_object_id_t rid : discovered) perType[m_vendorSai->objectTypeQuery(rid)]++;
    for (const auto& p : perType) VOBS_LOG_NOTICE("%s: %d", sai_serialize_object_type(p.first).c_str(), p.second);

    return discovered;
}

void Fathomer::discover(sai_object_id_t rid, std::set<sai_object_id_t>& discovered) {
    // This test ends the recursion: null IDs lead nowhere, and an object already in the set has
    // been walked or is being walked further up the stack.
    if (rid == SAI_NULL_OBJECT_ID || discovered.count(rid)) return;

    sai_object_type_t objectType = m_vendorSai->objectTypeQuery(rid);
    if (objectType == SAI_OBJECT_TYPE_NULL) {
        VOBS_LOG_THROW("objectTypeQuery: rid %s returned NULL object type", sai_serialize_object_id(rid).c_str());
    }

    VOBS_LOG_DEBUG("processing %s: %s", sai_serialize_object_id(rid).c_str(),
                   sai_serialize_object_type(objectType).c_str());

    // STP ports are kept out of discovered, so they are missing from the returned set and can be
    // walked again from another parent. The path set stops rings instead: with A pointing to B and
    // B back to A, the second visit to A returns at once, before a guard exists, so the outer
    // visit keeps its entry.
    bool isStpPort = objectType == SAI_OBJECT_TYPE_STP_PORT;
    if (isStpPort) {
        if (!m_stpPortPath.insert(rid).second) return;  // already on this path
    } else {
        discovered.insert(rid);
    }

    // Takes the STP port off the path on each way out, including exceptions, so that a later visit
    // by another route is not mistaken for a ring.
    struct PathGuard {
        std::set<sai_object_id_t>& path;
        sai_object_id_t rid;
        bool active;
        ~PathGuard() {
            if (active) path.erase(rid);
        }
    } guard{m_stpPortPath, rid, isStpPort};

    const sai_object_type_info_t* info = sai_metadata_get_object_type_info(objectType);
    // An object type without metadata stays in the result, but nothing is followed from it.
    if (!info) return;

    for (size_t idx = 0; info->attrmetadata[idx] != nullptr; idx++) {
        const sai_attr_metadata_t* md = info->attrmetadata[idx];

        if (!m_attrVersionChecker.isSufficientVersion(md)) continue;

        sai_attribute_t attr{};
        attr.id = md->attrid;

        if (md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID) {
            if (m_skipDefaulted && md->defaultvaluetype == SAI_DEFAULT_VALUE_TYPE_CONST) continue;

            if (md->objecttype == SAI_OBJECT_TYPE_STP && md->attrid == SAI_STP_ATTR_BRIDGE_ID) {
                VOBS_LOG_WARN("skipping since it causes crash: %s", md->attridname);
                continue;
            }

            // SAI ties these two attributes to particular bridge port types. They are passed over
            // without a read or a log line.
            if (md->objecttype == SAI_OBJECT_TYPE_BRIDGE_PORT &&
                (md->attrid == SAI_BRIDGE_PORT_ATTR_RIF_ID || md->attrid == SAI_BRIDGE_PORT_ATTR_TUNNEL_ID))
                continue;

            VOBS_LOG_DEBUG("getting %s for %s", md->attridname, sai_serialize_object_id(rid).c_str());

            sai_status_t status = m_vendorSai->get(objectType, rid, 1, &attr);
            if (status != SAI_STATUS_SUCCESS) {
                VOBS_LOG_INFO("%s: %s on %s", md->attridname, sai_serialize_status(status).c_str(),
                              sai_serialize_object_id(rid).c_str());
                continue;
            }

            // Recorded before the type check, and null values are recorded too.
            m_defaultOidMap[rid][attr.id] = attr.value.oid;

            // The recursive call would also reject an untyped ID, but checking here lets the
            // message name the attribute and the object that supplied it. Null is a legal value
            // and is exempt.
            if (attr.value.oid != SAI_NULL_OBJECT_ID &&
                m_vendorSai->objectTypeQuery(attr.value.oid) == SAI_OBJECT_TYPE_NULL) {
                VOBS_LOG_THROW("when query %s (on %s RID %s) got value %s objectTypeQuery returned NULL object type",
                               md->attridname, sai_serialize_object_type(md->objecttype).c_str(),
                               sai_serialize_object_id(rid).c_str(), sai_serialize_object_id(attr.value.oid).c_str());
            }

            discover(attr.value.oid, discovered);
        } else if (md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_LIST) {
            if (m_skipDefaulted && md->defaultvaluetype == SAI_DEFAULT_VALUE_TYPE_EMPTY_LIST) continue;

            // The buffer lives across the recursion below, so each nested list level holds its own
            // 1024 entries of 8 bytes, 8 KB on the heap.
            std::vector<sai_object_id_t> list(kObjectListCapacity);
            attr.value.objlist.count = kObjectListCapacity;
            attr.value.objlist.list = list.data();

            VOBS_LOG_DEBUG("getting %s for %s", md->attridname, sai_serialize_object_id(rid).c_str());

            sai_status_t status = m_vendorSai->get(objectType, rid, 1, &attr);
            // A count past the buffer would read beyond it: a failed read.
            if (status == SAI_STATUS_SUCCESS && attr.value.objlist.count > kObjectListCapacity)
                status = SAI_STATUS_BUFFER_OVERFLOW;
            // A list that does not fit is skipped whole rather than cut: with 1025 members none is
            // followed from here.
            if (status != SAI_STATUS_SUCCESS) {
                VOBS_LOG_INFO("%s: %s on %s", md->attridname, sai_serialize_status(status).c_str(),
                              sai_serialize_object_id(rid).c_str());
                continue;
            }

            VOBS_LOG_DEBUG("list count %s %u", md->attridname, attr.value.objlist.count);

            // List members are followed but not recorded in m_defaultOidMap. Each one must have a
            // type, with no exemption for null as in the single-ID branch.
            for (uint32_t i = 0; i < attr.value.objlist.count; i++) {
                sai_object_id_t oid = list[i];
                if (m_vendorSai->objectTypeQuery(oid) == SAI_OBJECT_TYPE_NULL) {
                    VOBS_LOG_THROW(
                        "when query %s (on %s RID %s) got value %s objectTypeQuery returned NULL object type",
                        md->attridname, sai_serialize_object_type(md->objecttype).c_str(),
                        sai_serialize_object_id(rid).c_str(), sai_serialize_object_id(oid).c_str());
                }
                discover(oid, discovered);
            }
        }
    }
}

}  // namespace vexord
