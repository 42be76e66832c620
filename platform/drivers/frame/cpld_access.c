// SPDX-License-Identifier: GPL-2.0
/*
 * Register-access back-ends of the attribute frame: SMBus, I/O ports, MMIO
 * and a register device named by path.  Every entry is called with the
 * device's update_lock held and refuses an address outside its window with
 * -EINVAL before touching anything.
 */
#include <linux/i2c.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/regmap.h>

#include <asm/unaligned.h>

#include "cpld_frame.h"

static bool cpld_in_window(const struct cpld_bus *bus, u32 addr,
			   unsigned int width)
{
	if (width != 1 && width != 2 && width != 4)
		return false;
	return addr < bus->size && width <= bus->size - addr;
}

/*
 * SMBus: the register number is the command byte.  Bytes go as byte data,
 * 16-bit registers as word data, 32-bit ones as a four-byte I2C block, low
 * byte first.
 */
static int cpld_smbus_read(struct cpld_data *data, u32 addr,
			   unsigned int width, u32 *val)
{
	struct i2c_client *client = data->bus.client;
	u8 buf[4];
	int ret;

	if (!cpld_in_window(&data->bus, addr, width))
		return -EINVAL;
	if (!client)		/* gone with its bus */
		return -ENODEV;
	switch (width) {
	case 1:
		ret = i2c_smbus_read_byte_data(client, addr);
		break;
	case 2:
		ret = i2c_smbus_read_word_data(client, addr);
		break;
	default:
		ret = i2c_smbus_read_i2c_block_data(client, addr, 4, buf);
		if (ret >= 0 && ret != 4)
			ret = -EIO;
		if (ret >= 0) {
			*val = get_unaligned_le32(buf);
			return 0;
		}
		return ret;
	}
	if (ret < 0)
		return ret;
	*val = ret;
	return 0;
}

static int cpld_smbus_write(struct cpld_data *data, u32 addr,
			    unsigned int width, u32 val)
{
	struct i2c_client *client = data->bus.client;
	u8 buf[4];
	int ret;

	if (!cpld_in_window(&data->bus, addr, width))
		return -EINVAL;
	if (!client)
		return -ENODEV;
	switch (width) {
	case 1:
		ret = i2c_smbus_write_byte_data(client, addr, val);
		break;
	case 2:
		ret = i2c_smbus_write_word_data(client, addr, val);
		break;
	default:
		put_unaligned_le32(val, buf);
		ret = i2c_smbus_write_i2c_block_data(client, addr, 4, buf);
		break;
	}
	return ret < 0 ? ret : 0;
}

const struct cpld_access cpld_access_smbus = {
	.name = "smbus",
	.read = cpld_smbus_read,
	.write = cpld_smbus_write,
};

/*
 * I/O ports and MMIO: addr is the offset in the window that starts at
 * bus->port or is mapped at bus->mmio.  MMIO registers are little-endian
 * unless the window says big-endian.  A window behind a register map is
 * reached through the map (see cpld_bus_init).
 */
static u32 cpld_hw_read(const struct cpld_bus *bus, u32 addr,
			unsigned int width)
{
	unsigned long port = bus->port + addr;
	void __iomem *p = bus->mmio + addr;
	bool io = bus->ops == &cpld_access_ioport;

	if (width == 1)
		return io ? inb(port) : ioread8(p);
	if (width == 2)
		return io ? inw(port) : bus->big_endian ? ioread16be(p) :
							  ioread16(p);
	return io ? inl(port) : bus->big_endian ? ioread32be(p) : ioread32(p);
}

static void cpld_hw_write(const struct cpld_bus *bus, u32 addr,
			  unsigned int width, u32 val)
{
	unsigned long port = bus->port + addr;
	void __iomem *p = bus->mmio + addr;
	bool io = bus->ops == &cpld_access_ioport;

	if (width == 1 && io)
		outb(val, port);
	else if (width == 1)
		iowrite8(val, p);
	else if (width == 2 && io)
		outw(val, port);
	else if (width == 2 && bus->big_endian)
		iowrite16be(val, p);
	else if (width == 2)
		iowrite16(val, p);
	else if (io)
		outl(val, port);
	else if (bus->big_endian)
		iowrite32be(val, p);
	else
		iowrite32(val, p);
}

/*
 * A window behind a register map: the bytes of the access in bus order,
 * low byte first unless the window is big-endian.
 */
static int cpld_map_read(const struct cpld_bus *bus, u32 addr,
			 unsigned int width, u32 *val)
{
	u8 b[4];
	int ret = regmap_raw_read(bus->map, addr, b, width);

	if (ret)
		return ret;
	if (width == 1)
		*val = b[0];
	else if (width == 2)
		*val = bus->big_endian ? get_unaligned_be16(b) :
					 get_unaligned_le16(b);
	else
		*val = bus->big_endian ? get_unaligned_be32(b) :
					 get_unaligned_le32(b);
	return 0;
}

static int cpld_map_write(const struct cpld_bus *bus, u32 addr,
			  unsigned int width, u32 val)
{
	u8 b[4];

	if (width == 1)
		b[0] = val;
	else if (width == 2 && bus->big_endian)
		put_unaligned_be16(val, b);
	else if (width == 2)
		put_unaligned_le16(val, b);
	else if (bus->big_endian)
		put_unaligned_be32(val, b);
	else
		put_unaligned_le32(val, b);
	return regmap_raw_write(bus->map, addr, b, width);
}

int cpld_window_read(struct cpld_data *data, u32 addr, unsigned int width,
		     u32 *val)
{
	struct cpld_bus *bus = &data->bus;

	if (!cpld_in_window(bus, addr, width))
		return -EINVAL;
	if (bus->map)
		return cpld_map_read(bus, addr, width, val);
	*val = cpld_hw_read(bus, addr, width);
	return 0;
}

int cpld_window_write(struct cpld_data *data, u32 addr, unsigned int width,
		      u32 val)
{
	struct cpld_bus *bus = &data->bus;

	if (!cpld_in_window(bus, addr, width))
		return -EINVAL;
	if (bus->map)
		return cpld_map_write(bus, addr, width, val);
	cpld_hw_write(bus, addr, width, val);
	return 0;
}

const struct cpld_access cpld_access_ioport = {
	.name = "ioport",
	.read = cpld_window_read,
	.write = cpld_window_write,
};

const struct cpld_access cpld_access_mmio = {
	.name = "mmio",
	.read = cpld_window_read,
	.write = cpld_window_write,
};

/*
 * Register device by path: the accessor moves @width bytes at @addr, low
 * byte first.  A window size of 0 leaves the bounds to the accessor.
 */
static int cpld_path_read(struct cpld_data *data, u32 addr,
			  unsigned int width, u32 *val)
{
	struct cpld_bus *bus = &data->bus;
	u8 buf[4] = { 0 };
	int ret;

	if (bus->size && !cpld_in_window(bus, addr, width))
		return -EINVAL;
	ret = bus->path_read(bus->path, addr, buf, width);
	if (ret < 0)
		return ret;
	*val = get_unaligned_le32(buf);
	return 0;
}

static int cpld_path_write(struct cpld_data *data, u32 addr,
			   unsigned int width, u32 val)
{
	struct cpld_bus *bus = &data->bus;
	u8 buf[4];
	int ret;

	if (bus->size && !cpld_in_window(bus, addr, width))
		return -EINVAL;
	put_unaligned_le32(val, buf);
	ret = bus->path_write(bus->path, addr, buf, width);
	return ret < 0 ? ret : 0;
}

const struct cpld_access cpld_access_path = {
	.name = "path",
	.read = cpld_path_read,
	.write = cpld_path_write,
};
