// SPDX-License-Identifier: GPL-2.0
/*
 * tvk04: PSUs of the Trevak KP3250-32D.  Presence and power-good come from
 * the port CPLD's status register through tvk01's export; model name and
 * serial number from the PSU's own device, only while it is present.
 */
#include <linux/delay.h>
#include <linux/hwmon.h>
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/jiffies.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "tvk_hwmon.h"
#include "tvk01.h"

// Serves four read-only sysfs files per PSU from one cached record. All of them are read through
// psu_show, which takes the slot lock, lets psu_update renew the cache once it is more than
// PSU_REFRESH old, and formats one field before unlocking. A refresh reads the CPLD status first,
// because its presence bit decides whether the PSU's own device is asked for the two strings. The
// slot number that selects the status bits comes from the id table through tvk_slot_probe.
#define PSU_CPLD_ADDR 0x60
#define PSU_STATUS_REG 0x03
#define PSU_MODEL_REG 0x20
#define PSU_SERIAL_REG 0x35
#define PSU_BLOCK_LEN 19
#define PSU_TRIES 5
#define PSU_RETRY_MS 10
// A tick count, so the real time depends on HZ: 1.5 s at HZ=250, 3.75 s at HZ=100.
#define PSU_REFRESH 375	/* jiffies */

struct kp3250_32d_psu_data {
	struct tvk_slot psu;	/* first; its lock guards the cache and its refresh */
	char valid;
	unsigned long last_updated;
	u8 status;
	bool status_ok;		/* a status read has worked */
	char model_name[20];
	char serial_number[19];
};

enum { PSU_PRESENT, PSU_POWER_GOOD, PSU_MODEL_NAME, PSU_SERIAL_NUMBER };

// Returns 0 only for a full 19-byte read; otherwise the last try's error, or -EIO if that try came
// back short. With four pauses of at least 10 ms, a silent device keeps the caller, and the slot
// lock it holds, for 40 ms or more.
static int psu_read_block(struct i2c_client *client, u8 cmd, u8 *buf)
{
	int ret = -EIO, i;

	for (i = 0; i < PSU_TRIES; i++) {
		if (i)
			usleep_range(PSU_RETRY_MS * USEC_PER_MSEC,
				     (PSU_RETRY_MS + 1) * USEC_PER_MSEC);
		ret = i2c_smbus_read_i2c_block_data(client, cmd, PSU_BLOCK_LEN,
						    buf);
		if (ret == PSU_BLOCK_LEN)
			return 0;
	}
	return ret < 0 ? ret : -EIO;
}

// Presence is active low: status 0x06 has bit 0 low, so slot 0 is present, and bit 1 high, so slot
// 1 is absent.
static bool psu_present(const struct kp3250_32d_psu_data *data)
{
	return !(data->status & BIT(data->psu.index));
}

static void psu_update(struct i2c_client *client,
		       struct kp3250_32d_psu_data *data)
{
	u8 buf[PSU_BLOCK_LEN];
	int ret;

	if (data->valid &&
	    !time_after(jiffies, data->last_updated + PSU_REFRESH))
		return;

	ret = kp3250_32d_cpld_read(PSU_CPLD_ADDR, PSU_STATUS_REG);
	// A failed read leaves status and status_ok alone, so after one success the old bits go on
	// deciding presence.
	if (ret < 0) {
		dev_dbg(&client->dev, "cpld reg 0x60 err %d\n", ret);
	} else {
		data->status = ret;
		data->status_ok = true;
	}

	// Cleared on each refresh so that a removed or unreadable PSU shows empty strings, not old
	// ones; the zeros also terminate the copies below.
	memset(data->model_name, 0, sizeof(data->model_name));
	memset(data->serial_number, 0, sizeof(data->serial_number));
	/* an unread status says nothing of the PSU: leave its device alone */
	if (data->status_ok && psu_present(data)) {
		if (psu_read_block(client, PSU_MODEL_REG, buf) == 0)
			memcpy(data->model_name, buf, PSU_BLOCK_LEN);
		else
			dev_info(&client->dev,
				 "unable to read model name from (0x%x)\n",
				 client->addr);
		// serial_number has 19 bytes, so only 18 of those read are kept and the last stays NUL.
		if (psu_read_block(client, PSU_SERIAL_REG, buf) == 0)
			memcpy(data->serial_number, buf, PSU_BLOCK_LEN - 1);
	}
	// Set after failed reads too, so they are not repeated before the next interval.
	data->valid = 1;
	data->last_updated = jiffies;
}

static ssize_t psu_show(struct device *dev, struct device_attribute *da,
			char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	struct kp3250_32d_psu_data *data = i2c_get_clientdata(client);
	int attr = to_sensor_dev_attr(da)->index;
	ssize_t ret;

	mutex_lock(&data->psu.hw.update_lock);
	psu_update(client, data);
	if (attr == PSU_MODEL_NAME)
		ret = sysfs_emit(buf, "%s\n", data->model_name);
	else if (attr == PSU_SERIAL_NUMBER)
		ret = sysfs_emit(buf, "%s\n", data->serial_number);
	else
		ret = tvk_psu_status_emit(buf, data->status_ok, data->status,
					  data->psu.index,
					  attr == PSU_POWER_GOOD);
	mutex_unlock(&data->psu.hw.update_lock);
	return ret;
}

static SENSOR_DEVICE_ATTR(psu_present, 0444, psu_show, NULL, PSU_PRESENT);
static SENSOR_DEVICE_ATTR(psu_power_good, 0444, psu_show, NULL,
			  PSU_POWER_GOOD);
static SENSOR_DEVICE_ATTR(psu_model_name, 0444, psu_show, NULL,
			  PSU_MODEL_NAME);
static SENSOR_DEVICE_ATTR(psu_serial_number, 0444, psu_show, NULL,
			  PSU_SERIAL_NUMBER);

static struct attribute *kp3250_32d_psu_attributes[] = {
	&sensor_dev_attr_psu_present.dev_attr.attr,
	&sensor_dev_attr_psu_power_good.dev_attr.attr,
	&sensor_dev_attr_psu_model_name.dev_attr.attr,
	&sensor_dev_attr_psu_serial_number.dev_attr.attr,
	NULL
};

static const struct attribute_group kp3250_32d_psu_group = {
	.attrs = kp3250_32d_psu_attributes,
};

static const struct i2c_device_id kp3250_32d_psu_id[] = {
	{ "kp3250_32d_psu1", 0 },
	{ "kp3250_32d_psu2", 1 },
	{}
};
MODULE_DEVICE_TABLE(i2c, kp3250_32d_psu_id);

static const unsigned short normal_i2c[] = { 0x50, 0x51, I2C_CLIENT_END };

module_tvk_slot_driver(kp3250_32d_psu, "kp3250_32d_psu", kp3250_32d_psu_data,
		       I2C_FUNC_SMBUS_I2C_BLOCK, kp3250_32d_psu_group,
		       kp3250_32d_psu_id, normal_i2c, "psu");

MODULE_DESCRIPTION("Trevak KP3250-32D PSU driver");
MODULE_LICENSE("GPL");
