// An error after which the ASIC and the synchroniser's maps or stored copy
// may disagree (a step after a successful SAI call failed and could not be
// undone, or apply view stopped part way). It is never answered as a plain request failure: it takes the main
// loop's failure path in every communication mode.
#pragma once

#include <stdexcept>
#include <string>

namespace vexord {

class InconsistentStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vexord
