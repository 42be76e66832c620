// SPDX-License-Identifier: GPL-2.0
/*
 * fpga_model: test-only models of two FPGA master engines, hooked into
 * register-model windows (regmodel) of fake PCI BARs.  Never part of a
 * deliverable.
 *
 * Port I2C master: per port k a profile (0x2008 + 0x100k), config words 0
 * and 1 (0x2050/0x2054 + 0x100k), a status word (0x2060 + 0x100k), a read
 * window (0xA000 + 0x200k) and a write window (0x5000 + 0x200k).  Writing
 * config 1 runs the transfer that config 0 names: bit 28 reads 128 bytes
 * (the half that config 1 bit 7 names), else one byte from the write
 * window's first word is written at config 1's low byte.  Status becomes 1
 * when a module image answers at the address, 2 when none does; writing
 * the status word clears it.  Byte 127 of an image selects the page its
 * upper half shows.
 *
 * SMBus command-block master at base b (a multiple of 0x100 from 0x1000
 * up, below are plain registers): control +0x04 (bit 0 start and
 * busy, bit 1 no acknowledge, bit 3 write, bits 9-8 register-address
 * length, bits 24-15 length, bits 31-25 address), register address +0x08,
 * data +0x100.  A start runs the transfer against a chip of 256 registers
 * with an address pointer, or sets the error bit when no chip answers.
 *
 * debugfs (fpga_model/):
 *   attach  "<window> port" or "<window> smbus"
 *   plug    "<window> <k|base> <addr>" adds a device image, shown as the
 *           file <window>-<k|base hex>-<addr hex>: for the port master the
 *           lower half, then the upper half of pages 0-255 (32896 bytes, the
 *           layout of a paged QSFP eeprom file); for SMBus 256 registers
 *   stall   nonzero: transfers start but never complete
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/vmalloc.h>

#include <asm/unaligned.h>

#include "regmodel.h"

#define FM_MAX_IMAGES 16
#define FM_MAX_ATTACH 8
#define FM_PAGES 256
#define FM_HALF 128
#define FM_IMAGE (FM_HALF + FM_PAGES * FM_HALF)
#define FM_SMBUS_REGS 256

enum { FM_PORT, FM_SMBUS };

struct fm_image {
	char window[16];
	u32 unit;	/* port index or master base */
	u8 addr;
	u32 size;
	u8 page;	/* port master: selected page */
	u8 ptr;		/* SMBus: address pointer */
	struct dentry *file;
	u8 *mem;
};

struct fm_attach {
	char window[16];
	int kind;
};

static struct fm_image *fm_images[FM_MAX_IMAGES];
static struct fm_attach fm_attached[FM_MAX_ATTACH];
static DEFINE_MUTEX(fm_lock);	/* images; taken inside a window's lock */
static u32 fm_stall;
static struct dentry *fm_dir;

static struct fm_image *fm_find(const char *window, u32 unit, u8 addr)
{
	unsigned int i;

	for (i = 0; i < FM_MAX_IMAGES; i++) {
		struct fm_image *im = fm_images[i];

		if (im && !strcmp(im->window, window) && im->unit == unit &&
		    im->addr == addr)
			return im;
	}
	return NULL;
}

static u32 fm_get(struct regmodel_window *w, u32 off)
{
	return off + 4 <= w->size ? get_unaligned_le32(&w->regs[off]) : 0;
}

static void fm_put(struct regmodel_window *w, u32 off, u32 v)
{
	if (off + 4 <= w->size)
		put_unaligned_le32(v, &w->regs[off]);
}

/* --- port I2C master --------------------------------------------------- */

static void fm_port_run(struct regmodel_window *w, u32 k)
{
	u32 cfg0 = fm_get(w, 0x2050 + 0x100 * k);
	u32 cfg1 = fm_get(w, 0x2054 + 0x100 * k);
	u8 addr = (cfg0 >> 8) & 0x7f, off = cfg1 & 0xff;
	struct fm_image *im;
	unsigned int i;

	if (fm_stall)
		return;
	mutex_lock(&fm_lock);
	im = fm_find(w->name, k, addr);
	if (!im) {
		mutex_unlock(&fm_lock);
		fm_put(w, 0x2060 + 0x100 * k, 2);
		return;
	}
	if (cfg0 & BIT(28)) {
		const u8 *src = (cfg1 & 0x80) ?
			im->mem + FM_HALF * (1 + im->page) : im->mem;

		for (i = 0; i < FM_HALF; i++)
			w->regs[0xa000 + 0x200 * k + i] = src[i];
	} else {
		u8 byte = w->regs[0x5000 + 0x200 * k];

		if (off == 127)
			im->page = byte;
		if (off < FM_HALF)
			im->mem[off] = byte;
		else
			im->mem[FM_HALF * (1 + im->page) + off - FM_HALF] = byte;
	}
	mutex_unlock(&fm_lock);
	fm_put(w, 0x2060 + 0x100 * k, 1);
}

static void fm_port_write(struct regmodel_window *w, u32 off,
			  unsigned int width, u32 val)
{
	u32 k, reg;

	if (off < 0x2000 || off >= 0x2000 + 0x100 * 64)
		return;
	k = (off - 0x2000) / 0x100;
	reg = (off - 0x2000) % 0x100;
	if (reg == 0x60)
		fm_put(w, off, 0);	/* a new transfer's status */
	else if (reg == 0x54)
		fm_port_run(w, k);
}

static const struct regmodel_hooks fm_port_hooks = {
	.write = fm_port_write,
};

/* --- SMBus command-block master ----------------------------------------- */

static void fm_smbus_run(struct regmodel_window *w, u32 base, u32 ctl)
{
	u8 addr = ctl >> 25, reg = fm_get(w, base + 0x08);
	unsigned int len = (ctl >> 15) & 0x3ff, i;
	bool write = ctl & BIT(3), reglen = (ctl >> 8) & 3;
	u8 *data = &w->regs[base + 0x100];
	struct fm_image *im;

	ctl &= ~(BIT(0) | BIT(1));
	mutex_lock(&fm_lock);
	im = fm_find(w->name, base, addr);
	if (!im || base + 0x100 + len > w->size) {
		mutex_unlock(&fm_lock);
		fm_put(w, base + 0x04, ctl | BIT(1));
		return;
	}
	if (reglen)
		im->ptr = reg;
	for (i = 0; i < len; i++, im->ptr++) {
		if (write)
			im->mem[im->ptr] = data[i];
		else
			data[i] = im->mem[im->ptr];
	}
	mutex_unlock(&fm_lock);
	fm_put(w, base + 0x04, ctl);
}

static void fm_smbus_write(struct regmodel_window *w, u32 off,
			   unsigned int width, u32 val)
{
	u32 rel = off & 0xff;

	/* masters from 0x1000 up, bases 0x100 apart; control at base + 4 */
	if (off >= 0x1000 && rel == 0x04 && width == 4 && (val & BIT(0)) &&
	    !fm_stall)
		fm_smbus_run(w, off - 0x04, val);
}

static const struct regmodel_hooks fm_smbus_hooks = {
	.write = fm_smbus_write,
};

/* --- debugfs ---------------------------------------------------------- */

static ssize_t fm_image_read(struct file *file, char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	struct fm_image *im = file->private_data;
	ssize_t ret;

	mutex_lock(&fm_lock);
	ret = simple_read_from_buffer(ubuf, count, ppos, im->mem, im->size);
	mutex_unlock(&fm_lock);
	return ret;
}

static ssize_t fm_image_write(struct file *file, const char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	struct fm_image *im = file->private_data;
	ssize_t ret;

	mutex_lock(&fm_lock);
	ret = simple_write_to_buffer(im->mem, im->size, ppos, ubuf, count);
	mutex_unlock(&fm_lock);
	return ret;
}

static const struct file_operations fm_image_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = fm_image_read,
	.write = fm_image_write,
	.llseek = default_llseek,
};

static int fm_kind_of(const char *window)
{
	unsigned int i;

	for (i = 0; i < FM_MAX_ATTACH; i++)
		if (fm_attached[i].window[0] &&
		    !strcmp(fm_attached[i].window, window))
			return fm_attached[i].kind;
	return -ENOENT;
}

static int fm_plug(const char *window, u32 unit, u32 addr)
{
	struct fm_image *im;
	char name[40];
	unsigned int slot, i;
	int kind = fm_kind_of(window);

	if (kind < 0 || addr > 0x7f)
		return -EINVAL;
	mutex_lock(&fm_lock);
	for (slot = 0; slot < FM_MAX_IMAGES && fm_images[slot]; slot++)
		;
	if (slot == FM_MAX_IMAGES || fm_find(window, unit, addr)) {
		mutex_unlock(&fm_lock);
		return -ENOSPC;
	}
	im = kzalloc(sizeof(*im), GFP_KERNEL);
	if (!im) {
		mutex_unlock(&fm_lock);
		return -ENOMEM;
	}
	im->size = kind == FM_PORT ? FM_IMAGE : FM_SMBUS_REGS;
	im->mem = vmalloc(im->size);
	if (!im->mem) {
		mutex_unlock(&fm_lock);
		kfree(im);
		return -ENOMEM;
	}
	/* a pattern that tells every page and offset apart */
	for (i = 0; i < im->size; i++)
		im->mem[i] = (i / FM_HALF) * 7 + i;
	strscpy(im->window, window, sizeof(im->window));
	im->unit = unit;
	im->addr = addr;
	fm_images[slot] = im;
	mutex_unlock(&fm_lock);
	snprintf(name, sizeof(name), "%s-%x-%02x", window, unit, addr);
	im->file = debugfs_create_file(name, 0600, fm_dir, im, &fm_image_fops);
	return 0;
}

static int fm_attach(const char *window, const char *kind)
{
	struct regmodel_window *w = regmodel_by_name(window);
	unsigned int i;

	if (!w)
		return -ENODEV;
	for (i = 0; i < FM_MAX_ATTACH && fm_attached[i].window[0]; i++)
		;
	if (i == FM_MAX_ATTACH)
		return -ENOSPC;
	mutex_lock(&w->lock);
	if (!strcmp(kind, "port")) {
		w->hooks = &fm_port_hooks;
		fm_attached[i].kind = FM_PORT;
	} else if (!strcmp(kind, "smbus")) {
		w->hooks = &fm_smbus_hooks;
		fm_attached[i].kind = FM_SMBUS;
	} else {
		mutex_unlock(&w->lock);
		return -EINVAL;
	}
	mutex_unlock(&w->lock);
	strscpy(fm_attached[i].window, window, sizeof(fm_attached[i].window));
	return 0;
}

static ssize_t fm_cmd_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	bool plug = file->private_data;
	char buf[64], window[16], kind[8];
	u32 unit, addr;
	int ret;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = '\0';
	if (plug)
		ret = sscanf(buf, "%15s %x %x", window, &unit, &addr) == 3 ?
			fm_plug(window, unit, addr) : -EINVAL;
	else
		ret = sscanf(buf, "%15s %7s", window, kind) == 2 ?
			fm_attach(window, kind) : -EINVAL;
	return ret ? ret : count;
}

static const struct file_operations fm_cmd_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = fm_cmd_write,
};

static int __init fm_init(void)
{
	fm_dir = debugfs_create_dir("fpga_model", NULL);
	debugfs_create_file("attach", 0200, fm_dir, NULL, &fm_cmd_fops);
	debugfs_create_file("plug", 0200, fm_dir, (void *)1, &fm_cmd_fops);
	debugfs_create_u32("stall", 0600, fm_dir, &fm_stall);
	return 0;
}

/* Windows still present lose their hooks before the model goes. */
static void __exit fm_exit(void)
{
	unsigned int i;

	for (i = 0; i < FM_MAX_ATTACH; i++) {
		struct regmodel_window *w;

		if (!fm_attached[i].window[0])
			continue;
		w = regmodel_by_name(fm_attached[i].window);
		if (w) {
			mutex_lock(&w->lock);
			w->hooks = NULL;
			mutex_unlock(&w->lock);
		}
	}
	debugfs_remove_recursive(fm_dir);
	for (i = 0; i < FM_MAX_IMAGES; i++) {
		if (fm_images[i])
			vfree(fm_images[i]->mem);
		kfree(fm_images[i]);
	}
}

module_init(fm_init);
module_exit(fm_exit);
MODULE_DESCRIPTION("Test-only models of FPGA I2C and SMBus master engines");
MODULE_LICENSE("GPL");
