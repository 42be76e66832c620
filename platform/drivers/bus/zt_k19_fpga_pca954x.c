// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k19: the FPGA-controlled PCA9548 switches of zt_k09 on its board.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>

#include "zt_data.h"
#include "zt_fpga_i2c.h"

// Lists three switches on buses 3, 4 and 5 and lets the shared client loader and unloader handle
// them at module load and exit. The settings travel as platform data of each board info entry.
ZT_DATA_LOG(zt_k19_log, "ZT_K19", g_zt_k19_debug, g_zt_k19_error);

// The bases are eight apart, one number per channel: 62 to 69, 70 to 77 and 78 to 85. Address 0x77
// can appear twice because the buses differ.
static struct fpga_pca954x_device_s zt_k19_data[] = {
	{ .i2c_bus = 3, .i2c_addr = 0x77, .pca9548_base_nr = 62,
	  .fpga_9548_flag = 2, .fpga_9548_reset_flag = 1 },
	{ .i2c_bus = 4, .i2c_addr = 0x71, .pca9548_base_nr = 70,
	  .fpga_9548_flag = 2, .fpga_9548_reset_flag = 1 },
	{ .i2c_bus = 5, .i2c_addr = 0x77, .pca9548_base_nr = 78,
	  .fpga_9548_flag = 2, .fpga_9548_reset_flag = 1 },
};

#define ZT_CLIENT(_i) { I2C_BOARD_INFO("zt_fpga_pca9548", 0), .platform_data = &zt_k19_data[_i] }

// A switch added to zt_k19_data needs its own entry here; n then follows from the array size.
static struct i2c_board_info zt_k19_info[] = {
	ZT_CLIENT(0),
	ZT_CLIENT(1),
	ZT_CLIENT(2),
};

static const struct zt_data_clients zt_k19_table = {
	.log = &zt_k19_log,
	.info = zt_k19_info,
	.n = ARRAY_SIZE(zt_k19_info),
	.fail = "Failed to register fpga pca954x device %d at bus %d!\n",
};

module_driver(zt_k19_table, zt_data_clients_load, zt_data_clients_unload);
MODULE_DESCRIPTION("FPGA PCA954X Devices");
MODULE_LICENSE("GPL");
