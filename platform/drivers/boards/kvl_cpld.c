// SPDX-License-Identifier: GPL-2.0
/* Kelvaro CPLD attributes: logged field access, the row files, the probe. */
#include <linux/bitops.h>
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/sysfs.h>

#include "kvl_cpld.h"

#define KVL_ID_REG 0x03

// Clients that were probed successfully. The core with exported access searches this list by
// index.
CPLD_CLIENTS(kvl_clients);

// Position of the mask's lowest set bit: 0x38 gives 3. __ffs is undefined for 0, hence the test.
static unsigned int kvl_shift(u8 mask)
{
	return mask ? __ffs(mask) : 0;
}

/* One logged byte read; update_lock held. */
static int kvl_read_locked(struct kvl_data *d, u8 reg)
{
	u32 val;
	int ret = d->cpld.bus.ops->read(&d->cpld, reg, 1, &val);

	// The log then shows the error code in place of a value that was never read.
	if (ret < 0)
		val = ret;
	bsp_log_reg(LOG_READ, d->index, reg, val);
	return ret < 0 ? ret : val;
}

// Needs update_lock held. The value is logged even if the write failed, so a log entry shows the
// attempt and not its success.
static int kvl_write_locked(struct kvl_data *d, u8 reg, u8 val)
{
	int ret = d->cpld.bus.ops->write(&d->cpld, reg, 1, val);

	bsp_log_reg(LOG_WRITE, d->index, reg, val);
	return ret;
}

int kvl_read_reg(struct kvl_data *d, u8 reg)
{
	int ret;

	mutex_lock(&d->cpld.update_lock);
	ret = kvl_read_locked(d, reg);
	mutex_unlock(&d->cpld.update_lock);
	return ret;
}

int kvl_read_field(struct kvl_data *d, u8 reg, u8 mask)
{
	int ret = kvl_read_reg(d, reg);

	// An error must be returned before masking: -5 & 0xff would be 0xfb and pass for register
	// content.
	return ret < 0 ? ret : (ret & mask) >> kvl_shift(mask);
}

int kvl_write_reg(struct kvl_data *d, u8 reg, u8 val)
{
	int ret;

	mutex_lock(&d->cpld.update_lock);
	ret = kvl_write_locked(d, reg, val);
	mutex_unlock(&d->cpld.update_lock);
	return ret;
}

// Changes one field and keeps the rest: with mask 0x38, storing 5 in a register at 0x83 writes
// 0xab. A value of 8 would reach bit 6 and is refused before any bus access.
int kvl_write_field(struct kvl_data *d, u8 reg, u8 mask, u8 val)
{
	unsigned int shift = kvl_shift(mask);
	int ret;

	/* a wider value would spill into the neighbouring fields */
	if (((unsigned int)val << shift) & ~(unsigned int)mask)
		return -EINVAL;
	// Held over both the read and the write, so that two stores to different fields of one
	// register cannot undo each other.
	mutex_lock(&d->cpld.update_lock);
	// No bits to preserve, so the read is skipped.
	if (mask == 0xff) {
		ret = kvl_write_locked(d, reg, val);
	} else {
		ret = kvl_read_locked(d, reg);
		// After a failed read the neighbouring bits are unknown, so nothing is written.
		if (ret >= 0)
			ret = kvl_write_locked(d, reg,
					       (ret & ~mask) | (val << shift));
	}
	mutex_unlock(&d->cpld.update_lock);
	return ret;
}

ssize_t kvl_row_show(struct device *dev, struct device_attribute *da,
		     char *buf)
{
	const struct kvl_board *b = kvl_of(dev)->board;
	const struct cpld_attr *r = cpld_row_of(da);
	int val = kvl_read_field(kvl_of(dev), r->reg, kvl_row_mask(r));

	if (val < 0) {
		// The board decides what is logged: nothing without read_msg, and only full-register rows
		// with read_msg_whole. The error goes back to the reader either way.
		if (b->read_msg && (!b->read_msg_whole || kvl_row_mask(r) == 0xff))
			dev_err(dev, b->read_msg, val);
		return val;
	}
	return sysfs_emit(buf, r->fmt, val);
}

ssize_t kvl_row_write(struct device *dev, const struct cpld_attr *r, u8 val,
		      size_t count)
{
	const struct kvl_board *b = kvl_of(dev)->board;
	int ret = kvl_write_field(kvl_of(dev), r->reg, kvl_row_mask(r), val);

	if (ret < 0) {
		// A value too wide for its field also arrives here as -EINVAL; boards with quiet_einval do
		// not log that case.
		if (!(ret == -EINVAL && b->quiet_einval))
			dev_err(dev, b->write_msg, ret);
		return ret;
	}
	return count;
}

ssize_t kvl_row_store(struct device *dev, struct device_attribute *da,
		      const char *buf, size_t count)
{
	const struct cpld_attr *r = cpld_row_of(da);
	u8 val;

	/* a writable file on a read-only row (kvl10's dbg_ port files) */
	if (r->store == CPLD_STORE_NONE) {
		dev_err(dev, "%s() error, attr->index=%d\n",
			"write_cpld_callback", cpld_row_index(da));
		return -EINVAL;
	}
	if (kstrtou8(buf, 0, &val))
		return -EINVAL;
	return kvl_row_write(dev, r, val, count);
}

ssize_t kvl_version_show(struct device *dev, struct device_attribute *da,
			 char *buf)
{
	const struct cpld_attr *r = cpld_row_of(da);
	struct kvl_data *d = kvl_of(dev);
	// Split into fields and joined again below, so major 1 and minor 5 are passed on as 0x45. Each
	// read takes the lock by itself, and a failure of any of the three ends in -EIO.
	int major = kvl_read_field(d, r->reg, 0xc0);
	int minor = kvl_read_field(d, r->reg, 0x3f);
	int build = kvl_read_field(d, r->reg2, 0xff);

	if (major < 0 || minor < 0 || build < 0)
		return -EIO;
	return cpld_version_emit(buf, major << 6 | minor, build, false);
}

const struct cpld_attr kvl_version_rows[] = {
	KVL_VERSION_H("cpld_version_h"),
	{ }
};

static ssize_t kvl_bsp_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	return bsp_debug_show(buf);
}

static ssize_t kvl_bsp_store(struct device *dev, struct device_attribute *da,
			     const char *buf, size_t count)
{
	return bsp_debug_store(buf, count);
}

// Not tied to a device: both functions ignore dev, so the file acts the same whichever device
// carries it.
static struct device_attribute kvl_bsp_debug =
	__ATTR(bsp_debug, 0644, kvl_bsp_show, kvl_bsp_store);

struct attribute *kvl_bsp_attrs[] = { &kvl_bsp_debug.attr, NULL };

static const struct cpld_desc kvl_desc = { };

// First half of a probe: checks the adapter, allocates the record and sets up bus access, without
// creating files or joining the list. size covers the caller's larger record, which must begin
// with struct kvl_data. Failures come back as ERR_PTR, and the memory is device-managed, so
// callers can simply return.
struct kvl_data *kvl_bind(struct i2c_client *client, size_t size,
			  const struct kvl_board *board)
{
	const struct i2c_device_id *id = i2c_client_get_device_id(client);
	struct cpld_bus bus = {
		.ops = &cpld_access_smbus,
		.client = client,
		.size = 256,	/* one command byte */
	};
	struct kvl_data *d;
	int ret;

	if (!i2c_check_functionality(client->adapter,
				     I2C_FUNC_SMBUS_BYTE_DATA)) {
		dev_info(&client->dev, "i2c_check_functionality failed (0x%x)\n",
			 client->addr);
		return ERR_PTR(-EIO);
	}
	d = devm_kzalloc(&client->dev, size, GFP_KERNEL);
	if (!d)
		return ERR_PTR(-ENOMEM);
	ret = cpld_bus_init(&client->dev, &d->cpld, &kvl_desc, &bus);
	if (ret)
		return ERR_PTR(ret);
	// Must precede the creation of files, whose callbacks find the record through the device.
	dev_set_drvdata(&client->dev, d);
	d->index = id->driver_data;
	d->board = board;
	d->client = client;
	return d;
}

/*
 * The id register at 0x03: -EIO when it cannot be read; an id (masked by
 * @id_mask) above @max_id is only reported.
 */
static int kvl_check_id(struct kvl_data *d, u8 id_mask, int max_id)
{
	struct device *dev = d->cpld.dev;
	int id = kvl_read_reg(d, KVL_ID_REG);

	if (id < 0) {
		dev_err(dev, "fail to get cpld id (0x%x) at addr (0x%x)\n",
			KVL_ID_REG, d->client->addr);
		return -EIO;
	}
	if ((id & id_mask) > max_id)
		dev_info(dev, "cpld id %d(device) not valid\n", id & id_mask);
	dev_info(dev, "probe cpld with index %d\n", d->index);
	return 0;
}

// A board supplies either complete sets per index or just its common and own rows, which are
// joined here with the version file and, for index 0, bsp_debug. d->index is used unchecked, so
// callers must have tested its range.
int kvl_add_rows(struct kvl_data *d)
{
	const struct kvl_board *b = d->board;
	const char *word = b->variant ? b->variant->word : NULL;
	struct cpld_row_set sets[] = {
		KVL_ROWS(b->common), KVL_VERSION_SET(kvl_version_rows),
		KVL_ROWS(b->own ? b->own[d->index] : NULL),
		d->index ? (struct cpld_row_set){ } :
			   (struct cpld_row_set)KVL_BSP_SET,
		{ }
	};

	if (b->sets)
		return cpld_rows_add(d->cpld.dev, b->sets[d->index], word);
	return cpld_rows_add(d->cpld.dev, sets, word);
}

int kvl_probe(struct i2c_client *client, size_t size,
	      const struct kvl_board *board)
{
	struct kvl_data *d;
	int ret;

	d = kvl_bind(client, size, board);
	if (IS_ERR(d))
		return PTR_ERR(d);
	ret = kvl_check_id(d, board->id_mask, board->max_index);
	if (ret)
		return ret;
	// Guards the array lookups in kvl_add_rows. The id read from the chip is not used for this;
	// the index comes from the id table.
	if (d->index > board->max_index)
		return -EINVAL;
	ret = kvl_add_rows(d);
	if (ret)
		return ret;
	dev_info(&client->dev, "chip found\n");
	kvl_list_add(d);
	return 0;
}

void kvl_remove(struct i2c_client *client)
{
	// The record is freed once remove has returned, so the client has to leave the list here, or a
	// later search would reach freed memory.
	kvl_list_del(client);
}

void kvl_list_add(struct kvl_data *d)
{
	// A failure here is only logged: the device keeps its sysfs files, but a search of the list
	// will not find it.
	if (cpld_clients_add(&kvl_clients, d->client, false))
		dev_err(d->cpld.dev,
			"Can't allocate cpld_client_node for index %d\n",
			d->index);
}

void kvl_list_del(struct i2c_client *client)
{
	cpld_clients_del(&kvl_clients, client);
}
