// SPDX-License-Identifier: GPL-2.0
/*
 * Morvant base-board CPLD at I/O ports 0xa100-0xa1ff: versions, scratch,
 * a free register peek and poke, a byte dump and the front-panel LEDs.
 * One source for mrqk03 and mrqk04 (MRQK_BOARD_04), which register the
 * same "sys_cpld" device: only one of them loads on a system.
 */
#include <linux/delay.h>
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/string.h>
#include <linux/sysfs.h>

#include "cpld_frame.h"

#define DRIVER_NAME "sys_cpld"
#define CPLD_BASE 0xa100
#define CPLD_SIZE 0x100

#define VERSION_REG 0x00
#define SCRATCH_REG 0x01
#define PWR_LED_REG 0x61
#define SYS_LED_REG 0x62
#define ALARM_LED_REG 0x63
#define FAN_LED_REG 0x65
#define COME_VERSION_REG 0xe0

#ifdef MRQK_BOARD_04
#define PARSE_BASE 16
#define DUMP_LEN 119
#else
#define PARSE_BASE 0
#define DUMP_LEN 255
#endif

struct cpld_state {
	struct cpld_data cpld;	/* its update_lock is cpld_lock */
	u16 read_addr;		/* port that getreg shows */
};

static struct cpld_state *cpld_data;

static const struct cpld_attr *const mrqk_no_tables[] = { NULL };

static const struct cpld_desc mrqk_desc = {
	.tables = mrqk_no_tables,
	.priv_size = sizeof(struct cpld_state),
	.read_msg = "port 0x%x read failed (%d)\n",
	.write_msg = "port 0x%x write failed (%d)\n",
};

/* Ports are given as 0xa1xx; the window starts at 0xa100. */
static int port_read(u16 port)
{
	u32 v;
	int ret;

	mutex_lock(&cpld_data->cpld.update_lock);
	ret = cpld_read_locked(&cpld_data->cpld, port - CPLD_BASE, 1, &v);
	mutex_unlock(&cpld_data->cpld.update_lock);
	return ret < 0 ? ret : v;
}

static int port_write(u16 port, u8 val)
{
	int ret;

	mutex_lock(&cpld_data->cpld.update_lock);
	ret = cpld_write_locked(&cpld_data->cpld, port - CPLD_BASE, 1, val);
	mutex_unlock(&cpld_data->cpld.update_lock);
	return ret;
}

/* Read, change and write under one hold: LED bits share their port. */
static int port_update(u16 port, u8 keep, u8 set)
{
	struct cpld_data *d = &cpld_data->cpld;
	u32 v;
	int ret;

	mutex_lock(&d->update_lock);
	ret = cpld_read_locked(d, port - CPLD_BASE, 1, &v);
	if (!ret)
		ret = cpld_write_locked(d, port - CPLD_BASE, 1, (v & keep) | set);
	mutex_unlock(&d->update_lock);
	return ret;
}

/* A port of the window, 0xa100-0xa1ff, as the low 16 bits of @val. */
static bool in_window(unsigned long val)
{
	u16 port = val;

	return port >= CPLD_BASE && port < CPLD_BASE + CPLD_SIZE;
}

/* mrqk04 takes any text that starts with a hexadecimal number. */
static int parse_num(const char *buf, unsigned long *val)
{
#ifdef MRQK_BOARD_04
	const char *p = skip_spaces(buf);
	unsigned long v = 0;
	int d, n = 0;

	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_to_bin(p[2]) >= 0)
		p += 2;
	while ((d = hex_to_bin(*p)) >= 0 && n < 2 * sizeof(v)) {
		v = v << 4 | d;
		p++;
		n++;
	}
	if (!n)
		return -EINVAL;
	*val = v;
	return 0;
#else
	return kstrtoul(buf, 0, val);
#endif
}

static ssize_t version_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	int v = port_read(CPLD_BASE + VERSION_REG);

	if (v < 0)
		return v;
#ifdef MRQK_BOARD_04
	return sysfs_emit(buf, "0x%2.2x\n", v);
#else
	return sysfs_emit(buf, "%d.%d\n", v >> 4, v & 0x0f);
#endif
}

static ssize_t scratch_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	int v = port_read(CPLD_BASE + SCRATCH_REG);

	return v < 0 ? v : sysfs_emit(buf, "0x%2.2x\n", v);
}

static ssize_t scratch_store(struct device *dev, struct device_attribute *da,
			     const char *buf, size_t count)
{
	unsigned long v;
	int ret;

	ret = parse_num(buf, &v);
	if (ret)
		return ret;
	ret = port_write(CPLD_BASE + SCRATCH_REG, v);
	return ret ? ret : count;
}

static ssize_t getreg_show(struct device *dev, struct device_attribute *da,
			   char *buf)
{
	int v = port_read(READ_ONCE(cpld_data->read_addr));

	return v < 0 ? v : sysfs_emit(buf, "0x%2.2x\n", v);
}

static ssize_t getreg_store(struct device *dev, struct device_attribute *da,
			    const char *buf, size_t count)
{
	unsigned long addr;
	int ret;

	ret = parse_num(buf, &addr);
	if (ret)
		return ret;
	/* a port outside the CPLD is not this driver's to read */
	if (!in_window(addr))
		return -EINVAL;
	WRITE_ONCE(cpld_data->read_addr, addr);
	return count;
}

static ssize_t setreg_store(struct device *dev, struct device_attribute *da,
			    const char *buf, size_t count)
{
	char text[20], *p, *port_txt, *val_txt;
	unsigned long addr, val;
	int ret;

	strscpy(text, buf, sizeof(text));
	p = text;
	port_txt = strsep(&p, " ");
	val_txt = strsep(&p, " ");
	if (!port_txt || !*port_txt || !val_txt || !*val_txt)
		return -EINVAL;
	ret = parse_num(port_txt, &addr);
	if (!ret)
		ret = parse_num(val_txt, &val);
	if (ret) {
#ifdef MRQK_BOARD_04
		return -EINVAL;
#else
		return ret;
#endif
	}
	if (!in_window(addr))
		return -EINVAL;
	ret = port_write(addr, val);
	return ret ? ret : count;
}

static ssize_t dump_read(struct file *filp, struct kobject *kobj,
			 struct bin_attribute *attr, char *buf, loff_t off,
			 size_t count)
{
	struct cpld_data *d = &cpld_data->cpld;
	ssize_t i;
	u32 v;
	int ret = 0;

	if (off >= DUMP_LEN)
		return 0;
	count = min_t(size_t, count, DUMP_LEN - off);
	mutex_lock(&d->update_lock);
	for (i = 0; i < count; i++) {
		ret = cpld_read_locked(d, off + i, 1, &v);
		if (ret)
			break;
		buf[i] = v;
		usleep_range(1000, 1100);
	}
	mutex_unlock(&d->update_lock);
	return i ? i : ret;
}

static BIN_ATTR_RO(dump, DUMP_LEN);

struct led_code {
	const char *name;
	u8 code;
};

static int led_lookup(const struct led_code *t, size_t n, const char *buf)
{
	size_t i;

	for (i = 0; i < n; i++)
		if (sysfs_streq(buf, t[i].name))
			return t[i].code;
	return -EINVAL;
}

static const char *led_name(const struct led_code *t, size_t n, u8 code,
			    const char *other)
{
	size_t i;

	for (i = 0; i < n; i++)
		if (t[i].code == code)
			return t[i].name;
	return other;
}

#ifdef MRQK_BOARD_04
/* sys_led bits 0-1, sys_led_color bits 4-5 of 0xa162 */
static const struct led_code blink_codes[] = {
	{ "on", 0 }, { "1k", 1 }, { "4k", 2 }, { "off", 3 },
};

static const struct led_code color_codes[] = {
	{ "both", 0 }, { "green", 1 }, { "yellow", 2 }, { "off", 3 },
};

static ssize_t sys_led_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	int v = port_read(CPLD_BASE + SYS_LED_REG);

	if (v < 0)
		return v;
	return sysfs_emit(buf, "%s\n", led_name(blink_codes,
			  ARRAY_SIZE(blink_codes), v & 0x3, "off"));
}

static ssize_t sys_led_store(struct device *dev, struct device_attribute *da,
			     const char *buf, size_t count)
{
	int code = led_lookup(blink_codes, ARRAY_SIZE(blink_codes), buf);
	int ret;

	if (code < 0)
		return code;
	ret = port_update(CPLD_BASE + SYS_LED_REG, 0xfc, code);
	return ret ? ret : count;
}

static ssize_t sys_led_color_show(struct device *dev,
				  struct device_attribute *da, char *buf)
{
	int v = port_read(CPLD_BASE + SYS_LED_REG);

	if (v < 0)
		return v;
	return sysfs_emit(buf, "%s\n", led_name(color_codes,
			  ARRAY_SIZE(color_codes), (v >> 4) & 0x3, "off"));
}

static ssize_t sys_led_color_store(struct device *dev,
				   struct device_attribute *da,
				   const char *buf, size_t count)
{
	int code = led_lookup(color_codes, ARRAY_SIZE(color_codes), buf);
	int ret;

	if (code < 0)
		return code;
	ret = port_update(CPLD_BASE + SYS_LED_REG, 0xcf, code << 4);
	return ret ? ret : count;
}

static DEVICE_ATTR_RW(sys_led);
static DEVICE_ATTR_RW(sys_led_color);
#else
/* Two-colour LEDs: colour in bits 4-5, blink in bits 0-1. */
static const struct led_code twocolor_codes[] = {
	{ "green", 0x10 }, { "amber", 0x20 },
	{ "grn_bnk_1hz", 0x11 }, { "grn_bnk_4hz", 0x12 },
	{ "amb_bnk_1hz", 0x21 }, { "amb_bnk_4hz", 0x22 },
	{ "grn_amb_1hz", 0x01 }, { "grn_amb_4hz", 0x02 },
	{ "off", 0x33 },
};

/* Automatic LEDs: bit 4 hands the LED to the hardware. */
static const struct led_code auto_codes[] = {
	{ "off", 3 }, { "green", 2 }, { "amber", 1 }, { "auto", 0x10 },
};

static u16 led_port(struct device_attribute *da);

static ssize_t twocolor_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	int v = port_read(led_port(da));

	if (v < 0)
		return v;
	return sysfs_emit(buf, "%s\n", led_name(twocolor_codes,
			  ARRAY_SIZE(twocolor_codes) - 1, v & 0x33, "off"));
}

static ssize_t twocolor_store(struct device *dev, struct device_attribute *da,
			      const char *buf, size_t count)
{
	int code = led_lookup(twocolor_codes, ARRAY_SIZE(twocolor_codes), buf);
	int ret;

	if (code < 0)
		return code;
	ret = port_update(led_port(da), 0xcc, code);
	return ret ? ret : count;
}

static ssize_t auto_show(struct device *dev, struct device_attribute *da,
			 char *buf)
{
	int v = port_read(led_port(da));
	const char *name;

	if (v < 0)
		return v;
	if (v & 0x10)
		name = "auto";
	else
		name = led_name(auto_codes, 3, v & 0x3, "off");
	return sysfs_emit(buf, "%s\n", name);
}

static ssize_t auto_store(struct device *dev, struct device_attribute *da,
			  const char *buf, size_t count)
{
	int code = led_lookup(auto_codes, ARRAY_SIZE(auto_codes), buf);
	int ret;

	if (code < 0)
		return code;
	ret = port_update(led_port(da), 0xec, code);
	return ret ? ret : count;
}

static ssize_t come_cpld_version_show(struct device *dev,
				      struct device_attribute *da, char *buf)
{
	int v = port_read(CPLD_BASE + COME_VERSION_REG);

	return v < 0 ? v : sysfs_emit(buf, "0x%2.2x\n", v);
}

static struct device_attribute dev_attr_sys_led =
	__ATTR(sys_led, 0644, twocolor_show, twocolor_store);
static struct device_attribute dev_attr_alarm_led =
	__ATTR(alarm_led, 0644, twocolor_show, twocolor_store);
static struct device_attribute dev_attr_pwr_led =
	__ATTR(pwr_led, 0644, auto_show, auto_store);
static struct device_attribute dev_attr_hvk24 =
	__ATTR(hvk24, 0644, auto_show, auto_store);
static DEVICE_ATTR_RO(come_cpld_version);

static u16 led_port(struct device_attribute *da)
{
	if (da == &dev_attr_sys_led)
		return CPLD_BASE + SYS_LED_REG;
	if (da == &dev_attr_alarm_led)
		return CPLD_BASE + ALARM_LED_REG;
	if (da == &dev_attr_pwr_led)
		return CPLD_BASE + PWR_LED_REG;
	return CPLD_BASE + FAN_LED_REG;
}
#endif

static DEVICE_ATTR_RO(version);
static DEVICE_ATTR_RW(scratch);
static DEVICE_ATTR_RW(getreg);
static DEVICE_ATTR_WO(setreg);

static struct attribute *cpld_attrs[] = {
	&dev_attr_version.attr,
	&dev_attr_scratch.attr,
	&dev_attr_getreg.attr,
	&dev_attr_setreg.attr,
	&dev_attr_sys_led.attr,
#ifdef MRQK_BOARD_04
	&dev_attr_sys_led_color.attr,
#else
	&dev_attr_alarm_led.attr,
	&dev_attr_pwr_led.attr,
	&dev_attr_hvk24.attr,
	&dev_attr_come_cpld_version.attr,
#endif
	NULL
};

static struct bin_attribute *cpld_bin_attrs[] = {
	&bin_attr_dump,
	NULL
};

static const struct attribute_group cpld_group = {
	.attrs = cpld_attrs,
	.bin_attrs = cpld_bin_attrs,
};

static int cpld_drv_probe(struct platform_device *pdev)
{
	struct cpld_bus bus = {
		.ops = &cpld_access_ioport,
		.port = CPLD_BASE,
		.size = CPLD_SIZE,
	};
	struct cpld_state *st;
	struct resource *res;
	int ret;

	st = devm_kzalloc(&pdev->dev, sizeof(*st), GFP_KERNEL);
	if (!st)
		return -ENOMEM;
	st->read_addr = CPLD_BASE;
	res = platform_get_resource(pdev, IORESOURCE_IO, 0);
	if (!res) {
		dev_err(&pdev->dev, "Specified Resource Not Available...\n");
#ifdef MRQK_BOARD_04
		return -EPERM;
#else
		return -ENODEV;
#endif
	}
	ret = cpld_bus_init(&pdev->dev, &st->cpld, &mrqk_desc, &bus);
	if (ret)
		return ret;
	cpld_data = st;
	ret = sysfs_create_group(&pdev->dev.kobj, &cpld_group);
	if (ret) {
		dev_err(&pdev->dev, "Cannot create sysfs for baseboard CPLD\n");
#ifndef MRQK_BOARD_04
		cpld_data = NULL;
		return ret;
#endif
	}
	return 0;
}

static int cpld_drv_remove(struct platform_device *pdev)
{
	sysfs_remove_group(&pdev->dev.kobj, &cpld_group);
	cpld_data = NULL;
	return 0;
}

static struct resource cpld_resources[] = {
	{
		.start = CPLD_BASE,
		.end = CPLD_BASE + CPLD_SIZE - 1,
		.flags = IORESOURCE_IO,
	},
};

static void cpld_dev_release(struct device *dev)
{
}

static struct platform_device cpld_dev = {
	.name = DRIVER_NAME,
	.id = -1,
	.num_resources = ARRAY_SIZE(cpld_resources),
	.resource = cpld_resources,
	.dev = {
		.release = cpld_dev_release,
	},
};

static struct platform_driver cpld_drv = {
	.probe = cpld_drv_probe,
	.remove = cpld_drv_remove,
	.driver = {
		.name = DRIVER_NAME,
	},
};

/*
 * The ports are claimed before the device is registered: the kernel would
 * nest a second "sys_cpld" resource around the sister module's and leave
 * it pointing into freed memory when the failed load goes away.  Any
 * failure fails the load and undoes what was registered, so unload never
 * unregisters what was not.
 */
static int __init cpld_init(void)
{
	int ret;

	if (!request_region(CPLD_BASE, CPLD_SIZE, DRIVER_NAME))
		return -EBUSY;
	ret = platform_device_register(&cpld_dev);
	if (ret) {
		platform_device_put(&cpld_dev);
		goto release;
	}
	ret = platform_driver_register(&cpld_drv);
	if (!ret)
		return 0;
	platform_device_unregister(&cpld_dev);
release:
	release_region(CPLD_BASE, CPLD_SIZE);
	return ret;
}

static void __exit cpld_exit(void)
{
	platform_driver_unregister(&cpld_drv);
	release_region(CPLD_BASE, CPLD_SIZE);
	platform_device_unregister(&cpld_dev);
}

module_init(cpld_init);
module_exit(cpld_exit);

MODULE_DESCRIPTION("Morvant base-board CPLD over LPC");
MODULE_LICENSE("GPL");
