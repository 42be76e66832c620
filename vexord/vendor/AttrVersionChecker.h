// Refuses attributes that the vendor library's SAI API version does not know
// yet, warning once per attribute until reset().
#pragma once

#include <saimetadata.h>

#include <set>
#include <string>

namespace vexord {

class AttrVersionChecker {
public:
    AttrVersionChecker();

    void enable(bool enable);
    void setSaiApiVersion(sai_api_version_t version);
    void reset();

    // False for a null pointer, even when disabled.
    bool isSufficientVersion(const sai_attr_metadata_t* md);

private:
    bool m_enabled;
    sai_api_version_t m_saiApiVersion;
    std::set<std::string> m_reported;
};

}  // namespace vexord
