// SPDX-License-Identifier: GPL-2.0
/*
 * kvl05: Kelvaro main-board CPLD over LPC, with the PSU reset through the
 * embedded controller.  Identity fields show in decimal, the others as
 * "0x%02x", each with a newline.
 */
#include <linux/delay.h>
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
	ATT_MB_CPLD_1_VERSION,
	ATT_MB_CPLD_1_VERSION_H,
	ATT_BOARD_EXT_ID,
	ATT_MUX_RESET,
	ATT_FAN_STATUS,
	ATT_PSU_STATUS,
	ATT_PORT_LED_CLEAR,
	ATT_LED_SYS,
	ATT_LED_ID,
	ATT_LED_POE,
	ATT_LED_SPD,
	ATT_LED_FAN,
	ATT_LED_LNK,
	ATT_LED_PWR0,
	ATT_LED_PWR1,
	ATT_POWER_EN,
	ATT_PORT_BASE_NUM,
	ATT_PSU_RESET,
	ATT_MAX
};

enum sku_subtype_e {
	SKU_POE,
	SKU_NPOE_0BASE,
	SKU_NPOE_1BASE,
};

#define R(_reg, _mask, _t) { .reg = (_reg), .mask = (_mask), .data_type = (_t) }

static const attr_reg_map_t attr_reg[ATT_MAX] = {
	[ATT_BOARD_ID_0] = R(0x700, 0xff, DATA_DEC),
	[ATT_BOARD_SKU_ID] = R(0x700, 0xff, DATA_DEC),
	[ATT_BOARD_ID_1] = R(0x701, 0xff, DATA_DEC),
	[ATT_BOARD_HW_ID] = R(0x701, 0x03, DATA_DEC),
	[ATT_BOARD_DEPH_ID] = R(0x701, 0x04, DATA_DEC),
	[ATT_BOARD_BUILD_ID] = R(0x701, 0x18, DATA_DEC),
	[ATT_BOARD_ID_TYPE] = R(0x701, 0x80, DATA_DEC),
	[ATT_MB_CPLD_1_VERSION] = R(0x702, 0xff, DATA_DEC),
	[ATT_MB_CPLD_1_VERSION_H] = R(0x702, 0xff, DATA_UNK),
	[ATT_BOARD_EXT_ID] = R(0x706, 0x07, DATA_DEC),
	[ATT_MUX_RESET] = R(0x743, 0x07, DATA_HEX),
	[ATT_FAN_STATUS] = R(0x755, 0xff, DATA_HEX),
	[ATT_PSU_STATUS] = R(0x759, 0xff, DATA_HEX),
	[ATT_PORT_LED_CLEAR] = R(0x780, 0x01, DATA_HEX),
	[ATT_LED_SYS] = R(0x781, 0xf0, DATA_HEX),
	[ATT_LED_ID] = R(0x781, 0x0f, DATA_HEX),
	[ATT_LED_POE] = R(0x782, 0xf0, DATA_HEX),
	[ATT_LED_SPD] = R(0x782, 0x0f, DATA_HEX),
	[ATT_LED_FAN] = R(0x783, 0xf0, DATA_HEX),
	[ATT_LED_LNK] = R(0x783, 0x0f, DATA_HEX),
	[ATT_LED_PWR0] = R(0x784, 0x0f, DATA_HEX),
	[ATT_LED_PWR1] = R(0x784, 0xf0, DATA_HEX),
	[ATT_POWER_EN] = R(0x795, 0xff, DATA_HEX),
	[ATT_PORT_BASE_NUM] = R(0x706, 0x07, DATA_UNK),
	[ATT_PSU_RESET] = R(0xe394, 0xff, DATA_UNK),
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0x743,
	.bits = 0x07,
	.sys_msgs = true,
	.hold_ms = 100,
	.after_ms = 500,
};

static bool psu_resetting;

static ssize_t read_lpc_callback(struct device *dev,
				 struct device_attribute *da, char *buf)
{
	int i = lpc_index(da), v;

	switch (i) {
	case ATT_MB_CPLD_1_VERSION_H:
		return lpc_version_show(0x702, 0x704, buf, "%d.%02d.%03d\n");
	case ATT_PORT_BASE_NUM:
		v = _read_lpc_reg(attr_reg[i].reg, attr_reg[i].mask);
		if (v < 0)
			return v;
		return sysfs_emit(buf, "%d\n", v == SKU_NPOE_1BASE);
	case ATT_PSU_RESET:
		return -EINVAL;
	default:
		return lpc_row_show(&attr_reg[i], buf, true);
	}
}

static ssize_t write_lpc_callback(struct device *dev,
				  struct device_attribute *da,
				  const char *buf, size_t count)
{
	int i = lpc_index(da);

	switch (i) {
	case ATT_PORT_LED_CLEAR:
	case ATT_LED_SYS:
	case ATT_LED_ID:
	case ATT_POWER_EN:
		return lpc_field_store(&attr_reg[i], LPC_STORE_PLACE, false,
				       buf, count);
	default:
		return -EINVAL;
	}
}

static ssize_t mux_reset_store(struct device *dev, struct device_attribute *da,
			       const char *buf, size_t count)
{
	return lpc_mux_reset_store(&mux_reset, buf, count);
}

/* The embedded controller restarts the PSUs on 0x01 to 0xe394, 0x21 to 0xe392. */
static ssize_t psu_reset_store(struct device *dev, struct device_attribute *da,
			       const char *buf, size_t count)
{
	struct mutex *lock = &lpc_data->cpld.update_lock;
	int ret;
	u8 v;

	if (kstrtou8(buf, 0, &v) || v)
		return -EINVAL;
	if (READ_ONCE(psu_resetting)) {
		pr_info("PSU is resetting... (ignore)\n");
		mutex_lock(lock);
		mutex_unlock(lock);
		return count;
	}
	mutex_lock(lock);
	WRITE_ONCE(psu_resetting, true);
	ret = cpld_write_locked(&lpc_data->cpld, 0xe394, 1, 0x01);
	if (!ret) {
		_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: reg=0x%04x, reg_val=0x%02x\r\n",
			 kbasename(__FILE__), __func__, __LINE__, 0xe394, 0x01);
		ret = cpld_write_locked(&lpc_data->cpld, 0xe392, 1, 0x21);
	}
	if (!ret)
		_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: reg=0x%04x, reg_val=0x%02x\r\n",
			 kbasename(__FILE__), __func__, __LINE__, 0xe392, 0x21);
	WRITE_ONCE(psu_resetting, false);
	mutex_unlock(lock);
	return ret ? ret : count;
}

/* The whole byte at the port "bsp_reg" names. */
static ssize_t bsp_reg_value_show(struct device *dev,
				  struct device_attribute *da, char *buf)
{
	int v = lpc_bsp_reg_byte();

	return v < 0 ? v : sysfs_emit(buf, "%d\n", v);
}

#define RO(_n, _i) SENSOR_DEVICE_ATTR(_n, 0444, read_lpc_callback, NULL, _i)
#define RW(_n, _i) SENSOR_DEVICE_ATTR(_n, 0644, read_lpc_callback, write_lpc_callback, _i)

RO(board_id_0, ATT_BOARD_ID_0);
RO(board_sku_id, ATT_BOARD_SKU_ID);
RO(board_id_1, ATT_BOARD_ID_1);
RO(board_hw_id, ATT_BOARD_HW_ID);
RO(board_deph_id, ATT_BOARD_DEPH_ID);
RO(board_build_id, ATT_BOARD_BUILD_ID);
RO(board_id_type, ATT_BOARD_ID_TYPE);
RO(mb_cpld_1_version, ATT_MB_CPLD_1_VERSION);
RO(mb_cpld_1_version_h, ATT_MB_CPLD_1_VERSION_H);
RO(board_ext_id, ATT_BOARD_EXT_ID);
SENSOR_DEVICE_ATTR(mux_reset, 0644, read_lpc_callback, mux_reset_store, ATT_MUX_RESET);
RO(fan_status, ATT_FAN_STATUS);
RO(psu_status, ATT_PSU_STATUS);
RW(port_led_clear, ATT_PORT_LED_CLEAR);
RW(led_sys, ATT_LED_SYS);
RW(led_id, ATT_LED_ID);
RO(led_poe, ATT_LED_POE);
RO(led_spd, ATT_LED_SPD);
RO(led_fan, ATT_LED_FAN);
RO(led_lnk, ATT_LED_LNK);
RO(led_pwr0, ATT_LED_PWR0);
RO(led_pwr1, ATT_LED_PWR1);
RW(power_en, ATT_POWER_EN);
RO(port_base_num, ATT_PORT_BASE_NUM);
SENSOR_DEVICE_ATTR(psu_reset, 0644, read_lpc_callback, psu_reset_store, ATT_PSU_RESET);
SENSOR_DEVICE_ATTR(bsp_reg_value, 0444, bsp_reg_value_show, NULL, 0);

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
	&sensor_dev_attr_board_ext_id.dev_attr.attr,
	&sensor_dev_attr_mux_reset.dev_attr.attr,
	&sensor_dev_attr_fan_status.dev_attr.attr,
	&sensor_dev_attr_psu_status.dev_attr.attr,
	&sensor_dev_attr_port_led_clear.dev_attr.attr,
	&sensor_dev_attr_led_sys.dev_attr.attr,
	&sensor_dev_attr_led_id.dev_attr.attr,
	&sensor_dev_attr_led_poe.dev_attr.attr,
	&sensor_dev_attr_led_spd.dev_attr.attr,
	&sensor_dev_attr_led_fan.dev_attr.attr,
	&sensor_dev_attr_led_lnk.dev_attr.attr,
	&sensor_dev_attr_led_pwr0.dev_attr.attr,
	&sensor_dev_attr_led_pwr1.dev_attr.attr,
	&sensor_dev_attr_power_en.dev_attr.attr,
	&sensor_dev_attr_port_base_num.dev_attr.attr,
	NULL
};

static struct attribute *ec_attrs[] = {
	&sensor_dev_attr_psu_reset.dev_attr.attr,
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

LPC_GROUP(mb_cpld);
LPC_GROUP(ec);
LPC_GROUP(bsp);

static const struct attribute_group *const kvl05_groups[] = {
	&mb_cpld_group, &ec_group, &bsp_group, NULL
};

static const struct lpc_board kvl05_board = {
	.name = "kvl05",
	.groups = kvl05_groups,
	.debug_len = LPC_TEXT_LEN - 1,
	.gpio_max_fmt = "%d\n",
	.log_mask = true,
};

static int __init lpc_init(void)
{
	return lpc_register(&kvl05_board);
}

static void __exit lpc_exit(void)
{
	lpc_unregister();
}

module_init(lpc_init);
module_exit(lpc_exit);

MODULE_DESCRIPTION("Kelvaro main-board CPLD over LPC");
MODULE_LICENSE("GPL");
