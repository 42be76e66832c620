// SPDX-License-Identifier: GPL-2.0
/*
 * regmodel: test-only registry of register models for I/O-port and MMIO
 * windows, and for register devices named by path.
 *
 * With this module loaded, every device binding on the platform or PCI bus
 * (and a driver-less holder a family model names, as it is added) carries
 * a register map for each I/O-port and MMIO window it knows, named as the attribute frame looks a window's map up, so that the
 * window is served by a model instead of the bus.  A model is a little-endian byte
 * array with per-register faults, a read delay, an optional write-1-to-clear
 * register and hooks for the models of driver families; every access is
 * logged with its time.  Never part of a deliverable.
 *
 * debugfs (regmodel/):
 *   add              "<name> io|mmio|path <start> <size> [irq]" adds a
 *                    window; an irq window takes a spinlock instead of a
 *                    mutex, has no hooks and no delay, so that interrupt
 *                    handlers may reach it
 *   log              "<ms> R|W <name> <off> <val>|ERR" per access (val in
 *                    two hex digits a byte of the access), ms from the
 *                    last clear to the access reaching the window, in the
 *                    order accesses end; writing anything clears it
 *   <name>/<rr>      byte rr of the window (the first 256); not logged
 *   <name>/mem       the whole window by file offset; not logged, no hooks
 *   <name>/fail_read offset whose reads fail with -EIO; 65536 fails every
 *   <name>/fail_write  offset; anything above 65536 (default) fails none
 *   <name>/fail_count  failures before the fault clears itself, 0 never
 *   <name>/delay_us  time each read holds the caller
 *   <name>/w1c       offset whose writes clear the bits written
 */
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/platform_device.h>
#include <linux/regmap.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/vmalloc.h>

#include "cpld_frame.h"
#include "regmodel.h"

#define RM_MAX_WINDOWS 16
#define RM_MAX_SIZE 65536
#define RM_LOG_LEN 16384
#define RM_ALL 65536
#define RM_NONE 0xffffffffu

struct rm_log_entry {
	u64 ms;
	char name[16];
	u32 off;
	u8 width;
	bool write;
	bool err;
	u32 val;
};

static struct regmodel_window *rm_windows[RM_MAX_WINDOWS];

struct rm_attached {
	struct cpld_model *model;
	int space;
	u64 start;
	u32 size;
};

static struct rm_attached rm_attached[RM_MAX_WINDOWS];
#define RM_MAX_HOLDERS 4
static char rm_holders[RM_MAX_HOLDERS][24];	/* driver-less devices served */
static DEFINE_MUTEX(rm_lock);	/* the window list */
static struct rm_log_entry *rm_log;
static unsigned int rm_log_count;
static bool rm_log_overflow;
static u64 rm_log_epoch;
static DEFINE_SPINLOCK(rm_log_lock);
static struct dentry *rm_dir;

/*
 * Logs an access with the time it reached the window (@start): a caller
 * held up between the access and this entry must not shorten the gap the
 * log shows before its next access.
 */
static void rm_log_add(struct regmodel_window *w, ktime_t start, u32 off,
		       unsigned int width, bool write, int ret, u32 val)
{
	unsigned long flags;
	u64 ms = ktime_to_ms(start);

	spin_lock_irqsave(&rm_log_lock, flags);
	if (rm_log_count < RM_LOG_LEN) {
		struct rm_log_entry *e = &rm_log[rm_log_count++];

		/* an access begun before the last clear counts from it */
		e->ms = ms > rm_log_epoch ? ms - rm_log_epoch : 0;
		strscpy(e->name, w->name, sizeof(e->name));
		e->off = off;
		e->width = width;
		e->write = write;
		e->err = ret < 0;
		e->val = val;
	} else {
		rm_log_overflow = true;
	}
	spin_unlock_irqrestore(&rm_log_lock, flags);
}

/* A fault of @which (an offset or RM_ALL) hits @off; counts it down. */
static bool rm_fails(struct regmodel_window *w, u32 *which, u32 off)
{
	u32 f = READ_ONCE(*which);

	if (f != RM_ALL && f != off)
		return false;
	if (w->fail_count && --w->fail_count == 0)
		WRITE_ONCE(*which, RM_NONE);
	return true;
}

/* The window's lock: a spinlock for irq windows, else the mutex. */
static unsigned long rm_lock_win(struct regmodel_window *w)
{
	unsigned long flags = 0;

	if (w->irq)
		spin_lock_irqsave(&w->slock, flags);
	else
		mutex_lock(&w->lock);
	return flags;
}

static void rm_unlock_win(struct regmodel_window *w, unsigned long flags)
{
	if (w->irq)
		spin_unlock_irqrestore(&w->slock, flags);
	else
		mutex_unlock(&w->lock);
}

static u32 rm_get(struct regmodel_window *w, u32 off, unsigned int width)
{
	u32 v = 0;
	unsigned int i;

	for (i = 0; i < width; i++)
		v |= (u32)READ_ONCE(w->regs[off + i]) << (8 * i);
	return v;
}

static void rm_put(struct regmodel_window *w, u32 off, unsigned int width,
		   u32 v)
{
	unsigned int i;

	for (i = 0; i < width; i++)
		WRITE_ONCE(w->regs[off + i], v >> (8 * i));
}

int regmodel_read(struct regmodel_window *w, u32 off, unsigned int width,
		  u32 *val)
{
	unsigned long flags;
	ktime_t start;
	int ret = 0;

	if (off >= w->size || width > w->size - off)
		return -EINVAL;
	if (w->delay_us && !w->irq)
		usleep_range(w->delay_us, w->delay_us + 10);
	start = ktime_get();
	flags = rm_lock_win(w);
	if (rm_fails(w, &w->fail_read, off)) {
		ret = -EIO;
	} else {
		if (w->hooks && w->hooks->read)
			w->hooks->read(w, off, width);
		*val = rm_get(w, off, width);
	}
	rm_unlock_win(w, flags);
	rm_log_add(w, start, off, width, false, ret, ret ? 0 : *val);
	return ret;
}
EXPORT_SYMBOL_GPL(regmodel_read);

int regmodel_write(struct regmodel_window *w, u32 off, unsigned int width,
		   u32 val)
{
	unsigned long flags;
	ktime_t start;
	int ret = 0;

	if (off >= w->size || width > w->size - off)
		return -EINVAL;
	start = ktime_get();
	flags = rm_lock_win(w);
	if (rm_fails(w, &w->fail_write, off))
		ret = -EIO;
	else if (off == w->w1c)
		rm_put(w, off, width, rm_get(w, off, width) & ~val);
	else
		rm_put(w, off, width, val);
	if (!ret && w->hooks && w->hooks->write)
		w->hooks->write(w, off, width, val);
	rm_unlock_win(w, flags);
	rm_log_add(w, start, off, width, true, ret, val);
	return ret;
}
EXPORT_SYMBOL_GPL(regmodel_write);

static int rm_model_read(struct cpld_model *m, u32 off, unsigned int width,
			 u32 *val)
{
	return regmodel_read(container_of(m, struct regmodel_window, model),
			     off, width, val);
}

static int rm_model_write(struct cpld_model *m, u32 off, unsigned int width,
			  u32 val)
{
	return regmodel_write(container_of(m, struct regmodel_window, model),
			      off, width, val);
}

static const struct cpld_model_ops rm_model_ops = {
	.read = rm_model_read,
	.write = rm_model_write,
};

/*
 * The model of the window at @start in @space, attached models first, and
 * whether it is reachable from interrupts; rm_lock held.
 */
static struct cpld_model *rm_model_at(int space, u64 start, bool *atomic)
{
	unsigned int i;

	for (i = 0; i < RM_MAX_WINDOWS; i++) {
		struct rm_attached *a = &rm_attached[i];

		if (a->model && a->space == space && a->start == start) {
			*atomic = true;
			return a->model;
		}
	}
	for (i = 0; i < RM_MAX_WINDOWS; i++) {
		struct regmodel_window *w = rm_windows[i];

		if (w && w->space == space && w->start == start) {
			*atomic = w->irq;
			return &w->model;
		}
	}
	return NULL;
}

/*
 * Register maps onto a model: 32-bit native register numbers (the offset
 * in the window), byte values, one bus call per access of 1, 2 or 4 bytes.
 * Each map holds this module, so that it cannot go while a device has one.
 */
static int rm_map_read(void *ctx, const void *reg, size_t reg_size, void *val,
		       size_t val_size)
{
	struct cpld_model *m = ctx;
	u32 v;
	int ret;

	if (reg_size != 4 || val_size > 4)
		return -EINVAL;
	ret = m->ops->read(m, *(const u32 *)reg, val_size, &v);
	if (!ret)
		memcpy(val, &v, val_size);	/* x86: low byte first */
	return ret;
}

static int rm_map_gather_write(void *ctx, const void *reg, size_t reg_size,
			       const void *val, size_t val_size)
{
	struct cpld_model *m = ctx;
	u32 v = 0;

	if (reg_size != 4 || val_size > 4)
		return -EINVAL;
	memcpy(&v, val, val_size);
	return m->ops->write(m, *(const u32 *)reg, val_size, v);
}

static int rm_map_write(void *ctx, const void *data, size_t count)
{
	if (count < 4)
		return -EINVAL;
	return rm_map_gather_write(ctx, data, 4, data + 4, count - 4);
}

static void rm_map_free(void *ctx)
{
	module_put(THIS_MODULE);
}

static const struct regmap_bus rm_map_bus = {
	.read = rm_map_read,
	.write = rm_map_write,
	.gather_write = rm_map_gather_write,
	.free_context = rm_map_free,
};

static int rm_give_map(struct device *dev, const char *name,
		       struct cpld_model *m, bool atomic)
{
	struct regmap_config cfg = {
		.name = name,
		.reg_bits = 32,
		.val_bits = 8,
		.reg_format_endian = REGMAP_ENDIAN_NATIVE,
		.fast_io = atomic,
		.cache_type = REGCACHE_NONE,
	};
	struct regmap *map;

	if (dev_get_regmap(dev, name))
		return 0;
	__module_get(THIS_MODULE);
	map = devm_regmap_init(dev, &rm_map_bus, m, &cfg);
	if (IS_ERR(map)) {
		module_put(THIS_MODULE);
		return PTR_ERR(map);
	}
	return 0;
}

/* A map for each I/O-port and MMIO window, named after its bus address. */
static void rm_give_maps(struct device *dev)
{
	char name[32];
	unsigned int i;

	mutex_lock(&rm_lock);
	for (i = 0; i < 2 * RM_MAX_WINDOWS; i++) {
		struct regmodel_window *w = NULL;
		int space;
		u64 start;

		if (i < RM_MAX_WINDOWS) {
			if (!rm_attached[i].model)
				continue;
			space = rm_attached[i].space;
			start = rm_attached[i].start;
		} else {
			w = rm_windows[i - RM_MAX_WINDOWS];
			if (!w || w->space == REGMODEL_SPACE_PATH)
				continue;
			space = w->space;
			start = w->start;
		}
		snprintf(name, sizeof(name), "%s@0x%llx",
			 space == CPLD_SPACE_IOPORT ? "ioport" : "mmio",
			 (unsigned long long)start);
		if (w)
			rm_give_map(dev, name, &w->model, w->irq);
		else
			rm_give_map(dev, name, rm_attached[i].model, true);
	}
	mutex_unlock(&rm_lock);
}

static bool rm_is_holder(const char *name)
{
	unsigned int i;
	bool found = false;

	mutex_lock(&rm_lock);
	for (i = 0; i < RM_MAX_HOLDERS && !found; i++)
		found = rm_holders[i][0] && !strcmp(rm_holders[i], name);
	mutex_unlock(&rm_lock);
	return found;
}

/*
 * A binding device gets its maps after the driver core has checked that it
 * carries nothing, before the probe; a driver-less holder as it is added.
 * An unbound device has lost them with the rest of its resources.
 */
static int rm_bus_notify(struct notifier_block *nb, unsigned long action,
			 void *data)
{
	struct device *dev = data;

	if (action == BUS_NOTIFY_BIND_DRIVER ||
	    (action == BUS_NOTIFY_ADD_DEVICE && rm_is_holder(dev_name(dev))))
		rm_give_maps(dev);
	return NOTIFY_DONE;
}

int regmodel_add_holder(const char *name)
{
	unsigned int i;
	int ret = -ENOSPC;

	if (strlen(name) >= sizeof(rm_holders[0]))
		return -EINVAL;
	mutex_lock(&rm_lock);
	for (i = 0; i < RM_MAX_HOLDERS; i++) {
		if (!rm_holders[i][0]) {
			strscpy(rm_holders[i], name, sizeof(rm_holders[i]));
			ret = 0;
			break;
		}
	}
	mutex_unlock(&rm_lock);
	return ret;
}
EXPORT_SYMBOL_GPL(regmodel_add_holder);

void regmodel_remove_holder(const char *name)
{
	unsigned int i;

	mutex_lock(&rm_lock);
	for (i = 0; i < RM_MAX_HOLDERS; i++)
		if (!strcmp(rm_holders[i], name))
			rm_holders[i][0] = '\0';
	mutex_unlock(&rm_lock);
}
EXPORT_SYMBOL_GPL(regmodel_remove_holder);

static struct notifier_block rm_platform_nb = {
	.notifier_call = rm_bus_notify,
};

static struct notifier_block rm_pci_nb = {
	.notifier_call = rm_bus_notify,
};

int regmodel_attach_map(struct device *dev, const char *name, int space,
			u64 start)
{
	struct cpld_model *m;
	bool atomic;
	int ret = -ENODEV;

	mutex_lock(&rm_lock);
	m = rm_model_at(space, start, &atomic);
	if (m)
		ret = rm_give_map(dev, name, m, atomic);
	mutex_unlock(&rm_lock);
	return ret;
}
EXPORT_SYMBOL_GPL(regmodel_attach_map);

int regmodel_attach(struct cpld_model *m, int space, u64 start, u32 size)
{
	unsigned int i;
	int ret = -ENOSPC;

	mutex_lock(&rm_lock);
	for (i = 0; i < RM_MAX_WINDOWS; i++) {
		if (!rm_attached[i].model) {
			rm_attached[i] = (struct rm_attached){ m, space, start,
							       size };
			ret = 0;
			break;
		}
	}
	mutex_unlock(&rm_lock);
	return ret;
}
EXPORT_SYMBOL_GPL(regmodel_attach);

/* The caller makes sure no driver still uses the window. */
void regmodel_detach(struct cpld_model *m)
{
	unsigned int i;

	mutex_lock(&rm_lock);
	for (i = 0; i < RM_MAX_WINDOWS; i++)
		if (rm_attached[i].model == m)
			rm_attached[i].model = NULL;
	mutex_unlock(&rm_lock);
}
EXPORT_SYMBOL_GPL(regmodel_detach);

struct regmodel_window *regmodel_by_name(const char *name)
{
	struct regmodel_window *w = NULL;
	unsigned int i;

	mutex_lock(&rm_lock);
	for (i = 0; i < RM_MAX_WINDOWS; i++)
		if (rm_windows[i] && !strcmp(rm_windows[i]->name, name))
			w = rm_windows[i];
	mutex_unlock(&rm_lock);
	return w;
}
EXPORT_SYMBOL_GPL(regmodel_by_name);

/* Path accessors: the window named by the last component of @path. */
static struct regmodel_window *rm_by_path(const char *path)
{
	const char *slash = strrchr(path, '/');

	return regmodel_by_name(slash ? slash + 1 : path);
}

int regmodel_path_read(const char *path, u32 offset, u8 *buf, size_t count)
{
	struct regmodel_window *w = rm_by_path(path);
	u32 v;
	int ret;

	if (!w)
		return -ENODEV;
	if (count != 1 && count != 2 && count != 4)
		return -EINVAL;
	ret = regmodel_read(w, offset, count, &v);
	if (ret)
		return ret;
	memcpy(buf, &v, count);	/* x86: little-endian, as the window */
	return count;
}
EXPORT_SYMBOL_GPL(regmodel_path_read);

int regmodel_path_write(const char *path, u32 offset, u8 *buf, size_t count)
{
	struct regmodel_window *w = rm_by_path(path);
	u32 v = 0;
	int ret;

	if (!w)
		return -ENODEV;
	if (count != 1 && count != 2 && count != 4)
		return -EINVAL;
	memcpy(&v, buf, count);
	ret = regmodel_write(w, offset, count, v);
	return ret ? ret : count;
}
EXPORT_SYMBOL_GPL(regmodel_path_write);

/* The window's bytes by file offset, for presets of windows past 256. */
static ssize_t rm_mem_read(struct file *file, char __user *ubuf, size_t count,
			   loff_t *ppos)
{
	struct regmodel_window *w = file->private_data;
	unsigned long flags;
	ssize_t ret;
	u8 *copy;

	if (!w->irq) {
		mutex_lock(&w->lock);
		ret = simple_read_from_buffer(ubuf, count, ppos, w->regs,
					      w->size);
		mutex_unlock(&w->lock);
		return ret;
	}
	/* no user copy under a spinlock */
	copy = kvmalloc(w->size, GFP_KERNEL);
	if (!copy)
		return -ENOMEM;
	spin_lock_irqsave(&w->slock, flags);
	memcpy(copy, w->regs, w->size);
	spin_unlock_irqrestore(&w->slock, flags);
	ret = simple_read_from_buffer(ubuf, count, ppos, copy, w->size);
	kvfree(copy);
	return ret;
}

static ssize_t rm_mem_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	struct regmodel_window *w = file->private_data;
	unsigned long flags;
	loff_t pos = *ppos;
	ssize_t ret;
	u8 *copy;

	if (!w->irq) {
		mutex_lock(&w->lock);
		ret = simple_write_to_buffer(w->regs, w->size, ppos, ubuf,
					     count);
		mutex_unlock(&w->lock);
		return ret;
	}
	if (pos < 0 || pos >= w->size)
		return pos < 0 ? -EINVAL : -ENOSPC;
	count = min_t(size_t, count, w->size - pos);
	copy = memdup_user(ubuf, count);
	if (IS_ERR(copy))
		return PTR_ERR(copy);
	spin_lock_irqsave(&w->slock, flags);
	memcpy(w->regs + pos, copy, count);
	spin_unlock_irqrestore(&w->slock, flags);
	kfree(copy);
	*ppos = pos + count;
	return count;
}

static const struct file_operations rm_mem_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = rm_mem_read,
	.write = rm_mem_write,
	.llseek = default_llseek,
};

static struct regmodel_window *rm_add(const char *name, int space, u64 start,
				      u32 size, bool irq)
{
	struct regmodel_window *w;
	struct dentry *dir;
	char reg[4];
	unsigned int i, slot;

	if (!size || size > RM_MAX_SIZE || strlen(name) >= sizeof(w->name))
		return ERR_PTR(-EINVAL);
	w = kvzalloc(sizeof(*w) + size, GFP_KERNEL);
	if (!w)
		return ERR_PTR(-ENOMEM);
	strscpy(w->name, name, sizeof(w->name));
	w->space = space;
	w->start = start;
	w->size = size;
	w->fail_read = RM_NONE;
	w->fail_write = RM_NONE;
	w->w1c = RM_NONE;
	w->model.ops = &rm_model_ops;
	mutex_init(&w->lock);
	spin_lock_init(&w->slock);
	w->irq = irq;

	mutex_lock(&rm_lock);
	for (slot = 0; slot < RM_MAX_WINDOWS; slot++)
		if (rm_windows[slot] && !strcmp(rm_windows[slot]->name, name))
			break;
	if (slot < RM_MAX_WINDOWS) {
		mutex_unlock(&rm_lock);
		kvfree(w);
		return ERR_PTR(-EEXIST);
	}
	for (slot = 0; slot < RM_MAX_WINDOWS && rm_windows[slot]; slot++)
		;
	if (slot == RM_MAX_WINDOWS) {
		mutex_unlock(&rm_lock);
		kvfree(w);
		return ERR_PTR(-ENOSPC);
	}
	rm_windows[slot] = w;
	mutex_unlock(&rm_lock);

	dir = debugfs_create_dir(w->name, rm_dir);
	w->dir = dir;
	for (i = 0; i < min_t(u32, size, 256); i++) {
		snprintf(reg, sizeof(reg), "%02x", i);
		debugfs_create_x8(reg, 0600, dir, &w->regs[i]);
	}
	debugfs_create_file("mem", 0600, dir, w, &rm_mem_fops);
	debugfs_create_u32("fail_read", 0600, dir, &w->fail_read);
	debugfs_create_u32("fail_write", 0600, dir, &w->fail_write);
	debugfs_create_u32("fail_count", 0600, dir, &w->fail_count);
	debugfs_create_u32("delay_us", 0600, dir, &w->delay_us);
	debugfs_create_u32("w1c", 0600, dir, &w->w1c);
	return w;
}

struct regmodel_window *regmodel_add(const char *name, int space, u64 start,
				     u32 size)
{
	return rm_add(name, space, start, size, false);
}
EXPORT_SYMBOL_GPL(regmodel_add);

/* The caller makes sure no driver still uses the window. */
void regmodel_remove(struct regmodel_window *w)
{
	unsigned int i;

	mutex_lock(&rm_lock);
	for (i = 0; i < RM_MAX_WINDOWS; i++)
		if (rm_windows[i] == w)
			rm_windows[i] = NULL;
	mutex_unlock(&rm_lock);
	debugfs_remove_recursive(w->dir);
	kvfree(w);
}
EXPORT_SYMBOL_GPL(regmodel_remove);

static ssize_t rm_add_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	char buf[80], name[16], kind[8], opt[8] = "";
	unsigned long long start;
	unsigned int size;
	int space, n;
	struct regmodel_window *w;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = '\0';
	n = sscanf(buf, "%15s %7s %llx %x %7s", name, kind, &start, &size, opt);
	if (n < 4 || (n == 5 && strcmp(opt, "irq")))
		return -EINVAL;
	if (!strcmp(kind, "io"))
		space = CPLD_SPACE_IOPORT;
	else if (!strcmp(kind, "mmio"))
		space = CPLD_SPACE_MMIO;
	else if (!strcmp(kind, "path"))
		space = REGMODEL_SPACE_PATH;
	else
		return -EINVAL;
	w = rm_add(name, space, start, size, n == 5);
	return IS_ERR(w) ? PTR_ERR(w) : count;
}

static const struct file_operations rm_add_fops = {
	.owner = THIS_MODULE,
	.write = rm_add_write,
};

static int rm_log_show(struct seq_file *m, void *v)
{
	unsigned int i;

	spin_lock_irq(&rm_log_lock);
	for (i = 0; i < rm_log_count; i++) {
		const struct rm_log_entry *e = &rm_log[i];

		seq_printf(m, "%llu %c %s %02x ", e->ms, e->write ? 'W' : 'R',
			   e->name, e->off);
		if (e->err)
			seq_puts(m, "ERR\n");
		else
			seq_printf(m, "%0*x\n", 2 * e->width, e->val);
	}
	if (rm_log_overflow)
		seq_puts(m, "OVERFLOW\n");
	spin_unlock_irq(&rm_log_lock);
	return 0;
}

static int rm_log_open(struct inode *inode, struct file *file)
{
	return single_open_size(file, rm_log_show, NULL,
				RM_LOG_LEN * 40 + PAGE_SIZE);
}

static ssize_t rm_log_write(struct file *file, const char __user *buf,
			    size_t count, loff_t *ppos)
{
	spin_lock_irq(&rm_log_lock);
	rm_log_count = 0;
	rm_log_overflow = false;
	rm_log_epoch = ktime_to_ms(ktime_get());
	spin_unlock_irq(&rm_log_lock);
	return count;
}

static const struct file_operations rm_log_fops = {
	.owner = THIS_MODULE,
	.open = rm_log_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = rm_log_write,
};

static int __init rm_init(void)
{
	rm_log = vmalloc(array_size(RM_LOG_LEN, sizeof(*rm_log)));
	if (!rm_log)
		return -ENOMEM;
	rm_log_epoch = ktime_to_ms(ktime_get());
	rm_dir = debugfs_create_dir("regmodel", NULL);
	debugfs_create_file("add", 0200, rm_dir, NULL, &rm_add_fops);
	debugfs_create_file("log", 0600, rm_dir, NULL, &rm_log_fops);
	bus_register_notifier(&platform_bus_type, &rm_platform_nb);
	bus_register_notifier(&pci_bus_type, &rm_pci_nb);
	return 0;
}

static void __exit rm_exit(void)
{
	unsigned int i;

	bus_unregister_notifier(&pci_bus_type, &rm_pci_nb);
	bus_unregister_notifier(&platform_bus_type, &rm_platform_nb);
	for (i = 0; i < RM_MAX_WINDOWS; i++)
		kvfree(rm_windows[i]);
	debugfs_remove_recursive(rm_dir);
	vfree(rm_log);
}

module_init(rm_init);
module_exit(rm_exit);
MODULE_DESCRIPTION("Test-only register models for I/O-port and MMIO windows");
MODULE_LICENSE("GPL");
