// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP fan adapter: registers the fan callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_fan.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_fan_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_fan_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_fan_drivers_unregister,
	.tag = "fan",
	.start = "fan_init...",
	.reg_err = "fan drivers register err, ret",
	.success = "fan_init success.",
	.unload = "fan_exit success.",
};

static int __init fan_dev_drv_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit fan_dev_drv_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(fan_dev_drv_init);
module_exit(fan_dev_drv_exit);
MODULE_DESCRIPTION("S3IP fan adapter");
MODULE_LICENSE("GPL");
