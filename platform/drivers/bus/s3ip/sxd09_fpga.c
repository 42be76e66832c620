// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP FPGA adapter: registers the FPGA callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#define S3IP_FAMILY_OPS "ops_fpga.h"
#define S3IP_FAMILY_TABLE s3ip_sysfs_fpga_drivers_s
#include "s3ip_table.h"

static int drivers_register(void)
{
	return s3ip_sysfs_fpga_drivers_register(&drivers);
}

static const struct s3ip_adapter adapter = {
	.reg = drivers_register,
	.unreg = s3ip_sysfs_fpga_drivers_unregister,
	.tag = "fpga",
	.start = "fpga_init...",
	.reg_err = "fpga drivers register err, ret",
	.success = "fpga_init success.",
	.unload = "fpga_exit success.",
};

static int __init fpga_dev_drv_init(void)
{
	return s3ip_adapter_load(&adapter, __func__);
}

static void __exit fpga_dev_drv_exit(void)
{
	s3ip_adapter_unload(&adapter, __func__);
}

module_init(fpga_dev_drv_init);
module_exit(fpga_dev_drv_exit);
MODULE_DESCRIPTION("S3IP FPGA adapter");
MODULE_LICENSE("GPL");
