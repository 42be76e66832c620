// SPDX-License-Identifier: GPL-2.0
/*
 * kvl04: the Kelvaro 32-port sister board with three QSFP56 groups, one
 * QSFP-DD group and the 10G mux select, on the 32-port core.
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "kvl_cpld.h"

const struct kvl_variant kvl_variant = {
	.name = "kvl04",
	.word = "qsfp56",
};

const struct i2c_device_id kvl_variant_ids[] = {
	{ "n1506_32db_cpld1", 0 },
	{ "n1506_32db_cpld2", 1 },
	{ "n1506_32db_cpld3", 2 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, kvl_variant_ids);

const struct cpld_attr kvl_variant_cpld1[] = {
	KVL_RW("cpld_10gmux_sel", 0x5e, 0xff, KVL_HEX_NL),
	{ }
};

/* the fourth port group */
const struct cpld_attr kvl_variant_cpld2[] = {
	KVL_RO("cpld_qsfpdd_mod_int", 0x13, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfpdd_pres", 0x17, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfpdd_fuse_int", 0x1b, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfpdd_mod_int_mask", 0x23, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfpdd_pres_mask", 0x27, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfpdd_fuse_int_mask", 0x2b, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfpdd_mod_int_event", 0x33, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfpdd_pres_event", 0x37, 0xff, KVL_HEX_NL),
	KVL_RO("cpld_qsfpdd_fuse_int_event", 0x3b, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfpdd_reset_ctrl", 0x43, 0xff, KVL_HEX_NL),
	KVL_RW("cpld_qsfpdd_lp_mode", 0x47, 0xff, KVL_HEX_NL),
	{ }
};
