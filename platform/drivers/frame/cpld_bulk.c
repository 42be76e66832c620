// SPDX-License-Identifier: GPL-2.0
/*
 * Bulk rows of the attribute frame: one file that shows a run of whole
 * registers and drives all of them at once (every port's reset or
 * low-power line, for example).
 */
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "cpld_internal.h"

#define CPLD_BULK_MAX 8

static u8 cpld_bulk_drive(const struct cpld_bulk *b, unsigned int i)
{
	return b->drive ? b->drive[i] : 0xff;
}

bool cpld_bulk_valid(const struct cpld_desc *desc, const struct cpld_attr *a)
{
	const struct cpld_bulk *b = a->bulk;
	unsigned int i;

	if (!b || !b->nregs || b->nregs > CPLD_BULK_MAX || a->per_port ||
	    a->width > 1 || a->sign || a->invert)
		return false;
	for (i = 0; i < b->nregs; i++)
		if (!cpld_bulk_drive(b, i))
			return false;
	if (b->dump && (!b->dump_n || b->dump_n > CPLD_BULK_MAX))
		return false;
	if (b->clear_len && (b->clear_off < sizeof(struct cpld_data) ||
			     b->clear_off + b->clear_len > desc->priv_size))
		return false;
	if (a->store == CPLD_STORE_NONE)
		return true;
	return a->store == CPLD_STORE_REG && a->max <= 1 &&
	       (a->base == 0 || a->base == 8 || a->base == 10 || a->base == 16);
}

/* Each register is its own locked read, as a reader of the file expects. */
ssize_t cpld_bulk_show(struct cpld_data *data, const struct cpld_attr *a,
		       char *buf)
{
	const struct cpld_bulk *b = a->bulk;
	unsigned int i;
	int len = 0, v;

	for (i = 0; i < b->nregs; i++) {
		v = cpld_i2c_read(data, a->reg + i);
		if (v < 0)
			return v;
		len += sysfs_emit_at(buf, len, "%s%d", i ? " " : "", v);
	}
	len += sysfs_emit_at(buf, len, "\n");
	return len;
}

/* The dump line after a store; nothing when a register cannot be read. */
static void cpld_bulk_dump(struct cpld_data *data, const struct cpld_bulk *b)
{
	int v[CPLD_BULK_MAX] = { 0 };
	char line[96];
	unsigned int i;

	for (i = 0; i < b->dump_n; i++) {
		v[i] = cpld_i2c_read(data, b->dump_reg + i);
		if (v[i] < 0)
			return;
	}
	/* the format takes dump_n values; the others are passed and unused */
	scnprintf(line, sizeof(line), b->dump, v[0], v[1], v[2], v[3], v[4],
		  v[5], v[6], v[7]);
	dev_info(data->dev, "%s%s", data->desc->tag ?: "", line);
}

/*
 * Drives every register of the run to @val, keeping the bits outside each
 * register's drive mask.  The registers with bits to keep are read before
 * anything is written, so a failed read cannot put a guessed value into
 * the bits that must be kept; the lock is held throughout, so a store to
 * one of those bits cannot be lost between the read and the write.  The
 * dump line is logged whenever the writes were tried.
 */
int cpld_bulk_store(struct cpld_data *data, const struct cpld_attr *a, u32 val)
{
	const struct cpld_bulk *b = a->bulk;
	u32 old[CPLD_BULK_MAX] = { 0 };
	unsigned int i;
	bool ran = false;
	int ret = 0, err;
	u8 drive;

	mutex_lock(&data->update_lock);
	for (i = 0; i < b->nregs; i++) {
		if (cpld_bulk_drive(b, i) == 0xff)
			continue;
		ret = cpld_read_locked(data, a->reg + i, 1, &old[i]);
		if (ret < 0)
			goto exit;
	}
	ran = true;
	for (i = 0; i < b->nregs; i++) {
		drive = cpld_bulk_drive(b, i);
		err = cpld_write_locked(data, a->reg + i, 1,
					(old[i] & ~drive) | (val ? drive : 0));
		if (err < 0 && !ret)
			ret = err;
	}
	if (!ret && val && b->clear_len)
		memset((char *)data + b->clear_off, 0, b->clear_len);
exit:
	mutex_unlock(&data->update_lock);
	if (ran && b->dump)
		cpld_bulk_dump(data, b);
	return ret;
}
