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

static int g_zt_k24_debug;
module_param(g_zt_k24_debug, int, 0644);
MODULE_PARM_DESC(g_zt_k24_debug, "trace lines");
static int g_zt_k24_error;
module_param(g_zt_k24_error, int, 0644);
MODULE_PARM_DESC(g_zt_k24_error, "error lines");

static const struct zt_data_log zt_k24_log = {
	.tag = "ZT_I2C_OCORE_DEVICE",
	.error = &g_zt_k24_error,
	.debug = &g_zt_k24_debug,
};

/* Master k (0-13) of /dev/fpga0 */
#define ZT_OCORES(k)							\
	{ .dev_name = "/dev/fpga0", .adap_nr = 2 + (k),			\
	  .dev_base = 0x800 + 0x20 * (k), .irq_offset = (k),		\
	  .reg_shift = 2, .reg_io_width = 4, .ip_clock_khz = 125000,	\
	  .bus_clock_khz = 100, .reg_access_mode = ZT_MODE_PCIE,	\
	  .pci_bus = 8 }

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

#define ZT_PDEV(_id, _i)						\
	{ .name = "zt-ocores-i2c", .id = (_id),				\
	  .dev = { .platform_data = &zt_k24_data[_i],			\
		   .release = zt_data_release } }

static struct platform_device zt_k24_devs[] = {
	ZT_PDEV(1, 0),
	ZT_PDEV(2, 1),
	ZT_PDEV(3, 2),
	ZT_PDEV(4, 3),
	ZT_PDEV(5, 4),
	ZT_PDEV(6, 5),
	ZT_PDEV(7, 6),
	ZT_PDEV(8, 7),
	ZT_PDEV(9, 8),
	ZT_PDEV(10, 9),
	ZT_PDEV(11, 10),
	ZT_PDEV(12, 11),
	ZT_PDEV(13, 12),
	ZT_PDEV(14, 13)
};

static const struct zt_data_pdevs zt_k24_table = {
	.log = &zt_k24_log,
	.devs = zt_k24_devs,
	.n = ARRAY_SIZE(zt_k24_devs),
	.flag_off = offsetof(struct i2c_ocores_device_s, device_flag),
	.fail = "zt-ocores-i2c.%d register failed!\n",
};

static int __init zt_k24_init(void)
{
	return zt_data_pdevs_load(&zt_k24_table);
}

static void __exit zt_k24_exit(void)
{
	zt_data_pdevs_unload(&zt_k24_table);
}

module_init(zt_k24_init);
module_exit(zt_k24_exit);
MODULE_DESCRIPTION("I2C OCORES Devices");
MODULE_LICENSE("GPL");
