/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The part of the kernel PMBus core's interface zt_k08 calls, for a build
 * against the distribution's headers, which leave the core's header out.
 * It follows the 6.1 core: the driver record is read by pmbus_do_probe, so
 * its layout is that kernel's.
 */
#ifndef ZT_PMBUS_H
#define ZT_PMBUS_H

#include <linux/bits.h>
#include <linux/i2c.h>
#include <linux/sysfs.h>

/* The byte read here carries the encoding mode in its top three bits and a parameter in the low
   five. In linear mode the parameter is a signed exponent: 0x17 masks to mode 0x00 and parameter
   23, which as five-bit two's complement is -9, so output voltage words count in steps of 2^-9 V. */
#define PMBUS_VOUT_MODE		0x20
#define PMBUS_VOUT_COMMAND	0x21

#define PB_VOUT_MODE_MODE_MASK	0xe0
#define PB_VOUT_MODE_PARAM_MASK	0x1f
#define PB_VOUT_MODE_LINEAR	0x00
#define PB_VOUT_MODE_VID	0x20
#define PB_VOUT_MODE_DIRECT	0x40

/* These values index format, m, b and R below, and PSC_NUM_CLASSES (8) sizes them, so a new or
   moved class shifts the record the core reads. */
enum pmbus_sensor_classes {
	PSC_VOLTAGE_IN = 0,
	PSC_VOLTAGE_OUT,
	PSC_CURRENT_IN,
	PSC_CURRENT_OUT,
	PSC_POWER,
	PSC_TEMPERATURE,
	PSC_FAN,
	PSC_PWM,
	PSC_NUM_CLASSES
};

#define PMBUS_PAGES	32
#define PMBUS_PHASES	16

/* Flags are ORed into func for each page; VOUT with STATUS_VOUT gives 0x1004. The gaps in the bit
   numbers must stay, since the core tests fixed positions. */
#define PMBUS_HAVE_VIN		BIT(0)
#define PMBUS_HAVE_VOUT		BIT(2)
#define PMBUS_HAVE_IIN		BIT(3)
#define PMBUS_HAVE_IOUT		BIT(4)
#define PMBUS_HAVE_PIN		BIT(5)
#define PMBUS_HAVE_POUT		BIT(6)
#define PMBUS_HAVE_TEMP		BIT(9)
#define PMBUS_HAVE_STATUS_VOUT	BIT(12)
#define PMBUS_HAVE_STATUS_IOUT	BIT(13)
#define PMBUS_HAVE_STATUS_INPUT	BIT(14)
#define PMBUS_HAVE_STATUS_TEMP	BIT(15)

enum pmbus_data_format { linear = 0, ieee754, direct, vid };
enum vrm_version { vr11 = 0, vr12, vr13, imvp9, amd625mv };

struct regulator_desc;

/* The core keeps the pointer given to pmbus_do_probe, so the record must outlive the probe call.
   Zeroed fields mean linear format and vr11. */
struct pmbus_driver_info {
	int pages;
	u8 phases[PMBUS_PAGES];
	enum pmbus_data_format format[PSC_NUM_CLASSES];
	enum vrm_version vrm_version[PMBUS_PAGES];
	/* direct-format coefficients per class */
	int m[PSC_NUM_CLASSES];
	int b[PSC_NUM_CLASSES];
	/* R is a decimal exponent: value = (raw * 10^-R - b) / m. With m=2, b=10, R=-1, raw 5 gives
	   (50 - 10) / 2 = 20. */
	int R[PSC_NUM_CLASSES];
	u32 func[PMBUS_PAGES];
	u32 pfunc[PMBUS_PHASES];
	int (*read_byte_data)(struct i2c_client *client, int page, int reg);
	/* A hook returning -ENODATA hands the access back to the core's standard path; other negative
	   values are errors. */
	int (*read_word_data)(struct i2c_client *client, int page, int phase,
			      int reg);
	int (*write_byte_data)(struct i2c_client *client, int page, int reg,
			       u8 byte);
	int (*write_word_data)(struct i2c_client *client, int page, int reg,
			       u16 word);
	int (*write_byte)(struct i2c_client *client, int page, u8 value);
	int (*identify)(struct i2c_client *client,
			struct pmbus_driver_info *info);
	int num_regulators;
	const struct regulator_desc *reg_desc;
	const struct attribute_group **groups;
};

int pmbus_read_word_data(struct i2c_client *client, int page, int phase,
			 u8 reg);
int pmbus_write_word_data(struct i2c_client *client, int page, u8 reg,
			  u16 word);
int pmbus_read_byte_data(struct i2c_client *client, int page, u8 reg);
void pmbus_clear_faults(struct i2c_client *client);
int pmbus_do_probe(struct i2c_client *client, struct pmbus_driver_info *info);

#endif /* ZT_PMBUS_H */
