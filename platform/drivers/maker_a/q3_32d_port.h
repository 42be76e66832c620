/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Register map shared by the two Q3-32D port CPLDs (hvk08, hvk07): rows
 * around the module's own, the record with the per-port reset flags, and
 * the probe steps.  Port rows expand over the module's 16-slot port list.
 */
#ifndef Q3_32D_PORT_H
#define Q3_32D_PORT_H

#include "cpld_frame.h"

struct q3_port_data {
	struct cpld_data cpld;
	int reset_list[16];	/* user-space flag per slot; never sent to the CPLD */
};

/*
 * Attribute order: q3_32d_head, the module's sync rows, q3_32d_body, the
 * module's SFP rows, q3_32d_tail.
 */
extern const struct cpld_attr q3_32d_head[];
extern const struct cpld_attr q3_32d_body[];
extern const struct cpld_attr q3_32d_tail[];
extern const struct cpld_step q3_32d_dump[];
extern const struct cpld_step q3_32d_reset[];
extern const struct cpld_step q3_32d_clear_flags[];

#endif /* Q3_32D_PORT_H */
