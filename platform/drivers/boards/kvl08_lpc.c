// SPDX-License-Identifier: GPL-2.0
/*
 * kvl08: Kelvaro main-board CPLD over LPC, with the MAC temperature
 * forwarded to the BMC through its mailbox.  Ports, masks and output types
 * come from the table; shows carry no newline.  A field store shifts its
 * value into place and refuses one wider than the field.
 */
#include <linux/module.h>

#include "kvl_lpc.h"

#define HEX LPC_HEX
#define DEC LPC_DEC

static const struct cpld_attr mb_cpld_rows[] = {
	LPC_RO("board_id_0", 0x700, 0xff, HEX),
	LPC_RO("board_sku_id", 0x700, 0xff, DEC),
	LPC_RO("board_id_1", 0x701, 0xff, HEX),
	LPC_RO("board_hw_id", 0x701, 0x03, DEC),
	LPC_RO("board_deph_id", 0x701, 0x04, DEC),
	LPC_RO("board_build_id", 0x701, 0x18, DEC),
	LPC_RO("board_ext_id", 0x706, 0x07, DEC),
	LPC_RO("cpld_id", 0x703, 0xff, DEC),
	LPC_RO("cpld_version_major", 0x702, 0xc0, DEC),
	LPC_RO("cpld_version_minor", 0x702, 0x3f, DEC),
	LPC_RO("cpld_version_build", 0x704, 0xff, DEC),
	LPC_VERSION("cpld_version_h", 0x702, 0x704),
	LPC_RW("mux_ctrl", 0x75c, 0xff, HEX),
	{ }
};

static const struct cpld_attr mux_reset_rows[] = {
	LPC_WO("mux_reset", 0x746, 0xff),
	{ }
};

static const struct cpld_attr ec_rows[] = {
	LPC_RO("cpu_hw_id", 0xe317, 0x03, DEC),
	LPC_RO("cpu_deph_id", 0xe317, 0x04, DEC),
	LPC_RO("cpu_build_id", 0xe317, 0x18, DEC),
	LPC_RO("bios_boot_rom", 0xe30c, 0x40, DEC),
	{ }
};

/* the byte at the port of the text */
static const struct cpld_attr bsp_reg_rows[] = {
	{ .name = "bsp_reg", .mode = 0644, .fmt = HEX },
	{ }
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0x746,
	.whole = true,
	.hold_ms = 5,
	.after_ms = 500,
};

static const struct cpld_row_set mb_cpld_sets[] = {
	LPC_FIELDS(mb_cpld_rows), LPC_MUX_RESET(mux_reset_rows), { }
};

static const struct cpld_row_set bsp_sets[] = {
	LPC_BSP_SET, LPC_BSP_REG(bsp_reg_rows), { }
};

static const struct cpld_row_set ec_sets[] = {
	LPC_FIELDS(ec_rows), { }
};

static const struct lpc_group kvl08_groups[] = {
	{ "mb_cpld", mb_cpld_sets }, { "bmc_mailbox", lpc_mailbox_sets },
	{ "bsp", bsp_sets }, { "ec", ec_sets }, { }
};

static const struct lpc_board kvl08_board = {
	.name = "kvl08",
	.groups = kvl08_groups,
	.rule = LPC_STORE_EXACT,
	.mux_reset = &mux_reset,
	.debug_len = 1,
	.gpio_max_fmt = "%d\n",
	.log_mask = true,
};

module_driver(kvl08_board, lpc_register, lpc_unregister);

MODULE_DESCRIPTION("Kelvaro main-board CPLD over LPC with the BMC mailbox");
MODULE_LICENSE("GPL");
