/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Keeps the module that links this in loaded while devices hold copies of
 * its routines.  The PZMF clients copy a record's routine into a device's
 * attribute when they probe it, and the core's adapters keep the bus
 * algorithm they were set up with, so the module's unload waits until
 * those devices are gone: one module reference per device.
 */
#ifndef PZMF_HOLD_H
#define PZMF_HOLD_H

#include <linux/device.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/notifier.h>

struct pzmf_hold {
	struct notifier_block nb;
	const char *driver;	/* the devices it binds are held */
	struct mutex lock;
	struct list_head devs;
};

/*
 * Starts watching the I2C bus.  @driver names the client's I2C driver,
 * whose probe copies our routines (NULL: only devices added with
 * pzmf_hold_add are held).  Each of its devices is held from its binding,
 * before the probe copies anything, until it is unbound or removed.
 */
int pzmf_hold_start(struct pzmf_hold *h, const char *driver);
void pzmf_hold_stop(struct pzmf_hold *h);

/* Holds the module for @dev until @dev is removed from the bus. */
int pzmf_hold_add(struct pzmf_hold *h, struct device *dev);

#endif /* PZMF_HOLD_H */
