// The set-attribute workaround that needs the current view: a VXLAN
// tunnel's attribute that some libraries refuse to change after creation.
#include "AsicView.h"

#include <WorkaroundHelper.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

namespace vexord {

namespace {

// The releases of the warm upgrade in which the refusal is known.
constexpr const char* kUpgradeFromRelease = "zuvex-1";
// Both names only fill the warning's text; no running release is checked against them.
constexpr const char* kUpgradeToRelease = "zuvex-2";

constexpr sai_attr_id_t kTolerated = 6;

}  // namespace

// True tells the caller to treat the failed set as done. asic_handle_generic then returns success
// and the remaining operations go on, so every doubtful case here has to answer false.
bool WorkaroundHelper::isSetAttributeWorkaroundDuringApplyView(const AsicView& currentView, sai_object_id_t vid,
                                                               sai_attr_id_t attrId, sai_status_t status) {
    VOBS_LOG_ENTER();
    if (status == SAI_STATUS_SUCCESS) return false;

    // The view is keyed by VID, so the caller must pass the VID and not the RID it used for the
    // vendor call.
    auto it = currentView.m_objectsByVid.find(vid);
    if (it == currentView.m_objectsByVid.end()) {
        VOBS_LOG_WARN("object %s not found in current ASIC view, skipping workaround check",
                      sai_serialize_object_id(vid).c_str());
        return false;
    }
    const SaiObj& obj = *it->second;
    if (obj.getObjectType() != SAI_OBJECT_TYPE_TUNNEL) return false;

    // The type comes from the attributes stored in the view; the ASIC is not asked.
    auto type = obj.tryGetSaiAttr(SAI_TUNNEL_ATTR_TYPE);
    if (!type) {
        VOBS_LOG_WARN("tunnel type attribute not found for SAI_OBJECT_TYPE_TUNNEL object %s, skipping workaround check",
                      sai_serialize_object_id(obj.getVid()).c_str());
        return false;
    }
    if (type->getStrAttrValue() != "SAI_TUNNEL_TYPE_VXLAN") {
        VOBS_LOG_NOTICE("tunnel type is not VXLAN, skipping workaround check. Type is: '%s'",
                        type->getStrAttrValue().c_str());
        return false;
    }
    if (attrId != kTolerated) return false;

    // Missing metadata costs just the attribute's name in the log, not the decision.
    const auto* meta = sai_metadata_get_attr_metadata(SAI_OBJECT_TYPE_TUNNEL, kTolerated);
    VOBS_LOG_WARN(
        "setting %s failed: %s, not all platforms support this attribute when doing comparison logic of %s->%s warm "
        "upgrade",
        meta ? meta->attridname : "unknown", sai_serialize_status(status).c_str(), kUpgradeFromRelease,
        kUpgradeToRelease);
    return true;
}

}  // namespace vexord
