// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP system LED adapter: registers the system LED callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_sysled.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_sysled_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_sysled_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_sysled_drivers_unregister,
	.tag = "sysled",
	.start = "sysled_init...",
	.reg_err = "sysled drivers register err, ret",
	.success = "sysled create success.",
	.unload = "sysled_exit ok.",
};

static int __init sysled_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit sysled_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(sysled_init);
module_exit(sysled_exit);
MODULE_DESCRIPTION("S3IP system LED adapter");
MODULE_LICENSE("GPL");
