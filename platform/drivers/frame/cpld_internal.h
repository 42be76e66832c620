/* SPDX-License-Identifier: GPL-2.0 */
/* Shared between the frame's own sources; drivers include cpld_frame.h. */
#ifndef CPLD_INTERNAL_H
#define CPLD_INTERNAL_H

#include "cpld_frame.h"

#define CPLD_NAME_LEN 32

/* A published file: its sysfs attribute and its row with the port resolved. */
struct cpld_dev_attr {
	struct sensor_device_attribute sda;
	struct cpld_attr a;
	char name[CPLD_NAME_LEN];
};

#define to_cpld_dev_attr(da) \
	container_of(to_sensor_dev_attr(da), struct cpld_dev_attr, sda)

ssize_t cpld_attr_show(struct device *dev, struct device_attribute *da,
		       char *buf);
ssize_t cpld_attr_store(struct device *dev, struct device_attribute *da,
			const char *buf, size_t count);

/*
 * Fills @out with @row for slot @slot of the port list (register, field and
 * int resolved) and @name (CPLD_NAME_LEN bytes) with its file name; -EINVAL
 * when the name does not fit.
 */
int cpld_resolve(const struct cpld_desc *desc, const struct cpld_attr *row,
		 unsigned int slot, struct cpld_attr *out, char *name);

/* Files a row expands to: its ports, or 1; 0 for a per-port row without. */
unsigned int cpld_row_slots(const struct cpld_desc *desc,
			    const struct cpld_attr *row);

/* CPLD_SRC_BULK rows (cpld_bulk.c). */
bool cpld_bulk_valid(const struct cpld_desc *desc, const struct cpld_attr *a);
ssize_t cpld_bulk_show(struct cpld_data *data, const struct cpld_attr *a,
		       char *buf);
int cpld_bulk_store(struct cpld_data *data, const struct cpld_attr *a, u32 val);

#endif /* CPLD_INTERNAL_H */
