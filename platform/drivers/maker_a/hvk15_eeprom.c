// SPDX-License-Identifier: GPL-2.0
/*
 * hvk15: IPMI FRU identity EEPROM of the Q4-32D board; publishes part
 * number, serial number and product version of the Product Info Area.
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/string.h>

#include "eeprom_frame.h"

// Loads the IPMI FRU image of a board EEPROM and turns three of its product strings into sysfs
// attributes. The probe hands fru_format to the shared EEPROM code, which gets fru_read to fetch
// raw bytes and fru_decode to parse them. The decoder finds the product area through the common
// header, walks its type/length fields in their fixed order and copies the wanted texts into
// at24_data. It relies on a minimum image length, so fru_init checks fru_max_len before it
// registers the driver.
#define FRU_HEADER_LEN 8
#define FRU_MAX_LEN 65536
#define FRU_FIELDS 13
#define FRU_FIRST_TL_FIELD 3

static unsigned int fru_debug;
module_param_named(debug, fru_debug, uint, 0);
MODULE_PARM_DESC(debug, "Debug enable(default to 0)");

// Permission 0 keeps the parameter out of sysfs, so the range check done once in fru_init stays
// valid while the module is loaded.
static unsigned int fru_max_len = 183;
module_param_named(read_eeprom_max_len, fru_max_len, uint, 0);
MODULE_PARM_DESC(read_eeprom_max_len, "read_eeprom_max_len(default to 176)");

struct fru_header {
	u8 version;
	u8 internal;
	u8 chassis;
	u8 board;
	u8 product;
	u8 multi;
	u8 pad;
	u8 checksum;
};

struct fru_product_info_area_field {
	char name[64];
	size_t dest;	/* offset of the text in at24_data, 0 for none */
};

#define FRU_DEST(m) offsetof(struct at24_data, m)

// Indexed by position in the product area, so the order must follow the stored record; a row added
// in the middle would shift the names and destinations of those after it.
static const struct fru_product_info_area_field fru_fields[FRU_FIELDS] = {
	{ "Product Area Format Version" },
	{ "Product Area Length" },
	{ "Product Language Code" },
	{ "Product Manufacturer Name" },
	{ "Product Name" },
	{ "Product Part/Model Number", FRU_DEST(part_number) },
	{ "Product Version", FRU_DEST(product_version) },
	{ "Product Serial Number", FRU_DEST(serial_number) },
	{ "Asset Tag" },
	{ "FRU File ID" },
	{ "Product Extra 1" },
	{ "Product Extra 2" },
	{ "Product Extra 3" },
};

/* text of one field into out (at least 4 * 21 + 1 bytes); n <= 63 */
static void fru_field_text(u8 type, const u8 *p, unsigned int n, char *out)
{
	// The high nibble comes first and indexes this string: byte 0x3b gives "3-".
	static const char bcd_plus[] = "0123456789 -.:,_";
	unsigned int i, j, k = 0;
	u32 v;

	switch (type) {
	case 0:
		for (i = 0; i < n; i++)
			k += sprintf(out + k, "%2.2x", p[i]);
		break;
	case 1:
		for (i = 0; i < n; i++) {
			out[k++] = bcd_plus[p[i] >> 4];
			out[k++] = bcd_plus[p[i] & 0xf];
		}
		break;
	case 2:
		// Three bytes, lowest first, hold four 6-bit characters offset by 0x20: a1 38 92 form
		// 0x9238a1 and give "ABCD". A short last group still yields four characters, its missing
		// bits reading as spaces.
		for (i = 0; i < n; i += 3) {
			v = p[i];
			if (i + 1 < n)
				v |= p[i + 1] << 8;
			if (i + 2 < n)
				v |= p[i + 2] << 16;
			for (j = 0; j < 4; j++, v >>= 6)
				out[k++] = (v & 0x3f) + 0x20;
		}
		break;
	default:
		memcpy(out, p, n);
		k = n;
		break;
	}
	out[k] = '\0';
}

static int fru_read(struct i2c_client *client, u8 *buf, size_t len)
{
	int ret;

	/*
	 * Two-byte address 0 and no data sets the counter to the start: as
	 * a byte-data write (high byte as command) it needs SMBus only.
	 */
	ret = i2c_smbus_write_byte_data(client, 0, 0);
	if (ret < 0)
		return ret;
	usleep_range(1000, 1100);
	return eeprom_recv_bytes(client, buf, len);
}

static void fru_decode(struct at24_data *data, const u8 *buf, size_t len)
{
	const struct fru_header *hdr = (const struct fru_header *)buf;
	struct device *dev = &data->client->dev;
	char text[EEPROM_TEXT_LEN];
	size_t off, end, p;
	unsigned int i, n;
	u8 sum = 0;

	// Area offsets count units of 8 bytes, and 0 means the area is absent.
	if (!hdr->product)
		return;
	off = hdr->product * 8;
	// The length byte at off + 1 may be read only once the area's first three bytes are known to
	// lie inside the image.
	if (off + FRU_FIRST_TL_FIELD > len)
		return;
	// Offset byte 4 and length byte 5 give an area from 32 up to, but not including, 72.
	end = off + buf[off + 1] * 8;
	if (end == off || end > len)
		return;
	if (fru_debug) {
		for (p = off; p < end; p++)
			sum += buf[p];
		if (sum) {
			dev_warn(dev, "Invalid eeprom checksum.\n");
			return;
		}
		for (i = 0; i < FRU_FIRST_TL_FIELD; i++)
			dev_info(dev, "%s: %x\n", fru_fields[i].name,
				 buf[off + i]);
	}

	p = off + FRU_FIRST_TL_FIELD;
	for (i = FRU_FIRST_TL_FIELD; i < FRU_FIELDS; i++) {
		if (p >= end)
			return;
		// The top two bits select the encoding and the low six the byte count: 0xc5 is type 3 with
		// 5 bytes, so p then advances by 6.
		n = buf[p] & 0x3f;
		// A field running over the area's end stops the walk; texts copied before it stay in
		// place.
		if (p + 1 + n > end)
			return;
		fru_field_text(buf[p] >> 6, buf + p + 1, n, text);
		// An empty text is not copied, so the destination keeps its earlier content.
		if (text[0] && fru_fields[i].dest) {
			if (fru_debug)
				dev_info(dev, "%s: %s\n", fru_fields[i].name,
					 text);
			strscpy((char *)data + fru_fields[i].dest, text,
				EEPROM_TEXT_LEN);
		}
		p += n + 1;
	}
}

static struct attribute *fru_attrs[] = {
	&dev_attr_read_eeprom.attr,
	&dev_attr_part_number.attr,
	&dev_attr_serial_number.attr,
	&dev_attr_product_version.attr,
	NULL
};

static const struct attribute_group fru_group = {
	.attrs = fru_attrs,
};

static const struct eeprom_format fru_format = {
	.read = fru_read,
	.decode = fru_decode,
	.group = &fru_group,
	.dump_level = KERN_INFO,
	.max_len = &fru_max_len,
	.debug = &fru_debug,
};

static int fru_probe(struct i2c_client *client)
{
	return eeprom_probe(client, &fru_format);
}

static const unsigned short fru_addrs[] = { 0x50, 0x51, I2C_CLIENT_END };

static const struct i2c_device_id fru_ids[] = {
	{ "hvk15", 0 },
	{ "hvk15", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, fru_ids);

static struct i2c_driver fru_driver = {
	.class = I2C_CLASS_HWMON,
	.driver = {
		.name = "hvk15",
	},
	.probe_new = fru_probe,
	.remove = eeprom_remove,
	.id_table = fru_ids,
	.address_list = fru_addrs,
};

static int __init fru_init(void)
{
	/* below the common header a decode would read past its buffer */
	if (fru_max_len < FRU_HEADER_LEN || fru_max_len > FRU_MAX_LEN)
		return -EINVAL;
	return i2c_add_driver(&fru_driver);
}
module_init(fru_init);

static void __exit fru_exit(void)
{
	i2c_del_driver(&fru_driver);
}
module_exit(fru_exit);

MODULE_DESCRIPTION("HALVO EEPROM FRU Sysfs driver");
MODULE_LICENSE("GPL");
