/* SPDX-License-Identifier: GPL-2.0 */
/* Probe and remove of maker B's hardware-monitoring clients. */
#ifndef TVK_HWMON_H
#define TVK_HWMON_H

#include <linux/bits.h>
#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/sysfs.h>

#include "hwmon_client.h"

/* First member of every client's record. */
struct tvk_hwmon {
	struct device *hwmon_dev;
	struct mutex update_lock;	/* the record's values */
};

/* A zeroed record of @size bytes, its lock ready, as the client's data. */
static inline void *tvk_hwmon_alloc(struct i2c_client *client, size_t size)
{
	struct tvk_hwmon *hw = kzalloc(size, GFP_KERNEL);

	if (!hw)
		return NULL;
	mutex_init(&hw->update_lock);
	i2c_set_clientdata(client, hw);
	return hw;
}

/*
 * Logs the chip, publishes @group and a hwmon device named @name and logs
 * "<hwmon>: <kind> '<client>'"; on failure nothing stays, the record is
 * freed.
 */
static inline int tvk_hwmon_add(struct i2c_client *client,
				const struct attribute_group *group,
				const char *name, const char *kind)
{
	struct tvk_hwmon *hw = i2c_get_clientdata(client);
	int ret;

	dev_info(&client->dev, "chip found\n");
	ret = hwc_register(client, group, name, &hw->hwmon_dev);
	if (ret) {
		kfree(hw);
		return ret;
	}
	dev_info(&client->dev, "%s: %s '%s'\n", dev_name(hw->hwmon_dev), kind,
		 client->name);
	return 0;
}

static inline void tvk_hwmon_remove(struct i2c_client *client,
				    const struct attribute_group *group)
{
	struct tvk_hwmon *hw = i2c_get_clientdata(client);

	hwc_unregister(client, group, hw->hwmon_dev);
	kfree(hw);
}

/*
 * The PSU files of a CPLD status byte: present while bit @index is low,
 * power good while bit @index + 2 is high; -EIO when @known is false.
 */
static inline ssize_t tvk_psu_status_emit(char *buf, bool known, u8 status,
					  u8 index, bool power_good)
{
	if (!known)
		return -EIO;
	if (power_good)
		return sysfs_emit(buf, "%d\n", !!(status & BIT(index + 2)));
	return sysfs_emit(buf, "%d\n", !(status & BIT(index)));
}

#endif
