// SPDX-License-Identifier: GPL-2.0
/*
 * hvk19: identity record of the y7c card's power supplies.
 */
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/string.h>

#include "eeprom_frame.h"
#include "menuee.h"

static unsigned int psu_debug;
module_param_named(debug, psu_debug, uint, 0);
MODULE_PARM_DESC(debug, "Debug enable(default to 0)");

/* the record as text up to its first NUL */
static ssize_t psu_eeprom_show(const struct menuee_data *data, char *buf)
{
	return sysfs_emit(buf, "%.*s\n",
			  (int)strnlen(data->eeprom, MENUEE_LEN), data->eeprom);
}

static const struct menuee_format psu_format = {
	.fan = false,
	.func = I2C_FUNC_SMBUS_BYTE_DATA,
	.read = eeprom_read_from_byte_data,
	.eeprom_show = psu_eeprom_show,
	.debug = &psu_debug,
};

static const unsigned short psu_addrs[] = { 0x53, I2C_CLIENT_END };

module_menuee_driver(psu_driver, "hvk19", psu_addrs, psu_format);

MODULE_DESCRIPTION("PSU eeprom sysfs driver");
MODULE_LICENSE("GPL");
