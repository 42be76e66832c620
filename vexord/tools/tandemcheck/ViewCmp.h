// Compares two loaded views: on construction checks that both start from the
// same switch, then runs the apply-view engine over them without an ASIC and
// reports the operations it would need.
#pragma once

#include "View.h"

#include <memory>

namespace tandemcheck {

class ViewCmp {
public:
    // Throws on the first check that fails.
    ViewCmp(std::shared_ptr<View> a, std::shared_ptr<View> b);

    // True when no ASIC operation turns the first view into the second; with
    // the flag, the count and the operations also go to standard error.
    bool compareViews(bool dumpDiffToStdErr);

private:
    void checkStartingPoint() const;
    void checkVidRidMaps() const;
    void checkHidden() const;

    std::shared_ptr<View> m_va;
    std::shared_ptr<View> m_vb;
};

}  // namespace tandemcheck
