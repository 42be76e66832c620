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

	ret = hwc_register_told(client, group, name, kind, false,
				&hw->hwmon_dev);
	if (ret)
		kfree(hw);
	return ret;
}

static inline void tvk_hwmon_remove(struct i2c_client *client,
				    const struct attribute_group *group)
{
	struct tvk_hwmon *hw = i2c_get_clientdata(client);

	hwc_unregister(client, group, hw->hwmon_dev);
	kfree(hw);
}

/* First member of the record of a PSU client or a value holder. */
struct tvk_slot {
	struct tvk_hwmon hw;
	u8 index;		/* the unit's slot, from the client's id */
};

/*
 * Probe of a client with a slot: with @func non-zero the adapter must
 * offer it (-EIO otherwise); a zeroed record of @size bytes holding the
 * slot of the client's id, then tvk_hwmon_add of @group as @name, @kind.
 */
static inline int tvk_slot_probe(struct i2c_client *client, size_t size,
				 u32 func, const struct attribute_group *group,
				 const char *name, const char *kind)
{
	const struct i2c_device_id *id = i2c_client_get_device_id(client);
	struct tvk_slot *slot;

	if (func && !i2c_check_functionality(client->adapter, func))
		return -EIO;
	slot = tvk_hwmon_alloc(client, size);
	if (!slot)
		return -ENOMEM;
	slot->index = id->driver_data;
	return tvk_hwmon_add(client, group, name, kind);
}

/*
 * Probe, remove and I2C driver of a client module with a slot, named
 * @_name (its driver and hwmon device): tvk_slot_probe of a struct @_type
 * record with adapter functions @_func, the files of @_group and @_kind.
 */
#define module_tvk_slot_driver(_pfx, _name, _type, _func, _group, _ids,	\
			       _addrs, _kind)				\
static int _pfx##_probe(struct i2c_client *client)			\
{									\
	return tvk_slot_probe(client, sizeof(struct _type), _func,	\
			      &(_group), _name, _kind);			\
}									\
static void _pfx##_remove(struct i2c_client *client)			\
{									\
	tvk_hwmon_remove(client, &(_group));				\
}									\
module_hwc_i2c_driver(_pfx##_driver, _name, _pfx##_probe,		\
		      _pfx##_remove, _ids, _addrs)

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
