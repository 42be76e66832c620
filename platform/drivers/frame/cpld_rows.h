/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Rows of the frame's type (struct cpld_attr: register, shift, right-aligned
 * mask, mode and format) published with a driver's own show and store, for
 * drivers whose files keep messages or an access log of their own.  A row's
 * name may be a format of one string, the board's word, so that sister
 * boards whose files differ only in it share their tables.
 */
#ifndef CPLD_ROWS_H
#define CPLD_ROWS_H

#include <linux/bitfield.h>
#include <linux/device.h>
#include <linux/sysfs.h>

#include "cpld_frame.h"

/*
 * Rows that share one show and store (each only for a mode that allows
 * it), or plain files of their own; a list of sets ends at one with
 * neither.
 */
struct cpld_row_set {
	const struct cpld_attr *rows;		/* ended by name NULL */
	ssize_t (*show)(struct device *dev, struct device_attribute *da,
			char *buf);
	ssize_t (*store)(struct device *dev, struct device_attribute *da,
			 const char *buf, size_t count);
	struct attribute *const *attrs;		/* NULL-ended */
};

/* Field of an in-register mask as a row's shift and right-aligned mask. */
#define CPLD_ROW_MASK(_mask)						\
	.shift = __bf_shf(_mask), .mask = (_mask) >> __bf_shf(_mask)

/* Field rows by in-register mask; a row without a format shows -EINVAL */
#define CPLD_ROW_RO(_n, _reg, _mask, _fmt)				\
	{ .name = (_n), .mode = 0444, .reg = (_reg), CPLD_ROW_MASK(_mask), \
	  .fmt = (_fmt) }
#define CPLD_ROW_RW(_n, _reg, _mask, _fmt)				\
	{ .name = (_n), .mode = 0644, .store = CPLD_STORE_FIELD,	\
	  .reg = (_reg), CPLD_ROW_MASK(_mask), .fmt = (_fmt) }
#define CPLD_ROW_WO(_n, _reg, _mask)					\
	{ .name = (_n), .mode = 0200, .store = CPLD_STORE_FIELD,	\
	  .reg = (_reg), CPLD_ROW_MASK(_mask) }

/*
 * Publishes the rows and files of @sets as one attribute group of @dev
 * (device managed).  Row files are numbered from 0 in the order of @sets.
 * 0 or a negative errno (-EINVAL for a name too long).
 */
int cpld_rows_add(struct device *dev, const struct cpld_row_set *sets,
		  const char *word);
/* The same as a named group: a subdirectory of the device's. */
int cpld_rows_add_group(struct device *dev, const char *name,
			const struct cpld_row_set *sets, const char *word);

/* The row of a file cpld_rows_add published, and its number. */
const struct cpld_attr *cpld_row_of(struct device_attribute *da);
int cpld_row_index(struct device_attribute *da);

#endif /* CPLD_ROWS_H */
