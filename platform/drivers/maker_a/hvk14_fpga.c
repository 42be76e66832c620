// SPDX-License-Identifier: GPL-2.0
/*
 * hvk14: the system FPGA of the Q3-32D board (PCI 1204:9C1D).  From BAR 0
 * it makes register files under /sys/kernel/hvk14, a GPIO chip whose
 * defined lines drive three JTAG chains, and five I2C adapters over the
 * FPGA's SMBus command-block masters.  The module serves one FPGA.
 */
#include <linux/delay.h>
#include <linux/gpio/driver.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/kobject.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/slab.h>
#include <linux/sysfs.h>

#include <asm/unaligned.h>

#include "cpld_frame.h"
#include "regmaster.h"

// Binds one PCI FPGA and turns its BAR 0 into sysfs files, GPIO lines and SMBus adapters. Probe
// checks the BAR, publishes the device in hvk14_fpga and runs fpga_setup, which maps the
// registers, then adds the GPIO chip, the adapters and last the files. File and GPIO handlers turn
// a table row into a cpld_attr for the cpld field helpers, while SMBus transfers go through a
// regmaster based at the adapter's offset. The three groups each have their own cpld_data and lock
// over the one mapping. fpga_teardown serves both a failed setup and removal.
#define DRV_NAME "hvk14"
#define FPGA_BUFFER_SIZE 4096
#define FPGA_GPIO_LINES 32

/* SMBus master block */
#define SMB_CTRL	0x04
#define SMB_REG		0x08
// These offsets count from a master's own base: for the master at 0x1600 the data window starts at
// 0x1700.
#define SMB_DATA	0x100
#define SMB_START	BIT(0)
#define SMB_ERROR	BIT(1)
#define SMB_WRITE	BIT(3)
#define SMB_WAIT_STEP_US 100
// With the step above this gives 100100 / 100 + 1 = 1002 polls of SMB_START before a transfer
// counts as timed out.
#define SMB_WAIT_US	100100

// One sysfs file: n_bits bits of the 32-bit register at offset, starting at bit_offset. A show or
// store value other than 1 makes that operation return -EOPNOTSUPP.
struct orbeck_fpga_reg_st {
	const char *name;
	int show;	/* 1: the generic show */
	int store;	/* 1: the generic store */
	u32 offset;
	u8 bit_offset;
	u8 n_bits;
};

static const struct orbeck_fpga_reg_st fpga_regs[] = {
	{ "hvk01-test", 1, 1, 0x00, 0, 32 },
	{ "hvk01-code-revision", 1, 1, 0x04, 0, 7 },
	{ "hvk01-revision", 1, 1, 0x08, 0, 32 },
	{ "hvk01-board-id", 1, 1, 0x0C, 0, 32 },
	{ "sys-pwr", 1, 1, 0x1C, 2, 1 },
	{ "psu-1-present", 1, 1, 0x20, 16, 1 },
	{ "psu-2-present", 1, 1, 0x20, 20, 1 },
	{ "psu-1-powergood", 1, 1, 0x20, 17, 1 },
	{ "psu-2-powergood", 1, 1, 0x20, 21, 1 },
	{ "uart-mux-control-reg", 1, 1, 0x40, 0, 8 },
	{ "sysled", 1, 1, 0x84, 0, 3 },
	{ "fanled", 1, 1, 0x88, 0, 3 },
	{ "pwr1-led", 1, 1, 0x8C, 0, 3 },
	{ "pwr2-led", 1, 1, 0x90, 0, 3 },
	{ "thermal-int", 1, 1, 0x68, 3, 1 },
	{ "port-cpld1-int", 1, 1, 0x68, 5, 1 },
	{ "port-cpld2-int", 1, 1, 0x68, 9, 1 },
	{ "hvk01-int-clean", 1, 1, 0x60, 0, 1 },
	{ "fan-tray-led", 1, 1, 0xA0, 0, 32 },
};

// Sizes the attribute arrays in struct fpga_dev, so a new table row gets its file without further
// edits.
#define FPGA_NUM_REGS ARRAY_SIZE(fpga_regs)

struct fpga_gpio_s {
	int num;
	char name[50];
	u32 reg;
	u8 bit;
};

// The handlers index this table with the gpiolib offset and do not read num, so the order of the
// entries is the line numbering.
static const struct fpga_gpio_s fpga_gpio_info[] = {
	{ 0, "ENABLE JTAG_0", 0x100, 8 },
	{ 1, "ENABLE JTAG_1", 0x100, 9 },
	{ 2, "ENABLE JTAG_2", 0x100, 10 },
	{ 3, "JTAG_0 FPGA_CPU_JTAG_TDI", 0x104, 3 },
	{ 4, "JTAG_0 FPGA_CPU_JTAG_TDO", 0x104, 2 },
	{ 5, "JTAG_0 FPGA_CPU_JTAG_TMS", 0x104, 1 },
	{ 6, "JTAG_0 FPGA_CPU_JTAG_TCK", 0x104, 0 },
	{ 7, "JTAG_1 FPGA_MB_JTAG_TDI", 0x108, 3 },
	{ 8, "JTAG_1 FPGA_MB_JTAG_TDO", 0x108, 2 },
	{ 9, "JTAG_1 FPGA_MB_JTAG_TMS", 0x108, 1 },
	{ 10, "JTAG_1 FPGA_MB_JTAG_TCK", 0x108, 0 },
	{ 11, "JTAG_2 FPGA_MB_JTAG_TRST_N", 0x10C, 4 },
	{ 12, "JTAG_2 FPGA_MB_JTAG_TDI", 0x10C, 3 },
	{ 13, "JTAG_2 FPGA_MB_JTAG_TDO", 0x10C, 2 },
	{ 14, "JTAG_2 FPGA_MB_JTAG_TMS", 0x10C, 1 },
	{ 15, "JTAG_2 FPGA_MB_JTAG_TCK", 0x10C, 0 },
};

struct fpga_i2c_s {
	char name[50];
	int bus;
	int offset;
	int mux_en;
	int mux_addr;
	int num_ch;
};

static const struct fpga_i2c_s fpga_i2c_info[] = {
	{ "FPGA SMBUS - PLD", 0, 0x1000, 0, 0, 0 },
	{ "FPGA SMBUS - PORT_0", 2, 0x1600, 0, 0, 0 },
	{ "FPGA SMBUS - PORT_1", 3, 0x1900, 0, 0, 0 },
	{ "FPGA SMBUS - PORT_2", 4, 0x1C00, 0, 0, 0 },
	{ "FPGA SMBUS - PORT_3", 5, 0x1F00, 0, 0, 0 },
};

/* BAR 0 reaches the last master's longest data buffer (33 bytes). */
#define FPGA_BAR_MIN (0x1F00 + SMB_DATA + 36)

struct fpga_dev;

struct i2c_bus_dev {
	struct i2c_adapter adapter;
	int offset;
	int busnum;
	int mux_ch;
	int mux_en;
	void __iomem *bar;
	struct fpga_dev *fpga;
	bool added;
};

struct fpga_gpio_chip {
	struct gpio_chip gpio_chip;
	struct cpld_data regs;	/* its update_lock is the chip's lock */
	void __iomem *bar;
};

// sysfs hands the handlers only dev_attr; being embedded here, it leads back to the table row and
// to the field worked out from it.
struct fpga_sysfs_attr_st {
	struct kobj_attribute dev_attr;
	const struct orbeck_fpga_reg_st *fpga_reg;
	struct cpld_attr field;
};

struct fpga_dev {
	struct pci_dev *dev;
	struct i2c_bus_dev *i2c;
	int num_i2c_adapter;
	struct fpga_gpio_chip gpio;
	// Set only once gpiochip_add_data has succeeded, so teardown can run after a partial setup.
	bool gpio_added;
	int pci_base;
	int pci_size;
	// Bounce space for one 32-bit word at a time, shared by all five adapters: touch it only with
	// i2c_regs.update_lock held.
	u8 *buffer;
	void __iomem *bar;
	struct cpld_data attr_regs;	/* update_lock: fpga_attr_lock */
	struct cpld_data i2c_regs;	/* update_lock: fpga_i2c_lock */
	struct kobject *kobj;
	struct fpga_sysfs_attr_st attrs[FPGA_NUM_REGS];
	// The extra slot stays NULL from the zeroed allocation and ends the list for sysfs.
	struct attribute *attr_list[FPGA_NUM_REGS + 1];
	struct attribute_group attr_grp;
};

static const struct cpld_desc hvk14_desc = {
	.read_msg = "FPGA read of 0x%04x failed (%d)\n",
	.write_msg = "FPGA write of 0x%04x failed (%d)\n",
	.priv_size = sizeof(struct cpld_data),
};

/* The one FPGA this module serves: its register files are global. */
static struct fpga_dev *hvk14_fpga;
// Held through the whole of probe and remove, so a second probe waits and then sees a settled
// hvk14_fpga. The file handlers must not take it: teardown holds it while sysfs waits for running
// handlers, which would deadlock.
static DEFINE_MUTEX(hvk14_bind_lock);

/* --- register files ----------------------------------------------------- */

static struct fpga_sysfs_attr_st *to_fpga_attr(struct kobj_attribute *a)
{
	return container_of(a, struct fpga_sysfs_attr_st, dev_attr);
}

static ssize_t fpga_reg_show(struct kobject *kobj, struct kobj_attribute *a,
			     char *buf)
{
	struct fpga_sysfs_attr_st *fa = to_fpga_attr(a);
	u32 v;
	int ret;

	if (fa->fpga_reg->show != 1)
		return -EOPNOTSUPP;
	ret = cpld_field_read(&hvk14_fpga->attr_regs, &fa->field, &v);
	if (ret)
		return ret;
	// The kernel's %#x prints zero as 0x0, so zero takes the plain format and reads as 0.
	return sysfs_emit(buf, v ? "%#x\n" : "%x\n", v);
}

static ssize_t fpga_reg_store(struct kobject *kobj, struct kobj_attribute *a,
			      const char *buf, size_t count)
{
	struct fpga_sysfs_attr_st *fa = to_fpga_attr(a);
	u32 max = fa->field.mask, val;
	int ret;

	if (fa->fpga_reg->store != 1)
		return -EOPNOTSUPP;
	/* a number in any C base, negative ones as their 32-bit pattern */
	if (kstrtou32(buf, 0, &val) && kstrtoint(buf, 0, (int *)&val))
		return -EINVAL;
	// A value too wide for the field is refused, not cut. A 3-bit field takes up to 7, so 8 fails;
	// -1 has become 0xffffffff, which only a 32-bit field accepts.
	if (val > max) {
		pr_err("maximum data is = 0x%x, but input data is 0x%x\n", max,
		       val);
		return -EINVAL;
	}
	ret = cpld_field_update(&hvk14_fpga->attr_regs, &fa->field, val);
	return ret ? ret : count;
}

static void fpga_attr_create(struct fpga_dev *fpga)
{
	unsigned int i;

	for (i = 0; i < FPGA_NUM_REGS; i++) {
		struct fpga_sysfs_attr_st *fa = &fpga->attrs[i];
		const struct orbeck_fpga_reg_st *r = &fpga_regs[i];

		// Attributes in allocated memory need this for lockdep, which expects a static key for
		// each one.
		sysfs_attr_init(&fa->dev_attr.attr);
		fa->dev_attr.attr.name = r->name;
		fa->dev_attr.attr.mode = 0660;
		fa->dev_attr.show = fpga_reg_show;
		fa->dev_attr.store = fpga_reg_store;
		fa->fpga_reg = r;
		fa->field.reg = r->offset;
		fa->field.width = 4;
		fa->field.shift = r->bit_offset;
		// The mask is kept unshifted, so that store can also use it as the largest value: 7 bits
		// give 0x7f, and psu-2-present gets mask 1 with shift 20.
		fa->field.mask = r->n_bits >= 32 ? U32_MAX :
					GENMASK(r->n_bits - 1, 0);
		fpga->attr_list[i] = &fa->dev_attr.attr;
	}
	fpga->attr_grp.attrs = fpga->attr_list;
}

static int fpga_attr_init(struct fpga_dev *fpga)
{
	fpga->kobj = kobject_create_and_add(DRV_NAME, kernel_kobj);
	if (!fpga->kobj)
		return -ENOMEM;
	fpga_attr_create(fpga);
	// Missing files do not fail the probe: the kobject is dropped, its pointer is cleared so that
	// teardown skips it, and 0 is returned.
	if (sysfs_create_group(fpga->kobj, &fpga->attr_grp)) {
		pr_err("failed to create the hvk14_reg file in /sys/kernel/hvk14\n");
		kobject_put(fpga->kobj);
		fpga->kobj = NULL;
	}
	return 0;
}

/* --- GPIO lines --------------------------------------------------------- */

static struct fpga_gpio_chip *to_fpga_gpio(struct gpio_chip *gc)
{
	return container_of(gc, struct fpga_gpio_chip, gpio_chip);
}

static void gpio_field(unsigned int offset, struct cpld_attr *a)
{
	memset(a, 0, sizeof(*a));
	a->reg = fpga_gpio_info[offset].reg;
	a->width = 4;
	a->shift = fpga_gpio_info[offset].bit;
	a->mask = 1;
}

/* The chip announces 32 lines; only the table's are wired. */
static int fpga_gpio_request(struct gpio_chip *gc, unsigned int offset)
{
	return offset < ARRAY_SIZE(fpga_gpio_info) ? 0 : -EINVAL;
}

static int fpga_gpio_get(struct gpio_chip *gc, unsigned int offset)
{
	struct cpld_attr a;
	u32 v;
	int ret;

	if (offset >= ARRAY_SIZE(fpga_gpio_info))
		return -EINVAL;
	gpio_field(offset, &a);
	ret = cpld_field_read(&to_fpga_gpio(gc)->regs, &a, &v);
	// The one-bit mask keeps v at 0 or 1, so a level cannot be mistaken for a negative error.
	return ret ? ret : v;
}

static void fpga_gpio_set(struct gpio_chip *gc, unsigned int offset,
			  int value)
{
	struct cpld_attr a;

	if (offset >= ARRAY_SIZE(fpga_gpio_info))
		return;
	gpio_field(offset, &a);
	// Any nonzero value has to become 1, the largest value a one-bit field holds.
	cpld_field_update(&to_fpga_gpio(gc)->regs, &a, !!value);
}

/*
 * Fixed directions: the JTAG data-out lines are inputs, every other line
 * an output, so that gpiolib's interfaces can drive them.
 */
static bool fpga_gpio_is_input(unsigned int offset)
{
	return strstr(fpga_gpio_info[offset].name, "_TDO");
}

static int fpga_gpio_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	if (offset >= ARRAY_SIZE(fpga_gpio_info))
		return -EINVAL;
	return fpga_gpio_is_input(offset) ? GPIO_LINE_DIRECTION_IN :
					    GPIO_LINE_DIRECTION_OUT;
}

// Writes nothing to the hardware: it only confirms a direction the line already has and refuses
// the other one.
static int fpga_gpio_direction_input(struct gpio_chip *gc,
				     unsigned int offset)
{
	if (offset >= ARRAY_SIZE(fpga_gpio_info) || !fpga_gpio_is_input(offset))
		return -EINVAL;
	return 0;
}

static int fpga_gpio_direction_output(struct gpio_chip *gc,
				      unsigned int offset, int value)
{
	if (offset >= ARRAY_SIZE(fpga_gpio_info) || fpga_gpio_is_input(offset))
		return -EINVAL;
	// No direction is written, so driving the level is all that is left to do.
	fpga_gpio_set(gc, offset, value);
	return 0;
}

static int gpiodev_init(struct fpga_dev *fpga)
{
	struct gpio_chip *gc = &fpga->gpio.gpio_chip;
	int ret;

	fpga->gpio.bar = fpga->bar;
	gc->label = "fpga-gpio chip";
	gc->ngpio = FPGA_GPIO_LINES;
	// A base of -1 lets gpiolib choose the global line numbers.
	gc->base = -1;
	gc->owner = THIS_MODULE;
	gc->parent = &fpga->dev->dev;
	gc->request = fpga_gpio_request;
	gc->get = fpga_gpio_get;
	gc->set = fpga_gpio_set;
	gc->get_direction = fpga_gpio_get_direction;
	gc->direction_input = fpga_gpio_direction_input;
	gc->direction_output = fpga_gpio_direction_output;
	gc->can_sleep = true;	/* the lines' lock is a mutex */
	// The callbacks can run from inside this call, so gpio.regs must be ready by now; fpga_setup
	// runs fpga_map first for that reason.
	ret = gpiochip_add_data(gc, &fpga->gpio);
	if (ret) {
		pr_err("GPIO registering failed (%d)\n", ret);
		return ret;
	}
	fpga->gpio_added = true;
	return 0;
}

/* --- SMBus masters ------------------------------------------------------ */

static const struct regmaster_wait orbeck_i2c_wait = {
	.reg = SMB_CTRL,
	.mask = SMB_START,
	.until_set = false,
	.tries = SMB_WAIT_US / SMB_WAIT_STEP_US + 1,
	.step_us = SMB_WAIT_STEP_US,
	.atomic = true,
};

// Waits for SMB_START to clear and passes the poll's result on unchanged; the read and write paths
// each turn a timeout into their own error code.
static int orbeck_wait_i2c_complete(struct regmaster *m)
{
	u32 status;
	int ret = regmaster_poll(m, &orbeck_i2c_wait, &status);

	if (ret == -ETIMEDOUT)
		pr_err("i2c wait for complete timeout: time=%lu us status=0x%llx\n",
		       (unsigned long)SMB_WAIT_US, (unsigned long long)status);
	return ret;
}

// Limits a bus with mux_en set to addresses 0x50 to 0x58, both included. With mux_en clear, as
// i2c_adapter_init leaves it, any address passes.
static bool mux_addr_ok(struct i2c_bus_dev *bus, u16 addr)
{
	return !bus->mux_en || (addr >= 0x50 && addr <= 0x58);
}

// Runs one read with the lock taken by varnu_fpga_i2c_access, which also protects the bounce
// buffer. A timeout and a set SMB_ERROR both come back as -EPERM, and buf is filled only after
// both checks.
static int varnu_fpga_i2c_read(struct i2c_bus_dev *bus, struct regmaster *m,
			       u16 addr, u8 reg, u8 *buf, unsigned int len)
{
	unsigned int i;
	u32 v;
	int ret;

	if (!mux_addr_ok(bus, addr))
		return -EPERM;
	// The register address must be in place before the SMB_CTRL write starts the transfer. There,
	// 0x101 is SMB_START plus a count of one register byte at bit 8: address 0x20 with length 2
	// makes 0x40010101.
	ret = regmaster_write(m, SMB_REG, reg);
	if (!ret)
		ret = regmaster_write(m, SMB_CTRL,
				      addr << 25 | len << 15 | 0x101);
	if (ret)
		return ret;
	ret = orbeck_wait_i2c_complete(m);
	if (ret == -ETIMEDOUT) {
		pr_err("i2c transaction completion timeout\n");
		return -EPERM;
	}
	if (ret)
		return ret;
	usleep_range(100, 200);
	ret = regmaster_read(m, SMB_CTRL, &v);
	if (ret)
		return ret;
	if (v & SMB_ERROR)
		return -EPERM;
	// The window is read in whole words, and the bounce buffer keeps the last one from running
	// past buf: with len 6 the second word adds only 2 bytes.
	for (i = 0; i < len; i += 4) {
		ret = regmaster_read(m, SMB_DATA + i, &v);
		if (ret)
			return ret;
		// Fixing the byte order here puts the lowest byte of each word first in buf on any CPU.
		put_unaligned_le32(v, bus->fpga->buffer);
		memcpy(buf + i, bus->fpga->buffer, min(4u, len - i));
	}
	return 0;
}

/*
 * The register-address byte goes whenever one is sent: a write that
 * carried the command only for single data bytes would put word, block
 * and send-byte writes at register 0.
 */
static int varnu_fpga_i2c_write(struct i2c_bus_dev *bus, struct regmaster *m,
				u16 addr, u8 reg, int reglen, const u8 *data,
				unsigned int len)
{
	unsigned int i;
	u32 v;
	int ret = 0;

	if (!mux_addr_ok(bus, addr))
		return -EPERM;
	// Full words go first and one more word always follows. A len of 6 writes two words, the
	// second padded with two zero bytes; a len of 4 writes its word and then a zero word at offset
	// 4.
	for (i = 0; i + 4 <= len && !ret; i += 4)
		ret = regmaster_write(m, SMB_DATA + i, get_unaligned_le32(data + i));
	if (!ret) {
		/* the last partial word, or a zero word */
		memset(bus->fpga->buffer, 0, 4);
		memcpy(bus->fpga->buffer, data + i, len - i);
		ret = regmaster_write(m, SMB_DATA + i,
				      get_unaligned_le32(bus->fpga->buffer));
	}
	if (!ret)
		ret = regmaster_write(m, SMB_REG, reglen ? reg : 0);
	// This write starts the transfer, so it comes after the data and the register address. Address
	// 0x20 with one register byte and one data byte makes 0x40008109.
	if (!ret)
		ret = regmaster_write(m, SMB_CTRL, len << 15 | reglen << 8 |
				      addr << 25 | SMB_WRITE | SMB_START);
	if (ret)
		return ret;
	ret = orbeck_wait_i2c_complete(m);
	if (ret == -ETIMEDOUT) {
		pr_info("i2c transaction completion timeout\n");
		return -EBUSY;
	}
	if (ret)
		return ret;
	// A cleared SMB_START only says that the transfer ended; whether it worked is in SMB_ERROR,
	// reported here as -EIO.
	ret = regmaster_read(m, SMB_CTRL, &v);
	if (ret)
		return ret;
	return v & SMB_ERROR ? -EIO : 0;
}

static s32 varnu_fpga_i2c_access(struct i2c_adapter *adapter, u16 addr,
				 unsigned short flags, char read_write,
				 u8 command, int size,
				 union i2c_smbus_data *data)
{
	struct i2c_bus_dev *bus = i2c_get_adapdata(adapter);
	struct fpga_dev *fpga = bus->fpga;
	struct regmaster m = {
		.regs = &fpga->i2c_regs,
		.base = bus->offset,
		.lock = &fpga->i2c_regs.update_lock,
	};
	struct regmaster_xfer x;
	int ret;

	ret = regmaster_smbus_request(read_write, command, size, data, &x);
	if (ret)
		return ret;
	// One lock serves all five adapters, so their transfers run one at a time. Preparing the
	// request and storing the result work on this call's own x and data and stay outside it.
	mutex_lock(m.lock);
	if (x.read)
		ret = varnu_fpga_i2c_read(bus, &m, addr, x.reg, x.buf, x.len);
	else
		ret = varnu_fpga_i2c_write(bus, &m, addr, x.reg, x.has_reg,
					   x.buf, x.len);
	mutex_unlock(m.lock);
	if (!ret)
		ret = regmaster_smbus_result(size, &x, data);
	return ret;
}

// The algorithm has only an SMBus entry point, so raw i2c_transfer messages are not supported on
// these adapters.
static u32 varnu_fpga_i2c_func(struct i2c_adapter *adapter)
{
	return I2C_FUNC_SMBUS_EMUL_ALL;
}

static const struct i2c_algorithm smbus_algorithm = {
	.smbus_xfer = varnu_fpga_i2c_access,
	.functionality = varnu_fpga_i2c_func,
};

// Can run twice: a failed i2c_adapter_init calls it and fpga_teardown calls it again, so each
// added flag is cleared once its adapter is gone. The i2c test covers a setup that failed before
// the array existed.
static void i2c_adapters_del(struct fpga_dev *fpga)
{
	int i;

	for (i = 0; fpga->i2c && i < fpga->num_i2c_adapter; i++) {
		if (!fpga->i2c[i].added)
			continue;
		i2c_del_adapter(&fpga->i2c[i].adapter);
		fpga->i2c[i].added = false;
		dev_info(&fpga->dev->dev, "remove - FPGA-I2C-%d\n", i);
	}
}

static int i2c_adapter_init(struct fpga_dev *fpga)
{
	unsigned int r;
	int n = 0, i, ret = 0;
	u32 first;

	// A row with a mux counts one adapter for itself and one for each channel; no row has one now,
	// so n is 5.
	for (r = 0; r < ARRAY_SIZE(fpga_i2c_info); r++)
		n += 1 + (fpga_i2c_info[r].mux_en ? fpga_i2c_info[r].num_ch : 0);
	// Zeroed memory matters here: an adapter the loop below does not reach keeps added false and
	// is skipped on removal.
	fpga->i2c = devm_kcalloc(&fpga->dev->dev, n, sizeof(*fpga->i2c),
				 GFP_KERNEL);
	if (!fpga->i2c)
		return -ENOMEM;
	fpga->num_i2c_adapter = n;
	dev_info(&fpga->dev->dev, "fpga = 0x%p, pci_size = 0x%x\n", fpga,
		 fpga->pci_size);

	for (i = 0; i < (int)ARRAY_SIZE(fpga_i2c_info); i++) {
		struct i2c_bus_dev *bus = &fpga->i2c[i];
		struct i2c_adapter *adap = &bus->adapter;

		bus->bar = fpga->bar;
		bus->fpga = fpga;
		// This read serves only the log line. cpld_read_locked leaves the locking to its caller,
		// and a failed read prints 0 without stopping the loop.
		mutex_lock(&fpga->i2c_regs.update_lock);
		ret = cpld_read_locked(&fpga->i2c_regs, 0, 4, &first);
		mutex_unlock(&fpga->i2c_regs.update_lock);
		dev_info(&fpga->dev->dev, "BAR0 Register[0x%p] = 0x%x\n",
			 bus->bar, ret ? 0 : first);
		dev_info(&fpga->dev->dev, "dev-%d, pci_base = 0x%x, dev_offset = 0x%x\n",
			 i, fpga->pci_base, fpga_i2c_info[i].offset);
		adap->owner = THIS_MODULE;
		strscpy(adap->name, fpga_i2c_info[i].name, sizeof(adap->name));
		adap->class = I2C_CLASS_HWMON | I2C_CLASS_SPD;
		adap->algo = &smbus_algorithm;
		adap->dev.parent = &fpga->dev->dev;
		// Clients can start transfers while i2c_add_adapter is still running, so the adapter data
		// and the offset must be set before it.
		i2c_set_adapdata(adap, bus);
		bus->busnum = i;
		bus->offset = fpga_i2c_info[i].offset;
		bus->mux_ch = 0;
		bus->mux_en = 0;
		// The I2C core picks the bus number; busnum is just the table index, and the table's bus
		// column has no part in it.
		ret = i2c_add_adapter(adap);
		if (ret)
			break;
		bus->added = true;
	}
	if (ret)
		i2c_adapters_del(fpga);
	return ret;
}

/* --- PCI device --------------------------------------------------------- */

static void fpga_teardown(struct fpga_dev *fpga)
{
	// Every user of the registers goes before the mapping does. Each step tests its own flag or
	// pointer, so a setup that stopped halfway is undone as well.
	i2c_adapters_del(fpga);
	if (fpga->gpio_added) {
		gpiochip_remove(&fpga->gpio.gpio_chip);
		fpga->gpio_added = false;
	}
	if (fpga->kobj) {
		sysfs_remove_group(fpga->kobj, &fpga->attr_grp);
		kobject_put(fpga->kobj);
		fpga->kobj = NULL;
	}
	if (fpga->bar) {
		pci_iounmap(fpga->dev, fpga->bar);
		fpga->bar = NULL;
	}
}

static int fpga_map(struct fpga_dev *fpga)
{
	struct pci_dev *pdev = fpga->dev;
	struct cpld_bus bus = { .ops = &cpld_access_mmio };
	int ret;

	// A length of 0 maps the whole BAR.
	fpga->bar = pci_iomap(pdev, 0, 0);
	if (!fpga->bar)
		return -ENOMEM;
	bus.mmio = fpga->bar;
	bus.phys = pci_resource_start(pdev, 0);
	bus.size = pci_resource_len(pdev, 0);
	// Three locks over one mapping let a slow SMBus transfer leave files and GPIO lines free. This
	// relies on separate registers: files end at 0xA0, GPIO uses 0x100 to 0x10C and the masters
	// start at 0x1000. A register used by two groups would have no common lock.
	ret = cpld_bus_init(&pdev->dev, &fpga->attr_regs, &hvk14_desc, &bus);
	if (!ret)
		ret = cpld_bus_init(&pdev->dev, &fpga->i2c_regs, &hvk14_desc,
				    &bus);
	if (!ret)
		ret = cpld_bus_init(&pdev->dev, &fpga->gpio.regs, &hvk14_desc,
				    &bus);
	return ret;
}

// On failure it leaves what it has built in place; probe then calls fpga_teardown.
static int fpga_setup(struct fpga_dev *fpga)
{
	struct device *dev = &fpga->dev->dev;
	int ret;

	fpga->buffer = devm_kzalloc(dev, FPGA_BUFFER_SIZE, GFP_KERNEL);
	if (!fpga->buffer) {
		dev_warn(dev, "Couldn't allocate memory for buffer!\n");
		return -ENOMEM;
	}
	ret = fpga_map(fpga);
	if (ret)
		return ret;
	ret = gpiodev_init(fpga);
	if (ret) {
		dev_err(dev, "Couldn't create gpiodev!\n");
		return ret;
	}
	ret = i2c_adapter_init(fpga);
	if (ret) {
		dev_err(dev, "Couldn't create i2c_adapter!\n");
		return -EPERM;
	}
	ret = fpga_attr_init(fpga);
	if (ret)
		dev_err(dev, "Couldn't init fpga attr!\n");
	return ret;
}

static int varnu_fpga_probe(struct pci_dev *pdev,
			    const struct pci_device_id *id)
{
	struct fpga_dev *fpga;
	int ret;

	dev_info(&pdev->dev, "probe\n");
	mutex_lock(&hvk14_bind_lock);
	if (hvk14_fpga) {
		/* one register directory and one adapter table */
		dev_err(&pdev->dev, "an FPGA is already bound\n");
		ret = -EBUSY;
		goto out_unlock;
	}
	ret = pci_request_regions(pdev, DRV_NAME);
	if (ret) {
		dev_err(&pdev->dev, "Failed to request PCI region.\n");
		goto out_unlock;
	}
	ret = pci_enable_device(pdev);
	if (ret) {
		dev_err(&pdev->dev, "Failed to enable PCI device.\n");
		goto out_regions;
	}
	if (!(pci_resource_flags(pdev, 0) & IORESOURCE_MEM)) {
		dev_err(&pdev->dev, "Incorrect BAR configuration.\n");
		ret = -ENODEV;
		goto out_disable;
	}
	// The minimum is 0x1F00 + 0x100 + 36 = 0x2024 bytes: 33 data bytes take nine whole words,
	// hence the 36.
	if (pci_resource_len(pdev, 0) < FPGA_BAR_MIN) {
		dev_err(&pdev->dev, "BAR0 is shorter than the registers.\n");
		ret = -ENODEV;
		goto out_disable;
	}
	// Device-managed: the driver core frees it after a failed probe or after remove, so no path
	// here does.
	fpga = devm_kzalloc(&pdev->dev, sizeof(*fpga), GFP_KERNEL);
	if (!fpga) {
		dev_warn(&pdev->dev, "Couldn't allocate memory for fpga!\n");
		ret = -ENOMEM;
		goto out_disable;
	}
	fpga->dev = pdev;
	fpga->pci_base = pci_resource_start(pdev, 0);
	fpga->pci_size = pci_resource_len(pdev, 0);
	pci_set_drvdata(pdev, fpga);
	// Published before setup because a file can be read as soon as fpga_attr_init adds it, and the
	// handlers follow this pointer without a test.
	hvk14_fpga = fpga;
	ret = fpga_setup(fpga);
	if (ret) {
		fpga_teardown(fpga);
		hvk14_fpga = NULL;
		goto out_disable;
	}
	mutex_unlock(&hvk14_bind_lock);
	return 0;

// The labels fall through and undo the steps in reverse, so a new step needs its label in the
// matching place.
out_disable:
	pci_disable_device(pdev);
out_regions:
	pci_release_regions(pdev);
out_unlock:
	mutex_unlock(&hvk14_bind_lock);
	return ret;
}

static void varnu_fpga_remove(struct pci_dev *pdev)
{
	struct fpga_dev *fpga = pci_get_drvdata(pdev);

	dev_info(&pdev->dev, "fpga = 0x%p\n", fpga);
	mutex_lock(&hvk14_bind_lock);
	fpga_teardown(fpga);
	pci_disable_device(pdev);
	pci_release_regions(pdev);
	// Cleared only after teardown: removing the files waits for running handlers, so none can
	// still be using the pointer.
	hvk14_fpga = NULL;
	mutex_unlock(&hvk14_bind_lock);
	dev_info(&pdev->dev, "Goodbye\n");
}

// The empty entry ends the list, which is also exported below so that the module can be loaded
// when the device is found.
static const struct pci_device_id varnu_fpga_ids[] = {
	{ PCI_DEVICE(0x1204, 0x9C1D) },
	{ }
};
MODULE_DEVICE_TABLE(pci, varnu_fpga_ids);

static struct pci_driver varnu_fpga_driver = {
	.name = DRV_NAME,
	.id_table = varnu_fpga_ids,
	.probe = varnu_fpga_probe,
	.remove = varnu_fpga_remove,
};

static int __init hvk14_init(void)
{
	pr_info("Q3 hvk14-v0.1\n");
	pr_info("hvk14-init\n");
	return pci_register_driver(&varnu_fpga_driver);
}

static void __exit hvk14_exit(void)
{
	// A bound device goes through varnu_fpga_remove before this returns, so its callbacks are gone
	// before the module's code is.
	pci_unregister_driver(&varnu_fpga_driver);
	pr_info("hvk14-exit\n");
}

module_init(hvk14_init);
module_exit(hvk14_exit);
MODULE_DESCRIPTION("Orbeck FPGA Driver");
MODULE_LICENSE("GPL");
