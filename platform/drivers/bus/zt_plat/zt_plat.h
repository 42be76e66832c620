/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The /sys/zt_plat directory objects of ztp06 and the files they carry.
 */
#ifndef ZT_PLAT_H
#define ZT_PLAT_H

#include <linux/kobject.h>
#include <linux/sysfs.h>

struct switch_obj {
	struct kobject kobj;
	unsigned int index;	/* number of the unit the directory stands for */
};

struct switch_attribute {
	struct attribute attr;
	ssize_t (*show)(struct switch_obj *obj, struct switch_attribute *attr,
			char *buf);
	ssize_t (*store)(struct switch_obj *obj, struct switch_attribute *attr,
			 const char *buf, size_t count);
};

struct switch_device_attribute {
	struct switch_attribute switch_attr;
	int type;		/* which value of the unit the file shows */
};

#define to_switch_obj(k) container_of(k, struct switch_obj, kobj)
#define to_switch_attr(a) container_of(a, struct switch_attribute, attr)
#define to_switch_device_attr(a) \
	container_of(a, struct switch_device_attribute, switch_attr)

struct switch_obj *zt_plat_kobject_create(const char *name,
					  struct kobject *parent);
void zt_plat_kobject_delete(struct switch_obj **obj);

#endif
