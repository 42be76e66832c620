// SPDX-License-Identifier: GPL-2.0
/*
 * Maker A's fan-tray and PSU identity records: probe, read and the walk of
 * the tag-length-value items.
 */
#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "menuee.h"

// Reads an identity record from an EEPROM at probe, splits its items into fields and publishes
// them in sysfs. The probe creates the files, lets the format's read callback fill the raw buffer,
// and has menuee_decode walk that buffer into the record the shows print from. The format's fan
// flag steers both the walk and the visibility of the files.
#define TAG_CHECKSUM 0x00
#define TAG_HW_TYPE 0x01
#define TAG_PLATFORMS 0x03
#define TAG_HW_DIRECTIVES 0x05
#define TAG_PART_NUMBER 0x15
#define TAG_SERIAL_NUMBER 0x16
#define TAG_MFG_DATE 0x17
#define TAG_CLEI 0x1a
#define TAG_ASSEMBLY_NUM 0x1b

static void menuee_text(char *dst, const u8 *v, unsigned int len)
{
	// The source is counted, not terminated: a 20-byte item is cut to 15 characters plus the NUL.
	// dst must hold MENUEE_TEXT_LEN bytes.
	len = min_t(unsigned int, len, MENUEE_TEXT_LEN - 1);
	memcpy(dst, v, len);
	dst[len] = '\0';
}

/* the member of a tag, or NULL when the tag ends the walk */
static char *menuee_text_member(struct menuee_data *data, u8 tag, bool fan)
{
	switch (tag) {
	case TAG_PART_NUMBER:
		return data->part_number;
	case TAG_SERIAL_NUMBER:
		return data->serial_number;
	case TAG_MFG_DATE:
		return data->mfg_date;
	case TAG_CLEI:
		return data->clei;
	case TAG_ASSEMBLY_NUM:
		return fan ? data->assembly_num : NULL;
	default:
		return NULL;
	}
}

// Walks the items from offset 0: bytes 16 03 41 42 43 set the serial number to "ABC" and move on
// to offset 5. An unknown tag or an item that overruns the record ends the walk, keeping the
// fields set so far; a repeated tag overwrites the earlier one.
void menuee_decode(struct menuee_data *data)
{
	bool fan = data->fmt->fan;
	const u8 *e = data->eeprom;
	unsigned int pos = 0, len, i;
	char *text;
	u8 tag;

	while (pos < MENUEE_LEN) {
		tag = e[pos];
		if (fan && tag == TAG_HW_TYPE) {
			/* the fan tray's item is three bytes whatever its length */
			if (pos + 2 >= MENUEE_LEN)
				return;
			data->hw_type = e[pos + 2];
			pos += 3;
			continue;
		}
		if (pos + 1 >= MENUEE_LEN)
			return;
		len = e[pos + 1];
		// An item must fit whole: at offset 120 a length of 6 ends exactly at 128 and is taken,
		// while 7 stops the walk.
		if (pos + 2 + len > MENUEE_LEN)
			return;
		switch (tag) {
		case TAG_CHECKSUM:
			if (len)
				data->checksum = e[pos + 2];
			break;
		case TAG_HW_TYPE:
			if (len)
				data->hw_type = e[pos + 2];
			break;
		case TAG_PLATFORMS:
			// On a supply this tag counts as unknown, so the items after it are not decoded
			// either.
			if (!fan)
				return;
			if (len)
				data->platforms = e[pos + 2];
			break;
		case TAG_HW_DIRECTIVES:
			if (!len)
				break;
			data->hw_directives = 0;
			// Bytes are placed from the top down, so a two-byte item 12 34 gives 0x12340000; bytes
			// after the fourth are ignored.
			for (i = 0; i < len && i < 4; i++)
				data->hw_directives |=
					(u32)e[pos + 2 + i] << (24 - 8 * i);
			break;
		default:
			text = menuee_text_member(data, tag, fan);
			if (!text)
				return;
			menuee_text(text, e + pos + 2, len);
			break;
		}
		pos += 2 + len;
	}
}

// Declared early so that probe and remove can name the group, whose initialiser needs the
// attributes defined further down.
static const struct attribute_group menuee_group;

int menuee_probe(struct i2c_client *client, const struct menuee_format *fmt)
{
	struct menuee_data *data;
	int ret;

	if (!i2c_check_functionality(client->adapter, fmt->func)) {
		dev_info(&client->dev, "i2c_check_functionality failed!\n");
		return -EIO;
	}
	data = kzalloc(sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	data->client = client;
	data->fmt = fmt;
	// Must precede the group's creation, which calls menuee_visible, and that reads the format
	// through the client data.
	i2c_set_clientdata(client, data);
	mutex_init(&data->lock);

	ret = sysfs_create_group(&client->dev.kobj, &menuee_group);
	if (ret) {
		dev_err(&client->dev, "Cannot create sysfs\n");
		mutex_destroy(&data->lock);
		kfree(data);
		return ret;
	}

	ret = fmt->read(client, (u8 *)data->eeprom, MENUEE_LEN);
	if (ret < 0) {
		/* a partial record would decode as garbage: publish nothing */
		dev_err(&client->dev, "eeprom read failed: %d\n", ret);
		// The probe still succeeds and the files stay. Decoding is skipped, so the text fields
		// print as empty lines and the numbers as 0x0.
		memset(data->eeprom, 0, sizeof(data->eeprom));
		return 0;
	}
	if (*fmt->debug)
		print_hex_dump(KERN_INFO, "", DUMP_PREFIX_NONE, 16, 1,
			       data->eeprom, MENUEE_LEN, true);
	menuee_decode(data);
	return 0;
}

void menuee_remove(struct i2c_client *client)
{
	struct menuee_data *data = i2c_get_clientdata(client);

	// Removing the files first waits for running shows, which use the record freed below.
	sysfs_remove_group(&client->dev.kobj, &menuee_group);
	mutex_destroy(&data->lock);
	kfree(data);
}

static struct menuee_data *menuee_of(struct device *dev)
{
	return i2c_get_clientdata(to_i2c_client(dev));
}

static ssize_t eeprom_show(struct device *dev, struct device_attribute *attr,
			   char *buf)
{
	struct menuee_data *data = menuee_of(dev);

	return data->fmt->eeprom_show(data, buf);
}
static DEVICE_ATTR_RO(eeprom);

// name serves as both the file name and the menuee_data member, so a new file needs a member, a
// line here and an entry in menuee_attrs.
#define MENUEE_SHOW(name, fmt)						\
static ssize_t name##_show(struct device *dev,				\
			   struct device_attribute *attr, char *buf)	\
{									\
	return sysfs_emit(buf, fmt "\n", menuee_of(dev)->name);		\
}									\
static DEVICE_ATTR_RO(name)

MENUEE_SHOW(part_number, "%s");
MENUEE_SHOW(serial_number, "%s");
MENUEE_SHOW(mfg_date, "%s");
MENUEE_SHOW(clei, "%s");
MENUEE_SHOW(assembly_num, "%s");
MENUEE_SHOW(hw_directives, "0x%x");
MENUEE_SHOW(hw_type, "0x%x");
MENUEE_SHOW(platforms, "0x%x");

static struct attribute *menuee_attrs[] = {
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

/* the tray's items only on a fan tray */
static umode_t menuee_visible(struct kobject *kobj, struct attribute *a,
			      int n)
{
	struct menuee_data *data = menuee_of(kobj_to_dev(kobj));

	// A mode of 0 makes sysfs leave the file out.
	if (!data->fmt->fan && (a == &dev_attr_platforms.attr ||
				a == &dev_attr_assembly_num.attr))
		return 0;
	return a->mode;
}

static const struct attribute_group menuee_group = {
	.attrs = menuee_attrs,
	.is_visible = menuee_visible,
};
