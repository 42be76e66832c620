// SPDX-License-Identifier: GPL-2.0
/*
 * cpld_stub: test-only I2C adapter with byte-data register chips.
 *
 * Stands in for the CPLDs of a board where the kernel's i2c-stub falls
 * short: per-register fault injection, a log of every transfer with its
 * time, and a delay held inside reads to widen race windows.  Never part of
 * a deliverable.
 *
 * debugfs (cpld_stub/):
 *   <aa>/<rr>        register rr of the chip at address aa (hex); reading
 *                    and writing these files is not logged
 *   <aa>/fail_read   register whose reads fail with -EIO; 256 fails every
 *   <aa>/fail_write  register, anything above 256 (default) fails none
 *   <aa>/delay_us    time each read of the chip holds the bus
 *   log              "<ms> R|W <aa> <rr> <vv>|ERR" per transfer, ms since
 *                    the last clear; writing anything clears it
 */
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/vmalloc.h>

#define STUB_MAX_CHIPS 8
#define STUB_LOG_LEN 8192
#define STUB_NONE 0xffffffffu
#define STUB_ALL 256

static unsigned short chips[STUB_MAX_CHIPS];
static int nr_chips;
module_param_array(chips, ushort, &nr_chips, 0444);
MODULE_PARM_DESC(chips, "7-bit addresses of the stand-in chips");

struct stub_chip {
	u16 addr;
	u8 regs[256];
	u32 fail_read;
	u32 fail_write;
	u32 delay_us;
};

struct stub_log_entry {
	u64 ms;
	u16 addr;
	u8 reg;
	bool write;
	int val;	/* byte, or negative errno */
};

static struct stub_chip stub_chips[STUB_MAX_CHIPS];
static struct stub_log_entry *stub_log;
static unsigned int stub_log_count;
static bool stub_log_overflow;
static u64 stub_log_epoch;
static DEFINE_MUTEX(stub_log_lock);
static struct dentry *stub_dir;

static void stub_log_add(u16 addr, u8 reg, bool write, int val)
{
	mutex_lock(&stub_log_lock);
	if (stub_log_count < STUB_LOG_LEN) {
		struct stub_log_entry *e = &stub_log[stub_log_count++];

		e->ms = ktime_to_ms(ktime_get()) - stub_log_epoch;
		e->addr = addr;
		e->reg = reg;
		e->write = write;
		e->val = val;
	} else {
		stub_log_overflow = true;
	}
	mutex_unlock(&stub_log_lock);
}

static bool stub_fails(u32 which, u8 reg)
{
	return which == STUB_ALL || which == reg;
}

static s32 stub_xfer(struct i2c_adapter *adap, u16 addr, unsigned short flags,
		     char read_write, u8 command, int size,
		     union i2c_smbus_data *data)
{
	struct stub_chip *chip = NULL;
	int i;

	for (i = 0; i < nr_chips; i++)
		if (stub_chips[i].addr == addr)
			chip = &stub_chips[i];
	if (!chip)
		return -ENXIO;	/* nobody acknowledges the address */
	if (size != I2C_SMBUS_BYTE_DATA)
		return -EOPNOTSUPP;

	if (read_write == I2C_SMBUS_READ) {
		if (chip->delay_us)
			usleep_range(chip->delay_us, chip->delay_us + 10);
		if (stub_fails(READ_ONCE(chip->fail_read), command)) {
			stub_log_add(addr, command, false, -EIO);
			return -EIO;
		}
		data->byte = READ_ONCE(chip->regs[command]);
		stub_log_add(addr, command, false, data->byte);
		return 0;
	}

	if (stub_fails(READ_ONCE(chip->fail_write), command)) {
		stub_log_add(addr, command, true, -EIO);
		return -EIO;
	}
	WRITE_ONCE(chip->regs[command], data->byte);
	stub_log_add(addr, command, true, data->byte);
	return 0;
}

static u32 stub_func(struct i2c_adapter *adap)
{
	return I2C_FUNC_SMBUS_BYTE_DATA;
}

static const struct i2c_algorithm stub_algorithm = {
	.smbus_xfer = stub_xfer,
	.functionality = stub_func,
};

static struct i2c_adapter stub_adapter = {
	.owner = THIS_MODULE,
	.algo = &stub_algorithm,
	.name = "cpld-stub",
};

static int stub_log_show(struct seq_file *m, void *v)
{
	unsigned int i;

	mutex_lock(&stub_log_lock);
	for (i = 0; i < stub_log_count; i++) {
		const struct stub_log_entry *e = &stub_log[i];

		if (e->val < 0)
			seq_printf(m, "%llu %c %02x %02x ERR\n", e->ms,
				   e->write ? 'W' : 'R', e->addr, e->reg);
		else
			seq_printf(m, "%llu %c %02x %02x %02x\n", e->ms,
				   e->write ? 'W' : 'R', e->addr, e->reg, e->val);
	}
	if (stub_log_overflow)
		seq_puts(m, "OVERFLOW\n");
	mutex_unlock(&stub_log_lock);
	return 0;
}

static int stub_log_open(struct inode *inode, struct file *file)
{
	return single_open_size(file, stub_log_show, NULL,
				STUB_LOG_LEN * 24 + PAGE_SIZE);
}

static ssize_t stub_log_write(struct file *file, const char __user *buf,
			      size_t count, loff_t *ppos)
{
	mutex_lock(&stub_log_lock);
	stub_log_count = 0;
	stub_log_overflow = false;
	stub_log_epoch = ktime_to_ms(ktime_get());
	mutex_unlock(&stub_log_lock);
	return count;
}

static const struct file_operations stub_log_fops = {
	.owner = THIS_MODULE,
	.open = stub_log_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = stub_log_write,
};

static int __init stub_init(void)
{
	char name[8];
	int i, r, ret;

	if (nr_chips == 0)
		return -EINVAL;
	for (i = 0; i < nr_chips; i++)
		if (chips[i] < 0x03 || chips[i] > 0x77)
			return -EINVAL;

	stub_log = vmalloc(array_size(STUB_LOG_LEN, sizeof(*stub_log)));
	if (!stub_log)
		return -ENOMEM;
	stub_log_epoch = ktime_to_ms(ktime_get());

	stub_dir = debugfs_create_dir("cpld_stub", NULL);
	debugfs_create_file("log", 0600, stub_dir, NULL, &stub_log_fops);
	for (i = 0; i < nr_chips; i++) {
		struct stub_chip *chip = &stub_chips[i];
		struct dentry *dir;

		chip->addr = chips[i];
		chip->fail_read = STUB_NONE;
		chip->fail_write = STUB_NONE;
		snprintf(name, sizeof(name), "%02x", chip->addr);
		dir = debugfs_create_dir(name, stub_dir);
		for (r = 0; r < 256; r++) {
			snprintf(name, sizeof(name), "%02x", r);
			debugfs_create_x8(name, 0600, dir, &chip->regs[r]);
		}
		debugfs_create_u32("fail_read", 0600, dir, &chip->fail_read);
		debugfs_create_u32("fail_write", 0600, dir, &chip->fail_write);
		debugfs_create_u32("delay_us", 0600, dir, &chip->delay_us);
	}

	ret = i2c_add_adapter(&stub_adapter);
	if (ret) {
		debugfs_remove_recursive(stub_dir);
		vfree(stub_log);
	}
	return ret;
}

static void __exit stub_exit(void)
{
	i2c_del_adapter(&stub_adapter);
	debugfs_remove_recursive(stub_dir);
	vfree(stub_log);
}

module_init(stub_init);
module_exit(stub_exit);
MODULE_DESCRIPTION("Test-only stand-in I2C CPLDs with fault injection");
MODULE_LICENSE("GPL");
