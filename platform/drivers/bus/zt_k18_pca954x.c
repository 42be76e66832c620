// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k18: the PCA9548 switches of zt_i2c_mux_pca954x on its board, with their reset lines.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>

#include "zt_data.h"
#include "zt_dev_data.h"

// Supplies a static table of two switches on bus 1 and passes it to the shared client loader at
// module load and to the unloader at exit. Each board info entry points to its own settings, which
// carry the bus, address, channel numbering and reset method.
ZT_DATA_LOG(zt_k18_log, "ZT_K18", g_zt_k18_debug, g_zt_k18_error);

// A PCA9548 has eight channels, so the bases 58 and 66 give adapters 58 to 65 and 66 to 73 without
// overlap. The reset type must agree with the attr member filled in: an I/O port for the first
// switch, a device file for the second. In both, a cleared mask bit means reset.
static struct i2c_mux_pca954x_device_s zt_k18_data[] = {
	{ .i2c_bus = 1, .i2c_addr = 0x70, .pca9548_base_nr = 58,
	  .pca9548_reset_type = PCA9548_RESET_IO, .rst_delay_b = 0,
	  .rst_delay = 1000, .rst_delay_a = 1000, .probe_disable = true,
	  .select_chan_check = true, .close_chan_force_reset = true,
	  .attr.io_attr = { .io_addr = 0x915, .mask = 0x20, .reset_on = 0,
			    .reset_off = 0x20 } },
	{ .i2c_bus = 1, .i2c_addr = 0x73, .pca9548_base_nr = 66,
	  .pca9548_reset_type = PCA9548_RESET_FILE, .rst_delay_b = 0,
	  .rst_delay = 1000, .rst_delay_a = 1000, .probe_disable = true,
	  .select_chan_check = true, .close_chan_force_reset = true,
	  .attr.file_attr = { .dev_name = "/dev/fpga1", .offset = 0x40,
			      .mask = 1, .reset_on = 0, .reset_off = 1,
			      .width = 0 } },
};

// The address here is just 0; the real one is i2c_addr in the platform data.
#define ZT_CLIENT(_i) { I2C_BOARD_INFO("zt_pca9548", 0), .platform_data = &zt_k18_data[_i] }

static struct i2c_board_info zt_k18_info[] = {
	ZT_CLIENT(0),
	ZT_CLIENT(1),
};

static const struct zt_data_clients zt_k18_table = {
	.log = &zt_k18_log,
	.info = zt_k18_info,
	.n = ARRAY_SIZE(zt_k18_info),
	.fail = "Failed to register pca954x device %d at bus %d!\n",
};

module_driver(zt_k18_table, zt_data_clients_load, zt_data_clients_unload);
MODULE_DESCRIPTION("ZT I2C MUX PCA954X Devices");
MODULE_LICENSE("GPL");
