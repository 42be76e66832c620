// The reordering of a view's queue written out as the plain walk: every
// moved REMOVE inserted into a vector, the releasing operation found by a
// linear search. Quadratic, kept only to check the view's own against it.
#pragma once

#include "AsicView.h"

#include <vector>

namespace literal {

std::vector<vexord::AsicOperation> asicGetWithOptimizedRemoveOperations(const vexord::AsicView& view);

}  // namespace literal
