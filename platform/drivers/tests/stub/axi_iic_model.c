// SPDX-License-Identifier: GPL-2.0
/*
 * axi_iic_model: test-only model of AXI IIC controllers, hooked into a
 * register-model window (regmodel) of a fake PCI BAR.  Each channel at a
 * base in the window has ISR (0x20, write 1 to clear), SOFTR (0x40, 0xA
 * resets), CR (0x100), SR (0x104: bus busy, RX FIFO empty, TX FIFO empty
 * and full), TX_FIFO (0x108: byte, 0x100 START before it, 0x200 STOP after
 * it), RX_FIFO (0x10C) and RX_FIFO_PIRQ (0x120).  A START word addresses a
 * device; after a read address the next word is the byte count.  The RX
 * FIFO holds 16 bytes, refilled as it is read.  An address without a
 * device, or an injected transmit error, answers with ISR bit 1 and moves
 * no data; an injected arbitration loss sets ISR bit 0 at the START.  A
 * quick write (START and STOP on the address) sets ISR bit 1 when done.
 * Clearing MSMS in CR ends a transfer.  Never part of a deliverable.
 *
 * debugfs (axi_iic_model/):
 *   attach   "<window> <base>" (base hex) adds a channel
 *   dev      "<window> <base> <addr>" adds a 256-register device with an
 *            address pointer (the first byte written sets it), shown as
 *            the file <window>-<base>-<addr> (hex)
 *   arb_lost, tx_error  STARTs still to answer with that fault
 *   starts   STARTs seen
 *   txlog    TX_FIFO words written, "%03x" each; writing clears it
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>

#include <asm/unaligned.h>

#include "regmodel.h"

#define AX_CHANS 8
#define AX_DEVS 8
#define AX_SPAN 0x200
#define AX_FIFO 16
#define AX_LOG 4096

#define AX_ISR 0x20
#define AX_SOFTR 0x40
#define AX_CR 0x100
#define AX_SR 0x104
#define AX_TX 0x108
#define AX_RX 0x10c
#define AX_PIRQ 0x120

struct ax_dev {
	u8 addr;
	u8 ptr;
	u8 regs[256];
	struct dentry *file;
};

enum { AX_IDLE, AX_WRITE, AX_READ_LEN, AX_READ };

struct ax_chan {
	struct regmodel_window *w;
	char wname[16];
	u32 base;
	u32 isr, cr, pirq;
	bool busy, stop, failed, first;
	int mode;
	struct ax_dev *dev;
	u8 rx[AX_FIFO];
	int rx_n, pending;
	struct ax_dev devs[AX_DEVS];
	int ndevs;
};

static struct ax_chan ax_chans[AX_CHANS];
static int ax_nchans;
static DEFINE_MUTEX(ax_lock);
static struct dentry *ax_dir;
static u32 ax_arb_lost, ax_tx_error, ax_starts;
static char ax_log[AX_LOG];
static size_t ax_log_len;

static struct ax_chan *ax_chan_at(struct regmodel_window *w, u32 off)
{
	int i;

	for (i = 0; i < ax_nchans; i++)
		if (ax_chans[i].w == w && off >= ax_chans[i].base &&
		    off < ax_chans[i].base + AX_SPAN)
			return &ax_chans[i];
	return NULL;
}

static void ax_set(struct ax_chan *c, u32 reg, u32 val)
{
	put_unaligned_le32(val, c->w->regs + c->base + reg);
}

static void ax_reset(struct ax_chan *c)
{
	c->isr = 0;
	c->cr = 0;
	c->busy = false;
	c->mode = AX_IDLE;
	c->rx_n = 0;
	c->pending = 0;
	c->failed = false;
	c->dev = NULL;
}

static void ax_fill(struct ax_chan *c)
{
	while (c->pending && c->rx_n < AX_FIFO) {
		c->rx[c->rx_n++] = c->dev->regs[c->dev->ptr++];
		c->pending--;
	}
	if (!c->pending && c->stop)
		c->busy = false;
}

static struct ax_dev *ax_find_dev(struct ax_chan *c, u8 addr)
{
	int i;

	for (i = 0; i < c->ndevs; i++)
		if (c->devs[i].addr == addr)
			return &c->devs[i];
	return NULL;
}

static void ax_tx(struct ax_chan *c, u32 v)
{
	bool start = v & 0x100, stop = v & 0x200;
	u8 b = v & 0xff;

	if (ax_log_len + 5 < AX_LOG)
		ax_log_len += scnprintf(ax_log + ax_log_len, AX_LOG - ax_log_len,
					"%s%03x", ax_log_len ? " " : "", v & 0x3ff);
	if (start) {
		ax_starts++;
		c->busy = true;
		c->failed = false;
		c->stop = false;
		c->dev = ax_find_dev(c, b >> 1);
		if (ax_arb_lost) {
			ax_arb_lost--;
			c->isr |= 0x01;
			c->failed = true;
		} else if (ax_tx_error || !c->dev) {
			if (ax_tx_error)
				ax_tx_error--;
			c->isr |= 0x02;
			c->failed = true;
		}
		c->mode = b & 1 ? AX_READ_LEN : AX_WRITE;
		c->first = true;
		if (stop) {	/* quick write: done at once */
			c->isr |= 0x02;
			c->busy = false;
			c->mode = AX_IDLE;
		}
		return;
	}
	if (c->failed) {
		if (stop)
			c->busy = false;
		return;
	}
	if (c->mode == AX_READ_LEN) {
		c->mode = AX_READ;
		c->pending = b;
		c->stop = stop;
		ax_fill(c);
		return;
	}
	if (c->mode == AX_WRITE && c->dev) {
		if (c->first)
			c->dev->ptr = b;
		else
			c->dev->regs[c->dev->ptr++] = b;
		c->first = false;
	}
	if (stop) {
		c->busy = false;
		c->mode = AX_IDLE;
	}
}

static void ax_read_hook(struct regmodel_window *w, u32 off, unsigned int width)
{
	struct ax_chan *c;
	u32 reg, sr;

	mutex_lock(&ax_lock);
	c = ax_chan_at(w, off);
	if (!c)
		goto out;
	reg = off - c->base;
	switch (reg) {
	case AX_ISR:
		ax_set(c, AX_ISR, c->isr);
		break;
	case AX_SR:
		sr = BIT(7);		/* TX FIFO empty: words are taken at once */
		if (c->busy)
			sr |= BIT(2);
		if (!c->rx_n)
			sr |= BIT(6);
		ax_set(c, AX_SR, sr);
		break;
	case AX_RX:
		if (c->rx_n) {
			ax_set(c, AX_RX, c->rx[0]);
			memmove(c->rx, c->rx + 1, --c->rx_n);
			ax_fill(c);
		} else {
			ax_set(c, AX_RX, 0);
		}
		break;
	case AX_CR:
		ax_set(c, AX_CR, c->cr);
		break;
	}
out:
	mutex_unlock(&ax_lock);
}

static void ax_write_hook(struct regmodel_window *w, u32 off,
			  unsigned int width, u32 val)
{
	struct ax_chan *c;

	mutex_lock(&ax_lock);
	c = ax_chan_at(w, off);
	if (!c)
		goto out;
	switch (off - c->base) {
	case AX_ISR:
		c->isr &= ~val;
		ax_set(c, AX_ISR, c->isr);
		break;
	case AX_SOFTR:
		if ((val & 0xf) == 0xa)
			ax_reset(c);
		break;
	case AX_CR:
		c->cr = val;
		if (!(val & BIT(2)) && c->busy && !c->rx_n)
			c->busy = false;	/* MSMS cleared: STOP */
		break;
	case AX_TX:
		ax_tx(c, val);
		break;
	case AX_PIRQ:
		c->pirq = val;
		break;
	}
out:
	mutex_unlock(&ax_lock);
}

static const struct regmodel_hooks ax_hooks = {
	.read = ax_read_hook,
	.write = ax_write_hook,
};

static ssize_t ax_dev_read(struct file *f, char __user *ubuf, size_t len,
			   loff_t *ppos)
{
	struct ax_dev *d = f->private_data;
	ssize_t ret;

	mutex_lock(&ax_lock);
	ret = simple_read_from_buffer(ubuf, len, ppos, d->regs, sizeof(d->regs));
	mutex_unlock(&ax_lock);
	return ret;
}

static ssize_t ax_dev_write(struct file *f, const char __user *ubuf,
			    size_t len, loff_t *ppos)
{
	struct ax_dev *d = f->private_data;
	ssize_t ret;

	mutex_lock(&ax_lock);
	ret = simple_write_to_buffer(d->regs, sizeof(d->regs), ppos, ubuf, len);
	mutex_unlock(&ax_lock);
	return ret;
}

static const struct file_operations ax_dev_fops = {
	.open = simple_open,
	.read = ax_dev_read,
	.write = ax_dev_write,
	.llseek = default_llseek,
};

static ssize_t ax_cmd(struct file *f, const char __user *ubuf, size_t len,
		      loff_t *ppos)
{
	bool is_dev = (uintptr_t)f->private_data;
	char buf[64], win[16], name[40];
	struct regmodel_window *w;
	struct ax_chan *c = NULL;
	unsigned int base, addr;
	int i, n, ret = 0;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	n = sscanf(buf, "%15s %x %x", win, &base, &addr);
	if (n != (is_dev ? 3 : 2))
		return -EINVAL;
	w = regmodel_by_name(win);
	if (!w)
		return -ENODEV;
	mutex_lock(&ax_lock);
	for (i = 0; i < ax_nchans; i++)
		if (ax_chans[i].w == w && ax_chans[i].base == base)
			c = &ax_chans[i];
	if (!is_dev) {
		if (c || ax_nchans == AX_CHANS || base + AX_SPAN > w->size) {
			ret = -EINVAL;
		} else {
			c = &ax_chans[ax_nchans++];
			memset(c, 0, sizeof(*c));
			c->w = w;
			strscpy(c->wname, w->name, sizeof(c->wname));
			c->base = base;
			w->hooks = &ax_hooks;
		}
	} else if (!c || c->ndevs == AX_DEVS || addr > 0x7f) {
		ret = -EINVAL;
	} else {
		struct ax_dev *d = &c->devs[c->ndevs++];

		d->addr = addr;
		snprintf(name, sizeof(name), "%s-%x-%02x", win, base, addr);
		d->file = debugfs_create_file(name, 0600, ax_dir, d, &ax_dev_fops);
	}
	mutex_unlock(&ax_lock);
	return ret ? ret : len;
}

static const struct file_operations ax_cmd_fops = {
	.open = simple_open,
	.write = ax_cmd,
};

static int ax_log_show(struct seq_file *m, void *v)
{
	mutex_lock(&ax_lock);
	seq_printf(m, "%s\n", ax_log);
	mutex_unlock(&ax_lock);
	return 0;
}

static int ax_log_open(struct inode *inode, struct file *f)
{
	return single_open(f, ax_log_show, NULL);
}

static ssize_t ax_log_clear(struct file *f, const char __user *ubuf,
			    size_t len, loff_t *ppos)
{
	mutex_lock(&ax_lock);
	ax_log[0] = '\0';
	ax_log_len = 0;
	mutex_unlock(&ax_lock);
	return len;
}

static const struct file_operations ax_log_fops = {
	.open = ax_log_open,
	.read = seq_read,
	.write = ax_log_clear,
	.llseek = seq_lseek,
	.release = single_release,
};

static int __init ax_init(void)
{
	ax_dir = debugfs_create_dir("axi_iic_model", NULL);
	debugfs_create_file("attach", 0200, ax_dir, (void *)0, &ax_cmd_fops);
	debugfs_create_file("dev", 0200, ax_dir, (void *)1, &ax_cmd_fops);
	debugfs_create_u32("arb_lost", 0600, ax_dir, &ax_arb_lost);
	debugfs_create_u32("tx_error", 0600, ax_dir, &ax_tx_error);
	debugfs_create_u32("starts", 0600, ax_dir, &ax_starts);
	debugfs_create_file("txlog", 0600, ax_dir, NULL, &ax_log_fops);
	return 0;
}

/* Windows still present lose their hooks before the model goes. */
static void __exit ax_exit(void)
{
	int i;

	for (i = 0; i < ax_nchans; i++) {
		struct regmodel_window *w = regmodel_by_name(ax_chans[i].wname);

		if (w)
			w->hooks = NULL;
	}
	debugfs_remove_recursive(ax_dir);
}

module_init(ax_init);
module_exit(ax_exit);

MODULE_DESCRIPTION("Test model of AXI IIC controllers");
MODULE_LICENSE("GPL");
