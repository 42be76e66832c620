// SPDX-License-Identifier: GPL-2.0
/*
 * Brek pk130 (brk03): SFP status in the system CPLD, read-only fan LEDs
 * and reset cause, a system LED shown by one bit and a watchdog file that
 * writes nothing.
 */
#include <linux/kernel.h>
#include <linux/module.h>

#include "brk_cpld.h"

/* bit 5 alone shown: set is green, clear blinking green */
static const char *const system_led_text[] = { "blink_green", "green" };
static const struct cpld_names system_led_names =
	BRK_NAMES(system_led_text, 0, "green");

/* stored into bits 5-4 as the other boards do */
static const struct cpld_attr system_led_store = {
	.name = "system_led", .mode = 0644, .reg = 0x07, .shift = 4,
	.mask = 0x3, .fmt_kind = CPLD_FMT_NAME, .store = CPLD_STORE_NAME,
	.names = &brk_system_names,
};

static const struct brk_row pk130_rows[] = {
	{ .a = { .name = "system_led", .mode = 0644, .reg = 0x07, .shift = 5,
		 .mask = 0x1, .fmt_kind = CPLD_FMT_NAME,
		 .names = &system_led_names },
	  .cpld = BRK_SYS, .store_as = &system_led_store },
	BRK_WATCHDOG(brk_store_parsed),
	{ }
};

static const struct brk_row *const pk130_tables[] = {
	pk130_rows, brk_sys_sfp_rows, brk_common_rows, NULL
};

static const struct brk_board brk03_board = {
	.module = "brk03",
	.cpld_name = "brek-pk130-cpld",
	.mux_name = "brek-pk130-mux",
	.ncpld = 2,
	.mux0_chans = 6,
	.tables = pk130_tables,
};

module_brk_board(brk03_board);

MODULE_DESCRIPTION("BREK pk130 Platform Support");
MODULE_LICENSE("GPL");
