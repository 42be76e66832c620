// SPDX-License-Identifier: GPL-2.0
/*
 * Register-master adapter frame: status polling with a time budget and
 * SMBus requests as byte transfers, for FPGA master engines.
 */
#include <linux/delay.h>
#include <linux/kernel.h>
#include <linux/lockdep.h>
#include <linux/string.h>

#include "regmaster.h"

int regmaster_read(const struct regmaster *m, u32 reg, u32 *val)
{
	lockdep_assert_held(m->lock);
	return cpld_read_locked(m->regs, m->base + reg, 4, val);
}

int regmaster_write(const struct regmaster *m, u32 reg, u32 val)
{
	lockdep_assert_held(m->lock);
	return cpld_write_locked(m->regs, m->base + reg, 4, val);
}

int regmaster_poll(const struct regmaster *m, const struct regmaster_wait *w,
		   u32 *status)
{
	unsigned int i;
	u32 v = 0;
	int ret;

	for (i = 0; i < w->tries; i++) {
		if (i) {
			if (w->atomic)
				udelay(w->step_us);
			else
				usleep_range(w->step_us, 2 * w->step_us);
		}
		ret = regmaster_read(m, w->reg, &v);
		if (ret)
			return ret;
		if (!!(v & w->mask) == w->until_set) {
			*status = v;
			if (w->settle_us)
				fsleep(w->settle_us);
			return 0;
		}
	}
	*status = v;
	return -ETIMEDOUT;
}

int regmaster_smbus_request(char read_write, u8 command, int size,
			    const union i2c_smbus_data *data,
			    struct regmaster_xfer *x)
{
	bool read = read_write == I2C_SMBUS_READ;

	memset(x, 0, sizeof(*x));
	x->read = read;
	x->has_reg = true;
	x->reg = command;
	switch (size) {
	case I2C_SMBUS_QUICK:
		x->read = false;
		x->has_reg = false;
		return 0;
	case I2C_SMBUS_BYTE:
		if (read && !data)
			return -EPERM;
		x->len = read ? 1 : 0;
		return 0;
	case I2C_SMBUS_BYTE_DATA:
	case I2C_SMBUS_WORD_DATA:
		if (!data)
			return -EPERM;
		x->len = size == I2C_SMBUS_BYTE_DATA ? 1 : 2;
		if (!read && x->len == 1) {
			x->buf[0] = data->byte;
		} else if (!read) {
			x->buf[0] = data->word & 0xff;
			x->buf[1] = data->word >> 8;
		}
		return 0;
	case I2C_SMBUS_BLOCK_DATA:
		if (!data)
			return -EPERM;
		if (read) {
			x->len = I2C_SMBUS_BLOCK_MAX + 1;
			return 0;
		}
		x->len = min_t(u8, data->block[0], I2C_SMBUS_BLOCK_MAX) + 1;
		memcpy(x->buf, data->block, x->len);
		x->buf[0] = x->len - 1;
		return 0;
	case I2C_SMBUS_I2C_BLOCK_DATA:
		if (!data)
			return -EPERM;
		x->len = min_t(u8, data->block[0], I2C_SMBUS_BLOCK_MAX);
		if (!read)
			memcpy(x->buf, &data->block[1], x->len);
		return 0;
	default:
		return -EPERM;
	}
}

int regmaster_smbus_result(int size, const struct regmaster_xfer *x,
			   union i2c_smbus_data *data)
{
	if (!data || !x->read)
		return 0;
	switch (size) {
	case I2C_SMBUS_BYTE:
	case I2C_SMBUS_BYTE_DATA:
		data->byte = x->buf[0];
		break;
	case I2C_SMBUS_WORD_DATA:
		data->word = x->buf[0] | x->buf[1] << 8;
		break;
	case I2C_SMBUS_BLOCK_DATA:
		/* the count is the device's: callers copy that many bytes */
		if (x->buf[0] == 0 || x->buf[0] > I2C_SMBUS_BLOCK_MAX)
			return -EPROTO;
		memcpy(data->block, x->buf, x->buf[0] + 1);
		break;
	case I2C_SMBUS_I2C_BLOCK_DATA:
		memcpy(&data->block[1], x->buf, x->len);
		break;
	}
	return 0;
}
