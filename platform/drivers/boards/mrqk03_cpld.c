// SPDX-License-Identifier: GPL-2.0
/*
 * Morvant base-board CPLD of mrqk03: the two-colour and automatic LEDs,
 * the COM Express CPLD's version, a 255-byte dump.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/sysfs.h>

#include "mrqk_cpld.h"

#define VERSION_REG 0x00
#define PWR_LED_REG 0x61
#define SYS_LED_REG 0x62
#define ALARM_LED_REG 0x63
#define FAN_LED_REG 0x65
#define COME_VERSION_REG 0xe0

/* Two-colour LEDs: colour in bits 4-5, blink in bits 0-1. */
static const struct cpld_led_code twocolor_codes[] = {
	{ "green", 0x10 }, { "amber", 0x20 },
	{ "grn_bnk_1hz", 0x11 }, { "grn_bnk_4hz", 0x12 },
	{ "amb_bnk_1hz", 0x21 }, { "amb_bnk_4hz", 0x22 },
	{ "grn_amb_1hz", 0x01 }, { "grn_amb_4hz", 0x02 },
	{ "off", 0x33 },
};

/* Automatic LEDs: bit 4 hands the LED to the hardware. */
static const struct cpld_led_code auto_codes[] = {
	{ "off", 3 }, { "green", 2 }, { "amber", 1 }, { "auto", 0x10 },
};

/* "off" (0x33) is shown for any code without a name of its own */
static MRQK_LED(sys_led, sys_led, SYS_LED_REG, 0, 0x33, 0xcc, 0,
		twocolor_codes, ARRAY_SIZE(twocolor_codes) - 1);
static MRQK_LED(alarm_led, alarm_led, ALARM_LED_REG, 0, 0x33, 0xcc, 0,
		twocolor_codes, ARRAY_SIZE(twocolor_codes) - 1);
static MRQK_LED(pwr_led, pwr_led, PWR_LED_REG, 0, 0x3, 0xec, 0x10,
		auto_codes, 3);
static MRQK_LED(fan_led, hvk24, FAN_LED_REG, 0, 0x3, 0xec, 0x10, auto_codes,
		3);

/* the version as two nibbles */
static ssize_t version_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	int v = mrqk_port_read(MRQK_CPLD_BASE + VERSION_REG);

	return v < 0 ? v : sysfs_emit(buf, "%d.%d\n", v >> 4, v & 0x0f);
}

static DEVICE_ATTR_RO(version);
static MRQK_REG(come_cpld_version, come_cpld_version, 0444, NULL,
		COME_VERSION_REG);

static struct mrqk_reg *const mrqk03_regs[] = {
	&come_cpld_version,
	NULL
};

static struct attribute *mrqk03_attrs[] = {
	&dev_attr_version.attr,
	&sys_led.attr.attr,
	&alarm_led.attr.attr,
	&pwr_led.attr.attr,
	&fan_led.attr.attr,
	NULL
};

static const struct mrqk_board mrqk03_board = {
	.no_resource_err = -ENODEV,
	.dump_len = 255,
	.regs = mrqk03_regs,
	.attrs = mrqk03_attrs,
};

module_mrqk_board(mrqk03_board);

MODULE_DESCRIPTION("Morvant base-board CPLD over LPC");
MODULE_LICENSE("GPL");
