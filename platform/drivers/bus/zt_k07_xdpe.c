// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k07: XDPE132G5C voltage regulator on its own paged register map.
 * Power telemetry on a hwmon device, the ASIC core rail's adaptive output
 * voltage and its limits on the client.  Every page switch is undone
 * before the lock is released, whatever failed in between.
 */
#include <linux/err.h>
#include <linux/hwmon.h>
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>

#include "hwmon_client.h"
#include "zt_log.h"

// Reports the power of two rails and their sum, and reads or sets one output voltage within
// software limits. The power files belong to the hwmon device and find xdpe_data as its driver
// data, while the avs files belong to the I2C client and find it as client data. Register access
// runs under update_lock in a fixed order: save the page, select another, transfer, restore,
// unlock. The voltage paths also read the precision from the chip on each call, since it is needed
// to convert between microvolts and the command word.
static int g_zt_xdpe_debug;
module_param(g_zt_xdpe_debug, int, 0644);
MODULE_PARM_DESC(g_zt_xdpe_debug, "the debug info switch");
static int g_zt_xdpe_error;
module_param(g_zt_xdpe_error, int, 0644);
MODULE_PARM_DESC(g_zt_xdpe_error, "the error info switch");

#define XDPE_VERBOSE(fmt, ...)						\
	ZT_LOG(g_zt_xdpe_debug, KERN_INFO, "ZT_XDPE", "VER", "\n", fmt,	\
	       ##__VA_ARGS__)
#define XDPE_ERROR(fmt, ...)						\
	ZT_LOG(g_zt_xdpe_error, KERN_ERR, "ZT_XDPE", "ERR", "\n", fmt,	\
	       ##__VA_ARGS__)

#define XDPE_PAGE_REG 0xff
#define XDPE_AVS_PAGE 6
#define XDPE_VOUT_MODE_REG 0x40
#define XDPE_VOUT_CMD_REG 0x42
/* sensor index: (page << 8) | register, a second pair above bit 16 */
#define XDPE_SENSOR(page, reg) (((page) << 8) | (reg))
// This is 0x072c, page 7 and register 0x2c; the next one is 0x0b2c. Neither is zero, which lets
// xdpe_power_show take a zero upper half as no second rail.
#define XDPE_POWER1 XDPE_SENSOR(0x07, 0x2c)
#define XDPE_POWER2 XDPE_SENSOR(0x0b, 0x2c)

// One retry policy for the page save and the register accesses. It applies while update_lock is
// held, so raising it makes other readers wait longer when the chip does not answer.
static const struct hwc_retry xdpe_retry = { .tries = 10, .sleep_us = 10000 };

struct xdpe_data {
	struct i2c_client *client;
	struct device *hwmon_dev;
	struct mutex update_lock;	/* page save, select, access, restore */
	// Limits for avs_vout in microvolts, kept in memory and not in the chip. The maximum starts at
	// 0xffff * 1000000 / 256, which is 255996093 with a 64-bit long.
	long vout_max;
	long vout_min;
};

// Needs a pg already filled by hwc_page_save, otherwise there is no old page to go back to.
static int xdpe_select(struct hwc_page *pg, u8 page)
{
	int ret = hwc_page_select(pg, page);

	if (ret)
		XDPE_ERROR("set xdpe page%u failed, ret: %d\n", page, ret);
	return ret;
}

/* Reads one LINEAR11 power word, in microwatts.  Caller holds the lock. */
static int xdpe_read_sensor(struct xdpe_data *data, struct hwc_page *pg,
			    u16 sensor, long *value)
{
	// 0x072c splits into page 0x07 and register 0x2c.
	u8 page = sensor >> 8, reg = sensor & 0xff;
	int ret;

	ret = xdpe_select(pg, page);
	if (ret)
		return ret;
	// The word comes back as a non-negative int, so a negative value can only be an error. In
	// LINEAR11 the top five bits are a signed exponent and the rest a signed mantissa: 0xf064 is
	// 100 * 2^-2, or 25 W, stored as 25000000.
	ret = hwc_read_word(data->client, &xdpe_retry, reg);
	if (ret < 0) {
		XDPE_ERROR("read xdpe page%u reg: 0x%x failed, ret: %d\n", page,
			   reg, ret);
		return ret;
	}
	*value = pmbus_linear11_shift(ret, 1000000);
	return 0;
}

static ssize_t xdpe_power_show(struct device *dev,
			       struct device_attribute *da, char *buf)
{
	struct xdpe_data *data = dev_get_drvdata(dev);
	static const char *const half[] = { "high", "low" };
	u32 index = to_sensor_dev_attr(da)->index;
	// Upper half first. Index 0x0b2c072c gives { 0x0b2c, 0x072c } and both are added; index 0x072c
	// gives { 0, 0x072c } and the loop starts at the second entry.
	u16 regs[] = { index >> 16, index & 0xffff };
	struct hwc_page pg;
	long total = 0, v;
	int ret, i;

	mutex_lock(&data->update_lock);
	ret = hwc_page_save(&pg, data->client, &xdpe_retry, XDPE_PAGE_REG);
	if (ret) {
		XDPE_ERROR("read xdpe origin page failed, ret: %d\n", ret);
		// No page was saved, so the restore has to be skipped.
		goto unlock;
	}
	/* the high half names a second rail, or none */
	for (i = regs[0] ? 0 : 1; i < ARRAY_SIZE(regs); i++) {
		ret = xdpe_read_sensor(data, &pg, regs[i], &v);
		if (ret) {
			XDPE_ERROR("read xdpe sensor %s sensor page%u reg: 0x%x failed, ret: %d\n",
				   half[i], regs[i] >> 8, regs[i] & 0xff, ret);
			// One failed rail fails the whole read; a partial sum is never shown.
			goto restore;
		}
		total += v;
	}
restore:
	// Reached after success too. Its outcome is not taken, so ret still tells how the reads went.
	hwc_page_restore(&pg);
unlock:
	mutex_unlock(&data->update_lock);
	if (ret)
		return ret;
	XDPE_VERBOSE("power 0x%x: %ld\n", index, total);
	return hwc_show_s64(buf, total);
}

/* Selects the AVS page and reads its precision.  Caller holds the lock. */
static int xdpe_avs_precision(struct xdpe_data *data, struct hwc_page *pg)
{
	int ret;

	ret = hwc_page_select(pg, XDPE_AVS_PAGE);
	if (ret) {
		XDPE_ERROR("set xdpe avs vout page%u failed, ret: %d\n",
			   XDPE_AVS_PAGE, ret);
		return ret;
	}
	ret = hwc_read_byte(data->client, &xdpe_retry, XDPE_VOUT_MODE_REG);
	if (ret < 0) {
		XDPE_ERROR("read xdpe vout mode reg: 0x%x failed, ret: %d\n",
			   XDPE_VOUT_MODE_REG, ret);
		return ret;
	}
	// The precision is the number of command steps per volt, for example 256. A negative one means
	// the mode byte gives no usable scale, and without it no voltage can be converted.
	if (pmbus_vout_precision(ret) < 0) {
		XDPE_ERROR("invalid vout mode: 0x%x\n", ret);
		XDPE_ERROR("get xdpe avs vout precision failed, ret: %d\n",
			   -EINVAL);
		return -EINVAL;
	}
	return pmbus_vout_precision(ret);
}

/*
 * Saves the page, selects the AVS page and reads its precision; on failure
 * the page is already back.  Caller holds the lock.
 */
static int xdpe_avs_enter(struct xdpe_data *data, struct hwc_page *pg)
{
	int ret;

	ret = hwc_page_save(pg, data->client, &xdpe_retry, XDPE_PAGE_REG);
	if (ret) {
		XDPE_ERROR("read xdpe origin page failed, ret: %d\n", ret);
		return ret;
	}
	ret = xdpe_avs_precision(data, pg);
	// The page may have changed by now, so it is put back here. After a negative result the caller
	// must not restore again.
	if (ret < 0)
		hwc_page_restore(pg);
	return ret;
}

static ssize_t avs_vout_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	struct xdpe_data *data = i2c_get_clientdata(to_i2c_client(dev));
	struct hwc_page pg;
	int precision, ret;

	mutex_lock(&data->update_lock);
	precision = xdpe_avs_enter(data, &pg);
	if (precision < 0) {
		ret = precision;
		// Skips the restore, which xdpe_avs_enter has already done where one was due.
		goto unlock;
	}
	ret = hwc_read_word(data->client, &xdpe_retry, XDPE_VOUT_CMD_REG);
	if (ret < 0)
		XDPE_ERROR("read xdpe vout command reg: 0x%x failed, ret: %d\n",
			   XDPE_VOUT_CMD_REG, ret);
	// Runs after a failed read as well; ret holds either the word or the error until the lock is
	// released.
	hwc_page_restore(&pg);
unlock:
	mutex_unlock(&data->update_lock);
	if (ret < 0)
		return ret;
	// Uses local values alone, so it can follow the unlock. Word 0xc0 at 256 steps per volt is 192
	// / 256 V, shown as 750000.
	return hwc_show_s64(buf, pmbus_vout_uv(ret, precision));
}

static ssize_t avs_vout_store(struct device *dev, struct device_attribute *da,
			      const char *buf, size_t count)
{
	struct xdpe_data *data = i2c_get_clientdata(to_i2c_client(dev));
	struct hwc_page pg;
	int precision, ret;
	long vout;
	u16 cmd;

	// Microvolts; base 0 accepts decimal as well as 0x input.
	if (kstrtol(buf, 0, &vout)) {
		XDPE_ERROR("invalid value: %s\n", buf);
		return -EINVAL;
	}
	if (vout <= 0) {
		XDPE_ERROR("invalid value: %ld\n", vout);
		return -EINVAL;
	}
	// Both limits are inclusive. The test comes before the lock, so a refused value causes no bus
	// traffic.
	if (vout < data->vout_min || vout > data->vout_max) {
		XDPE_ERROR("vout value: %ld, out of range [%ld, %ld]\n", vout,
			   data->vout_min, data->vout_max);
		return -EINVAL;
	}

	mutex_lock(&data->update_lock);
	precision = xdpe_avs_enter(data, &pg);
	if (precision < 0) {
		ret = precision;
		goto unlock;
	}
	// 750000 microvolts at 256 steps per volt become command 192, or 0xc0. On failure nothing is
	// written, yet the page still has to go back.
	ret = pmbus_vout_cmd(vout, precision, &cmd);
	if (ret) {
		XDPE_ERROR("invalid value, vout %ld, vout_precision: %d, vout_cmd_set: 0x%llx\n",
			   vout, precision, div_s64((s64)precision * vout, 1000000));
		goto restore;
	}
	ret = hwc_write_word(data->client, &xdpe_retry, XDPE_VOUT_CMD_REG, cmd);
	if (ret) {
		XDPE_ERROR("set xdpe vout cmd reg: 0x%x,  value: 0x%x failed, ret: %d\n",
			   XDPE_VOUT_CMD_REG, cmd, ret);
		goto restore;
	}
	// The command is read back so that a write the bus accepted but the chip did not keep is
	// reported as -EIO.
	ret = hwc_read_word(data->client, &xdpe_retry, XDPE_VOUT_CMD_REG);
	if (ret < 0) {
		XDPE_ERROR("read xdpe vout command reg: 0x%x failed, ret: %d\n",
			   XDPE_VOUT_CMD_REG, ret);
	} else if (ret != cmd) {
		XDPE_ERROR("vout cmd value check error, vout cmd read: 0x%x, vout cmd set: 0x%x\n",
			   ret, cmd);
		ret = -EIO;
	} else {
		// ret holds the word just read and must be cleared, or the return below would give that
		// word instead of count.
		ret = 0;
	}
restore:
	hwc_page_restore(&pg);
unlock:
	mutex_unlock(&data->update_lock);
	return ret ? ret : count;
}

static ssize_t avs_vout_limit_show(struct device *dev,
				   struct device_attribute *da, char *buf)
{
	struct xdpe_data *data = i2c_get_clientdata(to_i2c_client(dev));
	// The attribute index tells the two files apart: 1 is the maximum, 0 the minimum.
	bool max = to_sensor_dev_attr(da)->index;

	return hwc_show_s64(buf, max ? data->vout_max : data->vout_min);
}

static ssize_t avs_vout_limit_store(struct device *dev,
				    struct device_attribute *da,
				    const char *buf, size_t count)
{
	struct xdpe_data *data = i2c_get_clientdata(to_i2c_client(dev));
	bool max = to_sensor_dev_attr(da)->index;
	long v;

	// Base 10, so 0x input is refused here, unlike in avs_vout. A new limit leaves the present
	// output voltage alone and counts from the next avs_vout write on.
	if (kstrtol(buf, 10, &v)) {
		XDPE_ERROR("invalid value: %s\n", buf);
		return -EINVAL;
	}
	if (max)
		data->vout_max = v;
	else
		data->vout_min = v;
	return count;
}

static SENSOR_DEVICE_ATTR(power1_input, 0444, xdpe_power_show, NULL,
			  XDPE_POWER1);
static SENSOR_DEVICE_ATTR(power2_input, 0444, xdpe_power_show, NULL,
			  XDPE_POWER2);
// The index is 0x0b2c072c, so this file shows the sum of the other two rails.
static SENSOR_DEVICE_ATTR(power3_input, 0444, xdpe_power_show, NULL,
			  XDPE_POWER2 << 16 | XDPE_POWER1);

static struct attribute *xdpe_power_attrs[] = {
	&sensor_dev_attr_power1_input.dev_attr.attr,
	&sensor_dev_attr_power2_input.dev_attr.attr,
	&sensor_dev_attr_power3_input.dev_attr.attr,
	NULL
};
// Generates xdpe_power_groups, which probe passes to the hwmon registration.
ATTRIBUTE_GROUPS(xdpe_power);

static SENSOR_DEVICE_ATTR(avs_vout, 0644, avs_vout_show, avs_vout_store, 0);
static SENSOR_DEVICE_ATTR(avs_vout_max, 0644, avs_vout_limit_show,
			  avs_vout_limit_store, 1);
static SENSOR_DEVICE_ATTR(avs_vout_min, 0644, avs_vout_limit_show,
			  avs_vout_limit_store, 0);

static struct attribute *xdpe132g5c_sysfs_attrs[] = {
	&sensor_dev_attr_avs_vout.dev_attr.attr,
	&sensor_dev_attr_avs_vout_max.dev_attr.attr,
	&sensor_dev_attr_avs_vout_min.dev_attr.attr,
	NULL
};

static const struct attribute_group xdpe132g5c_sysfs_attrs_group = {
	.attrs = xdpe132g5c_sysfs_attrs,
};

static int xdpe132g5c_probe(struct i2c_client *client)
{
	struct xdpe_data *data;
	int ret;

	data = devm_kzalloc(&client->dev, sizeof(*data), GFP_KERNEL);
	if (!data) {
		dev_err(&client->dev, "devm_kzalloc failed.\n");
		return -ENOMEM;
	}
	data->client = client;
	mutex_init(&data->update_lock);
	// Must precede the creation of the files, whose handlers fetch data through the client.
	i2c_set_clientdata(client, data);

	ret = sysfs_create_group(&client->dev.kobj,
				 &xdpe132g5c_sysfs_attrs_group);
	if (ret) {
		dev_err(&client->dev, "Create xdpe132g5c sysfs failed, ret: %d\n",
			ret);
		return ret;
	}
	// data becomes the driver data of the new device, where xdpe_power_show looks for it. The
	// registration is not device-managed, so remove has to undo it.
	data->hwmon_dev = hwmon_device_register_with_groups(&client->dev,
							    client->name, data,
							    xdpe_power_groups);
	if (IS_ERR(data->hwmon_dev)) {
		ret = PTR_ERR(data->hwmon_dev);
		// A failed probe gets no remove call, so the group made above is taken down here.
		sysfs_remove_group(&client->dev.kobj,
				   &xdpe132g5c_sysfs_attrs_group);
		dev_err(&client->dev, "Failed to register xdpe hwmon device, ret: %d\n",
			ret);
		return ret;
	}
	/* the largest command at the coarsest precision */
	data->vout_max = 0xffffL * 1000000 / 256;
	// Zero adds nothing to the check in avs_vout_store, which already refuses values of zero or
	// less.
	data->vout_min = 0;
	dev_info(&client->dev, "xdpe132g5c probe success\n");
	return 0;
}

static void xdpe132g5c_remove(struct i2c_client *client)
{
	struct xdpe_data *data = i2c_get_clientdata(client);

	// Both calls wait for running file handlers, and data is freed only after remove returns, so
	// no handler is left using it.
	hwmon_device_unregister(data->hwmon_dev);
	sysfs_remove_group(&client->dev.kobj, &xdpe132g5c_sysfs_attrs_group);
}

module_hwc_of_i2c_driver(xdpe132g5c_driver, "zt_k07", "infineon,zt_k07",
			 xdpe132g5c_probe, xdpe132g5c_remove);

MODULE_DESCRIPTION("I2C driver for Infineon XDPE132 family");
MODULE_LICENSE("GPL");
