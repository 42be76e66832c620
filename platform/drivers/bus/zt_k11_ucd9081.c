// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k11: rail voltages of a UCD9081 power sequencer on a hwmon device.
 * The ADC reference is read once at probe from the configuration word in
 * the chip's flash, through its address and data windows; the flash is
 * locked again and the address window put back whatever fails.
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

// Reads the seven rail voltages of the sequencer and offers them as hwmon files. Probe first
// derives the ADC reference in millivolts and stores it in the per-client data, then registers the
// hwmon device, so a voltage file needs just one word read and a multiplication. The flash window
// sequence and the rail reads share one mutex, because both talk to the same chip. The two module
// parameters switch the verbose and error messages at run time.
static int g_zt_k11_debug;
module_param(g_zt_k11_debug, int, 0644);
MODULE_PARM_DESC(g_zt_k11_debug, "the debug info switch");
static int g_zt_k11_error;
module_param(g_zt_k11_error, int, 0644);
MODULE_PARM_DESC(g_zt_k11_error, "the error info switch");

#define UCD_VERBOSE(fmt, ...)						\
	ZT_LOG(g_zt_k11_debug, KERN_INFO, "ZT_K11", "VER", "\n", fmt,	\
	       ##__VA_ARGS__)
#define UCD_ERROR(fmt, ...)						\
	ZT_LOG(g_zt_k11_error, KERN_ERR, "ZT_K11", "ERR", "\n", fmt,	\
	       ##__VA_ARGS__)

#define UCD9081_FLASHLOCK 0x2e
#define UCD9081_UNLOCK 2
#define UCD9081_LOCK 0
#define UCD9081_WADDR 0x30
#define UCD9081_WDATA 0x32
#define UCD9081_VREF_WORD 0xe186
#define UCD9081_VREF_SEL GENMASK(15, 13)

// Every register access below is given this policy, so a failing chip can hold update_lock for the
// whole run of tries.
static const struct hwc_retry ucd_retry = { .tries = 10, .sleep_us = 10000 };

struct ucd9081_data {
	struct i2c_client *client;
	struct device *hwmon_dev;
	struct mutex update_lock;	/* flash window sequence, rail reads */
	// In millivolts, either 2500 or 3300. It is written once in probe and only read afterwards.
	u32 vref;
};

/* Steps 5 and 6 of the reference read: lock the flash, put WADDR back. */
static int ucd9081_relock(struct i2c_client *client, u16 waddr)
{
	int ret, ret2;

	// Both writes are attempted even if the first fails, so a lock error does not leave WADDR
	// pointing at the configuration word. The first error wins in the return value.
	ret = hwc_write_byte(client, &ucd_retry, UCD9081_FLASHLOCK,
			     UCD9081_LOCK);
	if (ret)
		UCD_ERROR("ucd9081 flash lock failed\n");
	ret2 = hwc_write_word(client, &ucd_retry, UCD9081_WADDR, waddr);
	if (ret2)
		UCD_ERROR("recover ucd9081 waddr failed\n");
	return ret ? ret : ret2;
}

static int ucd9081_get_vref(struct ucd9081_data *data)
{
	struct i2c_client *client = data->client;
	int waddr, sel, ret;

	// The old address is saved before anything is changed, so a failure here can return with
	// nothing to undo.
	waddr = hwc_read_word(client, &ucd_retry, UCD9081_WADDR);
	if (waddr < 0)
		return waddr;
	ret = hwc_write_byte(client, &ucd_retry, UCD9081_FLASHLOCK,
			     UCD9081_UNLOCK);
	if (ret) {
		UCD_ERROR("ucd9081 unlock failed\n");
		return ret;
	}
	ret = hwc_write_word(client, &ucd_retry, UCD9081_WADDR,
			     UCD9081_VREF_WORD);
	if (ret) {
		UCD_ERROR("write ucd9081 waddr failed\n");
		// The result of the relock is dropped on purpose of the return value: the caller gets the
		// error of the write that failed first.
		ucd9081_relock(client, waddr);
		return ret;
	}
	sel = hwc_read_word(client, &ucd_retry, UCD9081_WDATA);
	// The flash is locked and WADDR restored before sel is checked, so a failed data read takes
	// the same cleanup path. The read error then takes precedence over a relock error.
	ret = ucd9081_relock(client, waddr);
	if (sel < 0)
		return sel;
	if (ret)
		return ret;
	// One set bit among 15 to 13 is enough for 2500: 0x2000 gives 2500, while 0x1fff gives 3300.
	data->vref = sel & UCD9081_VREF_SEL ? 2500 : 3300;
	UCD_VERBOSE("vref selection 0x%04x, vref %u\n", sel, data->vref);
	return 0;
}

// Scales one raw count by the reference. With a bus word of 0x0002 the swap gives 0x0200, or 512,
// and at a reference of 2500 the result is 512 * 2500 / 1024 = 1250 mV. The division truncates, so
// the full count of 1023 at 3300 reads 3296.
static ssize_t ucd9081_voltage_show(struct device *dev,
				    struct device_attribute *da, char *buf)
{
	struct ucd9081_data *data = dev_get_drvdata(dev);
	// Rail registers are two bytes apart: index 0 (in1) is register 0x00 and index 6 (in7) is
	// 0x0c.
	u8 reg = to_sensor_dev_attr(da)->index * 2;
	long mv;
	int ret;

	mutex_lock(&data->update_lock);
	ret = hwc_read_word(data->client, &ucd_retry, reg);
	mutex_unlock(&data->update_lock);
	if (ret < 0) {
		UCD_ERROR("read ucd9081 reg 0x%x failed, ret: %d\n", reg, ret);
		return -EIO;
	}
	/* most significant byte first on the bus, a 10-bit ADC value */
	mv = (long)(swab16(ret) & 0x3ff) * data->vref / 1024;
	return hwc_show_s64(buf, mv);
}

static SENSOR_DEVICE_ATTR(in1_input, 0444, ucd9081_voltage_show, NULL, 0);
static SENSOR_DEVICE_ATTR(in2_input, 0444, ucd9081_voltage_show, NULL, 1);
static SENSOR_DEVICE_ATTR(in3_input, 0444, ucd9081_voltage_show, NULL, 2);
static SENSOR_DEVICE_ATTR(in4_input, 0444, ucd9081_voltage_show, NULL, 3);
static SENSOR_DEVICE_ATTR(in5_input, 0444, ucd9081_voltage_show, NULL, 4);
static SENSOR_DEVICE_ATTR(in6_input, 0444, ucd9081_voltage_show, NULL, 5);
static SENSOR_DEVICE_ATTR(in7_input, 0444, ucd9081_voltage_show, NULL, 6);

static struct attribute *ucd9081_attrs[] = {
	&sensor_dev_attr_in1_input.dev_attr.attr,
	&sensor_dev_attr_in2_input.dev_attr.attr,
	&sensor_dev_attr_in3_input.dev_attr.attr,
	&sensor_dev_attr_in4_input.dev_attr.attr,
	&sensor_dev_attr_in5_input.dev_attr.attr,
	&sensor_dev_attr_in6_input.dev_attr.attr,
	&sensor_dev_attr_in7_input.dev_attr.attr,
	NULL
};
ATTRIBUTE_GROUPS(ucd9081);

static int ucd9081_probe(struct i2c_client *client)
{
	struct ucd9081_data *data;
	int ret;

	data = devm_kzalloc(&client->dev, sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	data->client = client;
	mutex_init(&data->update_lock);
	i2c_set_clientdata(client, data);

	mutex_lock(&data->update_lock);
	ret = ucd9081_get_vref(data);
	mutex_unlock(&data->update_lock);
	if (ret) {
		UCD_ERROR("get ucd9081 vref failed, ret: %d\n", ret);
		return ret;
	}
	// Registration comes last because the files can be read as soon as the device exists, and they
	// need vref. Passing data here makes it the drvdata that ucd9081_voltage_show fetches.
	data->hwmon_dev = hwmon_device_register_with_groups(&client->dev,
							    client->name, data,
							    ucd9081_groups);
	if (IS_ERR(data->hwmon_dev)) {
		ret = PTR_ERR(data->hwmon_dev);
		dev_err(&client->dev, "Failed to register ucd9081 hwmon device, ret: %d\n",
			ret);
		return ret;
	}
	dev_info(&client->dev, "ucd9081 (addr:0x%x, nr:%d) probe success\n",
		 client->addr, client->adapter->nr);
	return 0;
}

static void ucd9081_remove(struct i2c_client *client)
{
	struct ucd9081_data *data = i2c_get_clientdata(client);

	dev_info(&client->dev, "ucd9081 do remove\n");
	// The registration is not device-managed, so it is undone here, before the devm memory that
	// the files use is freed.
	hwmon_device_unregister(data->hwmon_dev);
}

module_hwc_of_i2c_driver(ucd9081_driver, "zt_k11", "ti,zt_k11",
			 ucd9081_probe, ucd9081_remove);

MODULE_DESCRIPTION("ucd9081 Driver");
MODULE_LICENSE("GPL");
