// SPDX-License-Identifier: GPL-2.0
/*
 * kvl06: Kelvaro CPU and main-board CPLDs over LPC.  Every port shows as
 * "0x%x\n"; only the mux control byte and the mux reset are writable.
 */
#include <linux/module.h>

#include "kvl_lpc.h"

enum lpc_sysfs_attributes {
	ATT_CPU_CPLD_VERSION,
	ATT_CPU_CPLD_VERSION_H,
	ATT_CPU_CPLD_BUILD,
	ATT_BOOT_ROM,
	ATT_BOOT_CFG,
	ATT_BOARD_ID_0,
	ATT_BOARD_SKU_ID,
	ATT_BOARD_ID_1,
	ATT_BOARD_HW_ID,
	ATT_BOARD_DEPH_ID,
	ATT_BOARD_BUILD_ID,
	ATT_BOARD_ID_TYPE,
	ATT_MB_CPLD_1_VERSION,
	ATT_MB_CPLD_1_VERSION_H,
	ATT_MB_CPLD_1_BUILD,
	ATT_MUX_CTRL,
	ATT_MUX_RESET,
	ATT_ALERT_STATUS,
	ATT_MAX
};

#define R(_reg, _mask) { .reg = (_reg), .mask = (_mask), .data_type = DATA_HEX }

static const attr_reg_map_t attr_reg[ATT_MAX] = {
	[ATT_CPU_CPLD_VERSION] = R(0x600, 0xff),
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
	[ATT_MB_CPLD_1_BUILD] = R(0xe04, 0xff),
	[ATT_MUX_CTRL] = R(0xe5c, 0xff),
	[ATT_MUX_RESET] = R(0xe46, 0x1f),
	[ATT_ALERT_STATUS] = R(0x780, 0x20),
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0xe46,
	.bits = 0x1f,
	.settle_ms = 5,
	.hold_ms = 500,
	.after_ms = 500,
};

static ssize_t read_lpc_callback(struct device *dev,
				 struct device_attribute *da, char *buf)
{
	int i = lpc_index(da), v;

	switch (i) {
	case ATT_CPU_CPLD_VERSION_H:
		return lpc_version_show(0x600, 0x6e0, buf, "%d.%02d.%03d\n");
	case ATT_MB_CPLD_1_VERSION_H:
		return lpc_version_show(0xe02, 0xe04, buf, "%d.%02d.%03d\n");
	default:
		v = _read_lpc_reg(attr_reg[i].reg, attr_reg[i].mask);
		if (v < 0)
			return v;
		return sysfs_emit(buf, i == ATT_MUX_RESET ? "%d\n" : "0x%x\n", v);
	}
}

static ssize_t write_lpc_callback(struct device *dev,
				  struct device_attribute *da,
				  const char *buf, size_t count)
{
	if (lpc_index(da) != ATT_MUX_CTRL)
		return -EINVAL;
	return lpc_field_store(&attr_reg[ATT_MUX_CTRL], LPC_STORE_PLACE, false,
			       buf, count);
}

static ssize_t mux_reset_store(struct device *dev, struct device_attribute *da,
			       const char *buf, size_t count)
{
	return lpc_mux_reset_store(&mux_reset, buf, count);
}

/* The byte at the port of the text. */
static ssize_t bsp_reg_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	int v = lpc_bsp_reg_byte();

	return v < 0 ? v : sysfs_emit(buf, "0x%x\n", v);
}

#define RO(_n, _i) SENSOR_DEVICE_ATTR(_n, 0444, read_lpc_callback, NULL, _i)

RO(cpu_cpld_version, ATT_CPU_CPLD_VERSION);
RO(cpu_cpld_version_h, ATT_CPU_CPLD_VERSION_H);
RO(cpu_cpld_build, ATT_CPU_CPLD_BUILD);
RO(boot_rom, ATT_BOOT_ROM);
RO(boot_cfg, ATT_BOOT_CFG);
RO(board_id_0, ATT_BOARD_ID_0);
RO(board_sku_id, ATT_BOARD_SKU_ID);
RO(board_id_1, ATT_BOARD_ID_1);
RO(board_hw_id, ATT_BOARD_HW_ID);
RO(board_deph_id, ATT_BOARD_DEPH_ID);
RO(board_build_id, ATT_BOARD_BUILD_ID);
RO(board_id_type, ATT_BOARD_ID_TYPE);
RO(mb_cpld_1_version, ATT_MB_CPLD_1_VERSION);
RO(mb_cpld_1_version_h, ATT_MB_CPLD_1_VERSION_H);
RO(mb_cpld_1_build, ATT_MB_CPLD_1_BUILD);
SENSOR_DEVICE_ATTR(mux_ctrl, 0644, read_lpc_callback, write_lpc_callback, ATT_MUX_CTRL);
SENSOR_DEVICE_ATTR(mux_reset, 0644, read_lpc_callback, mux_reset_store, ATT_MUX_RESET);
RO(alert_status, ATT_ALERT_STATUS);
static struct sensor_device_attribute kvl06_bsp_reg =
	SENSOR_ATTR(bsp_reg, 0644, bsp_reg_show, lpc_bsp_reg_store, 0);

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
	.debug_len = 1,
	.gpio_max_fmt = "%d\n",
};

static int __init lpc_init(void)
{
	return lpc_register(&kvl06_board);
}

static void __exit lpc_exit(void)
{
	lpc_unregister();
}

module_init(lpc_init);
module_exit(lpc_exit);

MODULE_DESCRIPTION("Kelvaro CPU and main-board CPLDs over LPC");
MODULE_LICENSE("GPL");
