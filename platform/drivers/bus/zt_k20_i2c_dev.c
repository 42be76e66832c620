// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k20: the I2C CPLD register devices of zt_i2c_dev on its board.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>

#include "zt_data.h"
#include "zt_dev_data.h"

// Describes four CPLDs on I2C buses 2 and 4 and registers them as zt-i2c-dev clients. Each board
// info entry points at its row of zt_k20_data, and the table hands the entries to
// zt_data_clients_load when the module loads and to zt_data_clients_unload when it goes.
ZT_DATA_LOG(zt_k20_log, "ZT_K20", g_zt_k20_debug, g_zt_k20_error);

static struct i2c_dev_device_s zt_k20_data[] = {
	{ .i2c_bus = 2, .i2c_addr = 0x1D, .i2c_name = "cpld4", .i2c_len = 256,
	  .data_bus_width = 1, .addr_bus_width = 1, .per_rd_len = 256,
	  .per_wr_len = 256 },
	{ .i2c_bus = 2, .i2c_addr = 0x2D, .i2c_name = "cpld5", .i2c_len = 256,
	  .data_bus_width = 1, .addr_bus_width = 1, .per_rd_len = 256,
	  .per_wr_len = 256 },
	{ .i2c_bus = 2, .i2c_addr = 0x3D, .i2c_name = "cpld7", .i2c_len = 8192,
	  .data_bus_width = 1, .addr_bus_width = 1, .per_rd_len = 256,
	  .per_wr_len = 256 },
	{ .i2c_bus = 4, .i2c_addr = 0x3D, .i2c_name = "cpld6", .i2c_len = 256,
	  .data_bus_width = 1, .addr_bus_width = 1, .per_rd_len = 256,
	  .per_wr_len = 256 },
};

// The address in I2C_BOARD_INFO stays 0 because the row holds the bus and address: ZT_CLIENT(2) is
// 0x3D on bus 2, ZT_CLIENT(3) the same address on bus 4.
#define ZT_CLIENT(_i) { I2C_BOARD_INFO("zt-i2c-dev", 0), .platform_data = &zt_k20_data[_i] }

static struct i2c_board_info zt_k20_info[] = {
	ZT_CLIENT(0),
	ZT_CLIENT(1),
	ZT_CLIENT(2),
	ZT_CLIENT(3),
};

static const struct zt_data_clients zt_k20_table = {
	.log = &zt_k20_log,
	.info = zt_k20_info,
	.n = ARRAY_SIZE(zt_k20_info),
	.fail = "Failed to register i2c dev device %d at bus %d!\n",
};

module_driver(zt_k20_table, zt_data_clients_load, zt_data_clients_unload);
MODULE_DESCRIPTION("I2C DEV Devices");
MODULE_LICENSE("GPL");
