// SPDX-License-Identifier: GPL-2.0
/*
 * tvk05: system EEPROM of the Trevak KP2250-32XB as a value holder: user
 * space writes the 256 bytes as hexadecimal text, the rest of the platform
 * reads them back raw.  The bus is never touched.
 */
#include <linux/hwmon.h>
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "tvk_hwmon.h"

#define EEPROM_SIZE 256

struct kp2250_32xb_sys_data {
	struct tvk_hwmon hw;	/* first; its lock guards the bytes */
	u8 index;
	u8 eeprom[EEPROM_SIZE];
};

static ssize_t sys_info_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	struct kp2250_32xb_sys_data *data = i2c_get_clientdata(to_i2c_client(dev));

	mutex_lock(&data->hw.update_lock);
	memcpy(buf, data->eeprom, EEPROM_SIZE);
	mutex_unlock(&data->hw.update_lock);
	return EEPROM_SIZE;
}

/*
 * Text of at least 256 characters is read as hexadecimal pairs from byte 0
 * on, only pairs that lie inside the text; a pair that does not scan takes
 * the previous byte's value.  Bytes without a pair stay 0xff.
 */
static ssize_t sys_info_store(struct device *dev, struct device_attribute *da,
			      const char *buf, size_t count)
{
	struct kp2250_32xb_sys_data *data = i2c_get_clientdata(to_i2c_client(dev));
	unsigned int i, v, n = min_t(size_t, count / 2, EEPROM_SIZE);
	char pair[3] = "";

	mutex_lock(&data->hw.update_lock);
	memset(data->eeprom, 0xff, EEPROM_SIZE);
	if (count >= EEPROM_SIZE) {
		for (i = 0; i < n; i++) {
			memcpy(pair, buf + 2 * i, 2);
			if (sscanf(pair, "%x", &v) == 1)
				data->eeprom[i] = v;
			else if (i)
				data->eeprom[i] = data->eeprom[i - 1];
		}
	}
	mutex_unlock(&data->hw.update_lock);
	return count;
}

static SENSOR_DEVICE_ATTR(eeprom, 0644, sys_info_show, sys_info_store, 0);

static struct attribute *kp2250_32xb_sys_attributes[] = {
	&sensor_dev_attr_eeprom.dev_attr.attr,
	NULL
};

static const struct attribute_group kp2250_32xb_sys_group = {
	.attrs = kp2250_32xb_sys_attributes,
};

static int kp2250_32xb_sys_probe(struct i2c_client *client)
{
	const struct i2c_device_id *id = i2c_client_get_device_id(client);
	struct kp2250_32xb_sys_data *data;

	data = tvk_hwmon_alloc(client, sizeof(*data));
	if (!data)
		return -ENOMEM;
	data->index = id->driver_data;
	return tvk_hwmon_add(client, &kp2250_32xb_sys_group, "kp2250_32xb_sys",
			     "sys");
}

static void kp2250_32xb_sys_remove(struct i2c_client *client)
{
	tvk_hwmon_remove(client, &kp2250_32xb_sys_group);
}

static const struct i2c_device_id kp2250_32xb_sys_id[] = {
	{ "kp2250_32xb_sys", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, kp2250_32xb_sys_id);

module_hwc_i2c_driver(kp2250_32xb_sys_driver, "kp2250_32xb_sys",
		      kp2250_32xb_sys_probe, kp2250_32xb_sys_remove,
		      kp2250_32xb_sys_id, NULL);

MODULE_DESCRIPTION("Trevak KP2250-32XB system EEPROM value holder");
MODULE_LICENSE("GPL");
