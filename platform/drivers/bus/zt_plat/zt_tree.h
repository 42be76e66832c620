/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Tree-builder frame of the zt_plat front-ends: the back-end table, the
 * top directory with its count files, rows of numbered unit directories
 * and their second level, each made whole or unwound, and the lines every
 * front-end logs.  Linked into each front-end, with its g_loglevel.
 */
#ifndef ZT_TREE_H
#define ZT_TREE_H

#include <linux/module.h>
#include "plat_qdv.h"
#include "zt_plat.h"

#define ZT_INFO 0x1
#define ZT_ERR 0x2
#define ZT_DBG 0x4

extern int g_loglevel;
extern struct switch_drivers_t *g_drv;

#define zt_log(bit, level, fmt, ...)					\
	do {								\
		if (g_loglevel & (bit))					\
			printk(level fmt, ##__VA_ARGS__);		\
	} while (0)
#define zt_info(fmt, ...) zt_log(ZT_INFO, KERN_INFO, fmt, ##__VA_ARGS__)
#define zt_err(fmt, ...) zt_log(ZT_ERR, KERN_ERR, fmt, ##__VA_ARGS__)
#define zt_dbg(fmt, ...) zt_log(ZT_DBG, KERN_DEBUG, fmt, ##__VA_ARGS__)

/* Logs "<func>, <item> = NULL." whatever the log level; -ENOSYS. */
int zt_missing(const char *func, const char *item);

/* The back-end's operation OP, or -ENOSYS from the calling routine. */
#define ZT_OP(op)							\
	do {								\
		if (!g_drv)						\
			return zt_missing(__func__, "g_drv");		\
		if (!g_drv->op)						\
			return zt_missing(__func__, "g_drv->" #op);	\
	} while (0)

/* Number of the directory's parent unit, or -ENOSYS from the caller. */
#define ZT_PARENT(obj, unit)						\
	do {								\
		if (!(obj)->kobj.parent)				\
			return zt_missing(__func__, "p_obj");		\
		unit = to_switch_obj((obj)->kobj.parent)->index;	\
	} while (0)

/* "%d\n" of a status result, "NA\n" of a failure. */
ssize_t zt_show_status(char *buf, int ret);
/* A sensor text the back-end wrote into buf, "NA\n" of a failure. */
ssize_t zt_show_text(char *buf, ssize_t ret);

/* A sensor file of directory OBJ: the temperature or voltage value of its
 * type for (main kind, unit, the directory's number).
 */
ssize_t zt_sensor_show(const char *func, bool voltage, u8 main_dev, u8 unit,
		       struct switch_obj *obj, struct switch_attribute *attr,
		       char *buf);

#define ZT_SENSOR_ATTR(file, show_fn, kind)				\
	struct switch_device_attribute file##_attr = {			\
		.switch_attr = __ATTR(file, 0444, show_fn, NULL),	\
		.type = kind,						\
	}

struct zt_front {
	const char *tag;	/* line head: "<tag>: <routine> ..." */
	const char *dir;	/* top directory under /sys/zt_plat */
	const char *start, *ok, *unload, *dir_err, *grp_err;
	const struct attribute_group *group;	/* count files */
};

/* Numbered directories under one parent: dir[i] stands for first + i. */
struct zt_dirs {
	int number;
	struct switch_obj **obj;
};

/* Name of unit INDEX into buf, or a negative error. */
typedef ssize_t (*zt_name_fn)(unsigned int index, char *buf, int len);

int zt_front_start(const struct zt_front *f, const char *func,
		   struct switch_obj **top);
void zt_front_stop(const struct zt_front *f, const char *func,
		   struct switch_obj **top);
#define zt_front_ok(f, func) zt_info("%s: %s %s\n", (f)->tag, func, (f)->ok)
int zt_count(const char *func, unsigned int main_dev, unsigned int minor,
	     int *number);
int zt_dirs_make(struct zt_dirs *d, int number, int first, const char *fmt,
		 zt_name_fn name, struct switch_obj *parent,
		 const struct attribute_group *group);
void zt_dirs_remove(struct zt_dirs *d);
/*
 * The units of front-end @f (its tag names them): their count, refused
 * with -EINVAL when negative and noted when none, kept in *@number, then
 * zt_dirs_make of a directory @fmt per unit from 1 under @parent.
 */
int zt_units_make(const struct zt_front *f, const char *func,
		  unsigned int main_dev, const char *fmt, int *number,
		  struct zt_dirs *d, struct switch_obj *parent,
		  const struct attribute_group *group);
int zt_level_make(struct zt_dirs **level, const struct zt_dirs *units,
		  int number, int first, const char *fmt,
		  const struct attribute_group *group);
void zt_level_remove(struct zt_dirs **level, const struct zt_dirs *units);

#endif
