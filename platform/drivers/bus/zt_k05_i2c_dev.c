// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k05: the registers of an I2C slave device as a character device and
 * the exported accessor pair.  Transfers go in pieces, as plain I2C
 * messages or, on an SMBus-only adapter, as I2C blocks of 32 bytes or
 * single bytes; 2- and 4-byte data words are byte-reversed on the device.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/string.h>

#include "zt_log.h"
#include "zt_regdev.h"
#include "zt_regdev_data.h"
#include "zt_regslave.h"

// Gives access to the registers of one I2C slave, whose bus number, address and geometry are set
// at probe and only read by transfers. Requests arrive at i2c_dev_xfer through the hook in
// zt_regdev_desc; it checks data width and alignment and hands the range to zt_regslave_rw with
// i2c_dev_transfer as callback. The callback moves one piece: it encodes the register address,
// takes a reference on the adapter, uses plain I2C messages or i2c_dev_smbus depending on what the
// adapter can do, and drops the reference.
ZT_LOG_SWITCHES(g_i2c_dev_debug, g_i2c_dev_error);

#define I2CD_TAG "I2C_DEV"
#define I2CD_ERR(fmt, ...) ZT_LOG(g_i2c_dev_error, KERN_ERR, I2CD_TAG, "ERR", \
				  "\r\n", fmt, ##__VA_ARGS__)

struct platform_i2c_dev_info {
	struct zt_regdev rd;	/* name and character device */
	u32 i2c_bus;
	u32 i2c_addr;
	struct zt_regslave_geo geo;
};

static struct platform_i2c_dev_info *to_info(struct zt_regdev *rd)
{
	// Works from the address of the embedded member, so rd must be the one inside a
	// platform_i2c_dev_info.
	return container_of(rd, struct platform_i2c_dev_info, rd);
}

/* The register address, most significant byte first. */
static int i2c_dev_encode(struct platform_i2c_dev_info *info, u32 reg,
			  u8 *out)
{
	u32 w = info->geo.addr_bus_width;

	// The caller reserves four bytes for the address in front of the data, so the width is checked
	// before anything is written to out. The width is also the return value, telling the caller
	// where the data begins.
	if (w != 1 && w != 2 && w != 4) {
		I2CD_ERR("Only support 1,2,4 Byte Address Width,but set width = %u\n",
			 w);
		return -EINVAL;
	}
	zt_regslave_addr(&info->geo, reg, out);
	return w;
}

/* SMBus-only adapter: I2C blocks of up to 32 bytes, else single bytes. */
static int i2c_dev_smbus(struct i2c_adapter *adap,
			 struct platform_i2c_dev_info *info, bool write,
			 u32 reg, u8 *buf, size_t len)
{
	u32 func = i2c_get_functionality(adap);
	// Block support is looked up per direction, so an adapter may write in blocks yet read byte by
	// byte.
	bool block = func & (write ? I2C_FUNC_SMBUS_WRITE_I2C_BLOCK :
				     I2C_FUNC_SMBUS_READ_I2C_BLOCK);
	char rw = write ? I2C_SMBUS_WRITE : I2C_SMBUS_READ;
	union i2c_smbus_data d;
	size_t pos, n;
	int ret;

	// The SMBus command byte carries the register address, which leaves room for one byte only.
	if (info->geo.addr_bus_width != 1) {
		I2CD_ERR("smbus_xfer not support addr_bus_width = %d\n",
			 info->geo.addr_bus_width);
		return -EINVAL;
	}
	for (pos = 0; pos < len; pos += n) {
		// The address wraps within one byte: a block transfer of 40 bytes from 0xf0 goes as 32
		// bytes at 0xf0 and 8 at 0x10, since 0x110 & 0xff is 0x10.
		u8 cmd = (reg + pos) & 0xff;

		n = block ? min_t(size_t, len - pos, I2C_SMBUS_BLOCK_MAX) : 1;
		if (block) {
			// Set for reads too, because an I2C block read takes the requested length from
			// block[0]. The data itself starts at block[1].
			d.block[0] = n;
			if (write)
				memcpy(&d.block[1], buf + pos, n);
		} else if (write) {
			d.byte = buf[pos];
		}
		ret = i2c_smbus_xfer(adap, info->i2c_addr, 0, rw, cmd,
				     block ? I2C_SMBUS_I2C_BLOCK_DATA :
					     I2C_SMBUS_BYTE_DATA, &d);
		// Pieces already written before a failure stay written; nothing is rolled back.
		if (ret < 0) {
			I2CD_ERR("smbus_xfer %s %s error, ret = %d\n",
				 write ? "write" : "read",
				 block ? "block" : "byte", ret);
			return -EFAULT;
		}
		if (!write && block)
			memcpy(buf + pos, &d.block[1], n);
		else if (!write)
			buf[pos] = d.byte;
	}
	return 0;
}

static int i2c_dev_transfer(struct zt_regdev *rd, bool write, u32 reg,
			    u8 *buf, size_t len)
{
	struct platform_i2c_dev_info *info = to_info(rd);
	// Room for the widest address and the largest piece. The write path copies len bytes behind
	// the address without a check, so len must not exceed ZT_REGDEV_MAX_XFER.
	u8 msgbuf[4 + ZT_REGDEV_MAX_XFER];
	struct i2c_adapter *adap;
	struct i2c_msg msgs[2];
	int alen, ret;

	alen = i2c_dev_encode(info, reg, msgbuf);
	if (alen < 0)
		return alen;
	// Looked up by number for each piece, so no adapter is held between transfers. Every path from
	// here on must leave through out to drop the reference.
	adap = i2c_get_adapter(info->i2c_bus);
	if (!adap) {
		I2CD_ERR("get i2c adapter %d faild.\n", info->i2c_bus);
		return write ? -ENXIO : -EFAULT;
	}
	if (!i2c_check_functionality(adap, I2C_FUNC_I2C)) {
		ret = i2c_dev_smbus(adap, info, write, reg, buf, len);
		goto out;
	}
	msgs[0] = (struct i2c_msg){ .addr = info->i2c_addr, .len = alen,
				    .buf = msgbuf };
	// Address and data share one message, because a second message would put a repeated start
	// between them. A two-byte address with four data bytes makes a message of six.
	if (write) {
		memcpy(msgbuf + alen, buf, len);
		msgs[0].len = alen + len;
		ret = i2c_transfer(adap, msgs, 1) == 1 ? 0 : -EFAULT;
	} else {
		msgs[1] = (struct i2c_msg){ .addr = info->i2c_addr,
					    .flags = I2C_M_RD, .len = len,
					    .buf = buf };
		// Both messages go in one call, so the read follows the address after a repeated start and
		// no other transfer on the adapter comes between. i2c_transfer returns the number of
		// messages done, so anything but 2 is a failure.
		ret = i2c_transfer(adap, msgs, 2) == 2 ? 0 : -EFAULT;
	}
	if (ret)
		I2CD_ERR("i2c_transfer %s error\n", write ? "write" : "read");
out:
	i2c_put_adapter(adap);
	return ret;
}

static int i2c_dev_check(struct platform_i2c_dev_info *info, u32 off,
			 size_t count)
{
	u32 w = info->geo.data_bus_width;

	// Tested first, as a width of zero would make the remainder below divide by zero.
	if (w != 1 && w != 2 && w != 4) {
		I2CD_ERR("Only support 1,2,4 Byte Data Width,but set width = %u\n",
			 w);
		return -EINVAL;
	}
	// An access has to start on a data word: with a width of 4, offset 8 passes and offset 6 is
	// refused. The count is only logged here, not tested.
	if (off % w) {
		I2CD_ERR("data bus width:%u, offset:%u, read size %d invalid.\n",
			 w, off, (int)count);
		return -EINVAL;
	}
	return 0;
}

/* @count bytes (at most 256) at @off; the count, or -EINVAL. */
static ssize_t i2c_dev_xfer(struct zt_regdev *rd, bool write, u32 off,
			    u8 *buf, size_t count)
{
	struct platform_i2c_dev_info *info = to_info(rd);

	if (i2c_dev_check(info, off, count))
		return -EINVAL;
	return zt_regslave_rw(rd, &info->geo, write, off, buf, count,
			      i2c_dev_transfer, -EINVAL);
}

// Nothing here calls i2c_dev_xfer directly; the .xfer member is the way to it.
const struct zt_regdev_desc zt_regdev_desc = {
	.xfer = i2c_dev_xfer,
	.what = "i2c dev",
	.tag = I2CD_TAG,
	.eol = "\r\n",
	.error = &g_i2c_dev_error,
	.refuse_big = true,
	.match_read = "i2c_dev match failed. dev path = %s\n",
	.match_write = "i2c_dev match failed. dev path = %s\n",
	.fail_read = "fpga i2c dev read failed, dev name:%s, offset:0x%x, len:%lu.\n",
	.fail_write = "i2c dev write failed, dev name:%s, offset:0x%x, len:%lu.\n",
	.big_read = "read conut %lu, beyond max:%d.\n",
	.big_write = "write conut %lu, beyond max:%d.\n",
	.call_count = true,
};

int platform_i2c_device_func_read(const char *path, uint32_t offset,
				  uint8_t *buf, size_t count)
{
	// The first argument gives the direction, false for a read and true for a write, and path
	// names the device.
	return zt_regdev_call(false, path, offset, buf, count);
}
EXPORT_SYMBOL_GPL(platform_i2c_device_func_read);

int platform_i2c_device_func_write(const char *path, uint32_t offset,
				   uint8_t *buf, size_t count)
{
	return zt_regdev_call(true, path, offset, buf, count);
}
EXPORT_SYMBOL_GPL(platform_i2c_device_func_write);

static int i2c_dev_config(struct device *dev,
			  struct platform_i2c_dev_info *info)
{
	const struct platform_i2c_dev_device_s *p = dev_get_platdata(dev);
	struct device_node *np = dev->of_node;
	const char *name;
	int ret;

	// A device tree node takes precedence, and platform data is then ignored even if present.
	if (np) {
		ret = of_property_read_u32(np, "i2c_bus", &info->i2c_bus);
		ret = ret ?: of_property_read_u32(np, "i2c_addr", &info->i2c_addr);
		ret = ret ?: of_property_read_string(np, "i2c_name", &name);
		ret = ret ?: zt_regslave_of_geo(np, &info->geo);
		if (ret) {
			dev_err(dev, "dts config error.ret:%d.\n", ret);
			return -ENXIO;
		}
		// The string belongs to the device tree, so it is copied, cut to fit the name field if
		// need be.
		strscpy(info->rd.name, name, sizeof(info->rd.name));
		return 0;
	}
	if (!p) {
		dev_err(dev, "Failed to get platform data config.\n");
		return -ENXIO;
	}
	info->i2c_bus = p->i2c_bus;
	info->i2c_addr = p->i2c_addr;
	strscpy(info->rd.name, p->i2c_name, sizeof(info->rd.name));
	info->geo.data_bus_width = p->data_bus_width;
	info->geo.addr_bus_width = p->addr_bus_width;
	info->geo.per_rd_len = p->per_rd_len;
	info->geo.per_wr_len = p->per_wr_len;
	return 0;
}

static int i2c_dev_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct platform_i2c_dev_info *info;
	struct zt_regslave_geo *g;
	int ret;

	info = devm_kzalloc(dev, sizeof(*info), GFP_KERNEL);
	if (!info) {
		dev_err(dev, "devm_kzalloc error.\n");
		return -ENOMEM;
	}
	ret = i2c_dev_config(dev, info);
	if (ret)
		return ret;
	g = &info->geo;
	// Checks the piece lengths against the data width once, before the device can be used. The
	// address width is checked on each transfer instead, in i2c_dev_encode.
	if (!zt_regslave_pieces_ok(g)) {
		dev_err(dev, "Invalid config per_rd_len %d per_wr_len %d data bus_width %d.\n",
			g->per_rd_len, g->per_wr_len, g->data_bus_width);
		return -ENXIO;
	}
	// Comes after all configuration, since the device can be opened and looked up once it is
	// registered.
	ret = zt_regdev_add(dev, &info->rd);
	if (ret)
		return ret;
	platform_set_drvdata(pdev, info);
	dev_info(dev, "register %u addr_bus_width %u data_bus_width device %s with %u per_rd_len %u per_wr_len success.\n",
		 g->addr_bus_width, g->data_bus_width, info->rd.name,
		 g->per_rd_len, g->per_wr_len);
	return 0;
}

static const struct of_device_id i2c_dev_match[] = {
	{ .compatible = "zt-k05" },
	{}
};
MODULE_DEVICE_TABLE(of, i2c_dev_match);

static struct platform_driver i2c_dev_driver = {
	.probe = i2c_dev_probe,
	.driver = {
		.name = "zt-k05",
		.of_match_table = i2c_dev_match,
	},
};
module_platform_driver(i2c_dev_driver);

MODULE_DESCRIPTION("platform i2c dev driver");
MODULE_LICENSE("GPL");
