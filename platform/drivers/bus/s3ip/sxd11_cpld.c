// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP CPLD adapter: registers the CPLD callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_cpld.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_cpld_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_cpld_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_cpld_drivers_unregister,
	.tag = "cpld",
	.start = "cpld_init...",
	.reg_err = "cpld drivers register err, ret",
	.success = "cpld_init success.",
	.unload = "cpld_exit success.",
};

static int __init sxd11_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit sxd11_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(sxd11_init);
module_exit(sxd11_exit);
MODULE_DESCRIPTION("S3IP CPLD adapter");
MODULE_LICENSE("GPL");
