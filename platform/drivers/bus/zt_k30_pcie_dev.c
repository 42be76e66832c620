// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k30: the FPGA register device of zt_pcie_dev on its board.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"
#include "zt_dev_data.h"

// Describes one FPGA, at PCI address 0000:04:00.0, and registers it as a zt-pci-dev platform
// device through the shared zt_data_pdevs routines.
ZT_DATA_LOG(zt_k30_log, "ZT_K30", g_zt_k30_debug, g_zt_k30_error);

// Registers are reached through BAR 0 in 4-byte units. The PCI address is fixed to this board's
// bus numbering, so a changed bus layout needs a new pci_bus here.
static struct pci_dev_device_s zt_k30_data[] = {
	{
		.pci_dev_name = "fpga0",
		.pci_domain = 0,
		.pci_bus = 4,
		.pci_slot = 0,
		.pci_fn = 0,
		.pci_bar = 0,
		.bus_width = 4,
		.upg_ctrl_base = 0xA00,
		.upg_flash_base = 0x2F0000,
		.check_pci_id = 0,
		.search_mode = 0,
	}
};

static struct platform_device zt_k30_devs[ARRAY_SIZE(zt_k30_data)];

static const struct zt_data_pdevs zt_k30_table = {
	.log = &zt_k30_log,
	.name = "zt-pci-dev",
	.first_id = 1,
	ZT_DATA_PDEVS(zt_k30_devs, zt_k30_data),
	.flag_off = offsetof(struct pci_dev_device_s, device_flag),
	.fail = "zt-pci-dev.%d register failed!\n",
};

module_driver(zt_k30_table, zt_data_pdevs_load, zt_data_pdevs_unload);
MODULE_DESCRIPTION("PCIE DEV Devices");
MODULE_LICENSE("GPL");
