// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k29: the FPGA SPI master of zt_k03 on its board.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"
#include "zt_access.h"
#include "zt_spi_oc.h"

static int g_zt_k29_debug;
module_param(g_zt_k29_debug, int, 0644);
MODULE_PARM_DESC(g_zt_k29_debug, "trace lines");
static int g_zt_k29_error;
module_param(g_zt_k29_error, int, 0644);
MODULE_PARM_DESC(g_zt_k29_error, "error lines");

static const struct zt_data_log zt_k29_log = {
	.tag = "ZT_SPI_OCORE_DEVICE",
	.error = &g_zt_k29_error,
	.debug = &g_zt_k29_debug,
};

static struct spi_ocores_device_s zt_k29_data[] = {
	{
		.bus_num = 1,
		.dev_name = "/dev/fpga0",
		.reg_access_mode = ZT_MODE_FILE,
		.dev_base = 0x1900,
		.reg_shift = 2,
		.reg_io_width = 4,
		.clock_frequency = 125000000,
		.num_chipselect = 8,
		.big_endian = 0,
		.irq_flag = 0,
	}
};

#define ZT_PDEV(_id, _i)						\
	{ .name = "zt-spioc", .id = (_id),				\
	  .dev = { .platform_data = &zt_k29_data[_i],			\
		   .release = zt_data_release } }

static struct platform_device zt_k29_devs[] = {
	ZT_PDEV(1, 0)
};

static const struct zt_data_pdevs zt_k29_table = {
	.log = &zt_k29_log,
	.devs = zt_k29_devs,
	.n = ARRAY_SIZE(zt_k29_devs),
	.flag_off = offsetof(struct spi_ocores_device_s, device_flag),
	.fail = "zt-spi-oc.%d register failed!\n",
};

static int __init zt_k29_init(void)
{
	return zt_data_pdevs_load(&zt_k29_table);
}

static void __exit zt_k29_exit(void)
{
	zt_data_pdevs_unload(&zt_k29_table);
}

module_init(zt_k29_init);
module_exit(zt_k29_exit);
MODULE_DESCRIPTION("SPI OCORES Devices");
MODULE_LICENSE("GPL");
