// SPDX-License-Identifier: GPL-2.0
/*
 * Shared frame of maker A's I2C CPLD drivers: probe, locked register access
 * and the show/store kinds that the board tables select.
 */
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "halvo_cpld.h"

/* Caller holds update_lock. */
static int cpld_read_locked(struct cpld_data *data, u8 reg)
{
	int ret = i2c_smbus_read_byte_data(data->client, reg);

	if (ret < 0)
		dev_err(&data->client->dev, "CPLD READ ERROR: reg(0x%02x) err %d\n",
			reg, ret);
	return ret;
}

/* Caller holds update_lock. */
static int cpld_write_locked(struct cpld_data *data, u8 reg, u8 value)
{
	int ret = i2c_smbus_write_byte_data(data->client, reg, value);

	if (ret < 0)
		dev_err(&data->client->dev, "CPLD WRITE ERROR: reg(0x%02x) err %d\n",
			reg, ret);
	return ret;
}

int cpld_i2c_read(struct cpld_data *data, u8 reg)
{
	int ret;

	mutex_lock(&data->update_lock);
	ret = cpld_read_locked(data, reg);
	mutex_unlock(&data->update_lock);
	return ret;
}

int cpld_i2c_write(struct cpld_data *data, u8 reg, u8 value)
{
	int ret;

	mutex_lock(&data->update_lock);
	ret = cpld_write_locked(data, reg, value);
	mutex_unlock(&data->update_lock);
	return ret < 0 ? ret : 0;
}

/*
 * Replaces the bits of @mask in @reg with @value, holding the lock from the
 * read to the write so that stores to other bits of the register are never
 * lost.  A failed read writes nothing.  Returns 0 or the bus error.
 */
static int cpld_update_bits(struct cpld_data *data, u8 reg, u8 mask, u8 value)
{
	// Kept as an int so that a negative errno stays distinct from a register byte of 0-255.
	int old, ret;

	mutex_lock(&data->update_lock);
	old = cpld_read_locked(data, reg);
	if (old < 0) {
		ret = old;
		goto exit;
	}
	// With old 0xff, mask 0x0c and value 0x04 this writes 0xf3 | 0x04 = 0xf7. Bits of the value
	// outside the mask are dropped.
	ret = cpld_write_locked(data, reg, (old & ~mask) | (value & mask));
exit:
	mutex_unlock(&data->update_lock);
	return ret < 0 ? ret : 0;
}

void cpld_dump_group(struct cpld_data *data, const char *tag,
		     const char *label, u8 first, unsigned int n)
{
	char line[64];
	size_t len = 0;
	unsigned int i;

	// Terminated up front so that n = 0 logs an empty list instead of stack contents.
	line[0] = '\0';
	// scnprintf returns what it really stored, so len stops at 63. Ten good readings take 4 + 9 *
	// 6 = 58 characters; later ones are cut short in the log.
	for (i = 0; i < n && len < sizeof(line); i++) {
		int v = cpld_i2c_read(data, first + i);
		const char *sep = i ? ", " : "";

		if (v < 0)
			len += scnprintf(line + len, sizeof(line) - len, "%serr", sep);
		else
			len += scnprintf(line + len, sizeof(line) - len, "%s0x%02x",
					 sep, v);
	}
	dev_info(&data->client->dev, "%s%s: %s\n", tag, label, line);
}

void cpld_save_reset_cause(struct cpld_data *cpld, u8 reg, u8 next_reg,
			   u8 value)
{
	// Valid only when the descriptor's priv_size covers a struct cpld_cause_data; with a plain
	// cpld_data the member would lie past the allocation.
	struct cpld_cause_data *data =
		container_of(cpld, struct cpld_cause_data, cpld);

	// Read before the write below, so the saved value predates it. A failed read leaves its errno
	// here, and the write is still made.
	data->reset_cause = cpld_i2c_read(cpld, reg);
	cpld_i2c_write(cpld, next_reg, value);
}

static int *cpld_cached(struct cpld_data *data, const struct cpld_attr *a)
{
	// The offset counts bytes from the start of the record, hence the char pointer.
	// cpld_check_desc has verified that a whole int fits there; callers hold update_lock around
	// the access.
	return (int *)((char *)data + a->cache_off);
}

static const char *cpld_name_of(const struct cpld_names *names,
				unsigned int code)
{
	if (code < names->count)
		return names->text[code];
	return names->fallback;
}

ssize_t cpld_attr_show(struct device *dev, struct device_attribute *da,
		       char *buf)
{
	struct cpld_data *data = dev_get_drvdata(dev);
	const struct cpld_attr *a = to_cpld_attr(da);
	unsigned int code;
	int v, v2;

	// Answered from the record without a bus transfer, so this comes before the register read.
	if (a->show == CPLD_SHOW_CACHED) {
		mutex_lock(&data->update_lock);
		v = *cpld_cached(data, a);
		mutex_unlock(&data->update_lock);
		/* a probe-time read that failed left its errno here */
		if (v < 0)
			return v;
		return sysfs_emit(buf, a->fmt, v);
	}

	v = cpld_i2c_read(data, a->reg);
	if (v < 0)
		return v;

	if (a->show == CPLD_SHOW_PAIR || a->show == CPLD_SHOW_WORD) {
		v2 = cpld_i2c_read(data, a->reg2);
		if (v2 < 0)
			return v2;
		if (a->show == CPLD_SHOW_PAIR)
			return sysfs_emit(buf, "%d.%d\n", v, v2);
		// The second register is the high byte: reg = 0x34 and reg2 = 0x12 print 0x1234.
		return sysfs_emit(buf, "0x%02x%02x\n", v2, v);
	}

	// For v = 0xb4, shift 4 and mask 7: 0xb4 >> 4 is 0x0b, and 0x0b & 7 gives code 3.
	code = (v >> a->shift) & a->mask;
	switch (a->show) {
	case CPLD_SHOW_FIELD:
		// Stays within 0 and 1 because cpld_attr_valid allows invert only with mask 1.
		if (a->invert)
			code = 1 - code;
		return sysfs_emit(buf, a->fmt, code);
	case CPLD_SHOW_NAMED:
		return sysfs_emit(buf, a->fmt, code, cpld_name_of(a->names, code));
	case CPLD_SHOW_MODE:
		return sysfs_emit(buf, "%s\n", cpld_name_of(a->names, code));
	case CPLD_SHOW_LOOKUP:
		// The index is bounded by the mask alone, so a field with mask 3 needs a table of four
		// entries.
		return sysfs_emit(buf, a->fmt, code, a->table[code]);
	case CPLD_SHOW_SCALED:
		// Multiplying first keeps the precision: code 5 with mul 3 and div 2 gives 15 / 2 = 7,
		// where 5 * (3 / 2) would give 5. A zero div was refused by cpld_attr_valid.
		return sysfs_emit(buf, "%u\n", code * a->mul / a->div);
	default:
		return -EINVAL;
	}
}

/* Position of the writable name that begins @buf, or -EINVAL. */
static int cpld_match_mode(const struct cpld_names *names, const char *buf)
{
	unsigned int i;

	// Only the length of the name is compared, so the newline that echo appends does not matter.
	// The first match wins, so a name that begins another one must come after it in the list.
	for (i = 0; i < names->writable; i++)
		if (!strncmp(buf, names->text[i], strlen(names->text[i])))
			return i;
	return -EINVAL;
}

ssize_t cpld_attr_store(struct device *dev, struct device_attribute *da,
			const char *buf, size_t count)
{
	struct cpld_data *data = dev_get_drvdata(dev);
	const struct cpld_attr *a = to_cpld_attr(da);
	u16 word;
	u8 val;
	int ret;

	// Input "1234" puts 0x34 in reg and 0x12 in reg2. The low byte goes first, and if that write
	// fails the high one is not attempted.
	if (a->store == CPLD_STORE_WORD) {
		ret = kstrtou16(buf, 16, &word);
		if (ret)
			return ret;
		ret = cpld_i2c_write(data, a->reg, word & 0xff);
		if (!ret)
			ret = cpld_i2c_write(data, a->reg2, word >> 8);
		return ret ? ret : count;
	}

	if (a->store == CPLD_STORE_MODE) {
		ret = cpld_match_mode(a->names, buf);
		if (ret < 0)
			return ret;
		val = ret;
	} else {
		// Input is parsed and checked against max before any transfer, so a rejected value leaves
		// the register untouched.
		ret = kstrtou8(buf, a->base, &val);
		if (ret)
			return ret;
		if (val > a->max)
			return -EINVAL;
	}

	switch (a->store) {
	case CPLD_STORE_FIELD:
	case CPLD_STORE_MODE:
		if (a->invert)
			val = 1 - val;
		// Both operands are moved into register position: shift 4, mask 3 and val 2 give mask 0x30
		// and value 0x20.
		ret = cpld_update_bits(data, a->reg, a->mask << a->shift,
				       val << a->shift);
		break;
	case CPLD_STORE_BYTE:
		ret = cpld_i2c_write(data, a->reg, val);
		break;
	case CPLD_STORE_CACHED:
		// A stored value is 0-255, so cpld_attr_show never takes it for a saved errno.
		mutex_lock(&data->update_lock);
		*cpld_cached(data, a) = val;
		mutex_unlock(&data->update_lock);
		ret = 0;
		break;
	default:
		ret = -EINVAL;
		break;
	}
	return ret ? ret : count;
}

static bool cpld_attr_valid(const struct cpld_desc *desc,
			    const struct cpld_attr *a)
{
	bool writable = a->sda.dev_attr.attr.mode & 0222;
	// The kinds that extract a field through shift and mask; the other three ignore both members.
	bool field = a->show != CPLD_SHOW_PAIR && a->show != CPLD_SHOW_WORD &&
		     a->show != CPLD_SHOW_CACHED;

	// The file mode, the store kind and the store callback must agree, or a file would look
	// writable without a working store, or the reverse.
	if (writable != (a->store != CPLD_STORE_NONE) ||
	    writable != (a->sda.dev_attr.store != NULL))
		return false;
	// Example: mask 0x0f at shift 5 reaches 0x1e0, beyond an 8-bit register, and is refused.
	if (field && (!a->mask || a->shift > 7 || (a->mask << a->shift) > 0xff))
		return false;
	if (a->invert && a->mask != 1)
		return false;
	if ((a->show == CPLD_SHOW_FIELD || a->show == CPLD_SHOW_NAMED ||
	     a->show == CPLD_SHOW_LOOKUP || a->show == CPLD_SHOW_CACHED) && !a->fmt)
		return false;
	if ((a->show == CPLD_SHOW_NAMED || a->show == CPLD_SHOW_MODE) &&
	    (!a->names || !a->names->fallback))
		return false;
	if (a->show == CPLD_SHOW_LOOKUP && !a->table)
		return false;
	if (a->show == CPLD_SHOW_SCALED && !a->div)
		return false;
	// The whole int has to lie inside the record, not just its first byte.
	if (a->show == CPLD_SHOW_CACHED &&
	    a->cache_off + sizeof(int) > desc->priv_size)
		return false;

	switch (a->store) {
	case CPLD_STORE_NONE:
	case CPLD_STORE_WORD:
		return true;
	case CPLD_STORE_FIELD:
		// A max above the mask would let cpld_update_bits drop high bits silently: 5 stored in a
		// field of mask 3 would become 1.
		return field && a->max <= a->mask &&
		       (a->base == 0 || a->base == 8 || a->base == 10 ||
			a->base == 16);
	case CPLD_STORE_BYTE:
	case CPLD_STORE_CACHED:
		return a->base == 0 || a->base == 8 || a->base == 10 ||
		       a->base == 16;
	case CPLD_STORE_MODE:
		// A name's position is the value written, so mask 3 leaves room for four names at most.
		return a->show == CPLD_SHOW_MODE &&
		       a->names->writable <= a->names->count &&
		       a->names->count <= a->mask + 1;
	default:
		return false;
	}
}

int cpld_check_desc(const struct cpld_desc *desc)
{
	struct attribute *const *attr;

	if (desc->priv_size < sizeof(struct cpld_data) || !desc->group)
		return -EINVAL;
	// The group must hold only attributes embedded in a struct cpld_attr, since the descriptor is
	// reached by pointer arithmetic; the list ends at NULL.
	for (attr = desc->group->attrs; *attr; attr++) {
		struct device_attribute *da =
			container_of(*attr, struct device_attribute, attr);

		if (!cpld_attr_valid(desc, to_cpld_attr(da))) {
			pr_err("CPLD table error: attribute %s\n", (*attr)->name);
			return -EINVAL;
		}
	}
	return 0;
}

int cpld_probe(struct i2c_client *client, const struct cpld_desc *desc)
{
	struct cpld_data *data;
	int ret;

	if (!i2c_check_functionality(client->adapter, I2C_FUNC_SMBUS_BYTE_DATA)) {
		dev_err(&client->dev,
			"CPLD PROBE ERROR: i2c_check_functionality failed (0x%x)\n",
			client->addr);
		return -EIO;
	}

	dev_info(&client->dev, "%s", desc->found_msg);

	data = devm_kzalloc(&client->dev, desc->priv_size, GFP_KERNEL);
	if (!data) {
		dev_err(&client->dev, "CPLD PROBE ERROR: Can't allocate memory\n");
		return -ENOMEM;
	}
	// All of this must be in place before the group is created: its files can be opened at once,
	// and their handlers need the client data and the mutex.
	data->client = client;
	data->desc = desc;
	i2c_set_clientdata(client, data);
	mutex_init(&data->update_lock);

	ret = sysfs_create_group(&client->dev.kobj, desc->group);
	if (ret) {
		dev_err(&client->dev, "CPLD INIT ERROR: Cannot create sysfs\n");
		devm_kfree(&client->dev, data);
		return ret;
	}

	/* Transfer failures here are logged by the access routines only. */
	if (desc->probe_actions)
		desc->probe_actions(data);
	return 0;
}

void cpld_remove(struct i2c_client *client)
{
	struct cpld_data *data = i2c_get_clientdata(client);

	// Removing the files waits for running show and store calls, so nobody can hold the mutex when
	// it is destroyed. The record itself is freed by devres after this returns.
	sysfs_remove_group(&client->dev.kobj, data->desc->group);
	mutex_destroy(&data->update_lock);
}
