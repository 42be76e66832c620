// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k23: the indirect register windows of zt_k04 on its board.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"
#include "zt_access.h"
#include "zt_regdev_data.h"

static int g_indirect_dev_device_debug;
module_param(g_indirect_dev_device_debug, int, 0644);
MODULE_PARM_DESC(g_indirect_dev_device_debug, "trace lines");
static int g_indirect_dev_device_error;
module_param(g_indirect_dev_device_error, int, 0644);
MODULE_PARM_DESC(g_indirect_dev_device_error, "error lines");

static const struct zt_data_log zt_k23_log = {
	.tag = "INDIRECT_DEV_DEVICE",
	.error = &g_indirect_dev_device_error,
	.debug = &g_indirect_dev_device_debug,
};

static struct indirect_dev_device_s zt_k23_data[] = {
	{
		.dev_name = "cpld2",
		.logic_dev_name = "/dev/cpld1",
		.logic_func_mode = ZT_MODE_IO,
		.data_bus_width = 4,
		.addr_bus_width = 1,
		.wr_data_width = 4,
		.rd_data_width = 4,
		.indirect_len = 0x230,
		.wr_data = 0x70,
		.addr_low = 0x74,
		.addr_high = 0x75,
		.rd_data = 0x76,
		.opt_ctl = 0x7a,
	},
	{
		.dev_name = "cpld3",
		.logic_dev_name = "/dev/cpld1",
		.logic_func_mode = ZT_MODE_IO,
		.data_bus_width = 4,
		.addr_bus_width = 1,
		.wr_data_width = 4,
		.rd_data_width = 4,
		.indirect_len = 0x230,
		.wr_data = 0x80,
		.addr_low = 0x84,
		.addr_high = 0x85,
		.rd_data = 0x86,
		.opt_ctl = 0x8a,
	},
	{
		.dev_name = "cpld4",
		.logic_dev_name = "/dev/cpld1",
		.logic_func_mode = ZT_MODE_IO,
		.data_bus_width = 4,
		.addr_bus_width = 1,
		.wr_data_width = 4,
		.rd_data_width = 4,
		.indirect_len = 0x230,
		.wr_data = 0x90,
		.addr_low = 0x94,
		.addr_high = 0x95,
		.rd_data = 0x96,
		.opt_ctl = 0x9a,
	},
	{
		.dev_name = "cpld5",
		.logic_dev_name = "/dev/cpld1",
		.logic_func_mode = ZT_MODE_IO,
		.data_bus_width = 4,
		.addr_bus_width = 1,
		.wr_data_width = 4,
		.rd_data_width = 4,
		.indirect_len = 0x230,
		.wr_data = 0xa0,
		.addr_low = 0xa4,
		.addr_high = 0xa5,
		.rd_data = 0xa6,
		.opt_ctl = 0xaa,
	}
};

#define ZT_PDEV(_id, _i)						\
	{ .name = "zt-k04", .id = (_id),				\
	  .dev = { .platform_data = &zt_k23_data[_i],			\
		   .release = zt_data_release } }

static struct platform_device zt_k23_devs[] = {
	ZT_PDEV(1, 0),
	ZT_PDEV(2, 1),
	ZT_PDEV(3, 2),
	ZT_PDEV(4, 3)
};

static int __init zt_k23_init(void)
{
	ZT_DATA_VER(&zt_k23_log, "enter\n");
	zt_data_add_pdevs(&zt_k23_log, zt_k23_devs, ARRAY_SIZE(zt_k23_devs),
			  offsetof(struct indirect_dev_device_s, device_flag),
			  "zt-k04.%d register failed!\n");
	return 0;
}

static void __exit zt_k23_exit(void)
{
	ZT_DATA_VER(&zt_k23_log, "exit\n");
	zt_data_del_pdevs(zt_k23_devs, ARRAY_SIZE(zt_k23_devs),
			  offsetof(struct indirect_dev_device_s, device_flag));
}

module_init(zt_k23_init);
module_exit(zt_k23_exit);
MODULE_DESCRIPTION("INDIRECT DEV Devices");
MODULE_LICENSE("GPL");
