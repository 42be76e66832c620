// SPDX-License-Identifier: GPL-2.0
/*
 * Q2 switch-board CPLD register map.  Port slot s of a port CPLD is bit
 * 7 - s % 8 of the register pair's lower register for the first eight
 * ports, of the higher one for the next eight.
 */
#include <linux/stddef.h>

#include "q2_swpld.h"

static const char *const q2_cpld_type_str[] = { "Official type", "Test type" };

static const struct cpld_names q2_cpld_types = {
	.text = q2_cpld_type_str,
	.count = ARRAY_SIZE(q2_cpld_type_str),
	.fallback = "Unknown",
};

const struct cpld_attr q2_swpld_ident[] = {
	{ .name = "cpld_type", .mode = 0444, .src = CPLD_SRC_CACHED,
	  .fmt_kind = CPLD_FMT_NAMED, .fmt = "0x%02x %s\n",
	  .names = &q2_cpld_types,
	  .cache_off = offsetof(struct q2_swpld_data, cpld_type) },
	CPLD_CACHED_RO("cpld_version",
		       offsetof(struct q2_swpld_data, cpld_version), "0x%02x\n"),
	{ .name = "scratch", .mode = 0644, .store = CPLD_STORE_REG,
	  .reg = 0x0f, .mask = 0xff, .fmt = "0x%02x\n", .base = 16,
	  .max = 0xff },
	{ }
};

const struct cpld_attr q2_port_rows[] = {
	/* reset and module select are active low */
	CPLD_PORT_BIT_RW("qsfp%u_rstn", 0x11, true),
	CPLD_PORT_BIT_RW("qsfp%u_lpmod", 0x21, true),
	CPLD_PORT_BIT_RW("qsfp%u_modseln", 0x31, true),
	CPLD_PORT_BIT_RO("qsfp%u_prs", 0x51, true),
	CPLD_PORT_BIT_RO("qsfp%u_intn", 0x61, true),
	{ }
};

const struct cpld_step q2_port_steps[] = {
	{ .kind = CPLD_STEP_SAVE, .reg = 0x01, .mask = 0x3f,
	  .off = offsetof(struct q2_swpld_data, cpld_version) },
	{ .kind = CPLD_STEP_SAVE, .reg = 0x01, .shift = 7, .mask = 0x1,
	  .off = offsetof(struct q2_swpld_data, cpld_type) },
	{ }
};
