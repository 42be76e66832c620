// The order in which the executor runs a view's queue: REMOVEs of
// non-object-id entries first, then every other operation with each REMOVE
// of an object-id object moved as early as the operation that released its
// object's last reference allows.
//
// The result and the log lines are those of inserting each moved REMOVE into
// a vector and searching it for the releasing operation, but the work is
// linear: the part of the result before the insertion point never changes
// except at its end, and the part after it only grows at its end and gives
// up elements at its front, so positions are known without searching.
#pragma once

#include "AsicOperation.h"

extern "C" {
#include <sai.h>
}

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace vexord {

// One log line of the reordering, kept as data so that the view can write
// it again each time it hands out the same result.
struct RemoveReorderStep {
    enum Kind {
        NOT_IN_MAP,           // "move %s all way up (not in map): %s to index: %zu" (vid, -, index)
        PREVIOUS_WAS_REMOVE,  // "previous operation to release reference %s was also REMOVE, ..." (vid)
        INDEX_UPDATE,         // "index update from %zu to %zu" (first, second)
        MOVED_IN_MIDDLE,      // "move 0x%lx in the middle up: %s (last: %zu curr: %zu)" (vid, first, second)
    };
    Kind kind;
    sai_object_id_t vid;
    size_t first;
    size_t second;
};

struct RemoveReorderResult {
    enum Error {
        NONE,
        NON_OBJECT_ID_REMOVE,  // "non object id remove not expected here"
        RELEASER_NOT_FOUND,    // "something wrong, vid %s in map, but not found on list!" (errorVid)
    };
    std::vector<AsicOperation> operations;
    std::vector<RemoveReorderStep> steps;
    size_t moved = 0;
    Error error = NONE;
    sai_object_id_t errorVid = SAI_NULL_OBJECT_ID;
};

// Operation ids must be unique across both queues, as a view hands them out.
// On an error the result holds the steps taken before it and no operations.
RemoveReorderResult reorderRemoveOperations(const std::vector<AsicOperation>& nonObjectIdRemoveOperations,
                                            const std::vector<AsicOperation>& operations,
                                            const std::map<sai_object_id_t, int32_t>& vidToAsicOperationId);

}  // namespace vexord
