// SPDX-License-Identifier: GPL-2.0
/*
 * Morvant base-board CPLD of mrqk04: hexadecimal input, a 119-byte dump,
 * the version as a hexadecimal byte, the system LED's blink and colour.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/sysfs.h>

#include "mrqk_cpld.h"

#define VERSION_REG 0x00
#define SYS_LED_REG 0x62

/* sys_led bits 0-1, sys_led_color bits 4-5 of 0xa162 */
static const struct cpld_led_code blink_codes[] = {
	{ "on", 0 }, { "1k", 1 }, { "4k", 2 }, { "off", 3 },
};

static const struct cpld_led_code color_codes[] = {
	{ "both", 0 }, { "green", 1 }, { "yellow", 2 }, { "off", 3 },
};

static MRQK_LED(sys_led, sys_led, SYS_LED_REG, 0, 0x3, 0xfc, 0, blink_codes,
		ARRAY_SIZE(blink_codes));
static MRQK_LED(sys_led_color, sys_led_color, SYS_LED_REG, 4, 0x3, 0xcf, 0,
		color_codes, ARRAY_SIZE(color_codes));

static MRQK_REG(version, version, 0444, NULL, VERSION_REG);

static struct mrqk_reg *const mrqk04_regs[] = {
	&version,
	NULL
};

static struct attribute *mrqk04_attrs[] = {
	&sys_led.attr.attr,
	&sys_led_color.attr.attr,
	NULL
};

static const struct mrqk_board mrqk04_board = {
	.hex_parse = true,
	.setreg_einval = true,
	.keep_on_sysfs_error = true,
	.no_resource_err = -EPERM,
	.dump_len = 119,
	.regs = mrqk04_regs,
	.attrs = mrqk04_attrs,
};

module_mrqk_board(mrqk04_board);

MODULE_DESCRIPTION("Morvant base-board CPLD over LPC");
MODULE_LICENSE("GPL");
