// SPDX-License-Identifier: GPL-2.0
/*
 * tvk01: FPGA, port CPLDs and CPU CPLD of the Trevak KP3250-32D.
 *
 * Transceiver presence, reset, transmit-disable and loss bits and the
 * interrupt registers are attribute rows on the frame; every access but the
 * version read is tried ten times, 60 ms apart.  Other modules reach a CPLD
 * by its I2C address through the exported read and write, which take the
 * device's update_lock like the sysfs files do, so an export write never
 * lands between a store's read and its write.
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>

#include "cpld_clients.h"
#include "cpld_frame.h"
#include "tvk01.h"

// Binding a chip uses its id to pick a descriptor, from which the frame's cpld_probe takes the
// sysfs rows, port list, setup steps and retry counts. The probe then adds a raw write file,
// except on the CPU CPLD, and puts the client on tvk01_clients. The exported functions look a
// client up on that list by address and go through the same cpld_i2c_read and cpld_i2c_write on
// its driver data. The client therefore joins the list last, once that data is in place, and
// remove takes it off again.
#define TVK01_TRIES 10
#define TVK01_RETRY_MS 60

// Each value is both the driver_data of an id entry and the index into tvk01_descs, so a new chip
// needs an entry in both tables.
enum cpld_type { fpga, cpld2, cpld3, cpld_cpu };

static CPLD_CLIENTS(tvk01_clients);

// once keeps this read out of the retry loop, where ten tries leave nine gaps of 60 ms, about 540
// ms, before an error is reported.
#define TVK01_VERSION							\
	{ .name = "version", .mode = 0444, .once = true, .reg = 0x01,	\
	  .mask = 0xff, .fmt = "0x%x\n" }
#define TVK01_INTR(_name, _reg)						\
	CPLD_FIELD_RO(_name, _reg, 0, 0xff, "0x%x\n")
/* present and in-reset lines are active low */
#define TVK01_PRESENT							\
	{ .name = "module_present_%u", .mode = 0444, .per_port = true,	\
	  .per_reg = 8, .reg = 0x12, .mask = 1, .invert = true,		\
	  .fmt = "%d\n" }
// Eight ports share a register, so the sixteen ports of a CPLD take 0x14 and 0x15 here, next to
// 0x12 and 0x13 for presence. Through invert a register bit of 0 is shown as 1.
#define TVK01_RESET							\
	{ .name = "module_reset_%u", .mode = 0644, .per_port = true,	\
	  .per_reg = 8, .reg = 0x14, .mask = 1, .invert = true,		\
	  .fmt = "%d\r\n", .store = CPLD_STORE_FIELD, .truth = true,	\
	  .base = 10, .max = 1 }
// For ports 33 and 34, whose bits sit at fixed places outside the eight-per-register layout of the
// other ports.
#define TVK01_BIT_RO(_name, _reg, _bit, _inv)				\
	{ .name = (_name), .mode = 0444, .reg = (_reg), .shift = (_bit), \
	  .mask = 1, .invert = (_inv), .fmt = "%d\n" }
// Both ports have their bit in register 0x21, so the store must be a field update: writing the
// whole byte for one port would also change the other.
#define TVK01_TXDIS(_name, _bit)					\
	{ .name = (_name), .mode = 0644, .reg = 0x21, .shift = (_bit),	\
	  .mask = 1, .fmt = "%d\n", .store = CPLD_STORE_FIELD,		\
	  .truth = true, .base = 10, .max = 1 }

// Used for the FPGA and the CPU CPLD, which have no ports. The empty row ends the table.
static const struct cpld_attr tvk01_version_rows[] = {
	TVK01_VERSION,
	{}
};

static const struct cpld_attr tvk01_cpld2_rows[] = {
	TVK01_VERSION,
	TVK01_PRESENT,
	TVK01_RESET,
	TVK01_INTR("cpld_intr_1", 0x10),
	TVK01_INTR("cpld_intr_2", 0x11),
	{}
};

/*
 * No transmit-fault register is known: the fault files show the loss
 * bits, as the board's software has always read them.
 */
static const struct cpld_attr tvk01_cpld3_rows[] = {
	TVK01_VERSION,
	TVK01_PRESENT,
	TVK01_BIT_RO("module_present_33", 0x20, 0, true),
	TVK01_BIT_RO("module_present_34", 0x20, 1, true),
	TVK01_TXDIS("module_tx_disable_33", 0),
	TVK01_TXDIS("module_tx_disable_34", 1),
	TVK01_BIT_RO("module_rx_los_33", 0x26, 0, false),
	TVK01_BIT_RO("module_rx_los_34", 0x26, 1, false),
	TVK01_BIT_RO("module_tx_fault_33", 0x26, 0, false),
	TVK01_BIT_RO("module_tx_fault_34", 0x26, 1, false),
	TVK01_RESET,
	TVK01_INTR("cpld_intr_3", 0x10),
	TVK01_INTR("cpld_intr_4", 0x11),
	{}
};

static const struct cpld_attr *const tvk01_version_tables[] = {
	tvk01_version_rows, NULL
};
static const struct cpld_attr *const tvk01_cpld2_tables[] = {
	tvk01_cpld2_rows, NULL
};
static const struct cpld_attr *const tvk01_cpld3_tables[] = {
	tvk01_cpld3_rows, NULL
};

// A port's place in this list, not its number, gives its register and bit, which is why both port
// CPLDs can use the same rows. Port 28 is entry 11 of the cpld3 list: 11 / 8 = 1 and 11 % 8 = 3,
// so its presence is bit 3 of 0x13.
static const u8 tvk01_cpld2_ports[] = {
	1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16
};
static const u8 tvk01_cpld3_ports[] = {
	17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
};

// The cpld3 descriptor uses these steps too, so a change here reaches both port CPLDs.
static const struct cpld_step tvk01_cpld2_steps[] = {
	{ .kind = CPLD_STEP_FILL, .reg = 0x09, .val = 0, .n = 1 },
	{}
};

// Common part of the four descriptors. The private size is that of the plain cpld_data, as this
// driver keeps no state of its own per chip.
#define TVK01_DESC(_tables)						\
	.tables = (_tables), .priv_size = sizeof(struct cpld_data),	\
	.read_msg = "reg(0x%x) err %d\n", .write_msg = "reg(0x%x) err %d\n", \
	.i2c_func = I2C_FUNC_SMBUS_BYTE_DATA, .tries = TVK01_TRIES,	\
	.retry_ms = TVK01_RETRY_MS

static const struct cpld_desc tvk01_descs[] = {
	[fpga] = { TVK01_DESC(tvk01_version_tables),
		   .alloc_msg = "Can't allocate memory\n" },
	[cpld2] = { TVK01_DESC(tvk01_cpld2_tables),
		    .ports = tvk01_cpld2_ports,
		    .nports = ARRAY_SIZE(tvk01_cpld2_ports),
		    .steps = tvk01_cpld2_steps },
	[cpld3] = { TVK01_DESC(tvk01_cpld3_tables),
		    .ports = tvk01_cpld3_ports,
		    .nports = ARRAY_SIZE(tvk01_cpld3_ports),
		    .steps = tvk01_cpld2_steps },
	[cpld_cpu] = { TVK01_DESC(tvk01_version_tables) },
};

/* "0x<reg> 0x<value>", both below 256: one retried write */
static ssize_t access(struct device *dev, struct device_attribute *da,
		      const char *buf, size_t count)
{
	struct cpld_data *data = dev_get_drvdata(dev);
	unsigned int reg, val;
	int ret;

	// The count is tested first, so reg and val are not looked at unless both were parsed. The 0x
	// prefixes are part of the format: "14 fe" is refused with -EINVAL.
	if (sscanf(buf, "0x%x 0x%x", &reg, &val) != 2 || reg > 0xff ||
	    val > 0xff)
		return -EINVAL;
	// The whole byte is replaced without reading the old one, so the caller has to supply all
	// eight bits. "0x14 0xfe" on cpld2 clears bit 0 and sets the other seven, which puts port 1
	// alone into reset.
	ret = cpld_i2c_write(data, reg, val);
	return ret < 0 ? ret : count;
}

static DEVICE_ATTR(access, 0200, NULL, access);

static struct attribute *tvk01_access_attrs[] = {
	&dev_attr_access.attr,
	NULL
};

static const struct attribute_group tvk01_access_group = {
	.attrs = tvk01_access_attrs,
};

static const struct i2c_device_id kp3250_32d_cpld_id[] = {
	{ "kp3250_32d_fpga", fpga },
	{ "kp3250_32d_cpld2", cpld2 },
	{ "kp3250_32d_cpld3", cpld3 },
	{ "kp3250_32d_cpld_cpu", cpld_cpu },
	{}
};
MODULE_DEVICE_TABLE(i2c, kp3250_32d_cpld_id);

static int kp3250_32d_cpld_probe(struct i2c_client *client)
{
	const struct i2c_device_id *id = i2c_client_get_device_id(client);
	int ret;

	if (!i2c_check_functionality(client->adapter,
				     I2C_FUNC_SMBUS_BYTE_DATA))
		return -ENODEV;
	// This must come before the access group, whose store takes the cpld_data from the driver
	// data.
	ret = cpld_probe(client, &tvk01_descs[id->driver_data]);
	if (ret)
		return ret;
	if (id->driver_data != cpld_cpu) {
		ret = devm_device_add_group(&client->dev, &tvk01_access_group);
		if (ret)
			return ret;
	}

	// A failure here does not fail the probe: the sysfs files keep working, but the exported
	// functions cannot find this chip and answer as if none were bound at its address.
	if (cpld_clients_add(&tvk01_clients, client, true))
		dev_dbg(&client->dev, "Can't allocate cpld_client_node (0x%x)\n",
			client->addr);
	return 0;
}

static void kp3250_32d_cpld_remove(struct i2c_client *client)
{
	cpld_clients_del(&tvk01_clients, client);
}

// Callback for the list lookup; the client it gets has been through the probe, so its driver data
// is the cpld_data.
static int tvk01_read(const struct i2c_client *client, u8 reg)
{
	return cpld_i2c_read(i2c_get_clientdata(client), reg);
}

static int tvk01_write(const struct i2c_client *client, u8 reg, u8 val)
{
	return cpld_i2c_write(i2c_get_clientdata(client), reg, val);
}

// The transfer takes a mutex and may be retried for over half a second, so callers must be able to
// sleep.
int kp3250_32d_cpld_read(u16 cpld_addr, u8 reg)
{
	return cpld_clients_read(&tvk01_clients, cpld_clients_at, cpld_addr,
				 tvk01_read, reg);
}
EXPORT_SYMBOL(kp3250_32d_cpld_read);

int kp3250_32d_cpld_write(u16 cpld_addr, u8 reg, u8 value)
{
	return cpld_clients_write(&tvk01_clients, cpld_clients_at, cpld_addr,
				  tvk01_write, reg, value);
}
EXPORT_SYMBOL(kp3250_32d_cpld_write);

static struct i2c_driver kp3250_32d_cpld_driver = {
	.driver = {
		.name = "kp3250_32d_cpld",
	},
	.probe_new = kp3250_32d_cpld_probe,
	.remove = kp3250_32d_cpld_remove,
	.id_table = kp3250_32d_cpld_id,
};

module_cpld_i2c_driver_descs(kp3250_32d_cpld_driver, tvk01_descs);

MODULE_DESCRIPTION("Trevak KP3250-32D FPGA and CPLD driver");
MODULE_LICENSE("GPL");
