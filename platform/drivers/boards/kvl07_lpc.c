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

/* a signed byte too */
static const struct cpld_attr mailbox_rows[] = {
	{ .name = "temp_mac_hwm", .mode = 0200, .store = CPLD_STORE_FIELD,
	  .reg = 0x7c0, .mask = 0xff, .sign = true },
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

static struct attribute *bsp_attrs[] = {
	&sensor_dev_attr_bsp_version.dev_attr.attr,
	&sensor_dev_attr_bsp_debug.dev_attr.attr,
	&sensor_dev_attr_bsp_pr_info.dev_attr.attr,
	&sensor_dev_attr_bsp_pr_err.dev_attr.attr,
	&sensor_dev_attr_bsp_reg.dev_attr.attr,
	&sensor_dev_attr_bsp_gpio_max.dev_attr.attr,
	NULL
};

static const struct cpld_row_set mb_cpld_sets[] = {
	LPC_FIELDS(mb_cpld_rows), LPC_MUX_RESET(mux_reset_rows), { }
};

static const struct cpld_row_set bsp_sets[] = {
	{ .attrs = bsp_attrs }, LPC_BSP_REG(bsp_reg_rows), { }
};

static const struct cpld_row_set ec_sets[] = {
	LPC_FIELDS(ec_rows), { }
};

static const struct cpld_row_set bmc_mailbox_sets[] = {
	LPC_MAILBOX(mailbox_rows), { }
};

static const struct lpc_group kvl07_groups[] = {
	{ "mb_cpld", mb_cpld_sets }, { "bsp", bsp_sets }, { "ec", ec_sets },
	{ "bmc_mailbox", bmc_mailbox_sets }, { }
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
