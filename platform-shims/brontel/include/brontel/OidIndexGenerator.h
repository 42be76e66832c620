// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// Source of object indexes for new VIDs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brontel {

class OidIndexGenerator {
public:
    virtual ~OidIndexGenerator() = default;

    // A new index, never handed out before for this counter. Throws when the
    // backing store fails; no index is consumed then.
    virtual uint64_t increment() = 0;

    // Exactly count new indexes, ascending, the largest last (an empty vector
    // for 0). Throws like increment().
    virtual std::vector<uint64_t> incrementBy(size_t count) = 0;

    // Starts the counter again (tests and a cleared database).
    virtual void reset() = 0;
};

}  // namespace brontel
