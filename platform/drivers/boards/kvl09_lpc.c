// SPDX-License-Identifier: GPL-2.0
/*
 * kvl09: Kelvaro CPU and main-board CPLDs over LPC.  Ports, masks and
 * output types come from the table; shows carry no newline.  The FPGA's
 * PCI enable is a choice made once per load.
 */
#include <linux/module.h>

#include "kvl_lpc.h"

enum lpc_sysfs_attributes {
	ATT_BOARD_ID_TYPE = LPC_ATT_BOARD_ROWS,
	ATT_MB_CPLD_1_MINOR_VER,
	ATT_MB_CPLD_1_MAJOR_VER,
	ATT_MB_CPLD_1_BUILD_VER,
	ATT_MB_CPLD_1_VERSION_H,
	ATT_MUX_RESET_ALL,
	ATT_MUX_CTRL,
	ATT_CPU_CPLD_VERSION,
	ATT_CPU_CPLD_MINOR_VER,
	ATT_CPU_CPLD_MAJOR_VER,
	ATT_CPU_CPLD_BUILD_VER,
	ATT_CPU_CPLD_VERSION_H,
	ATT_BOOT_ROM,
	ATT_BOOT_CFG,
	ATT_ALERT_STATUS,
	ATT_MAX
};

#define R LPC_ROW

static const attr_reg_map_t attr_reg[ATT_MAX] = {
	[ATT_BOARD_ID_0] = R(0xe00, 0xff, DATA_HEX),
	[ATT_BOARD_SKU_ID] = R(0xe00, 0xff, DATA_DEC),
	[ATT_BOARD_ID_1] = R(0xe01, 0xff, DATA_HEX),
	[ATT_BOARD_HW_ID] = R(0xe01, 0x03, DATA_DEC),
	[ATT_BOARD_DEPH_ID] = R(0xe01, 0x04, DATA_DEC),
	[ATT_BOARD_BUILD_ID] = R(0xe01, 0x38, DATA_DEC),
	[ATT_BOARD_ID_TYPE] = R(0xe01, 0x80, DATA_DEC),
	[ATT_MB_CPLD_1_MINOR_VER] = R(0xe02, 0x3f, DATA_DEC),
	[ATT_MB_CPLD_1_MAJOR_VER] = R(0xe02, 0xc0, DATA_DEC),
	[ATT_MB_CPLD_1_BUILD_VER] = R(0xe04, 0xff, DATA_DEC),
	[ATT_MB_CPLD_1_VERSION_H] = LPC_VERSION(0xe02, 0xe04),
	[ATT_MUX_RESET_ALL] = LPC_SET(0xe46, 0xff, DATA_UNK, LPC_SET_MUX_RESET),
	[ATT_MUX_CTRL] = LPC_SET(0xe5c, 0xff, DATA_HEX, LPC_SET_FIELD),
	[ATT_CPU_CPLD_VERSION] = R(0x600, 0xff, DATA_HEX),
	[ATT_CPU_CPLD_MINOR_VER] = R(0x600, 0x3f, DATA_DEC),
	[ATT_CPU_CPLD_MAJOR_VER] = R(0x600, 0xc0, DATA_DEC),
	[ATT_CPU_CPLD_BUILD_VER] = R(0x6e0, 0xff, DATA_DEC),
	[ATT_CPU_CPLD_VERSION_H] = LPC_VERSION(0x600, 0x6e0),
	[ATT_BOOT_ROM] = R(0x602, 0x80, DATA_DEC),
	[ATT_BOOT_CFG] = R(0x604, 0x80, DATA_DEC),
	[ATT_ALERT_STATUS] = R(0x780, 0x20, DATA_DEC),
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0xe46,
	.whole = true,
	.hold_ms = 100,
	.after_ms = 500,
};

/* "-1" until the one choice of the load */
static char bsp_fpga_pci_enable[3] = "-1";

static ssize_t bsp_fpga_pci_enable_show(struct device *dev,
					struct device_attribute *da, char *buf)
{
	return lpc_text_show(bsp_fpga_pci_enable, buf);
}

static ssize_t bsp_fpga_pci_enable_store(struct device *dev,
					 struct device_attribute *da,
					 const char *buf, size_t count)
{
	ssize_t ret = -EINVAL;
	u16 v;

	if (kstrtou16(buf, 0, &v) || v > 1)
		return -EINVAL;
	mutex_lock(&lpc_data->cpld.update_lock);
	if (!strcmp(bsp_fpga_pci_enable, "-1")) {
		strscpy(bsp_fpga_pci_enable, buf,
			min(count + 1, sizeof(bsp_fpga_pci_enable)));
		ret = count;
	}
	mutex_unlock(&lpc_data->cpld.update_lock);
	return ret;
}

LPC_RO(board_id_type, ATT_BOARD_ID_TYPE);
LPC_RO(mb_cpld_1_minor_ver, ATT_MB_CPLD_1_MINOR_VER);
LPC_RO(mb_cpld_1_major_ver, ATT_MB_CPLD_1_MAJOR_VER);
LPC_RO(mb_cpld_1_build_ver, ATT_MB_CPLD_1_BUILD_VER);
LPC_RO(mb_cpld_1_version_h, ATT_MB_CPLD_1_VERSION_H);
LPC_WO(mux_reset_all, ATT_MUX_RESET_ALL);
LPC_RW(mux_ctrl, ATT_MUX_CTRL);
LPC_RO(cpu_cpld_version, ATT_CPU_CPLD_VERSION);
LPC_RO(cpu_cpld_minor_ver, ATT_CPU_CPLD_MINOR_VER);
LPC_RO(cpu_cpld_major_ver, ATT_CPU_CPLD_MAJOR_VER);
LPC_RO(cpu_cpld_build_ver, ATT_CPU_CPLD_BUILD_VER);
LPC_RO(cpu_cpld_version_h, ATT_CPU_CPLD_VERSION_H);
LPC_RO(boot_rom, ATT_BOOT_ROM);
LPC_RO(boot_cfg, ATT_BOOT_CFG);
LPC_RO(alert_status, ATT_ALERT_STATUS);
static SENSOR_DEVICE_ATTR_RW(bsp_fpga_pci_enable, bsp_fpga_pci_enable, 0);

static struct attribute *mb_cpld_attrs[] = {
	&sensor_dev_attr_board_id_0.dev_attr.attr,
	&sensor_dev_attr_board_sku_id.dev_attr.attr,
	&sensor_dev_attr_board_id_1.dev_attr.attr,
	&sensor_dev_attr_board_hw_id.dev_attr.attr,
	&sensor_dev_attr_board_deph_id.dev_attr.attr,
	&sensor_dev_attr_board_build_id.dev_attr.attr,
	&sensor_dev_attr_board_id_type.dev_attr.attr,
	&sensor_dev_attr_mb_cpld_1_minor_ver.dev_attr.attr,
	&sensor_dev_attr_mb_cpld_1_major_ver.dev_attr.attr,
	&sensor_dev_attr_mb_cpld_1_build_ver.dev_attr.attr,
	&sensor_dev_attr_mb_cpld_1_version_h.dev_attr.attr,
	&sensor_dev_attr_mux_reset_all.dev_attr.attr,
	&sensor_dev_attr_mux_ctrl.dev_attr.attr,
	NULL
};

static struct attribute *cpu_cpld_attrs[] = {
	&sensor_dev_attr_cpu_cpld_version.dev_attr.attr,
	&sensor_dev_attr_cpu_cpld_minor_ver.dev_attr.attr,
	&sensor_dev_attr_cpu_cpld_major_ver.dev_attr.attr,
	&sensor_dev_attr_cpu_cpld_build_ver.dev_attr.attr,
	&sensor_dev_attr_cpu_cpld_version_h.dev_attr.attr,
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
	&sensor_dev_attr_bsp_gpio_max.dev_attr.attr,
	&sensor_dev_attr_bsp_fpga_pci_enable.dev_attr.attr,
	NULL
};

LPC_GROUP(mb_cpld);
LPC_GROUP(cpu_cpld);
LPC_GROUP(bios);
LPC_GROUP(i2c_alert);
LPC_GROUP(bsp);

static const struct attribute_group *const kvl09_groups[] = {
	&mb_cpld_group, &cpu_cpld_group, &bios_group, &i2c_alert_group,
	&bsp_group, NULL
};

static const struct lpc_board kvl09_board = {
	.name = "kvl09",
	.groups = kvl09_groups,
	.rows = attr_reg,
	.rule = LPC_STORE_PLACE,
	.mux_reset = &mux_reset,
	.debug_len = 1,
	.gpio_max_fmt = "%u",
};

module_driver(kvl09_board, lpc_register, lpc_unregister);

MODULE_DESCRIPTION("Kelvaro CPU and main-board CPLDs over LPC");
MODULE_LICENSE("GPL");
