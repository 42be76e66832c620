// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP current sensor adapter: registers the current sensor callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_curr_sensor.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_curr_sensor_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_curr_sensor_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_curr_sensor_drivers_unregister,
	.tag = "curr_sensor",
	.start = "curr_sensor_init...",
	.reg_err = "curr sensor drivers register err, ret",
	.success = "curr_sensor_init success.",
	.unload = "curr_sensor_exit success.",
};

static int __init curr_sensor_dev_drv_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit curr_sensor_dev_drv_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(curr_sensor_dev_drv_init);
module_exit(curr_sensor_dev_drv_exit);
MODULE_DESCRIPTION("S3IP current sensor adapter");
MODULE_LICENSE("GPL");
