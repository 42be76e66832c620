// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP transceiver adapter: registers the transceiver callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_transceiver.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_transceiver_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_sff_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_sff_drivers_unregister,
	.tag = "sff",
	.start = "sff_init...",
	.reg_err = "transceiver drivers register err, ret",
	.success = "sff_init success.",
	.unload = "sff_exit success.",
};

static int __init sff_dev_drv_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit sff_dev_drv_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(sff_dev_drv_init);
module_exit(sff_dev_drv_exit);
MODULE_DESCRIPTION("S3IP transceiver adapter");
MODULE_LICENSE("GPL");
