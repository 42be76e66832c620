// SPDX-License-Identifier: GPL-2.0
/*
 * fpga_i2c_model: test-only model of maker G's FPGA I2C masters, hooked
 * into a register-model window (the "fpga0" of the zt_pcie_dev stand-in,
 * or any other).  Never part of a deliverable.
 *
 * Master k sits at base B = 0x500 + 0x100k (k < 4) with the registers
 * scale B, filter B+4, stretch B+8, external PCA9548 flag B+0xC, its
 * address B+0x10 and channel mask B+0x14, internal switch mask B+0x18,
 * target B+0x1C, register address B+0x20 (up to 16 bytes, low byte
 * first), its length B+0x30, data length B+0x34 (32-bit), control B+0x38
 * (2 write, 3 read), status B+0x3C (bit 0 error, bit 1 busy), error cause
 * B+0x40 and the 128-byte data buffer B+0x80.  A control write runs the
 * operation at once against the devices the target address reaches: those
 * on the root, those on internal channels whose mask bit is set, and
 * those behind the external PCA9548 when the flag is 1, its address
 * matches and the channel's bit is set.  No device answering sets the
 * error bit with cause 3.
 *
 * A device is 64 KiB of memory addressed by one or two bytes (its
 * address width); a write of data with no register address takes the
 * address from its first bytes, a read with none continues from the last.
 *
 * debugfs (fpga_i2c_model/):
 *   attach  "<window>": serve the masters in that window
 *   plug    "<k> root|in<ch>|ext<addr hex>.<ch> <addr hex> <width>": adds a
 *           device, whose memory is the file <k>-<where>-<addr hex>
 *   stuck   nonzero: every status read shows busy, operations do nothing
 *   error   nonzero: the next operations fail with this cause
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/vmalloc.h>

#include <asm/unaligned.h>

#include "regmodel.h"

#define FIM_MASTERS 4
#define FIM_BASE0 0x500
#define FIM_STRIDE 0x100
#define FIM_MAX_DEVS 16
#define FIM_MEM 0x10000

enum { FIM_ROOT, FIM_IN, FIM_EXT };

enum {
	R_EXT_FLAG = 0xc, R_EXT_ADDR = 0x10, R_EXT_CHAN = 0x14, R_IN_CHAN = 0x18,
	R_SLAVE = 0x1c, R_REG = 0x20, R_REG_LEN = 0x30, R_DATA_LEN = 0x34,
	R_CTRL = 0x38, R_STATUS = 0x3c, R_ERR = 0x40, R_BUF = 0x80,
	R_BUF_LEN = 0x80,
};

struct fim_dev {
	u8 master;
	u8 where;
	u8 ext_addr;
	u8 chan;
	u8 addr;
	u8 width;
	u16 ptr;
	u8 *mem;
};

static struct fim_dev fim_devs[FIM_MAX_DEVS];
static char fim_window[16];
static u32 fim_stuck, fim_error;
static DEFINE_MUTEX(fim_lock);	/* attach and plug */
static struct dentry *fim_dir;

static u8 fim_byte(struct regmodel_window *w, u32 off)
{
	return w->regs[off];
}

static bool fim_reaches(struct regmodel_window *w, u32 b,
			const struct fim_dev *d)
{
	switch (d->where) {
	case FIM_IN:
		return fim_byte(w, b + R_IN_CHAN) & BIT(d->chan);
	case FIM_EXT:
		return fim_byte(w, b + R_EXT_FLAG) == 1 &&
		       fim_byte(w, b + R_EXT_ADDR) == d->ext_addr &&
		       (fim_byte(w, b + R_EXT_CHAN) & BIT(d->chan));
	default:
		return true;
	}
}

static void fim_run(struct regmodel_window *w, u32 b, u8 ctrl)
{
	u8 slave = fim_byte(w, b + R_SLAVE), rlen = fim_byte(w, b + R_REG_LEN);
	u32 len = get_unaligned_le32(&w->regs[b + R_DATA_LEN]);
	u8 *buf = &w->regs[b + R_BUF];
	struct fim_dev *d = NULL;
	u32 i, pos = 0, mask;
	int k;

	for (k = 0; k < FIM_MAX_DEVS; k++) {
		struct fim_dev *c = &fim_devs[k];

		if (c->mem && c->master == (b - FIM_BASE0) / FIM_STRIDE &&
		    c->addr == slave && fim_reaches(w, b, c))
			d = c;
	}
	if (fim_error || !d || len > R_BUF_LEN) {
		w->regs[b + R_ERR] = fim_error ?: 3;
		w->regs[b + R_STATUS] = 1;
		return;
	}
	mask = d->width == 1 ? 0xff : 0xffff;
	for (i = 0; i < rlen && i < 4; i++)
		pos |= fim_byte(w, b + R_REG + i) << (8 * i);
	if (!rlen && ctrl == 2) {
		/* the register address leads the data */
		for (i = 0, pos = 0; i < d->width && i < len; i++)
			pos = pos << 8 | buf[i];
		buf += i;
		len -= i;
	} else if (!rlen) {
		pos = d->ptr;
	}
	for (i = 0; i < len; i++) {
		if (ctrl == 2)
			d->mem[(pos + i) & mask] = buf[i];
		else
			buf[i] = d->mem[(pos + i) & mask];
	}
	d->ptr = (pos + len) & mask;
	w->regs[b + R_ERR] = 0;
	w->regs[b + R_STATUS] = 0;
}

static u32 fim_master_base(u32 off)
{
	if (off < FIM_BASE0 || off >= FIM_BASE0 + FIM_MASTERS * FIM_STRIDE)
		return 0;
	return FIM_BASE0 + (off - FIM_BASE0) / FIM_STRIDE * FIM_STRIDE;
}

static void fim_read(struct regmodel_window *w, u32 off, unsigned int width)
{
	u32 b = fim_master_base(off);

	/* operations complete at once: busy is only ever the stuck knob */
	if (b && off == b + R_STATUS && READ_ONCE(fim_stuck))
		w->regs[off] |= 2;
	else if (b && off == b + R_STATUS)
		w->regs[off] &= ~2;
}

static void fim_write(struct regmodel_window *w, u32 off, unsigned int width,
		      u32 val)
{
	u32 b = fim_master_base(off);

	val &= 0xff;
	if (!b || off != b + R_CTRL || (val != 2 && val != 3))
		return;
	if (READ_ONCE(fim_stuck)) {
		w->regs[b + R_STATUS] = 2;
		return;
	}
	fim_run(w, b, val);
}

static const struct regmodel_hooks fim_hooks = {
	.read = fim_read,
	.write = fim_write,
};

static ssize_t fim_attach_write(struct file *file, const char __user *ubuf,
				size_t count, loff_t *ppos)
{
	struct regmodel_window *w;
	char name[16];
	ssize_t ret;

	ret = strncpy_from_user(name, ubuf, min(count, sizeof(name) - 1));
	if (ret < 0)
		return ret;
	name[ret] = '\0';
	strim(name);
	mutex_lock(&fim_lock);
	w = regmodel_by_name(name);
	if (w && !w->hooks) {
		mutex_lock(&w->lock);
		w->hooks = &fim_hooks;
		mutex_unlock(&w->lock);
		strscpy(fim_window, name, sizeof(fim_window));
	}
	mutex_unlock(&fim_lock);
	return w ? count : -ENODEV;
}

static const struct file_operations fim_attach_fops = {
	.owner = THIS_MODULE,
	.write = fim_attach_write,
};

static ssize_t fim_mem_read(struct file *file, char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	struct fim_dev *d = file->private_data;

	return simple_read_from_buffer(ubuf, count, ppos, d->mem, FIM_MEM);
}

static ssize_t fim_mem_write(struct file *file, const char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	struct fim_dev *d = file->private_data;

	return simple_write_to_buffer(d->mem, FIM_MEM, ppos, ubuf, count);
}

static const struct file_operations fim_mem_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = fim_mem_read,
	.write = fim_mem_write,
	.llseek = default_llseek,
};

static ssize_t fim_plug_write(struct file *file, const char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	char buf[64], where[16], fname[32];
	unsigned int k, addr, width, ext = 0, chan = 0;
	struct fim_dev *d = NULL;
	int i, kind;

	if (count >= sizeof(buf) || copy_from_user(buf, ubuf, count))
		return -EINVAL;
	buf[count] = '\0';
	if (sscanf(buf, "%u %15s %x %u", &k, where, &addr, &width) != 4 ||
	    k >= FIM_MASTERS || addr > 0x7f || (width != 1 && width != 2))
		return -EINVAL;
	if (!strcmp(where, "root"))
		kind = FIM_ROOT;
	else if (sscanf(where, "in%u", &chan) == 1 && chan < 8)
		kind = FIM_IN;
	else if (sscanf(where, "ext%x.%u", &ext, &chan) == 2 && chan < 8)
		kind = FIM_EXT;
	else
		return -EINVAL;

	mutex_lock(&fim_lock);
	for (i = 0; i < FIM_MAX_DEVS && fim_devs[i].mem; i++)
		;
	if (i < FIM_MAX_DEVS) {
		d = &fim_devs[i];
		d->mem = vzalloc(FIM_MEM);
	}
	if (d && d->mem) {
		d->master = k;
		d->where = kind;
		d->ext_addr = ext;
		d->chan = chan;
		d->addr = addr;
		d->width = width;
		snprintf(fname, sizeof(fname), "%u-%s-%x", k, where, addr);
		debugfs_create_file(fname, 0600, fim_dir, d, &fim_mem_fops);
	}
	mutex_unlock(&fim_lock);
	return d && d->mem ? count : -ENOSPC;
}

static const struct file_operations fim_plug_fops = {
	.owner = THIS_MODULE,
	.write = fim_plug_write,
};

static int __init fim_init(void)
{
	fim_dir = debugfs_create_dir("fpga_i2c_model", NULL);
	debugfs_create_file("attach", 0200, fim_dir, NULL, &fim_attach_fops);
	debugfs_create_file("plug", 0200, fim_dir, NULL, &fim_plug_fops);
	debugfs_create_u32("stuck", 0600, fim_dir, &fim_stuck);
	debugfs_create_u32("error", 0600, fim_dir, &fim_error);
	return 0;
}

static void __exit fim_exit(void)
{
	struct regmodel_window *w = fim_window[0] ? regmodel_by_name(fim_window) : NULL;
	int i;

	if (w) {
		mutex_lock(&w->lock);
		w->hooks = NULL;
		mutex_unlock(&w->lock);
	}
	debugfs_remove_recursive(fim_dir);
	for (i = 0; i < FIM_MAX_DEVS; i++)
		vfree(fim_devs[i].mem);
}

module_init(fim_init);
module_exit(fim_exit);
MODULE_DESCRIPTION("test model of FPGA I2C masters");
MODULE_LICENSE("GPL");
