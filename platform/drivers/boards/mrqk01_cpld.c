// SPDX-License-Identifier: GPL-2.0
/*
 * mrqk01 CPLD register files and port-LED switches: the two CPLDs are
 * SMBus byte-data registers on the "CPLD" adapter of the bus map.
 */
#include <linux/kernel.h>
#include <linux/string.h>
#include <linux/sysfs.h>

#include "cpld_led.h"
#include "mrqk01.h"

// Serves the sysfs files of the two CPLDs and the port-LED switches by turning reads and writes
// into SMBus byte-data transfers. A CPLD file's handler finds its chip from the directory it sits
// in, while an LED switch addresses both chips in turn. Both kinds go through mrqk01_cpld_read or
// cpld_write, which hand the transfer to fpga_i2c_access on the shared adapter pointer. While that
// pointer is NULL, before setup and after teardown, they return -ENODEV. The register picked for
// getreg and dump is kept per CPLD between a store and a later show.
static struct i2c_adapter *cpld_adapter;
static struct kobject *cpld1_kobj;
/* the registers the CPLDs' getreg and dump show; 0 at probe */
static u8 cpld1_read_addr, cpld2_read_addr;

// Gets the adapter once it exists, and NULLs before the adapters are deleted, so that later
// register accesses stop at -ENODEV instead of following a stale pointer.
void mrqk01_cpld_init(struct i2c_adapter *adap, struct kobject *cpld1)
{
	cpld_adapter = adap;
	cpld1_kobj = cpld1;
	cpld1_read_addr = 0;
	cpld2_read_addr = 0;
}

int mrqk01_cpld_read(u8 addr, u8 reg)
{
	union i2c_smbus_data d;
	int ret;

	if (!cpld_adapter)
		return -ENODEV;
	// This bypasses the I2C core and its adapter lock; the master's mutex inside fpga_i2c_access
	// orders it against the other transfers on that master.
	ret = fpga_i2c_access(cpld_adapter, addr, 0, I2C_SMBUS_READ, reg,
			      I2C_SMBUS_BYTE_DATA, &d);
	// A register byte is 0 to 255, so callers tell a failure by the sign alone.
	return ret ? ret : d.byte;
}

static int cpld_write(u8 addr, u8 reg, u8 val)
{
	union i2c_smbus_data d = { .byte = val };

	if (!cpld_adapter)
		return -ENODEV;
	return fpga_i2c_access(cpld_adapter, addr, 0, I2C_SMBUS_WRITE, reg,
			       I2C_SMBUS_BYTE_DATA, &d);
}

/* The CPLD a file belongs to, by its directory. */
static u8 cpld_of(struct kobject *kobj, u8 **read_addr)
{
	bool first = kobj == cpld1_kobj;

	if (read_addr)
		*read_addr = first ? &cpld1_read_addr : &cpld2_read_addr;
	return first ? CPLD1_ADDR : CPLD2_ADDR;
}

static ssize_t cpld_getreg_show(struct kobject *kobj,
				struct kobj_attribute *attr, char *buf)
{
	u8 *ra, addr = cpld_of(kobj, &ra);
	int v = mrqk01_cpld_read(addr, *ra);

	return v < 0 ? v : sprintf(buf, "0x%2.2x\n", v);
}

static ssize_t cpld_getreg_store(struct kobject *kobj,
				 struct kobj_attribute *attr, const char *buf,
				 size_t count)
{
	u8 *ra, reg;
	// Base 0 goes by the prefix: "10" selects register 0x0a and "0x10" selects 0x10, whereas dump
	// takes "10" as 0x10. Numbers above 255 fail here.
	int ret = kstrtou8(buf, 0, &reg);

	if (ret)
		return ret;
	// The same variable backs dump in this directory, so a store to either file moves both.
	cpld_of(kobj, &ra);
	*ra = reg;
	return count;
}

static ssize_t cpld_dump_show(struct kobject *kobj,
			      struct kobj_attribute *attr, char *buf)
{
	u8 *ra, addr = cpld_of(kobj, &ra);
	int v = mrqk01_cpld_read(addr, *ra);

	// A failed transfer reads as 0x00 here, where getreg returns the error.
	return sprintf(buf, "0x%2.2x\n", v < 0 ? 0 : v);
}

static ssize_t cpld_dump_store(struct kobject *kobj,
			       struct kobj_attribute *attr, const char *buf,
			       size_t count)
{
	u8 *ra;
	u32 reg;
	int ret = parse_hex(buf, &reg);

	if (ret)
		return ret;
	// The register is kept in a u8; without this check 0x100 would be stored as 0.
	if (reg > 0xff)
		return -EINVAL;
	cpld_of(kobj, &ra);
	*ra = reg;
	return count;
}

static ssize_t cpld_scratch_show(struct kobject *kobj,
				 struct kobj_attribute *attr, char *buf)
{
	int v = mrqk01_cpld_read(cpld_of(kobj, NULL), CPLD_REG_SCRATCH);

	return v < 0 ? v : sprintf(buf, "0x%2.2x\n", v);
}

static ssize_t cpld_scratch_store(struct kobject *kobj,
				  struct kobj_attribute *attr, const char *buf,
				  size_t count)
{
	u32 v;
	int ret = parse_hex(buf, &v);

	if (!ret && v > 0xff)
		ret = -EINVAL;
	if (!ret)
		ret = cpld_write(cpld_of(kobj, NULL), CPLD_REG_SCRATCH, v);
	return ret ? ret : count;
}

/* "<register> <value>", both hexadecimal. */
static ssize_t cpld_setreg_store(struct kobject *kobj,
				 struct kobj_attribute *attr, const char *buf,
				 size_t count)
{
	u32 reg, val;
	int ret;

	// Both numbers are required: "9 1" writes 1 to register 0x09, the LED mode.
	if (sscanf(buf, "%x %x", &reg, &val) != 2 || reg > 0xff || val > 0xff)
		return -EINVAL;
	ret = cpld_write(cpld_of(kobj, NULL), reg, val);
	return ret ? ret : count;
}

static struct kobj_attribute cpld_getreg_attr =
	__ATTR(getreg, 0600, cpld_getreg_show, cpld_getreg_store);
static struct kobj_attribute cpld_dump_attr =
	__ATTR(dump, 0600, cpld_dump_show, cpld_dump_store);
static struct kobj_attribute cpld_scratch_attr =
	__ATTR(scratch, 0600, cpld_scratch_show, cpld_scratch_store);
static struct kobj_attribute cpld_setreg_attr =
	__ATTR(setreg, 0200, NULL, cpld_setreg_store);

static struct attribute *cpld_attrs[] = {
	&cpld_getreg_attr.attr,
	&cpld_dump_attr.attr,
	&cpld_scratch_attr.attr,
	&cpld_setreg_attr.attr,
	NULL,
};

// One group is created in both CPLD directories, which is why the handlers look at the kobject and
// not at the attribute.
const struct attribute_group mrqk01_cpld_group = {
	.attrs = cpld_attrs,
};

static const struct cpld_led_code led_modes[] = {
	{ "normal", 0 }, { "test", 1 },
};

static const struct cpld_led_code led_colors[] = {
	{ "both", 0 }, { "amber", 1 }, { "green", 2 }, { "off", 3 },
};

/*
 * A port-LED switch: one register of both CPLDs, each shown by its name
 * in codes, other for any other value; a store of a name writes its code
 * to the first CPLD, then to the second.
 */
struct sff_led_attr {
	struct device_attribute attr;
	u8 reg;
	const struct cpld_led_code *codes;
	unsigned int n;
	const char *other;
};

static ssize_t sff_led_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	const struct sff_led_attr *l = container_of(da, struct sff_led_attr,
						    attr);
	int v1 = mrqk01_cpld_read(CPLD1_ADDR, l->reg);
	int v2;

	if (v1 < 0)
		return v1;
	v2 = mrqk01_cpld_read(CPLD2_ADDR, l->reg);
	if (v2 < 0)
		return v2;
	return sprintf(buf, "%s %s\n",
		       cpld_led_name(l->codes, l->n, v1, l->other),
		       cpld_led_name(l->codes, l->n, v2, l->other));
}

static ssize_t sff_led_store(struct device *dev, struct device_attribute *da,
			     const char *buf, size_t count)
{
	const struct sff_led_attr *l = container_of(da, struct sff_led_attr,
						    attr);
	// The name is resolved before a transfer starts, so a refused name leaves both CPLDs as they
	// were.
	int val = cpld_led_code(l->codes, l->n, buf);
	int ret;

	if (val < 0)
		return val;
	// The pair is not atomic: if the second write fails, the first CPLD keeps the new code, and a
	// show then prints two different names.
	ret = cpld_write(CPLD1_ADDR, l->reg, val);
	if (!ret)
		ret = cpld_write(CPLD2_ADDR, l->reg, val);
	return ret ? ret : count;
}

// _name becomes both the variable and the file name. _codes must be the array itself, since
// ARRAY_SIZE cannot count through a pointer.
#define SFF_LED(_name, _reg, _codes, _other)				\
	struct sff_led_attr _name = {					\
		.attr = __ATTR(_name, 0644, sff_led_show, sff_led_store), \
		.reg = (_reg), .codes = (_codes),			\
		.n = ARRAY_SIZE(_codes), .other = (_other),		\
	}

// A mode register holding 5 is shown as "test", a color register holding 7 as "both".
static SFF_LED(port_led_mode, CPLD_REG_LED_MODE, led_modes, "test");
static SFF_LED(port_led_color, CPLD_REG_LED_COLOR, led_colors, "both");

static struct attribute *sff_led_attrs[] = {
	&port_led_mode.attr.attr,
	&port_led_color.attr.attr,
	NULL,
};

const struct attribute_group mrqk01_sff_led_group = {
	.attrs = sff_led_attrs,
};
