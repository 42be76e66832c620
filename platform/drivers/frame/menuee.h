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

struct menuee_data {
	struct mutex lock;	/* written only during probe */
	struct i2c_client *client;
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

struct menuee_variant {
	bool fan;	/* fan tray: platforms, assembly number, tag 0x01 of 3 */
	u32 func;	/* adapter functions required */
	int (*read)(struct i2c_client *client, u8 *buf, size_t len);
	const struct attribute_group *group;
};

extern const struct menuee_variant *menuee_variant;
extern unsigned int menuee_debug;

int menuee_probe(struct i2c_client *client);
void menuee_remove(struct i2c_client *client);
void menuee_decode(struct menuee_data *data);

extern struct device_attribute dev_attr_part_number;
extern struct device_attribute dev_attr_serial_number;
extern struct device_attribute dev_attr_mfg_date;
extern struct device_attribute dev_attr_clei;
extern struct device_attribute dev_attr_assembly_num;
extern struct device_attribute dev_attr_hw_directives;
extern struct device_attribute dev_attr_hw_type;
extern struct device_attribute dev_attr_platforms;

/*
 * The I2C driver of a record module: one id @_name, which is also the
 * driver's name, the record probe and remove, address list @_addrs.
 */
#define module_menuee_driver(_drv, _name, _addrs)			\
static const struct i2c_device_id _drv##_ids[] = {			\
	{ _name, 0 },							\
	{ }								\
};									\
MODULE_DEVICE_TABLE(i2c, _drv##_ids);					\
static struct i2c_driver _drv = {					\
	.driver = {							\
		.name = (_name),					\
	},								\
	.probe_new = menuee_probe,					\
	.remove = menuee_remove,					\
	.id_table = _drv##_ids,						\
	.address_list = (_addrs),					\
};									\
module_i2c_driver(_drv)

#endif
