// SPDX-License-Identifier: GPL-2.0
/*
 * hvk25: ONIE TlvInfo system EEPROM of the Q4-64D board; publishes the
 * record's part and serial numbers.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/string.h>
#include <linux/unaligned/packed_struct.h>

#include "eeprom_frame.h"

// Decodes an ONIE TlvInfo record and keeps its part and serial numbers for sysfs. The shared
// eeprom code does the probing and removal; tlv_format gives it the read routine, tlv_decode and
// pointers to the module parameters. The decoder checks the header, then walks the tag, length,
// value entries within both the length the record claims and the bytes actually supplied. Load
// fails when the read limit cannot hold a header, because the decoder subtracts the header length
// unchecked.
#define TLV_HEADER_LEN 11
#define TLV_MAX_TOTAL (2048 - TLV_HEADER_LEN)
#define TLV_TAG_PART_NUMBER 0x22
#define TLV_TAG_SERIAL_NUMBER 0x23
#define TLV_TAG_MAC_BASE 0x24
#define TLV_TAG_MAC_SIZE 0x2a
#define TLV_TAG_CRC32 0xfe
#define TLV_TAG_PAD 0xff

static unsigned int tlv_debug;
module_param_named(debug, tlv_debug, uint, 0);
MODULE_PARM_DESC(debug, "Debug enable(default to 0)");

static unsigned int tlv_max_len = 96;
// Permission 0 keeps the parameter out of sysfs, so the range tested in tlv_init cannot be changed
// there after load.
module_param_named(read_eeprom_max_len, tlv_max_len, uint, 0);
MODULE_PARM_DESC(read_eeprom_max_len, "read_eeprom_max_len(default to 96)");

// MAC and CRC tags are logged as "unknown" too, though tlv_log formats their values specially.
static const char *tlv_name(u8 tag)
{
	switch (tag) {
	case TLV_TAG_PART_NUMBER:
		return "part_number";
	case TLV_TAG_SERIAL_NUMBER:
		return "serial_number";
	default:
		return "unknown";
	}
}

static void tlv_log(struct device *dev, u8 tag, unsigned int pos, u8 len,
		    const char *value)
{
	const char *name = tlv_name(tag);

	switch (tag) {
	case TLV_TAG_CRC32:
		dev_info(dev, "Tag 0x%x [%s] [%x:%x]: 0x%08x", tag, name, pos,
			 len, __get_unaligned_cpu32(value));
		break;
	case TLV_TAG_MAC_BASE:
		dev_info(dev, "Tag 0x%x [%s] [%x:%x]: %pM", tag, name, pos, len,
			 value);
		break;
	case TLV_TAG_MAC_SIZE:
		dev_info(dev, "Tag 0x%x [%s] [%x:%x]: 0x%02x", tag, name, pos,
			 len, __get_unaligned_cpu32(value));
		break;
	default:
		dev_info(dev, "Tag 0x%x [%s] [%x:%x]: %s", tag, name, pos, len,
			 value);
		break;
	}
}

static void tlv_decode(struct at24_data *data, const u8 *buf, size_t len)
{
	struct device *dev = &data->client->dev;
	/* zero-filled past the value, so every value ends in a NUL */
	char value[EEPROM_TEXT_LEN];
	const u8 *tlv = buf + TLV_HEADER_LEN;
	// Bytes present after the header, as opposed to the record's own claim in total. With 96 bytes
	// supplied this is 85, so a record claiming 200 is decoded up to offset 85 and the rest is
	// dropped without an error.
	size_t avail = len - TLV_HEADER_LEN;
	unsigned int total, i = 0, next;
	u8 tag, vlen;

	if (memcmp(buf, "TlvInfo", 7))
		return;
	// The length is big-endian and excludes the header: bytes 0x01 0x20 give 288.
	total = (buf[9] << 8) | buf[10];
	if (tlv_debug)
		dev_info(dev, "len:%d\n", total);
	if (total > TLV_MAX_TOTAL) {
		dev_err(dev, "Onie eeprom header is not valid");
		return;
	}

	while (i < total) {
		if (i >= avail)
			return;
		tag = tlv[i];
		// A pad is a single byte with no length after it, so it must be skipped before the length
		// is read.
		if (tag == TLV_TAG_PAD) {
			i++;
			continue;
		}
		// Tag and length must both be present before tlv[i + 1] is touched.
		if (i + 2 > avail)
			return;
		vlen = tlv[i + 1];
		if (i + 2 + vlen > avail)
			return;
		// Clearing on every pass keeps the tail of a longer earlier value from showing behind a
		// shorter one.
		memset(value, 0, sizeof(value));
		memcpy(value, tlv + i + 2, vlen);
		if (tlv_debug)
			tlv_log(dev, tag, i + 2, vlen, value);
		if (tag == TLV_TAG_PART_NUMBER)
			strscpy(data->part_number, value,
				sizeof(data->part_number));
		else if (tag == TLV_TAG_SERIAL_NUMBER)
			strscpy(data->serial_number, value,
				sizeof(data->serial_number));
		// An entry at offset 0 with length 3 has its value at 2 to 4 and the next tag at 5. Ending
		// exactly at total is valid and finishes the loop.
		next = i + 2 + vlen;
		if (next > total) {
			dev_err(dev, "Tag 0x%x with length %x exceeds total buffer length %x",
				tag, vlen, total);
			dev_err(dev, "Failed to decode onie eeprom");
			return;
		}
		i = next;
	}
}

static struct attribute *tlv_attrs[] = {
	&dev_attr_read_eeprom.attr,
	&dev_attr_part_number.attr,
	&dev_attr_serial_number.attr,
	NULL
};

static const struct attribute_group tlv_group = {
	.attrs = tlv_attrs,
};

static const struct eeprom_format tlv_format = {
	.read = eeprom_read_from_byte_data,
	.decode = tlv_decode,
	.group = &tlv_group,
	.dump_level = KERN_DEBUG,
	.max_len = &tlv_max_len,
	.debug = &tlv_debug,
};

static int tlv_probe(struct i2c_client *client)
{
	return eeprom_probe(client, &tlv_format);
}

// No detect callback is set, so the I2C core does not scan this address; devices bind through
// tlv_ids.
static const unsigned short tlv_addrs[] = { 0x50, I2C_CLIENT_END };

static const struct i2c_device_id tlv_ids[] = {
	{ "hvk25", 0 },
	{ "hvk25", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, tlv_ids);

static struct i2c_driver tlv_driver = {
	.class = I2C_CLASS_HWMON,
	.driver = {
		.name = "hvk25",
	},
	.probe_new = tlv_probe,
	.remove = eeprom_remove,
	.id_table = tlv_ids,
	.address_list = tlv_addrs,
};

static int __init tlv_init(void)
{
	/* below the header a decode would read past its buffer */
	if (tlv_max_len < TLV_HEADER_LEN || tlv_max_len > 2048)
		return -EINVAL;
	return i2c_add_driver(&tlv_driver);
}
module_init(tlv_init);

static void __exit tlv_exit(void)
{
	i2c_del_driver(&tlv_driver);
}
module_exit(tlv_exit);

MODULE_DESCRIPTION("HALVO EEPROM TLV Sysfs driver");
MODULE_LICENSE("GPL");
