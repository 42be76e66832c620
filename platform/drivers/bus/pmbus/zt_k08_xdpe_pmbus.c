// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k08: XDPE132G5C voltage regulator as a client of the kernel's PMBus
 * core, with the adaptive output voltage of its two rails: raw VOUT_COMMAND
 * words on the client, microvolts on the hwmon device.
 */
#include <linux/delay.h>
#include <linux/err.h>
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/of.h>
#include <linux/slab.h>

#include "hwmon_client.h"
#include "zt_log.h"
#include "zt_pmbus.h"

// Registers a two-page regulator with the PMBus core and adds two views of each page's output
// voltage setting. The avsN_vout files sit on the hwmon device and convert between microvolts and
// the chip's word, using the precision read from VOUT_MODE at each access. The avsN_vout_command
// files sit on the I2C client and pass the word through unconverted. Probe hands the core a
// private copy of the description; the core calls xdpe132g5c_identify on it to wait for the chip
// and check its voltage format before the files appear.
static int g_zt_xdpe132g5_pmbus_debug;
module_param(g_zt_xdpe132g5_pmbus_debug, int, 0644);
MODULE_PARM_DESC(g_zt_xdpe132g5_pmbus_debug, "the debug info switch");
// Both switches start at 0 and, with mode 0644, can be changed by root while the module is loaded.
static int g_zt_xdpe132g5_pmbus_error;
module_param(g_zt_xdpe132g5_pmbus_error, int, 0644);
MODULE_PARM_DESC(g_zt_xdpe132g5_pmbus_error, "the error info switch");

#define XDPE_PMBUS_VERBOSE(fmt, ...)					\
	ZT_LOG(g_zt_xdpe132g5_pmbus_debug, KERN_INFO,			\
	       "ZT_XDPE132G5_PMBUS", "INFO", "\n", fmt, ##__VA_ARGS__)
#define XDPE_PMBUS_ERROR(fmt, ...)					\
	ZT_LOG(g_zt_xdpe132g5_pmbus_error, KERN_ERR,			\
	       "ZT_XDPE132G5_PMBUS", "ERR", "\n", fmt, ##__VA_ARGS__)

#define XDPE_PAGES 2
#define XDPE_MAX_INDEX 31
#define XDPE_VOUT_MODE_TRIES 15
// The PMBus core's phase value for no particular phase; its word read takes a phase, its word
// write does not.
#define XDPE_NO_PHASE 0xff

// Returns the precision that belongs to the page's current VOUT_MODE, or a negative error that
// callers pass on. It is read each time rather than cached, so a conversion follows the mode the
// chip reports now.
static int xdpe_page_precision(struct i2c_client *client, int page)
{
	int mode = pmbus_read_byte_data(client, page, PMBUS_VOUT_MODE);
	int precision;

	if (mode < 0) {
		XDPE_PMBUS_ERROR("read xdpe page%d vout mode reg: 0x%x failed, ret: %d\n",
				 page, PMBUS_VOUT_MODE, mode);
		return mode;
	}
	precision = pmbus_vout_precision(mode);
	if (precision < 0)
		XDPE_PMBUS_ERROR("invalid, page%d, vout mode: 0x%x\n", page,
				 mode);
	return precision;
}

static ssize_t avs_vout_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	// The hwmon device registered by the PMBus core is a child of the I2C client, so the client is
	// dev->parent. The avs_vout_command handlers sit on the client itself and use dev directly.
	struct i2c_client *client = to_i2c_client(dev->parent);
	int page = to_sensor_dev_attr(da)->index;
	int precision, cmd;

	precision = xdpe_page_precision(client, page);
	if (precision < 0)
		return precision;
	cmd = pmbus_read_word_data(client, page, XDPE_NO_PHASE,
				   PMBUS_VOUT_COMMAND);
	if (cmd < 0) {
		XDPE_PMBUS_ERROR("read xdpe page%d vout command reg: 0x%x failed, ret: %d\n",
				 page, PMBUS_VOUT_COMMAND, cmd);
		return cmd;
	}
	return hwc_show_s64(buf, pmbus_vout_uv(cmd, precision));
}

// Checks the text, converts microvolts to a command word, writes it and reads it back. Everything
// that can be refused as -EINVAL is refused before the write, so bad input never reaches the
// regulator.
static ssize_t avs_vout_store(struct device *dev, struct device_attribute *da,
			      const char *buf, size_t count)
{
	struct i2c_client *client = to_i2c_client(dev->parent);
	int page = to_sensor_dev_attr(da)->index;
	int precision, ret;
	long vout;
	u16 cmd;

	if (page > XDPE_MAX_INDEX) {
		XDPE_PMBUS_ERROR("invalid index: %d\n", page);
		return -EINVAL;
	}
	// Base 0 also takes hexadecimal and octal: "0x10" is 16 and "010" is 8, so a decimal voltage
	// must not have leading zeros.
	if (kstrtol(buf, 0, &vout)) {
		XDPE_PMBUS_ERROR("invalid value: %s\n", buf);
		return -EINVAL;
	}
	if (vout <= 0) {
		XDPE_PMBUS_ERROR("invalid value: %ld\n", vout);
		return -EINVAL;
	}
	precision = xdpe_page_precision(client, page);
	if (precision < 0)
		return precision;
	if (pmbus_vout_cmd(vout, precision, &cmd)) {
		XDPE_PMBUS_ERROR("invalid value, vout %ld, vout_precision: %d\n",
				 vout, precision);
		return -EINVAL;
	}
	ret = pmbus_write_word_data(client, page, PMBUS_VOUT_COMMAND, cmd);
	if (ret < 0) {
		XDPE_PMBUS_ERROR("set xdpe page%d vout cmd reg: 0x%x, value: 0x%x failed, ret: %d\n",
				 page, PMBUS_VOUT_COMMAND, cmd, ret);
		return ret;
	}
	// Reading back catches a word that the chip acknowledged but did not take over. On -EIO the
	// write is not undone, so the rail may be at either setting.
	ret = pmbus_read_word_data(client, page, XDPE_NO_PHASE,
				   PMBUS_VOUT_COMMAND);
	if (ret < 0)
		return ret;
	if (ret != cmd) {
		XDPE_PMBUS_ERROR("page%d vout cmd value check error, vout cmd read: 0x%x, vout cmd set: 0x%x\n",
				 page, ret, cmd);
		return -EIO;
	}
	return count;
}

static ssize_t avs_vout_command_show(struct device *dev,
				     struct device_attribute *da, char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	int page = to_sensor_dev_attr(da)->index;
	int val;

	val = pmbus_read_word_data(client, page, XDPE_NO_PHASE,
				   PMBUS_VOUT_COMMAND);
	// Runs before the result is checked, so faults are cleared after a failed read as well.
	// Reading this file thus has a side effect: fault bits latched for other reasons are cleared
	// too.
	pmbus_clear_faults(client);
	if (val < 0) {
		XDPE_PMBUS_ERROR("fail val = %d\n", val);
		return val;
	}
	return sprintf(buf, "0x%04x\n", val);
}

// Writes the raw word without conversion or read-back, so the caller must know the page's
// VOUT_MODE. The register has 16 bits: 0xffff is accepted, 0x10000 gives -EINVAL.
static ssize_t avs_vout_command_store(struct device *dev,
				      struct device_attribute *da,
				      const char *buf, size_t count)
{
	struct i2c_client *client = to_i2c_client(dev);
	int page = to_sensor_dev_attr(da)->index;
	unsigned int cmd;
	int ret;

	if (kstrtouint(buf, 0, &cmd) || cmd > 0xffff)
		return -EINVAL;
	ret = pmbus_write_word_data(client, page, PMBUS_VOUT_COMMAND, cmd);
	pmbus_clear_faults(client);
	if (ret < 0) {
		XDPE_PMBUS_ERROR("set pmbus_vout_command fail %d\n", ret);
		return ret;
	}
	return count;
}

// The last argument is the PMBus page, which the handlers take from the attribute's index.
static SENSOR_DEVICE_ATTR(avs0_vout, 0644, avs_vout_show, avs_vout_store, 0);
static SENSOR_DEVICE_ATTR(avs1_vout, 0644, avs_vout_show, avs_vout_store, 1);

static struct attribute *avs_ctrl_attrs[] = {
	&sensor_dev_attr_avs0_vout.dev_attr.attr,
	&sensor_dev_attr_avs1_vout.dev_attr.attr,
	NULL
};

static const struct attribute_group avs_ctrl_group = {
	.attrs = avs_ctrl_attrs,
};

// Handed to the core through the groups member below, which puts these files on the hwmon device.
static const struct attribute_group *xdpe132g5_attribute_groups[] = {
	&avs_ctrl_group,
	NULL
};

static SENSOR_DEVICE_ATTR(avs0_vout_command, 0644, avs_vout_command_show,
			  avs_vout_command_store, 0);
static SENSOR_DEVICE_ATTR(avs1_vout_command, 0644, avs_vout_command_show,
			  avs_vout_command_store, 1);

static struct attribute *xdpe132g5c_client_attrs[] = {
	&sensor_dev_attr_avs0_vout_command.dev_attr.attr,
	&sensor_dev_attr_avs1_vout_command.dev_attr.attr,
	NULL
};

static const struct attribute_group xdpe132g5c_client_group = {
	.attrs = xdpe132g5c_client_attrs,
};

// Called by the PMBus core during pmbus_do_probe. For each page it waits for a usable VOUT_MODE,
// then compares the mode with the declared output format, because a mismatch would make the core
// scale voltages wrongly.
static int xdpe132g5c_identify(struct i2c_client *client,
			       struct pmbus_driver_info *info)
{
	int page, i, mode;

	for (page = 0; page < XDPE_PAGES; page++) {
		/* the chip answers 0xff while it is still starting */
		for (i = 0; i < XDPE_VOUT_MODE_TRIES; i++) {
			// Read errors are retried like 0xff. Fifteen tries with 5 ms pauses give a page about
			// 75 ms to come up, after which the last result decides between the read error and
			// -ENODEV.
			mode = pmbus_read_byte_data(client, page,
						    PMBUS_VOUT_MODE);
			if (mode >= 0 && mode != 0xff)
				break;
			usleep_range(5000, 5001);
		}
		if (mode < 0)
			return mode;
		if (mode == 0xff)
			return -ENODEV;
		// The top three bits hold the mode, the low five its parameter. 0x18 is linear and matches
		// the table below; 0x21 is VID and, with that table's linear format, gives -ENODEV.
		switch (mode & PB_VOUT_MODE_MODE_MASK) {
		case PB_VOUT_MODE_LINEAR:
			if (info->format[PSC_VOLTAGE_OUT] != linear)
				return -ENODEV;
			break;
		case PB_VOUT_MODE_VID:
			if (info->format[PSC_VOLTAGE_OUT] != vid)
				return -ENODEV;
			switch (mode & PB_VOUT_MODE_PARAM_MASK) {
			case 1:
			case 5:
			case 7:
				info->vrm_version[page] = vr12;
				break;
			case 2:
			case 4:
				info->vrm_version[page] = vr13;
				break;
			case 3:
				info->vrm_version[page] = imvp9;
				break;
			default:
				return -EINVAL;
			}
			break;
		case PB_VOUT_MODE_DIRECT:
			if (info->format[PSC_VOLTAGE_OUT] != direct)
				return -ENODEV;
			break;
		default:
			return -ENODEV;
		}
	}
	return 0;
}

// Template only: probe copies it for each device. Page 1 declares no temperature, so the core
// offers temperature readings for page 0 alone.
static const struct pmbus_driver_info xdpe132g5c_info = {
	.pages = XDPE_PAGES,
	.format[PSC_VOLTAGE_IN] = linear,
	.format[PSC_VOLTAGE_OUT] = linear,
	.format[PSC_CURRENT_IN] = linear,
	.format[PSC_CURRENT_OUT] = linear,
	.format[PSC_POWER] = linear,
	.format[PSC_TEMPERATURE] = linear,
	.func[0] = PMBUS_HAVE_VIN | PMBUS_HAVE_VOUT | PMBUS_HAVE_IIN |
		   PMBUS_HAVE_IOUT | PMBUS_HAVE_PIN | PMBUS_HAVE_POUT |
		   PMBUS_HAVE_TEMP | PMBUS_HAVE_STATUS_VOUT |
		   PMBUS_HAVE_STATUS_IOUT | PMBUS_HAVE_STATUS_INPUT |
		   PMBUS_HAVE_STATUS_TEMP,
	.func[1] = PMBUS_HAVE_VIN | PMBUS_HAVE_VOUT | PMBUS_HAVE_IIN |
		   PMBUS_HAVE_IOUT | PMBUS_HAVE_PIN | PMBUS_HAVE_POUT |
		   PMBUS_HAVE_STATUS_VOUT | PMBUS_HAVE_STATUS_IOUT |
		   PMBUS_HAVE_STATUS_INPUT,
	.identify = xdpe132g5c_identify,
	.groups = xdpe132g5_attribute_groups,
};

static int xdpe132g5c_probe(struct i2c_client *client)
{
	struct pmbus_driver_info *info;
	int ret;

	// The core keeps the pointer and identify may write vrm_version, so the constant table cannot
	// be passed itself. The device-managed copy lives as long as the binding.
	info = devm_kmemdup(&client->dev, &xdpe132g5c_info, sizeof(*info),
			    GFP_KERNEL);
	if (!info)
		return -ENOMEM;
	ret = pmbus_do_probe(client, info);
	if (ret) {
		dev_err(&client->dev, "pmbus probe error %d\n", ret);
		return ret;
	}
	// Comes after pmbus_do_probe because these handlers call the core, which needs the client data
	// set up there. If it fails, the core's device-managed resources are released with the failed
	// probe.
	ret = sysfs_create_group(&client->dev.kobj, &xdpe132g5c_client_group);
	if (ret) {
		dev_err(&client->dev, "sysfs_create_group error %d\n", ret);
		return ret;
	}
	XDPE_PMBUS_VERBOSE("xdpe132g5c probe success\n");
	return 0;
}

// Only the group added by probe needs removing by hand. It goes first, while the core's data still
// exists; the managed resources are released after this returns.
static void xdpe132g5c_remove(struct i2c_client *client)
{
	sysfs_remove_group(&client->dev.kobj, &xdpe132g5c_client_group);
}

module_hwc_of_i2c_driver(xdpe132g5c_driver, "zt_k08", "infineon,zt_k08",
			 xdpe132g5c_probe, xdpe132g5c_remove);

MODULE_DESCRIPTION("PMBus driver for Infineon XDPE132g5 family");
MODULE_LICENSE("GPL");
// The PMBus core exports its functions in this symbol namespace, and a module using them has to
// import it.
MODULE_IMPORT_NS(PMBUS);
