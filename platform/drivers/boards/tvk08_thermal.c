// SPDX-License-Identifier: GPL-2.0
/*
 * tvk08: thermal reading of the Trevak KP2250-32XB as a value holder: user
 * space writes the temperature; the limits always read as the board's
 * constants.  The bus is never touched.
 */
#include <linux/hwmon.h>
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>

#include "tvk_hwmon.h"

// Holds a temperature for other software and answers limit reads with two constants.
// temp_info_store parses a decimal integer and files it under the lock by the attribute's index;
// temp_info_show takes the lock only for temp1_input, the one value it reads from the record.
// Until the first store the temperature reads 0. By the hwmon convention the values are
// millidegrees Celsius, so the limits are 75 and 80 degrees.
#define THERMAL_MAX_HYST 75000
#define THERMAL_MAX 80000

struct kp2250_32xb_thermal_data {
	struct tvk_slot slot;	/* first; its lock guards the values */
	unsigned int temp1_input;
	unsigned int temp1_max_hyst;
	unsigned int temp1_max;
};

// Used as the attributes' index; TEMP1_MAX is handled by the default branch in both switches.
enum { TEMP1_INPUT, TEMP1_MAX_HYST, TEMP1_MAX };

static ssize_t temp_info_show(struct device *dev, struct device_attribute *da,
			      char *buf)
{
	struct kp2250_32xb_thermal_data *data =
		i2c_get_clientdata(to_i2c_client(dev));
	// Signed, although the member is unsigned: a stored -5000 wraps in the record and comes back
	// as -5000 here.
	int v;

	switch (to_sensor_dev_attr(da)->index) {
	case TEMP1_INPUT:
		mutex_lock(&data->slot.hw.update_lock);
		v = data->temp1_input;
		mutex_unlock(&data->slot.hw.update_lock);
		break;
	// The limits are constants, so no lock is needed.
	case TEMP1_MAX_HYST:
		v = THERMAL_MAX_HYST;
		break;
	default:
		v = THERMAL_MAX;
		break;
	}
	return sysfs_emit(buf, "%d\r\n", v);
}

/* stores to the limits are kept but never shown */
static ssize_t temp_info_store(struct device *dev, struct device_attribute *da,
			       const char *buf, size_t count)
{
	struct kp2250_32xb_thermal_data *data =
		i2c_get_clientdata(to_i2c_client(dev));
	int v;

	// Parsed before locking, so rejected text changes nothing. Values outside the int range also
	// end as -EINVAL, not as kstrtoint's -ERANGE.
	if (kstrtoint(buf, 10, &v))
		return -EINVAL;
	mutex_lock(&data->slot.hw.update_lock);
	switch (to_sensor_dev_attr(da)->index) {
	case TEMP1_INPUT:
		data->temp1_input = v;
		break;
	case TEMP1_MAX_HYST:
		data->temp1_max_hyst = v;
		break;
	default:
		data->temp1_max = v;
		break;
	}
	mutex_unlock(&data->slot.hw.update_lock);
	return count;
}

// All three files are writable, so a program that writes the limits gets no error, even though its
// values do not show.
static SENSOR_DEVICE_ATTR(temp1_input, 0644, temp_info_show, temp_info_store,
			  TEMP1_INPUT);
static SENSOR_DEVICE_ATTR(temp1_max_hyst, 0644, temp_info_show,
			  temp_info_store, TEMP1_MAX_HYST);
static SENSOR_DEVICE_ATTR(temp1_max, 0644, temp_info_show, temp_info_store,
			  TEMP1_MAX);

static struct attribute *kp2250_32xb_thermal_attributes[] = {
	&sensor_dev_attr_temp1_input.dev_attr.attr,
	&sensor_dev_attr_temp1_max_hyst.dev_attr.attr,
	&sensor_dev_attr_temp1_max.dev_attr.attr,
	NULL
};

static const struct attribute_group kp2250_32xb_thermal_group = {
	.attrs = kp2250_32xb_thermal_attributes,
};

static const struct i2c_device_id kp2250_32xb_thermal_id[] = {
	{ "kp2250_32xb_thermal", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, kp2250_32xb_thermal_id);

module_tvk_slot_driver(kp2250_32xb_thermal, "kp2250_32xb_thermal",
		       kp2250_32xb_thermal_data, 0, kp2250_32xb_thermal_group,
		       kp2250_32xb_thermal_id, NULL, "thermal");

MODULE_DESCRIPTION("Trevak KP2250-32XB thermal value holder");
MODULE_LICENSE("GPL");
