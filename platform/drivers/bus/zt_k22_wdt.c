// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k22: the register-fed CPLD watchdogs of zt_k02 on its board.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"
#include "zt_wdt.h"

// Describes two CPLD watchdogs, one fed over I2C from a thread and one fed by port I/O from an
// hrtimer, and registers them as platform devices through the shared zt_data_pdevs routines.
ZT_DATA_LOG(zt_k22_log, "ZT_K22", g_zt_k22_debug, g_zt_k22_error);

// The margin is six feed periods in the first row (180000 / 30000) and ten in the second (90000 /
// 9000); feed_time must stay well below hw_margin. The first row enables and feeds through the
// same register 0xF2, the second uses 0x4F and 0xAC.
static struct zt_k22_s zt_k22_data[] = {
	{
		.config_dev_name = "/dev/cpld3",
		.config_mode = ZT_WDT_LOGIC_MODE,
		.hw_algo = "toggle",
		.enable_val = 1,
		.disable_val = 0,
		.enable_mask = 1,
		.priv_func_mode = ZT_WDT_FILE,
		.feed_wdt_type = THREAD_TYPE,
		.enable_reg = 0xF2,
		.timeout_cfg_reg = 0xF3,
		.hw_margin = 180000,
		.feed_time = 30000,
		.timer_accuracy = 6000,
		.wdt_config_mode.logic_wdt = { .feed_dev_name = "/dev/cpld3", .logic_func_mode = ZT_WDT_I2C, .feed_reg = 0xF2, .active_val = 1 },
		.sysfs_index = 255,
	},
	{
		.config_dev_name = "/dev/cpld1",
		.config_mode = ZT_WDT_LOGIC_MODE,
		.hw_algo = "level",
		.enable_val = 1,
		.disable_val = 0,
		.enable_mask = 1,
		.priv_func_mode = ZT_WDT_IO,
		.feed_wdt_type = HRTIMER_TYPE,
		.enable_reg = 0x4F,
		.timeout_cfg_reg = 0x50,
		.hw_margin = 90000,
		.feed_time = 9000,
		.timer_accuracy = 1600,
		.wdt_config_mode.logic_wdt = { .feed_dev_name = "/dev/cpld1", .logic_func_mode = ZT_WDT_IO, .feed_reg = 0xAC, .active_val = 0 },
		.sysfs_index = 255,
	}
};

static struct platform_device zt_k22_devs[ARRAY_SIZE(zt_k22_data)];

// flag_off is a plain byte offset, so its struct must be the element type of the data array.
static const struct zt_data_pdevs zt_k22_table = {
	.log = &zt_k22_log,
	.name = "zt_k02",
	.first_id = 0,
	ZT_DATA_PDEVS(zt_k22_devs, zt_k22_data),
	.flag_off = offsetof(struct zt_k22_s, device_flag),
	.fail = "qn-wdt.%d register failed!\n",
};

module_driver(zt_k22_table, zt_data_pdevs_load, zt_data_pdevs_unload);
MODULE_DESCRIPTION("ZT WDT Devices");
MODULE_LICENSE("GPL");
