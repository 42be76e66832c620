// SPDX-License-Identifier: GPL-2.0
/*
 * Brek pk110 (brk01): the port CPLD behind the PCA9548 with the SFP words
 * of three registers, SFP+ and QSFP controls in the system CPLD, writable
 * fan LEDs and reset cause.
 */
#include <linux/kernel.h>
#include <linux/module.h>

#include "brk_cpld.h"

static const char *const fan_led_text[] = {
	"off", "green", "amber", "unknown",
};
// The count 3 covers off, green and amber but not the fourth text. Tables of read-only LEDs pass 0
// here, fully writable ones their whole length.
static const struct cpld_names fan_led_names =
	BRK_NAMES(fan_led_text, 3, "unknown");

// The empty row ends the table, as the loops stop at a row without a name. Writing 0x010203 to
// sfp_txdis puts 0x03 in register 0x14, 0x02 in 0x15 and 0x01 in 0x16.
static const struct brk_row pk110_rows[] = {
	{ .a = { .name = "sfp_txdis", .mode = 0644, .reg = 0x14, .nregs = 3,
		 .mask = 0xffffff, .fmt = "0x%x\n" },
	  .cpld = BRK_PORT, .store = brk_store_txdis },
	BRK_WORD3("sfp_modprs", 0x10),
	BRK_WORD3("sfp_rxlos", 0x18, .show = brk_show_traced,
		  .trace = "sfp_rxlos_show"),
	BRK_WORD3("sfp_txfault", 0x1c, .show = brk_show_traced,
		  .trace = "sfp_txfault_show"),
	BRK_OWN("sfpplus_txdis", 0644, BRK_SYS, 0x31, brk_store_nibble),
	BRK_HEX("sfpplus_modprs", BRK_SYS, 0x30),
	BRK_HEX("sfpplus_rxlos", BRK_SYS, 0x32),
	BRK_HEX("sfpplus_txfault", BRK_SYS, 0x33),
	BRK_HEX("qsfp_modprs", BRK_SYS, 0x20),
	BRK_OWN("qsfp_rst", 0644, BRK_SYS, 0x21, brk_store_nibble),
	BRK_OWN("qsfp_lpmode", 0644, BRK_SYS, 0x22, brk_store_nibble),
	BRK_OWN("reboot_cause", 0644, BRK_SYS, 0x10, brk_store_reboot),
	BRK_LED("fan0_led", 0644, 0x09, 0, 0x3, &fan_led_names),
	BRK_LED("fan1_led", 0644, 0x09, 2, 0x3, &fan_led_names),
	BRK_LED("fan2_led", 0644, 0x09, 4, 0x3, &fan_led_names),
	BRK_LED("system_led", 0644, 0x07, 4, 0x3, &brk_system_names),
	BRK_WATCHDOG(brk_store_watchdog),
	BRK_LED("primary_led", 0644, 0x07, 0, 0x1, &brk_primary_names),
	{ .a = CPLD_FIELD_RO("port_cpld_mjr_ver", 0x01, 0, 0xff, "0x%x\n"),
	  .cpld = BRK_PORT, .show = brk_show_port_mjr },
	BRK_HEX("port_cpld_mnr_ver", BRK_PORT, 0x00),
	{ }
};

// All tables end up in one sysfs group, so a file name may appear just once across them.
static const struct brk_row *const pk110_tables[] = {
	pk110_rows, brk_common_rows, NULL
};

// The row check refuses rows whose CPLD index is not below ncpld, so the BRK_PORT rows need 3
// here. The first mux's 31 channels become buses 20 to 50, selected by codes 1 to 31. With set_0b
// the load ends by setting bit 0 of system register 0x0b.
static const struct brk_board brk01_board = {
	.module = "brk01",
	.cpld_name = "brek-pk110-cpld",
	.mux_name = "brek-pk110-mux",
	.ncpld = 3,
	.mux0_chans = 31,
	.set_0b = true,
	.tables = pk110_tables,
};

module_brk_board(brk01_board);

MODULE_DESCRIPTION("BREK PK110 Platform Support");
MODULE_LICENSE("GPL");
