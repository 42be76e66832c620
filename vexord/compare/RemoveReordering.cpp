/*
 * Builds the execution order in a single pass over the queue, using pointers into the two input
 * vectors. Settled operations collect in front, later ones wait in tail, and placement maps an
 * operation id to its spot so that a REMOVE finds its releasing operation directly. A REMOVE that
 * can move goes to the end of front, after any tail operations it depends on have been settled.
 * The operations are copied into the result at the very end.
 */
#include "RemoveReordering.h"

#include <algorithm>

namespace vexord {

namespace {

// Where an operation stands in the result being built: in the settled front
// part at an absolute position, or in the tail at its append sequence.
struct Placement {
    enum Where : uint8_t { NOWHERE, FRONT, TAIL };
    Where where = NOWHERE;
    size_t at = 0;
};

}  // namespace

RemoveReorderResult reorderRemoveOperations(const std::vector<AsicOperation>& nonObjectIdRemoveOperations,
                                            const std::vector<AsicOperation>& operations,
                                            const std::map<sai_object_id_t, int32_t>& vidToAsicOperationId) {
    RemoveReorderResult result;

    // Ids are dense from 1 in a view; an id outside the range belongs to no
    // operation.
    int32_t maxId = 0;
    for (const auto& op : nonObjectIdRemoveOperations) maxId = std::max(maxId, op.m_opId);
    for (const auto& op : operations) maxId = std::max(maxId, op.m_opId);
    // One slot more than the highest id, so ids index directly; untouched slots stay NOWHERE.
    std::vector<Placement> placement(static_cast<size_t>(maxId) + 1);
    auto place = [&](const AsicOperation& op, Placement::Where where, size_t at) {
        if (op.m_opId >= 0) placement[static_cast<size_t>(op.m_opId)] = Placement{where, at};
    };

    // front = result[0, insertion index); tail = the rest, tail[tailBegin..].
    std::vector<const AsicOperation*> front;
    std::vector<const AsicOperation*> tail;
    front.reserve(nonObjectIdRemoveOperations.size() + operations.size());
    tail.reserve(operations.size());
    size_t tailBegin = 0;

    for (const auto& op : nonObjectIdRemoveOperations) {
        place(op, Placement::FRONT, front.size());
        front.push_back(&op);
    }

    auto appendToTail = [&](const AsicOperation& op) {
        place(op, Placement::TAIL, tail.size());
        tail.push_back(&op);
    };
    auto insertAtIndex = [&](const AsicOperation& op) {
        place(op, Placement::FRONT, front.size());
        front.push_back(&op);
        ++result.moved;
    };

    for (const auto& op : operations) {
        if (!op.m_isRemove) {
            appendToTail(op);
            continue;
        }
        // The caller must pass REMOVEs without an object id in the first queue.
        if (op.m_vid == SAI_NULL_OBJECT_ID) {
            result.error = RemoveReorderResult::NON_OBJECT_ID_REMOVE;
            return result;
        }
        auto released = vidToAsicOperationId.find(op.m_vid);
        if (released == vidToAsicOperationId.end()) {
            // No operation released a reference, so the REMOVE may pass the whole tail, though it
            // still follows everything in front.
            result.steps.push_back({RemoveReorderStep::NOT_IN_MAP, op.m_vid, front.size(), 0});
            insertAtIndex(op);
            continue;
        }
        int32_t id = released->second;
        Placement where = (id >= 0 && id <= maxId) ? placement[static_cast<size_t>(id)] : Placement{};
        if (where.where == Placement::NOWHERE) {
            result.error = RemoveReorderResult::RELEASER_NOT_FOUND;
            result.errorVid = op.m_vid;
            return result;
        }
        const AsicOperation* releaser = where.where == Placement::FRONT ? front[where.at] : tail[where.at];
        // Behind another REMOVE this one keeps its queue order, at the end of the tail.
        if (releaser->m_isRemove) {
            result.steps.push_back({RemoveReorderStep::PREVIOUS_WAS_REMOVE, op.m_vid, 0, 0});
            appendToTail(op);
            continue;
        }
        // Example: front holds id 1, the tail holds 2, 3 and 4, and id 3 releases the object that
        // id 5 removes. The position is 1 + (1 - 0) = 2 and last is 3, so 2 and 3 move to front
        // and 5 follows them, giving 1, 2, 3, 5, 4.
        size_t position = where.where == Placement::FRONT ? where.at : front.size() + (where.at - tailBegin);
        size_t last = position + 1;
        if (front.size() < last) {
            // The releaser is in the tail: it and everything before it become
            // settled, at the positions they already had.
            result.steps.push_back({RemoveReorderStep::INDEX_UPDATE, op.m_vid, front.size(), last});
            // Placements are rewritten along the way, since a later REMOVE may depend on any of
            // these operations.
            for (; tailBegin <= where.at; ++tailBegin) {
                place(*tail[tailBegin], Placement::FRONT, front.size());
                front.push_back(tail[tailBegin]);
            }
        }
        result.steps.push_back({RemoveReorderStep::MOVED_IN_MIDDLE, op.m_vid, last, front.size()});
        insertAtIndex(op);
    }

    result.operations.reserve(front.size() + tail.size() - tailBegin);
    for (const auto* op : front) result.operations.push_back(*op);
    for (size_t i = tailBegin; i < tail.size(); ++i) result.operations.push_back(*tail[i]);
    return result;
}

}  // namespace vexord
