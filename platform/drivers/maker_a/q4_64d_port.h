/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Register map shared by the two Q4-64D port CPLDs (hvk02, hvk03): rows
 * before and after a module's own, and the probe steps.  Port rows expand
 * over the module's 32-slot port list.
 */
#ifndef Q4_64D_PORT_H
#define Q4_64D_PORT_H

#include "cpld_frame.h"

extern const struct cpld_attr q4_64d_head[];
extern const struct cpld_attr q4_64d_tail[];
extern const struct cpld_step q4_64d_dump[];
extern const struct cpld_step q4_64d_reset[];

#endif /* Q4_64D_PORT_H */
