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

static struct i2c_ocores_device_s zt_k24_data[] = {
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 2,
		.dev_base = 0x800,
		.irq_offset = 0,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 3,
		.dev_base = 0x820,
		.irq_offset = 1,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 4,
		.dev_base = 0x840,
		.irq_offset = 2,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 5,
		.dev_base = 0x860,
		.irq_offset = 3,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 6,
		.dev_base = 0x880,
		.irq_offset = 4,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 7,
		.dev_base = 0x8a0,
		.irq_offset = 5,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 8,
		.dev_base = 0x8c0,
		.irq_offset = 6,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 9,
		.dev_base = 0x8e0,
		.irq_offset = 7,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 10,
		.dev_base = 0x900,
		.irq_offset = 8,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 11,
		.dev_base = 0x920,
		.irq_offset = 9,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 12,
		.dev_base = 0x940,
		.irq_offset = 10,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 13,
		.dev_base = 0x960,
		.irq_offset = 11,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 14,
		.dev_base = 0x980,
		.irq_offset = 12,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	},
	{
		.dev_name = "/dev/fpga0",
		.adap_nr = 15,
		.dev_base = 0x9a0,
		.irq_offset = 13,
		.reg_shift = 2,
		.reg_io_width = 4,
		.ip_clock_khz = 125000,
		.bus_clock_khz = 100,
		.reg_access_mode = ZT_MODE_PCIE,
		.pci_bus = 8,
	}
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

static int __init zt_k24_init(void)
{
	ZT_DATA_VER(&zt_k24_log, "enter\n");
	zt_data_add_pdevs(&zt_k24_log, zt_k24_devs, ARRAY_SIZE(zt_k24_devs),
			  offsetof(struct i2c_ocores_device_s, device_flag),
			  "zt-ocores-i2c.%d register failed!\n");
	return 0;
}

static void __exit zt_k24_exit(void)
{
	ZT_DATA_VER(&zt_k24_log, "exit\n");
	zt_data_del_pdevs(zt_k24_devs, ARRAY_SIZE(zt_k24_devs),
			  offsetof(struct i2c_ocores_device_s, device_flag));
}

module_init(zt_k24_init);
module_exit(zt_k24_exit);
MODULE_DESCRIPTION("I2C OCORES Devices");
MODULE_LICENSE("GPL");
