// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_cpld_driver: test stand-in of the PZMF core's CPLD driver.  It binds
 * I2C clients of type "pzmf_cpld" and exports byte reads and writes of a
 * bound CPLD by its 7-bit address, or by address and device name (the
 * client's name, given with new_device as "pzmf_cpld" or, for a second
 * name, through the debugfs file below).  An address without a CPLD
 * answers -ENODEV.  Never part of a deliverable.
 *
 * debugfs (pzmf_cpld/):
 *   name     "<bus> <addr> <name>" sets the device name of a bound CPLD
 *   read_gap_us  pause after each read, outside the lock, as a caller
 *            preempted on its way back would see: widens the window
 *            between a caller's read and its write
 */
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "pzmf_core.h"

struct pzcpld_node {
	struct i2c_client *client;
	char name[PZMF_NAME_LEN];
	struct list_head list;
};

static LIST_HEAD(pzcpld_list);
static DEFINE_MUTEX(pzcpld_lock);	/* the list and every access */
static struct dentry *pzcpld_dir;
static u32 read_gap_us;

static struct pzcpld_node *pzcpld_find(unsigned short addr, const char *name)
{
	struct pzcpld_node *n;

	list_for_each_entry(n, &pzcpld_list, list)
		if (n->client->addr == addr && (!name || !strcmp(n->name, name)))
			return n;
	return NULL;
}

static int pzcpld_xfer(unsigned short addr, const char *name, u8 reg,
		       bool write, u8 value)
{
	struct pzcpld_node *n;
	int ret = -ENODEV;

	mutex_lock(&pzcpld_lock);
	n = pzcpld_find(addr, name);
	if (n)
		ret = write ? i2c_smbus_write_byte_data(n->client, reg, value) :
			      i2c_smbus_read_byte_data(n->client, reg);
	mutex_unlock(&pzcpld_lock);
	if (!write && read_gap_us)
		usleep_range(read_gap_us, read_gap_us + 10);
	return ret;
}

int board_i2c_cpld_read(unsigned short cpld_addr, u8 reg)
{
	return pzcpld_xfer(cpld_addr, NULL, reg, false, 0);
}
EXPORT_SYMBOL(board_i2c_cpld_read);

int board_i2c_cpld_write(unsigned short cpld_addr, u8 reg, u8 value)
{
	return pzcpld_xfer(cpld_addr, NULL, reg, true, value);
}
EXPORT_SYMBOL(board_i2c_cpld_write);

int board_i2c_cpld_read_new(unsigned short cpld_addr, const char *name, u8 reg)
{
	return pzcpld_xfer(cpld_addr, name, reg, false, 0);
}
EXPORT_SYMBOL(board_i2c_cpld_read_new);

int board_i2c_cpld_write_new(unsigned short cpld_addr, const char *name,
			     u8 reg, u8 value)
{
	return pzcpld_xfer(cpld_addr, name, reg, true, value);
}
EXPORT_SYMBOL(board_i2c_cpld_write_new);

static ssize_t pzcpld_name_write(struct file *f, const char __user *ubuf,
				 size_t len, loff_t *ppos)
{
	char buf[64], name[PZMF_NAME_LEN];
	struct pzcpld_node *n;
	int bus, addr, err = -ENODEV;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	if (sscanf(buf, "%d %x %31s", &bus, &addr, name) != 3)
		return -EINVAL;
	mutex_lock(&pzcpld_lock);
	list_for_each_entry(n, &pzcpld_list, list)
		if (n->client->adapter->nr == bus && n->client->addr == addr) {
			strscpy(n->name, name, sizeof(n->name));
			err = 0;
		}
	mutex_unlock(&pzcpld_lock);
	return err ? err : len;
}

static const struct file_operations pzcpld_name_fops = {
	.write = pzcpld_name_write,
};

static int pzcpld_probe(struct i2c_client *client)
{
	struct pzcpld_node *n = devm_kzalloc(&client->dev, sizeof(*n), GFP_KERNEL);

	if (!n)
		return -ENOMEM;
	n->client = client;
	strscpy(n->name, client->name, sizeof(n->name));
	i2c_set_clientdata(client, n);
	mutex_lock(&pzcpld_lock);
	list_add_tail(&n->list, &pzcpld_list);
	mutex_unlock(&pzcpld_lock);
	return 0;
}

static void pzcpld_remove(struct i2c_client *client)
{
	struct pzcpld_node *n = i2c_get_clientdata(client);

	mutex_lock(&pzcpld_lock);
	list_del(&n->list);
	mutex_unlock(&pzcpld_lock);
}

static const struct i2c_device_id pzcpld_id[] = {
	{ "pzmf_cpld", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, pzcpld_id);

static struct i2c_driver pzcpld_driver = {
	.driver = {
		.name = "pzmf_cpld",
	},
	.probe_new = pzcpld_probe,
	.remove = pzcpld_remove,
	.id_table = pzcpld_id,
};

static int __init pzcpld_init(void)
{
	pzcpld_dir = debugfs_create_dir("pzmf_cpld", NULL);
	debugfs_create_file("name", 0200, pzcpld_dir, NULL, &pzcpld_name_fops);
	debugfs_create_u32("read_gap_us", 0600, pzcpld_dir, &read_gap_us);
	return i2c_add_driver(&pzcpld_driver);
}

static void __exit pzcpld_exit(void)
{
	i2c_del_driver(&pzcpld_driver);
	debugfs_remove_recursive(pzcpld_dir);
}

module_init(pzcpld_init);
module_exit(pzcpld_exit);

MODULE_DESCRIPTION("Test stand-in of the PZMF core CPLD driver");
MODULE_LICENSE("GPL");
