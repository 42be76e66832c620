// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-ins of two outside modules of maker G, built twice from this
 * source: zt_i2c_ocores binds the "zt-ocores-i2c" platform devices and
 * zt_i2c_mux_pca954x the "zt_pca9548" I2C clients of the device-data
 * modules.  They check the record a device carries and log what it names;
 * the buses behind them are not modelled.  Never part of a deliverable.
 */
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "zt_dev_data.h"

#ifdef ZB_OCORES
static int zb_probe(struct platform_device *pdev)
{
	const struct i2c_ocores_device_s *p = dev_get_platdata(&pdev->dev);

	if (!p)
		return -ENXIO;
	dev_info(&pdev->dev, "ocores master for i2c-%d at 0x%x of %s, mode %d\n",
		 p->adap_nr, p->dev_base, p->dev_name, p->reg_access_mode);
	return 0;
}

static struct platform_driver zb_driver = {
	.probe = zb_probe,
	.driver = { .name = "zt-ocores-i2c" },
};
module_platform_driver(zb_driver);
MODULE_DESCRIPTION("stand-in: OpenCores I2C masters");
#else
static int zb_probe(struct i2c_client *client)
{
	const struct i2c_mux_pca954x_device_s *p =
		dev_get_platdata(&client->dev);

	if (!p)
		return -ENXIO;
	dev_info(&client->dev, "pca9548 with channels from bus %u, reset type %u\n",
		 p->pca9548_base_nr, p->pca9548_reset_type);
	return 0;
}

static const struct i2c_device_id zb_ids[] = {
	{ "zt_pca9548", 0 },
	{}
};

static struct i2c_driver zb_driver = {
	.driver = { .name = "zt_pca9548" },
	.probe_new = zb_probe,
	.id_table = zb_ids,
};
module_i2c_driver(zb_driver);
MODULE_DESCRIPTION("stand-in: PCA9548 switches with reset lines");
#endif

MODULE_LICENSE("GPL");
