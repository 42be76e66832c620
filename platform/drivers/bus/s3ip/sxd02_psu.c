// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP PSU adapter: registers the PSU callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_psu.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_psu_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_psu_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_psu_drivers_unregister,
	.tag = "psu",
	.start = "psu_init...",
	.reg_err = "psu drivers register err, ret",
	.success = "psu_init success.",
	.unload = "psu_exit ok.",
};

static int __init psu_dev_drv_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit psu_dev_drv_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(psu_dev_drv_init);
module_exit(psu_dev_drv_exit);
MODULE_DESCRIPTION("S3IP PSU adapter");
MODULE_LICENSE("GPL");
