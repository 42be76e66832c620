// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k16: an SPI bus over four GPIO lines, as the platform device
 * "zt_spi_gpio" and the lookup of its lines.
 */
#include <linux/gpio/machine.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_data.h"

// Describes a bit-banged SPI bus by a platform device and a GPIO lookup table, both static and
// completed from module parameters at load. The init function sets the device id, builds the
// matching device name for the table, fills in the chip and line numbers, and only then hands the
// pair to the shared helper. Exit passes the same pair back. The parameters are read only in init,
// so writing them later through sysfs does not change a running bus.
ZT_DATA_LOG(zt_k16_log, "ZT_K16", g_zt_k16_debug, g_zt_k16_error);
static char *gpio_chip_name;
module_param(gpio_chip_name, charp, 0644);
MODULE_PARM_DESC(gpio_chip_name, "A string variable for GPIO controller");
static int bus;
module_param(bus, int, 0644);
MODULE_PARM_DESC(bus, "bus number: -1 none, -2 automatic");
static int sck = 67;
module_param(sck, int, 0644);
MODULE_PARM_DESC(sck, "clock line");
static int mosi = 65;
module_param(mosi, int, 0644);
MODULE_PARM_DESC(mosi, "data out line");
static int miso = 32;
module_param(miso, int, 0644);
MODULE_PARM_DESC(miso, "data in line");
static int cs = 6;
module_param(cs, int, 0644);
MODULE_PARM_DESC(cs, "chip select line");

/* the platform data of the outside "zt_spi_gpio" driver */
struct zt_spi_gpio_platform_data {
	u16 num_chipselect;
};

// Static because the device keeps a pointer to it. One chip select matches the single "cs" entry
// of the lookup.
static struct zt_spi_gpio_platform_data zt_k16_pdata = { .num_chipselect = 1 };

static struct platform_device zt_k16_dev = {
	.name = "zt_spi_gpio",
	.dev = { .platform_data = &zt_k16_pdata, .release = zt_data_release },
};

// The lookup table points at this buffer, so it has to be filled before the table is registered.
static char zt_k16_dev_id[64];

static struct gpiod_lookup_table zt_k16_lookup = {
	.dev_id = zt_k16_dev_id,
	.table = {
		GPIO_LOOKUP("", 0, "sck", GPIO_ACTIVE_HIGH),
		GPIO_LOOKUP("", 0, "mosi", GPIO_ACTIVE_HIGH),
		GPIO_LOOKUP("", 0, "miso", GPIO_ACTIVE_HIGH),
		GPIO_LOOKUP("", 0, "cs", GPIO_ACTIVE_HIGH),
		{}
	},
};

static int __init zt_k16_init(void)
{
	// The order must follow the table entries sck, mosi, miso, cs, because the loop below pairs
	// them by index.
	const int lines[] = { sck, mosi, miso, cs };
	int i;

	ZT_DATA_VER(&zt_k16_log, "enter\n");
	zt_k16_dev.id = bus;
	// GPIO lookups are matched by device name, so the string has to equal the name the platform
	// bus builds from the id. An id of -1 gives plain "zt_spi_gpio", and the default 0 gives
	// "zt_spi_gpio.0".
	if (bus == -1)
		snprintf(zt_k16_dev_id, sizeof(zt_k16_dev_id), "%s",
			 zt_k16_dev.name);
	else if (bus == -2)
		snprintf(zt_k16_dev_id, sizeof(zt_k16_dev_id), "%s.%d.auto",
			 zt_k16_dev.name, bus);
	else
		snprintf(zt_k16_dev_id, sizeof(zt_k16_dev_id), "%s.%d",
			 zt_k16_dev.name, bus);
	for (i = 0; i < ARRAY_SIZE(lines); i++) {
		zt_k16_lookup.table[i].key = zt_data_chip(gpio_chip_name);
		zt_k16_lookup.table[i].chip_hwnum = lines[i];
	}
	return zt_data_add_gpio_dev(&zt_k16_log, &zt_k16_lookup, &zt_k16_dev,
				    "register spi gpio device fail(%d). \n");
}

static void __exit zt_k16_exit(void)
{
	ZT_DATA_VER(&zt_k16_log, "exit\n");
	zt_data_del_gpio_dev(&zt_k16_lookup, &zt_k16_dev);
}

module_init(zt_k16_init);
module_exit(zt_k16_exit);
MODULE_DESCRIPTION("SPI GPIO Devices");
MODULE_LICENSE("GPL");
