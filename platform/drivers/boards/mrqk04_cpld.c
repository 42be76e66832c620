// SPDX-License-Identifier: GPL-2.0
/*
 * Morvant base-board CPLD of mrqk04: hexadecimal input, a 119-byte dump,
 * the system LED's blink and colour.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/sysfs.h>

#include "mrqk_cpld.h"

#define SYS_LED_REG 0x62

/* sys_led bits 0-1, sys_led_color bits 4-5 of 0xa162 */
static const struct mrqk_led_code blink_codes[] = {
	{ "on", 0 }, { "1k", 1 }, { "4k", 2 }, { "off", 3 },
};

static const struct mrqk_led_code color_codes[] = {
	{ "both", 0 }, { "green", 1 }, { "yellow", 2 }, { "off", 3 },
};

static ssize_t sys_led_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	int v = mrqk_port_read(MRQK_CPLD_BASE + SYS_LED_REG);

	if (v < 0)
		return v;
	return sysfs_emit(buf, "%s\n", mrqk_led_name(blink_codes,
			  ARRAY_SIZE(blink_codes), v & 0x3, "off"));
}

static ssize_t sys_led_store(struct device *dev, struct device_attribute *da,
			     const char *buf, size_t count)
{
	int code = mrqk_led_lookup(blink_codes, ARRAY_SIZE(blink_codes), buf);
	int ret;

	if (code < 0)
		return code;
	ret = mrqk_port_update(MRQK_CPLD_BASE + SYS_LED_REG, 0xfc, code);
	return ret ? ret : count;
}

static ssize_t sys_led_color_show(struct device *dev,
				  struct device_attribute *da, char *buf)
{
	int v = mrqk_port_read(MRQK_CPLD_BASE + SYS_LED_REG);

	if (v < 0)
		return v;
	return sysfs_emit(buf, "%s\n", mrqk_led_name(color_codes,
			  ARRAY_SIZE(color_codes), (v >> 4) & 0x3, "off"));
}

static ssize_t sys_led_color_store(struct device *dev,
				   struct device_attribute *da,
				   const char *buf, size_t count)
{
	int code = mrqk_led_lookup(color_codes, ARRAY_SIZE(color_codes), buf);
	int ret;

	if (code < 0)
		return code;
	ret = mrqk_port_update(MRQK_CPLD_BASE + SYS_LED_REG, 0xcf, code << 4);
	return ret ? ret : count;
}

static DEVICE_ATTR_RW(sys_led);
static DEVICE_ATTR_RW(sys_led_color);


static struct attribute *mrqk04_leds[] = {
	&dev_attr_sys_led.attr,
	&dev_attr_sys_led_color.attr,
	NULL
};

static const struct mrqk_board mrqk04_board = {
	.hex_parse = true,
	.setreg_einval = true,
	.keep_on_sysfs_error = true,
	.no_resource_err = -EPERM,
	.dump_len = 119,
	.led_attrs = mrqk04_leds,
};

module_mrqk_board(mrqk04_board);

MODULE_DESCRIPTION("Morvant base-board CPLD over LPC");
MODULE_LICENSE("GPL");
