// The entries of a view's usage index (see UsageIndex), declared apart so
// that an attribute can keep the place of its own entry.
#pragma once

extern "C" {
#include <sai.h>
}

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vexord {

class SaiObj;
class SaiAttr;

// A user's entry among the users of a VID: by using type and attribute,
// then by key text. The text is the user's own, fixed while it is in a
// view; its first bytes are held in the entry, so that most comparisons
// read nothing else.
struct UsageKey {
    static constexpr size_t kHead = 31;
    sai_object_type_t type;
    sai_attr_id_t attrId;
    const std::string* keyText;
    uint8_t headSize;
    char head[kHead];

    UsageKey(sai_object_type_t t, sai_attr_id_t a, const std::string& key);
    bool operator<(const UsageKey& o) const;
};

struct UsageEntry {
    std::shared_ptr<SaiObj> user;
    // The attribute whose place this entry is, if any.
    const SaiAttr* placedBy;
};

using UsageMap = std::map<UsageKey, UsageEntry>;

// Where one usage index holds an attribute of one object: its entry goes
// without a search. Set and cleared by that index alone.
struct UsagePlace {
    const void* holder = nullptr;
    const SaiObj* user = nullptr;
    sai_object_id_t vid = SAI_NULL_OBJECT_ID;
    UsageMap* users = nullptr;
    UsageMap::iterator at;
};

}  // namespace vexord
