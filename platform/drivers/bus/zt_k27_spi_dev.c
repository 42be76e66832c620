// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k27: zt_k06's SPI FPGA "fpga1" on the SPI controller of bus 1, found
 * through zt_k15.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/spi/spi.h>

#include "zt_data.h"
#include "zt_k15.h"
#include "zt_regdev_data.h"

// Creates one SPI device for the FPGA on bus 1, chip select 0, and removes it at unload. Init
// looks up the controller, and zt_k27_dev carries the result to exit.
ZT_DATA_LOG(zt_k27_log, "ZT_K27", g_zt_k27_debug, g_zt_k27_error);

static struct spi_dev_device_s zt_k27_fpga1 = {
	.spi_dev_name = "fpga1",
	.data_bus_width = 4,
	.addr_bus_width = 2,
	.per_rd_len = 4,
	.per_wr_len = 4,
	.spi_len = 0xE000,
};

static struct spi_board_info zt_k27_info = {
	.modalias = "zt-k06",
	.platform_data = &zt_k27_fpga1,
	.max_speed_hz = 6250000,
	.bus_num = 1,
	.chip_select = 0,
	.mode = SPI_MODE_3,
};

// Stays NULL when registration fails. Init returns 0 even then, so the module remains loaded and
// exit has to test this pointer.
static struct spi_device *zt_k27_dev;

static int __init zt_k27_init(void)
{
	struct spi_controller *ctlr;

	ZT_DATA_VER(&zt_k27_log, "enter\n");
	ctlr = zt_k15_busnum_to_master(zt_k27_info.bus_num);
	if (!ctlr) {
		ZT_DATA_ERR(&zt_k27_log, "get bus_num %u spi master failed.\n",
			    zt_k27_info.bus_num);
		goto failed;
	}
	zt_k27_dev = spi_new_device(ctlr, &zt_k27_info);
	// Drops the reference held on the controller since the lookup, whether or not the device was
	// made; a registered SPI device holds its own.
	put_device(&ctlr->dev);
	if (zt_k27_dev)
		return 0;
failed:
	ZT_DATA_ERR(&zt_k27_log, "Failed to register spi dev device %s at bus %d!\n",
		    zt_k27_info.modalias, zt_k27_info.bus_num);
	return 0;
}

static void __exit zt_k27_exit(void)
{
	ZT_DATA_VER(&zt_k27_log, "exit\n");
	if (zt_k27_dev)
		spi_unregister_device(zt_k27_dev);
}

module_init(zt_k27_init);
module_exit(zt_k27_exit);
MODULE_DESCRIPTION("SPI DEV Devices");
MODULE_LICENSE("GPL");
