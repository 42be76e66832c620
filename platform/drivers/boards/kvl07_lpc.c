// SPDX-License-Identifier: GPL-2.0
/*
 * kvl07: Kelvaro main-board CPLD over LPC, with the MAC temperature
 * forwarded to the BMC through its mailbox.  Ports, masks and output types
 * come from the table; shows carry no newline.  A field store is a switch:
 * its bits are cleared and the lowest set for any non-zero value.
 */
#include <linux/module.h>

#include "kvl_lpc.h"

enum lpc_sysfs_attributes {
	ATT_BOARD_BIT_SEL = LPC_ATT_BOARD_ROWS,
	ATT_BOARD_CPLD_ID_TYPE,
	ATT_CPLD_VERSION_MAJOR,
	ATT_CPLD_VERSION_MINOR,
	ATT_CPLD_ID,
	ATT_CPLD_BUILD,
	ATT_CPLD_VERSION_H,
	ATT_CPLD_CHIP,
	ATT_BOARD_EXT_ID,
	ATT_MUX_RESET_ALL,
	ATT_MUX_CTRL,
	ATT_UART_CTRL,
	ATT_USB_CTRL,
	ATT_BIOS_BOOT_SEL,
	ATT_CPU_REV_HW_REV,
	ATT_CPU_REV_DEV_PHASE,
	ATT_CPU_REV_BUILD_ID,
	ATT_TEMP_MAC_HWM,
	ATT_BSP_REG_VALUE,
	ATT_MAX
};

#define R LPC_ROW
#define W(_reg, _mask, _t) LPC_SET(_reg, _mask, _t, LPC_SET_FIELD)

static const attr_reg_map_t attr_reg[ATT_MAX] = {
	[ATT_BOARD_ID_0] = R(0x700, 0xff, DATA_HEX),
	[ATT_BOARD_SKU_ID] = R(0x700, 0xff, DATA_DEC),
	[ATT_BOARD_ID_1] = R(0x701, 0xff, DATA_HEX),
	[ATT_BOARD_HW_ID] = R(0x701, 0x03, DATA_DEC),
	[ATT_BOARD_DEPH_ID] = R(0x701, 0x04, DATA_DEC),
	[ATT_BOARD_BUILD_ID] = R(0x701, 0x18, DATA_DEC),
	[ATT_BOARD_BIT_SEL] = R(0x701, 0x20, DATA_DEC),
	[ATT_BOARD_CPLD_ID_TYPE] = R(0x701, 0x80, DATA_DEC),
	[ATT_CPLD_VERSION_MAJOR] = R(0x702, 0xc0, DATA_DEC),
	[ATT_CPLD_VERSION_MINOR] = R(0x702, 0x3f, DATA_DEC),
	[ATT_CPLD_ID] = R(0x703, 0x07, DATA_DEC),
	[ATT_CPLD_BUILD] = R(0x704, 0xff, DATA_DEC),
	[ATT_CPLD_VERSION_H] = LPC_VERSION(0x702, 0x704),
	[ATT_CPLD_CHIP] = R(0x705, 0x03, DATA_DEC),
	[ATT_BOARD_EXT_ID] = R(0x706, 0x07, DATA_DEC),
	[ATT_MUX_RESET_ALL] = LPC_SET(0x746, 0x3f, DATA_UNK, LPC_SET_MUX_RESET),
	[ATT_MUX_CTRL] = W(0x75c, 0xff, DATA_HEX),
	[ATT_UART_CTRL] = W(0x75c, 0x20, DATA_DEC),
	[ATT_USB_CTRL] = W(0x75c, 0x80, DATA_DEC),
	[ATT_BIOS_BOOT_SEL] = R(0xe30c, 0x40, DATA_DEC),
	[ATT_CPU_REV_HW_REV] = R(0xe317, 0x03, DATA_DEC),
	[ATT_CPU_REV_DEV_PHASE] = R(0xe317, 0x04, DATA_DEC),
	[ATT_CPU_REV_BUILD_ID] = R(0xe317, 0x18, DATA_DEC),
	[ATT_TEMP_MAC_HWM] = LPC_SET(0x7c0, 0xff, DATA_S_DEC, LPC_SET_MAILBOX),
	[ATT_BSP_REG_VALUE] = LPC_BSP_REG(DATA_HEX, LPC_SET_NONE),
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0x746,
	.bits = 0x3f,
	.hold_ms = 100,
	.after_ms = 500,
};

LPC_RO(board_bit_sel, ATT_BOARD_BIT_SEL);
LPC_RO(board_cpld_id_type, ATT_BOARD_CPLD_ID_TYPE);
LPC_RO(cpld_version_major, ATT_CPLD_VERSION_MAJOR);
LPC_RO(cpld_version_minor, ATT_CPLD_VERSION_MINOR);
LPC_RO(cpld_id, ATT_CPLD_ID);
LPC_RO(cpld_build, ATT_CPLD_BUILD);
LPC_RO(cpld_version_h, ATT_CPLD_VERSION_H);
LPC_RO(cpld_chip, ATT_CPLD_CHIP);
LPC_RO(board_ext_id, ATT_BOARD_EXT_ID);
LPC_WO(mux_reset_all, ATT_MUX_RESET_ALL);
LPC_RW(mux_ctrl, ATT_MUX_CTRL);
LPC_RW(uart_ctrl, ATT_UART_CTRL);
LPC_RW(usb_ctrl, ATT_USB_CTRL);
LPC_RO(bios_boot_sel, ATT_BIOS_BOOT_SEL);
LPC_RO(cpu_rev_hw_rev, ATT_CPU_REV_HW_REV);
LPC_RO(cpu_rev_dev_phase, ATT_CPU_REV_DEV_PHASE);
LPC_RO(cpu_rev_build_id, ATT_CPU_REV_BUILD_ID);
LPC_WO(temp_mac_hwm, ATT_TEMP_MAC_HWM);
LPC_RO(bsp_reg_value, ATT_BSP_REG_VALUE);

static struct attribute *mb_cpld_attrs[] = {
	&sensor_dev_attr_board_id_0.dev_attr.attr,
	&sensor_dev_attr_board_sku_id.dev_attr.attr,
	&sensor_dev_attr_board_id_1.dev_attr.attr,
	&sensor_dev_attr_board_hw_id.dev_attr.attr,
	&sensor_dev_attr_board_deph_id.dev_attr.attr,
	&sensor_dev_attr_board_build_id.dev_attr.attr,
	&sensor_dev_attr_board_bit_sel.dev_attr.attr,
	&sensor_dev_attr_board_cpld_id_type.dev_attr.attr,
	&sensor_dev_attr_cpld_version_major.dev_attr.attr,
	&sensor_dev_attr_cpld_version_minor.dev_attr.attr,
	&sensor_dev_attr_cpld_id.dev_attr.attr,
	&sensor_dev_attr_cpld_build.dev_attr.attr,
	&sensor_dev_attr_cpld_version_h.dev_attr.attr,
	&sensor_dev_attr_cpld_chip.dev_attr.attr,
	&sensor_dev_attr_board_ext_id.dev_attr.attr,
	&sensor_dev_attr_mux_reset_all.dev_attr.attr,
	&sensor_dev_attr_mux_ctrl.dev_attr.attr,
	&sensor_dev_attr_uart_ctrl.dev_attr.attr,
	&sensor_dev_attr_usb_ctrl.dev_attr.attr,
	NULL
};

static struct attribute *bsp_attrs[] = {
	&sensor_dev_attr_bsp_version.dev_attr.attr,
	&sensor_dev_attr_bsp_debug.dev_attr.attr,
	&sensor_dev_attr_bsp_pr_info.dev_attr.attr,
	&sensor_dev_attr_bsp_pr_err.dev_attr.attr,
	&sensor_dev_attr_bsp_reg.dev_attr.attr,
	&sensor_dev_attr_bsp_reg_value.dev_attr.attr,
	&sensor_dev_attr_bsp_gpio_max.dev_attr.attr,
	NULL
};

static struct attribute *ec_attrs[] = {
	&sensor_dev_attr_bios_boot_sel.dev_attr.attr,
	&sensor_dev_attr_cpu_rev_hw_rev.dev_attr.attr,
	&sensor_dev_attr_cpu_rev_dev_phase.dev_attr.attr,
	&sensor_dev_attr_cpu_rev_build_id.dev_attr.attr,
	NULL
};

static struct attribute *bmc_mailbox_attrs[] = {
	&sensor_dev_attr_temp_mac_hwm.dev_attr.attr,
	NULL
};

LPC_GROUP(mb_cpld);
LPC_GROUP(bsp);
LPC_GROUP(ec);
LPC_GROUP(bmc_mailbox);

static const struct attribute_group *const kvl07_groups[] = {
	&mb_cpld_group, &bsp_group, &ec_group, &bmc_mailbox_group, NULL
};

static const struct lpc_board kvl07_board = {
	.name = "kvl07",
	.groups = kvl07_groups,
	.rows = attr_reg,
	.rule = LPC_STORE_SWITCH,
	.mux_reset = &mux_reset,
	.debug_len = 1,
	.gpio_max_fmt = "%u",
	.log_mask = true,
};

module_driver(kvl07_board, lpc_register, lpc_unregister);

MODULE_DESCRIPTION("Kelvaro main-board CPLD over LPC with the BMC mailbox");
MODULE_LICENSE("GPL");
