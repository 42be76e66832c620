// SPDX-License-Identifier: GPL-2.0
/*
 * kvl01: the Kelvaro 64-port OSFP board on the 64-port core.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "kvl_cpld.h"

const struct kvl_variant kvl_variant = {
	.name = "kvl01",
	.word = "osfp",
};

const struct i2c_device_id kvl_variant_ids[] = {
	{ "n1507_64eo_cpld1", 0 },
	{ "n1507_64eo_cpld2", 1 },
	{ "n1507_64eo_cpld3", 2 },
	{ "n1507_64eo_fpga", 3 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, kvl_variant_ids);

const struct cpld_attr kvl_variant_cpld1[] = {
	KVL_RW("cpld_system_led_id", 0x82, 0xe0, KVL_HEX),
	{ }
};
