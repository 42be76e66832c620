// SPDX-License-Identifier: GPL-2.0
/*
 * kvl07: Kelvaro main-board CPLD over LPC, with the MAC temperature
 * forwarded to the BMC through its mailbox.  Ports, masks and output types
 * come from the table; shows carry no newline.  A field store is a switch:
 * its bits are cleared and the lowest set for any non-zero value.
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
	LPC_RO("board_bit_sel", 0x701, 0x20, DEC),
	LPC_RO("board_cpld_id_type", 0x701, 0x80, DEC),
	LPC_RO("cpld_version_major", 0x702, 0xc0, DEC),
	LPC_RO("cpld_version_minor", 0x702, 0x3f, DEC),
	LPC_RO("cpld_id", 0x703, 0x07, DEC),
	LPC_RO("cpld_build", 0x704, 0xff, DEC),
	LPC_VERSION("cpld_version_h", 0x702, 0x704),
	LPC_RO("cpld_chip", 0x705, 0x03, DEC),
	LPC_RO("board_ext_id", 0x706, 0x07, DEC),
	LPC_RW("mux_ctrl", 0x75c, 0xff, HEX),
	LPC_RW("uart_ctrl", 0x75c, 0x20, DEC),
	LPC_RW("usb_ctrl", 0x75c, 0x80, DEC),
	{ }
};

static const struct cpld_attr mux_reset_rows[] = {
	LPC_WO("mux_reset_all", 0x746, 0x3f),
	{ }
};

static const struct cpld_attr ec_rows[] = {
	LPC_RO("bios_boot_sel", 0xe30c, 0x40, DEC),
	LPC_RO("cpu_rev_hw_rev", 0xe317, 0x03, DEC),
	LPC_RO("cpu_rev_dev_phase", 0xe317, 0x04, DEC),
	LPC_RO("cpu_rev_build_id", 0xe317, 0x18, DEC),
	{ }
};

static const struct cpld_attr bsp_reg_rows[] = {
	LPC_RO("bsp_reg_value", 0, 0xff, HEX),
	{ }
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0x746,
	.bits = 0x3f,
	.hold_ms = 100,
	.after_ms = 500,
};

static const struct cpld_row_set mb_cpld_sets[] = {
	LPC_FIELDS(mb_cpld_rows), LPC_MUX_RESET(mux_reset_rows), { }
};

static const struct cpld_row_set bsp_sets[] = {
	LPC_BSP_SET, LPC_BSP_TEXT_SET, LPC_BSP_REG(bsp_reg_rows), { }
};

static const struct cpld_row_set ec_sets[] = {
	LPC_FIELDS(ec_rows), { }
};

static const struct lpc_group kvl07_groups[] = {
	{ "mb_cpld", mb_cpld_sets }, { "bsp", bsp_sets }, { "ec", ec_sets },
	{ "bmc_mailbox", lpc_mailbox_sets }, { }
};

static const struct lpc_board kvl07_board = {
	.name = "kvl07",
	.groups = kvl07_groups,
	.rule = LPC_STORE_SWITCH,
	.mux_reset = &mux_reset,
	.debug_len = 1,
	.gpio_max_fmt = "%u",
	.log_mask = true,
};

module_driver(kvl07_board, lpc_register, lpc_unregister);

MODULE_DESCRIPTION("Kelvaro main-board CPLD over LPC with the BMC mailbox");
MODULE_LICENSE("GPL");
