/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Register-master adapter frame: the pieces shared by drivers whose I2C or
 * SMBus transfers run through a master engine in an FPGA's register window
 * (reached through the attribute frame's back-ends).  A master is a block
 * of registers at a base in the window and the lock that serialises its
 * transactions, which several masters may share.  The frame polls a status
 * register with a time budget and turns an SMBus transaction into the
 * bytes a master moves, and the bytes read back into the caller's data.
 * Linked into each module like the attribute frame.
 */
#ifndef REGMASTER_H
#define REGMASTER_H

#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/types.h>

#include "cpld_frame.h"

struct regmaster {
	struct cpld_data *regs;	/* the window the master's block lies in */
	u32 base;		/* the block's first register in the window */
	struct mutex *lock;	/* held across each whole transaction */
};

/*
 * Completion of a transaction: the 32-bit register at base + reg is read
 * up to tries times, step_us apart (busy-waiting with atomic, else sleeping
 * up to twice that), until (status & mask) is nonzero (until_set) or zero.
 * A completed poll then waits settle_us.
 */
struct regmaster_wait {
	u32 reg;
	u32 mask;
	bool until_set;
	unsigned int tries;
	unsigned int step_us;
	bool atomic;
	unsigned int settle_us;
};

/*
 * Polls as @w says with the master's lock held.  Returns 0 with the last
 * status in *@status, the read's errno, or -ETIMEDOUT after the last try.
 */
int regmaster_poll(const struct regmaster *m, const struct regmaster_wait *w,
		   u32 *status);

/* 32-bit register access at base + @reg, lock held. */
int regmaster_read(const struct regmaster *m, u32 reg, u32 *val);
int regmaster_write(const struct regmaster *m, u32 reg, u32 val);

/*
 * SMBus transactions as byte transfers, linked in with
 * $(regmaster-smbus-objs).  One transaction as the bytes a master moves:
 * read or write len bytes of buf, sent after the register-address byte reg
 * when has_reg.
 */
struct regmaster_xfer {
	bool read;
	bool has_reg;
	u8 reg;
	u8 len;
	u8 buf[I2C_SMBUS_BLOCK_MAX + 1];
};

/*
 * Fills @x from an SMBus request: quick is a write of nothing without a
 * register address; byte reads one byte and byte writes send the command
 * alone, both with the command as register address; byte and word data
 * move 1 and 2 bytes (low byte first) at the command; block data reads 33
 * bytes (the count and up to 32) and writes the count and at most 32
 * bytes; I2C block moves min(block[0], 32) bytes.  -EPERM for any other
 * size and for a request without the data buffer it needs.
 */
int regmaster_smbus_request(char read_write, u8 command, int size,
			    const union i2c_smbus_data *data,
			    struct regmaster_xfer *x);

/* A block count a device may answer: 1 to 32 bytes follow it. */
static inline bool regmaster_block_count_ok(u8 count)
{
	return count && count <= I2C_SMBUS_BLOCK_MAX;
}

/*
 * Copies the bytes of a completed read of @x into @data; -EPROTO for a
 * block read whose count byte is 0 or above 32.
 */
int regmaster_smbus_result(int size, const struct regmaster_xfer *x,
			   union i2c_smbus_data *data);

#endif /* REGMASTER_H */
