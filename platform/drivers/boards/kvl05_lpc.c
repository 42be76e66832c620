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
	ATT_BOARD_ID_TYPE = LPC_ATT_BOARD_ROWS,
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
	ATT_BSP_REG_VALUE,
	ATT_MAX
};

enum sku_subtype_e {
	SKU_POE,
	SKU_NPOE_0BASE,
	SKU_NPOE_1BASE,
};

#define R LPC_ROW
#define W(_reg, _mask, _t) LPC_SET(_reg, _mask, _t, LPC_SET_FIELD)

static const attr_reg_map_t attr_reg[ATT_MAX] = {
	[ATT_BOARD_ID_0] = R(0x700, 0xff, DATA_DEC),
	[ATT_BOARD_SKU_ID] = R(0x700, 0xff, DATA_DEC),
	[ATT_BOARD_ID_1] = R(0x701, 0xff, DATA_DEC),
	[ATT_BOARD_HW_ID] = R(0x701, 0x03, DATA_DEC),
	[ATT_BOARD_DEPH_ID] = R(0x701, 0x04, DATA_DEC),
	[ATT_BOARD_BUILD_ID] = R(0x701, 0x18, DATA_DEC),
	[ATT_BOARD_ID_TYPE] = R(0x701, 0x80, DATA_DEC),
	[ATT_MB_CPLD_1_VERSION] = R(0x702, 0xff, DATA_DEC),
	[ATT_MB_CPLD_1_VERSION_H] = LPC_VERSION(0x702, 0x704),
	[ATT_BOARD_EXT_ID] = R(0x706, 0x07, DATA_DEC),
	[ATT_MUX_RESET] = LPC_SET(0x743, 0x07, DATA_HEX, LPC_SET_MUX_RESET),
	[ATT_FAN_STATUS] = R(0x755, 0xff, DATA_HEX),
	[ATT_PSU_STATUS] = R(0x759, 0xff, DATA_HEX),
	[ATT_PORT_LED_CLEAR] = W(0x780, 0x01, DATA_HEX),
	[ATT_LED_SYS] = W(0x781, 0xf0, DATA_HEX),
	[ATT_LED_ID] = W(0x781, 0x0f, DATA_HEX),
	[ATT_LED_POE] = R(0x782, 0xf0, DATA_HEX),
	[ATT_LED_SPD] = R(0x782, 0x0f, DATA_HEX),
	[ATT_LED_FAN] = R(0x783, 0xf0, DATA_HEX),
	[ATT_LED_LNK] = R(0x783, 0x0f, DATA_HEX),
	[ATT_LED_PWR0] = R(0x784, 0x0f, DATA_HEX),
	[ATT_LED_PWR1] = R(0x784, 0xf0, DATA_HEX),
	[ATT_POWER_EN] = W(0x795, 0xff, DATA_HEX),
	[ATT_PORT_BASE_NUM] = R(0x706, 0x07, DATA_UNK),
	[ATT_PSU_RESET] = R(0xe394, 0xff, DATA_UNK),
	[ATT_BSP_REG_VALUE] = LPC_BSP_REG(DATA_DEC, LPC_SET_NONE),
};

static const struct lpc_mux_reset mux_reset = {
	.port = 0x743,
	.bits = 0x07,
	.sys_msgs = true,
	.hold_ms = 100,
	.after_ms = 500,
};

static bool psu_resetting;

/* 1 on a board whose ports count from 1, from the SKU subtype. */
static ssize_t port_base_num_show(struct device *dev,
				  struct device_attribute *da, char *buf)
{
	const attr_reg_map_t *row = &attr_reg[ATT_PORT_BASE_NUM];
	int v = _read_lpc_reg(row->reg, row->mask);

	return v < 0 ? v : sysfs_emit(buf, "%d\n", v == SKU_NPOE_1BASE);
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

LPC_RO(board_id_type, ATT_BOARD_ID_TYPE);
LPC_RO(mb_cpld_1_version, ATT_MB_CPLD_1_VERSION);
LPC_RO(mb_cpld_1_version_h, ATT_MB_CPLD_1_VERSION_H);
LPC_RO(board_ext_id, ATT_BOARD_EXT_ID);
LPC_RW(mux_reset, ATT_MUX_RESET);
LPC_RO(fan_status, ATT_FAN_STATUS);
LPC_RO(psu_status, ATT_PSU_STATUS);
LPC_RW(port_led_clear, ATT_PORT_LED_CLEAR);
LPC_RW(led_sys, ATT_LED_SYS);
LPC_RW(led_id, ATT_LED_ID);
LPC_RO(led_poe, ATT_LED_POE);
LPC_RO(led_spd, ATT_LED_SPD);
LPC_RO(led_fan, ATT_LED_FAN);
LPC_RO(led_lnk, ATT_LED_LNK);
LPC_RO(led_pwr0, ATT_LED_PWR0);
LPC_RO(led_pwr1, ATT_LED_PWR1);
LPC_RW(power_en, ATT_POWER_EN);
SENSOR_DEVICE_ATTR(port_base_num, 0444, port_base_num_show, NULL,
		   ATT_PORT_BASE_NUM);
SENSOR_DEVICE_ATTR(psu_reset, 0644, lpc_attr_show, psu_reset_store,
		   ATT_PSU_RESET);
LPC_RO(bsp_reg_value, ATT_BSP_REG_VALUE);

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
	.rows = attr_reg,
	.rule = LPC_STORE_PLACE,
	.mux_reset = &mux_reset,
	.nl = true,
	.debug_len = LPC_TEXT_LEN - 1,
	.gpio_max_fmt = "%d\n",
	.log_mask = true,
};

module_driver(kvl05_board, lpc_register, lpc_unregister);

MODULE_DESCRIPTION("Kelvaro main-board CPLD over LPC");
MODULE_LICENSE("GPL");
