// SPDX-License-Identifier: GPL-2.0
/*
 * tvk03: fan controller of the Trevak KP3250-32D.  Presence, direction,
 * rotor speeds and faults of six fans come from a cache of fifteen
 * registers refreshed at most every 375 jiffies; the duty cycle is set as
 * one of sixteen codes.
 */
#include <linux/hwmon.h>
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/jiffies.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>

#include "tvk_hwmon.h"

#define FAN_NUM 6
#define FAN_REFRESH 375	/* jiffies */
#define FAN_RPM_STEP 200
#define FAN_DUTY_REG 0x11
#define FAN_DUTY_PRE_REG 0x33

/* cached registers, in this order */
static const u8 fan_reg[] = {
	0x0f,					/* presence */
	0x10,					/* direction */
	0x11,					/* duty code */
	0x12, 0x13, 0x14, 0x15, 0x16, 0x17,	/* front rotors */
	0x22, 0x23, 0x24, 0x25, 0x26, 0x27,	/* rear rotors */
};

enum { REG_PRESENT, REG_DIRECTION, REG_DUTY, REG_FRONT, REG_REAR = 9 };

struct kp3250_32d_fan_data {
	struct tvk_hwmon hw;	/* first; its lock guards the cache, its refresh and the stores */
	char valid;
	unsigned long last_updated;
	u8 reg_val[ARRAY_SIZE(fan_reg)];
	struct attribute_group group;
};

/* percentage shown for each duty code */
static const u8 fan_duty_pct[16] = {
	0, 31, 31, 31, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100
};

static const struct hwc_retry fan_once = { .tries = 1 };

/* lowest code whose percentage is at least @pct; 1-31 all give code 4 */
static u8 fan_pct_to_code(unsigned int pct)
{
	u8 code;

	if (!pct)
		return 0;
	for (code = 4; code < 15; code++)
		if (pct <= fan_duty_pct[code])
			break;
	return code;
}

/* Refreshes the cache when it is stale; 0, or the first read error. */
static int fan_update(struct i2c_client *client,
		      struct kp3250_32d_fan_data *data)
{
	unsigned int i;
	int ret;

	if (data->valid &&
	    !time_after(jiffies, data->last_updated + FAN_REFRESH))
		return 0;
	for (i = 0; i < ARRAY_SIZE(fan_reg); i++) {
		ret = hwc_read_byte(client, &fan_once, fan_reg[i]);
		if (ret < 0) {
			data->valid = 0;
			dev_dbg(&client->dev, "reg %d, err %d\n", fan_reg[i],
				ret);
			return ret;
		}
		data->reg_val[i] = ret;
	}
	data->valid = 1;
	data->last_updated = jiffies;
	return 0;
}

enum fan_kind {
	FAN_PRESENT, FAN_DIRECTION, FAN_FRONT, FAN_REAR, FAN_FAULT, FAN_DUTY
};

#define FAN_INDEX(kind, fan) ((kind) << 4 | (fan))

static ssize_t fan_show(struct device *dev, struct device_attribute *da,
			char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	struct kp3250_32d_fan_data *data = i2c_get_clientdata(client);
	int index = to_sensor_dev_attr(da)->index;
	unsigned int fan = index & 0xf, kind = index >> 4;
	const u8 *r = data->reg_val;
	ssize_t ret;

	mutex_lock(&data->hw.update_lock);
	ret = fan_update(client, data);
	if (ret)
		goto exit;
	switch (kind) {
	case FAN_PRESENT:
		ret = sysfs_emit(buf, "%d\n", !(r[REG_PRESENT] & BIT(fan)));
		break;
	case FAN_DIRECTION:
		ret = sysfs_emit(buf, "%d\n", !!(r[REG_DIRECTION] & BIT(fan)));
		break;
	case FAN_FRONT:
		ret = sysfs_emit(buf, "%u\n", r[REG_FRONT + fan] * FAN_RPM_STEP);
		break;
	case FAN_REAR:
		ret = sysfs_emit(buf, "%u\n", r[REG_REAR + fan] * FAN_RPM_STEP);
		break;
	case FAN_FAULT:
		ret = sysfs_emit(buf, "%d\n",
				 !r[REG_FRONT + fan] || !r[REG_REAR + fan]);
		break;
	default:
		ret = sysfs_emit(buf, "%u\n", fan_duty_pct[r[REG_DUTY] & 0xf]);
		break;
	}
exit:
	mutex_unlock(&data->hw.update_lock);
	return ret;
}

/*
 * Writes 0 to the pre-duty register, then the code, both tried; the first
 * failure is returned.  The cache is dropped so the next show reads what took.
 */
static ssize_t set_duty_cycle(struct device *dev, struct device_attribute *da,
			      const char *buf, size_t count)
{
	struct i2c_client *client = to_i2c_client(dev);
	struct kp3250_32d_fan_data *data = i2c_get_clientdata(client);
	int pct, ret, ret2;

	ret = kstrtoint(buf, 10, &pct);
	if (ret)
		return ret;
	if (pct < 0 || pct > 100)
		return -EINVAL;

	mutex_lock(&data->hw.update_lock);
	ret = hwc_write_byte(client, &fan_once, FAN_DUTY_PRE_REG, 0);
	ret2 = hwc_write_byte(client, &fan_once, FAN_DUTY_REG,
			      fan_pct_to_code(pct));
	data->valid = 0;
	mutex_unlock(&data->hw.update_lock);
	if (!ret)
		ret = ret2;
	return ret < 0 ? ret : count;
}

static SENSOR_DEVICE_ATTR(fan_duty_cycle_percentage, 0644, fan_show,
			  set_duty_cycle, FAN_INDEX(FAN_DUTY, 0));

/* per-fan files: name as a format of the fan number, and what it shows */
static const struct {
	const char *fmt;
	u8 kind;
} fan_files[] = {
	{ "fan%u_present", FAN_PRESENT },
	{ "fan%u_direction", FAN_DIRECTION },
	{ "fan%u_front_speed_rpm", FAN_FRONT },
	{ "fan%u_input", FAN_FRONT },
	{ "fan%u_rear_speed_rpm", FAN_REAR },
	{ "fan1%u_input", FAN_REAR },
	{ "fan%u_fault", FAN_FAULT },
};

#define FAN_NFILES (ARRAY_SIZE(fan_files) * FAN_NUM)

/* The group of the per-fan files and the duty file, device managed. */
static int fan_build_group(struct device *dev,
			   struct kp3250_32d_fan_data *data)
{
	struct sensor_device_attribute *sda;
	struct attribute **list;
	unsigned int f, n, i = 0;

	sda = devm_kcalloc(dev, FAN_NFILES, sizeof(*sda), GFP_KERNEL);
	list = devm_kcalloc(dev, FAN_NFILES + 2, sizeof(*list), GFP_KERNEL);
	if (!sda || !list)
		return -ENOMEM;
	for (n = 0; n < FAN_NUM; n++) {
		for (f = 0; f < ARRAY_SIZE(fan_files); f++, i++) {
			struct device_attribute *da = &sda[i].dev_attr;

			da->attr.name = devm_kasprintf(dev, GFP_KERNEL,
						       fan_files[f].fmt, n + 1);
			if (!da->attr.name)
				return -ENOMEM;
			sysfs_attr_init(&da->attr);
			da->attr.mode = 0444;
			da->show = fan_show;
			sda[i].index = FAN_INDEX(fan_files[f].kind, n);
			list[i] = &da->attr;
		}
	}
	list[i] = &sensor_dev_attr_fan_duty_cycle_percentage.dev_attr.attr;
	data->group.attrs = list;
	return 0;
}

static int kp3250_32d_fan_probe(struct i2c_client *client)
{
	struct kp3250_32d_fan_data *data;
	int ret;

	if (!i2c_check_functionality(client->adapter,
				     I2C_FUNC_SMBUS_BYTE_DATA))
		return -EIO;
	data = tvk_hwmon_alloc(client, sizeof(*data));
	if (!data)
		return -ENOMEM;
	ret = fan_build_group(&client->dev, data);
	if (ret) {
		kfree(data);
		return ret;
	}
	return tvk_hwmon_add(client, &data->group, "kp3250_32d_fan", "fan");
}

static void kp3250_32d_fan_remove(struct i2c_client *client)
{
	struct kp3250_32d_fan_data *data = i2c_get_clientdata(client);

	tvk_hwmon_remove(client, &data->group);
}

static const struct i2c_device_id kp3250_32d_fan_id[] = {
	{ "kp3250_32d_fan", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, kp3250_32d_fan_id);

static const unsigned short normal_i2c[] = { 0x66, I2C_CLIENT_END };

module_hwc_i2c_driver(kp3250_32d_fan_driver, "kp3250_32d_fan",
		      kp3250_32d_fan_probe, kp3250_32d_fan_remove,
		      kp3250_32d_fan_id, normal_i2c);

MODULE_DESCRIPTION("Trevak KP3250-32D fan controller driver");
MODULE_LICENSE("GPL");
