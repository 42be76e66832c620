// SPDX-License-Identifier: GPL-2.0
/*
 * hvk17: identity record of the y8c card's fan trays.
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/module.h>

#include "eeprom_frame.h"
#include "menuee.h"

unsigned int menuee_debug;
module_param_named(debug, menuee_debug, uint, 0);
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
static ssize_t eeprom_show(struct device *dev, struct device_attribute *attr,
			   char *buf)
{
	struct menuee_data *data = i2c_get_clientdata(to_i2c_client(dev));
	int i;

	for (i = 0; i < MENUEE_LEN; i++)
		buf[i] = data->eeprom[i] ? data->eeprom[i] : '.';
	return MENUEE_LEN;
}
static DEVICE_ATTR_RO(eeprom);

static struct attribute *fan_attrs[] = {
	&dev_attr_eeprom.attr,
	&dev_attr_part_number.attr,
	&dev_attr_serial_number.attr,
	&dev_attr_mfg_date.attr,
	&dev_attr_clei.attr,
	&dev_attr_hw_directives.attr,
	&dev_attr_hw_type.attr,
	&dev_attr_platforms.attr,
	&dev_attr_assembly_num.attr,
	NULL
};

static const struct attribute_group fan_group = {
	.attrs = fan_attrs,
};

static const struct menuee_variant fan_variant = {
	.fan = true,
	.func = I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA,
	.read = fan_read,
	.group = &fan_group,
};

const struct menuee_variant *menuee_variant = &fan_variant;

static const unsigned short fan_addrs[] = { 0x54, I2C_CLIENT_END };

module_menuee_driver(fan_driver, "hvk17", fan_addrs);

MODULE_DESCRIPTION("FAN eeprom sysfs driver");
MODULE_LICENSE("GPL");
