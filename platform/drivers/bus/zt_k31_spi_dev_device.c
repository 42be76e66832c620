// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k31: the platform device "zt-spi-dev-device" of an outside driver.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"

static int g_zt_k31_debug;
module_param(g_zt_k31_debug, int, 0644);
MODULE_PARM_DESC(g_zt_k31_debug, "trace lines");
static int g_zt_k31_error;
module_param(g_zt_k31_error, int, 0644);
MODULE_PARM_DESC(g_zt_k31_error, "error lines");

static const struct zt_data_log zt_k31_log = {
	.tag = "ZT_K31",
	.error = &g_zt_k31_error,
	.debug = &g_zt_k31_debug,
};

static struct platform_device zt_k31_dev = {
	.name = "zt-spi-dev-device",
	.id = 1,
	.dev = { .release = zt_data_release },
};

static int __init zt_k31_init(void)
{
	ZT_DATA_VER(&zt_k31_log, "enter\n");
	return platform_device_register(&zt_k31_dev);
}

static void __exit zt_k31_exit(void)
{
	ZT_DATA_VER(&zt_k31_log, "exit\n");
	platform_device_unregister(&zt_k31_dev);
}

module_init(zt_k31_init);
module_exit(zt_k31_exit);
MODULE_DESCRIPTION("SPI Dev Platform Devices");
MODULE_LICENSE("GPL");
