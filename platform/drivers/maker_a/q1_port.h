/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Register layouts shared by the Q1 board CPLDs: the port rows of the two
 * port CPLDs (hvk04, hvk12), which expand over a module's 18 ports listed
 * from the highest down, and the layout of the 36-port registers of the
 * system CPLD and the low-power bits.
 */
#ifndef Q1_PORT_H
#define Q1_PORT_H

#include "cpld_frame.h"

/* cpld_ver and the _lo, _prs and _port bits of the module's 18 ports */
extern const struct cpld_attr q1_port_rows[];

/*
 * Ports 1-36 in five registers from a base: eight a register, but only
 * four (bits 0-3) in the fourth.
 */
extern const struct cpld_port_run q1_36_runs[];

#endif /* Q1_PORT_H */
