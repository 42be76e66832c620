// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k06: the registers of an SPI slave device (an FPGA behind an SPI
 * controller) as a character device and the exported accessor pair of
 * access mode 5.  A read piece sends 0x03 and the address, then clocks the
 * data in; a write piece sends 0x02, the address and the data.  2- and
 * 4-byte data words are byte-reversed on the device.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/spi/spi.h>
#include <linux/string.h>

#include "zt_access.h"
#include "zt_log.h"
#include "zt_regdev.h"
#include "zt_regdev_data.h"
#include "zt_regslave.h"

// Turns reads and writes of a byte range into SPI messages. Probe fills one spi_dev_info from the
// device tree or platform data and registers the zt_regdev embedded in it. Accesses then arrive at
// spi_dev_xfer, which checks the range and gives zt_regslave_rw the routine spi_dev_transfer to
// move the data. The exported pair at the end takes a device path instead, for callers inside the
// kernel. The tx and rx buffers are shared by all transfers of a device, and buf_lock keeps them
// apart.
ZT_LOG_SWITCHES(g_spi_dev_debug, g_spi_dev_error);

#define SPID_TAG "SPI_DEV"
#define SPID_ERR(fmt, ...) ZT_LOG(g_spi_dev_error, KERN_ERR, SPID_TAG, "ERR", \
				  "\n", fmt, ##__VA_ARGS__)

#define SPI_DEV_CMD_READ 0x03
#define SPI_DEV_CMD_WRITE 0x02

struct spi_dev_info {
	struct zt_regdev rd;	/* name, register space, character device */
	struct zt_regslave_geo geo;
	u32 spi_len;
	struct spi_device *spi_device;
	struct mutex buf_lock;	/* the transfer buffers */
	// Room for the longest frame: one command byte, four address bytes and a full data piece. The
	// buffers are part of the allocated info because SPI buffers may be mapped for DMA, which
	// stack memory does not allow.
	u8 tx[1 + 4 + ZT_REGDEV_MAX_XFER];
	u8 rx[ZT_REGDEV_MAX_XFER];
};

static struct spi_dev_info *to_info(struct zt_regdev *rd)
{
	return container_of(rd, struct spi_dev_info, rd);
}

/* The command byte, then the address most significant byte first. */
static int spi_dev_header(struct spi_dev_info *info, u8 cmd, u32 reg,
			  bool write)
{
	u32 w = info->geo.addr_bus_width;

	// The width decides how much of tx the address takes, so a bad one is refused before tx is
	// touched.
	if (w != 1 && w != 2 && w != 4) {
		if (write)
			SPID_ERR("Only support 1,2,4 Byte Width, but set width = %u\n",
				 w);
		else
			SPID_ERR("Only support 1,2,4 Byte Width,but set width = %u\n",
				 w);
		return -EINVAL;
	}
	info->tx[0] = cmd;
	zt_regslave_addr(&info->geo, reg, info->tx + 1);
	// With a 2-byte address this is 3, so the data of a write starts at tx[3].
	return 1 + w;
}

/* A read sends the header, then clocks the data in; a write sends both. */
static int spi_dev_transfer(struct zt_regdev *rd, bool write, u32 reg,
			    u8 *buf, size_t n)
{
	struct spi_dev_info *info = to_info(rd);
	struct spi_transfer t[2] = {};
	int hlen, ret;

	// Held from building the header until rx is copied out; another transfer in between would
	// overwrite either buffer.
	mutex_lock(&info->buf_lock);
	hlen = spi_dev_header(info, write ? SPI_DEV_CMD_WRITE : SPI_DEV_CMD_READ,
			      reg, write);
	if (hlen < 0) {
		ret = hlen;
		goto out;
	}
	t[0].tx_buf = info->tx;
	t[0].len = hlen;
	if (write) {
		// The length is not checked here: n must not exceed ZT_REGDEV_MAX_XFER, which is all that
		// rx holds and what tx keeps after the longest header.
		memcpy(info->tx + hlen, buf, n);
		t[0].len += n;
	} else {
		t[1].rx_buf = info->rx;
		t[1].len = n;
	}
	// Both parts of a read travel in one message, so chip select stays active between address and
	// data. As two messages the device would take the data phase for a new command.
	ret = spi_sync_transfer(info->spi_device, t, write ? 1 : 2);
	if (ret) {
		SPID_ERR("transfer_%s failed, reg addr:0x%x, len:%lu, ret:%d.\n",
			 write ? "write" : "read", reg, (unsigned long)n, ret);
		// The controller's own code goes to the log; the caller gets -EIO and, for a read, an
		// untouched buf.
		ret = -EIO;
	} else if (!write) {
		memcpy(buf, info->rx, n);
	}
out:
	mutex_unlock(&info->buf_lock);
	return ret;
}

/* Offset checks and the count cut to the register space; 0 at its end. */
static int spi_dev_span(struct spi_dev_info *info, u32 off, size_t *count)
{
	// An offset at or past the end counts as end of file, not as an error. The test also keeps
	// spi_len - off below from wrapping.
	if (off >= info->spi_len) {
		SPID_ERR("offset: 0x%x, spi len: 0x%x, count: %lu, EOF.\n", off,
			 info->spi_len, (unsigned long)*count);
		return 0;
	}
	// Only the offset is tested for alignment. With width 4, offset 6 is refused and 8 passes. The
	// width cannot be zero here, since probe accepts just 1, 2 and 4.
	if (off % info->geo.data_bus_width) {
		SPID_ERR("data bus width:%d, offset:0x%x, read size %lu invalid.\n",
			 info->geo.data_bus_width, off, (unsigned long)*count);
		return -EINVAL;
	}
	// With spi_len 0x100, offset 0xf8 and count 16, the count becomes 8.
	if (*count > info->spi_len - off) {
		SPID_ERR("read count out of range. input len:%lu, read len:%u.\n",
			 (unsigned long)*count, info->spi_len - off);
		*count = info->spi_len - off;
	}
	return 1;
}

static ssize_t spi_dev_xfer(struct zt_regdev *rd, bool write, u32 off,
			    u8 *buf, size_t count)
{
	struct spi_dev_info *info = to_info(rd);
	int ret;

	// The count goes in by address, so the cut length is what gets transferred below. A result of
	// 0 or less ends the call with that value.
	ret = spi_dev_span(info, off, &count);
	if (ret <= 0)
		return ret;
	return zt_regslave_rw(rd, &info->geo, write, off, buf, count,
			      spi_dev_transfer, -EFAULT);
}

// The log switch is given by address, so a later change of its value is seen without registering
// again.
const struct zt_regdev_desc zt_regdev_desc = {
	.xfer = spi_dev_xfer,
	.what = "spi dev",
	.tag = SPID_TAG,
	.eol = "\n",
	.error = &g_spi_dev_error,
	.bounded = true,
	.iter = true,
	.match_read = "spi_dev match failed. dev path = %s\n",
	.match_write = "i2c_dev match failed. dev path = %s\n",
	.fail_read = "spi dev read failed, dev name:%s, offset:0x%x, len:%lu.\n",
	.fail_write = "spi dev write failed, dev name:%s, offset:0x%x, len:%lu.\n",
	.big_read = "read count %lu, beyond max:%d.\n",
	.big_write = "write count %lu, beyond max:%d.\n",
	.call_count = true,
};

int spi_device_func_read(const char *path, uint32_t offset, uint8_t *buf,
			 size_t count)
{
	return zt_regdev_call(false, path, offset, buf, count);
}
EXPORT_SYMBOL_GPL(spi_device_func_read);

// Also the ZT_MODE_SPI entry in the mode table of the zt_k09 mux driver.
int spi_device_func_write(const char *path, uint32_t offset, uint8_t *buf,
			  size_t count)
{
	return zt_regdev_call(true, path, offset, buf, count);
}
EXPORT_SYMBOL_GPL(spi_device_func_write);

static int spi_dev_config(struct spi_device *spi, struct spi_dev_info *info)
{
	const struct spi_dev_device_s *p = dev_get_platdata(&spi->dev);
	struct device_node *np = spi->dev.of_node;
	const char *name;
	int ret;

	// A device tree node takes precedence; platform data is looked at only without one.
	if (np) {
		ret = of_property_read_string(np, "spi_dev_name", &name);
		// Each step runs only while ret is still 0, so the first failure is the one logged, and
		// name is used only once it has been set.
		ret = ret ?: zt_regslave_of_geo(np, &info->geo);
		ret = ret ?: of_property_read_u32(np, "spi_len", &info->spi_len);
		if (ret) {
			dev_err(&spi->dev, "dts config error.ret:%d.\n", ret);
			return -ENXIO;
		}
		strscpy(info->rd.name, name, sizeof(info->rd.name));
		return 0;
	}
	if (!p) {
		dev_err(&spi->dev, "Failed to get platform data config.\n");
		return -ENXIO;
	}
	strscpy(info->rd.name, p->spi_dev_name, sizeof(info->rd.name));
	info->geo.data_bus_width = p->data_bus_width;
	info->geo.addr_bus_width = p->addr_bus_width;
	info->geo.per_rd_len = p->per_rd_len;
	info->geo.per_wr_len = p->per_wr_len;
	info->spi_len = p->spi_len;
	return 0;
}

static int spi_dev_probe(struct spi_device *spi)
{
	struct spi_dev_info *info;
	struct zt_regslave_geo *g;
	u32 w;
	int ret;

	info = devm_kzalloc(&spi->dev, sizeof(*info), GFP_KERNEL);
	if (!info) {
		dev_err(&spi->dev, "devm_kzalloc error.\n");
		return -ENOMEM;
	}
	ret = spi_dev_config(spi, info);
	if (ret)
		return ret;
	g = &info->geo;
	w = g->data_bus_width;
	// Has to precede registration because spi_dev_span divides by the data width.
	if ((w != 1 && w != 2 && w != 4) || !zt_regslave_pieces_ok(g)) {
		dev_err(&spi->dev, "Invalid config per_rd_len [%u] per_wr_len [%u] data bus_width [%u], addr bus width [%u].\n",
			g->per_rd_len, g->per_wr_len, w, g->addr_bus_width);
		return -ENXIO;
	}
	// What a transfer needs is in place before zt_regdev_add, as an access can follow as soon as
	// the device exists.
	info->spi_device = spi;
	info->rd.len = info->spi_len;
	mutex_init(&info->buf_lock);
	ret = zt_regdev_add(&spi->dev, &info->rd);
	if (ret)
		return ret;
	spi_set_drvdata(spi, info);
	dev_info(&spi->dev, "register %u data_bus_width %u addr_bus_witdh 0x%x spi_len device %s with %u per_rd_len %u per_wr_len success.\n",
		 g->data_bus_width, g->addr_bus_width, info->spi_len,
		 info->rd.name, g->per_rd_len, g->per_wr_len);
	return 0;
}

// Matching by name, for devices that come with platform data; the table after it serves device
// tree nodes.
static const struct spi_device_id spi_dev_ids[] = {
	{ "zt-k06", 0 },
	{}
};
MODULE_DEVICE_TABLE(spi, spi_dev_ids);

static const struct of_device_id spi_dev_match[] = {
	{ .compatible = "zt-k06" },
	{}
};
MODULE_DEVICE_TABLE(of, spi_dev_match);

static struct spi_driver spi_dev_driver = {
	.driver = {
		.name = "zt-k06",
		.of_match_table = spi_dev_match,
	},
	.id_table = spi_dev_ids,
	.probe = spi_dev_probe,
};
module_spi_driver(spi_dev_driver);

MODULE_DESCRIPTION("spi dev driver");
MODULE_LICENSE("GPL");
