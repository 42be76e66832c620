// SPDX-License-Identifier: GPL-2.0
/*
 * tvk09: PSU presence and power-good of the Trevak KP2350-64X, from the
 * board CPLD's status register through the trevak_i2c_cpld module.
 */
#include <linux/hwmon.h>
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/jiffies.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>

#include "tvk_hwmon.h"
#include "trevak_i2c_cpld.h"

// Shows presence and power-good of one PSU from a cached CPLD status byte. Both files share
// show_status, which renews the byte under the slot lock when it is missing or more than
// PSU_REFRESH old, then lets tvk_psu_status_emit pick the bit for the client's slot. The slot
// comes from the id table at probe.
#define PSU_CPLD_ADDR 0x60
#define PSU_STATUS_REG 0x03
#define PSU_REFRESH 375	/* jiffies */

struct kp2350_64x_psu_data {
	struct tvk_slot psu;	/* first; its lock guards the cached status and its refresh */
	char valid;
	unsigned long last_updated;
	u8 status;
};

enum { PSU_PRESENT, PSU_POWER_GOOD };

static ssize_t show_status(struct device *dev, struct device_attribute *da,
			   char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	struct kp2350_64x_psu_data *data = i2c_get_clientdata(client);
	int attr = to_sensor_dev_attr(da)->index;
	ssize_t ret;

	mutex_lock(&data->psu.hw.update_lock);
	// time_after compares by signed difference, so the test survives a wrap of jiffies.
	if (!data->valid ||
	    time_after(jiffies, data->last_updated + PSU_REFRESH)) {
		ret = trevak_i2c_cpld_read(PSU_CPLD_ADDR, PSU_STATUS_REG);
		if (ret < 0) {
			dev_dbg(&client->dev, "cpld reg (0x%x) err %zd\n",
				PSU_CPLD_ADDR, ret);
			// Dropping valid makes this read return -EIO instead of an old state, and makes the
			// next one try the CPLD again without waiting.
			data->valid = 0;
		} else {
			data->status = ret;
			data->valid = 1;
			data->last_updated = jiffies;
		}
	}
	// For status 0x09, slot 0 is absent (bit 0 high) without power good (bit 2 low); slot 1 is
	// present (bit 1 low) with power good (bit 3 high).
	ret = tvk_psu_status_emit(buf, data->valid, data->status, data->psu.index,
				  attr == PSU_POWER_GOOD);
	mutex_unlock(&data->psu.hw.update_lock);
	return ret;
}

static SENSOR_DEVICE_ATTR(psu_present, 0444, show_status, NULL, PSU_PRESENT);
static SENSOR_DEVICE_ATTR(psu_power_good, 0444, show_status, NULL,
			  PSU_POWER_GOOD);

static struct attribute *kp2350_64x_psu_attributes[] = {
	&sensor_dev_attr_psu_present.dev_attr.attr,
	&sensor_dev_attr_psu_power_good.dev_attr.attr,
	NULL
};

static const struct attribute_group kp2350_64x_psu_group = {
	.attrs = kp2350_64x_psu_attributes,
};

// Slot 0 uses status bits 0 and 2, slot 1 bits 1 and 3.
static const struct i2c_device_id kp2350_64x_psu_id[] = {
	{ "kp2350_64x_psu1", 0 },
	{ "kp2350_64x_psu2", 1 },
	{}
};
MODULE_DEVICE_TABLE(i2c, kp2350_64x_psu_id);

module_tvk_slot_driver(kp2350_64x_psu, "kp2350_64x_psu", kp2350_64x_psu_data,
		       I2C_FUNC_SMBUS_I2C_BLOCK, kp2350_64x_psu_group,
		       kp2350_64x_psu_id, NULL, "psu");

MODULE_DESCRIPTION("Trevak KP2350-64X PSU status driver");
MODULE_LICENSE("GPL");
