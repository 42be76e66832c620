// SPDX-License-Identifier: GPL-2.0
/*
 * hvk17: identity record of the y8c card's fan trays.
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/module.h>

#include "eeprom_frame.h"
#include "menuee.h"

static unsigned int fan_debug;
module_param_named(debug, fan_debug, uint, 0);
MODULE_PARM_DESC(debug, "Debug enable(default to 0)");

static int fan_read(struct i2c_client *client, u8 *buf, size_t len)
{
	int ret;

	/* offset 0 as a two-byte address, no data byte */
	ret = i2c_smbus_write_byte_data(client, 0, 0);
	if (ret < 0)
		return ret;
	usleep_range(1000, 1100);
	return eeprom_read_from_byte_data(client, buf, len);
}

/* every byte as a character, a NUL as a dot; no newline */
static ssize_t fan_eeprom_show(const struct menuee_data *data, char *buf)
{
	int i;

	for (i = 0; i < MENUEE_LEN; i++)
		buf[i] = data->eeprom[i] ? data->eeprom[i] : '.';
	return MENUEE_LEN;
}

static const struct menuee_format fan_format = {
	.fan = true,
	.func = I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA,
	.read = fan_read,
	.eeprom_show = fan_eeprom_show,
	.debug = &fan_debug,
};

static const unsigned short fan_addrs[] = { 0x54, I2C_CLIENT_END };

module_menuee_driver(fan_driver, "hvk17", fan_addrs, fan_format);

MODULE_DESCRIPTION("FAN eeprom sysfs driver");
MODULE_LICENSE("GPL");
