// Small readers of request text shared by the synchroniser's handlers.
#pragma once

#include <mervash/SaiAttributeList.h>
#include <vobs/table.h>

#include <string>
#include <vector>

namespace vexord {

inline std::vector<mervash::FieldValue> toPairs(const std::vector<vobs::FieldValueTuple>& values) {
    return std::vector<mervash::FieldValue>(values.begin(), values.end());
}

// The text of an object key after its first colon: the object ID, or an
// entry's JSON.
inline std::string objectIdString(const std::string& key) {
    auto pos = key.find(':');
    if (pos == std::string::npos) return std::string();
    return key.substr(pos + 1);
}

}  // namespace vexord
