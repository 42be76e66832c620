// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP CPLD adapter: registers the CPLD callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#include "s3ip_adapter.h"

int g_loglevel;
module_param(g_loglevel, int, 0644);
MODULE_PARM_DESC(g_loglevel, S3IP_LOGLEVEL_DESC);

#define S3IP_OP S3IP_FORWARD
#define S3IP_NONE(name, shape)
#include "ops_cpld.h"
#undef S3IP_OP
#define S3IP_OP S3IP_FILL

static struct s3ip_sysfs_cpld_drivers_s drivers = {
#include "ops_cpld.h"
};

#undef S3IP_OP
#undef S3IP_NONE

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
