// SPDX-License-Identifier: GPL-2.0
/*
 * SMBus over an FPGA master engine: a transaction as the bytes the master
 * moves, and the bytes read back as the caller's data.  One definition of
 * the sizes, counts and refusals for the command-block masters and the
 * byte-wise ones alike.
 */
#include <linux/kernel.h>
#include <linux/string.h>

#include "regmaster.h"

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
		if (!regmaster_block_count_ok(x->buf[0]))
			return -EPROTO;
		memcpy(data->block, x->buf, x->buf[0] + 1);
		break;
	case I2C_SMBUS_I2C_BLOCK_DATA:
		memcpy(&data->block[1], x->buf, x->len);
		break;
	}
	return 0;
}
