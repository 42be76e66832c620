// SPDX-License-Identifier: GPL-2.0
/*
 * S3IP FPGA adapter: registers the FPGA callback table with the S3IP
 * sysfs core, each callback forwarded to the board back-end.
 */
#include "s3ip_adapter.h"

int g_loglevel;
module_param(g_loglevel, int, 0644);
MODULE_PARM_DESC(g_loglevel, S3IP_LOGLEVEL_DESC);

#define S3IP_OP S3IP_FORWARD
#define S3IP_NONE(name, shape)
#include "ops_fpga.h"
#undef S3IP_OP
#define S3IP_OP S3IP_FILL

static struct s3ip_sysfs_fpga_drivers_s drivers = {
#include "ops_fpga.h"
};

#undef S3IP_OP
#undef S3IP_NONE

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
