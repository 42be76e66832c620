// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k15: finds a registered SPI controller by bus number.  The kernel
 * keeps its SPI controller class to itself, so at load a temporary
 * controller is allocated on a placeholder device only to learn it.
 */
#include <linux/device.h>
#include <linux/module.h>
#include <linux/spi/spi.h>

#include "zt_k15.h"
#include "zt_log.h"

ZT_LOG_SWITCHES(g_zt_k15_debug, g_zt_k15_error);

#define K15_ERR(fmt, ...) ZT_LOG(g_zt_k15_error, KERN_ERR, "ZT_K15", "ERR", \
				 "\r\n", fmt, ##__VA_ARGS__)
#define K15_VER(fmt, ...) ZT_LOG(g_zt_k15_debug, KERN_INFO, "ZT_K15", "VER", \
				 "\r\n", fmt, ##__VA_ARGS__)

static void zt_k15_placeholder_release(struct device *dev)
{
}

static struct device zt_k15_placeholder = {
	.init_name = "zt_k15",
	.release = zt_k15_placeholder_release,
};

static struct spi_controller *zt_k15_tmp;
static struct class *g_zt_k15_class;

static int zt_k15_match(struct device *dev, const void *data)
{
	return container_of(dev, struct spi_controller, dev)->bus_num ==
	       *(const int *)data;
}

/* The controller of @bus_num with its device reference taken, or NULL. */
struct spi_controller *zt_k15_busnum_to_master(int bus_num)
{
	struct device *dev;

	if (!g_zt_k15_class) {
		K15_ERR("get g_zt_k15_class fail.\n");
		return NULL;
	}
	dev = class_find_device(g_zt_k15_class, NULL, &bus_num, zt_k15_match);
	K15_VER("bus %d: %s\n", bus_num, dev ? dev_name(dev) : "none");
	return dev ? container_of(dev, struct spi_controller, dev) : NULL;
}
EXPORT_SYMBOL_GPL(zt_k15_busnum_to_master);

static int __init zt_k15_init(void)
{
	device_initialize(&zt_k15_placeholder);
	zt_k15_tmp = spi_alloc_master(&zt_k15_placeholder, 0);
	if (!zt_k15_tmp) {
		K15_ERR("spi_alloc_master failed.\n");
		put_device(&zt_k15_placeholder);
		return -ENOMEM;
	}
	g_zt_k15_class = zt_k15_tmp->dev.class;
	if (!g_zt_k15_class) {
		K15_ERR("get class_spi_master failed.\n");
		spi_controller_put(zt_k15_tmp);
		put_device(&zt_k15_placeholder);
		return -EINVAL;
	}
	pr_info("ZT spi master init success.");
	return 0;
}

static void __exit zt_k15_exit(void)
{
	spi_controller_put(zt_k15_tmp);
	put_device(&zt_k15_placeholder);
}

module_init(zt_k15_init);
module_exit(zt_k15_exit);
MODULE_DESCRIPTION("create spi device");
MODULE_LICENSE("GPL");
