// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_k05: raw access to the FPGA registers the PZMF FPGA PCI core mapped,
 * through the platform device "fpga_sysfs": a selected register, a
 * register write by offset and width, the scratch and version registers,
 * the temperatures and a dump of the 8 KiB window.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "pzmf_core.h"
#include "pzmf_fpga_regs.h"

// Registers a platform device together with its matching driver; the probe sets up register access
// to the window at fpga_ctl_addr and creates the sysfs files. Show routines find the state through
// the driver data and read by way of fpga_rd. Stores parse text and end in cpld_write_locked,
// except getreg, which only records the offset its next show reads. fpga_lock keeps setreg writes
// out of a running dump read. Without a mapped window the probe fails and no files appear.
#define FPGA_WINDOW 8192
#define FPGA_VERSION 0x00
#define FPGA_SCRATCH 0x04
#define FPGA_TEMP 0x1c
#define FPGA_SW_TEMP_LO 0x78
#define FPGA_SW_TEMP_HI 0x80

struct fpga_priv {
	struct cpld_data regs;	/* the window at base */
	void __iomem *base;
	struct mutex fpga_lock;	/* setreg and dump */
	u32 fpga_read_addr;	/* offset getreg reads ... */
	bool read_addr_set;	/* ... once one was written */
};

static const struct cpld_desc pzmf_k05_desc = {
	.read_msg = "FPGA read of 0x%04x failed (%d)\n",
	.write_msg = "FPGA write of 0x%04x failed (%d)\n",
	.priv_size = sizeof(struct cpld_data),
};

// Width counts bytes here, 4 for a register and 1 for the dump, unlike the setreg text, which
// gives bits.
static int fpga_rd(struct fpga_priv *p, u32 off, unsigned int width, u32 *v)
{
	return cpld_read_locked(&p->regs, off, width, v);
}

/* Offset and width inside the window. */
static bool fpga_in_window(u32 off, unsigned int width)
{
	// Testing off first keeps the subtraction from wrapping, where off + width could wrap for an
	// offset near 0xffffffff. With width 4, offset 0x1ffc leaves 4 bytes and passes, while 0x1ffd
	// leaves 3 and is refused.
	return off < FPGA_WINDOW && width <= FPGA_WINDOW - off;
}

/* A hexadecimal number; no digits at all is no number. */
static int fpga_hex(const char *s, u32 *v)
{
	// kstrtou32 accepts an optional 0x and one trailing newline, so echo output parses; overflow
	// is also reported as -EINVAL.
	return kstrtou32(s, 16, v) ? -EINVAL : 0;
}

// Common body of the files that show one register: fmt must take exactly one u32, and mask is
// applied after the full 32-bit read.
static ssize_t fpga_show_reg(struct device *dev, char *buf, u32 off,
			     const char *fmt, u32 mask)
{
	struct fpga_priv *p = dev_get_drvdata(dev);
	u32 v;
	int ret = fpga_rd(p, off, 4, &v);

	return ret ? ret : sysfs_emit(buf, fmt, v & mask);
}

static ssize_t getreg_show(struct device *dev, struct device_attribute *da,
			   char *buf)
{
	struct fpga_priv *p = dev_get_drvdata(dev);

	/* nothing to read before an offset was chosen */
	if (!p->read_addr_set)
		return -EINVAL;
	// The register is read afresh on each show; the offset needs no range test because
	// getreg_store recorded it only after checking.
	return fpga_show_reg(dev, buf, p->fpga_read_addr, "0x%8.8x\n", ~0u);
}

static ssize_t getreg_store(struct device *dev, struct device_attribute *da,
			    const char *buf, size_t count)
{
	struct fpga_priv *p = dev_get_drvdata(dev);
	u32 off;

	// A refused offset returns before anything is stored, so the earlier choice stays in force.
	if (fpga_hex(buf, &off) || !fpga_in_window(off, 4))
		return -EINVAL;
	p->fpga_read_addr = off;
	p->read_addr_set = true;
	return count;
}
static DEVICE_ATTR(getreg, 0600, getreg_show, getreg_store);

/* "offset value [width]" (hex, hex, 8 or 32) less its last character. */
static ssize_t setreg_store(struct device *dev, struct device_attribute *da,
			    const char *buf, size_t count)
{
	struct fpga_priv *p = dev_get_drvdata(dev);
	char text[64], *rest, *f_off, *f_val, *f_width;
	u32 off, val, width = 32;
	int ret;

	// A count of 0 would make count - 1 wrap. The largest count, 64, copies 63 characters and
	// leaves the final byte for the terminator.
	if (!count || count > sizeof(text))
		return -EINVAL;
	// strsep writes terminators into its string, so the const buffer has to be copied first.
	memcpy(text, buf, count - 1);
	text[count - 1] = '\0';
	rest = text;
	// strsep sets rest to NULL after the last field, so a missing width yields NULL and the
	// default of 32 stands. Doubled spaces give an empty field, which the parsers refuse. "10 ff
	// 8" becomes offset 0x10, value 0xff, width 8.
	f_off = strsep(&rest, " ");
	f_val = strsep(&rest, " ");
	f_width = strsep(&rest, " ");
	if (!f_off || !f_val || fpga_hex(f_off, &off) || fpga_hex(f_val, &val))
		return -EINVAL;
	if (f_width && kstrtou32(f_width, 10, &width))
		return -EINVAL;
	// A non-NULL rest means a fourth field was given. The width is checked before it is divided
	// into bytes for the window test.
	if (rest || (width != 8 && width != 32) ||
	    !fpga_in_window(off, width / 8))
		return -EINVAL;
	mutex_lock(&p->fpga_lock);
	// An 8-bit write keeps only the low byte of the value: 1ff writes 0xff.
	ret = cpld_write_locked(&p->regs, off, width / 8,
				width == 8 ? val & 0xff : val);
	mutex_unlock(&p->fpga_lock);
	return ret ? ret : count;
}
static DEVICE_ATTR_WO(setreg);

static ssize_t scratch_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	return fpga_show_reg(dev, buf, FPGA_SCRATCH, "0x%8.8x\n", ~0u);
}

static ssize_t scratch_store(struct device *dev, struct device_attribute *da,
			     const char *buf, size_t count)
{
	struct fpga_priv *p = dev_get_drvdata(dev);
	u32 v;
	int ret;

	if (fpga_hex(buf, &v))
		return -EINVAL;
	ret = cpld_write_locked(&p->regs, FPGA_SCRATCH, 4, v);
	return ret ? ret : count;
}
static DEVICE_ATTR(scratch, 0600, scratch_show, scratch_store);

static ssize_t version_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	return fpga_show_reg(dev, buf, FPGA_VERSION, "0x%8.8x\n", ~0u);
}
static DEVICE_ATTR(version, 0400, version_show, NULL);

static ssize_t stv_temp_fpga_show(struct device *dev,
				  struct device_attribute *da, char *buf)
{
	// The mask keeps the low 18 bits, so a register value of 0xfffc1234 is shown as 0x00001234; it
	// is the raw reading, with no conversion to degrees.
	return fpga_show_reg(dev, buf, FPGA_TEMP, "0x%08x\n", 0x3ffff);
}
static DEVICE_ATTR(stv_temp_fpga, 0400, stv_temp_fpga_show, NULL);

static ssize_t stv_temp_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	struct fpga_priv *p = dev_get_drvdata(dev);
	u32 hi, lo;
	int ret;

	// The value is split over two registers, and the low byte of each is joined: hi 0x12 and lo
	// 0x34 show as 0x1234. An error from either read replaces the output.
	ret = fpga_rd(p, FPGA_SW_TEMP_HI, 4, &hi);
	if (!ret)
		ret = fpga_rd(p, FPGA_SW_TEMP_LO, 4, &lo);
	return ret ? ret : sysfs_emit(buf, "0x%02x%02x\n", hi & 0xff, lo & 0xff);
}
static DEVICE_ATTR(stv_temp, 0400, stv_temp_show, NULL);

/*
 * The window byte by byte.  A read past its end is refused rather than
 * cut short; one starting at the end reads nothing.
 */
static ssize_t dump_read(struct file *f, struct kobject *kobj,
			 struct bin_attribute *attr, char *buf, loff_t off,
			 size_t count)
{
	struct fpga_priv *p = dev_get_drvdata(kobj_to_dev(kobj));
	size_t i;
	int ret = 0;
	u32 v;

	if (off >= FPGA_WINDOW)
		return 0;
	if (off + count > FPGA_WINDOW)
		return -EINVAL;
	// Held for one read call, not for the whole file, so setreg can still write between two reads
	// of the same dump.
	mutex_lock(&p->fpga_lock);
	// The first failed byte ends the loop, and its error replaces the count, so no partial data is
	// reported.
	for (i = 0; i < count && !ret; i++) {
		ret = fpga_rd(p, off + i, 1, &v);
		buf[i] = v;
	}
	mutex_unlock(&p->fpga_lock);
	return ret ? ret : count;
}

/* Size 0: the read itself bounds the window, so a read past it is refused. */
static struct bin_attribute bin_attr_dump = {
	.attr = { .name = "dump", .mode = 0444 },
	.read = dump_read,
};

static struct attribute *fpga_attrs[] = {
	&dev_attr_getreg.attr, &dev_attr_setreg.attr, &dev_attr_scratch.attr,
	&dev_attr_version.attr, &dev_attr_stv_temp_fpga.attr,
	&dev_attr_stv_temp.attr, NULL,
};

static struct bin_attribute *fpga_bin_attrs[] = { &bin_attr_dump, NULL };

static const struct attribute_group fpga_attr_group = {
	.attrs = fpga_attrs,
	.bin_attrs = fpga_bin_attrs,
};

static int fpga_probe(struct platform_device *pdev)
{
	struct fpga_priv *p;
	u32 v = 0;
	int ret;

	// platform_driver_register does not pass on a probe failure, so the module can stay loaded
	// without its files.
	if (!fpga_ctl_addr) {
		dev_warn(&pdev->dev, "fpga_ctl_addr is null");
		return -ENOMEM;
	}
	p = devm_kzalloc(&pdev->dev, sizeof(*p), GFP_KERNEL);
	if (!p)
		return -ENOMEM;
	p->base = fpga_ctl_addr;
	mutex_init(&p->fpga_lock);
	ret = pzmf_fpga_regs_init(&pdev->dev, &p->regs, &pzmf_k05_desc, p->base,
				  FPGA_WINDOW);
	if (ret)
		return ret;
	// Has to come before the sysfs group, since the files' handlers fetch this pointer as soon as
	// they can be opened.
	platform_set_drvdata(pdev, p);
	// Serves only the log line, so a failed read does not stop the probe; v starts at 0 to give
	// the message a defined value.
	fpga_rd(p, FPGA_VERSION, 4, &v);
	dev_info(&pdev->dev, "FPGA version: 0x%x\n", v);
	ret = sysfs_create_group(&pdev->dev.kobj, &fpga_attr_group);
	if (ret) {
		dev_err(&pdev->dev, "Cannot create FPGA system sysfs attributes\n");
		sysfs_remove_group(&pdev->dev.kobj, &fpga_attr_group);
		return ret;
	}
	return 0;
}

static int fpga_remove(struct platform_device *pdev)
{
	// Waits for handlers still running, which must finish before the devm allocation holding their
	// state is released after this returns.
	sysfs_remove_group(&pdev->dev.kobj, &fpga_attr_group);
	return 0;
}

static struct resource fpga_resources[] = {
	{ .start = 0, .end = 0, .flags = IORESOURCE_IO },
};

// The device is static, so there is nothing to free, but the driver core warns about a device
// without a release routine.
static void fpga_dev_release(struct device *dev)
{
}

// An id of -1 leaves the device name without a number; the driver binds by this same name.
static struct platform_device fpga_dev = {
	.name = "fpga_sysfs",
	.id = -1,
	.num_resources = ARRAY_SIZE(fpga_resources),
	.resource = fpga_resources,
	.dev = { .release = fpga_dev_release },
};

static struct platform_driver fpga_driver = {
	.probe = fpga_probe,
	.remove = fpga_remove,
	.driver = {
		.name = "fpga_sysfs",
	},
};

static int __init fpga_drv_init(void)
{
	int r1, r2 = 0, ret;

	r1 = platform_device_register(&fpga_dev);
	if (!r1)
		r2 = platform_driver_register(&fpga_driver);
	// The driver is registered only if the device was, so at most one of the two is nonzero and
	// the sum is that error code.
	ret = r1 + r2;
	pr_info("fpga drv_init:%d\n", ret);
	if (ret < 0 && !r1)
		platform_device_unregister(&fpga_dev);
	return ret;
}

static void __exit fpga_drv_exit(void)
{
	// The driver goes first, so fpga_remove takes the files away while the device is still
	// registered.
	platform_driver_unregister(&fpga_driver);
	platform_device_unregister(&fpga_dev);
	pr_info("fpga drv_exit.\n");
}

module_init(fpga_drv_init);
module_exit(fpga_drv_exit);

MODULE_DESCRIPTION("PZMF FPGA register access");
MODULE_ALIAS("platform:mvz-fpga");
MODULE_LICENSE("GPL");
