// SPDX-License-Identifier: GPL-2.0
/*
 * The Brek boards' CPLD-register muxes on the kernel's i2c-mux core, one
 * platform device a mux, shared by brk01, brk02 and brk03.
 */
#include <linux/i2c.h>
#include <linux/i2c-mux.h>
#include <linux/platform_device.h>
#include <linux/slab.h>

#include "brk_mux.h"

/*
 * The core holds the parent's root across select and transfer.  When the
 * CPLD sits on that root the write must not take its lock again; on any
 * other adapter it takes that adapter's lock like every other user.
 */
static int mux_select(struct i2c_mux_core *muxc, u32 chan)
{
	struct mux_platform_data *d = i2c_mux_priv(muxc);
	struct i2c_client *c = d->cpld;
	union i2c_smbus_data data = { .byte = chan + d->mux_offset };

	if (i2c_root_adapter(&muxc->parent->dev) == c->adapter)
		return __i2c_smbus_xfer(c->adapter, c->addr, c->flags,
					I2C_SMBUS_WRITE, d->reg_addr,
					I2C_SMBUS_BYTE_DATA, &data);
	return i2c_smbus_xfer(c->adapter, c->addr, c->flags, I2C_SMBUS_WRITE,
			      d->reg_addr, I2C_SMBUS_BYTE_DATA, &data);
}

int brk_mux_probe(struct platform_device *pdev)
{
	struct mux_platform_data *pdata = dev_get_platdata(&pdev->dev);
	struct mux_platform_data *d;
	struct i2c_adapter *parent;
	struct i2c_mux_core *muxc;
	int k, ret;

	if (!pdata) {
		dev_err(&pdev->dev, "Missing platform data\n");
		return -ENODEV;
	}
	d = devm_kmemdup(&pdev->dev, pdata, sizeof(*d), GFP_KERNEL);
	if (!d)
		return -ENOMEM;
	/* without the system CPLD no channel can be chosen: its probe may come */
	if (!d->cpld)
		return -EPROBE_DEFER;
	parent = i2c_get_adapter(d->parent);
	if (!parent) {
		dev_err(&pdev->dev, "Parent adapter (%d) not found\n",
			d->parent);
		return -EPROBE_DEFER;
	}
	muxc = i2c_mux_alloc(parent, &pdev->dev, d->no_of_buses, 0, 0,
			     mux_select, NULL);
	if (!muxc) {
		i2c_put_adapter(parent);
		return -ENOMEM;
	}
	muxc->priv = d;
	platform_set_drvdata(pdev, muxc);
	for (k = 0; k < d->no_of_buses; k++) {
		ret = i2c_mux_add_adapter(muxc, d->base_nr + k, k, 0);
		if (ret) {
			dev_err(&pdev->dev, "Failed to add adapter %d\n", k);
			i2c_mux_del_adapters(muxc);
			i2c_put_adapter(parent);
			return ret;
		}
	}
	return 0;
}

int brk_mux_remove(struct platform_device *pdev)
{
	struct i2c_mux_core *muxc = platform_get_drvdata(pdev);

	i2c_mux_del_adapters(muxc);
	i2c_put_adapter(muxc->parent);
	return 0;
}
