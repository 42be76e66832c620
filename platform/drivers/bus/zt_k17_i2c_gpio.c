// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k17: an I2C bus over two open-drain GPIO lines, as the kernel's
 * "i2c-gpio" platform device and the lookup of its lines.
 */
#include <linux/gpio/machine.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_data/i2c-gpio.h>
#include <linux/platform_device.h>

#include "zt_data.h"

// Sets up a bit-banged I2C bus from module parameters: timing goes into the platform data, the bus
// number into the device id and name, and the line numbers into a GPIO lookup table. All of this
// has to be in place before the shared helper receives the table and the device at the end of
// init. Exit hands the same two objects back. Later writes to the parameters have no effect, since
// only init reads them.
ZT_DATA_LOG(zt_k17_log, "ZT_K17", g_zt_k17_debug, g_zt_k17_error);
static char *gpio_chip_name;
module_param(gpio_chip_name, charp, 0644);
MODULE_PARM_DESC(gpio_chip_name, "A string variable for GPIO controller");
static int bus_num = -1;
module_param(bus_num, int, 0644);
MODULE_PARM_DESC(bus_num, "bus number, -1 for none");
// The clock runs at about 500 / gpio_udelay kHz, so the default of 2 gives roughly 250 kHz.
static int gpio_udelay = 2;
module_param(gpio_udelay, int, 0644);
MODULE_PARM_DESC(gpio_udelay, "half clock period in us");
static int gpio_scl = 1;
module_param(gpio_scl, int, 0644);
MODULE_PARM_DESC(gpio_scl, "clock line");
static int gpio_sda = 17;
module_param(gpio_sda, int, 0644);
MODULE_PARM_DESC(gpio_sda, "data line");

static struct i2c_gpio_platform_data zt_k17_pdata;

static struct platform_device zt_k17_dev = {
	.name = "i2c-gpio",
	.id = -1,
	.dev = { .platform_data = &zt_k17_pdata, .release = zt_data_release },
};

// Sixteen bytes hold "i2c-gpio.", a bus number of up to six digits and the terminator.
static char zt_k17_dev_id[16];

static struct gpiod_lookup_table zt_k17_lookup = {
	.dev_id = zt_k17_dev_id,
	.table = {
		GPIO_LOOKUP_IDX("", 0, NULL, 0, GPIO_ACTIVE_HIGH | GPIO_OPEN_DRAIN),
		GPIO_LOOKUP_IDX("", 0, NULL, 1, GPIO_ACTIVE_HIGH | GPIO_OPEN_DRAIN),
		{}
	},
};

static int __init zt_k17_init(void)
{
	ZT_DATA_VER(&zt_k17_log, "enter\n");
	zt_k17_pdata.udelay = gpio_udelay;
	// The id and the lookup's device name must agree, or the driver would not find its lines. Bus
	// 5 gives id 5 and "i2c-gpio.5"; a negative number keeps the static id of -1, whose device
	// name has no suffix.
	if (bus_num >= 0) {
		zt_k17_dev.id = bus_num;
		snprintf(zt_k17_dev_id, sizeof(zt_k17_dev_id), "i2c-gpio.%d",
			 bus_num);
	} else {
		snprintf(zt_k17_dev_id, sizeof(zt_k17_dev_id), "i2c-gpio");
	}
	/* i2c-gpio takes its lines by index: 0 is SDA, 1 is SCL */
	zt_k17_lookup.table[0].key = zt_data_chip(gpio_chip_name);
	// SDA comes first here although the SCL parameter is declared first; swapping the two would
	// exchange data and clock.
	zt_k17_lookup.table[0].chip_hwnum = gpio_sda;
	zt_k17_lookup.table[1].key = zt_data_chip(gpio_chip_name);
	zt_k17_lookup.table[1].chip_hwnum = gpio_scl;
	return zt_data_add_gpio_dev(&zt_k17_log, &zt_k17_lookup, &zt_k17_dev,
				    "register i2c gpio device fail(%d). \n");
}

static void __exit zt_k17_exit(void)
{
	ZT_DATA_VER(&zt_k17_log, "exit\n");
	zt_data_del_gpio_dev(&zt_k17_lookup, &zt_k17_dev);
}

module_init(zt_k17_init);
module_exit(zt_k17_exit);
MODULE_DESCRIPTION("I2C GPIO Devices");
MODULE_LICENSE("GPL");
