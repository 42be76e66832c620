// SPDX-License-Identifier: GPL-2.0
/*
 * hvk24: fan-tray LED controller of the y8c chassis card.  The controller
 * is programmed at probe; one attribute chooses off, green or the second
 * colour.  The controller is never read: the attribute shows the mode this
 * driver last set.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/sysfs.h>

#define HVK24_PROBED 3

struct hvk24_write {
	u8 reg;
	u8 val;
};

struct hvk24_seq {
	const struct hvk24_write *w;
	unsigned int n;
};

static const struct hvk24_write hvk24_probe_seq[] = {
	{ 0x00, 0x00 }, { 0x01, 0x34 }, { 0x02, 0x00 }, { 0x03, 0xff },
	{ 0x04, 0x00 }, { 0x06, 0x80 }, { 0x07, 0x19 }, { 0x08, 0x7f },
};
static const struct hvk24_write hvk24_off[] = {
	{ 0x00, 0x00 }, { 0x01, 0x34 }, { 0x08, 0x40 },
};
static const struct hvk24_write hvk24_green[] = {
	{ 0x00, 0x00 }, { 0x01, 0x34 }, { 0x02, 0x00 }, { 0x03, 0xff },
	{ 0x04, 0x00 }, { 0x08, 0x6a },
};
static const struct hvk24_write hvk24_second[] = {
	{ 0x00, 0x00 }, { 0x01, 0x34 }, { 0x02, 0xff }, { 0x03, 0x3f },
	{ 0x04, 0x00 }, { 0x08, 0x6a },
};

#define HVK24_SEQ(a) { a, ARRAY_SIZE(a) }
static const struct hvk24_seq hvk24_modes[] = {
	HVK24_SEQ(hvk24_off), HVK24_SEQ(hvk24_green), HVK24_SEQ(hvk24_second),
	[HVK24_PROBED] = HVK24_SEQ(hvk24_probe_seq),
};

struct hvk24_data {
	struct i2c_client *client;
	struct mutex update_lock;	/* a whole sequence and the mode */
	int hvk24;
};

/*
 * Programs mode @mode, stopping at the first failed write; the mode is
 * kept only when every write went through.  The caller holds the lock.
 */
static int hvk24_program(struct hvk24_data *data, int mode)
{
	const struct hvk24_seq *seq = &hvk24_modes[mode];
	unsigned int i;
	int ret;

	for (i = 0; i < seq->n; i++) {
		ret = i2c_smbus_write_byte_data(data->client, seq->w[i].reg,
						seq->w[i].val);
		if (ret < 0) {
			dev_err(&data->client->dev,
				"I2C WRITE ERROR: reg(0x%02x) err %d\n",
				seq->w[i].reg, ret);
			return ret;
		}
	}
	data->hvk24 = mode;
	return 0;
}

static ssize_t hvk24_show(struct device *dev, struct device_attribute *attr,
			  char *buf)
{
	struct hvk24_data *data = i2c_get_clientdata(to_i2c_client(dev));
	int mode;

	mutex_lock(&data->update_lock);
	mode = data->hvk24;
	mutex_unlock(&data->update_lock);
	return sprintf(buf, "%d\n", mode);
}

static ssize_t hvk24_store(struct device *dev, struct device_attribute *attr,
			   const char *buf, size_t count)
{
	struct hvk24_data *data = i2c_get_clientdata(to_i2c_client(dev));
	u8 mode;
	int ret;

	ret = kstrtou8(buf, 10, &mode);
	if (ret)
		return ret;
	if (mode > 2)
		return -EINVAL;
	mutex_lock(&data->update_lock);
	ret = hvk24_program(data, mode);
	mutex_unlock(&data->update_lock);
	return ret ? ret : count;
}

static DEVICE_ATTR_RW(hvk24);

static struct attribute *hvk24_attributes[] = {
	&dev_attr_hvk24.attr,
	NULL
};

static const struct attribute_group hvk24_group = {
	.attrs = hvk24_attributes,
};

static int hvk24_probe(struct i2c_client *client)
{
	struct hvk24_data *data;
	int ret;

	if (!i2c_check_functionality(client->adapter,
				     I2C_FUNC_SMBUS_BYTE_DATA)) {
		dev_err(&client->dev,
			"Hvk24 PROBE ERROR: i2c_check_functionality failed (0x%x)\n",
			client->addr);
		return -EIO;
	}
	dev_info(&client->dev, "Halvo Hvk24 driver found.\n");
	data = kzalloc(sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	data->client = client;
	mutex_init(&data->update_lock);
	i2c_set_clientdata(client, data);

	ret = sysfs_create_group(&client->dev.kobj, &hvk24_group);
	if (ret) {
		dev_err(&client->dev, "Hvk24 INIT ERROR: Cannot create sysfs\n");
		kfree(data);
		return ret;
	}
	/* An LED that missed its first programming is no reason to fail. */
	mutex_lock(&data->update_lock);
	hvk24_program(data, HVK24_PROBED);
	data->hvk24 = HVK24_PROBED;
	mutex_unlock(&data->update_lock);
	return 0;
}

static void hvk24_remove(struct i2c_client *client)
{
	struct hvk24_data *data = i2c_get_clientdata(client);

	sysfs_remove_group(&client->dev.kobj, &hvk24_group);
	kfree(data);
}

static const struct i2c_device_id hvk24_id[] = {
	{ "hvk24", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, hvk24_id);

static const unsigned short led_address_list[] = { 0x60, I2C_CLIENT_END };

static struct i2c_driver hvk24_driver = {
	.driver = {
		.name = "hvk24",
	},
	.probe_new = hvk24_probe,
	.remove = hvk24_remove,
	.id_table = hvk24_id,
	.address_list = led_address_list,
};
module_i2c_driver(hvk24_driver);

MODULE_DESCRIPTION("HALVO Fan LED driver");
MODULE_LICENSE("GPL");
