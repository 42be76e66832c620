/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Identity-EEPROM frame: one device record with its lock, the read_eeprom
 * trigger, the probe and the SMBus read sequences; each module passes its
 * format (read sequence, decoder, files, settings) to eeprom_probe.
 */
#ifndef EEPROM_FRAME_H
#define EEPROM_FRAME_H

#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/sysfs.h>

#define EEPROM_TEXT_LEN 256

struct eeprom_format;

struct at24_data {
	struct mutex lock;	/* serialises decodes and the shows */
	struct i2c_client *client;
	const struct eeprom_format *fmt;
	char part_number[EEPROM_TEXT_LEN];
	char product_version[EEPROM_TEXT_LEN];
	char serial_number[EEPROM_TEXT_LEN];
};

struct eeprom_format {
	/* fills len bytes from offset 0; 0 or the first transfer's error */
	int (*read)(struct i2c_client *client, u8 *buf, size_t len);
	/* decodes len bytes under the record's lock */
	void (*decode)(struct at24_data *data, const u8 *buf, size_t len);
	const struct attribute_group *group;
	const char *dump_level;	/* KERN_* of the debug hex dump */
	/* the module's parameters: bytes each decode reads, hex dump on */
	const unsigned int *max_len;
	const unsigned int *debug;
};

/* Binds @client with @fmt, which outlives the device. */
int eeprom_probe(struct i2c_client *client, const struct eeprom_format *fmt);
void eeprom_remove(struct i2c_client *client);
int eeprom_decode(struct at24_data *data);

/*
 * Files a module lists in its group: read_eeprom (a "1" decodes the EEPROM
 * again) and the decoded texts.
 */
extern struct device_attribute dev_attr_read_eeprom;
extern struct device_attribute dev_attr_part_number;
extern struct device_attribute dev_attr_serial_number;
extern struct device_attribute dev_attr_product_version;

int eeprom_recv_bytes(struct i2c_client *client, u8 *buf, size_t len);
int eeprom_read_from_byte_data(struct i2c_client *client, u8 *buf, size_t len);

#endif
