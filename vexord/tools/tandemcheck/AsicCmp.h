// The comparison tool's top object: loads both dumps, renumbers the second
// and compares them.
#pragma once

#include "CommandLineOptions.h"

#include <memory>

namespace tandemcheck {

class AsicCmp {
public:
    explicit AsicCmp(std::shared_ptr<CommandLineOptions> options);

    // True when the views are equal; a load or check failure is printed and
    // counts as a difference.
    bool compare();

private:
    std::shared_ptr<CommandLineOptions> m_commandLineOptions;
};

}  // namespace tandemcheck
