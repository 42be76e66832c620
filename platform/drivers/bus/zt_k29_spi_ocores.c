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

// Describes the one SPI master inside /dev/fpga0 and registers it as a zt-spioc platform device
// through the shared zt_data_pdevs routines.
ZT_DATA_LOG(zt_k29_log, "ZT_SPI_OCORE_DEVICE", g_zt_k29_debug, g_zt_k29_error);

// Bus number 1 is the one zt_k27 looks up for its FPGA device, so change both together. A
// reg_shift of 2 places register n at dev_base + 4n, for example register 3 at 0x190C.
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

static struct platform_device zt_k29_devs[ARRAY_SIZE(zt_k29_data)];

static const struct zt_data_pdevs zt_k29_table = {
	.log = &zt_k29_log,
	.name = "zt-spioc",
	.first_id = 1,
	ZT_DATA_PDEVS(zt_k29_devs, zt_k29_data),
	.flag_off = offsetof(struct spi_ocores_device_s, device_flag),
	.fail = "zt-spi-oc.%d register failed!\n",
};

module_driver(zt_k29_table, zt_data_pdevs_load, zt_data_pdevs_unload);
MODULE_DESCRIPTION("SPI OCORES Devices");
MODULE_LICENSE("GPL");
