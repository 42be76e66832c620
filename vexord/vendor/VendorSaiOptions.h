// Options of the vendor SAI adapter, stored under the key "vok".
#pragma once

#include <brontel/SaiOptions.h>

namespace vexord {

class VendorSaiOptions : public brontel::SaiOptions {
public:
    ~VendorSaiOptions() override = default;

    bool m_checkAttrVersion = false;
};

}  // namespace vexord
