// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k21: the CPLD register devices of zt_io_dev on its board.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"
#include "zt_dev_data.h"

// Registers two 256-byte I/O windows as zt-io-dev platform devices, loaded and unloaded through
// one table by the shared zt_data_pdevs routines.
ZT_DATA_LOG(zt_k21_log, "ZT_K21", g_zt_k21_debug, g_zt_k21_error);

// The ranges 0x700-0x7FF and 0x900-0x9FF equal the first two LPC windows of zt_k26, so keep base
// and length in step with that table.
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

static struct platform_device zt_k21_devs[ARRAY_SIZE(zt_k21_data)];

static const struct zt_data_pdevs zt_k21_table = {
	.log = &zt_k21_log,
	.name = "zt-io-dev",
	.first_id = 1,
	ZT_DATA_PDEVS(zt_k21_devs, zt_k21_data),
	.flag_off = offsetof(struct io_dev_device_s, device_flag),
	.fail = "zt-io-dev.%d register failed!\n",
};

module_driver(zt_k21_table, zt_data_pdevs_load, zt_data_pdevs_unload);
MODULE_DESCRIPTION("IO DEV Devices");
MODULE_LICENSE("GPL");
