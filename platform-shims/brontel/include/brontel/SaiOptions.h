// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// Base of the option records handed to a SaiInterface under a key.
#pragma once

namespace brontel {

class SaiOptions {
public:
    virtual ~SaiOptions() = default;
};

}  // namespace brontel
