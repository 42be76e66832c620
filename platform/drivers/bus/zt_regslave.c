// SPDX-License-Identifier: GPL-2.0
/*
 * Shared part of the I2C- and SPI-slave register devices: geometry and
 * word-staged transfers.
 */
#include <linux/kernel.h>
#include <linux/string.h>

#include "zt_regslave.h"

// Reads the geometry of a bus slave from its device tree node and moves register data through a
// zeroed 256-byte stage in whole data words. zt_regslave_rw is the outer entry: it checks the
// span, calls zt_regslave_move and turns a failure into the caller's errno. A write is copied in,
// swapped word by word and then sent; a read is fetched, swapped and then copied out. The width
// must be known to be non-zero before either transfer.
int zt_regslave_of_geo(struct device_node *np, struct zt_regslave_geo *g)
{
	int ret;

	ret = of_property_read_u32(np, "data_bus_width", &g->data_bus_width);
	// Once ret is non-zero the ?: chain skips the remaining reads, so the first errno is kept.
	ret = ret ?: of_property_read_u32(np, "addr_bus_width",
					  &g->addr_bus_width);
	ret = ret ?: of_property_read_u32(np, "per_rd_len", &g->per_rd_len);
	return ret ?: of_property_read_u32(np, "per_wr_len", &g->per_wr_len);
}

/* a piece of 0 bytes would never finish a transfer */
bool zt_regslave_pieces_ok(const struct zt_regslave_geo *g)
{
	u32 w = g->data_bus_width;

	return w && g->per_rd_len && g->per_wr_len && !(g->per_rd_len % w) &&
	       !(g->per_wr_len % w);
}

void zt_regslave_addr(const struct zt_regslave_geo *g, u32 reg, u8 *out)
{
	u32 w = g->addr_bus_width, i;

	// With a width of 2, reg 0x1234 gives out[0] = 0x12 and out[1] = 0x34.
	for (i = 0; i < w; i++)
		out[i] = reg >> (8 * (w - 1 - i));
}

int zt_regslave_move(struct zt_regdev *rd, const struct zt_regslave_geo *g,
		     bool write, u32 off, u8 *buf, size_t count,
		     zt_regdev_piece_fn fn)
{
	u8 stage[ZT_REGDEV_MAX_XFER] = { 0 };
	// A count of 6 with 4-byte words gives 8; round_up needs a power-of-two width.
	size_t len = zt_regslave_span(g, count);
	int ret;

	if (len > sizeof(stage))
		return -EINVAL;
	if (write) {
		memcpy(stage, buf, count);
		zt_regdev_swap_words(stage, len, g->data_bus_width);
	}
	ret = zt_regdev_pieces(rd, write, off, stage, len,
			       write ? g->per_wr_len : g->per_rd_len, fn);
	if (ret < 0 || write)
		return ret;
	zt_regdev_swap_words(stage, len, g->data_bus_width);
	memcpy(buf, stage, count);
	return 0;
}

ssize_t zt_regslave_rw(struct zt_regdev *rd, const struct zt_regslave_geo *g,
		       bool write, u32 off, u8 *buf, size_t count,
		       zt_regdev_piece_fn fn, int err)
{
	if (zt_regslave_span(g, count) > ZT_REGDEV_MAX_XFER)
		return -EINVAL;
	if (zt_regslave_move(rd, g, write, off, buf, count, fn) < 0) {
		ZT_RD_ERR(write ? "write error.offset = %u\n" :
				  "read error.read offset = %u\n", off);
		return err;
	}
	return count;
}
