// The object types whose old object the comparison removes before it
// creates the replacement (break before make), and the reader of the file
// that names them.
#pragma once

extern "C" {
#include <sai.h>
}

#include <cstddef>
#include <memory>
#include <set>
#include <string>

namespace vexord {

class BreakConfig {
public:
    void insert(sai_object_type_t objectType);
    void remove(sai_object_type_t objectType);
    void clear();
    bool shouldBreakBeforeMake(sai_object_type_t objectType) const;
    size_t size() const;

private:
    std::set<sai_object_type_t> m_set;
};

class BreakConfigReader {
public:
    // One object type name a line; lines starting with '#' or ';' are
    // comments. Never fails: an empty name gives an empty set, a missing file
    // an empty set and an error line, a bad line a warning and no entry.
    static std::shared_ptr<BreakConfig> parseBreakConfig(const std::string& filePath);
};

}  // namespace vexord
