// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k26: the LPC decode windows of zt_k12 on its board.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"
#include "zt_lpc.h"

static int g_zt_k26_debug;
module_param(g_zt_k26_debug, int, 0644);
MODULE_PARM_DESC(g_zt_k26_debug, "trace lines");
static int g_zt_k26_error;
module_param(g_zt_k26_error, int, 0644);
MODULE_PARM_DESC(g_zt_k26_error, "error lines");

static const struct zt_data_log zt_k26_log = {
	.tag = "ZT_K26",
	.error = &g_zt_k26_error,
	.debug = &g_zt_k26_debug,
};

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

#define ZT_PDEV(_id, _i)						\
	{ .name = "zt-lpc", .id = (_id),				\
	  .dev = { .platform_data = &zt_k26_data[_i],			\
		   .release = zt_data_release } }

static struct platform_device zt_k26_devs[] = {
	ZT_PDEV(1, 0),
	ZT_PDEV(2, 1),
	ZT_PDEV(3, 2)
};

static const struct zt_data_pdevs zt_k26_table = {
	.log = &zt_k26_log,
	.devs = zt_k26_devs,
	.n = ARRAY_SIZE(zt_k26_devs),
	.flag_off = offsetof(struct lpc_drv_device_s, device_flag),
	.fail = "zt-lpc.%d register failed!\n",
};

static int __init zt_k26_init(void)
{
	return zt_data_pdevs_load(&zt_k26_table);
}

static void __exit zt_k26_exit(void)
{
	zt_data_pdevs_unload(&zt_k26_table);
}

module_init(zt_k26_init);
module_exit(zt_k26_exit);
MODULE_DESCRIPTION("LPC DRV Devices");
MODULE_LICENSE("GPL");
