// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k28: an MDIO bus over two GPIO lines, as the kernel's "mdio-gpio"
 * platform device and the lookup of its lines (index 0 the clock, 1 the
 * data).
 */
#include <linux/gpio/machine.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_data/mdio-gpio.h>
#include <linux/platform_device.h>

#include "zt_data.h"

// Sets up an MDIO bus on two GPIO lines of one controller for the kernel's mdio-gpio driver. Init
// copies the module parameters into the lookup table, then hands table and device to the shared
// GPIO helper; exit gives both back.
ZT_DATA_LOG(zt_k28_log, "ZT_K28", g_zt_k28_debug, g_zt_k28_error);
static char *gpio_chip_name;
module_param(gpio_chip_name, charp, 0644);
MODULE_PARM_DESC(gpio_chip_name, "A string variable for GPIO controller");
// The parameters are read once, in init; writing them through sysfs later does not move the bus to
// other lines.
static int gpio_mdio = 45;
module_param(gpio_mdio, int, 0644);
MODULE_PARM_DESC(gpio_mdio, "data line");
static int gpio_mdc = 44;
module_param(gpio_mdc, int, 0644);
MODULE_PARM_DESC(gpio_mdc, "clock line");

static struct mdio_gpio_platform_data zt_k28_pdata;

// With id -1 the device is called plain "mdio-gpio", which the dev_id of the lookup table must
// equal for the lines to be found.
static struct platform_device zt_k28_dev = {
	.name = "mdio-gpio",
	.id = -1,
	.dev = { .platform_data = &zt_k28_pdata, .release = zt_data_release },
};

static struct gpiod_lookup_table zt_k28_lookup = {
	.dev_id = "mdio-gpio",
	.table = {
		GPIO_LOOKUP_IDX("", 0, NULL, 0, GPIO_ACTIVE_HIGH),
		GPIO_LOOKUP_IDX("", 0, NULL, 1, GPIO_ACTIVE_HIGH),
		{}
	},
};

static int __init zt_k28_init(void)
{
	ZT_DATA_VER(&zt_k28_log, "enter\n");
	// The table must be complete before the device is registered, since the driver may probe and
	// request its lines at once.
	zt_k28_lookup.table[0].key = zt_data_chip(gpio_chip_name);
	zt_k28_lookup.table[0].chip_hwnum = gpio_mdc;
	zt_k28_lookup.table[1].key = zt_data_chip(gpio_chip_name);
	zt_k28_lookup.table[1].chip_hwnum = gpio_mdio;
	return zt_data_add_gpio_dev(&zt_k28_log, &zt_k28_lookup, &zt_k28_dev,
				    "register mdio gpio device fail(%d). \n");
}

static void __exit zt_k28_exit(void)
{
	ZT_DATA_VER(&zt_k28_log, "exit\n");
	zt_data_del_gpio_dev(&zt_k28_lookup, &zt_k28_dev);
}

module_init(zt_k28_init);
module_exit(zt_k28_exit);
MODULE_DESCRIPTION("ZT MDIO GPIO Devices");
MODULE_LICENSE("GPL");
