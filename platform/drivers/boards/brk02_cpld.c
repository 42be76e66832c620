// SPDX-License-Identifier: GPL-2.0
/*
 * Brek pk120 (brk02): SFP and QSFP status in the system CPLD, read-only
 * fan LEDs and reset cause.
 */
#include <linux/kernel.h>
#include <linux/module.h>

#include "brk_cpld.h"

static const char *const fan_led_text[] = {
	"off", "green", "yellow", "unknown",
};
static const struct cpld_names fan_led_names =
	BRK_NAMES(fan_led_text, 0, "unknown");

static const struct brk_row pk120_rows[] = {
	BRK_OWN("sfp_txdis", 0644, BRK_SYS, 0x31, brk_store_nibble),
	BRK_HEX("sfp_modprs", BRK_SYS, 0x30),
	BRK_HEX("sfp_rxlos", BRK_SYS, 0x32),
	BRK_HEX("sfp_txfault", BRK_SYS, 0x33),
	BRK_HEX("qsfp_modprs", BRK_SYS, 0x20),
	BRK_HEX("qsfp_rst", BRK_SYS, 0x21),
	BRK_HEX("reboot_cause", BRK_SYS, 0x10),
	BRK_LED("fan0_led", 0444, 0x09, 0, 0x3, &fan_led_names),
	BRK_LED("fan1_led", 0444, 0x09, 2, 0x3, &fan_led_names),
	BRK_LED("fan2_led", 0444, 0x09, 4, 0x3, &fan_led_names),
	BRK_LED("system_led", 0644, 0x07, 4, 0x3, &brk_system_names),
	BRK_WATCHDOG(brk_store_watchdog),
	BRK_LED("master_led", 0644, 0x07, 0, 0x1, &brk_primary_names),
	{ }
};

static const struct brk_row *const pk120_tables[] = {
	pk120_rows, brk_common_rows, NULL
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
