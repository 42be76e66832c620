// One operation that the comparison queues on the current view: what to run
// on the ASIC and where it came from in the queue.
#pragma once

extern "C" {
#include <sai.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vexord {

// Object key ("TYPE:key text"), operation ("create", "remove" or "set") and
// the attribute (id name, value text) pairs.
using OperationEntry = std::tuple<std::string, std::string, std::vector<std::pair<std::string, std::string>>>;

class AsicOperation {
public:
    AsicOperation(int32_t opId, sai_object_id_t vid, bool isRemove, const std::shared_ptr<OperationEntry>& entry)
        : m_opId(opId), m_vid(vid), m_isRemove(isRemove), m_entry(entry) {}
    virtual ~AsicOperation() = default;

    AsicOperation(const AsicOperation&) = default;
    AsicOperation& operator=(const AsicOperation&) = default;
    AsicOperation(AsicOperation&&) = default;
    AsicOperation& operator=(AsicOperation&&) = default;

    int32_t m_opId;
    sai_object_id_t m_vid;  // 0 for a non-object-id entry
    bool m_isRemove;
    std::shared_ptr<OperationEntry> m_entry;
    std::string m_previousValue;  // value text a SET replaced, else empty
};

}  // namespace vexord
