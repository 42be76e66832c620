// SPDX-License-Identifier: GPL-2.0
/*
 * kvl06: Kelvaro CPU and main-board CPLDs over LPC.  Every port shows as
 * "0x%x\n", the mux reset in decimal; only the mux control byte and the
 * mux reset are writable.
 */
#include <linux/module.h>

#include "kvl_lpc.h"

// Describes one board purely as constant tables, with no functions of its own. Rows of name, port
// and mask are gathered into row sets, the sets into named groups, and the groups into the board
// record, which module_driver passes to lpc_register on load and to lpc_unregister on unload.
// Rows, sets and groups end in an empty entry, so a new entry has to go before it.
#define HEX LPC_HEX_MIN_NL

static const struct cpld_attr cpu_cpld_rows[] = {
	LPC_RO("cpu_cpld_version", 0x600, 0xff, HEX),
	LPC_VERSION("cpu_cpld_version_h", 0x600, 0x6e0),
	LPC_RO("cpu_cpld_build", 0x6e0, 0xff, HEX),
	{ }
};

// Port 0xe01 is exposed whole and through four narrow masks that do not overlap. A byte of 0x8d,
// for instance, holds 1 in each of the fields 0x03, 0x04, 0x38 and 0x80. Bit 6 lies in none of
// them and shows up in board_id_1 alone.
static const struct cpld_attr mb_cpld_rows[] = {
	LPC_RO("board_id_0", 0xe00, 0xff, HEX),
	LPC_RO("board_sku_id", 0xe00, 0xff, HEX),
	LPC_RO("board_id_1", 0xe01, 0xff, HEX),
	LPC_RO("board_hw_id", 0xe01, 0x03, HEX),
	LPC_RO("board_deph_id", 0xe01, 0x04, HEX),
	LPC_RO("board_build_id", 0xe01, 0x38, HEX),
	LPC_RO("board_id_type", 0xe01, 0x80, HEX),
	LPC_RO("mb_cpld_1_version", 0xe02, 0xff, HEX),
	LPC_VERSION("mb_cpld_1_version_h", 0xe02, 0xe04),
	LPC_RO("mb_cpld_1_build", 0xe04, 0xff, HEX),
	LPC_RW("mux_ctrl", 0xe5c, 0xff, HEX),
	{ }
};

static const struct cpld_attr mux_reset_rows[] = {
	LPC_RW("mux_reset", 0xe46, 0x1f, LPC_DEC_NL),
	{ }
};

static const struct cpld_attr bios_rows[] = {
	LPC_RO("boot_rom", 0x602, 0x80, HEX),
	LPC_RO("boot_cfg", 0x604, 0x80, HEX),
	{ }
};

static const struct cpld_attr i2c_alert_rows[] = {
	LPC_RO("alert_status", 0x780, 0x20, HEX),
	{ }
};

/* the byte at the port of the text */
static const struct cpld_attr bsp_reg_rows[] = {
	{ .name = "bsp_reg", .mode = 0644, .fmt = HEX },
	{ }
};

// Port and bits repeat those of the mux_reset row above, so a change to one has to be made in the
// other.
static const struct lpc_mux_reset mux_reset = {
	.port = 0xe46,
	.bits = 0x1f,
	.settle_ms = 5,
	.hold_ms = 500,
	.after_ms = 500,
};

static const struct cpld_row_set cpu_cpld_sets[] = {
	LPC_FIELDS(cpu_cpld_rows), { }
};

static const struct cpld_row_set mb_cpld_sets[] = {
	LPC_FIELDS(mb_cpld_rows), LPC_MUX_RESET(mux_reset_rows), { }
};

static const struct cpld_row_set bios_sets[] = {
	LPC_FIELDS(bios_rows), { }
};

static const struct cpld_row_set i2c_alert_sets[] = {
	LPC_FIELDS(i2c_alert_rows), { }
};

static const struct cpld_row_set bsp_sets[] = {
	LPC_BSP_SET, LPC_BSP_REG(bsp_reg_rows), { }
};

static const struct lpc_group kvl06_groups[] = {
	{ "cpu_cpld", cpu_cpld_sets }, { "mb_cpld", mb_cpld_sets },
	{ "bios", bios_sets }, { "i2c_alert", i2c_alert_sets },
	{ "bsp", bsp_sets }, { }
};

static const struct lpc_board kvl06_board = {
	.name = "kvl06",
	.groups = kvl06_groups,
	.rule = LPC_STORE_PLACE,
	.mux_reset = &mux_reset,
	.nl = true,
	.debug_len = 1,
	.gpio_max_fmt = "%d\n",
};

module_driver(kvl06_board, lpc_register, lpc_unregister);

MODULE_DESCRIPTION("Kelvaro CPU and main-board CPLDs over LPC");
MODULE_LICENSE("GPL");
