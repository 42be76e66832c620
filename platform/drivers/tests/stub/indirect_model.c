// SPDX-License-Identifier: GPL-2.0
/*
 * indirect_model: test-only model of an indirect register window in a
 * logic device: a register-model window whose address-low, address-high,
 * command, write-data and read-data registers reach a second window.
 * Command 3 reads width bytes at the address into read-data, command 2
 * writes width bytes of write-data there, both through the second
 * window's accessors (so its faults, log and hooks apply).  Never part of
 * a deliverable.
 *
 * debugfs (indirect_model/attach): "<logic window> <target window> <width>
 * <wr_data> <addr_low> <addr_high> <rd_data> <opt_ctl>", offsets in hex.
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/string.h>

#include <asm/unaligned.h>

#include "regmodel.h"

#define IM_MAX 4

struct im_window {
	char logic[16];
	char target[16];
	u32 width, wr_data, addr_low, addr_high, rd_data, opt_ctl;
};

static struct im_window im_windows[IM_MAX];
static DEFINE_MUTEX(im_lock);	/* the list */
static struct dentry *im_dir;

static struct im_window *im_of(struct regmodel_window *w)
{
	return w->priv;
}

static void im_write(struct regmodel_window *w, u32 off, unsigned int width,
		     u32 val)
{
	struct im_window *m = im_of(w);
	struct regmodel_window *t;
	u32 addr, v = 0, i;

	if (off != m->opt_ctl || ((val & 0xff) != 2 && (val & 0xff) != 3))
		return;
	t = regmodel_by_name(m->target);
	if (!t)
		return;
	addr = w->regs[m->addr_low] | w->regs[m->addr_high] << 8;
	if ((val & 0xff) == 2) {
		for (i = 0; i < m->width; i++)
			v |= w->regs[m->wr_data + i] << (8 * i);
		regmodel_write(t, addr, m->width, v);
		return;
	}
	if (regmodel_read(t, addr, m->width, &v))
		v = 0xffffffff;
	for (i = 0; i < m->width; i++)
		w->regs[m->rd_data + i] = v >> (8 * i);
}

static const struct regmodel_hooks im_hooks = {
	.write = im_write,
};

static ssize_t im_attach_write(struct file *file, const char __user *ubuf,
			       size_t count, loff_t *ppos)
{
	char buf[128], logic[16];
	struct im_window *m = NULL;
	struct regmodel_window *w;
	int i, ret = count;

	if (count >= sizeof(buf) || copy_from_user(buf, ubuf, count))
		return -EINVAL;
	buf[count] = '\0';
	mutex_lock(&im_lock);
	for (i = 0; i < IM_MAX && im_windows[i].logic[0]; i++)
		;
	if (i < IM_MAX)
		m = &im_windows[i];
	if (!m || sscanf(buf, "%15s %15s %u %x %x %x %x %x", logic, m->target,
			 &m->width, &m->wr_data, &m->addr_low, &m->addr_high,
			 &m->rd_data, &m->opt_ctl) != 8 ||
	    (m->width != 1 && m->width != 2 && m->width != 4)) {
		ret = -EINVAL;
		goto out;
	}
	w = regmodel_by_name(logic);
	if (!w || w->hooks) {
		ret = -ENODEV;
		goto out;
	}
	strscpy(m->logic, logic, sizeof(m->logic));
	mutex_lock(&w->lock);
	w->priv = m;
	w->hooks = &im_hooks;
	mutex_unlock(&w->lock);
out:
	mutex_unlock(&im_lock);
	return ret;
}

static const struct file_operations im_attach_fops = {
	.owner = THIS_MODULE,
	.write = im_attach_write,
};

static int __init im_init(void)
{
	im_dir = debugfs_create_dir("indirect_model", NULL);
	debugfs_create_file("attach", 0200, im_dir, NULL, &im_attach_fops);
	return 0;
}

/* Windows still present lose their hooks; the suite removes them later. */
static void __exit im_exit(void)
{
	int i;

	debugfs_remove_recursive(im_dir);
	for (i = 0; i < IM_MAX; i++) {
		struct regmodel_window *w = im_windows[i].logic[0] ?
			regmodel_by_name(im_windows[i].logic) : NULL;

		if (!w)
			continue;
		mutex_lock(&w->lock);
		w->hooks = NULL;
		w->priv = NULL;
		mutex_unlock(&w->lock);
	}
}

module_init(im_init);
module_exit(im_exit);
MODULE_DESCRIPTION("test model of an indirect register window");
MODULE_LICENSE("GPL");
