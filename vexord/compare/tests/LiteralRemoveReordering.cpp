/*
 * Rebuilds a view's operation queue with REMOVEs moved up as far as their references allow.
 * Non-object-id removes come first, operations that are not REMOVEs keep their order, and an
 * object's REMOVE goes in behind the operation that released it. The insertion point only moves
 * forward, so moved REMOVEs keep their order among themselves.
 */
#include "LiteralRemoveReordering.h"

#include "ViewFixture.h"

#include <VidHelper.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

namespace literal {

using vexord::AsicOperation;
using vexord::AsicViewInspector;
using vexord::VidHelper;

std::vector<AsicOperation> asicGetWithOptimizedRemoveOperations(const vexord::AsicView& view) {
    VOBS_LOG_ENTER();
    VOBS_LOG_TIMER("optimizing asic remove operations");

    const auto& nonObjectIdRemoves = AsicViewInspector::nonObjectIdRemoves(view);
    const auto& operations = AsicViewInspector::operations(view);
    const auto& vidToAsicOperationId = AsicViewInspector::vidToAsicOperationId(view);

    std::vector<AsicOperation> result = nonObjectIdRemoves;
    size_t index = nonObjectIdRemoves.size();
    size_t moved = 0;

    for (const auto& op : operations) {
        if (!op.m_isRemove) {
            result.push_back(op);
            continue;
        }
        if (op.m_vid == SAI_NULL_OBJECT_ID) VOBS_LOG_THROW("non object id remove not expected here");

        auto mapIt = vidToAsicOperationId.find(op.m_vid);
        if (mapIt == vidToAsicOperationId.end()) {
            result.insert(result.begin() + static_cast<std::ptrdiff_t>(index), op);
            VOBS_LOG_INFO("move %s all way up (not in map): %s to index: %zu",
                          sai_serialize_object_id(op.m_vid).c_str(),
                          sai_serialize_object_type(VidHelper::objectTypeQuery(op.m_vid)).c_str(), index);
            ++index;
            ++moved;
            continue;
        }

        int32_t id = mapIt->second;
        size_t found = result.size();
        // Searched by id, since an insertion shifts the positions behind it. The releasing
        // operation has to come earlier in the queue; otherwise it is not in result yet and the
        // lookup throws.
        for (size_t i = 0; i < result.size(); ++i) {
            if (result[i].m_opId == id) {
                found = i;
                break;
            }
        }
        if (found == result.size())
            VOBS_LOG_THROW("something wrong, vid %s in map, but not found on list!",
                           sai_serialize_object_id(op.m_vid).c_str());

        // Behind a releasing REMOVE the operation goes to the end. index stays, so a later REMOVE
        // may still go in ahead of it.
        if (result[found].m_isRemove) {
            VOBS_LOG_INFO(
                "previous operation to release reference %s was also REMOVE, we push current REMOVE op at the list end",
                sai_serialize_object_id(op.m_vid).c_str());
            result.push_back(op);
            continue;
        }

        // With index 2 and the releasing operation at 3, last is 4, the REMOVE goes in at 4 and
        // index becomes 5. If the next one is released at 2, last is 3 and index stays 5, so it
        // follows the first.
        size_t last = found + 1;
        if (index < last) {
            VOBS_LOG_INFO("index update from %zu to %zu", index, last);
            index = last;
        }
        result.insert(result.begin() + static_cast<std::ptrdiff_t>(index), op);
        VOBS_LOG_INFO("move 0x%lx in the middle up: %s (last: %zu curr: %zu)", op.m_vid,
                      sai_serialize_object_type(VidHelper::objectTypeQuery(op.m_vid)).c_str(), last, index);
        ++index;
        ++moved;
    }

    VOBS_LOG_NOTICE("moved %zu REMOVE operations upper in stack from total %zu operations", moved, result.size());
    return result;
}

}  // namespace literal
