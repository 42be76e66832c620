// The warm-boot file of libsai: a switch with all its objects, attributes,
// counters and MDIO registers, written when a switch set for warm restart
// is removed and read by the next create_switch with boot type warm.
#pragma once

#include <string>

#include "store.h"

namespace saistub::detail {

bool writeWarmFile(sai_object_id_t swRid, const std::string& path);

// Brings back the switch saved in readFile (nullptr: none given) with the
// settable attributes of this create call; FAILURE when the file is
// unusable or its objects clash with live ones.
sai_status_t warmBootSwitch(const char* readFile, const char* writeFile, uint32_t n, const sai_attribute_t* attrs,
                            sai_object_id_t* id);

}  // namespace saistub::detail
