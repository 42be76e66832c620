// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k13: the legacy GPIO block of the Xeon D-1500 platform controller at
 * I/O base 0x500, 96 lines in three banks of 32-bit use-select, direction
 * (1 input) and level ports.  The ports go through the attribute frame's
 * port-I/O back-end; every operation is one read-modify-write of a port
 * under the module's spin lock with interrupts off, so the lines may be
 * driven from any context, bit-banging included.
 */
#include <linux/gpio/driver.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/spinlock.h>

#include "cpld_frame.h"
#include "zt_log.h"

ZT_LOG_SWITCHES(g_gpio_d1500_debug, g_gpio_d1500_error);

#define D1500_BASE 0x500
#define D1500_SPAN 0x50
#define D1500_LINES 96
#define D1500_BANKS 3

/* use-select, direction and level ports of each bank, from the base */
static const u16 d1500_ports[D1500_BANKS][3] = {
	{ 0x00, 0x04, 0x0c },
	{ 0x30, 0x34, 0x38 },
	{ 0x40, 0x44, 0x48 },
};

enum { D1500_USE, D1500_DIR, D1500_LVL };

typedef struct {
	struct gpio_chip chip;
	u64 register_base;
	struct cpld_data ports;
} gpio_d1500_t;

static DEFINE_SPINLOCK(zt_gpio_lock);	/* each read-modify-write of a port */

static const struct cpld_desc d1500_desc = {
	.priv_size = sizeof(struct cpld_data),
};

/* Sets or clears the line's bit of one of its bank's ports. */
static int d1500_update(gpio_d1500_t *g, unsigned int nr, int port, bool set)
{
	unsigned int bank = nr / 32;
	u32 v, bit = BIT(nr % 32);
	unsigned long flags;
	int ret;

	if (bank >= D1500_BANKS)
		return 0;
	spin_lock_irqsave(&zt_gpio_lock, flags);
	ret = cpld_read_locked(&g->ports, d1500_ports[bank][port], 4, &v);
	if (!ret)
		ret = cpld_write_locked(&g->ports, d1500_ports[bank][port], 4,
					set ? v | bit : v & ~bit);
	spin_unlock_irqrestore(&zt_gpio_lock, flags);
	return ret;
}

static int zt_gpio_request(struct gpio_chip *chip, unsigned int nr)
{
	return d1500_update(gpiochip_get_data(chip), nr, D1500_USE, true);
}

static int zt_gpio_direction_in(struct gpio_chip *chip, unsigned int nr)
{
	return d1500_update(gpiochip_get_data(chip), nr, D1500_DIR, true);
}

static int zt_gpio_direction_out(struct gpio_chip *chip, unsigned int nr,
				 int val)
{
	gpio_d1500_t *g = gpiochip_get_data(chip);
	int ret = d1500_update(g, nr, D1500_DIR, false);

	return ret ?: d1500_update(g, nr, D1500_LVL, val);
}

static int zt_gpio_get(struct gpio_chip *chip, unsigned int nr)
{
	gpio_d1500_t *g = gpiochip_get_data(chip);
	unsigned long flags;
	u32 v = 0;
	int ret;

	if (nr / 32 >= D1500_BANKS)
		return 0;
	spin_lock_irqsave(&zt_gpio_lock, flags);
	ret = cpld_read_locked(&g->ports, d1500_ports[nr / 32][D1500_LVL], 4,
			       &v);
	spin_unlock_irqrestore(&zt_gpio_lock, flags);
	return ret ?: !!(v & BIT(nr % 32));
}

static void zt_gpio_set(struct gpio_chip *chip, unsigned int nr, int val)
{
	d1500_update(gpiochip_get_data(chip), nr, D1500_LVL, val);
}

#ifdef CONFIG_OF_GPIO
static int zt_gpio_of_xlate(struct gpio_chip *chip,
			    const struct of_phandle_args *spec, u32 *flags)
{
	if (spec->args_count < 2)
		return -EINVAL;
	if (flags)
		*flags = spec->args[1];
	return spec->args[0];
}
#endif

static const struct gpio_chip zt_gpio_chip = {
	.label = "zt_k13",
	.owner = THIS_MODULE,
	.base = 0,
	.ngpio = D1500_LINES,
	.request = zt_gpio_request,
	.direction_input = zt_gpio_direction_in,
	.direction_output = zt_gpio_direction_out,
	.get = zt_gpio_get,
	.set = zt_gpio_set,
#ifdef CONFIG_OF_GPIO
	.of_gpio_n_cells = 2,
	.of_xlate = zt_gpio_of_xlate,
#endif
};

static int zt_gpio_probe(struct platform_device *pdev)
{
	const struct cpld_bus bus = {
		.ops = &cpld_access_ioport,
		.port = D1500_BASE,
		.size = D1500_SPAN,
	};
	gpio_d1500_t *g;
	int ret;

	g = devm_kzalloc(&pdev->dev, sizeof(*g), GFP_KERNEL);
	if (!g) {
		dev_err(&pdev->dev, "gpio kzalloc failed\n");
		return -ENOMEM;
	}
	g->register_base = D1500_BASE;
	ret = cpld_bus_init(&pdev->dev, &g->ports, &d1500_desc, &bus);
	if (ret)
		return ret;
	g->chip = zt_gpio_chip;
	g->chip.parent = &pdev->dev;
	ret = devm_gpiochip_add_data(&pdev->dev, &g->chip, g);
	if (ret) {
		dev_err(&pdev->dev, "gpiochip add failed\n");
		return ret;
	}
	dev_info(&pdev->dev, "register %llu gpio success.\n", g->register_base);
	return 0;
}

static int zt_gpio_remove(struct platform_device *pdev)
{
	dev_info(&pdev->dev, "unregister d1500 gpio success\n");
	return 0;
}

static const struct of_device_id zt_gpio_match[] = {
	{ .compatible = "zt_k13" },
	{}
};
MODULE_DEVICE_TABLE(of, zt_gpio_match);

static struct platform_driver zt_gpio_driver = {
	.probe = zt_gpio_probe,
	.remove = zt_gpio_remove,
	.driver = {
		.name = "zt_k13",
		.of_match_table = zt_gpio_match,
	},
};
module_platform_driver(zt_gpio_driver);

MODULE_DESCRIPTION("d1500 gpio driver");
MODULE_LICENSE("GPL");
