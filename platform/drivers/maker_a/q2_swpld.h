/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Shared by the three switch-board CPLDs of maker A's Q2 board (hvk09,
 * hvk13, hvk10): the record with the identity read at probe, the identity
 * and scratch rows, and the port rows of the two port CPLDs, which expand
 * over a module's 16 ports in two groups of eight.
 */
#ifndef Q2_SWPLD_H
#define Q2_SWPLD_H

#include "cpld_frame.h"

/* Identity kept from probe: the value, or the errno of its failed read. */
struct q2_swpld_data {
	struct cpld_data cpld;
	int swbd_id;		/* hvk09 only */
	int swbd_version;	/* hvk09 only */
	int cpld_type;
	int cpld_version;
};

/* cpld_version, cpld_type, scratch */
extern const struct cpld_attr q2_swpld_ident[];

/* qsfpN_rstn, _lpmod, _modseln, _prs and _intn of the module's ports */
extern const struct cpld_attr q2_port_rows[];

/* identity of a port CPLD: type and version share register 0x01 */
extern const struct cpld_step q2_port_steps[];

#endif /* Q2_SWPLD_H */
