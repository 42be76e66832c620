// SPDX-License-Identifier: GPL-2.0
/*
 * hvk19: identity record of the y7c card's power supplies.
 */
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/string.h>

#include "eeprom_frame.h"
#include "menuee.h"

unsigned int menuee_debug;
module_param_named(debug, menuee_debug, uint, 0);
MODULE_PARM_DESC(debug, "Debug enable(default to 0)");

/* the record as text up to its first NUL */
static ssize_t eeprom_show(struct device *dev, struct device_attribute *attr,
			   char *buf)
{
	struct menuee_data *data = i2c_get_clientdata(to_i2c_client(dev));

	return sysfs_emit(buf, "%.*s\n",
			  (int)strnlen(data->eeprom, MENUEE_LEN), data->eeprom);
}
static DEVICE_ATTR_RO(eeprom);

static struct attribute *psu_attrs[] = {
	&dev_attr_eeprom.attr,
	&dev_attr_part_number.attr,
	&dev_attr_serial_number.attr,
	&dev_attr_mfg_date.attr,
	&dev_attr_clei.attr,
	&dev_attr_hw_directives.attr,
	&dev_attr_hw_type.attr,
	NULL
};

static const struct attribute_group psu_group = {
	.attrs = psu_attrs,
};

static const struct menuee_variant psu_variant = {
	.fan = false,
	.func = I2C_FUNC_SMBUS_BYTE_DATA,
	.read = eeprom_read_from_byte_data,
	.group = &psu_group,
};

const struct menuee_variant *menuee_variant = &psu_variant;

static const unsigned short psu_addrs[] = { 0x53, I2C_CLIENT_END };

module_menuee_driver(psu_driver, "hvk19", psu_addrs);

MODULE_DESCRIPTION("PSU eeprom sysfs driver");
MODULE_LICENSE("GPL");
