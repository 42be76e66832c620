// SPDX-License-Identifier: GPL-2.0
/*
 * Tree-builder frame of the zt_plat front-ends; see zt_tree.h.
 */
#include <linux/slab.h>
#include "zt_tree.h"

// Builds and removes the directory trees of a front-end. zt_front_start fetches the back-end table
// and makes the top directory, zt_dirs_make adds a row of numbered directories, and zt_level_make
// adds such a row under each of them. A step that fails undoes its own work, so the caller unwinds
// just the earlier steps. Removal runs from the deepest level up, because a level needs its parent
// row for the count.
#define ZT_NAME_LEN 64

/* Each front-end's own (module parameters carry no module prefix). */
int g_loglevel;
module_param(g_loglevel, int, 0644);
MODULE_PARM_DESC(g_loglevel, "the log level(info=0x1, err=0x2, dbg=0x4).\n");

/* Fetched once at load; valid while the front-end is loaded. */
struct switch_drivers_t *g_drv;

int zt_missing(const char *func, const char *item)
{
	pr_err("%s, %s = NULL.\n", func, item);
	return -ENOSYS;
}

ssize_t zt_show_status(char *buf, int ret)
{
	if (ret < 0)
		return sprintf(buf, "%s\n", "NA");
	return sprintf(buf, "%d\n", ret);
}

// On success the back-end has already filled buf, so its byte count passes through unchanged.
ssize_t zt_show_text(char *buf, ssize_t ret)
{
	if (ret < 0)
		return sprintf(buf, "%s\n", "NA");
	return ret;
}

// func is the name of the calling show routine, so the error line points at the file that was
// read.
ssize_t zt_sensor_show(const char *func, bool voltage, u8 main_dev, u8 unit,
		       struct switch_obj *obj, struct switch_attribute *attr,
		       char *buf)
{
	int type = to_switch_device_attr(attr)->type;
	ssize_t ret;

	if (!g_drv)
		return zt_missing(func, "g_drv");
	if (voltage) {
		if (!g_drv->get_voltage_info)
			return zt_missing(func, "g_drv->get_voltage_info");
		ret = g_drv->get_voltage_info(main_dev, unit, obj->index, type,
					      buf);
	} else {
		if (!g_drv->get_temp_info)
			return zt_missing(func, "g_drv->get_temp_info");
		ret = g_drv->get_temp_info(main_dev, unit, obj->index, type,
					   buf);
	}
	return zt_show_text(buf, ret);
}

// On any error no top directory is left behind, so the caller returns without cleanup.
int zt_front_start(const struct zt_front *f, const char *func,
		   struct switch_obj **top)
{
	zt_info("%s: %s %s\n", f->tag, func, f->start);
	g_drv = qdv_plat_driver_get();
	if (!g_drv)
		return zt_missing(func, "g_drv");
	*top = zt_plat_kobject_create(f->dir, NULL);
	if (!*top) {
		zt_err("%s: %s %s\n", f->tag, func, f->dir_err);
		return -ENOMEM;
	}
	if (sysfs_create_group(&(*top)->kobj, f->group)) {
		zt_plat_kobject_delete(top);
		zt_err("%s: %s %s\n", f->tag, func, f->grp_err);
		return -EBADRQC;
	}
	return 0;
}

void zt_front_stop(const struct zt_front *f, const char *func,
		   struct switch_obj **top)
{
	zt_plat_kobject_delete(top);
	zt_info("%s: %s %s\n", f->tag, func, f->unload);
}

// Stores the back-end's count as it is, negative values included; judging it is left to the
// caller.
int zt_count(const char *func, unsigned int main_dev, unsigned int minor,
	     int *number)
{
	if (!g_drv)
		return zt_missing(func, "g_drv");
	if (!g_drv->get_dev_number)
		return zt_missing(func, "g_drv->get_dev_number");
	*number = g_drv->get_dev_number(main_dev, minor);
	return 0;
}

int zt_units_make(const struct zt_front *f, const char *func,
		  unsigned int main_dev, const char *fmt, int *number,
		  struct zt_dirs *d, struct switch_obj *parent,
		  const struct attribute_group *group)
{
	int ret, n;

	ret = zt_count(func, main_dev, ZT_MINOR_DEV_NONE, &n);
	if (ret)
		return ret;
	if (n < 0) {
		zt_err("%s: %s %s number = %d error.\n", f->tag, func, f->tag,
		       n);
		return -EINVAL;
	}
	if (!n)
		zt_dbg("%s: %s Warning: %s number is 0.\n", f->tag, func,
		       f->tag);
	*number = n;
	return zt_dirs_make(d, n, 1, fmt, NULL, parent, group);
}

// Deletes newest first: with made = 3 it takes entries 2, 1 and 0.
static void zt_dirs_unwind(struct switch_obj **obj, int made)
{
	while (made-- > 0)
		zt_plat_kobject_delete(&obj[made]);
}

int zt_dirs_make(struct zt_dirs *d, int number, int first, const char *fmt,
		 zt_name_fn name, struct switch_obj *parent,
		 const struct attribute_group *group)
{
	char buf[ZT_NAME_LEN];
	struct switch_obj *obj;
	int i;

	// Emptied first, so that zt_dirs_remove is harmless on a row that was never filled or failed.
	d->number = 0;
	d->obj = NULL;
	if (number <= 0)
		return 0;
	d->obj = kcalloc(number, sizeof(*d->obj), GFP_KERNEL);
	if (!d->obj)
		return -ENOMEM;
	for (i = 0; i < number; i++) {
		if (name) {
			memset(buf, 0, sizeof(buf));
			if (name(first + i, buf, sizeof(buf)) < 0)
				goto fail;
			// Ends the name even if the callback used the whole buffer.
			buf[sizeof(buf) - 1] = 0;
		} else {
			snprintf(buf, sizeof(buf), fmt, first + i);
		}
		obj = zt_plat_kobject_create(buf, &parent->kobj);
		if (!obj)
			goto fail;
		// Set before the files appear, because a reader can open them at once and the show
		// routines pass this number on.
		obj->index = first + i;
		if (group && sysfs_create_group(&obj->kobj, group)) {
			// This directory is not in d->obj yet, so the unwind below would miss it.
			zt_plat_kobject_delete(&obj);
			goto fail;
		}
		d->obj[i] = obj;
	}
	d->number = number;
	return 0;
fail:
	zt_dirs_unwind(d->obj, i);
	kfree(d->obj);
	d->obj = NULL;
	return -EBADRQC;
}

void zt_dirs_remove(struct zt_dirs *d)
{
	if (!d->obj)
		return;
	zt_dirs_unwind(d->obj, d->number);
	kfree(d->obj);
	d->obj = NULL;
	d->number = 0;
}

// Allocates one row per unit and hangs row i under units->obj[i]. Without units *level stays NULL;
// with number 0 or less the rows exist but are empty. Both count as success.
int zt_level_make(struct zt_dirs **level, const struct zt_dirs *units,
		  int number, int first, const char *fmt,
		  const struct attribute_group *group)
{
	int i, ret;

	*level = NULL;
	if (!units->number)
		return 0;
	*level = kcalloc(units->number, sizeof(**level), GFP_KERNEL);
	if (!*level)
		return -ENOMEM;
	for (i = 0; i < units->number; i++) {
		ret = zt_dirs_make(&(*level)[i], number, first, fmt, NULL,
				   units->obj[i], group);
		if (ret) {
			// Row i has already undone itself, so the cleanup starts at the row before it.
			while (i-- > 0)
				zt_dirs_remove(&(*level)[i]);
			kfree(*level);
			*level = NULL;
			return ret;
		}
	}
	return 0;
}

// Must run before zt_dirs_remove on units: that call sets units->number to 0, and the loop here
// would then skip every row and leak it.
void zt_level_remove(struct zt_dirs **level, const struct zt_dirs *units)
{
	int i;

	if (!*level)
		return;
	for (i = units->number - 1; i >= 0; i--)
		zt_dirs_remove(&(*level)[i]);
	kfree(*level);
	*level = NULL;
}
