// SPDX-License-Identifier: GPL-2.0
/*
 * Brek pk120 (brk02): SFP and QSFP status in the system CPLD, read-only
 * fan LEDs and reset cause.
 */
#include <linux/kernel.h>
#include <linux/module.h>

#include "brk_cpld.h"

static const struct brk_row pk120_rows[] = {
	BRK_HEX("qsfp_modprs", BRK_SYS, 0x20),
	BRK_HEX("qsfp_rst", BRK_SYS, 0x21),
	BRK_LED("system_led", 0644, 0x07, 4, 0x3, &brk_system_names),
	BRK_WATCHDOG(brk_store_watchdog),
	{ }
};

static const struct brk_row *const pk120_tables[] = {
	pk120_rows, brk_sys_sfp_rows, brk_common_rows, NULL
};

static const struct brk_board brk02_board = {
	.module = "brk02",
	.cpld_name = "brek-pk120-cpld",
	.mux_name = "brek-pk120-mux",
	.ncpld = 2,
	.mux0_chans = 6,
	.tables = pk120_tables,
};

module_brk_board(brk02_board);

MODULE_DESCRIPTION("BREK PK120 Platform Support");
MODULE_LICENSE("GPL");
