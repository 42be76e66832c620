// SPDX-License-Identifier: GPL-2.0
/*
 * kvl09: Kelvaro CPU and main-board CPLDs over LPC.  Ports, masks and
 * output types come from the table; shows carry no newline.  The FPGA's
 * PCI enable is a choice made once per load.
 */
#include <linux/module.h>

#include "kvl_lpc.h"

enum lpc_sysfs_attributes {
	ATT_BOARD_ID_0,
	ATT_BOARD_SKU_ID,
	ATT_BOARD_ID_1,
	ATT_BOARD_HW_ID,
	ATT_BOARD_DEPH_ID,
	ATT_BOARD_BUILD_ID,
	ATT_BOARD_ID_TYPE,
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

#define R(_reg, _mask, _t) { .reg = (_reg), .mask = (_mask), .data_type = (_t) }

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
	[ATT_MB_CPLD_1_VERSION_H] = R(0xe02, 0xff, DATA_UNK),
	[ATT_MUX_RESET_ALL] = R(0xe46, 0xff, DATA_UNK),
	[ATT_MUX_CTRL] = R(0xe5c, 0xff, DATA_HEX),
	[ATT_CPU_CPLD_VERSION] = R(0x600, 0xff, DATA_HEX),
	[ATT_CPU_CPLD_MINOR_VER] = R(0x600, 0x3f, DATA_DEC),
	[ATT_CPU_CPLD_MAJOR_VER] = R(0x600, 0xc0, DATA_DEC),
	[ATT_CPU_CPLD_BUILD_VER] = R(0x6e0, 0xff, DATA_DEC),
	[ATT_CPU_CPLD_VERSION_H] = R(0x600, 0xff, DATA_UNK),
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

static ssize_t lpc_callback_show(struct device *dev,
				 struct device_attribute *da, char *buf)
{
	int i = lpc_index(da);

	switch (i) {
	case ATT_MB_CPLD_1_VERSION_H:
		return lpc_version_show(0xe02, 0xe04, buf, "%d.%02d.%03d");
	case ATT_CPU_CPLD_VERSION_H:
		return lpc_version_show(0x600, 0x6e0, buf, "%d.%02d.%03d");
	case ATT_MUX_RESET_ALL:
		return -EINVAL;
	default:
		return lpc_row_show(&attr_reg[i], buf, false);
	}
}

static ssize_t lpc_callback_store(struct device *dev,
				  struct device_attribute *da,
				  const char *buf, size_t count)
{
	int i = lpc_index(da);

	if (i == ATT_MUX_RESET_ALL)
		return lpc_mux_reset_store(&mux_reset, buf, count);
	if (i != ATT_MUX_CTRL)
		return -EINVAL;
	return lpc_field_store(&attr_reg[i], LPC_STORE_PLACE, false, buf,
			       count);
}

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

#define RO(_n, _i) SENSOR_DEVICE_ATTR(_n, 0444, lpc_callback_show, NULL, _i)

RO(board_id_0, ATT_BOARD_ID_0);
RO(board_sku_id, ATT_BOARD_SKU_ID);
RO(board_id_1, ATT_BOARD_ID_1);
RO(board_hw_id, ATT_BOARD_HW_ID);
RO(board_deph_id, ATT_BOARD_DEPH_ID);
RO(board_build_id, ATT_BOARD_BUILD_ID);
RO(board_id_type, ATT_BOARD_ID_TYPE);
RO(mb_cpld_1_minor_ver, ATT_MB_CPLD_1_MINOR_VER);
RO(mb_cpld_1_major_ver, ATT_MB_CPLD_1_MAJOR_VER);
RO(mb_cpld_1_build_ver, ATT_MB_CPLD_1_BUILD_VER);
RO(mb_cpld_1_version_h, ATT_MB_CPLD_1_VERSION_H);
SENSOR_DEVICE_ATTR(mux_reset_all, 0200, NULL, lpc_callback_store, ATT_MUX_RESET_ALL);
SENSOR_DEVICE_ATTR(mux_ctrl, 0644, lpc_callback_show, lpc_callback_store, ATT_MUX_CTRL);
RO(cpu_cpld_version, ATT_CPU_CPLD_VERSION);
RO(cpu_cpld_minor_ver, ATT_CPU_CPLD_MINOR_VER);
RO(cpu_cpld_major_ver, ATT_CPU_CPLD_MAJOR_VER);
RO(cpu_cpld_build_ver, ATT_CPU_CPLD_BUILD_VER);
RO(cpu_cpld_version_h, ATT_CPU_CPLD_VERSION_H);
RO(boot_rom, ATT_BOOT_ROM);
RO(boot_cfg, ATT_BOOT_CFG);
RO(alert_status, ATT_ALERT_STATUS);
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
	.debug_len = 1,
	.gpio_max_fmt = "%u",
};

static int __init lpc_init(void)
{
	return lpc_register(&kvl09_board);
}

static void __exit lpc_exit(void)
{
	lpc_unregister();
}

module_init(lpc_init);
module_exit(lpc_exit);

MODULE_DESCRIPTION("Kelvaro CPU and main-board CPLDs over LPC");
MODULE_LICENSE("GPL");
