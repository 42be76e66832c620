// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k14: temperatures of a Sensylink CT7318 sensor.  The readings are
 * cached for 15 jiffies; a failed read leaves the cache invalid, so the
 * next read goes to the chip again.
 */
#include <linux/err.h>
#include <linux/hwmon.h>
#include <linux/i2c.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>

// Serves two temperature channels through the hwmon core. A read takes the lock, refreshes all
// channels together if the cache is invalid or too old, and converts the cached raw value to
// millidegrees. Probe builds the channel description inside the per-client data, from the channel
// count of the matched id. Both the memory and the hwmon device are device-managed, so no remove
// function is needed.
#define CT7318_MAX_CHANNELS 4
#define CT7318_CACHE_JIFFIES 15

static int debuglevel;
module_param(debuglevel, int, 0644);
MODULE_PARM_DESC(debuglevel, "1-3 trace at info level, 4 and above at error level");

#define CT7318_DEBUG(fmt, ...)						\
	do {								\
		if (debuglevel >= 4)					\
			pr_err("[DEBUG]:<%s, %d>:" fmt, __func__, __LINE__, \
			       ##__VA_ARGS__);				\
		else if (debuglevel > 0)				\
			pr_info("[DEBUG]:<%s, %d>:" fmt, __func__,	\
				__LINE__, ##__VA_ARGS__);		\
	} while (0)

// The two tables are indexed by channel and must stay the same length: channel 0 uses registers
// 0x00 and 0x15, channel 1 uses 0x01 and 0x10.
static const u8 CT7318_TEMP_MSB[] = { 0x00, 0x01 };
static const u8 CT7318_TEMP_LSB[] = { 0x15, 0x10 };

struct ct7318_data {
	struct i2c_client *client;
	struct mutex update_lock;	/* the cached readings */
	// The spare last element stays zero and ends the list for the hwmon core, as the NULL in
	// info[1] does for the channel types.
	u32 temp_config[CT7318_MAX_CHANNELS + 1];
	struct hwmon_channel_info temp_info;
	const struct hwmon_channel_info *info[2];
	struct hwmon_chip_info chip;
	char valid;
	// Meaningful only while valid is set.
	unsigned long last_updated;
	int channels;
	u8 config;
	// Raw 11-bit two's complement values in steps of 0.125 degrees, not sign-extended;
	// ct7318_reg2data handles the sign.
	s16 temp[CT7318_MAX_CHANNELS];
};

static int ct7318_read_reg(struct i2c_client *client, u8 reg)
{
	int ret = i2c_smbus_read_byte_data(client, reg);

	if (ret >= 0)
		CT7318_DEBUG("reg_data, data=0x%04x\n", ret);
	return ret;
}

/* Refreshes the readings when invalid or stale; caller holds the lock. */
static int ct7318_update_device(struct ct7318_data *data)
{
	int ch, hi, lo;

	// A cache exactly 15 jiffies old is still used, one of 16 is not. time_after keeps the
	// comparison right when jiffies wraps.
	if (data->valid &&
	    !time_after(jiffies, data->last_updated + CT7318_CACHE_JIFFIES))
		return 0;
	// Cleared before the first transfer, so an early return cannot leave a mix of new and old
	// channels marked as valid.
	data->valid = 0;
	for (ch = 0; ch < data->channels && ch < ARRAY_SIZE(CT7318_TEMP_MSB);
	     ch++) {
		hi = ct7318_read_reg(data->client, CT7318_TEMP_MSB[ch]);
		if (hi < 0)
			return hi;
		lo = ct7318_read_reg(data->client, CT7318_TEMP_LSB[ch]);
		if (lo < 0)
			return lo;
		// The high byte supplies bits 10 to 3 and the top three bits of the low byte supply bits 2
		// to 0. With hi 0x19 and lo 0x20 this is 200 | 1 = 201, or 25.125 degrees.
		data->temp[ch] = (hi << 3) | (lo >> 5);
	}
	data->last_updated = jiffies;
	data->valid = 1;
	return 0;
}

static long ct7318_reg2data(s16 raw)
{
	long val;

	// Bit 10 is the sign. For 0x738 the inverted low 11 bits are 0xc7, plus one is 200, so the
	// result is -25000. A positive 201 gives 25125.
	if (raw & 0x400)
		val = -(long)((~raw & 0x7ff) + 1) * 125;
	else
		val = raw * 125;
	CT7318_DEBUG("ct7318 reg2data, val=0x%08x -- %ld\n", raw, val);
	return val;
}

static int ct7318_read(struct device *dev, enum hwmon_sensor_types type,
		       u32 attr, int channel, long *val)
{
	struct ct7318_data *data = dev_get_drvdata(dev);
	int ret;

	if (type != hwmon_temp || attr != hwmon_temp_input)
		return -EOPNOTSUPP;
	// The lock covers the conversion too, so another reader cannot refresh temp between the update
	// and its use.
	mutex_lock(&data->update_lock);
	ret = ct7318_update_device(data);
	if (!ret) {
		CT7318_DEBUG("ct7318, tmp_val=0x%08x -- %d\n",
			     data->temp[channel], data->temp[channel]);
		*val = ct7318_reg2data(data->temp[channel]);
	}
	mutex_unlock(&data->update_lock);
	// Whatever bus error occurred, the reader sees -EIO, and *val is left untouched.
	return ret ? -EIO : 0;
}

static umode_t ct7318_is_visible(const void *data,
				 enum hwmon_sensor_types type, u32 attr,
				 int channel)
{
	if (type == hwmon_temp && attr == hwmon_temp_input)
		return 0444;
	return 0;
}

static const struct hwmon_ops ct7318_ops = {
	.is_visible = ct7318_is_visible,
	.read = ct7318_read,
};

static int ct7318_probe(struct i2c_client *client)
{
	const struct i2c_device_id *id = i2c_client_get_device_id(client);
	struct device *hwmon_dev;
	struct ct7318_data *data;
	int i;

	data = devm_kzalloc(&client->dev, sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	data->client = client;
	mutex_init(&data->update_lock);
	// The count is limited to the register tables, which also keeps temp_config within its bounds.
	data->channels = min_t(int, id->driver_data,
			       ARRAY_SIZE(CT7318_TEMP_MSB));
	for (i = 0; i < data->channels; i++)
		data->temp_config[i] = HWMON_T_INPUT;
	data->temp_info.type = hwmon_temp;
	data->temp_info.config = data->temp_config;
	data->info[0] = &data->temp_info;
	data->chip.ops = &ct7318_ops;
	data->chip.info = data->info;

	// data must be complete by now, since the core may call the read function at once. It was
	// allocated earlier with devm, so it is freed only after the hwmon device is gone.
	hwmon_dev = devm_hwmon_device_register_with_info(&client->dev,
							 client->name, data,
							 &data->chip, NULL);
	return PTR_ERR_OR_ZERO(hwmon_dev);
}

static const struct i2c_device_id ct7318_id[] = {
	{ "ct7318", 2 },
	{}
};
MODULE_DEVICE_TABLE(i2c, ct7318_id);

static const struct of_device_id ct7318_of_match[] = {
	{ .compatible = "sensylink,ct7318", .data = (void *)2 },
	{}
};
MODULE_DEVICE_TABLE(of, ct7318_of_match);

static struct i2c_driver ct7318_driver = {
	.class = I2C_CLASS_HWMON,
	.driver = {
		.name = "ct7318",
		.of_match_table = of_match_ptr(ct7318_of_match),
	},
	.probe_new = ct7318_probe,
	.id_table = ct7318_id,
};
module_i2c_driver(ct7318_driver);

MODULE_DESCRIPTION("Sensylink CT7318 temperature sensor driver");
MODULE_LICENSE("GPL");
