// SPDX-License-Identifier: GPL-2.0
/*
 * tvk06: PSU data of the Trevak KP2250-32XB as value holders: presence,
 * power-good, model name and fan direction are written by user space and
 * read back by the rest of the platform.  The bus is never touched.
 */
#include <linux/hwmon.h>
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "tvk_hwmon.h"

// Keeps one record per PSU client and moves values between it and four read-write sysfs files. The
// attribute's index tells psu_info_store and psu_info_show which member is meant, and both hold
// the slot lock while they touch it. The two flags are checked before they are stored, while the
// two strings are cut to fit by psu_keep. The record starts zeroed, so until the first write the
// flags read 0 and the strings read empty.
struct kp2250_32xb_psu_data {
	struct tvk_slot psu;	/* first; its lock guards every member below */
	char valid;
	unsigned long last_updated;
	u8 status;
	u8 present;
	u8 power_good;
	char model_name[17];
	char fan_dir[4];
};

// Used as the attributes' index. PSU_FAN_DIR has no case of its own but falls to the default
// branch of both switches, so a new value needs its own case in each.
enum { PSU_PRESENT, PSU_MODEL_NAME, PSU_POWER_GOOD, PSU_FAN_DIR };

// Lines end in "\r\n", which readers of these files must strip. A string stored with its newline
// shows that newline before the "\r\n".
static ssize_t psu_info_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	struct kp2250_32xb_psu_data *data = i2c_get_clientdata(to_i2c_client(dev));
	ssize_t ret;

	mutex_lock(&data->psu.hw.update_lock);
	switch (to_sensor_dev_attr(da)->index) {
	case PSU_PRESENT:
		ret = sysfs_emit(buf, "%d\r\n", data->present);
		break;
	case PSU_POWER_GOOD:
		ret = sysfs_emit(buf, "%d\r\n", data->power_good);
		break;
	case PSU_MODEL_NAME:
		ret = sysfs_emit(buf, "%s\r\n", data->model_name);
		break;
	default:
		ret = sysfs_emit(buf, "%s\r\n", data->fan_dir);
		break;
	}
	mutex_unlock(&data->psu.hw.update_lock);
	return ret;
}

/* keeps the first size - 1 characters of the text, a newline included */
static void psu_keep(char *dst, size_t size, const char *buf, size_t count)
{
	// One byte is reserved for the terminator: "F2B\n" written to the 4-byte fan_dir gives n =
	// min(4, 3) = 3 and keeps "F2B".
	size_t n = min(count, size - 1);

	memcpy(dst, buf, n);
	dst[n] = '\0';
}

static ssize_t psu_info_store(struct device *dev, struct device_attribute *da,
			      const char *buf, size_t count)
{
	struct kp2250_32xb_psu_data *data = i2c_get_clientdata(to_i2c_client(dev));
	int attr = to_sensor_dev_attr(da)->index;
	u8 flag = 0;

	// Parsed before the lock is taken, so bad input leaves the record unchanged. kstrtou8 accepts
	// one trailing newline; "1\n" passes, "2" and "yes" give -EINVAL.
	if (attr == PSU_PRESENT || attr == PSU_POWER_GOOD) {
		if (kstrtou8(buf, 10, &flag) || flag > 1)
			return -EINVAL;
	}

	mutex_lock(&data->psu.hw.update_lock);
	switch (attr) {
	case PSU_PRESENT:
		data->present = flag;
		break;
	case PSU_POWER_GOOD:
		data->power_good = flag;
		break;
	case PSU_MODEL_NAME:
		psu_keep(data->model_name, sizeof(data->model_name), buf, count);
		break;
	default:
		psu_keep(data->fan_dir, sizeof(data->fan_dir), buf, count);
		break;
	}
	mutex_unlock(&data->psu.hw.update_lock);
	// The full count is returned even when a string was cut, so the writer does not send the
	// remainder as a second write.
	return count;
}

static SENSOR_DEVICE_ATTR(psu_present, 0644, psu_info_show, psu_info_store,
			  PSU_PRESENT);
static SENSOR_DEVICE_ATTR(psu_model_name, 0644, psu_info_show, psu_info_store,
			  PSU_MODEL_NAME);
static SENSOR_DEVICE_ATTR(psu_power_good, 0644, psu_info_show, psu_info_store,
			  PSU_POWER_GOOD);
static SENSOR_DEVICE_ATTR(psu_fan_dir, 0644, psu_info_show, psu_info_store,
			  PSU_FAN_DIR);

static struct attribute *kp2250_32xb_psu_attributes[] = {
	&sensor_dev_attr_psu_present.dev_attr.attr,
	&sensor_dev_attr_psu_model_name.dev_attr.attr,
	&sensor_dev_attr_psu_power_good.dev_attr.attr,
	&sensor_dev_attr_psu_fan_dir.dev_attr.attr,
	NULL
};

static const struct attribute_group kp2250_32xb_psu_group = {
	.attrs = kp2250_32xb_psu_attributes,
};

// The number becomes the slot index in tvk_slot_probe.
static const struct i2c_device_id kp2250_32xb_psu_id[] = {
	{ "kp2250_32xb_psu1", 0 },
	{ "kp2250_32xb_psu2", 1 },
	{}
};
MODULE_DEVICE_TABLE(i2c, kp2250_32xb_psu_id);

module_tvk_slot_driver(kp2250_32xb_psu, "kp2250_32xb_psu", kp2250_32xb_psu_data,
		       0, kp2250_32xb_psu_group, kp2250_32xb_psu_id, NULL,
		       "psu");

MODULE_DESCRIPTION("Trevak KP2250-32XB PSU value holder");
MODULE_LICENSE("GPL");
