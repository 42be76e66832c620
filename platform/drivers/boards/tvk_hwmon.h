/* SPDX-License-Identifier: GPL-2.0 */
/* Probe tail shared by maker B's hardware-monitoring clients. */
#ifndef TVK_HWMON_H
#define TVK_HWMON_H

#include "hwmon_client.h"

/*
 * Logs the chip, publishes @group and a hwmon device named @name and logs
 * "<hwmon>: <kind> '<client>'"; on failure nothing stays.
 */
static inline int tvk_hwmon_add(struct i2c_client *client,
				const struct attribute_group *group,
				const char *name, const char *kind,
				struct device **hwmon_dev)
{
	int ret;

	dev_info(&client->dev, "chip found\n");
	ret = hwc_register(client, group, name, hwmon_dev);
	if (ret)
		return ret;
	dev_info(&client->dev, "%s: %s '%s'\n", dev_name(*hwmon_dev), kind,
		 client->name);
	return 0;
}

#endif
