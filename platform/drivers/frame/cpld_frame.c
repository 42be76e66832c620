// SPDX-License-Identifier: GPL-2.0
/*
 * Attribute frame: locked register access, the show and store kinds, the
 * load-time table check and the probe that publishes the rows.
 */
#include <linux/bitops.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/math64.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "cpld_internal.h"

// Turns table rows into sysfs reads and writes of device registers. The attribute entry points
// find the row and pass it to cpld_row_show or cpld_row_store, which work through the field
// helpers down to cpld_xfer, where the bus back-end is called with retries. The device's
// update_lock guards registers and cached values: the helpers named _locked need it held, the
// others take it themselves. Showing and storing do not recheck a row, so cpld_check_desc must
// accept the descriptor first, as cpld_i2c_register_descs ensures before it adds the driver.
static const char cpld_read_msg[] = "CPLD READ ERROR: reg(0x%02x) err %d\n";
static const char cpld_write_msg[] = "CPLD WRITE ERROR: reg(0x%02x) err %d\n";

static unsigned int cpld_width(const struct cpld_attr *a)
{
	return a->width ? a->width : 1;
}

static unsigned int cpld_nregs(const struct cpld_attr *a)
{
	return a->nregs ? a->nregs : 1;
}

// The offset counts from the start of cpld_data and reaches into the larger private record that
// begins with it. The table check keeps a row's offset past that head, int-aligned and within
// priv_size.
static int *cpld_cached(struct cpld_data *data, size_t off)
{
	return (int *)((char *)data + off);
}

/* hrtimer sleep: the gap holds on the monotonic clock, not just in jiffies */
static void cpld_retry_sleep(const struct cpld_data *data)
{
	unsigned long us = data->desc->retry_ms * USEC_PER_MSEC;

	usleep_range(us, us + USEC_PER_MSEC);
}

/* One access with the descriptor's retries, or @tries of them; logged once. */
static int cpld_xfer(struct cpld_data *data, bool write, u32 reg,
		     unsigned int width, u32 *val, unsigned int tries)
{
	const struct cpld_desc *desc = data->desc;
	int ret;

	for (;;) {
		ret = write ? data->bus.ops->write(data, reg, width, *val) :
			      data->bus.ops->read(data, reg, width, val);
		// With tries at 3 there are at most three accesses and two sleeps. A count of 0 would wrap
		// around here, which is why cpld_tries turns 0 into 1.
		if (ret >= 0 || --tries == 0)
			break;
		// The caller's update_lock stays held during the sleep, so other users of the device wait
		// for the retries too.
		cpld_retry_sleep(data);
	}
	// A descriptor's own message is used as the format, so it must take the register and the errno
	// in this order.
	if (ret < 0)
		dev_err(data->dev, write ? desc->write_msg ?: cpld_write_msg :
				   desc->read_msg ?: cpld_read_msg, reg, ret);
	return ret;
}

static unsigned int cpld_tries(const struct cpld_data *data)
{
	return data->desc->tries ?: 1;
}

int cpld_read_locked(struct cpld_data *data, u32 reg, unsigned int width,
		     u32 *val)
{
	return cpld_xfer(data, false, reg, width, val, cpld_tries(data));
}

int cpld_write_locked(struct cpld_data *data, u32 reg, unsigned int width,
		      u32 val)
{
	return cpld_xfer(data, true, reg, width, &val, cpld_tries(data));
}

int cpld_i2c_read(struct cpld_data *data, u32 reg)
{
	u32 val;
	int ret;

	mutex_lock(&data->update_lock);
	ret = cpld_read_locked(data, reg, 1, &val);
	mutex_unlock(&data->update_lock);
	return ret < 0 ? ret : val;
}

int cpld_i2c_write(struct cpld_data *data, u32 reg, u8 value)
{
	int ret;

	mutex_lock(&data->update_lock);
	ret = cpld_write_locked(data, reg, 1, value);
	mutex_unlock(&data->update_lock);
	return ret;
}

/* The registers of @a as one value, lowest register first; lock held. */
static int cpld_get_locked(struct cpld_data *data, const struct cpld_attr *a,
			   u32 *raw)
{
	unsigned int w = cpld_width(a), i;
	u32 v, acc = 0;
	int ret;

	for (i = 0; i < cpld_nregs(a); i++) {
		// A row with once set gets a single try whatever the descriptor allows; this also covers
		// the read half of a field update, but not its write.
		ret = cpld_xfer(data, false, a->reg + i * w, w, &v,
				a->once ? 1 : cpld_tries(data));
		if (ret < 0)
			return ret;
		// Two one-byte registers holding 0x34 and 0x12 give 0x1234. The table check limits a field
		// row to 32 bits in all, which keeps this shift in range.
		acc |= v << (8 * w * i);
	}
	*raw = acc;
	return 0;
}

/* Writes @raw to the registers of @a; stops at the first failure. */
static int cpld_put_locked(struct cpld_data *data, const struct cpld_attr *a,
			   u32 raw)
{
	unsigned int w = cpld_width(a), i;
	// Width 4 has its own constant because BIT(32) does not fit a 32-bit long.
	u32 regmask = w == 4 ? U32_MAX : BIT(8 * w) - 1;
	int ret;

	for (i = 0; i < cpld_nregs(a); i++) {
		// The inverse of cpld_get_locked: 0x1234 goes out as 0x34, then 0x12. Registers written
		// before a failure keep their new part.
		ret = cpld_write_locked(data, a->reg + i * w, w,
					(raw >> (8 * w * i)) & regmask);
		if (ret < 0)
			return ret;
	}
	return 0;
}

/*
 * Replaces the field of @a with @val, holding the lock from the first read
 * to the last write so that stores to other bits are never lost.  A failed
 * read writes nothing.
 */
static int cpld_update_field(struct cpld_data *data, const struct cpld_attr *a,
			     u32 val)
{
	u32 old, mask = a->mask << a->shift;
	int ret;

	mutex_lock(&data->update_lock);
	ret = cpld_get_locked(data, a, &old);
	if (ret < 0)
		goto exit;
	// With mask 0x3, shift 4 and val 2, an old value of 0xc5 becomes 0xe5. The final mask keeps an
	// oversized val from spilling into neighbouring bits.
	ret = cpld_put_locked(data, a, (old & ~mask) | ((val << a->shift) & mask));
exit:
	mutex_unlock(&data->update_lock);
	return ret;
}

int cpld_field_read(struct cpld_data *data, const struct cpld_attr *a,
		    u32 *val)
{
	u32 raw;
	int ret;

	mutex_lock(&data->update_lock);
	ret = cpld_get_locked(data, a, &raw);
	mutex_unlock(&data->update_lock);
	// The caller's value is left alone on failure. The row's invert and sign are not applied here,
	// unlike in cpld_row_show.
	if (!ret)
		*val = (raw >> a->shift) & a->mask;
	return ret;
}

int cpld_field_update(struct cpld_data *data, const struct cpld_attr *a,
		      u32 val)
{
	return cpld_update_field(data, a, val);
}

static const char *cpld_name_of(const struct cpld_names *names,
				unsigned int code)
{
	if (code < names->count)
		return names->text[code];
	return names->fallback;
}

// The top two bits of ver are the first number and the low six the second: ver 0x45 with build 7
// prints 1.05.007.
ssize_t cpld_version_emit(char *buf, u8 ver, u8 build, bool newline)
{
	return sysfs_emit(buf, newline ? "%d.%02d.%03d\n" : "%d.%02d.%03d",
			  (ver >> 6) & 0x3, ver & 0x3f, build);
}

ssize_t cpld_row_show(struct cpld_data *data, const struct cpld_attr *a,
		      char *buf)
{
	u32 raw, raw2, code;
	int ret, v;

	if (a->src == CPLD_SRC_BULK)
		return cpld_bulk_show(data, a, buf);
	// Cached rows touch no register; the lock pairs with the one CPLD_STORE_CACHED takes for its
	// write.
	if (a->src == CPLD_SRC_CACHED) {
		mutex_lock(&data->update_lock);
		v = *cpld_cached(data, a->cache_off);
		mutex_unlock(&data->update_lock);
		/* a probe-time read that failed left its errno here */
		if (v < 0)
			return v;
		code = v;
	} else {
		mutex_lock(&data->update_lock);
		ret = cpld_get_locked(data, a, &raw);
		// Both registers are read under one hold of the lock, so no store that takes it can fall
		// between them.
		if (!ret && a->src == CPLD_SRC_PAIR)
			ret = cpld_read_locked(data, a->reg2, cpld_width(a),
					       &raw2);
		mutex_unlock(&data->update_lock);
		if (ret < 0)
			return ret;
		// A pair prints both registers whole; shift, mask and invert play no part.
		if (a->src == CPLD_SRC_PAIR)
			return sysfs_emit(buf, a->fmt, raw, raw2);
		code = (raw >> a->shift) & a->mask;
		if (a->invert)
			code ^= 1;
	}

	switch (a->fmt_kind) {
	case CPLD_FMT_VALUE:
		// The top bit of the mask is the sign: for mask 0xff that is bit 7, so 0xfe prints as -2
		// with a signed format.
		if (a->sign)
			return sysfs_emit(buf, a->fmt,
					  sign_extend32(code, fls(a->mask) - 1));
		return sysfs_emit(buf, a->fmt, code);
	case CPLD_FMT_NAMED:
		return sysfs_emit(buf, a->fmt, code, cpld_name_of(a->names, code));
	case CPLD_FMT_NAME:
		return sysfs_emit(buf, "%s\n", cpld_name_of(a->names, code));
	// Only the name look-up uses the shifted code: with name_shift 4, code 0x21 picks name 2 and
	// is still printed in full.
	case CPLD_FMT_NAME_FIRST:
		return sysfs_emit(buf, a->fmt,
				  cpld_name_of(a->names, code >> a->name_shift),
				  code);
	case CPLD_FMT_LOOKUP:
		// The code cannot exceed the mask, and the table check demands more entries than the
		// mask's value, so the index stays inside.
		return sysfs_emit(buf, a->fmt, code, a->table[code]);
	case CPLD_FMT_SCALED:
		// Widened before the multiplication, since 0xffff times 100000 no longer fits in 32 bits.
		// The division drops the remainder.
		return sysfs_emit(buf, "%llu\n",
				  div_u64((u64)code * a->mul, a->div));
	default:
		return -EINVAL;
	}
}

ssize_t cpld_attr_show(struct device *dev, struct device_attribute *da,
		       char *buf)
{
	return cpld_row_show(dev_get_drvdata(dev), &to_cpld_dev_attr(da)->a,
			     buf);
}

/* Position of the writable name that begins @buf, or the table's errno. */
static int cpld_match_name(const struct cpld_names *names, const char *buf)
{
	unsigned int i;

	// This is a prefix match, so a trailing newline does no harm. The first hit wins: a name that
	// begins another one hides it when it stands earlier in the table.
	for (i = 0; i < names->writable; i++)
		if (!strncmp(buf, names->text[i], strlen(names->text[i])))
			return i;
	return names->miss_err ?: -EINVAL;
}

/*
 * Parses a number as wide as the attribute's registers, in its base and
 * sign, and checks it against the attribute's range.  Parse errors are
 * returned as the kernel's kstrto* give them.
 */
static int cpld_parse(const struct cpld_attr *a, const char *buf, u32 *val)
{
	unsigned int bits = 8 * cpld_width(a) * cpld_nregs(a);
	int ret;

	if (a->truth) {
		int sv;

		// Any non-zero integer, negative ones included, becomes 1; base and max are not consulted.
		ret = kstrtoint(buf, 10, &sv);
		if (ret)
			return ret;
		*val = sv != 0;
		return 0;
	}
	if (a->sign) {
		// For mask 0xff the minimum is -128, and an accepted -2 is passed on as 0xfe.
		int min = -(int)((a->mask >> 1) + 1);
		s32 sv;

		ret = kstrtos32(buf, a->base, &sv);
		if (ret)
			return ret;
		if (sv < min || (sv > 0 && sv > a->max))
			return -EINVAL;
		*val = (u32)sv & a->mask;
		return 0;
	}
	// The register width picks the parser, not the field width. For one byte, 256 already fails
	// with the parser's -ERANGE, while 200 with a max of 100 parses and gets -EINVAL below.
	if (bits <= 8) {
		u8 v8;

		ret = kstrtou8(buf, a->base, &v8);
		*val = v8;
	} else if (bits <= 16) {
		u16 v16;

		ret = kstrtou16(buf, a->base, &v16);
		*val = v16;
	} else {
		ret = kstrtou32(buf, a->base, val);
	}
	if (ret)
		return ret;
	return *val > a->max ? -EINVAL : 0;
}

ssize_t cpld_attr_store(struct device *dev, struct device_attribute *da,
			const char *buf, size_t count)
{
	return cpld_row_store(dev_get_drvdata(dev), &to_cpld_dev_attr(da)->a,
			      buf, count);
}

ssize_t cpld_row_store(struct cpld_data *data, const struct cpld_attr *a,
		       const char *buf, size_t count)
{
	u32 val;
	int ret;

	if (a->store == CPLD_STORE_NAME) {
		/*
		 * A name that matches no writable entry is refused with
		 * -EINVAL instead of being taken as a no-op that returns the
		 * count: a caller must see that its command was not carried
		 * out.
		 */
		ret = cpld_match_name(a->names, buf);
		if (ret < 0)
			return ret;
		val = ret;
	} else {
		ret = cpld_parse(a, buf, &val);
		if (ret)
			return ret;
	}

	// cpld_bulk_store takes update_lock itself, so it must not be held here.
	if (a->src == CPLD_SRC_BULK) {
		ret = cpld_bulk_store(data, a, val);
		return ret < 0 ? ret : count;
	}

	switch (a->store) {
	case CPLD_STORE_FIELD:
	case CPLD_STORE_NAME:
		// Mirrors the flip in cpld_row_show: storing 1 clears the register bit, and reading it
		// back shows 1.
		if (a->invert)
			val ^= 1;
		ret = cpld_update_field(data, a, val);
		break;
	case CPLD_STORE_REG:
		mutex_lock(&data->update_lock);
		// Nothing is read first, so bits outside the field are written as 0. Rows whose registers
		// hold other settings need CPLD_STORE_FIELD.
		ret = cpld_put_locked(data, a, val << a->shift);
		mutex_unlock(&data->update_lock);
		break;
	case CPLD_STORE_CACHED:
		mutex_lock(&data->update_lock);
		*cpld_cached(data, a->cache_off) = val;
		mutex_unlock(&data->update_lock);
		ret = 0;
		break;
	default:
		ret = -EINVAL;
		break;
	}
	return ret < 0 ? ret : count;
}

// A result of 0 means a per-port row without a port list, which cpld_check_row treats as a table
// error.
unsigned int cpld_row_slots(const struct cpld_desc *desc,
			    const struct cpld_attr *row)
{
	if (!row->per_port)
		return 1;
	if (row->ports)
		return row->ports->num ? row->ports->count : 0;
	return desc->ports ? desc->nports : 0;
}

/* Field position of @slot in a run layout: register offset and position. */
static int cpld_run_locate(const struct cpld_port_run *run, unsigned int slot,
			   unsigned int *reg, unsigned int *pos)
{
	// A run with count 0 ends the list. With runs of 8 and 4, slot 9 skips the first and becomes
	// slot 1 of the second.
	for (; run->count; run++) {
		if (slot < run->count) {
			// A descending run from position 3 reaches 0 at slot 3; a further slot would wrap
			// below zero.
			if (run->down && slot > run->pos)
				return -EINVAL;
			*reg = run->reg;
			*pos = run->down ? run->pos - slot : run->pos + slot;
			return 0;
		}
		slot -= run->count;
	}
	return -EINVAL;
}

/* Row @row for slot @slot of the port list: register, field, int, name. */
int cpld_resolve(const struct cpld_desc *desc,
			const struct cpld_attr *row, unsigned int slot,
			struct cpld_attr *out, char *name)
{
	unsigned int per = row->per_reg ? row->per_reg : 1;
	unsigned int stride = row->stride ? row->stride : 1;
	// With per_reg 8, slot 10 is position 2 in the register one step on.
	unsigned int pos = slot % per, step = slot / per;
	const u8 *num = row->ports ? row->ports->num : desc->ports;
	int len;

	*out = *row;
	if (!row->per_port) {
		len = strscpy(name, row->name, CPLD_NAME_LEN);
		return len < 0 ? -EINVAL : 0;
	}
	if (row->runs) {
		if (cpld_run_locate(row->runs, slot, &step, &pos))
			return -EINVAL;
		// A run names its register offset directly, so the row's stride must not multiply it.
		stride = 1;
	} else if (row->msb_first) {
		// With 8 fields per register position 2 becomes 5, which puts the first port in the
		// highest field.
		pos = per - 1 - pos;
	}
	out->reg = row->reg + step * stride * cpld_width(row);
	// fls of the mask is the field width: mask 0x3 at position 3 moves the field up by 6 bits.
	out->shift = row->shift + pos * fls(row->mask);
	out->cache_off = row->cache_off + slot * sizeof(int);
	// The name of a per-port row is a format for the port number. snprintf returns the full
	// length, so CPLD_NAME_LEN or more means the name was cut.
	len = snprintf(name, CPLD_NAME_LEN, row->name, num[slot]);
	return len >= CPLD_NAME_LEN ? -EINVAL : 0;
}

static bool cpld_base_valid(u8 base)
{
	return base == 0 || base == 8 || base == 10 || base == 16;
}

static bool cpld_row_valid(const struct cpld_desc *desc,
			   const struct cpld_attr *a)
{
	unsigned int w = cpld_width(a), bits = 8 * w * cpld_nregs(a);
	bool writable = a->mode & 0222;
	// A signed field has half its range above zero: mask 0xff allows a max of 127.
	u32 field_max = a->sign ? a->mask >> 1 : a->mask;

	if (w != 1 && w != 2 && w != 4)
		return false;
	// The mode and the store kind must agree: 0644 requires a store and 0444 forbids one.
	if ((a->mode != 0444 && a->mode != 0644) ||
	    writable != (a->store != CPLD_STORE_NONE))
		return false;

	switch (a->src) {
	// Adding 1 to a contiguous mask clears all its bits: 0x0f & 0x10 is 0, while 0x0a & 0x0b is
	// not.
	case CPLD_SRC_FIELD:
		/* a right-aligned contiguous mask that fits its registers */
		if (bits > 32 || !a->mask || (a->mask & (a->mask + 1)) ||
		    a->shift + fls(a->mask) > bits)
			return false;
		break;
	case CPLD_SRC_PAIR:
		if (cpld_nregs(a) != 1 || !a->fmt)
			return false;
		return a->store == CPLD_STORE_NONE;
	case CPLD_SRC_CACHED:
		/* a value or a code with a name; no table sized by a field */
		if (a->cache_off % sizeof(int) ||
		    a->cache_off + sizeof(int) > desc->priv_size ||
		    a->cache_off < sizeof(struct cpld_data) || a->sign ||
		    a->invert || (a->fmt_kind != CPLD_FMT_VALUE &&
				  a->fmt_kind != CPLD_FMT_NAMED &&
				  a->fmt_kind != CPLD_FMT_NAME &&
				  a->fmt_kind != CPLD_FMT_NAME_FIRST) ||
		    (a->fmt_kind != CPLD_FMT_NAME && !a->fmt) ||
		    (a->fmt_kind != CPLD_FMT_VALUE &&
		     (!a->names || !a->names->fallback)))
			return false;
		return a->store == CPLD_STORE_NONE ||
		       (a->store == CPLD_STORE_CACHED && a->max <= 0xff &&
			a->fmt_kind == CPLD_FMT_VALUE &&
			cpld_base_valid(a->base));
	case CPLD_SRC_BULK:
		return cpld_bulk_valid(desc, a);
	default:
		return false;
	}

	if ((a->invert && a->mask != 1) || (a->invert && a->sign) ||
	    (a->truth && (a->mask != 1 || a->store != CPLD_STORE_FIELD)))
		return false;
	switch (a->fmt_kind) {
	case CPLD_FMT_VALUE:
	case CPLD_FMT_NAMED:
	case CPLD_FMT_NAME_FIRST:
		if (!a->fmt)
			return false;
		break;
	case CPLD_FMT_LOOKUP:
		if (!a->fmt || !a->table || a->table_len <= a->mask)
			return false;
		break;
	case CPLD_FMT_SCALED:
		if (!a->div)
			return false;
		break;
	case CPLD_FMT_NAME:
		break;
	default:
		return false;
	}
	if ((a->fmt_kind == CPLD_FMT_NAMED || a->fmt_kind == CPLD_FMT_NAME ||
	     a->fmt_kind == CPLD_FMT_NAME_FIRST) &&
	    (!a->names || !a->names->fallback))
		return false;

	switch (a->store) {
	case CPLD_STORE_NONE:
		return true;
	case CPLD_STORE_FIELD:
	case CPLD_STORE_REG:
		return a->max <= field_max && cpld_base_valid(a->base);
	// The index of a name is the value written, so mask 0x3 leaves room for at most four names.
	case CPLD_STORE_NAME:
		return a->fmt_kind == CPLD_FMT_NAME && !a->sign &&
		       a->names->writable &&
		       a->names->writable <= a->names->count &&
		       a->names->count <= a->mask + 1;
	default:
		return false;
	}
}

static bool cpld_steps_valid(const struct cpld_desc *desc,
			     const struct cpld_step *s, unsigned int depth)
{
	// The top list has depth 0, so two nested levels pass and a third is refused. This also ends
	// the recursion for a list that contains itself.
	if (depth > 2)
		return false;
	for (; s->kind != CPLD_STEP_END; s++) {
		switch (s->kind) {
		case CPLD_STEP_RUN:
			if (!s->sub || !cpld_steps_valid(desc, s->sub, depth + 1))
				return false;
			break;
		case CPLD_STEP_DUMP:
			if (!s->text || !s->n || s->n > 8)
				return false;
			break;
		case CPLD_STEP_LOG:
			if (!s->text)
				return false;
			break;
		case CPLD_STEP_FILL:
		case CPLD_STEP_SLEEP:
			break;
		case CPLD_STEP_SAVE:
		case CPLD_STEP_SAVE_CLEAR:
			if (s->shift > 7 || s->off < sizeof(struct cpld_data) ||
			    s->off + sizeof(int) > desc->priv_size)
				return false;
			break;
		case CPLD_STEP_ZERO:
			// The range must begin past cpld_data, since clearing that head would wipe the lock
			// and the bus state.
			if (s->off < sizeof(struct cpld_data) ||
			    s->off + s->len > desc->priv_size)
				return false;
			break;
		case CPLD_STEP_PULSE:
			if (!s->val || s->val > 0xff || !s->text || !s->done ||
			    (s->guard && (s->off < sizeof(struct cpld_data) ||
					  s->off + sizeof(int) > desc->priv_size)))
				return false;
			break;
		default:
			return false;
		}
	}
	return true;
}

int cpld_check_row(const struct cpld_desc *desc, const struct cpld_attr *row)
{
	unsigned int s, n = cpld_row_slots(desc, row);
	char name[CPLD_NAME_LEN];
	struct cpld_attr a;

	// Each slot is checked as resolved, because its shift and cache offset grow with the slot: a
	// field that fits for the first port can run past its register for a later one.
	for (s = 0; s < n; s++) {
		if (cpld_resolve(desc, row, s, &a, name) ||
		    !cpld_row_valid(desc, &a)) {
			pr_err("CPLD table error: attribute %s\n", row->name);
			return -EINVAL;
		}
	}
	// Without slots the loop checks nothing, so such a row has to be refused here.
	if (!n) {
		pr_err("CPLD table error: attribute %s has no ports\n",
		       row->name);
		return -EINVAL;
	}
	return 0;
}

int cpld_check_desc(const struct cpld_desc *desc)
{
	const struct cpld_attr *const *t;
	const struct cpld_attr *row;

	if (desc->priv_size < sizeof(struct cpld_data) || !desc->tables) {
		pr_err("CPLD table error: descriptor\n");
		return -EINVAL;
	}
	// A NULL pointer ends the list of tables, and a row without a name ends each table.
	for (t = desc->tables; *t; t++)
		for (row = *t; row->name; row++)
			if (cpld_check_row(desc, row))
				return -EINVAL;
	if (desc->steps && !cpld_steps_valid(desc, desc->steps, 0)) {
		pr_err("CPLD table error: probe steps\n");
		return -EINVAL;
	}
	return 0;
}

int cpld_i2c_register_descs(struct i2c_driver *driver,
			    const struct cpld_desc *descs, unsigned int n)
{
	unsigned int i;
	int ret;

	// All descriptors are checked before the driver is added, so one bad table stops the
	// registration and no device is probed with it.
	for (i = 0; i < n; i++) {
		ret = cpld_check_desc(&descs[i]);
		if (ret)
			return ret;
	}
	return i2c_add_driver(driver);
}
