// SPDX-License-Identifier: GPL-2.0
/*
 * kvl03: the Kelvaro 32-port board with four QSFP-DD groups, on the
 * 32-port core.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "kvl_cpld.h"

// Supplies only data to the 32-port core: the board's name and port word, the I2C device names it
// binds to, and the register rows that are its own. The numbers 0 to 2 in the ID table tell the
// three CPLDs apart, and an empty entry closes each list.
const struct kvl_variant kvl_variant = {
	.name = "kvl03",
	.word = "qsfpdd",
};

const struct i2c_device_id kvl_variant_ids[] = {
	{ "n1506_32d_cpld1", 0 },
	{ "n1506_32d_cpld2", 1 },
	{ "n1506_32d_cpld3", 2 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, kvl_variant_ids);

// Holds just the closing entry, since this board has no rows of its own here.
const struct cpld_attr kvl_variant_cpld1[] = {
	{ }
};

/* the fourth port group */
const struct cpld_attr kvl_variant_cpld2[] = {
	KVL_RO("cpld_qsfpdd_mod_int_g3", 0x13, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfpdd_pres_g3", 0x17, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfpdd_fuse_int_g3", 0x1b, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfpdd_mod_int_mask_g3", 0x23, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfpdd_pres_mask_g3", 0x27, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfpdd_fuse_int_mask_g3", 0x2b, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfpdd_mod_int_event_g3", 0x33, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfpdd_pres_event_g3", 0x37, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfpdd_fuse_int_event_g3", 0x3b, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfpdd_reset_ctrl_g3", 0x43, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfpdd_lp_mode_g3", 0x47, 0xff, KVL_HEX_NL),
	{ }
};
