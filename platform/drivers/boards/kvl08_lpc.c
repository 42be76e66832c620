// SPDX-License-Identifier: GPL-2.0
/*
 * kvl08: Kelvaro main-board CPLD over LPC, with the MAC temperature
 * forwarded to the BMC through its mailbox.  Ports, masks and output types
 * come from the table; shows carry no newline.  A field store shifts its
 * value into place and refuses one wider than the field.
 */
#include <linux/module.h>

#include "kvl_lpc.h"

enum lpc_sysfs_attributes {
	ATT_BOARD_EXT_ID = LPC_ATT_BOARD_ROWS,
	ATT_CPLD_ID,
	ATT_CPLD_VERSION_MAJOR,
	ATT_CPLD_VERSION_MINOR,
	ATT_CPLD_VERSION_BUILD,
	ATT_CPLD_VERSION_H,
	ATT_MUX_RESET,
	ATT_MUX_CTRL,
	ATT_CPU_HW_ID,
	ATT_CPU_DEPH_ID,
	ATT_CPU_BUILD_ID,
	ATT_BIOS_BOOT_ROM,
	ATT_TEMP_MAC_HWM,
	ATT_BSP_REG,
	ATT_MAX
};

#define R LPC_ROW

static const attr_reg_map_t attr_reg[ATT_MAX] = {
	[ATT_BOARD_ID_0] = R(0x700, 0xff, DATA_HEX),
	[ATT_BOARD_SKU_ID] = R(0x700, 0xff, DATA_DEC),
	[ATT_BOARD_ID_1] = R(0x701, 0xff, DATA_HEX),
	[ATT_BOARD_HW_ID] = R(0x701, 0x03, DATA_DEC),
	[ATT_BOARD_DEPH_ID] = R(0x701, 0x04, DATA_DEC),
	[ATT_BOARD_BUILD_ID] = R(0x701, 0x18, DATA_DEC),
	[ATT_BOARD_EXT_ID] = R(0x706, 0x07, DATA_DEC),
	[ATT_CPLD_ID] = R(0x703, 0xff, DATA_DEC),
	[ATT_CPLD_VERSION_MAJOR] = R(0x702, 0xc0, DATA_DEC),
	[ATT_CPLD_VERSION_MINOR] = R(0x702, 0x3f, DATA_DEC),
	[ATT_CPLD_VERSION_BUILD] = R(0x704, 0xff, DATA_DEC),
	[ATT_CPLD_VERSION_H] = LPC_VERSION(0x702, 0x704),
	[ATT_MUX_RESET] = LPC_SET(0x746, 0xff, DATA_UNK, LPC_SET_MUX_RESET),
	[ATT_MUX_CTRL] = LPC_SET(0x75c, 0xff, DATA_HEX, LPC_SET_FIELD),
	[ATT_CPU_HW_ID] = R(0xe317, 0x03, DATA_DEC),
	[ATT_CPU_DEPH_ID] = R(0xe317, 0x04, DATA_DEC),
	[ATT_CPU_BUILD_ID] = R(0xe317, 0x18, DATA_DEC),
	[ATT_BIOS_BOOT_ROM] = R(0xe30c, 0x40, DATA_DEC),
	[ATT_TEMP_MAC_HWM] = LPC_SET(0x7c0, 0xff, DATA_S_DEC, LPC_SET_MAILBOX),
	/* the byte at the port of the text */
	[ATT_BSP_REG] = LPC_BSP_REG(DATA_HEX, LPC_SET_BSP_REG),
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0x746,
	.whole = true,
	.hold_ms = 5,
	.after_ms = 500,
};

LPC_RO(board_ext_id, ATT_BOARD_EXT_ID);
LPC_RO(cpld_id, ATT_CPLD_ID);
LPC_RO(cpld_version_major, ATT_CPLD_VERSION_MAJOR);
LPC_RO(cpld_version_minor, ATT_CPLD_VERSION_MINOR);
LPC_RO(cpld_version_build, ATT_CPLD_VERSION_BUILD);
LPC_RO(cpld_version_h, ATT_CPLD_VERSION_H);
LPC_WO(mux_reset, ATT_MUX_RESET);
LPC_RW(mux_ctrl, ATT_MUX_CTRL);
LPC_RO(cpu_hw_id, ATT_CPU_HW_ID);
LPC_RO(cpu_deph_id, ATT_CPU_DEPH_ID);
LPC_RO(cpu_build_id, ATT_CPU_BUILD_ID);
LPC_RO(bios_boot_rom, ATT_BIOS_BOOT_ROM);
LPC_WO(temp_mac_hwm, ATT_TEMP_MAC_HWM);
static struct sensor_device_attribute kvl08_bsp_reg =
	SENSOR_ATTR(bsp_reg, 0644, lpc_attr_show, lpc_attr_store, ATT_BSP_REG);

static struct attribute *mb_cpld_attrs[] = {
	&sensor_dev_attr_board_id_0.dev_attr.attr,
	&sensor_dev_attr_board_sku_id.dev_attr.attr,
	&sensor_dev_attr_board_id_1.dev_attr.attr,
	&sensor_dev_attr_board_hw_id.dev_attr.attr,
	&sensor_dev_attr_board_deph_id.dev_attr.attr,
	&sensor_dev_attr_board_build_id.dev_attr.attr,
	&sensor_dev_attr_board_ext_id.dev_attr.attr,
	&sensor_dev_attr_cpld_id.dev_attr.attr,
	&sensor_dev_attr_cpld_version_major.dev_attr.attr,
	&sensor_dev_attr_cpld_version_minor.dev_attr.attr,
	&sensor_dev_attr_cpld_version_build.dev_attr.attr,
	&sensor_dev_attr_cpld_version_h.dev_attr.attr,
	&sensor_dev_attr_mux_reset.dev_attr.attr,
	&sensor_dev_attr_mux_ctrl.dev_attr.attr,
	NULL
};

static struct attribute *bmc_mailbox_attrs[] = {
	&sensor_dev_attr_temp_mac_hwm.dev_attr.attr,
	NULL
};

static struct attribute *bsp_attrs[] = {
	&sensor_dev_attr_bsp_version.dev_attr.attr,
	&sensor_dev_attr_bsp_debug.dev_attr.attr,
	&sensor_dev_attr_bsp_pr_info.dev_attr.attr,
	&sensor_dev_attr_bsp_pr_err.dev_attr.attr,
	&kvl08_bsp_reg.dev_attr.attr,
	&sensor_dev_attr_bsp_gpio_max.dev_attr.attr,
	NULL
};

static struct attribute *ec_attrs[] = {
	&sensor_dev_attr_cpu_hw_id.dev_attr.attr,
	&sensor_dev_attr_cpu_deph_id.dev_attr.attr,
	&sensor_dev_attr_cpu_build_id.dev_attr.attr,
	&sensor_dev_attr_bios_boot_rom.dev_attr.attr,
	NULL
};

LPC_GROUP(mb_cpld);
LPC_GROUP(bmc_mailbox);
LPC_GROUP(bsp);
LPC_GROUP(ec);

static const struct attribute_group *const kvl08_groups[] = {
	&mb_cpld_group, &bmc_mailbox_group, &bsp_group, &ec_group, NULL
};

static const struct lpc_board kvl08_board = {
	.name = "kvl08",
	.groups = kvl08_groups,
	.rows = attr_reg,
	.rule = LPC_STORE_EXACT,
	.mux_reset = &mux_reset,
	.debug_len = 1,
	.gpio_max_fmt = "%d\n",
	.log_mask = true,
};

module_driver(kvl08_board, lpc_register, lpc_unregister);

MODULE_DESCRIPTION("Kelvaro main-board CPLD over LPC with the BMC mailbox");
MODULE_LICENSE("GPL");
