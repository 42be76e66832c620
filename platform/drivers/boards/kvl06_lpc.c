// SPDX-License-Identifier: GPL-2.0
/*
 * kvl06: Kelvaro CPU and main-board CPLDs over LPC.  Every port shows as
 * "0x%x\n", the mux reset in decimal; only the mux control byte and the
 * mux reset are writable.
 */
#include <linux/module.h>

#include "kvl_lpc.h"

enum lpc_sysfs_attributes {
	ATT_CPU_CPLD_VERSION = LPC_ATT_BOARD_ROWS,
	ATT_CPU_CPLD_VERSION_H,
	ATT_CPU_CPLD_BUILD,
	ATT_BOOT_ROM,
	ATT_BOOT_CFG,
	ATT_BOARD_ID_TYPE,
	ATT_MB_CPLD_1_VERSION,
	ATT_MB_CPLD_1_VERSION_H,
	ATT_MB_CPLD_1_BUILD,
	ATT_MUX_CTRL,
	ATT_MUX_RESET,
	ATT_ALERT_STATUS,
	ATT_BSP_REG,
	ATT_MAX
};

#define R(_reg, _mask) LPC_ROW(_reg, _mask, DATA_HEX_MIN)

static const attr_reg_map_t attr_reg[ATT_MAX] = {
	[ATT_CPU_CPLD_VERSION] = R(0x600, 0xff),
	[ATT_CPU_CPLD_VERSION_H] = LPC_VERSION(0x600, 0x6e0),
	[ATT_CPU_CPLD_BUILD] = R(0x6e0, 0xff),
	[ATT_BOOT_ROM] = R(0x602, 0x80),
	[ATT_BOOT_CFG] = R(0x604, 0x80),
	[ATT_BOARD_ID_0] = R(0xe00, 0xff),
	[ATT_BOARD_SKU_ID] = R(0xe00, 0xff),
	[ATT_BOARD_ID_1] = R(0xe01, 0xff),
	[ATT_BOARD_HW_ID] = R(0xe01, 0x03),
	[ATT_BOARD_DEPH_ID] = R(0xe01, 0x04),
	[ATT_BOARD_BUILD_ID] = R(0xe01, 0x38),
	[ATT_BOARD_ID_TYPE] = R(0xe01, 0x80),
	[ATT_MB_CPLD_1_VERSION] = R(0xe02, 0xff),
	[ATT_MB_CPLD_1_VERSION_H] = LPC_VERSION(0xe02, 0xe04),
	[ATT_MB_CPLD_1_BUILD] = R(0xe04, 0xff),
	[ATT_MUX_CTRL] = LPC_SET(0xe5c, 0xff, DATA_HEX_MIN, LPC_SET_FIELD),
	[ATT_MUX_RESET] = LPC_SET(0xe46, 0x1f, DATA_DEC, LPC_SET_MUX_RESET),
	[ATT_ALERT_STATUS] = R(0x780, 0x20),
	/* the byte at the port of the text */
	[ATT_BSP_REG] = LPC_BSP_REG(DATA_HEX_MIN, LPC_SET_BSP_REG),
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0xe46,
	.bits = 0x1f,
	.settle_ms = 5,
	.hold_ms = 500,
	.after_ms = 500,
};

LPC_RO(cpu_cpld_version, ATT_CPU_CPLD_VERSION);
LPC_RO(cpu_cpld_version_h, ATT_CPU_CPLD_VERSION_H);
LPC_RO(cpu_cpld_build, ATT_CPU_CPLD_BUILD);
LPC_RO(boot_rom, ATT_BOOT_ROM);
LPC_RO(boot_cfg, ATT_BOOT_CFG);
LPC_RO(board_id_type, ATT_BOARD_ID_TYPE);
LPC_RO(mb_cpld_1_version, ATT_MB_CPLD_1_VERSION);
LPC_RO(mb_cpld_1_version_h, ATT_MB_CPLD_1_VERSION_H);
LPC_RO(mb_cpld_1_build, ATT_MB_CPLD_1_BUILD);
LPC_RW(mux_ctrl, ATT_MUX_CTRL);
LPC_RW(mux_reset, ATT_MUX_RESET);
LPC_RO(alert_status, ATT_ALERT_STATUS);
static struct sensor_device_attribute kvl06_bsp_reg =
	SENSOR_ATTR(bsp_reg, 0644, lpc_attr_show, lpc_attr_store, ATT_BSP_REG);

static struct attribute *cpu_cpld_attrs[] = {
	&sensor_dev_attr_cpu_cpld_version.dev_attr.attr,
	&sensor_dev_attr_cpu_cpld_version_h.dev_attr.attr,
	&sensor_dev_attr_cpu_cpld_build.dev_attr.attr,
	NULL
};

static struct attribute *mb_cpld_attrs[] = {
	&sensor_dev_attr_board_id_0.dev_attr.attr,
	&sensor_dev_attr_board_sku_id.dev_attr.attr,
	&sensor_dev_attr_board_id_1.dev_attr.attr,
	&sensor_dev_attr_board_hw_id.dev_attr.attr,
	&sensor_dev_attr_board_deph_id.dev_attr.attr,
	&sensor_dev_attr_board_build_id.dev_attr.attr,
	&sensor_dev_attr_board_id_type.dev_attr.attr,
	&sensor_dev_attr_mb_cpld_1_version.dev_attr.attr,
	&sensor_dev_attr_mb_cpld_1_version_h.dev_attr.attr,
	&sensor_dev_attr_mb_cpld_1_build.dev_attr.attr,
	&sensor_dev_attr_mux_ctrl.dev_attr.attr,
	&sensor_dev_attr_mux_reset.dev_attr.attr,
	NULL
};

static struct attribute *bios_attrs[] = {
	&sensor_dev_attr_boot_rom.dev_attr.attr,
	&sensor_dev_attr_boot_cfg.dev_attr.attr,
	NULL
};

static struct attribute *i2c_alert_attrs[] = {
	&sensor_dev_attr_alert_status.dev_attr.attr,
	NULL
};

static struct attribute *bsp_attrs[] = {
	&sensor_dev_attr_bsp_version.dev_attr.attr,
	&sensor_dev_attr_bsp_debug.dev_attr.attr,
	&sensor_dev_attr_bsp_pr_info.dev_attr.attr,
	&sensor_dev_attr_bsp_pr_err.dev_attr.attr,
	&kvl06_bsp_reg.dev_attr.attr,
	&sensor_dev_attr_bsp_gpio_max.dev_attr.attr,
	NULL
};

LPC_GROUP(cpu_cpld);
LPC_GROUP(mb_cpld);
LPC_GROUP(bios);
LPC_GROUP(i2c_alert);
LPC_GROUP(bsp);

static const struct attribute_group *const kvl06_groups[] = {
	&cpu_cpld_group, &mb_cpld_group, &bios_group, &i2c_alert_group,
	&bsp_group, NULL
};

static const struct lpc_board kvl06_board = {
	.name = "kvl06",
	.groups = kvl06_groups,
	.rows = attr_reg,
	.rule = LPC_STORE_PLACE,
	.mux_reset = &mux_reset,
	.nl = true,
	.debug_len = 1,
	.gpio_max_fmt = "%d\n",
};

module_driver(kvl06_board, lpc_register, lpc_unregister);

MODULE_DESCRIPTION("Kelvaro CPU and main-board CPLDs over LPC");
MODULE_LICENSE("GPL");
