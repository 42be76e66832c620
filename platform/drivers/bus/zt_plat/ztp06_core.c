// SPDX-License-Identifier: GPL-2.0
/*
 * ztp06: the /sys/zt_plat kset and its directory objects, whose files
 * dispatch to their own show and store routines.
 */
#include <linux/module.h>
#include <linux/slab.h>
#include "zt_plat.h"

// Every directory below /sys/zt_plat is a kobject embedded in a struct switch_obj. A read or write
// of one of its files enters through the common sysfs operations, which step from the generic
// types to the enclosing ones and call the file's own routine. Create hands out an object, delete
// drops that reference, and the release callback frees the memory once nobody holds it. The kset
// has to exist before the first object is created.
#define ZT_INFO 0x1
#define ZT_ERR 0x2
#define ZT_DBG 0x4

// A bit mask that starts at 0, so nothing is logged by default; 0x3 turns on info and errors. It
// can be changed while the module is loaded.
static int g_loglevel;
module_param(g_loglevel, int, 0644);
MODULE_PARM_DESC(g_loglevel, "the log level(info=0x1, err=0x2, dbg=0x4).\n");

// Objects created with a NULL parent appear directly in this kset's directory.
static struct kset *switch_kset;

static ssize_t switch_attr_show(struct kobject *kobj, struct attribute *attr,
				char *buf)
{
	struct switch_attribute *a = to_switch_attr(attr);

	if (!a->show)
		return -ENOSYS;
	// The attribute is handed on so that one routine can serve several files.
	return a->show(to_switch_obj(kobj), a, buf);
}

static ssize_t switch_attr_store(struct kobject *kobj, struct attribute *attr,
				 const char *buf, size_t count)
{
	struct switch_attribute *a = to_switch_attr(attr);

	if (!a->store)
		return -ENOSYS;
	return a->store(to_switch_obj(kobj), a, buf, count);
}

static const struct sysfs_ops switch_sysfs_ops = {
	.show = switch_attr_show,
	.store = switch_attr_store,
};

static void switch_obj_release(struct kobject *kobj)
{
	// The only place a live object is freed. A kfree elsewhere could pull the memory from under
	// someone still holding a reference.
	kfree(to_switch_obj(kobj));
}

static struct kobj_type switch_ktype = {
	.sysfs_ops = &switch_sysfs_ops,
	.release = switch_obj_release,
};

struct switch_obj *zt_plat_kobject_create(const char *name,
					  struct kobject *parent)
{
	struct switch_obj *obj;

	obj = kzalloc(sizeof(*obj), GFP_KERNEL);
	if (!obj) {
		if (g_loglevel & ZT_DBG)
			printk(KERN_DEBUG
			       "switch: %s zt_plat_kobject_create %s kzalloc error",
			       __func__, name);
		return NULL;
	}
	// Must be set before the add below, which uses the kset to place an object that has no parent.
	obj->kobj.kset = switch_kset;
	if (kobject_init_and_add(&obj->kobj, &switch_ktype, parent, "%s",
				 name)) {
		// Once initialised, an object must be dropped by a put even if the add failed: that frees
		// its name and, through the release callback, the object. The message therefore prints
		// name, not obj.
		kobject_put(&obj->kobj);
		if (g_loglevel & ZT_DBG)
			printk(KERN_DEBUG "switch: %s kobject_init_and_add %s error",
			       __func__, name);
		return NULL;
	}
	return obj;
}
EXPORT_SYMBOL_GPL(zt_plat_kobject_create);

void zt_plat_kobject_delete(struct switch_obj **obj)
{
	if (!obj || !*obj)
		return;
	// Logged before the put, since the names may be gone after it.
	if (g_loglevel & ZT_DBG)
		printk(KERN_DEBUG "switch: %s %s delete %s.\n", __func__,
		       (*obj)->kobj.parent ?
		       kobject_name((*obj)->kobj.parent) : "",
		       kobject_name(&(*obj)->kobj));
	// If this was the last reference, the directory is removed as well. Clearing the caller's
	// pointer afterwards makes a second delete do nothing.
	kobject_put(&(*obj)->kobj);
	*obj = NULL;
}
EXPORT_SYMBOL_GPL(zt_plat_kobject_delete);

static int __init switch_init(void)
{
	if (g_loglevel & ZT_INFO)
		pr_info("switch: %s ...\n", __func__);
	switch_kset = kset_create_and_add("zt_plat", NULL, NULL);
	// The call reports failure as NULL without a reason, so -ENOMEM is chosen here.
	if (!switch_kset) {
		if (g_loglevel & ZT_ERR)
			pr_err("switch: %s create switch_kset error.\n",
			       __func__);
		return -ENOMEM;
	}
	if (g_loglevel & ZT_INFO)
		pr_info("switch: %s ok.\n", __func__);
	return 0;
}

static void __exit switch_exit(void)
{
	if (switch_kset)
		kset_unregister(switch_kset);
	if (g_loglevel & ZT_INFO)
		pr_info("switch: %s ok.\n", __func__);
}

module_init(switch_init);
module_exit(switch_exit);
MODULE_DESCRIPTION("zt_plat sysfs kset and directory objects");
MODULE_LICENSE("GPL");
