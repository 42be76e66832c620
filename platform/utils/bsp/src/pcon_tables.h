// Internal access to the per-card PCON tables.
#pragma once

#include "bsp/hw_pcon.h"

namespace kavnos::platform::bsp {

// The card's device rows (count returned; 0 and nullptr for other cards).
int pconCardTable(tHwCardType card, const tPconDeviceInfo** table);
// The channel and rail tables of a device row; empty for an unknown row.
tPconRailInfo pconRowRails(tHwCardType card, int row);

}  // namespace kavnos::platform::bsp
