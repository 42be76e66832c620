// SPDX-License-Identifier: GPL-2.0
/*
 * Morvant base-board CPLD of mrqk03: the two-colour and automatic LEDs,
 * the COM Express CPLD's version, a 255-byte dump.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/sysfs.h>

#include "mrqk_cpld.h"

#define PWR_LED_REG 0x61
#define SYS_LED_REG 0x62
#define ALARM_LED_REG 0x63
#define FAN_LED_REG 0x65
#define COME_VERSION_REG 0xe0

/* Two-colour LEDs: colour in bits 4-5, blink in bits 0-1. */
static const struct mrqk_led_code twocolor_codes[] = {
	{ "green", 0x10 }, { "amber", 0x20 },
	{ "grn_bnk_1hz", 0x11 }, { "grn_bnk_4hz", 0x12 },
	{ "amb_bnk_1hz", 0x21 }, { "amb_bnk_4hz", 0x22 },
	{ "grn_amb_1hz", 0x01 }, { "grn_amb_4hz", 0x02 },
	{ "off", 0x33 },
};

/* Automatic LEDs: bit 4 hands the LED to the hardware. */
static const struct mrqk_led_code auto_codes[] = {
	{ "off", 3 }, { "green", 2 }, { "amber", 1 }, { "auto", 0x10 },
};

static u16 led_port(struct device_attribute *da);

static ssize_t twocolor_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	int v = mrqk_port_read(led_port(da));

	if (v < 0)
		return v;
	return sysfs_emit(buf, "%s\n", mrqk_led_name(twocolor_codes,
			  ARRAY_SIZE(twocolor_codes) - 1, v & 0x33, "off"));
}

static ssize_t twocolor_store(struct device *dev, struct device_attribute *da,
			      const char *buf, size_t count)
{
	int code = mrqk_led_lookup(twocolor_codes, ARRAY_SIZE(twocolor_codes), buf);
	int ret;

	if (code < 0)
		return code;
	ret = mrqk_port_update(led_port(da), 0xcc, code);
	return ret ? ret : count;
}

static ssize_t auto_show(struct device *dev, struct device_attribute *da,
			 char *buf)
{
	int v = mrqk_port_read(led_port(da));
	const char *name;

	if (v < 0)
		return v;
	if (v & 0x10)
		name = "auto";
	else
		name = mrqk_led_name(auto_codes, 3, v & 0x3, "off");
	return sysfs_emit(buf, "%s\n", name);
}

static ssize_t auto_store(struct device *dev, struct device_attribute *da,
			  const char *buf, size_t count)
{
	int code = mrqk_led_lookup(auto_codes, ARRAY_SIZE(auto_codes), buf);
	int ret;

	if (code < 0)
		return code;
	ret = mrqk_port_update(led_port(da), 0xec, code);
	return ret ? ret : count;
}

static ssize_t come_cpld_version_show(struct device *dev,
				      struct device_attribute *da, char *buf)
{
	int v = mrqk_port_read(MRQK_CPLD_BASE + COME_VERSION_REG);

	return v < 0 ? v : sysfs_emit(buf, "0x%2.2x\n", v);
}

static struct device_attribute dev_attr_sys_led =
	__ATTR(sys_led, 0644, twocolor_show, twocolor_store);
static struct device_attribute dev_attr_alarm_led =
	__ATTR(alarm_led, 0644, twocolor_show, twocolor_store);
static struct device_attribute dev_attr_pwr_led =
	__ATTR(pwr_led, 0644, auto_show, auto_store);
static struct device_attribute dev_attr_hvk24 =
	__ATTR(hvk24, 0644, auto_show, auto_store);
static DEVICE_ATTR_RO(come_cpld_version);

static u16 led_port(struct device_attribute *da)
{
	if (da == &dev_attr_sys_led)
		return MRQK_CPLD_BASE + SYS_LED_REG;
	if (da == &dev_attr_alarm_led)
		return MRQK_CPLD_BASE + ALARM_LED_REG;
	if (da == &dev_attr_pwr_led)
		return MRQK_CPLD_BASE + PWR_LED_REG;
	return MRQK_CPLD_BASE + FAN_LED_REG;
}


static struct attribute *mrqk03_leds[] = {
	&dev_attr_sys_led.attr,
	&dev_attr_alarm_led.attr,
	&dev_attr_pwr_led.attr,
	&dev_attr_hvk24.attr,
	&dev_attr_come_cpld_version.attr,
	NULL
};

static const struct mrqk_board mrqk03_board = {
	.version_nibbles = true,
	.no_resource_err = -ENODEV,
	.dump_len = 255,
	.led_attrs = mrqk03_leds,
};

module_mrqk_board(mrqk03_board);

MODULE_DESCRIPTION("Morvant base-board CPLD over LPC");
MODULE_LICENSE("GPL");
