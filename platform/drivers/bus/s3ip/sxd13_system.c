// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP system adapter: registers the system callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_system.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_system_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_system_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_system_drivers_unregister,
	.tag = "system",
	.start = "system_init...",
	.reg_err = "system drivers register err, ret",
	.success = "system_init success.",
	.unload = "system_exit success.",
};

static int __init system_dev_drv_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit system_dev_drv_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(system_dev_drv_init);
module_exit(system_dev_drv_exit);
MODULE_DESCRIPTION("S3IP system adapter");
MODULE_LICENSE("GPL");
