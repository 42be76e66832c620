// The set workaround that looks the object up in the current view.
#include "ViewFixture.h"

#include <WorkaroundHelper.h>
#include <gtest/gtest.h>
#include <sai_serialize.h>

namespace compare_test {
namespace {

using vexord::WorkaroundHelper;

// One call is tolerated: the TTL mode attribute, on a VXLAN tunnel, with a status of not
// supported. The other cases change the status, attribute, tunnel type or object and must be
// refused, some with a log line that tells why.
TEST(ApplyViewWorkaround, OnlyTheVxlanTunnelAttributeIsTolerated) {
    AsicView view;
    // Fills the VID index alone; the view's other indexes stay empty.
    auto add = [&view](sai_object_type_t type, uint64_t index, const std::map<std::string, std::string>& attrs) {
        sai_object_id_t vid = vidOf(type, index);
        view.m_objectsByVid[vid] = makeOidObject(vid, attrs);
        return vid;
    };
    const auto vxlan = add(SAI_OBJECT_TYPE_TUNNEL, 1, {{"SAI_TUNNEL_ATTR_TYPE", "SAI_TUNNEL_TYPE_VXLAN"}});
    const auto ipInIp = add(SAI_OBJECT_TYPE_TUNNEL, 2, {{"SAI_TUNNEL_ATTR_TYPE", "SAI_TUNNEL_TYPE_IPINIP"}});
    const auto untyped = add(SAI_OBJECT_TYPE_TUNNEL, 3, {});
    const auto rif = add(SAI_OBJECT_TYPE_ROUTER_INTERFACE, 4, {});
    // A well-formed tunnel VID that is never added, so the lookup itself has to fail.
    const auto absent = vidOf(SAI_OBJECT_TYPE_TUNNEL, 5);
    const sai_attr_id_t tolerated = SAI_TUNNEL_ATTR_ENCAP_TTL_MODE;
    // Stops the build if the SAI headers ever give this attribute another number.
    static_assert(SAI_TUNNEL_ATTR_ENCAP_TTL_MODE == 6, "the tolerated tunnel attribute is number 6");

    struct Case {
        const char* what;
        sai_object_id_t vid;
        sai_attr_id_t attr;
        sai_status_t status;
        bool tolerated;
        // A part of the expected log line; empty means that the workaround must not be mentioned
        // at all.
        std::string logged;
    } cases[] = {
        {"the attribute on a VXLAN tunnel", vxlan, tolerated, SAI_STATUS_NOT_SUPPORTED, true,
         "setting SAI_TUNNEL_ATTR_ENCAP_TTL_MODE failed: SAI_STATUS_NOT_SUPPORTED, not all platforms support this "
         "attribute when doing comparison logic of "},
        {"a set that succeeded", vxlan, tolerated, SAI_STATUS_SUCCESS, false, ""},
        {"another attribute of a VXLAN tunnel", vxlan, SAI_TUNNEL_ATTR_ENCAP_DST_IP, SAI_STATUS_FAILURE, false, ""},
        {"an IP-in-IP tunnel", ipInIp, tolerated, SAI_STATUS_FAILURE, false,
         "tunnel type is not VXLAN, skipping workaround check. Type is: 'SAI_TUNNEL_TYPE_IPINIP'"},
        {"a tunnel without its type", untyped, tolerated, SAI_STATUS_FAILURE, false,
         "tunnel type attribute not found for SAI_OBJECT_TYPE_TUNNEL object " + oidText(untyped)},
        {"another object type", rif, tolerated, SAI_STATUS_FAILURE, false, ""},
        {"an object the view does not hold", absent, tolerated, SAI_STATUS_FAILURE, false,
         "object " + oidText(absent) + " not found in current ASIC view, skipping workaround check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so a line logged by an earlier one cannot satisfy this one.
        LogCapture log;
        EXPECT_EQ(WorkaroundHelper::isSetAttributeWorkaroundDuringApplyView(view, c.vid, c.attr, c.status),
                  c.tolerated);
        if (c.logged.empty()) {
            // Other log lines are allowed here; only those naming the workaround count as a
            // failure.
            for (const auto& line : log.lines()) EXPECT_EQ(line.find("workaround"), std::string::npos) << line;
        } else {
            EXPECT_TRUE(log.has(c.logged)) << c.logged;
        }
    }
}

}  // namespace
}  // namespace compare_test
