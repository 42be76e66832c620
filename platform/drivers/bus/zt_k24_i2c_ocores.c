// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k24: the OpenCores I2C masters of zt_i2c_ocores on its board.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"
#include "zt_access.h"
#include "zt_dev_data.h"

// Describes fourteen I2C masters inside /dev/fpga0 and registers them as zt-ocores-i2c platform
// devices through the shared zt_data_pdevs routines.
ZT_DATA_LOG(zt_k24_log, "ZT_I2C_OCORE_DEVICE", g_zt_k24_debug, g_zt_k24_error);

/* Master k (0-13) of /dev/fpga0 */
#define ZT_OCORES(k)							\
	{ .dev_name = "/dev/fpga0", .adap_nr = 2 + (k),			\
	  .dev_base = 0x800 + 0x20 * (k), .irq_offset = (k),		\
	  .reg_shift = 2, .reg_io_width = 4, .ip_clock_khz = 125000,	\
	  .bus_clock_khz = 100, .reg_access_mode = ZT_MODE_PCIE,	\
	  .pci_bus = 8 }

// Adapter number, register base and interrupt offset all follow from the index: ZT_OCORES(13) is
// adapter 15 at 0x9A0 with irq_offset 13. The 0x20 step leaves room for eight registers of 4
// bytes. Adapter numbers 2 to 15 are fixed, so they must not collide with those of another bus
// driver.
static struct i2c_ocores_device_s zt_k24_data[] = {
	ZT_OCORES(0),
	ZT_OCORES(1),
	ZT_OCORES(2),
	ZT_OCORES(3),
	ZT_OCORES(4),
	ZT_OCORES(5),
	ZT_OCORES(6),
	ZT_OCORES(7),
	ZT_OCORES(8),
	ZT_OCORES(9),
	ZT_OCORES(10),
	ZT_OCORES(11),
	ZT_OCORES(12),
	ZT_OCORES(13)
};

static struct platform_device zt_k24_devs[ARRAY_SIZE(zt_k24_data)];

static const struct zt_data_pdevs zt_k24_table = {
	.log = &zt_k24_log,
	.name = "zt-ocores-i2c",
	.first_id = 1,
	ZT_DATA_PDEVS(zt_k24_devs, zt_k24_data),
	.flag_off = offsetof(struct i2c_ocores_device_s, device_flag),
	.fail = "zt-ocores-i2c.%d register failed!\n",
};

module_driver(zt_k24_table, zt_data_pdevs_load, zt_data_pdevs_unload);
MODULE_DESCRIPTION("I2C OCORES Devices");
MODULE_LICENSE("GPL");
