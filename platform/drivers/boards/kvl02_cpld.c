// SPDX-License-Identifier: GPL-2.0
/*
 * kvl02: the Kelvaro 64-port QSFP-DD board on the 64-port core; it has
 * no ID LED field.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "kvl_cpld.h"

const struct kvl_variant kvl_variant = {
	.name = "kvl02",
	.word = "qsfpdd",
};

const struct i2c_device_id kvl_variant_ids[] = {
	{ "n1507_64e_cpld1", 0 },
	{ "n1507_64e_cpld2", 1 },
	{ "n1507_64e_cpld3", 2 },
	{ "n1507_64e_fpga", 3 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, kvl_variant_ids);

const struct cpld_attr kvl_variant_cpld1[] = {
	{ }
};
