// SPDX-License-Identifier: GPL-2.0
/*
 * Hardware-monitoring client frame: conversions, telemetry cache, retries
 * and page handling shared by the supply, regulator and sensor clients.
 */
#include <linux/delay.h>
#include <linux/err.h>
#include <linux/errno.h>
#include <linux/hwmon.h>
#include <linux/i2c.h>
#include <linux/jiffies.h>
#include <linux/math64.h>
#include <linux/overflow.h>
#include <linux/slab.h>

#include "hwmon_client.h"

// Turns PMBus register words into scaled integers and serves them to sysfs from a per-client
// register cache. The probe copies the descriptor's register table into the client record; a show
// then finds its register, refreshes one entry or the whole table under the cache lock, and
// formats the converted value. Refreshes make a single SMBus attempt and keep the error beside the
// value, while the hwc_read, hwc_write and hwc_page helpers bypass the cache and repeat failed
// transfers. hwc_page_save has to succeed before a select or restore, because it fills in what
// they use.
static void linear11_split(u16 word, s64 *mantissa, int *exponent)
{
	*mantissa = sign_extend32(word & 0x7ff, 10);
	*exponent = sign_extend32(word >> 11, 4);
}

s64 pmbus_linear11(u16 word, s64 mult)
{
	s64 m;
	int e;

	linear11_split(word, &m, &e);
	// Word 0xf010 holds mantissa 16 and exponent -2, so a mult of 1000 gives 16000 / 4 = 4000.
	// Scaling before dividing keeps the fraction, and the division truncates toward zero.
	if (e < 0)
		return div_s64(m * mult, 1 << -e);
	// Multiplies by a power of two because m may be negative, and C does not define a left shift
	// of a negative value.
	return m * (1 << e) * mult;
}

s64 pmbus_linear11_shift(u16 word, s64 mult)
{
	s64 m;
	int e;

	linear11_split(word, &m, &e);
	// The shift rounds down where pmbus_linear11 rounds toward zero: word 0xffff (mantissa -1,
	// exponent -1) with mult 1 gives -1 here and 0 there.
	if (e < 0)
		return (m * mult) >> -e;
	return m * mult * (1 << e);
}

s64 pmbus_linear16(u16 raw, u8 vout_mode, s64 mult)
{
	// Only the low five bits count, as a signed exponent: mode 0x17 gives -9, so raw 512 with mult
	// 1000 yields 1000.
	int e = sign_extend32(vout_mode & 0x1f, 4);

	if (e < 0)
		return div_s64((s64)raw * mult, 1 << -e);
	return (s64)raw * mult << e;
}

int pmbus_vout_precision(u8 vout_mode)
{
	if (vout_mode < 0x14 || vout_mode > 0x18)
		return -EINVAL;
	// The accepted modes are exponents -12 to -8, so the result runs from 4096 (0x14) down to 256
	// (0x18).
	return 4096 >> (vout_mode - 0x14);
}

long pmbus_vout_uv(u16 cmd, int precision)
{
	// The product can reach about 6.5e10 and needs 64 bits; precision is the divisor and must not
	// be zero.
	return div_s64((s64)cmd * 1000000, precision);
}

int pmbus_vout_cmd(long uv, int precision, u16 *cmd)
{
	s64 v;

	/* no precision turns a larger value into a word; keeps s64 exact */
	if (uv < 0 || uv > 1000000000000LL)
		return -EINVAL;
	v = div_s64((s64)precision * uv, 1000000);
	// At 4096 counts per volt, 1000000 uV becomes 4096, while 16000000 uV becomes 65536 and is
	// refused. *cmd is left untouched on refusal.
	if (v > 0xffff)
		return -EINVAL;
	*cmd = v;
	return 0;
}

void hwc_cache_init(struct hwc_cache *c, struct i2c_client *client,
		    struct hwc_reg *regs, const struct hwc_reg *table,
		    unsigned int nregs)
{
	memcpy(regs, table, nregs * sizeof(*regs));
	mutex_init(&c->lock);
	c->client = client;
	c->regs = regs;
	c->nregs = nregs;
	// updated needs no value yet: while fresh is false, the first full refresh reads without
	// comparing times.
	c->fresh = false;
}

int hwc_find(struct hwc_cache *c, u8 reg)
{
	unsigned int i;

	for (i = 0; i < c->nregs; i++)
		if (c->regs[i].reg == reg)
			return i;
	return -ENOENT;
}

static void hwc_read_locked(struct hwc_cache *c, struct hwc_reg *r)
{
	int v;

	if (r->kind == HWC_BYTE)
		v = i2c_smbus_read_byte_data(c->client, r->reg);
	else
		v = i2c_smbus_read_word_data(c->client, r->reg);
	// A failed read keeps the previous value and records only the error. The entry is still
	// stamped below, so hwc_refresh_one_locked does not repeat a failing read within the same
	// jiffy.
	if (v < 0) {
		dev_dbg(&c->client->dev, "reg %d, err %d\n", r->reg, v);
		r->status = v;
	} else {
		r->value = v;
		r->status = 0;
	}
	r->fresh = true;
	r->updated = jiffies;
}

void hwc_refresh_all_locked(struct hwc_cache *c)
{
	unsigned int i;

	if (c->fresh && !time_after(jiffies, c->updated))
		return;
	dev_dbg(&c->client->dev, "start data update\n");
	// Stamped before the reads, so a pass that runs into a later jiffy is already stale for the
	// next caller; single entries are stamped after their transfer.
	c->updated = jiffies;
	c->fresh = true;
	for (i = 0; i < c->nregs; i++)
		hwc_read_locked(c, &c->regs[i]);
}

void hwc_refresh_one_locked(struct hwc_cache *c, unsigned int i)
{
	struct hwc_reg *r = &c->regs[i];

	if (r->fresh && !time_after(jiffies, r->updated))
		return;
	hwc_read_locked(c, r);
}

static int hwc_get(struct hwc_cache *c, u8 reg, u16 *value, bool all)
{
	// The lookup needs no lock, since refreshes change an entry's value, status and times but not
	// its register number.
	int i = hwc_find(c, reg), ret;

	if (i < 0)
		return i;
	mutex_lock(&c->lock);
	if (all)
		hwc_refresh_all_locked(c);
	else
		hwc_refresh_one_locked(c, i);
	// Every read error becomes -EIO here. The value is copied out even then, so callers must check
	// the return code before using it.
	ret = c->regs[i].status ? -EIO : 0;
	*value = c->regs[i].value;
	mutex_unlock(&c->lock);
	return ret;
}

int hwc_get_all(struct hwc_cache *c, u8 reg, u16 *value)
{
	return hwc_get(c, reg, value, true);
}

int hwc_get_one(struct hwc_cache *c, u8 reg, u16 *value)
{
	return hwc_get(c, reg, value, false);
}

/* Runs one SMBus access up to r->tries times. */
static int hwc_xfer(struct i2c_client *client, const struct hwc_retry *r,
		    char rw, u8 reg, int size, union i2c_smbus_data *data)
{
	unsigned int i;
	int ret = -EIO;

	// A tries of 0 still makes one attempt. The sleep comes only between attempts, so 3 tries
	// sleep at most twice, and the last error is the one returned.
	for (i = 0; i < max(r->tries, 1u); i++) {
		if (i)
			usleep_range(r->sleep_us, r->sleep_us + 1);
		ret = i2c_smbus_xfer(client->adapter, client->addr,
				     client->flags, rw, reg, size, data);
		if (ret >= 0)
			return 0;
	}
	return ret;
}

static int hwc_read(struct i2c_client *client, const struct hwc_retry *r,
		    u8 reg, int size)
{
	union i2c_smbus_data d;
	int ret = hwc_xfer(client, r, I2C_SMBUS_READ, reg, size, &d);

	if (ret)
		return ret;
	// Both union members are unsigned, so a successful result is never negative and cannot be
	// mistaken for an error.
	return size == I2C_SMBUS_BYTE_DATA ? d.byte : d.word;
}

int hwc_read_byte(struct i2c_client *client, const struct hwc_retry *r,
		  u8 reg)
{
	return hwc_read(client, r, reg, I2C_SMBUS_BYTE_DATA);
}

int hwc_read_word(struct i2c_client *client, const struct hwc_retry *r,
		  u8 reg)
{
	return hwc_read(client, r, reg, I2C_SMBUS_WORD_DATA);
}

int hwc_write_byte(struct i2c_client *client, const struct hwc_retry *r,
		   u8 reg, u8 value)
{
	union i2c_smbus_data d = { .byte = value };

	return hwc_xfer(client, r, I2C_SMBUS_WRITE, reg, I2C_SMBUS_BYTE_DATA,
			&d);
}

int hwc_write_word(struct i2c_client *client, const struct hwc_retry *r,
		   u8 reg, u16 value)
{
	union i2c_smbus_data d = { .word = value };

	return hwc_xfer(client, r, I2C_SMBUS_WRITE, reg, I2C_SMBUS_WORD_DATA,
			&d);
}

int hwc_register(struct i2c_client *client,
		 const struct attribute_group *group, const char *name,
		 struct device **hwmon_dev)
{
	int ret;

	*hwmon_dev = NULL;
	ret = sysfs_create_group(&client->dev.kobj, group);
	if (ret)
		return ret;
	*hwmon_dev = hwmon_device_register_with_groups(&client->dev, name,
						       NULL, NULL);
	if (IS_ERR(*hwmon_dev)) {
		sysfs_remove_group(&client->dev.kobj, group);
		return PTR_ERR(*hwmon_dev);
	}
	return 0;
}

void hwc_unregister(struct i2c_client *client,
		    const struct attribute_group *group, struct device *hwmon_dev)
{
	// Undoes hwc_register in reverse order.
	hwmon_device_unregister(hwmon_dev);
	sysfs_remove_group(&client->dev.kobj, group);
}

int hwc_register_told(struct i2c_client *client,
		      const struct attribute_group *group, const char *name,
		      const char *kind, bool why, struct device **hwmon_dev)
{
	int ret;

	dev_info(&client->dev, "chip found\n");
	ret = hwc_register(client, group, name, hwmon_dev);
	if (ret) {
		if (why)
			dev_info(&client->dev, *hwmon_dev ?
				 "hwmon_device_register failed!!!\n" :
				 "sysfs_create_group failed!!!\n");
		return ret;
	}
	dev_info(&client->dev, "%s: %s '%s'\n", dev_name(*hwmon_dev), kind,
		 client->name);
	return 0;
}

int hwc_client_probe(struct i2c_client *client,
		     const struct hwc_client_desc *desc)
{
	struct hwc_client *data;
	int ret;

	if (!i2c_check_functionality(client->adapter, desc->func)) {
		dev_info(&client->dev, "%s", desc->func_fail);
		return -EIO;
	}
	// One allocation holds the record and its trailing register array, so a single kfree releases
	// both; struct_size saturates on overflow, which makes the allocation fail.
	data = kzalloc(struct_size(data, regs, desc->nregs), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	data->desc = desc;
	client->flags |= desc->flags;
	hwc_cache_init(&data->cache, client, data->regs, desc->regs,
		       desc->nregs);
	// Must precede the registration: the files can be read as soon as the group exists, and their
	// shows fetch the record from the client data.
	i2c_set_clientdata(client, data);

	if (desc->kind)
		ret = hwc_register_told(client, desc->group, desc->name,
					desc->kind, true, &data->hwmon_dev);
	else
		ret = hwc_register(client, desc->group, desc->name,
				   &data->hwmon_dev);
	if (ret)
		kfree(data);
	return ret;
}

void hwc_client_remove(struct i2c_client *client)
{
	struct hwc_client *data = i2c_get_clientdata(client);

	// The files go before the record is freed, because removing them waits for shows still running
	// on it.
	hwc_unregister(client, data->desc->group, data->hwmon_dev);
	kfree(data);
}

static int hwc_client_get(struct device *dev, u8 reg, u16 *value)
{
	struct hwc_client *data = i2c_get_clientdata(to_i2c_client(dev));

	if (data->desc->refresh_one)
		return hwc_get_one(&data->cache, reg, value);
	return hwc_get_all(&data->cache, reg, value);
}

ssize_t hwc_client_show_linear(struct device *dev, u8 reg, s64 mult,
			       char *buf)
{
	u16 raw;
	int ret = hwc_client_get(dev, reg, &raw);

	if (ret)
		return ret;
	return hwc_show_s64(buf, pmbus_linear11(raw, mult));
}

ssize_t hwc_client_show_vout(struct device *dev, u8 mode_reg, u8 reg,
			     unsigned int pause_us, char *buf)
{
	u16 mode, raw;
	int ret;

	// The mode comes first because its exponent scales the raw value. Each get takes and drops the
	// cache lock by itself, so the pause does not block other shows.
	ret = hwc_client_get(dev, mode_reg, &mode);
	if (ret)
		return ret;
	/* an hrtimer sleep keeps the pause on the clock the bus is timed by */
	if (pause_us)
		usleep_range(pause_us, pause_us + 1000);
	ret = hwc_client_get(dev, reg, &raw);
	if (ret)
		return ret;
	return hwc_show_s64(buf, pmbus_linear16(raw, mode, 1000));
}

ssize_t hwc_client_show_bit7(struct device *dev, u8 reg, char *buf)
{
	u16 status;
	int ret = hwc_client_get(dev, reg, &status);

	if (ret)
		return ret;
	return sprintf(buf, "%d\n", (status >> 7) & 1);
}

int hwc_page_save(struct hwc_page *p, struct i2c_client *client,
		  const struct hwc_retry *retry, u8 page_reg)
{
	int v;

	p->client = client;
	p->retry = retry;
	p->page_reg = page_reg;
	// On failure p->saved is not set, so the caller must not restore. No lock is taken by the page
	// helpers; callers must keep other users of the page register out from save to restore.
	v = hwc_read_byte(client, retry, page_reg);
	if (v < 0)
		return v;
	p->saved = v;
	return 0;
}

int hwc_page_select(struct hwc_page *p, u8 page)
{
	return hwc_write_byte(p->client, p->retry, p->page_reg, page);
}

int hwc_page_restore(struct hwc_page *p)
{
	return hwc_write_byte(p->client, p->retry, p->page_reg, p->saved);
}
