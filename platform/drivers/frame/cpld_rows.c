// SPDX-License-Identifier: GPL-2.0
/* Rows of the frame's type behind a driver's own show and store. */
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/slab.h>

#include "cpld_rows.h"

// Turns driver tables into one sysfs attribute group. A first pass over the sets counts rows and
// plain attributes so that the arrays can be sized; a second fills one record per row and lists it
// beside the plain attributes. Each record embeds its device_attribute, which is how a show or
// store handler gets from the attribute it is given back to its row and number.
#define CPLD_ROW_NAME_LEN 48

struct cpld_row_file {
	struct device_attribute da;
	const struct cpld_attr *row;
	int index;
	char name[CPLD_ROW_NAME_LEN];
};

#define to_row_file(_da) container_of(_da, struct cpld_row_file, da)

// Only valid for an attribute embedded in a row's record; a plain one from attrs has no such
// record around it.
const struct cpld_attr *cpld_row_of(struct device_attribute *da)
{
	return to_row_file(da)->row;
}

int cpld_row_index(struct device_attribute *da)
{
	return to_row_file(da)->index;
}

static unsigned int cpld_set_count(const struct cpld_row_set *set,
				   unsigned int *nattrs)
{
	const struct cpld_attr *row;
	struct attribute *const *a;
	unsigned int n = 0;

	for (row = set->rows; row && row->name; row++)
		n++;
	for (a = set->attrs; a && *a; a++)
		(*nattrs)++;
	return n;
}

int cpld_rows_add_group(struct device *dev, const char *name,
			const struct cpld_row_set *sets, const char *word)
{
	const struct cpld_row_set *set;
	const struct cpld_attr *row;
	struct attribute *const *a;
	struct cpld_row_file *files;
	struct attribute_group *group;
	struct attribute **list;
	unsigned int nrows = 0, nattrs = 0, i = 0, k = 0;

	for (set = sets; set->rows || set->attrs; set++)
		nrows += cpld_set_count(set, &nattrs);
	group = devm_kzalloc(dev, sizeof(*group), GFP_KERNEL);
	files = devm_kcalloc(dev, nrows, sizeof(*files), GFP_KERNEL);
	list = devm_kcalloc(dev, nrows + nattrs + 1, sizeof(*list), GFP_KERNEL);
	if (!group || (nrows && !files) || !list)
		return -ENOMEM;

	for (set = sets; set->rows || set->attrs; set++) {
		for (row = set->rows; row && row->name; row++, i++) {
			struct cpld_row_file *f = &files[i];

			// snprintf() returns the length the full name needs, so 47 characters fit with the
			// terminator and 48 are refused.
			if (snprintf(f->name, sizeof(f->name), row->name,
				     word) >= (int)sizeof(f->name))
				return -EINVAL;
			sysfs_attr_init(&f->da.attr);
			f->da.attr.name = f->name;
			f->da.attr.mode = row->mode;
			if (row->mode & 0444)
				f->da.show = set->show;
			if (row->mode & 0222)
				f->da.store = set->store;
			f->row = row;
			f->index = i;
			list[k++] = &f->da.attr;
		}
		for (a = set->attrs; a && *a; a++)
			list[k++] = *a;
	}
	group->name = name;
	// The extra last slot of list is still zero from the allocation and ends the array.
	group->attrs = list;
	return devm_device_add_group(dev, group);
}

int cpld_rows_add(struct device *dev, const struct cpld_row_set *sets,
		  const char *word)
{
	return cpld_rows_add_group(dev, NULL, sets, word);
}
