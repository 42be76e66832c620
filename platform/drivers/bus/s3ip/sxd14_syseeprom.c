// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP system EEPROM adapter: registers the system EEPROM callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#include "s3ip_adapter.h"

int g_loglevel;
module_param(g_loglevel, int, 0644);
MODULE_PARM_DESC(g_loglevel, S3IP_LOGLEVEL_DESC);

#define S3IP_OP S3IP_FORWARD
#define S3IP_NONE(name, shape)
#include "ops_syseeprom.h"
#undef S3IP_OP
#define S3IP_OP S3IP_FILL

static struct s3ip_sysfs_syseeprom_drivers_s drivers = {
#include "ops_syseeprom.h"
};

#undef S3IP_OP
#undef S3IP_NONE

static int drivers_register(void)
{
	return s3ip_sysfs_syseeprom_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_syseeprom_drivers_unregister,
	.tag = "syseeprom",
	.start = "syseeprom_dev_drv_init...",
	.reg_err = "syseeprom drivers register err, ret",
	.success = "syseeprom_dev_drv_init success.",
	.unload = "syseeprom_exit success.",
};

static int __init syseeprom_dev_drv_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit syseeprom_dev_drv_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(syseeprom_dev_drv_init);
module_exit(syseeprom_dev_drv_exit);
MODULE_DESCRIPTION("S3IP system EEPROM adapter");
MODULE_LICENSE("GPL");
