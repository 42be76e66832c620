// SPDX-License-Identifier: GPL-2.0
/*
 * CPLD-register mux: channel select and close through the frame's register
 * access, the cached code, the retry rule, the idle state and the child
 * adapters on the i2c-mux core.
 */
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/sysfs.h>

#include "cpld_mux.h"

/* Byte registers only: a select code is one command byte of the client. */
static int cpld_smbus_unlocked_read(struct cpld_data *data, u32 addr,
				    unsigned int width, u32 *val)
{
	struct i2c_client *client = data->bus.client;
	union i2c_smbus_data d;
	int ret;

	if (width != 1 || addr >= data->bus.size)
		return -EINVAL;
	// The double-underscore transfer takes no adapter lock. The caller already holds the parent,
	// so i2c_smbus_xfer() would wait for a lock its own path owns.
	ret = __i2c_smbus_xfer(client->adapter, client->addr, client->flags,
			       I2C_SMBUS_READ, addr, I2C_SMBUS_BYTE_DATA, &d);
	if (ret < 0)
		return ret;
	*val = d.byte;
	return 0;
}

static int cpld_smbus_unlocked_write(struct cpld_data *data, u32 addr,
				     unsigned int width, u32 val)
{
	struct i2c_client *client = data->bus.client;
	union i2c_smbus_data d = { .byte = val };
	int ret;

	// Rejects a value wider than a byte, since d.byte has already cut it to its low eight bits:
	// 0x123 would go out as 0x23.
	if (width != 1 || addr >= data->bus.size || val > 0xff)
		return -EINVAL;
	ret = __i2c_smbus_xfer(client->adapter, client->addr, client->flags,
			       I2C_SMBUS_WRITE, addr, I2C_SMBUS_BYTE_DATA, &d);
	return ret < 0 ? ret : 0;
}

const struct cpld_access cpld_access_smbus_unlocked = {
	.name = "smbus-unlocked",
	.read = cpld_smbus_unlocked_read,
	.write = cpld_smbus_unlocked_write,
};

/*
 * Tries @op until it succeeds or retry_jiffies have passed since the first
 * try, pausing retry_ms after each failure.
 */
static int cpld_mux_retry(struct cpld_mux *mux, bool write, u32 reg, u32 *val,
			  int *tries)
{
	const struct cpld_mux_desc *desc = mux->desc;
	const struct cpld_access *ops = mux->acc.bus.ops;
	unsigned long start = jiffies;
	int ret, n = 0;

	for (;;) {
		n++;
		ret = write ? ops->write(&mux->acc, reg, 1, *val) :
			      ops->read(&mux->acc, reg, 1, val);
		// The deadline is tested after a failed try and before the pause, so one more try may
		// start past it. With a 100 ms window, 30 ms pauses and instant failures, tries fall at
		// about 0, 30, 60, 90 and 120 ms. time_after_eq() stays correct when jiffies wraps.
		if (ret >= 0 || !desc->retry_jiffies ||
		    time_after_eq(jiffies, start + desc->retry_jiffies))
			break;
		msleep(desc->retry_ms);
	}
	if (tries)
		*tries = n;
	return ret;
}

int cpld_mux_read(struct cpld_mux *mux, u32 reg, u32 *val, int *tries)
{
	return cpld_mux_retry(mux, false, reg, val, tries);
}

int cpld_mux_write(struct cpld_mux *mux, u32 reg, u32 val, int *tries)
{
	return cpld_mux_retry(mux, true, reg, &val, tries);
}

int cpld_mux_select(struct cpld_mux *mux, u32 chan)
{
	const struct cpld_mux_desc *desc = mux->desc;
	struct device *dev = mux->acc.dev;
	int ret, tries;
	u32 code;

	if (chan >= desc->nchans) {
		dev_err(dev, "Invalid channel (%d)>=(%d)\n", chan,
			desc->nchans);
		return -EINVAL;
	}
	if (desc->open)
		return desc->open(mux, chan);
	code = desc->code(mux, chan);
	// The selected hook is not run on this path, as nothing was written.
	if (!desc->uncached && code == mux->last_chan)
		return 0;
	ret = cpld_mux_write(mux, desc->reg, code, &tries);
	/* after a failed write the mux may sit anywhere: send the next code */
	mux->last_chan = ret < 0 ? CPLD_MUX_UNKNOWN : code;
	if (desc->selected)
		desc->selected(mux, chan, code, tries, ret);
	return ret;
}

int cpld_mux_close(struct cpld_mux *mux, u32 chan)
{
	const struct cpld_mux_desc *desc = mux->desc;
	int ret, tries;

	if (desc->shut)
		return desc->shut(mux, chan);
	ret = cpld_mux_write(mux, desc->reg, desc->close, &tries);
	mux->last_chan = ret < 0 ? CPLD_MUX_UNKNOWN : desc->close;
	if (desc->closed)
		desc->closed(mux, chan, tries, ret);
	return ret;
}

int cpld_mux_idle(struct cpld_mux *mux, u32 chan)
{
	// A channel as idle state goes through the select path, so staying on it costs no transfer
	// when its code is cached. chan matters only to the close path at the end.
	if (mux->idle_state >= 0)
		return cpld_mux_select(mux, mux->idle_state);
	if (mux->idle_state == CPLD_MUX_IDLE_AS_IS)
		return 0;
	return cpld_mux_close(mux, chan);
}

static int cpld_mux_core_select(struct i2c_mux_core *muxc, u32 chan)
{
	return cpld_mux_select(i2c_mux_priv(muxc), chan);
}

static int cpld_mux_core_deselect(struct i2c_mux_core *muxc, u32 chan)
{
	return cpld_mux_idle(i2c_mux_priv(muxc), chan);
}

struct cpld_mux *cpld_mux_alloc(struct device *dev, struct i2c_adapter *parent,
				const struct cpld_mux_desc *desc,
				const struct cpld_bus *bus, void *priv)
{
	struct cpld_mux *mux;

	mux = devm_kzalloc(dev, sizeof(*mux), GFP_KERNEL);
	if (!mux)
		return NULL;
	mux->muxc = i2c_mux_alloc(parent, dev, desc->nchans, 0, 0,
				  cpld_mux_core_select, cpld_mux_core_deselect);
	if (!mux->muxc)
		return NULL;
	// i2c_mux_alloc() was asked for no private space, so priv is pointed at the mux by hand; the
	// select and deselect callbacks get it back through i2c_mux_priv().
	mux->muxc->priv = mux;
	mux->desc = desc;
	mux->acc.dev = dev;
	mux->acc.bus = *bus;
	mutex_init(&mux->acc.update_lock);
	// Nothing is written here: the cache starts at the close code, so the first select writes only
	// if its code differs or the descriptor is uncached.
	mux->last_chan = desc->close;
	mux->idle_state = CPLD_MUX_IDLE_DISCONNECT;
	mux->priv = priv;
	return mux;
}

int cpld_mux_add_adapters(struct cpld_mux *mux)
{
	int base = mux->desc->base_nr;
	unsigned int i;
	int ret;

	for (i = 0; i < mux->desc->nchans; i++) {
		// Passing 0 asks the core for a dynamic bus number. With base_nr 10, channel 3 becomes bus
		// 13.
		ret = i2c_mux_add_adapter(mux->muxc, base ? base + i : 0, i, 0);
		if (ret) {
			if (base)
				dev_err(mux->acc.dev,
					"Failed to add adapter %d\n", i);
			i2c_mux_del_adapters(mux->muxc);
			return ret;
		}
	}
	return 0;
}

void cpld_mux_del_adapters(struct cpld_mux *mux)
{
	i2c_mux_del_adapters(mux->muxc);
}

ssize_t cpld_mux_idle_show(struct cpld_mux *mux, char *buf)
{
	return sysfs_emit(buf, "%d\n", READ_ONCE(mux->idle_state));
}

ssize_t cpld_mux_idle_store(struct cpld_mux *mux, const char *buf,
			    size_t count)
{
	struct i2c_adapter *parent = mux->muxc->parent;
	int ret;
	s32 val;

	ret = kstrtos32(buf, 0, &val);
	if (ret)
		return ret;
	// The cast keeps the comparison signed. Without it -1 would convert to 4294967295 and be
	// refused as beyond the last channel.
	if (val < CPLD_MUX_IDLE_DISCONNECT || val >= (s32)mux->desc->nchans)
		return -EINVAL;

	// The idle step may use the unlocked access, so the parent has to be held here as the mux core
	// would hold it.
	i2c_lock_bus(parent, I2C_LOCK_SEGMENT);
	WRITE_ONCE(mux->idle_state, val);
	/* nothing to close when every channel already is */
	if (mux->last_chan != mux->desc->close ||
	    val != CPLD_MUX_IDLE_DISCONNECT)
		ret = cpld_mux_idle(mux, 0);
	i2c_unlock_bus(parent, I2C_LOCK_SEGMENT);
	// ret is still 0 from the parse when the idle step was skipped. If that step fails its errno
	// is returned, but the new idle_state stays in force.
	return ret < 0 ? ret : count;
}
