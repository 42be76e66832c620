// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k21: the CPLD register devices of zt_io_dev on its board.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"
#include "zt_dev_data.h"

static int g_zt_k21_debug;
module_param(g_zt_k21_debug, int, 0644);
MODULE_PARM_DESC(g_zt_k21_debug, "trace lines");
static int g_zt_k21_error;
module_param(g_zt_k21_error, int, 0644);
MODULE_PARM_DESC(g_zt_k21_error, "error lines");

static const struct zt_data_log zt_k21_log = {
	.tag = "ZT_K21",
	.error = &g_zt_k21_error,
	.debug = &g_zt_k21_debug,
};

static struct io_dev_device_s zt_k21_data[] = {
	{
		.io_dev_name = "cpld0",
		.io_base = 0x700,
		.io_len = 0x100,
	},
	{
		.io_dev_name = "cpld1",
		.io_base = 0x900,
		.io_len = 0x100,
	}
};

#define ZT_PDEV(_id, _i)						\
	{ .name = "zt-io-dev", .id = (_id),				\
	  .dev = { .platform_data = &zt_k21_data[_i],			\
		   .release = zt_data_release } }

static struct platform_device zt_k21_devs[] = {
	ZT_PDEV(1, 0),
	ZT_PDEV(2, 1)
};

static const struct zt_data_pdevs zt_k21_table = {
	.log = &zt_k21_log,
	.devs = zt_k21_devs,
	.n = ARRAY_SIZE(zt_k21_devs),
	.flag_off = offsetof(struct io_dev_device_s, device_flag),
	.fail = "zt-io-dev.%d register failed!\n",
};

static int __init zt_k21_init(void)
{
	return zt_data_pdevs_load(&zt_k21_table);
}

static void __exit zt_k21_exit(void)
{
	zt_data_pdevs_unload(&zt_k21_table);
}

module_init(zt_k21_init);
module_exit(zt_k21_exit);
MODULE_DESCRIPTION("IO DEV Devices");
MODULE_LICENSE("GPL");
