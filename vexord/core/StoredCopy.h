// What apply view writes as the new stored copy: every object of the
// temporary views with its attribute pairs, and the VID-to-RID map they
// settled.
#pragma once

#include "RedisClient.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexord {

class AsicView;

struct StoredCopy {
    // Object key ("TYPE:key text") to its pairs; none for an object
    // without attributes.
    std::map<std::string, RedisClient::AttrVector> objects;
    std::unordered_map<sai_object_id_t, sai_object_id_t> vidToRid;
};

StoredCopy storedCopyOf(const std::vector<std::shared_ptr<AsicView>>& temporaryViews);

}  // namespace vexord
