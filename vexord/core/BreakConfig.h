// STAND-IN for the apply-view comparison's break-before-make configuration
// and its reader, kept to their interface until the comparison subsystem
// provides them; the synchroniser only stores the result for apply view.
#pragma once

extern "C" {
#include <sai.h>
}

#include <memory>
#include <set>
#include <string>

namespace vexord {

class BreakConfig {
public:
    virtual ~BreakConfig() = default;

    void insert(sai_object_type_t objectType) { m_set.insert(objectType); }
    bool shouldBreakBeforeMake(sai_object_type_t objectType) const { return m_set.count(objectType) != 0; }
    size_t size() const { return m_set.size(); }

private:
    std::set<sai_object_type_t> m_set;
};

class BreakConfigReader {
public:
    // Never null; an empty name or an unreadable file gives an empty set.
    static std::shared_ptr<BreakConfig> parseBreakConfig(const std::string& filePath);
};

}  // namespace vexord
