// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k04: an indirect register window.  A logic device, itself reached by
 * an access mode, holds address, command and data registers through which
 * a second register space is read and written a word at a time.  The
 * window is a character device and the exported indirect accessor pair.
 *
 * The logic device's accessors are bound by symbol name when a device is
 * probed and held until it is removed, so this module loads without their
 * providers and a provider cannot be unloaded while a window uses it.  The
 * kernel binds only GPL exports by name, so the providers export so.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/platform_device.h>

#include "zt_access.h"
#include "zt_log.h"
#include "zt_regdev.h"
#include "zt_regdev_data.h"

ZT_LOG_SWITCHES(g_indirect_dev_debug, g_indirect_dev_error);

#define IND_TAG "INDIRECT_DEV"
#define IND_ERR(fmt, ...) ZT_LOG(g_indirect_dev_error, KERN_ERR, IND_TAG, "ERR", \
				 "\n", fmt, ##__VA_ARGS__)
#define IND_DBG(fmt, ...) ZT_LOG(g_indirect_dev_debug, KERN_DEBUG, IND_TAG, \
				 "DEBUG", "\n", fmt, ##__VA_ARGS__)

#define IND_OPT_READ 3
#define IND_OPT_WRITE 2

struct indirect_dev_info {
	struct zt_regdev rd;	/* name, window length, character device */
	char logic_dev_name[64];
	u32 indirect_len;
	u32 data_bus_width;
	u32 addr_bus_width;
	u32 wr_data;
	u32 wr_data_width;
	u32 addr_low;
	u32 addr_high;
	u32 rd_data;
	u32 rd_data_width;
	u32 opt_ctl;
	u32 logic_func_mode;
	device_func_write write_intf_addr;
	device_func_read read_intf_addr;
	const char *const *bound;	/* symbol names held, or NULL */
	struct mutex indirect_dev_lock;	/* one word's address/command/data */
};

/* The module's own file mode; every other mode is bound by name. */
static const struct zt_func_pair zt_k04_modes[] = {
	[ZT_MODE_FILE] = { zt_file_read, zt_file_write },
};

const struct zt_access zt_access_desc = {
	.modes = zt_k04_modes,
	.nmodes = ARRAY_SIZE(zt_k04_modes),
	.bad_read = "func mode %d don't support.\n",
	.bad_write = "func mode %d don't support.\n",
	.tag = IND_TAG,
	.eol = "\n",
	.error = &g_indirect_dev_error,
};

/* Write and read accessor names of the modes looked up by name. */
static const char *const indirect_syms[][2] = {
	[ZT_MODE_I2C] = { "i2c_device_func_write", "i2c_device_func_read" },
	[ZT_MODE_PCIE] = { "pcie_device_func_write", "pcie_device_func_read" },
	[ZT_MODE_IO] = { "io_device_func_write", "io_device_func_read" },
	[ZT_MODE_SPI] = { "spi_device_func_write", "spi_device_func_read" },
};

static void indirect_unbind(void *arg)
{
	struct indirect_dev_info *info = arg;

	__symbol_put(info->bound[0]);
	__symbol_put(info->bound[1]);
}

static int indirect_bind(struct device *dev, struct indirect_dev_info *info)
{
	u32 mode = info->logic_func_mode;
	const char *const *names;
	void *w, *r;

	if (mode == ZT_MODE_FILE) {
		info->write_intf_addr = zt_file_write;
		info->read_intf_addr = zt_file_read;
		return 0;
	}
	if (mode >= ARRAY_SIZE(indirect_syms) || !indirect_syms[mode][0]) {
		dev_err(dev, "func mode %d don't support.\n", mode);
		return -EINVAL;
	}
	names = indirect_syms[mode];
	w = __symbol_get(names[0]);
	r = __symbol_get(names[1]);
	if (!w || !r) {
		if (w)
			__symbol_put(names[0]);
		if (r)
			__symbol_put(names[1]);
		dev_err(dev, "Fail: func mode %u rw symbol undefined.\n", mode);
		return -ENOSYS;
	}
	info->write_intf_addr = w;
	info->read_intf_addr = r;
	info->bound = names;
	return devm_add_action_or_reset(dev, indirect_unbind, info);
}

static int indirect_put(struct indirect_dev_info *info, u32 reg, u8 val)
{
	int ret = info->write_intf_addr(info->logic_dev_name, reg, &val, 1);

	if (ret < 0)
		IND_ERR("indirect_read write reg error.offset = 0x%x, value = %u\n",
			reg, val);
	return ret;
}

/* Selects the word at @off and gives the command @op. */
static int indirect_address(struct indirect_dev_info *info, u32 off, u8 op)
{
	int ret;

	ret = indirect_put(info, info->addr_low, off & 0xff);
	if (ret >= 0)
		ret = indirect_put(info, info->addr_high, (off >> 8) & 0xff);
	if (ret >= 0)
		ret = indirect_put(info, info->opt_ctl, op);
	return ret;
}

/*
 * One word at @off: a read gives the address and command, then reads the
 * data register; a write fills the data register first.
 */
static int indirect_word(struct indirect_dev_info *info, bool write, u32 off,
			 u8 *buf, size_t n)
{
	int ret;

	if (write) {
		ret = info->write_intf_addr(info->logic_dev_name, info->wr_data,
					    buf, n);
		return ret < 0 ? ret : indirect_address(info, off, IND_OPT_WRITE);
	}
	ret = indirect_address(info, off, IND_OPT_READ);
	if (ret < 0)
		return ret;
	ret = info->read_intf_addr(info->logic_dev_name, info->rd_data, buf, n);
	if (ret < 0)
		IND_ERR("indirect_read read reg error.read offset = 0x%x\n",
			info->rd_data);
	return ret;
}

static ssize_t indirect_dev_xfer(struct zt_regdev *rd, bool write, u32 off,
				 u8 *buf, size_t count)
{
	struct indirect_dev_info *info =
		container_of(rd, struct indirect_dev_info, rd);
	u32 width = info->data_bus_width;
	bool end = off >= info->indirect_len;
	size_t pos, n;
	int ret = 0;

	/* a write at the end is no error whatever its alignment */
	if (end && write)
		return 0;
	if (off % width) {
		IND_ERR("data bus width:%d, offset:0x%x, read size %zu invalid.\n",
			width, off, count);
		return -EINVAL;
	}
	if (end)
		return 0;
	count = min_t(size_t, count, info->indirect_len - off);

	mutex_lock(&info->indirect_dev_lock);
	for (pos = 0; pos < count; pos += n, off += width) {
		n = min_t(size_t, count - pos, width);
		ret = indirect_word(info, write, off, buf + pos, n);
		if (ret < 0)
			break;
	}
	mutex_unlock(&info->indirect_dev_lock);
	if (ret < 0) {
		IND_ERR("%soffset = %u\n",
			write ? "write error." : "read error.read ", off);
		return -EFAULT;
	}
	return count;
}

const struct zt_regdev_desc zt_regdev_desc = {
	.xfer = indirect_dev_xfer,
	.what = "indirect_dev",
	.tag = IND_TAG,
	.eol = "\n",
	.error = &g_indirect_dev_error,
	.bounded = true,
	.iter = true,
	.match_read = "indirect_dev match failed. dev path = %s\n",
	.match_write = "indirect_dev match failed. dev path = %s\n",
	.fail_read = "%s: indirect_dev_read_tmp at 0x%x of %lu failed, ret:%d.\n",
	.fail_write = "%s: indirect_dev_write_tmp at 0x%x of %lu failed, ret:%d.\n",
};

int indirect_device_func_read(const char *path, uint32_t offset, uint8_t *buf,
			      size_t count)
{
	return zt_regdev_call(false, path, offset, buf, count);
}
EXPORT_SYMBOL_GPL(indirect_device_func_read);

int indirect_device_func_write(const char *path, uint32_t offset, uint8_t *buf,
			       size_t count)
{
	return zt_regdev_call(true, path, offset, buf, count);
}
EXPORT_SYMBOL_GPL(indirect_device_func_write);

static int indirect_config_of(struct device *dev,
			      struct indirect_dev_info *info)
{
	struct device_node *np = dev->of_node;
	const char *name, *logic;
	const struct {
		const char *name;
		u32 *val;
	} props[] = {
		{ "addr_low", &info->addr_low },
		{ "data_bus_width", &info->data_bus_width },
		{ "addr_bus_width", &info->addr_bus_width },
		{ "addr_high", &info->addr_high },
		{ "wr_data", &info->wr_data },
		{ "rd_data", &info->rd_data },
		{ "opt_ctl", &info->opt_ctl },
		{ "indirect_len", &info->indirect_len },
		{ "logic_func_mode", &info->logic_func_mode },
	};
	unsigned int i;
	int ret;

	ret = of_property_read_string(np, "dev_name", &name);
	if (!ret)
		ret = of_property_read_string(np, "logic_dev_name", &logic);
	for (i = 0; !ret && i < ARRAY_SIZE(props); i++)
		ret = of_property_read_u32(np, props[i].name, props[i].val);
	if (ret) {
		dev_err(dev, "dts config error.ret:%d.\n", ret);
		return -ENXIO;
	}
	if (of_property_read_u32(np, "wr_data_width", &info->wr_data_width))
		info->wr_data_width = 1;
	if (of_property_read_u32(np, "rd_data_width", &info->rd_data_width))
		info->rd_data_width = 1;
	strscpy(info->rd.name, name, sizeof(info->rd.name));
	strscpy(info->logic_dev_name, logic, sizeof(info->logic_dev_name));
	return 0;
}

static int indirect_config_pdata(struct device *dev,
				 struct indirect_dev_info *info)
{
	const struct indirect_dev_device_s *p = dev_get_platdata(dev);

	if (!p) {
		dev_err(dev, "Failed to get platform data config.\n");
		return -ENXIO;
	}
	strscpy(info->rd.name, p->dev_name, sizeof(info->rd.name));
	strscpy(info->logic_dev_name, p->logic_dev_name,
		sizeof(info->logic_dev_name));
	info->data_bus_width = p->data_bus_width;
	info->addr_bus_width = p->addr_bus_width;
	info->indirect_len = p->indirect_len;
	info->wr_data = p->wr_data;
	info->wr_data_width = p->wr_data_width;
	info->addr_low = p->addr_low;
	info->addr_high = p->addr_high;
	info->rd_data = p->rd_data;
	info->rd_data_width = p->rd_data_width;
	info->opt_ctl = p->opt_ctl;
	info->logic_func_mode = p->logic_func_mode;
	return 0;
}

static int indirect_dev_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct indirect_dev_info *info;
	int ret;

	info = devm_kzalloc(dev, sizeof(*info), GFP_KERNEL);
	if (!info) {
		dev_err(dev, "devm_kzalloc error.\n");
		return -ENOMEM;
	}
	ret = dev->of_node ? indirect_config_of(dev, info) :
			     indirect_config_pdata(dev, info);
	if (ret)
		return ret;
	/* the word loop steps by the width: zero would never advance */
	if (info->data_bus_width != 1 && info->data_bus_width != 2 &&
	    info->data_bus_width != 4) {
		dev_err(dev, "Invalid config data bus width %u.\n",
			info->data_bus_width);
		return -ENXIO;
	}
	mutex_init(&info->indirect_dev_lock);
	info->rd.len = info->indirect_len;
	ret = indirect_bind(dev, info);
	if (ret)
		return ret;
	ret = zt_regdev_add(dev, &info->rd);
	if (ret)
		return ret;
	platform_set_drvdata(pdev, info);
	dev_info(dev, "name %s, logic dev %s, mode %u, len 0x%x, data width %u, addr width %u, wr_data 0x%x/%u, addr 0x%x/0x%x, rd_data 0x%x/%u, opt_ctl 0x%x\n",
		 info->rd.name, info->logic_dev_name, info->logic_func_mode,
		 info->indirect_len, info->data_bus_width, info->addr_bus_width,
		 info->wr_data, info->wr_data_width, info->addr_low,
		 info->addr_high, info->rd_data, info->rd_data_width,
		 info->opt_ctl);
	dev_info(dev, "register indirect device %s success.\n", info->rd.name);
	return 0;
}

static const struct of_device_id indirect_dev_match[] = {
	{ .compatible = "zt-k04" },
	{}
};
MODULE_DEVICE_TABLE(of, indirect_dev_match);

static struct platform_driver indirect_dev_driver = {
	.probe = indirect_dev_probe,
	.driver = {
		.name = "zt-k04",
		.of_match_table = indirect_dev_match,
	},
};
module_platform_driver(indirect_dev_driver);

MODULE_DESCRIPTION("indirect device driver");
MODULE_LICENSE("GPL");
