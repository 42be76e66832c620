// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k01: an FPGA's I2C master block as an I2C adapter.  The block is never
 * mapped here: every register goes through the access layer with the
 * block's register device and mode, on the register-master frame (one lock
 * per master, the busy poll).  A transfer is one message, or a register
 * address write followed by a read that is split into buffer-sized bus
 * reads at advancing register addresses.
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/slab.h>

#include "regmaster.h"
#include "zt_access.h"
#include "zt_fpga_i2c.h"
#include "zt_log.h"

// Presents an FPGA's I2C master to the kernel as an adapter. Probe takes addresses and settings
// from the device tree or platform data, picks the accessor pair by mode, adds the block offset,
// writes scale, filter and stretch, and registers the adapter. A transfer checks the message
// shapes, takes the lock, tests for busy, then runs each bus operation as one register sequence:
// set up, start, poll, check, fetch. The register address from a leading write message is kept in
// i2c_addr_desc until the read uses it. The lock guards that address as well as the registers.
ZT_LOG_SWITCHES(g_zt_fpga_i2c_debug, g_zt_fpga_i2c_error);

#define FI_TAG "FPFA_I2C_BUS"
#define FI_ERR(fmt, ...) ZT_LOG(g_zt_fpga_i2c_error, KERN_ERR, FI_TAG, "ERR", \
				"\r\n", fmt, ##__VA_ARGS__)
#define FI_VER(fmt, ...) ZT_LOG(g_zt_fpga_i2c_debug, KERN_INFO, FI_TAG, "VER", \
				"\r\n", fmt, ##__VA_ARGS__)

// Used when neither the length register nor the configuration gives a nonzero length.
#define FPGA_I2C_BUF_LEN_DEFAULT 128
#define FPGA_I2C_CTRL_WRITE 2
#define FPGA_I2C_CTRL_READ 3
#define FPGA_I2C_STATUS_ERR BIT(0)
#define FPGA_I2C_STATUS_BUSY BIT(1)
/* plain I2C, PEC and every emulated SMBus transfer from QUICK to WRITE_I2C_BLOCK */
#define FPGA_I2C_FUNC 0x0fff0009

// Indexed by mode number. ZT_MODE_I2C is 1, so entry 0 has null members and zt_access_bus refuses
// mode 0 with -EINVAL, just as it refuses mode 7, which lies past the end.
static const struct zt_func_pair zt_k01_modes[] = {
	[ZT_MODE_I2C] = { i2c_device_func_read, i2c_device_func_write },
	[ZT_MODE_FILE] = { zt_file_read, zt_file_write },
	[ZT_MODE_PCIE] = { pcie_device_func_read, pcie_device_func_write },
	[ZT_MODE_IO] = { io_device_func_read, io_device_func_write },
	[ZT_MODE_SPI] = { spi_device_func_read, spi_device_func_write },
	[ZT_MODE_INDIRECT] = { indirect_device_func_read,
			       indirect_device_func_write },
};

// The access code linked into this module finds its modes through this symbol, so the name and
// external linkage must stay. addr_dec is unset, so file-mode errors print the address in hex.
const struct zt_access zt_access_desc = {
	.modes = zt_k01_modes,
	.nmodes = ARRAY_SIZE(zt_k01_modes),
	.bad_read = "err func_mode %d, read failed.\n",
	.bad_write = "err func_mode %d, write failed.\n",
	.tag = FI_TAG,
	.eol = "\r\n",
	.error = &g_zt_fpga_i2c_error,
};

static const struct cpld_desc fpga_i2c_regs_desc = {
	.read_msg = "fpga i2c register 0x%x read failed, ret:%d\n",
	.write_msg = "fpga i2c register 0x%x write failed, ret:%d\n",
	.priv_size = sizeof(struct cpld_data),
};

// The base is 0 because the stored register addresses are already complete, and the lock is the
// one fpga_i2c_xfer holds.
static struct regmaster fpga_master(struct fpga_i2c_dev_s *fi)
{
	return (struct regmaster){ .regs = &fi->regs, .base = 0,
				   .lock = &fi->regs.update_lock };
}

/*
 * One register of @width bytes (1 or 4); the master's lock is held.
 * Failures are -EIO.
 */
static int fpga_reg_rw(struct fpga_i2c_dev_s *fi, bool write,
		       unsigned int width, u32 off, u32 *val)
{
	int ret = write ? cpld_write_locked(&fi->regs, off, width, *val) :
			  cpld_read_locked(&fi->regs, off, width, val);

	if (ret < 0) {
		FI_ERR("fpga reg %s%s failed, dev name:%s, offset:0x%x\n",
		       write ? "write" : "read", width == 4 ? " 32" : "",
		       fi->dev_name, off);
		return -EIO;
	}
	return 0;
}

static int fpga_reg_get(struct fpga_i2c_dev_s *fi, unsigned int width,
			u32 off, u32 *val)
{
	return fpga_reg_rw(fi, false, width, off, val);
}

static int fpga_reg_set(struct fpga_i2c_dev_s *fi, unsigned int width,
			u32 off, u32 val)
{
	return fpga_reg_rw(fi, true, width, off, &val);
}

/* @len bytes of the master's buffer or address registers from @off. */
static int fpga_data_rw(struct fpga_i2c_dev_s *fi, bool write, u32 off,
			u8 *buf, size_t len)
{
	// Byte areas go to the path accessor in one call and in buffer order, unlike the 1 and 4 byte
	// registers, which are handled as values.
	int ret = write ? fi->regs.bus.path_write(fi->dev_name, off, buf, len) :
			  fi->regs.bus.path_read(fi->dev_name, off, buf, len);

	if (ret < 0) {
		FI_ERR("fpga data %s failed, dev name:%s, offset:0x%x, len:%zu\n",
		       write ? "write" : "read", fi->dev_name, off, len);
		return -EIO;
	}
	return 0;
}

static int fpga_i2c_adapter_init(struct fpga_i2c_dev_s *fi)
{
	int ret;

	/* all three are tried; any failure fails the whole */
	ret = fpga_reg_set(fi, 1, fi->reg.i2c_scale, fi->i2c_scale_value);
	// Each call gives 0 or -EIO, so the sum is negative as soon as one fails, and failures cannot
	// cancel out.
	ret += fpga_reg_set(fi, 1, fi->reg.i2c_filter, fi->i2c_filter_value);
	ret += fpga_reg_set(fi, 1, fi->reg.i2c_stretch, fi->i2c_stretch_value);
	if (ret < 0) {
		FI_ERR("fpga_i2c_init failed.\n");
		return -EIO;
	}
	return 0;
}

static bool fpga_i2c_is_busy(struct fpga_i2c_dev_s *fi)
{
	u32 status;

	// An unreadable status counts as busy, so fpga_i2c_xfer does not start work on a master whose
	// state is unknown.
	if (fpga_reg_get(fi, 1, fi->reg.i2c_status, &status) < 0)
		return true;
	return status & FPGA_I2C_STATUS_BUSY;
}

static void fpga_i2c_pause(u32 us)
{
	if (us)
		fsleep(us);
}

/*
 * The reset register may be shared by several masters, one bit each: the
 * whole configured values are written, never a read-modify-write.
 */
static void fpga_i2c_reset(struct fpga_i2c_dev_s *fi)
{
	const struct fpga_i2c_reset_cfg_s *r = &fi->reset_cfg;

	// The delays, in microseconds, come before the reset, while it is held and after its release;
	// a zero delay is skipped.
	fpga_i2c_pause(r->reset_delay_b);
	fpga_reg_set(fi, 4, r->reset_addr, r->reset_on);
	fpga_i2c_pause(r->reset_delay);
	fpga_reg_set(fi, 4, r->reset_addr, r->reset_off);
	fpga_i2c_pause(r->reset_delay_a);
	// The settings are written again so that the next transfer runs with the configured values.
	fpga_i2c_adapter_init(fi);
}

// Reads the three settings back and rewrites all of them when one cannot be read or differs.
// Nothing is returned, so the transfer goes on either way. The registers are read one byte wide,
// so a configured value has to lie in 0 to 255 to compare equal.
static void fpga_i2c_params_check(struct fpga_i2c_dev_s *fi)
{
	u32 scale, filter, stretch;

	if (fpga_reg_get(fi, 1, fi->reg.i2c_scale, &scale) < 0 ||
	    fpga_reg_get(fi, 1, fi->reg.i2c_filter, &filter) < 0 ||
	    fpga_reg_get(fi, 1, fi->reg.i2c_stretch, &stretch) < 0) {
		FI_ERR("read fpga i2c params failed.\n");
	} else if (scale == fi->i2c_scale_value &&
		   filter == fi->i2c_filter_value &&
		   stretch == fi->i2c_stretch_value) {
		return;
	} else {
		FI_ERR("params: scale 0x%x filter 0x%x stretch 0x%x, configured 0x%x 0x%x 0x%x\n",
		       scale, filter, stretch, fi->i2c_scale_value,
		       fi->i2c_filter_value, fi->i2c_stretch_value);
	}
	FI_ERR("fpga i2c params check failed, try to reinitialize.\n");
	fpga_i2c_adapter_init(fi);
}

static int fpga_i2c_wait(struct fpga_i2c_dev_s *fi)
{
	// 2500 tries at 40 us make about 100 ms, plus the time of the register reads. The configured
	// i2c_timeout plays no part in this limit.
	const struct regmaster_wait w = {
		.reg = fi->reg.i2c_status,
		.mask = FPGA_I2C_STATUS_BUSY,
		.until_set = false,
		.tries = 2500,
		.step_us = 40,
	};
	struct regmaster m = fpga_master(fi);
	u32 status;
	int ret;

	ret = regmaster_poll(&m, &w, &status);
	// A master that stays busy gives -EBUSY, which keeps it apart from the -ETIMEDOUT that
	// fpga_i2c_check_status derives from the error vector.
	if (ret == -ETIMEDOUT) {
		FI_ERR("wait fpga i2c status timeout.\n");
		return -EBUSY;
	}
	return ret < 0 ? -EIO : 0;
}

// Turns the status of a finished operation into an errno. The error bit alone decides between
// success and failure; the vector only refines a failure, so it is read only when that bit is set.
static int fpga_i2c_check_status(struct fpga_i2c_dev_s *fi)
{
	u32 status, vec;
	int ret;

	ret = fpga_reg_get(fi, 1, fi->reg.i2c_status, &status);
	if (ret < 0) {
		FI_ERR("read fpga i2c status reg failed, reg addr:0x%x, ret:%d.\n",
		       fi->reg.i2c_status, ret);
		return ret;
	}
	if (!(status & FPGA_I2C_STATUS_ERR))
		return 0;
	FI_ERR("fpga i2c status error, reg addr:0x%x, value:%d.\n",
	       fi->reg.i2c_status, status);
	// Address 0 means no error vector register is configured, so the cause stays unknown.
	if (!fi->reg.i2c_err_vec)
		return -EREMOTEIO;
	ret = fpga_reg_get(fi, 1, fi->reg.i2c_err_vec, &vec);
	if (ret < 0)
		return ret;
	// Status 0x01 with vector 3 gives -ENXIO, for example, while vector 0 or anything above 3
	// falls to the default.
	switch (vec) {
	case 1:
		return -ETIMEDOUT;
	case 2:
		return -EDEADLK;
	case 3:
		return -ENXIO;
	default:
		FI_ERR("get i2c err vec value out of range, reg addr:0x%x, read value:0x%x\n",
		       fi->reg.i2c_err_vec, vec);
		return -EREMOTEIO;
	}
}

/* One bus operation of @len bytes with the stored register address. */
static int fpga_i2c_do_work(struct fpga_i2c_dev_s *fi, u16 addr, u8 *buf,
			    u32 len, bool read)
{
	const struct fpga_i2c_reg_s *r = &fi->reg;
	struct fpga_i2c_reg_addr_s *a = &fi->i2c_addr_desc;
	u8 ctrl = read ? FPGA_I2C_CTRL_READ : FPGA_I2C_CTRL_WRITE;
	int ret, i;

	// Addresses are seven bits wide; higher bits are dropped, and the direction is given by the
	// control value instead.
	ret = fpga_reg_set(fi, 1, r->i2c_slave, addr & 0x7f);
	if (ret < 0) {
		FI_ERR("write fpga i2c slave reg failed, reg addr:0x%x, value:0x%x, ret:%d.\n",
		       r->i2c_slave, addr, ret);
		return ret;
	}
	// Length 0 means a lone message without a separate register address, so no address bytes are
	// written. The address length is still written further down, so that 0 replaces the value left
	// by an earlier transfer.
	if (a->reg_addr_len >= 1 && a->reg_addr_len <= FPGA_I2C_REG_ADDR_MAX) {
		ret = fpga_data_rw(fi, true, r->i2c_reg, a->read_reg_addr,
				      a->reg_addr_len);
		if (ret < 0) {
			FI_ERR("write fpga i2c offset reg failed, fpga addr:0x%x, reg len:%d, ret:%d\n",
			       r->i2c_reg, a->reg_addr_len, ret);
			for (i = 0; i < a->reg_addr_len; i++)
				FI_ERR("%02d : %02x\n", i, a->read_reg_addr[i]);
			return ret;
		}
	}
	ret = fpga_reg_set(fi, 4, r->i2c_data_len, len);
	if (ret < 0) {
		FI_ERR("write fpga i2c date len reg failed, reg addr:0x%x, value:0x%x, ret:%d.\n",
		       r->i2c_data_len, len, ret);
		return ret;
	}
	ret = fpga_reg_set(fi, 1, r->i2c_reg_len, a->reg_addr_len);
	if (ret < 0) {
		FI_ERR("write fpga i2c reg len reg failed, reg addr:0x%x, value:0x%x, ret:%d.\n",
		       r->i2c_reg_len, a->reg_addr_len, ret);
		return ret;
	}
	if (!read && len) {
		ret = fpga_data_rw(fi, true, r->i2c_data_buf, buf, len);
		if (ret < 0) {
			FI_ERR("write fpga i2c date buf failed, reg addr:0x%x, write len:%d, ret:%d.\n",
			       r->i2c_data_buf, len, ret);
			return ret;
		}
	}
	// Written last, because the wait follows at once: slave, register address, lengths and
	// outgoing data have to be in place by now.
	ret = fpga_reg_set(fi, 1, r->i2c_ctrl, ctrl);
	if (ret < 0) {
		FI_ERR("write fpga i2c control reg failed, reg addr:0x%x, value:%d, ret:%d.\n",
		       r->i2c_ctrl, ctrl, ret);
		return ret;
	}
	ret = fpga_i2c_wait(fi);
	if (ret < 0)
		return ret;
	ret = fpga_i2c_check_status(fi);
	if (ret < 0) {
		FI_ERR("check fpga i2c status error.\n");
		return ret;
	}
	// The buffer is fetched only after the status check, so an operation that ended in error
	// leaves the caller's bytes as they were.
	if (read && len)
		return fpga_data_rw(fi, false, r->i2c_data_buf, buf, len);
	return 0;
}

/* Moves the stored register address on by @n; carries only on a wrap. */
static void fpga_i2c_advance(struct fpga_i2c_reg_addr_s *a, u32 n)
{
	// The address is stored low byte first. With 0x80, 0x12 stored (0x1280) and n = 128, the sum
	// is 256, so byte 0 becomes 0x00 and byte 1 becomes 0x13.
	unsigned int sum = a->read_reg_addr[0] + n;
	int i;

	a->read_reg_addr[0] = sum & 0xff;
	// A one-byte address has nowhere to carry to and wraps within 256.
	if (sum < 256 || a->reg_addr_len < 2)
		return;
	// The carry moves on only while a byte wraps to zero: ff ff 01 advanced by 1 ends as 00 00 02.
	for (i = 1; i < a->reg_addr_len; i++)
		if (++a->read_reg_addr[i])
			break;
}

// Reads any length in pieces that fit the master's buffer. With a 128-byte buffer, 300 bytes are
// read as 128, 128 and 44, and the stored register address moves on by 128 after each full piece.
static int fpga_i2c_read(struct fpga_i2c_dev_s *fi, u16 addr, u8 *buf,
			 u32 len)
{
	u32 piece = fi->reg.i2c_data_buf_len, pos = 0;
	int ret;

	// The test is strict, so a read of exactly one buffer, or of zero bytes, takes only the final
	// operation below. fpga_i2c_config_regs makes sure the piece is nonzero; with zero this loop
	// would not end.
	while (len - pos > piece) {
		ret = fpga_i2c_do_work(fi, addr, buf + pos, piece, true);
		if (ret < 0)
			goto failed;
		fpga_i2c_advance(&fi->i2c_addr_desc, piece);
		pos += piece;
	}
	// The address is not advanced after the last piece, so a read that fits one piece leaves it
	// unchanged. The SMBus block read relies on this.
	ret = fpga_i2c_do_work(fi, addr, buf + pos, len - pos, true);
	if (ret >= 0)
		return 0;
failed:
	// The logged offset is the number of bytes read before the failing piece.
	FI_ERR("fpga_i2c_read failed, i2c addr:0x%x, offset:0x%x, ret:%d.\n",
	       addr, pos, ret);
	return ret;
}

// Only stores the address; the bus is not touched until the read message follows. The message
// carries the high byte first, so 12 34 is kept as 34 12, the order fpga_i2c_advance counts in.
// fpga_i2c_check_msgs has already limited the length to the array's 16 bytes.
static int fpga_i2c_set_reg_addr(struct fpga_i2c_dev_s *fi,
				 const struct i2c_msg *msg)
{
	struct fpga_i2c_reg_addr_s *a = &fi->i2c_addr_desc;
	int i;

	for (i = 0; i < msg->len; i++)
		a->read_reg_addr[i] = msg->buf[msg->len - 1 - i];
	a->reg_addr_len = msg->len;
	return 0;
}

static int fpga_i2c_msg_read(struct fpga_i2c_dev_s *fi, struct i2c_msg *msg)
{
	u8 count;
	int ret;

	if (!(msg->flags & I2C_M_RECV_LEN) || msg->len != 1)
		return fpga_i2c_read(fi, msg->addr, msg->buf, msg->len);
	/* SMBus block read: the count byte, then it and the block again */
	ret = fpga_i2c_read(fi, msg->addr, msg->buf, 1);
	count = msg->buf[0];
	// The count comes from the device, so it is checked before it sets a length. The largest
	// accepted count, 32, leads to a second read of 33 bytes.
	if (ret < 0 || count > I2C_SMBUS_BLOCK_MAX) {
		FI_ERR("smbus block data read failed, ret:%d, read len:%u.\n",
		       ret, count);
		return -EPROTO;
	}
	// The count byte is included, so a count of 5 gives length 6, which the caller then finds in
	// the message. The one-byte read left the register address alone, so this read starts at the
	// same place.
	msg->len = count + 1;
	return fpga_i2c_read(fi, msg->addr, msg->buf, msg->len);
}

/* Shapes the master cannot do are refused before any register access. */
static int fpga_i2c_check_msgs(struct fpga_i2c_dev_s *fi,
			       const struct i2c_msg *msgs, int num)
{
	if (num != 1 && num != 2) {
		FI_ERR("unsupport i2c_msg len:%d.\n", num);
		return -EINVAL;
	}
	// A lone message is not split: a write goes out as one operation, and a lone read has no
	// stored register address to advance. It must therefore fit the buffer.
	if (num == 1 && msgs[0].len > fi->reg.i2c_data_buf_len) {
		FI_ERR("unsupport i2c_msg type:msg[0].flag:0x%x, buf len:0x%x.\n",
		       msgs[0].flags, msgs[0].len);
		return -EINVAL;
	}
	// The only pair accepted is a write followed by a read, since the first message is taken as
	// the register address.
	if (num == 2 && ((msgs[0].flags & I2C_M_RD) ||
			 !(msgs[1].flags & I2C_M_RD))) {
		FI_ERR("unsupport i2c_msg type:msg[0].flag:0x%x, msg[1].flag:0x%x.\n",
		       msgs[0].flags, msgs[1].flags);
		return -EINVAL;
	}
	// Protects the copy in fpga_i2c_set_reg_addr. The read's own length needs no limit here, as
	// fpga_i2c_read splits it.
	if (num == 2 && msgs[0].len > FPGA_I2C_REG_ADDR_MAX) {
		FI_ERR("read reg addr len %d, more than max length.\n",
		       msgs[0].len);
		return -EINVAL;
	}
	return 0;
}

static int fpga_i2c_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs,
			 int num)
{
	struct fpga_i2c_dev_s *fi = i2c_get_adapdata(adap);
	int ret, i;

	ret = fpga_i2c_check_msgs(fi, msgs, num);
	if (ret < 0)
		return ret;

	// Held for the whole transfer, because two callers taking turns would mix their register
	// sequences and overwrite the shared register address.
	mutex_lock(&fi->regs.update_lock);
	if (fpga_i2c_is_busy(fi)) {
		FI_ERR("fpga i2c adapter %d is busy, do reset.\n", fi->adap.nr);
		if (fi->reset_cfg.i2c_adap_reset_flag == 1)
			fpga_i2c_reset(fi);
		// Returned even after a reset, since this transfer was never started; -EAGAIN tells the
		// I2C core or the caller that it may be tried again.
		ret = -EAGAIN;
		goto out;
	}
	if (fi->i2c_params_check)
		fpga_i2c_params_check(fi);

	// Drops the address of the previous transfer, so that a lone message runs with an address
	// length of 0.
	memset(&fi->i2c_addr_desc, 0, sizeof(fi->i2c_addr_desc));
	// Stops at the first failing message. In a pair the write is only stored, while a lone write
	// is sent at once with any register address as part of its data.
	for (i = 0; i < num && ret >= 0; i++) {
		if (msgs[i].flags & I2C_M_RD)
			ret = fpga_i2c_msg_read(fi, &msgs[i]);
		else if (num == 2)
			ret = fpga_i2c_set_reg_addr(fi, &msgs[i]);
		else
			ret = fpga_i2c_do_work(fi, msgs[i].addr, msgs[i].buf,
					       msgs[i].len, false);
	}
	FI_VER("adapter %d, %d messages, ret %d\n", fi->adap.nr, num, ret);
out:
	mutex_unlock(&fi->regs.update_lock);
	return ret < 0 ? ret : num;
}

static u32 fpga_i2c_functionality(struct i2c_adapter *adap)
{
	return FPGA_I2C_FUNC;
}

static const struct i2c_algorithm fpga_i2c_algo = {
	.master_xfer = fpga_i2c_xfer,
	.functionality = fpga_i2c_functionality,
};

// A template that probe copies into each master's state, so several masters do not share one
// adapter structure.
static const struct i2c_adapter fpga_i2c_ops = {
	.owner = THIS_MODULE,
	.name = "zt_fpga_i2c",
	.algo = &fpga_i2c_algo,
};

/* Device-tree configuration: every property is required. */
static int fpga_i2c_config_of(struct fpga_i2c_dev_s *fi, struct device *dev,
			      u32 *buf_len_reg, u32 *offset_reg)
{
	struct device_node *np = dev->of_node;
	struct fpga_i2c_reg_s *r = &fi->reg;
	struct fpga_i2c_reset_cfg_s *c = &fi->reset_cfg;
	const struct {
		const char *name;
		u32 *val;
	} props[] = {
		{ "i2c_ext_9548_addr", &r->i2c_ext_9548_addr },
		{ "i2c_ext_9548_chan", &r->i2c_ext_9548_chan },
		{ "i2c_slave", &r->i2c_slave },
		{ "i2c_reg", &r->i2c_reg },
		{ "i2c_data_len", &r->i2c_data_len },
		{ "i2c_ctrl", &r->i2c_ctrl },
		{ "i2c_status", &r->i2c_status },
		{ "i2c_scale", &r->i2c_scale },
		{ "i2c_filter", &r->i2c_filter },
		{ "i2c_stretch", &r->i2c_stretch },
		{ "i2c_ext_9548_exits_flag", &r->i2c_ext_9548_exits_flag },
		{ "i2c_reg_len", &r->i2c_reg_len },
		{ "i2c_in_9548_chan", &r->i2c_in_9548_chan },
		{ "i2c_data_buf", &r->i2c_data_buf },
		{ "i2c_scale_value", &fi->i2c_scale_value },
		{ "i2c_filter_value", &fi->i2c_filter_value },
		{ "i2c_stretch_value", &fi->i2c_stretch_value },
		{ "i2c_timeout", &fi->i2c_timeout },
		{ "i2c_func_mode", &fi->i2c_func_mode },
		{ "i2c_reset_addr", &c->reset_addr },
		{ "i2c_reset_on", &c->reset_on },
		{ "i2c_reset_off", &c->reset_off },
		{ "i2c_rst_delay_b", &c->reset_delay_b },
		{ "i2c_rst_delay", &c->reset_delay },
		{ "i2c_rst_delay_a", &c->reset_delay_a },
		{ "i2c_adap_reset_flag", &c->i2c_adap_reset_flag },
	};
	unsigned int i;
	int ret;

	for (i = 0; i < ARRAY_SIZE(props); i++) {
		ret = of_property_read_u32(np, props[i].name, props[i].val);
		if (ret)
			goto bad;
	}
	// The string is not copied; dev_name points into the device-tree property.
	ret = of_property_read_string(np, "dev_name", &fi->dev_name);
	if (ret)
		goto bad;
	// From here on a property may be missing. A failed of_property_read_u32 leaves its output
	// unchanged, so 0 is stored explicitly, which later code takes as not configured.
	if (of_property_read_u32(np, "i2c_data_buf_len_reg", buf_len_reg))
		*buf_len_reg = 0;
	if (of_property_read_u32(np, "i2c_data_buf_len", &r->i2c_data_buf_len))
		r->i2c_data_buf_len = 0;
	if (of_property_read_u32(np, "i2c_offset_reg", offset_reg))
		*offset_reg = 0;
	if (of_property_read_u32(np, "i2c_err_vec", &r->i2c_err_vec))
		r->i2c_err_vec = 0;
	fi->i2c_params_check = of_property_read_bool(np, "i2c_params_check");
	return 0;
bad:
	dev_err(dev, "dts config error, ret:%d.\n", ret);
	return ret;
}

static int fpga_i2c_config_pdata(struct fpga_i2c_dev_s *fi,
				 struct device *dev, u32 *buf_len_reg,
				 u32 *offset_reg)
{
	const struct fpga_i2c_bus_device_s *p = dev_get_platdata(dev);
	struct fpga_i2c_reg_s *r = &fi->reg;
	struct fpga_i2c_reset_cfg_s *c = &fi->reset_cfg;

	if (!p) {
		dev_err(dev, "Failed to get platform data config.\n");
		return -ENXIO;
	}
	fi->i2c_timeout = p->i2c_timeout;
	r->i2c_scale = p->i2c_scale;
	r->i2c_filter = p->i2c_filter;
	r->i2c_stretch = p->i2c_stretch;
	r->i2c_ext_9548_exits_flag = p->i2c_ext_9548_exits_flag;
	r->i2c_ext_9548_addr = p->i2c_ext_9548_addr;
	r->i2c_ext_9548_chan = p->i2c_ext_9548_chan;
	r->i2c_in_9548_chan = p->i2c_in_9548_chan;
	r->i2c_slave = p->i2c_slave;
	r->i2c_reg = p->i2c_reg;
	r->i2c_reg_len = p->i2c_reg_len;
	r->i2c_data_len = p->i2c_data_len;
	r->i2c_ctrl = p->i2c_ctrl;
	r->i2c_status = p->i2c_status;
	r->i2c_err_vec = p->i2c_err_vec;
	r->i2c_data_buf = p->i2c_data_buf;
	r->i2c_data_buf_len = p->i2c_data_buf_len;
	// Points into the platform data, which must therefore stay in place for as long as the device
	// is bound.
	fi->dev_name = p->dev_name;
	fi->adap_nr = p->adap_nr;
	fi->i2c_scale_value = p->i2c_scale_value;
	fi->i2c_filter_value = p->i2c_filter_value;
	fi->i2c_stretch_value = p->i2c_stretch_value;
	fi->i2c_func_mode = p->i2c_func_mode;
	c->i2c_adap_reset_flag = p->i2c_adap_reset_flag;
	c->reset_addr = p->i2c_reset_addr;
	c->reset_on = p->i2c_reset_on;
	c->reset_off = p->i2c_reset_off;
	c->reset_delay_b = p->i2c_rst_delay_b;
	c->reset_delay = p->i2c_rst_delay;
	c->reset_delay_a = p->i2c_rst_delay_a;
	fi->i2c_params_check = p->i2c_params_check;
	*buf_len_reg = p->i2c_data_buf_len_reg;
	*offset_reg = p->i2c_offset_reg;
	return 0;
}

/* Buffer length, offset and error vector, read at their configured addresses. */
static int fpga_i2c_config_regs(struct fpga_i2c_dev_s *fi, struct device *dev,
				u32 buf_len_reg, u32 offset_reg)
{
	struct fpga_i2c_reg_s *r = &fi->reg;
	// Register addresses that move together with the block: 0x10 with offset 0x1000 becomes
	// 0x1010. The buffer length is absent because it is not an address, and reset_addr is not
	// moved either.
	u32 *members[] = {
		&r->i2c_scale, &r->i2c_filter, &r->i2c_stretch,
		&r->i2c_ext_9548_exits_flag, &r->i2c_ext_9548_addr,
		&r->i2c_ext_9548_chan, &r->i2c_in_9548_chan, &r->i2c_slave,
		&r->i2c_reg, &r->i2c_reg_len, &r->i2c_data_len, &r->i2c_ctrl,
		&r->i2c_status, &r->i2c_data_buf,
	};
	u32 v, offset = 0;
	unsigned int i;
	int ret;

	// A length read from the hardware replaces the configured one.
	if (buf_len_reg) {
		ret = fpga_reg_get(fi, 4, buf_len_reg, &v);
		if (ret < 0) {
			dev_err(dev, "Failed to get fpga i2c data buf length, reg addr: 0x%x, ret: %d\n",
				buf_len_reg, ret);
			return ret;
		}
		r->i2c_data_buf_len = v;
	}
	if (!r->i2c_data_buf_len)
		r->i2c_data_buf_len = FPGA_I2C_BUF_LEN_DEFAULT;
	if (offset_reg) {
		ret = fpga_reg_get(fi, 4, offset_reg, &offset);
		if (ret < 0) {
			dev_err(dev, dev->of_node ?
				"Failed to get fpga i2c adapter offset value, reg addr: 0x%x, ret: %d\n" :
				"Failed to get fpga i2c adapter offset value, reg addr: 0x%x, rv: %d\n",
				offset_reg, ret);
			return ret;
		}
		for (i = 0; i < ARRAY_SIZE(members); i++)
			*members[i] += offset;
	}
	// 0 marks a missing vector register. Adding the offset to it would make fpga_i2c_check_status
	// read a register nobody configured.
	if (r->i2c_err_vec)
		r->i2c_err_vec += offset;
	return 0;
}

static int fpga_i2c_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct fpga_i2c_dev_s *fi;
	struct cpld_bus bus;
	u32 buf_len_reg, offset_reg;
	int ret;

	fi = devm_kzalloc(dev, sizeof(*fi), GFP_KERNEL);
	if (!fi) {
		dev_err(dev, "devm_kzalloc failed.\n");
		return -ENOMEM;
	}
	// Either source fills both register arguments on success; a failure of any kind leaves probe
	// as -ENXIO.
	ret = dev->of_node ?
	      fpga_i2c_config_of(fi, dev, &buf_len_reg, &offset_reg) :
	      fpga_i2c_config_pdata(fi, dev, &buf_len_reg, &offset_reg);
	if (ret) {
		dev_err(dev, "Failed to get fpga i2c dts config.\n");
		return -ENXIO;
	}
	ret = zt_access_bus(fi->i2c_func_mode, fi->dev_name, &bus);
	if (ret) {
		dev_err(dev, "Failed to init fpga i2c adapter.\n");
		return ret;
	}
	ret = cpld_bus_init(dev, &fi->regs, &fpga_i2c_regs_desc, &bus);
	if (ret)
		return ret;

	// The register helpers use the locked accessors, so the lock is taken although no adapter
	// exists yet.
	mutex_lock(&fi->regs.update_lock);
	// Has to come before fpga_i2c_adapter_init, which writes to the addresses after the offset is
	// added.
	ret = fpga_i2c_config_regs(fi, dev, buf_len_reg, offset_reg);
	if (!ret) {
		ret = fpga_i2c_adapter_init(fi);
		if (ret)
			dev_err(dev, "Failed to init fpga i2c adapter.\n");
	}
	mutex_unlock(&fi->regs.update_lock);
	if (ret)
		return ret;

	init_waitqueue_head(&fi->queue);
	fi->dev = pdev;
	fi->adap = fpga_i2c_ops;
	fi->adap.dev.parent = dev;
	fi->adap.dev.of_node = dev->of_node;
	fi->adap.timeout = msecs_to_jiffies(fi->i2c_timeout);
	// Set before the adapter is added, because registration can probe clients that start a
	// transfer at once, and fpga_i2c_xfer fetches its state from here.
	i2c_set_adapdata(&fi->adap, fi);
	platform_set_drvdata(pdev, fi);
	// With a device tree the core assigns the bus number; platform data asks for a fixed one
	// through adap_nr.
	if (dev->of_node) {
		ret = i2c_add_adapter(&fi->adap);
	} else {
		fi->adap.nr = fi->adap_nr;
		ret = i2c_add_numbered_adapter(&fi->adap);
	}
	if (ret) {
		dev_err(dev, "Failed to add adapter.\n");
		platform_set_drvdata(pdev, NULL);
		return ret;
	}
	dev_info(dev, "registered i2c-%d for %s using mode %d with base address:0x%x, data buf len: %d success.\n",
		 fi->adap.nr, fi->dev_name, fi->i2c_func_mode, fi->reg.i2c_scale,
		 fi->reg.i2c_data_buf_len);
	return 0;
}

static int fpga_i2c_remove(struct platform_device *pdev)
{
	struct fpga_i2c_dev_s *fi = platform_get_drvdata(pdev);

	// Goes first, so that clients are detached while the state still exists; the device-managed
	// memory is released after this function returns.
	i2c_del_adapter(&fi->adap);
	platform_set_drvdata(pdev, NULL);
	return 0;
}

// Device-tree nodes match on this string, other platform devices on the driver name. The empty
// entry ends the table.
static const struct of_device_id fpga_i2c_match[] = {
	{ .compatible = "zt-fpga-i2c" },
	{}
};
MODULE_DEVICE_TABLE(of, fpga_i2c_match);

static struct platform_driver zt_fpga_i2c_driver = {
	.probe = fpga_i2c_probe,
	.remove = fpga_i2c_remove,
	.driver = {
		.name = FPGA_I2C_DRIVER_NAME,
		.of_match_table = fpga_i2c_match,
	},
};
module_platform_driver(zt_fpga_i2c_driver);

MODULE_DESCRIPTION("fpga i2c adapter driver");
MODULE_LICENSE("GPL");
