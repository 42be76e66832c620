// SPDX-License-Identifier: GPL-2.0
/*
 * trevak_i2c_cpld: test stand-in of the outside CPLD-access module of
 * maker B's boards.  It binds I2C clients named "trevak_i2c_cpld" and
 * exports byte reads and writes of a bound CPLD by its address; an address
 * without a bound CPLD answers -ENODEV.  Never part of a deliverable.
 */
#include <linux/i2c.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>

#include "trevak_i2c_cpld.h"

struct tic_node {
	struct i2c_client *client;
	struct list_head list;
};

static LIST_HEAD(tic_list);
static DEFINE_MUTEX(tic_lock);	/* the list and every access */

static struct i2c_client *tic_find(unsigned short addr)
{
	struct tic_node *n;

	list_for_each_entry(n, &tic_list, list)
		if (n->client->addr == addr)
			return n->client;
	return NULL;
}

static int tic_read(unsigned short addr, u8 reg)
{
	struct i2c_client *client;
	int ret = -ENODEV;

	mutex_lock(&tic_lock);
	client = tic_find(addr);
	if (client)
		ret = i2c_smbus_read_byte_data(client, reg);
	mutex_unlock(&tic_lock);
	return ret;
}

int trevak_i2c_cpld_read(unsigned short cpld_addr, u8 reg)
{
	return tic_read(cpld_addr, reg);
}
EXPORT_SYMBOL(trevak_i2c_cpld_read);

int kp2150_56x_cpld_read(unsigned short cpld_addr, u8 reg)
{
	return tic_read(cpld_addr, reg);
}
EXPORT_SYMBOL(kp2150_56x_cpld_read);

int kp2150_56x_cpld_write(unsigned short cpld_addr, u8 reg, u8 value)
{
	struct i2c_client *client;
	int ret = -ENODEV;

	mutex_lock(&tic_lock);
	client = tic_find(cpld_addr);
	if (client)
		ret = i2c_smbus_write_byte_data(client, reg, value);
	mutex_unlock(&tic_lock);
	return ret;
}
EXPORT_SYMBOL(kp2150_56x_cpld_write);

static int tic_probe(struct i2c_client *client)
{
	struct tic_node *n = devm_kzalloc(&client->dev, sizeof(*n), GFP_KERNEL);

	if (!n)
		return -ENOMEM;
	n->client = client;
	i2c_set_clientdata(client, n);
	mutex_lock(&tic_lock);
	list_add(&n->list, &tic_list);
	mutex_unlock(&tic_lock);
	return 0;
}

static void tic_remove(struct i2c_client *client)
{
	struct tic_node *n = i2c_get_clientdata(client);

	mutex_lock(&tic_lock);
	list_del(&n->list);
	mutex_unlock(&tic_lock);
}

static const struct i2c_device_id tic_id[] = {
	{ "trevak_i2c_cpld", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, tic_id);

static struct i2c_driver tic_driver = {
	.driver = {
		.name = "trevak_i2c_cpld",
	},
	.probe_new = tic_probe,
	.remove = tic_remove,
	.id_table = tic_id,
};

module_i2c_driver(tic_driver);

MODULE_DESCRIPTION("Test stand-in of maker B's CPLD access module");
MODULE_LICENSE("GPL");
