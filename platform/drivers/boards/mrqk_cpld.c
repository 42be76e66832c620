// SPDX-License-Identifier: GPL-2.0
/*
 * Morvant base-board CPLD at I/O ports 0xa100-0xa1ff: scratch, a free
 * register peek and poke, a byte dump and the board's version, register and
 * front-panel LED files, for the board record a module registers
 * (mrqk_cpld.h).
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
#include "mrqk_cpld.h"

#define DRIVER_NAME "sys_cpld"
#define CPLD_BASE MRQK_CPLD_BASE
#define CPLD_SIZE MRQK_CPLD_SIZE

#define SCRATCH_REG 0x01

/* Files of the core and of the board, NULL-ended. */
#define MRQK_MAX_ATTRS 12

struct cpld_state {
	struct cpld_data cpld;	/* its update_lock is cpld_lock */
	u16 read_addr;		/* port that getreg shows */
};

static struct cpld_state *cpld_data;
static const struct mrqk_board *mrqk_board;

static const struct cpld_attr *const mrqk_no_tables[] = { NULL };

static const struct cpld_desc mrqk_desc = {
	.tables = mrqk_no_tables,
	.priv_size = sizeof(struct cpld_state),
	.read_msg = "port 0x%x read failed (%d)\n",
	.write_msg = "port 0x%x write failed (%d)\n",
};

/* Ports are given as 0xa1xx; the window starts at 0xa100. */
int mrqk_port_read(u16 port)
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

/* A port of the window, 0xa100-0xa1ff, as the low 16 bits of @val. */
static bool in_window(unsigned long val)
{
	u16 port = val;

	return port >= CPLD_BASE && port < CPLD_BASE + CPLD_SIZE;
}

static int parse_num(const char *buf, unsigned long *val)
{
	const char *p = skip_spaces(buf);
	unsigned long v = 0;
	int d, n = 0;

	if (!mrqk_board->hex_parse)
		return kstrtoul(buf, 0, val);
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
}

ssize_t mrqk_reg_show(struct device *dev, struct device_attribute *da,
		      char *buf)
{
	const struct mrqk_reg *r = container_of(da, struct mrqk_reg, attr);

	return cpld_row_show(&cpld_data->cpld, &r->row, buf);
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
	int v = mrqk_port_read(READ_ONCE(cpld_data->read_addr));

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
	if (ret)
		return mrqk_board->setreg_einval ? -EINVAL : ret;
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

	if (off >= mrqk_board->dump_len)
		return 0;
	count = min_t(size_t, count, mrqk_board->dump_len - off);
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

/* sized at registration */
static BIN_ATTR_RO(dump, 0);

ssize_t mrqk_led_show(struct device *dev, struct device_attribute *da,
		      char *buf)
{
	const struct mrqk_led *l = container_of(da, struct mrqk_led, attr);

	return cpld_led_show(&cpld_data->cpld, &l->led, buf);
}

ssize_t mrqk_led_store(struct device *dev, struct device_attribute *da,
		       const char *buf, size_t count)
{
	const struct mrqk_led *l = container_of(da, struct mrqk_led, attr);
	int ret = cpld_led_store(&cpld_data->cpld, &l->led, buf);

	return ret ? ret : count;
}

static MRQK_REG(scratch, scratch, 0644, scratch_store, SCRATCH_REG);
static DEVICE_ATTR_RW(getreg);
static DEVICE_ATTR_WO(setreg);

static struct attribute *cpld_attrs[MRQK_MAX_ATTRS + 1] = {
	&scratch.attr.attr,
	&dev_attr_getreg.attr,
	&dev_attr_setreg.attr,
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
		return mrqk_board->no_resource_err;
	}
	ret = cpld_bus_init(&pdev->dev, &st->cpld, &mrqk_desc, &bus);
	if (ret)
		return ret;
	cpld_data = st;
	ret = sysfs_create_group(&pdev->dev.kobj, &cpld_group);
	if (ret) {
		dev_err(&pdev->dev, "Cannot create sysfs for baseboard CPLD\n");
		if (!mrqk_board->keep_on_sysfs_error) {
			cpld_data = NULL;
			return ret;
		}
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

static int mrqk_add_attr(unsigned int *n, struct attribute *a)
{
	if (*n == MRQK_MAX_ATTRS)
		return -E2BIG;
	cpld_attrs[(*n)++] = a;
	return 0;
}

/*
 * The ports are claimed before the device is registered: the kernel would
 * nest a second "sys_cpld" resource around the sister module's and leave
 * it pointing into freed memory when the failed load goes away.  Any
 * failure fails the load and undoes what was registered, so unload never
 * unregisters what was not.
 */
int mrqk_cpld_register(const struct mrqk_board *board)
{
	struct mrqk_reg *const *r;
	struct attribute *const *a;
	unsigned int n = 3;
	int ret;

	ret = cpld_check_row(&mrqk_desc, &scratch.row);
	for (r = board->regs; !ret && *r; r++) {
		ret = cpld_check_row(&mrqk_desc, &(*r)->row);
		if (!ret)
			ret = mrqk_add_attr(&n, &(*r)->attr.attr);
	}
	for (a = board->attrs; !ret && *a; a++)
		ret = mrqk_add_attr(&n, *a);
	if (ret)
		return ret;
	mrqk_board = board;
	bin_attr_dump.size = board->dump_len;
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

void mrqk_cpld_unregister(void)
{
	platform_driver_unregister(&cpld_drv);
	release_region(CPLD_BASE, CPLD_SIZE);
	platform_device_unregister(&cpld_dev);
}
