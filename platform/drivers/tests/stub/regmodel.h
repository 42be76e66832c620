/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Register models of the test bench (regmodel.ko): windows that the
 * attribute frame's I/O-port and MMIO back-ends, the fake PCI bus and the
 * by-path accessors are served by.  Family models add side effects through
 * hooks, called with the window's lock held.
 */
#ifndef REGMODEL_H
#define REGMODEL_H

#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/types.h>

#include "cpld_frame.h"

#define REGMODEL_SPACE_PATH 2	/* beside enum cpld_space */

struct regmodel_window;

struct regmodel_hooks {
	/* before a read: may update the registers it returns */
	void (*read)(struct regmodel_window *w, u32 off, unsigned int width);
	/* after a write has been stored */
	void (*write)(struct regmodel_window *w, u32 off, unsigned int width,
		      u32 val);
};

struct regmodel_window {
	struct cpld_model model;
	char name[16];
	int space;
	u64 start;
	u32 size;
	u32 fail_read;
	u32 fail_write;
	u32 fail_count;
	u32 delay_us;
	u32 w1c;
	const struct regmodel_hooks *hooks;
	void *priv;
	struct mutex lock;	/* one access at a time, as on a bus */
	bool irq;		/* slock instead: reachable from interrupts */
	spinlock_t slock;
	struct dentry *dir;
	u8 regs[];
};

/*
 * Adds a window of @size bytes (at most 65536) named @name; ERR_PTR on a
 * bad size, a taken name or a full registry.
 */
struct regmodel_window *regmodel_add(const char *name, int space, u64 start,
				     u32 size);
void regmodel_remove(struct regmodel_window *w);
struct regmodel_window *regmodel_by_name(const char *name);

/*
 * A family model with a layout of its own (sparse, any size) serves the
 * window of @size bytes at @start in @space; -ENOSPC when the list is full.
 */
int regmodel_attach(struct cpld_model *m, int space, u64 start, u32 size);
void regmodel_detach(struct cpld_model *m);

/* Logged accesses with faults; -EINVAL outside the window. */
int regmodel_read(struct regmodel_window *w, u32 off, unsigned int width,
		  u32 *val);
int regmodel_write(struct regmodel_window *w, u32 off, unsigned int width,
		   u32 val);

/*
 * Accessors of a register device named by path: the window named by the
 * path's last component.  Return @count, or -ENODEV, -EINVAL, -EIO.
 */
int regmodel_path_read(const char *path, u32 offset, u8 *buf, size_t count);
int regmodel_path_write(const char *path, u32 offset, u8 *buf, size_t count);

#endif /* REGMODEL_H */
