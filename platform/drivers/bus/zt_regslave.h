/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The register slaves behind a bus (zt_k05 on I2C, zt_k06 on SPI): their
 * geometry, the address sent most significant byte first, and reads and
 * writes staged in whole data words, byte-reversed on the device and
 * moved in pieces by the module's transfer routine, and the read or write
 * of a device over them.  Linked into each of the two modules.
 */
#ifndef ZT_REGSLAVE_H
#define ZT_REGSLAVE_H

#include <linux/math.h>
#include <linux/of.h>
#include <linux/types.h>

#include "zt_regdev.h"

struct zt_regslave_geo {
	u32 data_bus_width;	/* bytes of a data word */
	u32 addr_bus_width;	/* bytes of the register address */
	u32 per_rd_len;		/* bytes of a read piece */
	u32 per_wr_len;		/* bytes of a write piece */
};

/*
 * The four properties of the geometry, in the order above; 0 or the
 * first failure of of_property_read_u32.
 */
int zt_regslave_of_geo(struct device_node *np, struct zt_regslave_geo *g);

/* Pieces of whole, non-zero numbers of data words. */
bool zt_regslave_pieces_ok(const struct zt_regslave_geo *g);

/*
 * @reg in the addr_bus_width bytes at @out, most significant first; the
 * width is 1, 2 or 4 (checked by the caller).
 */
void zt_regslave_addr(const struct zt_regslave_geo *g, u32 reg, u8 *out);

/* Bytes @count spans in whole data words; at most 256 can be moved. */
static inline size_t zt_regslave_span(const struct zt_regslave_geo *g,
				      size_t count)
{
	return round_up(count, g->data_bus_width);
}

/*
 * @count bytes at @off (zt_regslave_span of it at most 256, the width
 * non-zero), in pieces of per_rd_len or per_wr_len bytes by @fn, the data
 * words byte-reversed.  0 or the first piece's failure.
 */
int zt_regslave_move(struct zt_regdev *rd, const struct zt_regslave_geo *g,
		     bool write, u32 off, u8 *buf, size_t count,
		     zt_regdev_piece_fn fn);

/*
 * A read or write of the device: -EINVAL when @count spans more than 256
 * bytes, else zt_regslave_move, whose failure is logged ("read error." or
 * "write error." and the offset) and answered with @err; the count on
 * success.
 */
ssize_t zt_regslave_rw(struct zt_regdev *rd, const struct zt_regslave_geo *g,
		       bool write, u32 off, u8 *buf, size_t count,
		       zt_regdev_piece_fn fn, int err);

#endif /* ZT_REGSLAVE_H */
