// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP EEPROM adapter: registers the EEPROM callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_eeprom.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_eeprom_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_eeprom_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_eeprom_drivers_unregister,
	.tag = "eeprom",
	.start = "eeprom_dev_drv_init...",
	.reg_err = "eeprom drivers register err, ret",
	.success = "eeprom_dev_drv_init success.",
	.unload = "eeprom_exit success.",
};

static int __init eeprom_dev_drv_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit eeprom_dev_drv_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(eeprom_dev_drv_init);
module_exit(eeprom_dev_drv_exit);
MODULE_DESCRIPTION("S3IP EEPROM adapter");
MODULE_LICENSE("GPL");
