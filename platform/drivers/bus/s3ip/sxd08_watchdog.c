// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP watchdog adapter: registers the watchdog callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_watchdog.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_watchdog_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_watchdog_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_watchdog_drivers_unregister,
	.tag = "watchdog",
	.start = "watchdog_init...",
	.reg_err = "watchdog drivers register err, ret",
	.success = "watchdog create success.",
	.unload = "watchdog_exit success.",
};

static int __init watchdog_dev_drv_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit watchdog_dev_drv_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(watchdog_dev_drv_init);
module_exit(watchdog_dev_drv_exit);
MODULE_DESCRIPTION("S3IP watchdog adapter");
MODULE_LICENSE("GPL");
