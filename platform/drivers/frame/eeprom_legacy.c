// SPDX-License-Identifier: GPL-2.0
/*
 * Probe and remove of the identity-EEPROM frame for a module that defines
 * eeprom_format, eeprom_debug and eeprom_max_len itself instead of passing
 * its format: the format it names, with those settings.
 */
#include <linux/i2c.h>
#include <linux/mutex.h>

#include "eeprom_frame.h"

static DEFINE_MUTEX(eeprom_legacy_lock);
static struct eeprom_format eeprom_legacy = {
	.max_len = &eeprom_max_len,
	.debug = &eeprom_debug,
};

int eeprom_frame_probe(struct i2c_client *client)
{
	mutex_lock(&eeprom_legacy_lock);
	eeprom_legacy.read = eeprom_format->read;
	eeprom_legacy.decode = eeprom_format->decode;
	eeprom_legacy.group = eeprom_format->group;
	eeprom_legacy.dump_level = eeprom_format->dump_level;
	mutex_unlock(&eeprom_legacy_lock);
	return eeprom_probe(client, &eeprom_legacy);
}

void eeprom_frame_remove(struct i2c_client *client)
{
	eeprom_remove(client);
}
