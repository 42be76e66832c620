// SPDX-License-Identifier: GPL-2.0
/*
 * Q1 port CPLD register map.  Each kind of port line has three registers
 * from a base B: B+0 holds the module's eight highest ports (bit 7 the
 * highest), B+1 the next eight, B+2 the two lowest (the lowest at bit 0).
 */
#include "q1_port.h"

/* slots run from the highest port down */
static const struct cpld_port_run q1_18_runs[] = {
	{ .reg = 0, .pos = 7, .count = 8, .down = true },
	{ .reg = 1, .pos = 7, .count = 8, .down = true },
	{ .reg = 2, .pos = 1, .count = 2, .down = true },
	{ }
};

const struct cpld_port_run q1_36_runs[] = {
	{ .reg = 0, .pos = 0, .count = 8 },
	{ .reg = 1, .pos = 0, .count = 8 },
	{ .reg = 2, .pos = 0, .count = 8 },
	{ .reg = 3, .pos = 0, .count = 4 },
	{ .reg = 4, .pos = 0, .count = 8 },
	{ }
};

const struct cpld_attr q1_port_rows[] = {
	CPLD_HEX_RO("cpld_ver", 0x01, 0xff),
	CPLD_PORT_RUN_BIT_RW("qsfp%u_lo", 0x40, q1_18_runs),
	CPLD_PORT_RUN_BIT_RW("qsfp%u_prs", 0x43, q1_18_runs),
	CPLD_PORT_RUN_BIT_RW("qsfp%u_port", 0x46, q1_18_runs),
	{ }
};
