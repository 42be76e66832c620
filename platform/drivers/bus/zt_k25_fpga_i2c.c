// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k25: the FPGA I2C masters of zt_k01 on its board: four at 0x500 + 0x100k with a
 * reset register each, sixteen at 0x2C00 + 0x100k sharing one reset
 * register, a bit each.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"
#include "zt_access.h"
#include "zt_fpga_i2c.h"

ZT_DATA_LOG(zt_k25_log, "ZT_FPGA_I2C", g_zt_fpga_i2c_debug, g_zt_fpga_i2c_error);

/* A master at base B, adapter nr, its reset register and bits */
#define ZT_MASTER(B, nr, raddr, ron)					\
	{ .i2c_timeout = 3000, .i2c_scale = (B), .i2c_filter = (B) + 4,	\
	  .i2c_stretch = (B) + 8, .i2c_ext_9548_exits_flag = (B) + 0xC,	\
	  .i2c_ext_9548_addr = (B) + 0x10, .i2c_ext_9548_chan = (B) + 0x14, \
	  .i2c_in_9548_chan = (B) + 0x18, .i2c_slave = (B) + 0x1C,	\
	  .i2c_reg = (B) + 0x20, .i2c_reg_len = (B) + 0x30,		\
	  .i2c_data_len = (B) + 0x34, .i2c_ctrl = (B) + 0x38,		\
	  .i2c_status = (B) + 0x3C, .i2c_data_buf = (B) + 0x80,		\
	  .dev_name = "/dev/fpga0", .adap_nr = (nr),			\
	  .i2c_scale_value = 0x4E, .i2c_filter_value = 0x7C,		\
	  .i2c_stretch_value = 0x7C, .i2c_func_mode = ZT_MODE_PCIE,	\
	  .i2c_adap_reset_flag = 1, .i2c_reset_addr = (raddr),		\
	  .i2c_reset_on = (ron), .i2c_reset_off = 0, .i2c_rst_delay_b = 0, \
	  .i2c_rst_delay = 1, .i2c_rst_delay_a = 1 }
/* the four with a reset register each, the sixteen sharing one */
#define ZT_FPGA(k) ZT_MASTER(0x500 + 0x100 * (k), 2 + (k), 0x80 + 4 * (k), 1)
#define ZT_DOM(k) ZT_MASTER(0x2C00 + 0x100 * (k), 6 + (k), 0x7C, 1 << (k))

static struct fpga_i2c_bus_device_s zt_k25_data[] = {
	ZT_FPGA(0),
	ZT_FPGA(1),
	ZT_FPGA(2),
	ZT_FPGA(3),
	ZT_DOM(0),
	ZT_DOM(1),
	ZT_DOM(2),
	ZT_DOM(3),
	ZT_DOM(4),
	ZT_DOM(5),
	ZT_DOM(6),
	ZT_DOM(7),
	ZT_DOM(8),
	ZT_DOM(9),
	ZT_DOM(10),
	ZT_DOM(11),
	ZT_DOM(12),
	ZT_DOM(13),
	ZT_DOM(14),
	ZT_DOM(15)
};

static struct platform_device zt_k25_devs[ARRAY_SIZE(zt_k25_data)];

static const struct zt_data_pdevs zt_k25_table = {
	.log = &zt_k25_log,
	.name = "zt-fpga-i2c",
	.first_id = 1,
	ZT_DATA_PDEVS(zt_k25_devs, zt_k25_data),
	.flag_off = offsetof(struct fpga_i2c_bus_device_s, device_flag),
	.fail = "qn-fpga-i2c.%d register failed!\n",
};

module_driver(zt_k25_table, zt_data_pdevs_load, zt_data_pdevs_unload);
MODULE_DESCRIPTION("FPGA I2C Devices");
MODULE_LICENSE("GPL");
