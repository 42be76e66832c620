// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP system adapter: registers the system callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#include "s3ip_adapter.h"

int g_loglevel;
module_param(g_loglevel, int, 0644);
MODULE_PARM_DESC(g_loglevel, S3IP_LOGLEVEL_DESC);

#define S3IP_OP S3IP_FORWARD
#define S3IP_NONE(name, shape)
#include "ops_system.h"
#undef S3IP_OP
#define S3IP_OP S3IP_FILL

static struct s3ip_sysfs_system_drivers_s drivers = {
#include "ops_system.h"
};

#undef S3IP_OP
#undef S3IP_NONE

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
