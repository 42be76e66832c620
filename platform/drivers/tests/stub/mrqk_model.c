// SPDX-License-Identifier: GPL-2.0
/*
 * mrqk_model: test-only model of the Morvant switchboard FPGA's byte-wise
 * I2C masters, hooked into the register-model window of a fake PCI BAR.
 * Never part of a deliverable.
 *
 * Master n (1-10) at n * 0x100: CR +0x04, SR +0x08, DR +0x0C.  Setting CR
 * bit 5 starts, raising bit 2 while it is set restarts, clearing it stops.
 * After a start the first DR write is the address byte; the later ones are
 * data.  In receive mode (bit 4 clear) each DR read returns the byte
 * received before and receives the next.  SR gets bits 7 and 1 after each
 * byte, and bit 0 when nothing answers the address.  A PCA9548 switch
 * takes its channel mask from the byte written; a chip of 256 registers
 * behind it (or on the master) answers while its channel is open, with an
 * address pointer set by its first written byte.
 *
 * debugfs (mrqk_model/):
 *   attach  "<window>"
 *   switch  "<master> <addr>"                  a switch on a master
 *   plug    "<master> <switch|0> <ch> <addr>"  a chip, shown as the file
 *           m<master>-<switch hex>-<ch>-<addr hex> (256 bytes)
 *   nak     address that never answers (0: none)
 *   log     "<master> <addr> <r|w> <bytes...>" per addressed transfer,
 *           "nak" for an unanswered one; a write clears it
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>

#include <asm/unaligned.h>

#include "regmodel.h"

#define MM_MASTERS 10
#define MM_CHIPS 16
#define MM_SWITCHES 16
#define MM_LOG 8192

#define CR_RSTA BIT(2)
#define CR_MTX BIT(4)
#define CR_MSTA BIT(5)
#define SR_RXAK BIT(0)
#define SR_DONE (BIT(7) | BIT(1))

struct mm_chip {
	u8 master, sw, ch, addr;
	u8 ptr;
	bool ptr_set;
	u8 mem[256];
	struct dentry *file;
};

struct mm_switch {
	u8 master, addr, mask;
};

enum { MM_IDLE, MM_ADDR, MM_WRITE, MM_READ };

struct mm_master {
	u32 cr;
	int phase;
	u8 rx;
	struct mm_chip *chip;
	struct mm_switch *sw;
};

static struct mm_chip *mm_chips[MM_CHIPS];
static struct mm_switch mm_switches[MM_SWITCHES];
static struct mm_master mm_masters[MM_MASTERS + 1];
static char mm_window[16];
static u32 mm_nak;
static char mm_log[MM_LOG];
static size_t mm_log_len;
static DEFINE_MUTEX(mm_lock);	/* taken inside the window's lock */
static struct dentry *mm_dir;

static void mm_logf(const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	if (mm_log_len < MM_LOG)
		mm_log_len += vscnprintf(mm_log + mm_log_len,
					 MM_LOG - mm_log_len, fmt, ap);
	va_end(ap);
}

static void mm_end(struct mm_master *m)
{
	if (m->phase == MM_WRITE || m->phase == MM_READ)
		mm_logf("\n");
	m->phase = MM_IDLE;
	m->chip = NULL;
	m->sw = NULL;
}

/* The switch or the chip that answers @addr on master @n, if any. */
static bool mm_find(struct mm_master *m, int n, u8 addr)
{
	int i, j;

	for (i = 0; i < MM_SWITCHES; i++)
		if (mm_switches[i].master == n && mm_switches[i].addr == addr) {
			m->sw = &mm_switches[i];
			return true;
		}
	for (i = 0; i < MM_CHIPS; i++) {
		struct mm_chip *c = mm_chips[i];

		if (!c || c->master != n || c->addr != addr)
			continue;
		if (!c->sw) {
			m->chip = c;
			return true;
		}
		for (j = 0; j < MM_SWITCHES; j++)
			if (mm_switches[j].master == n &&
			    mm_switches[j].addr == c->sw &&
			    (mm_switches[j].mask & BIT(c->ch))) {
				m->chip = c;
				return true;
			}
	}
	return false;
}

static u8 mm_next(struct mm_master *m)
{
	u8 v = m->sw ? m->sw->mask : m->chip ? m->chip->mem[m->chip->ptr++] :
		0xff;

	mm_logf(" %02x", v);
	return v;
}

static void mm_data(struct mm_master *m, int n, u8 v, u32 *sr)
{
	if (m->phase == MM_ADDR) {
		u8 addr = v >> 1;

		m->chip = NULL;
		m->sw = NULL;
		if (addr == mm_nak || !mm_find(m, n, addr)) {
			mm_logf("%d %02x nak\n", n, addr);
			*sr = SR_DONE | SR_RXAK;
			m->phase = MM_IDLE;
			return;
		}
		mm_logf("%d %02x %c", n, addr, v & 1 ? 'r' : 'w');
		m->phase = v & 1 ? MM_READ : MM_WRITE;
		if (m->chip)
			m->chip->ptr_set = false;
		*sr = SR_DONE;
		return;
	}
	if (m->phase != MM_WRITE) {
		*sr = SR_DONE | SR_RXAK;
		return;
	}
	mm_logf(" %02x", v);
	if (m->sw) {
		m->sw->mask = v;
	} else if (!m->chip->ptr_set) {
		m->chip->ptr = v;
		m->chip->ptr_set = true;
	} else {
		m->chip->mem[m->chip->ptr++] = v;
	}
	*sr = SR_DONE;
}

static void mm_write(struct regmodel_window *w, u32 off, unsigned int width,
		     u32 val)
{
	int n = off >> 8;
	u32 reg = off & 0xff, sr = 0;
	struct mm_master *m;

	if (n < 1 || n > MM_MASTERS || width != 4)
		return;
	m = &mm_masters[n];
	mutex_lock(&mm_lock);
	if (reg == 0x04) {
		u32 old = m->cr;

		m->cr = val;
		if (!(old & CR_MSTA) && (val & CR_MSTA)) {
			mm_end(m);
			m->phase = MM_ADDR;
		} else if ((old & CR_MSTA) && !(val & CR_MSTA)) {
			mm_end(m);
		} else if ((val & CR_MSTA) && !(old & CR_RSTA) &&
			   (val & CR_RSTA)) {
			mm_end(m);
			m->phase = MM_ADDR;
		}
	} else if (reg == 0x0c && (m->cr & CR_MTX)) {
		mm_data(m, n, val, &sr);
		put_unaligned_le32(sr, &w->regs[off - 4]);
	}
	mutex_unlock(&mm_lock);
}

static void mm_read(struct regmodel_window *w, u32 off, unsigned int width)
{
	int n = off >> 8;
	struct mm_master *m;

	if (n < 1 || n > MM_MASTERS || (off & 0xff) != 0x0c)
		return;
	m = &mm_masters[n];
	mutex_lock(&mm_lock);
	put_unaligned_le32(m->rx, &w->regs[off]);
	if (m->phase == MM_READ && !(m->cr & CR_MTX)) {
		m->rx = mm_next(m);
		put_unaligned_le32(SR_DONE, &w->regs[off - 4]);
	}
	mutex_unlock(&mm_lock);
}

static const struct regmodel_hooks mm_hooks = {
	.read = mm_read,
	.write = mm_write,
};

static ssize_t mm_chip_read(struct file *file, char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	struct mm_chip *c = file->private_data;

	return simple_read_from_buffer(ubuf, count, ppos, c->mem,
				       sizeof(c->mem));
}

static ssize_t mm_chip_write(struct file *file, const char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	struct mm_chip *c = file->private_data;
	ssize_t ret;

	mutex_lock(&mm_lock);
	ret = simple_write_to_buffer(c->mem, sizeof(c->mem), ppos, ubuf,
				     count);
	mutex_unlock(&mm_lock);
	return ret;
}

static const struct file_operations mm_chip_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = mm_chip_read,
	.write = mm_chip_write,
	.llseek = default_llseek,
};

static int mm_plug(u32 master, u32 sw, u32 ch, u32 addr)
{
	struct mm_chip *c;
	char name[32];
	int i;

	if (master < 1 || master > MM_MASTERS || sw > 0x7f || ch > 7 ||
	    addr > 0x7f)
		return -EINVAL;
	for (i = 0; i < MM_CHIPS && mm_chips[i]; i++)
		;
	if (i == MM_CHIPS)
		return -ENOSPC;
	c = kzalloc(sizeof(*c), GFP_KERNEL);
	if (!c)
		return -ENOMEM;
	c->master = master;
	c->sw = sw;
	c->ch = ch;
	c->addr = addr;
	snprintf(name, sizeof(name), "m%u-%x-%u-%x", master, sw, ch, addr);
	c->file = debugfs_create_file(name, 0600, mm_dir, c, &mm_chip_fops);
	mm_chips[i] = c;
	return 0;
}

static int mm_switch_add(u32 master, u32 addr)
{
	int i;

	if (master < 1 || master > MM_MASTERS || !addr || addr > 0x7f)
		return -EINVAL;
	for (i = 0; i < MM_SWITCHES && mm_switches[i].master; i++)
		;
	if (i == MM_SWITCHES)
		return -ENOSPC;
	mm_switches[i].master = master;
	mm_switches[i].addr = addr;
	return 0;
}

static ssize_t mm_cmd_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	const char *cmd = file->private_data;
	char buf[64];
	u32 a, b, c, d;
	int ret = -EINVAL;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = 0;
	mutex_lock(&mm_lock);
	if (!strcmp(cmd, "attach")) {
		struct regmodel_window *w;

		strim(buf);
		w = regmodel_by_name(buf);
		if (w) {
			w->hooks = &mm_hooks;
			strscpy(mm_window, buf, sizeof(mm_window));
			ret = 0;
		}
	} else if (!strcmp(cmd, "switch")) {
		if (sscanf(buf, "%u %x", &a, &b) == 2)
			ret = mm_switch_add(a, b);
	} else if (!strcmp(cmd, "plug")) {
		if (sscanf(buf, "%u %x %u %x", &a, &b, &c, &d) == 4)
			ret = mm_plug(a, b, c, d);
	} else if (!strcmp(cmd, "nak")) {
		ret = kstrtou32(buf, 16, &mm_nak);
	} else if (!strcmp(cmd, "log")) {
		mm_log_len = 0;
		ret = 0;
	}
	mutex_unlock(&mm_lock);
	return ret ? ret : count;
}

static ssize_t mm_log_read(struct file *file, char __user *ubuf,
			   size_t count, loff_t *ppos)
{
	ssize_t ret;

	mutex_lock(&mm_lock);
	ret = simple_read_from_buffer(ubuf, count, ppos, mm_log, mm_log_len);
	mutex_unlock(&mm_lock);
	return ret;
}

static const struct file_operations mm_cmd_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = mm_cmd_write,
};

static const struct file_operations mm_log_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = mm_log_read,
	.write = mm_cmd_write,
};

static int __init mm_init(void)
{
	mm_dir = debugfs_create_dir("mrqk_model", NULL);
	debugfs_create_file("attach", 0200, mm_dir, "attach", &mm_cmd_fops);
	debugfs_create_file("switch", 0200, mm_dir, "switch", &mm_cmd_fops);
	debugfs_create_file("plug", 0200, mm_dir, "plug", &mm_cmd_fops);
	debugfs_create_file("nak", 0200, mm_dir, "nak", &mm_cmd_fops);
	debugfs_create_file("log", 0600, mm_dir, "log", &mm_log_fops);
	return 0;
}

static void __exit mm_exit(void)
{
	struct regmodel_window *w = mm_window[0] ? regmodel_by_name(mm_window) :
						    NULL;
	int i;

	if (w)
		w->hooks = NULL;
	debugfs_remove_recursive(mm_dir);
	for (i = 0; i < MM_CHIPS; i++)
		kfree(mm_chips[i]);
}

module_init(mm_init);
module_exit(mm_exit);
MODULE_DESCRIPTION("Test model of the Morvant switchboard FPGA's I2C masters");
MODULE_LICENSE("GPL");
