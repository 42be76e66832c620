// SPDX-License-Identifier: GPL-2.0
/*
 * tvk07: reset line of the I2C multiplexers of the Trevak KP3150-32D, bit 4
 * of I/O port 0x50d (low holds them in reset), through the attribute
 * frame's I/O-port back-end.
 */
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/slab.h>

#include "cpld_frame.h"

// Exposes one bit of an I/O port as the sysfs file i2c_mux_rst. Module init allocates a single
// global record, registers the driver and then a platform device of the same name, whose probe
// claims the port, sets up the port access and creates the file. Both file handlers reach the port
// through that record under its update_lock. The record therefore has to exist before the driver
// is registered and is freed only after device and driver are gone.
#define DRVNAME "kp3150_32d_ioport"
#define MUX_RST_PORT 0x50d
#define MUX_RST_BIT BIT(4)

struct kp3150_ioport_data {
	// Set only after registration returns, so it is still NULL while probe runs for the new
	// device.
	struct platform_device *pdev;
	struct device *hwmon_dev;
	struct cpld_data cpld;		/* its update_lock guards the port */
};

static struct kp3150_ioport_data *data;

// No attribute tables: the one file is defined in this module.
static const struct cpld_attr *const tvk07_no_tables[] = { NULL };

static const struct cpld_desc tvk07_desc = {
	.tables = tvk07_no_tables,
	.priv_size = sizeof(struct cpld_data),
	.read_msg = "port 0x50d read (0x%x) err %d\n",
	.write_msg = "port 0x50d write (0x%x) err %d\n",
};

/* 1 while the port reads 0x00 or 0x10 */
static ssize_t show_i2c_mux_rst(struct device *dev,
				struct device_attribute *da, char *buf)
{
	u32 v;
	int ret;

	mutex_lock(&data->cpld.update_lock);
	ret = cpld_read_locked(&data->cpld, 0, 1, &v);
	mutex_unlock(&data->cpld.update_lock);
	if (ret < 0)
		return ret;
	return sysfs_emit(buf, "%d\n", v == 0x00 || v == MUX_RST_BIT);
}

// Takes a decimal integer; any non-zero value clears bit 4 and 0 sets it. With the port at 0x1f,
// writing 1 gives 0x0f, and writing 0 then gives 0x1f again.
static ssize_t set_i2c_mux_rst(struct device *dev, struct device_attribute *da,
			       const char *buf, size_t count)
{
	u32 v;
	int ret, hold;

	ret = kstrtoint(buf, 10, &hold);
	if (ret)
		return ret;
	// The lock spans read and write, so that two writers cannot interleave and the other seven
	// bits go back as they were read. If the read fails, nothing is written.
	mutex_lock(&data->cpld.update_lock);
	ret = cpld_read_locked(&data->cpld, 0, 1, &v);
	if (!ret)
		ret = cpld_write_locked(&data->cpld, 0, 1,
					hold ? v & ~MUX_RST_BIT : v | MUX_RST_BIT);
	mutex_unlock(&data->cpld.update_lock);
	return ret < 0 ? ret : count;
}

static DEVICE_ATTR(i2c_mux_rst, 0644, show_i2c_mux_rst, set_i2c_mux_rst);

static struct attribute *sys_attrs[] = {
	&dev_attr_i2c_mux_rst.attr,
	NULL
};

static const struct attribute_group sys_group = {
	.attrs = sys_attrs,
};

static int kp3150_ioport_probe(struct platform_device *pdev)
{
	struct cpld_bus bus = {
		.ops = &cpld_access_ioport,
		.port = MUX_RST_PORT,
		.size = 1,
	};
	int ret;

	/* a port someone else drives is not ours to toggle */
	if (!devm_request_region(&pdev->dev, MUX_RST_PORT, 1, "mux_rst"))
		return -EBUSY;
	// Must come before the group is created, since the file can be opened as soon as it exists.
	// The port region is device-managed and is released if a later step fails.
	ret = cpld_bus_init(&pdev->dev, &data->cpld, &tvk07_desc, &bus);
	if (ret)
		return ret;
	ret = sysfs_create_group(&pdev->dev.kobj, &sys_group);
	if (ret)
		return ret;
	dev_info(&pdev->dev, "device created\n");
	return 0;
}

static int kp3150_ioport_remove(struct platform_device *pdev)
{
	sysfs_remove_group(&pdev->dev.kobj, &sys_group);
	return 0;
}

static struct platform_driver kp3150_ioport_driver = {
	.probe = kp3150_ioport_probe,
	.remove = kp3150_ioport_remove,
	.driver = {
		.name = DRVNAME,
	},
};

static int __init kp3150_ioport_init(void)
{
	int ret;

	data = kzalloc(sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	// Ready before registration, because the handlers lock it.
	mutex_init(&data->cpld.update_lock);
	ret = platform_driver_register(&kp3150_ioport_driver);
	if (ret)
		goto free;
	// The id -1 gives a device name without a number, equal to DRVNAME, by which the bus matches
	// the driver. A failing probe is not reported here: the module then stays loaded without its
	// file.
	data->pdev = platform_device_register_simple(DRVNAME, -1, NULL, 0);
	if (IS_ERR(data->pdev)) {
		ret = PTR_ERR(data->pdev);
		platform_driver_unregister(&kp3150_ioport_driver);
		goto free;
	}
	return 0;
free:
	kfree(data);
	return ret;
}

static void __exit kp3150_ioport_exit(void)
{
	// Unregistering the device runs remove, which deletes the file before the record behind it is
	// freed.
	platform_device_unregister(data->pdev);
	platform_driver_unregister(&kp3150_ioport_driver);
	kfree(data);
}

module_init(kp3150_ioport_init);
module_exit(kp3150_ioport_exit);

MODULE_DESCRIPTION("Trevak KP3150-32D I2C multiplexer reset port");
MODULE_LICENSE("GPL");
