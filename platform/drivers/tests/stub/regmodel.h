/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Register models of the test bench (regmodel.ko): windows that the
 * attribute frame's I/O-port and MMIO back-ends, the fake PCI bus and the
 * by-path accessors are served by.  Family models add side effects through
 * hooks, called with the window's lock held.
 *
 * The frame reaches a model through a register map its device carries:
 * every device binding on the platform or PCI bus while regmodel is loaded
 * gets a map per known I/O-port and MMIO window, named after the window's
 * bus address as the frame looks it up.  A device that binds no driver
 * gets them as it is added, when a model has named it a holder.
 */
#ifndef REGMODEL_H
#define REGMODEL_H

#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/types.h>

#include "cpld_frame.h"

struct device;

enum cpld_space { CPLD_SPACE_IOPORT, CPLD_SPACE_MMIO };
#define REGMODEL_SPACE_PATH 2	/* beside enum cpld_space */

struct cpld_model;

/*
 * A model's accessors: @width bytes at offset @off, the value composed low
 * byte first.  Attached models are reached from atomic context too, so
 * they must not sleep.
 */
struct cpld_model_ops {
	int (*read)(struct cpld_model *model, u32 off, unsigned int width,
		    u32 *val);
	int (*write)(struct cpld_model *model, u32 off, unsigned int width,
		     u32 val);
};

struct cpld_model {
	const struct cpld_model_ops *ops;
};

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

/*
 * Gives @dev a register map named @name onto the model of the window at
 * @start in @space, for a window whose bus address its driver does not
 * know.  Device managed; -ENODEV when no model serves that window.
 */
int regmodel_attach_map(struct device *dev, const char *name, int space,
			u64 start);

/* Names a driver-less device that holds windows; -ENOSPC when full. */
int regmodel_add_holder(const char *name);
void regmodel_remove_holder(const char *name);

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
