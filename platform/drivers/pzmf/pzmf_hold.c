// SPDX-License-Identifier: GPL-2.0
/*
 * Module references for the devices that hold our routines; linked into
 * each module that uses it, so THIS_MODULE is that module.
 */
#include <linux/i2c.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "pzmf_hold.h"

struct pzmf_held {
	struct list_head node;
	struct device *dev;
};

int pzmf_hold_add(struct pzmf_hold *h, struct device *dev)
{
	struct pzmf_held *e = kzalloc(sizeof(*e), GFP_KERNEL);

	if (!e)
		return -ENOMEM;
	e->dev = dev;
	mutex_lock(&h->lock);
	list_add(&e->node, &h->devs);
	__module_get(THIS_MODULE);
	mutex_unlock(&h->lock);
	return 0;
}

static void pzmf_hold_drop(struct pzmf_hold *h, struct device *dev)
{
	struct pzmf_held *e, *n;

	mutex_lock(&h->lock);
	list_for_each_entry_safe(e, n, &h->devs, node) {
		if (e->dev != dev)
			continue;
		list_del(&e->node);
		kfree(e);
		module_put(THIS_MODULE);
	}
	mutex_unlock(&h->lock);
}

/*
 * A bound device's attributes are gone once it is unbound; an adapter
 * calls its algorithm until it is removed.
 */
static int pzmf_hold_notify(struct notifier_block *nb, unsigned long action,
			    void *data)
{
	struct pzmf_hold *h = container_of(nb, struct pzmf_hold, nb);
	struct device *dev = data;

	switch (action) {
	case BUS_NOTIFY_BIND_DRIVER:
		if (h->driver && dev->driver &&
		    !strcmp(dev->driver->name, h->driver) &&
		    pzmf_hold_add(h, dev))
			dev_warn(dev, "%s not held for this device\n",
				 THIS_MODULE->name);
		break;
	case BUS_NOTIFY_DRIVER_NOT_BOUND:
	case BUS_NOTIFY_UNBOUND_DRIVER:
	case BUS_NOTIFY_REMOVED_DEVICE:
		pzmf_hold_drop(h, dev);
		break;
	}
	return NOTIFY_DONE;
}

int pzmf_hold_start(struct pzmf_hold *h, const char *driver)
{
	mutex_init(&h->lock);
	INIT_LIST_HEAD(&h->devs);
	h->driver = driver;
	h->nb.notifier_call = pzmf_hold_notify;
	return bus_register_notifier(&i2c_bus_type, &h->nb);
}

void pzmf_hold_stop(struct pzmf_hold *h)
{
	struct pzmf_held *e, *n;

	bus_unregister_notifier(&i2c_bus_type, &h->nb);
	/* only a failed load gets here with devices listed */
	list_for_each_entry_safe(e, n, &h->devs, node) {
		list_del(&e->node);
		kfree(e);
		module_put(THIS_MODULE);
	}
}
