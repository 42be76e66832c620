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
	struct tvk_slot slot;	/* first; its lock guards the bytes */
	u8 eeprom[EEPROM_SIZE];
};

static ssize_t sys_info_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	struct kp2250_32xb_sys_data *data = i2c_get_clientdata(to_i2c_client(dev));

	mutex_lock(&data->slot.hw.update_lock);
	memcpy(buf, data->eeprom, EEPROM_SIZE);
	mutex_unlock(&data->slot.hw.update_lock);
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

	mutex_lock(&data->slot.hw.update_lock);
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
	mutex_unlock(&data->slot.hw.update_lock);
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

static const struct i2c_device_id kp2250_32xb_sys_id[] = {
	{ "kp2250_32xb_sys", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, kp2250_32xb_sys_id);

module_tvk_slot_driver(kp2250_32xb_sys, "kp2250_32xb_sys", kp2250_32xb_sys_data,
		       0, kp2250_32xb_sys_group, kp2250_32xb_sys_id, NULL,
		       "sys");

MODULE_DESCRIPTION("Trevak KP2250-32XB system EEPROM value holder");
MODULE_LICENSE("GPL");
