// What the vendor library would refuse in a queued create or set, known
// from the metadata alone. The comparison asks before it queues, so a view
// the ASIC cannot take fails its comparison with nothing written.
#pragma once

#include "SaiObj.h"

namespace vexord {

// Throws when the create of the object (its key and every attribute it
// carries) breaks the metadata: a mandatory attribute missing where its
// condition holds, a read-only attribute, an object id of a type the
// attribute or key member does not allow.
void checkCreateAgainstMetadata(const SaiObj& obj);

// Throws when setting the attribute on the object breaks the metadata: an
// attribute that is not create-and-set, or an object id of a type the
// attribute does not allow.
void checkSetAgainstMetadata(const SaiObj& obj, const SaiAttr& attr);

}  // namespace vexord
