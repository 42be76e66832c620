// SPDX-License-Identifier: GPL-2.0
/*
 * Identity-EEPROM frame: probe, trigger and read sequences shared by the
 * EEPROM decoders.
 */
#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/printk.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "eeprom_frame.h"

// Reads an identity EEPROM through a module-supplied format and publishes the decoded texts in
// sysfs. Probe sets up the record, creates the files and runs a first decode; writing "1" to
// read_eeprom runs it again. A decode reads the image into a temporary buffer and hands it to the
// format's decoder only if the read succeeded. The record's mutex covers both that and the shows,
// so a reader does not see half-updated texts.
int eeprom_decode(struct at24_data *data)
{
	const struct eeprom_format *fmt = data->fmt;
	struct i2c_client *client = data->client;
	unsigned int len = *fmt->max_len;
	u8 *buf;
	int ret;

	mutex_lock(&data->lock);
	buf = kzalloc(len, GFP_KERNEL);
	if (!buf) {
		ret = -ENOMEM;
		goto out;
	}
	ret = fmt->read(client, buf, len);
	if (ret < 0) {
		/* a partial image would decode as garbage: keep the old texts */
		dev_err(&client->dev, "eeprom read failed: %d\n", ret);
		ret = -EIO;
		goto out_free;
	}
	if (*fmt->debug)
		print_hex_dump(fmt->dump_level, "", DUMP_PREFIX_NONE, 16, 1, buf,
			       len, true);
	fmt->decode(data, buf, len);
out_free:
	kfree(buf);
out:
	mutex_unlock(&data->lock);
	return ret;
}

static ssize_t read_eeprom_store(struct device *dev,
				 struct device_attribute *attr,
				 const char *buf, size_t count)
{
	struct at24_data *data = i2c_get_clientdata(to_i2c_client(dev));
	int ret;

	// Other input is accepted without effect: the full count is returned and no decode runs.
	if (!sysfs_streq(buf, "1"))
		return count;
	ret = eeprom_decode(data);
	return ret < 0 ? ret : count;
}

// off is the offset of a NUL-terminated text inside at24_data, which lets one locked routine serve
// all three text files.
static ssize_t eeprom_text_show(struct device *dev, size_t off, char *buf)
{
	struct at24_data *data = i2c_get_clientdata(to_i2c_client(dev));
	ssize_t n;

	mutex_lock(&data->lock);
	n = sysfs_emit(buf, "%s\n", (char *)data + off);
	mutex_unlock(&data->lock);
	return n;
}

static ssize_t part_number_show(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	return eeprom_text_show(dev, offsetof(struct at24_data, part_number),
				buf);
}

static ssize_t serial_number_show(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	return eeprom_text_show(dev, offsetof(struct at24_data, serial_number),
				buf);
}

static ssize_t product_version_show(struct device *dev,
				    struct device_attribute *attr, char *buf)
{
	return eeprom_text_show(dev,
				offsetof(struct at24_data, product_version),
				buf);
}

DEVICE_ATTR_WO(read_eeprom);
DEVICE_ATTR_RO(part_number);
DEVICE_ATTR_RO(serial_number);
DEVICE_ATTR_RO(product_version);

int eeprom_probe(struct i2c_client *client, const struct eeprom_format *fmt)
{
	struct at24_data *data;
	int ret;

	if (!i2c_check_functionality(client->adapter,
				     I2C_FUNC_SMBUS_BYTE_DATA |
				     I2C_FUNC_SMBUS_WORD_DATA |
				     I2C_FUNC_SMBUS_BLOCK_DATA)) {
		dev_info(&client->dev, "i2c_check_functionality failed!\n");
		return -EIO;
	}
	data = kzalloc(sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	// The record must be complete and attached to the client before the group is created, as a
	// file can be opened as soon as it exists.
	mutex_init(&data->lock);
	data->client = client;
	data->fmt = fmt;
	i2c_set_clientdata(client, data);
	dev_info(&client->dev, "eeprom chip found\n");

	ret = sysfs_create_group(&client->dev.kobj, fmt->group);
	if (ret) {
		dev_err(&client->dev, "Cannot create sysfs\n");
		mutex_destroy(&data->lock);
		kfree(data);
		return ret;
	}
	// A failed first read does not fail the probe: the texts stay empty from kzalloc() and a later
	// trigger can fill them.
	eeprom_decode(data);
	return 0;
}

void eeprom_remove(struct i2c_client *client)
{
	struct at24_data *data = i2c_get_clientdata(client);

	// Removing the files first waits for running handlers, so none still uses the record when it
	// is freed.
	sysfs_remove_group(&client->dev.kobj, data->fmt->group);
	mutex_destroy(&data->lock);
	kfree(data);
}
