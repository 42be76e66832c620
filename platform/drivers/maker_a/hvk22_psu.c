// SPDX-License-Identifier: GPL-2.0
/*
 * hvk22: power supplies of maker F (Varnu) on the Q4-64D board.  Each show
 * refreshes only the register it needs, at most once a jiffy per register,
 * and prints thousandths of the unit; model and serial texts are read as
 * SMBus blocks.
 */
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>

#include "hwmon_client.h"

// Publishes the readings of a PMBus power supply as read-only sysfs attributes. Each attribute
// carries an enum index; its show function turns that into a register and calls the shared hwmon
// client code, which reads and scales the value. Registers used that way are declared in psu_regs
// and reach the shared code through psu_desc at probe. The model and serial texts bypass that path
// and are read from the device on each access.
#define PSU_VOUT_MODE 0x20
#define PSU_FAN_STATUS 0x81
#define PSU_READ_VOUT 0x8b
#define PSU_MFR_MODEL_REG 0x9a
#define PSU_MFR_SERIAL_REG 0x9e

// Used both as the index of a sensor attribute and as the position in psu_linear. Designated
// initializers tie the two together, so the order itself carries no meaning.
enum psu_sysfs_attributes {
	PSU_V_IN,
	PSU_V_OUT,
	PSU_I_IN,
	PSU_I_OUT,
	PSU_P_IN,
	PSU_P_OUT,
	PSU_TEMP1_INPUT,
	PSU_TEMP2_INPUT,
	PSU_TEMP3_INPUT,
	PSU_FAN1_FAULT,
	PSU_FAN1_DUTY_CYCLE,
	PSU_FAN1_SPEED,
	PSU_MFR_MODEL,
	PSU_MFR_SERIAL,
};

/* Register and multiplier of each linear11 attribute. */
static const struct {
	u8 reg;
	// A multiplier of 1000 gives thousandths, while fan speed uses 1 and stays in whole RPM. In
	// linear11 the top five bits are a signed exponent and the rest a signed mantissa: 0xf030 is
	// 48 * 2^-2 = 12, printed as 12000 with a multiplier of 1000.
	s64 mult;
} psu_linear[] = {
	[PSU_V_IN] = { 0x88, 1000 },
	[PSU_I_IN] = { 0x89, 1000 },
	[PSU_I_OUT] = { 0x8c, 1000 },
	[PSU_P_IN] = { 0x97, 1000 },
	[PSU_P_OUT] = { 0x96, 1000 },
	[PSU_TEMP1_INPUT] = { 0x8d, 1000 },
	[PSU_TEMP2_INPUT] = { 0x8e, 1000 },
	[PSU_TEMP3_INPUT] = { 0x8f, 1000 },
	[PSU_FAN1_SPEED] = { 0x90, 1 },
};

// Holds each register that the show functions pass to the shared code, with its access width. An
// attribute on a new register needs a row here as well.
static const struct hwc_reg psu_regs[] = {
	{ .reg = PSU_VOUT_MODE, .kind = HWC_BYTE },
	{ .reg = PSU_FAN_STATUS, .kind = HWC_BYTE },
	{ .reg = 0x88, .kind = HWC_WORD }, { .reg = PSU_READ_VOUT, .kind = HWC_WORD },
	{ .reg = 0x89, .kind = HWC_WORD }, { .reg = 0x8c, .kind = HWC_WORD },
	{ .reg = 0x96, .kind = HWC_WORD }, { .reg = 0x97, .kind = HWC_WORD },
	{ .reg = 0x8d, .kind = HWC_WORD }, { .reg = 0x8e, .kind = HWC_WORD },
	{ .reg = 0x8f, .kind = HWC_WORD }, { .reg = 0x90, .kind = HWC_WORD },
};

static ssize_t for_linear(struct device *dev, struct device_attribute *da,
			  char *buf)
{
	// Valid just for indexes with a row in psu_linear. The gaps, such as PSU_V_OUT, are
	// zero-filled and would select register 0 with multiplier 0.
	int index = to_sensor_dev_attr(da)->index;

	return hwc_client_show_linear(dev, psu_linear[index].reg,
				      psu_linear[index].mult, buf);
}

/* the supply wants a pause between the mode and the reading */
static ssize_t for_vout_data(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	// Output voltage is not linear11: the word is a bare mantissa whose exponent sits in the mode
	// register, so two registers are needed. In linear mode, mode 0x17 means 2^-9, and a reading
	// of 0x1800 is 6144 / 512 = 12 V.
	return hwc_client_show_vout(dev, PSU_VOUT_MODE, PSU_READ_VOUT, 30000,
				    buf);
}

static ssize_t for_fan_fault(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	// Bit 7 of this status byte is the fault flag of fan 1; 0x80 has it set, 0x40 does not.
	return hwc_client_show_bit7(dev, PSU_FAN_STATUS, buf);
}

static ssize_t for_text(struct device *dev, struct device_attribute *da,
			char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	bool model = to_sensor_dev_attr(da)->index == PSU_MFR_MODEL;
	u8 reg = model ? PSU_MFR_MODEL_REG : PSU_MFR_SERIAL_REG;
	// One byte more than the largest SMBus block leaves room for the terminator.
	char text[I2C_SMBUS_BLOCK_MAX + 1] = { 0 };
	int ret;

	ret = i2c_smbus_read_block_data(client, reg, text);
	if (ret < 0) {
		dev_info(&client->dev, "reg %d, err %d\n", reg, ret);
		// A failed read shows up as an empty line, not as an error returned to the reader.
		text[0] = '\0';
	} else {
		// The block arrives without a terminator, so one is placed at the received length, capped
		// at 16 characters for the model and 20 for the serial number. A 25-byte serial block is
		// cut to its first 20.
		text[min(ret, model ? 16 : 20)] = '\0';
	}
	return sprintf(buf, "%s\n", text);
}

// The last argument becomes the index that the show function reads back. Show function and index
// must agree, since for_linear does not check for a missing row.
static SENSOR_DEVICE_ATTR(psu_v_in, 0444, for_linear, NULL, PSU_V_IN);
static SENSOR_DEVICE_ATTR(psu_v_out, 0444, for_vout_data, NULL, PSU_V_OUT);
static SENSOR_DEVICE_ATTR(psu_i_in, 0444, for_linear, NULL, PSU_I_IN);
static SENSOR_DEVICE_ATTR(psu_i_out, 0444, for_linear, NULL, PSU_I_OUT);
static SENSOR_DEVICE_ATTR(psu_p_in, 0444, for_linear, NULL, PSU_P_IN);
static SENSOR_DEVICE_ATTR(psu_p_out, 0444, for_linear, NULL, PSU_P_OUT);
static SENSOR_DEVICE_ATTR(psu_temp1_input, 0444, for_linear, NULL,
			  PSU_TEMP1_INPUT);
static SENSOR_DEVICE_ATTR(psu_temp2_input, 0444, for_linear, NULL,
			  PSU_TEMP2_INPUT);
static SENSOR_DEVICE_ATTR(psu_temp3_input, 0444, for_linear, NULL,
			  PSU_TEMP3_INPUT);
static SENSOR_DEVICE_ATTR(psu_fan1_fault, 0444, for_fan_fault, NULL,
			  PSU_FAN1_FAULT);
static SENSOR_DEVICE_ATTR(psu_fan1_speed_rpm, 0444, for_linear, NULL,
			  PSU_FAN1_SPEED);
static SENSOR_DEVICE_ATTR(psu_mfr_model, 0444, for_text, NULL, PSU_MFR_MODEL);
static SENSOR_DEVICE_ATTR(psu_mfr_serial, 0444, for_text, NULL,
			  PSU_MFR_SERIAL);

static struct attribute *psu_attributes[] = {
	&sensor_dev_attr_psu_v_in.dev_attr.attr,
	&sensor_dev_attr_psu_v_out.dev_attr.attr,
	&sensor_dev_attr_psu_i_in.dev_attr.attr,
	&sensor_dev_attr_psu_i_out.dev_attr.attr,
	&sensor_dev_attr_psu_p_in.dev_attr.attr,
	&sensor_dev_attr_psu_p_out.dev_attr.attr,
	&sensor_dev_attr_psu_temp1_input.dev_attr.attr,
	&sensor_dev_attr_psu_temp2_input.dev_attr.attr,
	&sensor_dev_attr_psu_temp3_input.dev_attr.attr,
	&sensor_dev_attr_psu_fan1_fault.dev_attr.attr,
	&sensor_dev_attr_psu_fan1_speed_rpm.dev_attr.attr,
	&sensor_dev_attr_psu_mfr_model.dev_attr.attr,
	&sensor_dev_attr_psu_mfr_serial.dev_attr.attr,
	NULL
};

static const struct attribute_group psu_group = {
	.attrs = psu_attributes,
};

// Block transfers are among the required adapter functions because for_text depends on them; the
// other registers need byte and word reads only.
static const struct hwc_client_desc psu_desc = {
	.name = "hvk22",
	.func = I2C_FUNC_SMBUS_BYTE_DATA |
		I2C_FUNC_SMBUS_WORD_DATA | I2C_FUNC_SMBUS_BLOCK_DATA,
	.func_fail = "i2c_check_functionality failed!!!\n",
	.regs = psu_regs,
	.nregs = ARRAY_SIZE(psu_regs),
	.group = &psu_group,
	.kind = "psu",
	.refresh_one = true,
};

static int psu_probe(struct i2c_client *client)
{
	return hwc_client_probe(client, &psu_desc);
}

static const struct i2c_device_id psu_id[] = {
	{ "hvk22", 0 },
	{ "hvk22", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, psu_id);

static const unsigned short normal_i2c[] = { 0x58, 0x59, I2C_CLIENT_END };

module_hwc_i2c_driver(psu_driver, "hvk22", psu_probe, hwc_client_remove,
		      psu_id, normal_i2c);

MODULE_DESCRIPTION("VARNU PSU Driver");
MODULE_VERSION("0.0.2");
MODULE_LICENSE("GPL");
