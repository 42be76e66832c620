// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k26: the LPC decode windows of zt_k12 on its board.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"
#include "zt_lpc.h"

// Describes three 256-byte LPC I/O windows and registers them as zt-lpc platform devices through
// the shared zt_data_pdevs routines.
ZT_DATA_LOG(zt_k26_log, "ZT_K26", g_zt_k26_debug, g_zt_k26_error);

// All three rows name the same PCI function, 0000:00:1f.0, and differ in lpc_io_base and
// lpc_gen_dec. Give a new row its own value for both, or two windows would claim one setting. The
// first two windows cover the ports that zt_k21 describes as cpld0 and cpld1.
static struct lpc_drv_device_s zt_k26_data[] = {
	{
		.lpc_io_name = "zt_lpc",
		.pci_domain = 0,
		.pci_bus = 0,
		.pci_slot = 0x1f,
		.pci_fn = 0,
		.lpc_io_base = 0x700,
		.lpc_io_size = 0x100,
		.lpc_gen_dec = 0x84,
	},
	{
		.lpc_io_name = "zt_lpc",
		.pci_domain = 0,
		.pci_bus = 0,
		.pci_slot = 0x1f,
		.pci_fn = 0,
		.lpc_io_base = 0x900,
		.lpc_io_size = 0x100,
		.lpc_gen_dec = 0x88,
	},
	{
		.lpc_io_name = "zt_lpc",
		.pci_domain = 0,
		.pci_bus = 0,
		.pci_slot = 0x1f,
		.pci_fn = 0,
		.lpc_io_base = 0xB00,
		.lpc_io_size = 0x100,
		.lpc_gen_dec = 0x90,
	}
};

static struct platform_device zt_k26_devs[ARRAY_SIZE(zt_k26_data)];

static const struct zt_data_pdevs zt_k26_table = {
	.log = &zt_k26_log,
	.name = "zt-lpc",
	.first_id = 1,
	ZT_DATA_PDEVS(zt_k26_devs, zt_k26_data),
	.flag_off = offsetof(struct lpc_drv_device_s, device_flag),
	.fail = "zt-lpc.%d register failed!\n",
};

module_driver(zt_k26_table, zt_data_pdevs_load, zt_data_pdevs_unload);
MODULE_DESCRIPTION("LPC DRV Devices");
MODULE_LICENSE("GPL");
