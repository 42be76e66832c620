// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP slot adapter: registers the slot callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_slot.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_slot_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_slot_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_slot_drivers_unregister,
	.tag = "slot",
	.start = "slot_init...",
	.reg_err = "slot drivers register err, ret",
	.success = "slot_init success.",
	.unload = "slot_exit success.",
};

static int __init slot_dev_drv_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit slot_dev_drv_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(slot_dev_drv_init);
module_exit(slot_dev_drv_exit);
MODULE_DESCRIPTION("S3IP slot adapter");
MODULE_LICENSE("GPL");
