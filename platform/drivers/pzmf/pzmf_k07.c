// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_k07: I2C client driver "i2c_fpga" for FPGAs reached as I2C devices.
 * It keeps its bound clients in a list and exports byte access by I2C
 * address (the first client bound at an address serves it), and shows the
 * register the core's FPGA attributes selected as "regval".
 */
#include <linux/i2c.h>
#include <linux/module.h>

#include "cpld_clients.h"
#include "pzmf_core.h"

/* the bound clients; the lock also covers every access by address */
static CPLD_CLIENTS(fpgai2c_clients);

int board_i2c_fpga_read(unsigned short i2c_addr, u8 reg)
{
	return cpld_clients_read(&fpgai2c_clients, cpld_clients_at, i2c_addr,
				 i2c_smbus_read_byte_data, reg);
}
EXPORT_SYMBOL(board_i2c_fpga_read);

int board_i2c_fpga_write(unsigned short i2c_addr, u8 reg, u8 value)
{
	return cpld_clients_write(&fpgai2c_clients, cpld_clients_at, i2c_addr,
				  i2c_smbus_write_byte_data, reg, value);
}
EXPORT_SYMBOL(board_i2c_fpga_write);

static ssize_t regval_show(struct device *dev, struct device_attribute *da,
			   char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	ssize_t ret;
	u32 reg;

	mutex_lock(&pzmf_fpgai2c_data.fpga_lock);
	reg = pzmf_fpgai2c_data.reg_addr;
	if (!reg) {
		ret = sysfs_emit(buf, "xx\n");
	} else {
		int v = board_i2c_fpga_read(client->addr, reg & 0xff);

		/* a failed read is no register value */
		if (v < 0)
			ret = v == -1 ? -ENODEV : v;
		else
			ret = sysfs_emit(buf, "0x%2.2x\n", v);
	}
	mutex_unlock(&pzmf_fpgai2c_data.fpga_lock);
	return ret;
}
static DEVICE_ATTR_RO(regval);

static struct attribute *fpgai2c_attrs[] = {
	&dev_attr_regval.attr,
	NULL,
};

static const struct attribute_group fpgai2c_group = {
	.attrs = fpgai2c_attrs,
};

static int fpgai2c_probe(struct i2c_client *client)
{
	int ret;

	if (!i2c_check_functionality(client->adapter,
				     I2C_FUNC_SMBUS_READ_BYTE_DATA |
				     I2C_FUNC_SMBUS_WRITE_BYTE_DATA)) {
		dev_dbg(&client->dev, "i2c_check_functionality failed (0x%x)\n",
			client->addr);
		return -EIO;
	}
	ret = sysfs_create_group(&client->dev.kobj, &fpgai2c_group);
	if (ret)
		return ret;
	dev_dbg(&client->dev, "chip found\n");
	if (cpld_clients_add(&fpgai2c_clients, client, false))
		dev_dbg(&client->dev, "Can't allocate fpgai2c_client_node (0x%x)\n",
			client->addr);
	return 0;
}

static void fpgai2c_remove(struct i2c_client *client)
{
	sysfs_remove_group(&client->dev.kobj, &fpgai2c_group);
	cpld_clients_del(&fpgai2c_clients, client);
}

static const struct i2c_device_id fpgai2c_id[] = {
	{ "i2c_fpga", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, fpgai2c_id);

static struct i2c_driver fpgai2c_driver = {
	.class = I2C_CLASS_HWMON,
	.driver = {
		.name = "i2c_fpga",
	},
	.probe_new = fpgai2c_probe,
	.remove = fpgai2c_remove,
	.id_table = fpgai2c_id,
};

module_i2c_driver(fpgai2c_driver);

MODULE_DESCRIPTION("PZMF FPGA-over-I2C client");
MODULE_LICENSE("GPL");
