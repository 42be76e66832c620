/*
 * Compares two loaded views and reports the operations that the comparison engine finds between
 * them. The constructor first makes sure that the views have common ground: the same base objects,
 * no shared VID with two RIDs, and equal hidden attributes; it throws otherwise. compareViews then
 * runs the engine over both ASIC views and reads the outcome from the first. Both views must have
 * their m_asicView built beforehand.
 */
#include "ViewCmp.h"

#include "SaiSwitchAsic.h"

#include <BreakConfig.h>
#include <ComparisonLogic.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <iostream>

namespace tandemcheck {

namespace {

// Returns a reference into the view, or to a static empty set when the type is absent, so the view
// must outlive its use.
const std::set<sai_object_id_t>& vidsOfType(const View& view, sai_object_type_t type) {
    static const std::set<sai_object_id_t> none;
    auto it = view.m_oidTypeMap.find(type);
    return it == view.m_oidTypeMap.end() ? none : it->second;
}

}  // namespace

ViewCmp::ViewCmp(std::shared_ptr<View> a, std::shared_ptr<View> b) : m_va(std::move(a)), m_vb(std::move(b)) {
    VOBS_LOG_ENTER();
    // Read through the members, as the parameters have been moved from.
    size_t countA = m_va->m_asicView->m_allObjects.size();
    size_t countB = m_vb->m_asicView->m_allObjects.size();
    // Only a warning: a different number of objects is a result for compareViews to report, not a
    // reason to refuse.
    if (countA != countB) VOBS_LOG_WARN("different number of objects in views %zu vs %zu", countA, countB);

    checkStartingPoint();
    checkVidRidMaps();
    checkHidden();
}

// The types are those that keepsItsVid in View.cpp exempts from renumbering, so their VIDs can be
// matched directly between the views.
void ViewCmp::checkStartingPoint() const {
    VOBS_LOG_ENTER();
    static const sai_object_type_t kKeptTypes[] = {
        SAI_OBJECT_TYPE_SWITCH,
        SAI_OBJECT_TYPE_PORT,
        SAI_OBJECT_TYPE_QUEUE,
        SAI_OBJECT_TYPE_SCHEDULER_GROUP,
        SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP,
    };
    for (sai_object_type_t type : kKeptTypes) {
        // A type neither view holds (a switch without scheduler groups, say)
        // is an empty set on both sides.
        const auto& vidsA = vidsOfType(*m_va, type);
        const auto& vidsB = vidsOfType(*m_vb, type);
        // Equal counts let the loop below run one way only: if every VID of the first view is
        // found in the second, the second can have no extra one.
        if (vidsA.size() != vidsB.size())
            VOBS_LOG_THROW("different object %s count: %zu vs %zu", sai_serialize_object_type(type).c_str(),
                           vidsA.size(), vidsB.size());

        for (sai_object_id_t vid : vidsA) {
            auto it = m_vb->m_vid2rid.find(vid);
            if (it == m_vb->m_vid2rid.end())
                VOBS_LOG_THROW("vid %s missing from second view", sai_serialize_object_id(vid).c_str());
            // Cannot fail: m_oidTypeMap and m_vid2rid are filled from the same entries.
            sai_object_id_t ridA = m_va->m_vid2rid.at(vid);
            if (it->second != ridA)
                VOBS_LOG_THROW("vid %s has different RID values: %s vs %s", sai_serialize_object_id(vid).c_str(),
                               sai_serialize_object_id(ridA).c_str(), sai_serialize_object_id(it->second).c_str());
        }
    }
    VOBS_LOG_NOTICE("starting point success");
}

void ViewCmp::checkVidRidMaps() const {
    VOBS_LOG_ENTER();
    for (const auto& [vid, ridA] : m_va->m_vid2rid) {
        auto it = m_vb->m_vid2rid.find(vid);
        // A VID in one view only is no error here; renumbered objects normally have no
        // counterpart. Unlike checkStartingPoint, this covers shared VIDs of every type.
        if (it == m_vb->m_vid2rid.end()) continue;
        if (it->second != ridA)
            VOBS_LOG_THROW("vid %s exists, but have different rid value %s vs %s", sai_serialize_object_id(vid).c_str(),
                           sai_serialize_object_id(ridA).c_str(), sai_serialize_object_id(it->second).c_str());
    }
}

void ViewCmp::checkHidden() const {
    VOBS_LOG_ENTER();
    // With equal sizes, finding each name of the first view in the second proves the sets of names
    // equal. The values are RIDs, which renumbering leaves alone, so they compare directly.
    if (m_va->m_hidden.size() != m_vb->m_hidden.size()) VOBS_LOG_THROW("hidden size don't match");
    for (const auto& [name, ridA] : m_va->m_hidden) {
        auto it = m_vb->m_hidden.find(name);
        if (it == m_vb->m_hidden.end()) VOBS_LOG_THROW("second view missing hidden %s", name.c_str());
        if (it->second != ridA) VOBS_LOG_THROW("second view hidden %s value missmatch", name.c_str());
    }
}

bool ViewCmp::compareViews(bool dumpDiffToStdErr) {
    VOBS_LOG_ENTER();
    auto breakConfig = std::make_shared<vexord::BreakConfig>();
    // The switch model is built from the first view and gets its own copies of the maps. A hidden
    // attribute name unknown to the metadata throws here. An empty COLDVIDS table gets past this
    // point, but throws as soon as the engine asks for the cold-boot VIDs.
    auto sw = std::make_shared<SaiSwitchAsic>(m_va->m_switchVid, m_va->m_switchRid, m_va->m_vid2rid, m_va->m_rid2vid,
                                              m_va->m_hidden, m_va->m_coldVids);

    vexord::ComparisonLogic logic(nullptr, sw, nullptr, {}, m_va->m_asicView, m_vb->m_asicView, breakConfig);
    logic.compareViews();

    // The operations collect in the first view's ASIC view; none at all means that the views are
    // equal.
    size_t count = m_va->m_asicView->asicGetOperationsCount();
    if (count == 0) {
        VOBS_LOG_NOTICE("views are equal");
        return true;
    }

    VOBS_LOG_WARN("views are NOT EQUAL, operations count: %zu", count);
    if (dumpDiffToStdErr) std::cerr << "views are NOT EQUAL, operations count: " << count << std::endl;

    // Each entry holds the object key, the operation and its attributes. With dumpDiffToStdErr
    // set, the lines also go to standard error, so they can be seen without the log.
    for (const auto& op : m_va->m_asicView->asicGetOperations()) {
        const auto& [key, operation, attrs] = *op.m_entry;
        VOBS_LOG_NOTICE("%s: %s", operation.c_str(), key.c_str());
        if (dumpDiffToStdErr) std::cerr << operation << ": " << key << std::endl;
        for (const auto& [name, value] : attrs) {
            VOBS_LOG_NOTICE("- %s %s", name.c_str(), value.c_str());
            if (dumpDiffToStdErr) std::cerr << "- " << name << " " << value << std::endl;
        }
    }
    return false;
}

}  // namespace tandemcheck
