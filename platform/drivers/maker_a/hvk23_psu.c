// SPDX-License-Identifier: GPL-2.0
/*
 * hvk23: PMBus power supply of the y8c chassis card.  Telemetry is read
 * into a cache refreshed at most once a jiffy and shown in hwmon units;
 * user space sets the supply fan's duty cycle.
 */
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>

#include "hwmon_client.h"

// Ties the supply's PMBus registers to sysfs attributes through the shared hwc client code. Probe
// hands over y8c_psu_desc, which carries the register list to cache and the attribute group to
// publish. Most reads go through a show function that picks a register and scale and leaves
// fetching and conversion to the hwc helpers, while psu_status reads the device directly. The one
// writable attribute sends a fan duty to the supply and then patches the cached word under the
// cache lock, so both agree.
#define PSU_FAN_COMMAND_1 0x3b

// Each value is both the index stored in a sensor attribute and the slot in y8c_linear, so a new
// linear11 reading needs an entry in both places.
enum y8c_psu_sysfs_attributes {
	PSU_V_IN,
	PSU_V_OUT,
	PSU_I_IN,
	PSU_I_OUT,
	PSU_P_IN,
	PSU_P_OUT,
	PSU_TEMP1_INPUT,
	PSU_FAN1_FAULT,
	PSU_FAN1_DUTY_CYCLE,
	PSU_FAN1_SPEED,
};

/* Register and multiplier of each linear11 attribute. */
static const struct {
	u8 reg;
	// Scales the decoded value to the unit shown: raw 0xd300 has exponent -6 and mantissa 768, so
	// 768 / 64 = 12 V, shown as 12000 with a multiplier of 1000. Zero marks a slot without a
	// linear11 register.
	s64 mult;
} y8c_linear[] = {
	[PSU_V_IN] = { 0x88, 1000 },
	[PSU_I_IN] = { 0x89, 1000 },
	[PSU_I_OUT] = { 0x8c, 1000 },
	[PSU_P_IN] = { 0x97, 1000000 },
	[PSU_P_OUT] = { 0x96, 1000000 },
	[PSU_TEMP1_INPUT] = { 0x8d, 1000 },
	[PSU_FAN1_DUTY_CYCLE] = { PSU_FAN_COMMAND_1, 1 },
	[PSU_FAN1_SPEED] = { 0x90, 1 },
};

/* Refresh order: the two bytes, then the ten words. */
static const struct hwc_reg y8c_psu_regs[] = {
	{ .reg = 0x20, .kind = HWC_BYTE }, { .reg = 0x81, .kind = HWC_BYTE },
	{ .reg = 0x88, .kind = HWC_WORD }, { .reg = 0x8b, .kind = HWC_WORD },
	{ .reg = 0x89, .kind = HWC_WORD }, { .reg = 0x8c, .kind = HWC_WORD },
	{ .reg = 0x96, .kind = HWC_WORD }, { .reg = 0x97, .kind = HWC_WORD },
	{ .reg = 0x8d, .kind = HWC_WORD }, { .reg = 0x8e, .kind = HWC_WORD },
	{ .reg = PSU_FAN_COMMAND_1, .kind = HWC_WORD },
	{ .reg = 0x90, .kind = HWC_WORD },
};

static ssize_t for_linear_data(struct device *dev,
			       struct device_attribute *da, char *buf)
{
	int index = to_sensor_dev_attr(da)->index;

	// PSU_V_OUT and PSU_FAN1_FAULT leave gaps in the table whose multiplier is zero; they print 0
	// here instead of reading register 0. A negative index turns into a huge unsigned number in
	// the comparison and is refused as well.
	if (index >= ARRAY_SIZE(y8c_linear) || !y8c_linear[index].mult)
		return sprintf(buf, "%d\n", 0);
	return hwc_client_show_linear(dev, y8c_linear[index].reg,
				      y8c_linear[index].mult, buf);
}

static ssize_t for_vout_data(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	// Output voltage is not linear11: the word at 0x8b is scaled by the exponent held in the mode
	// byte at 0x20, hence a separate helper and no y8c_linear entry.
	return hwc_client_show_vout(dev, 0x20, 0x8b, 0, buf);
}

static ssize_t for_fan_target(struct device *dev, struct device_attribute *da,
			      char *buf)
{
	// Despite the attribute name fan1_target, the value is bit 7 of status byte 0x81, the fan 1
	// fault flag in PMBus.
	return hwc_client_show_bit7(dev, 0x81, buf);
}

static ssize_t psu_status_show(struct device *dev, struct device_attribute *da,
			       char *buf)
{
	// Status word 0x79 is not in y8c_psu_regs, so each read of the attribute costs a bus transfer.
	int status = i2c_smbus_read_word_data(to_i2c_client(dev), 0x79);

	return sprintf(buf, "%d\n", status);
}

static ssize_t set_fan_duty_cycle_input(struct device *dev,
					struct device_attribute *da,
					const char *buf, size_t count)
{
	struct i2c_client *client = to_i2c_client(dev);
	struct hwc_client *data = i2c_get_clientdata(client);
	int i = hwc_find(&data->cache, PSU_FAN_COMMAND_1);
	long long duty;
	int ret;

	ret = kstrtoll(buf, 10, &duty);
	if (ret)
		return ret;
	// Within 0 to 100 the plain integer is already a valid linear11 word with exponent zero: 60 is
	// sent as 0x003c and decodes to 60 again.
	if (duty < 0 || duty > 100)
		return -EINVAL;

	// Bus write and cache update share one lock hold; otherwise two writers could leave the cache
	// with one duty and the supply with the other.
	mutex_lock(&data->cache.lock);
	/* The supply checks the duty write; every later transfer keeps PEC. */
	client->flags |= I2C_CLIENT_PEC;
	ret = i2c_smbus_write_word_data(client, PSU_FAN_COMMAND_1, duty);
	// A failed write leaves the old cached duty in place.
	if (!ret)
		data->regs[i].value = duty;
	mutex_unlock(&data->cache.lock);
	return ret ? ret : count;
}

static SENSOR_DEVICE_ATTR(in1_input, 0444, for_linear_data, NULL, PSU_V_IN);
static SENSOR_DEVICE_ATTR(in2_input, 0444, for_vout_data, NULL, PSU_V_OUT);
static SENSOR_DEVICE_ATTR(curr1_input, 0444, for_linear_data, NULL, PSU_I_IN);
static SENSOR_DEVICE_ATTR(curr2_input, 0444, for_linear_data, NULL,
			  PSU_I_OUT);
static SENSOR_DEVICE_ATTR(power1_input, 0444, for_linear_data, NULL,
			  PSU_P_IN);
static SENSOR_DEVICE_ATTR(power2_input, 0444, for_linear_data, NULL,
			  PSU_P_OUT);
static SENSOR_DEVICE_ATTR(temp1_input, 0444, for_linear_data, NULL,
			  PSU_TEMP1_INPUT);
static SENSOR_DEVICE_ATTR(fan1_target, 0444, for_fan_target, NULL,
			  PSU_FAN1_FAULT);
static SENSOR_DEVICE_ATTR(fan1_set_percentage, 0644, for_linear_data,
			  set_fan_duty_cycle_input, PSU_FAN1_DUTY_CYCLE);
static SENSOR_DEVICE_ATTR(fan1_input, 0444, for_linear_data, NULL,
			  PSU_FAN1_SPEED);
static SENSOR_DEVICE_ATTR(psu_status, 0444, psu_status_show, NULL, PSU_V_IN);

static struct attribute *y8c_psu_attributes[] = {
	&sensor_dev_attr_in1_input.dev_attr.attr,
	&sensor_dev_attr_in2_input.dev_attr.attr,
	&sensor_dev_attr_curr1_input.dev_attr.attr,
	&sensor_dev_attr_curr2_input.dev_attr.attr,
	&sensor_dev_attr_power1_input.dev_attr.attr,
	&sensor_dev_attr_power2_input.dev_attr.attr,
	&sensor_dev_attr_temp1_input.dev_attr.attr,
	&sensor_dev_attr_fan1_target.dev_attr.attr,
	&sensor_dev_attr_fan1_set_percentage.dev_attr.attr,
	&sensor_dev_attr_fan1_input.dev_attr.attr,
	&sensor_dev_attr_psu_status.dev_attr.attr,
	NULL
};

static const struct attribute_group y8c_psu_group = {
	.attrs = y8c_psu_attributes,
};

// Both byte and word transfers are required of the adapter because y8c_psu_regs mixes the two
// kinds.
static const struct hwc_client_desc y8c_psu_desc = {
	.name = "hvk23",
	.func = I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA,
	.func_fail = "i2c_check_functionality failed\n",
	/* a stop after each message; the supply may not acknowledge all */
	.flags = I2C_CLIENT_SCCB,
	.regs = y8c_psu_regs,
	.nregs = ARRAY_SIZE(y8c_psu_regs),
	.group = &y8c_psu_group,
};

static int y8c_psu_probe(struct i2c_client *client)
{
	return hwc_client_probe(client, &y8c_psu_desc);
}

static const struct i2c_device_id y8c_psu_id[] = {
	{ "hvk23", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, y8c_psu_id);

static const unsigned short normal_i2c[] = { 0x5b, I2C_CLIENT_END };

module_hwc_i2c_driver(y8c_psu_driver, "hvk23", y8c_psu_probe,
		      hwc_client_remove, y8c_psu_id, normal_i2c);

MODULE_DESCRIPTION("PSU Driver");
MODULE_LICENSE("GPL");
