// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP system EEPROM adapter: registers the system EEPROM callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_syseeprom.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_syseeprom_drivers_s
#include "s3ip_table.h"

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
