// SPDX-License-Identifier: GPL-2.0
/* Kelvaro CPLD attributes: logged field access, output rules, the groups. */
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/sysfs.h>

#include "kvl_cpld.h"

#define KVL_ID_REG 0x03

CPLD_CLIENTS(kvl_clients);

/* One logged byte read; update_lock held. */
static int kvl_read_locked(struct kvl_data *d, u8 reg)
{
	u32 val;
	int ret = d->cpld.bus.ops->read(&d->cpld, reg, 1, &val);

	if (ret < 0)
		val = ret;
	bsp_log_reg(LOG_READ, d->index, reg, val);
	return ret < 0 ? ret : val;
}

static int kvl_write_locked(struct kvl_data *d, u8 reg, u8 val)
{
	int ret = d->cpld.bus.ops->write(&d->cpld, reg, 1, val);

	bsp_log_reg(LOG_WRITE, d->index, reg, val);
	return ret;
}

int kvl_read_reg(struct kvl_data *d, u8 reg)
{
	int ret;

	mutex_lock(&d->cpld.update_lock);
	ret = kvl_read_locked(d, reg);
	mutex_unlock(&d->cpld.update_lock);
	return ret;
}

int kvl_read_field(struct kvl_data *d, u8 reg, u8 mask)
{
	int ret = kvl_read_reg(d, reg);

	return ret < 0 ? ret : (ret & mask) >> kvl_shift(mask);
}

int kvl_write_reg(struct kvl_data *d, u8 reg, u8 val)
{
	int ret;

	mutex_lock(&d->cpld.update_lock);
	ret = kvl_write_locked(d, reg, val);
	mutex_unlock(&d->cpld.update_lock);
	return ret;
}

int kvl_write_field(struct kvl_data *d, u8 reg, u8 mask, u8 val)
{
	unsigned int shift = kvl_shift(mask);
	int ret;

	/* a wider value would spill into the neighbouring fields */
	if (((unsigned int)val << shift) & ~(unsigned int)mask)
		return -EINVAL;
	mutex_lock(&d->cpld.update_lock);
	if (mask == 0xff) {
		ret = kvl_write_locked(d, reg, val);
	} else {
		ret = kvl_read_locked(d, reg);
		if (ret >= 0)
			ret = kvl_write_locked(d, reg,
					       (ret & ~mask) | (val << shift));
	}
	mutex_unlock(&d->cpld.update_lock);
	return ret;
}

ssize_t kvl_emit(char *buf, u8 data_type, unsigned int val)
{
	switch (data_type) {
	case DATA_HEX:
		return sysfs_emit(buf, "0x%02x", val);
	case DATA_DEC:
		return sysfs_emit(buf, "%u", val);
	default:
		return -1;
	}
}

ssize_t kvl_field_show(struct device *dev, struct device_attribute *da,
		       char *buf)
{
	const attr_reg_map_t *r = kvl_row(dev, da);
	int val;

	if (r->reg >= KVL_NO_REG)
		return -EINVAL;
	val = kvl_read_field(kvl_of(dev), r->reg, r->mask);
	if (val < 0)
		return val;
	return kvl_emit(buf, r->data_type, val);
}

ssize_t kvl_version_h(struct kvl_data *d, char *buf, bool newline)
{
	int major = kvl_read_field(d, 0x02, 0xc0);
	int minor = kvl_read_field(d, 0x02, 0x3f);
	int build = kvl_read_field(d, 0x04, 0xff);

	if (major < 0 || minor < 0 || build < 0)
		return -EIO;
	return cpld_version_emit(buf, major << 6 | minor, build, newline);
}

ssize_t kvl_bsp_show(struct device *dev, struct device_attribute *da,
		     char *buf)
{
	return bsp_debug_show(buf);
}

ssize_t kvl_bsp_store(struct device *dev, struct device_attribute *da,
		      const char *buf, size_t count)
{
	return bsp_debug_store(buf, count);
}

static const struct cpld_desc kvl_desc = { };

struct kvl_data *kvl_bind(struct i2c_client *client, size_t size, int index,
			  const attr_reg_map_t *rows)
{
	struct cpld_bus bus = {
		.ops = &cpld_access_smbus,
		.client = client,
		.size = 256,	/* one command byte */
	};
	struct kvl_data *d;
	int ret;

	if (!i2c_check_functionality(client->adapter,
				     I2C_FUNC_SMBUS_BYTE_DATA)) {
		dev_info(&client->dev, "i2c_check_functionality failed (0x%x)\n",
			 client->addr);
		return ERR_PTR(-EIO);
	}
	d = devm_kzalloc(&client->dev, size, GFP_KERNEL);
	if (!d)
		return ERR_PTR(-ENOMEM);
	ret = cpld_bus_init(&client->dev, &d->cpld, &kvl_desc, &bus);
	if (ret)
		return ERR_PTR(ret);
	dev_set_drvdata(&client->dev, d);
	d->index = index;
	d->rows = rows;
	d->client = client;
	return d;
}

/*
 * The id register at 0x03: -EIO when it cannot be read; an id (masked by
 * @id_mask) above @max_id is only reported.
 */
static int kvl_check_id(struct kvl_data *d, u8 id_mask, int max_id)
{
	struct device *dev = d->cpld.dev;
	int id = kvl_read_reg(d, KVL_ID_REG);

	if (id < 0) {
		dev_err(dev, "fail to get cpld id (0x%x) at addr (0x%x)\n",
			KVL_ID_REG, d->client->addr);
		return -EIO;
	}
	if ((id & id_mask) > max_id)
		dev_info(dev, "cpld id %d(device) not valid\n", id & id_mask);
	dev_info(dev, "probe cpld with index %d\n", d->index);
	return 0;
}

int kvl_add_group(struct kvl_data *d, unsigned int nrows)
{
	struct device *dev = d->cpld.dev;
	struct sensor_device_attribute *sda;
	struct attribute_group *group;
	struct attribute **list;
	unsigned int i, n = 0;

	group = devm_kzalloc(dev, sizeof(*group), GFP_KERNEL);
	sda = devm_kcalloc(dev, nrows, sizeof(*sda), GFP_KERNEL);
	list = devm_kcalloc(dev, nrows + 1, sizeof(*list), GFP_KERNEL);
	if (!group || !sda || !list)
		return -ENOMEM;
	for (i = 0; i < nrows; i++) {
		const attr_reg_map_t *r = &d->rows[i];
		struct device_attribute *da = &sda[n].dev_attr;

		if (!r->name || !(r->groups & BIT(d->index)))
			continue;
		sysfs_attr_init(&da->attr);
		da->attr.name = r->name;
		da->attr.mode = r->mode;
		da->show = r->show;
		da->store = r->store;
		sda[n].index = i;
		list[n++] = &da->attr;
	}
	group->attrs = list;
	return devm_device_add_group(dev, group);
}

int kvl_probe(struct i2c_client *client, size_t size,
	      const attr_reg_map_t *rows, unsigned int nrows, u8 id_mask,
	      int max_index)
{
	const struct i2c_device_id *id = i2c_client_get_device_id(client);
	struct kvl_data *d;
	int ret;

	d = kvl_bind(client, size, id->driver_data, rows);
	if (IS_ERR(d))
		return PTR_ERR(d);
	ret = kvl_check_id(d, id_mask, max_index);
	if (ret)
		return ret;
	if (d->index > max_index)
		return -EINVAL;
	ret = kvl_add_group(d, nrows);
	if (ret)
		return ret;
	dev_info(&client->dev, "chip found\n");
	kvl_list_add(d);
	return 0;
}

void kvl_remove(struct i2c_client *client)
{
	kvl_list_del(client);
}

void kvl_list_add(struct kvl_data *d)
{
	if (cpld_clients_add(&kvl_clients, d->client, false))
		dev_err(d->cpld.dev,
			"Can't allocate cpld_client_node for index %d\n",
			d->index);
}

void kvl_list_del(struct i2c_client *client)
{
	cpld_clients_del(&kvl_clients, client);
}
