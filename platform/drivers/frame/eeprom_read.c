// SPDX-License-Identifier: GPL-2.0
/*
 * SMBus read sequences of the identity EEPROMs: each stops at the first
 * failed transfer.
 */
#include <linux/i2c.h>

#include "eeprom_frame.h"

/* receive-byte transfers from the address counter on; stops at a failure */
int eeprom_recv_bytes(struct i2c_client *client, u8 *buf, size_t len)
{
	size_t i;
	int ret;

	for (i = 0; i < len; i++) {
		ret = i2c_smbus_read_byte(client);
		if (ret < 0)
			return ret;
		buf[i] = ret;
	}
	return 0;
}

/* byte 0 by read-byte-data of command 0, which also sets the counter */
int eeprom_read_from_byte_data(struct i2c_client *client, u8 *buf, size_t len)
{
	int ret;

	if (!len)
		return 0;
	ret = i2c_smbus_read_byte_data(client, 0);
	if (ret < 0)
		return ret;
	buf[0] = ret;
	return eeprom_recv_bytes(client, buf + 1, len - 1);
}
