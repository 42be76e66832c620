/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Maker A's fan-tray and PSU identity records: a 128-byte tag-length-value
 * record read once at probe.
 */
#ifndef MENUEE_H
#define MENUEE_H

#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/sysfs.h>

#define MENUEE_LEN 128
#define MENUEE_TEXT_LEN 16

struct menuee_format;

struct menuee_data {
	struct mutex lock;	/* written only during probe */
	struct i2c_client *client;
	const struct menuee_format *fmt;
	char eeprom[MENUEE_LEN];
	char part_number[MENUEE_TEXT_LEN];
	char mfg_date[MENUEE_TEXT_LEN];
	char serial_number[MENUEE_TEXT_LEN];
	char clei[MENUEE_TEXT_LEN];
	char assembly_num[MENUEE_TEXT_LEN];
	u32 hw_directives;
	u8 platforms;
	u8 hw_type;
	u8 checksum;
};

/*
 * A record module's format, passed to menuee_probe: the tray or supply
 * items, the read sequence, the text of its eeprom file and its debug
 * parameter.  The frame publishes eeprom and the decoded fields;
 * platforms and assembly_num only for a fan tray.
 */
struct menuee_format {
	bool fan;	/* fan tray: platforms, assembly number, tag 0x01 of 3 */
	u32 func;	/* adapter functions required */
	int (*read)(struct i2c_client *client, u8 *buf, size_t len);
	ssize_t (*eeprom_show)(const struct menuee_data *data, char *buf);
	const unsigned int *debug;	/* hex dump of the record at probe */
};

/* Binds @client with @fmt, which outlives the device. */
int menuee_probe(struct i2c_client *client, const struct menuee_format *fmt);
void menuee_remove(struct i2c_client *client);
void menuee_decode(struct menuee_data *data);

/*
 * The I2C driver of a record module: one id @_name, which is also the
 * driver's name, the record probe of format @_fmt and remove, address
 * list @_addrs.
 */
#define module_menuee_driver(_drv, _name, _addrs, _fmt)			\
static int _drv##_probe(struct i2c_client *client)			\
{									\
	return menuee_probe(client, &(_fmt));				\
}									\
static const struct i2c_device_id _drv##_ids[] = {			\
	{ _name, 0 },							\
	{ }								\
};									\
MODULE_DEVICE_TABLE(i2c, _drv##_ids);					\
static struct i2c_driver _drv = {					\
	.driver = {							\
		.name = (_name),					\
	},								\
	.probe_new = _drv##_probe,					\
	.remove = menuee_remove,					\
	.id_table = _drv##_ids,						\
	.address_list = (_addrs),					\
};									\
module_i2c_driver(_drv)

#endif
