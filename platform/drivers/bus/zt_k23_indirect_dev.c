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

// Describes four indirect register windows reached through /dev/cpld1 and registers them as zt-k04
// platform devices through the shared zt_data_pdevs routines. The window macro derives a row's
// name and register addresses from one number.
ZT_DATA_LOG(zt_k23_log, "INDIRECT_DEV_DEVICE", g_indirect_dev_device_debug, g_indirect_dev_device_error);

/* Window k (0-3) of the logic device /dev/cpld1 */
#define ZT_WINDOW(k)							\
	{ .dev_name = "cpld" #k, .logic_dev_name = "/dev/cpld1",	\
	  .logic_func_mode = ZT_MODE_IO, .data_bus_width = 4,		\
	  .addr_bus_width = 1, .wr_data_width = 4, .rd_data_width = 4,	\
	  .indirect_len = 0x230, .wr_data = 0x70 + 0x10 * ((k) - 2),	\
	  .addr_low = 0x74 + 0x10 * ((k) - 2),				\
	  .addr_high = 0x75 + 0x10 * ((k) - 2),				\
	  .rd_data = 0x76 + 0x10 * ((k) - 2),				\
	  .opt_ctl = 0x7A + 0x10 * ((k) - 2) }

// The numbers run from 2 to 5 and the macro subtracts 2, so the register blocks start at 0x70 and
// lie 0x10 apart. ZT_WINDOW(5) is "cpld5" with wr_data 0xA0, addr_low 0xA4, rd_data 0xA6 and
// opt_ctl 0xAA.
static struct indirect_dev_device_s zt_k23_data[] = {
	ZT_WINDOW(2),
	ZT_WINDOW(3),
	ZT_WINDOW(4),
	ZT_WINDOW(5)
};

static struct platform_device zt_k23_devs[ARRAY_SIZE(zt_k23_data)];

static const struct zt_data_pdevs zt_k23_table = {
	.log = &zt_k23_log,
	.name = "zt-k04",
	.first_id = 1,
	ZT_DATA_PDEVS(zt_k23_devs, zt_k23_data),
	.flag_off = offsetof(struct indirect_dev_device_s, device_flag),
	.fail = "zt-k04.%d register failed!\n",
};

module_driver(zt_k23_table, zt_data_pdevs_load, zt_data_pdevs_unload);
MODULE_DESCRIPTION("INDIRECT DEV Devices");
MODULE_LICENSE("GPL");
