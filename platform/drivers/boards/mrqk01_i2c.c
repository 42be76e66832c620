// SPDX-License-Identifier: GPL-2.0
/*
 * mrqk01 I2C masters: each bus-map row is an adapter whose transfers first
 * select the row's switch channel on its master, then run one SMBus
 * transaction byte by byte through the master's CR, SR and DR registers.
 */
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/slab.h>

#include "mrqk01.h"
#include "regmaster.h"

// Runs SMBus transfers on ten register-level masters and presents each bus-map row as a numbered
// I2C adapter. A transfer enters through fpga_i2c_access, which holds the master's mutex while it
// selects the switch channel and then runs the transaction. The transaction sets the control
// register, moves bytes through the data register and waits on the status register after each one.
// Several adapters share a master, so the mutex and the record of its last selected channel belong
// to the master, not to the adapter. fpga_i2c_init must come before the other entry points.
#define I2C_SETUP 0x00
#define I2C_CR 0x04
#define I2C_SR 0x08
#define I2C_DR 0x0c
#define I2C_PORT 0x10

#define I2C_CR_BIT_RSTA 2
#define I2C_CR_BIT_TXAK 3
#define I2C_CR_BIT_MTX 4
#define I2C_CR_BIT_MSTA 5
#define I2C_CR_BIT_MIEN 6
#define I2C_CR_BIT_MEN 7

#define I2C_SR_BIT_RXAK 0
#define I2C_SR_BIT_MIF 1
#define I2C_SR_BIT_MAL 4
#define I2C_SR_BIT_MCF 7

// 0x70 is MTX, MSTA and MIEN, and 0x74 adds RSTA. 0xe0 is MEN, MIEN and MSTA with MTX off, which
// makes the master receive. 0x80 leaves MEN alone.
#define CR_START 0x70		/* master, transmit, interrupt enable */
#define CR_RESTART 0x74
#define CR_RECEIVE 0xe0
#define CR_IDLE 0x80
#define WAIT_JIFFIES 3

// Driver data of an adapter: its row index, which each transaction writes to I2C_PORT, and a copy
// of the row.
struct i2c_dev_data {
	int portid;
	struct i2c_switch pca9548;
};

#define SFP_ROW(n, sw, ch) { 10, sw, ch, SFP, "SFP" #n }
#define QSFP_ROW(n, ch) { 2, 0x74, ch, QSFP, "QSFP" #n }
#define MGMT_ROW(m, name) { m, FPGA_I2C_NO_SWITCH, 0, NONE, name }

// The order matters: rows 0 to 47 are the SFP cages, 48 to 55 the QSFP cages, and row 56 must stay
// the CPLD bus that FPGA_I2C_CPLD_PORT names. Rows of one switch stand together, which
// fpga_i2c_close_all relies on.
const struct i2c_switch fpga_i2c_bus_dev[FPGA_I2C_BUSES] = {
	SFP_ROW(1, 0x72, 0), SFP_ROW(2, 0x72, 1), SFP_ROW(3, 0x72, 2),
	SFP_ROW(4, 0x72, 3), SFP_ROW(5, 0x72, 4), SFP_ROW(6, 0x72, 5),
	SFP_ROW(7, 0x72, 6), SFP_ROW(8, 0x72, 7),
	SFP_ROW(9, 0x73, 0), SFP_ROW(10, 0x73, 1), SFP_ROW(11, 0x73, 2),
	SFP_ROW(12, 0x73, 3), SFP_ROW(13, 0x73, 4), SFP_ROW(14, 0x73, 5),
	SFP_ROW(15, 0x73, 6), SFP_ROW(16, 0x73, 7),
	SFP_ROW(17, 0x74, 0), SFP_ROW(18, 0x74, 1), SFP_ROW(19, 0x74, 2),
	SFP_ROW(20, 0x74, 3), SFP_ROW(21, 0x74, 4), SFP_ROW(22, 0x74, 5),
	SFP_ROW(23, 0x74, 6), SFP_ROW(24, 0x74, 7),
	SFP_ROW(25, 0x75, 0), SFP_ROW(26, 0x75, 1), SFP_ROW(27, 0x75, 2),
	SFP_ROW(28, 0x75, 3), SFP_ROW(29, 0x75, 4), SFP_ROW(30, 0x75, 5),
	SFP_ROW(31, 0x75, 6), SFP_ROW(32, 0x75, 7),
	SFP_ROW(33, 0x76, 0), SFP_ROW(34, 0x76, 1), SFP_ROW(35, 0x76, 2),
	SFP_ROW(36, 0x76, 3), SFP_ROW(37, 0x76, 4), SFP_ROW(38, 0x76, 5),
	SFP_ROW(39, 0x76, 6), SFP_ROW(40, 0x76, 7),
	SFP_ROW(41, 0x77, 0), SFP_ROW(42, 0x77, 1), SFP_ROW(43, 0x77, 2),
	SFP_ROW(44, 0x77, 3), SFP_ROW(45, 0x77, 4), SFP_ROW(46, 0x77, 5),
	SFP_ROW(47, 0x77, 6), SFP_ROW(48, 0x77, 7),
	QSFP_ROW(1, 4), QSFP_ROW(2, 5), QSFP_ROW(3, 6), QSFP_ROW(4, 7),
	QSFP_ROW(5, 0), QSFP_ROW(6, 1), QSFP_ROW(7, 2), QSFP_ROW(8, 3),
	MGMT_ROW(3, "CPLD"), MGMT_ROW(5, "POWER"), MGMT_ROW(4, "CPLD_B"),
	MGMT_ROW(6, "PSU"),
	{ 7, 0x77, 0, NONE, "FAN5" }, { 7, 0x77, 1, NONE, "FAN4" },
	{ 7, 0x77, 3, NONE, "FAN2" }, { 7, 0x77, 4, NONE, "FAN1" },
	MGMT_ROW(8, "UCD90120"), MGMT_ROW(9, "LM75"),
};

static struct cpld_data *fpga_i2c_regs;
static struct mutex fpga_i2c_master_locks[FPGA_I2C_MASTERS];
/* (switch << 8) | channel last selected on each master; 0: none */
static u16 fpga_i2c_lasted_access_port[FPGA_I2C_MASTERS];

// Runs at each platform probe. Zeroed records make the first transfer through a switch select its
// channel, whatever the hardware was left at.
void fpga_i2c_init(struct cpld_data *regs)
{
	int i;

	fpga_i2c_regs = regs;
	for (i = 0; i < FPGA_I2C_MASTERS; i++) {
		mutex_init(&fpga_i2c_master_locks[i]);
		fpga_i2c_lasted_access_port[i] = 0;
	}
}

// Master numbers start at 1, so master 1 has its registers at 0x100 and its lock at index 0, and
// master 10 has 0xa00 and 9. The caller must have checked the range.
static struct regmaster master_of(int bus)
{
	struct regmaster m = {
		.regs = fpga_i2c_regs,
		.base = bus * 0x100,
		.lock = &fpga_i2c_master_locks[bus - 1],
	};
	return m;
}

/* Waits for a byte moved by the master; the status is cleared after it. */
static int i2c_wait_ack(struct regmaster *m, bool writing)
{
	// With jiffies at 1000 the end is 1003, and the wait gives up once the counter reads 1004.
	unsigned long end = jiffies + WAIT_JIFFIES;
	u32 sr;
	int ret;

	for (;;) {
		ret = regmaster_read(m, I2C_SR, &sr);
		if (ret)
			return ret;
		// A received byte may be announced by MCF alone, while a sent byte has to raise MIF.
		if ((sr & BIT(I2C_SR_BIT_MIF)) ||
		    (!writing && (sr & BIT(I2C_SR_BIT_MCF))))
			break;
		if (time_after(jiffies, end)) {
			regmaster_write(m, I2C_SR, 0);
			return -ETIMEDOUT;
		}
		cpu_relax();
	}
	// The verdict rests on this second reading; the write of 0 then clears the status, so that the
	// next byte's wait does not see old flags.
	ret = regmaster_read(m, I2C_SR, &sr);
	if (!ret)
		ret = regmaster_write(m, I2C_SR, 0);
	if (ret)
		return ret;
	if (!(sr & BIT(I2C_SR_BIT_MCF)))
		return -EIO;
	if (sr & BIT(I2C_SR_BIT_MAL))
		return -EAGAIN;
	// RXAK set means the addressed device did not acknowledge. It matters for sent bytes alone,
	// since on a receive the master gives the acknowledge.
	if (writing && (sr & BIT(I2C_SR_BIT_RXAK))) {
		regmaster_write(m, I2C_CR, CR_IDLE);
		return -ENXIO;
	}
	return 0;
}

// cr mirrors the value last written to the control register, so single bits can be changed without
// reading it back.
struct xfer {
	struct regmaster m;
	u32 cr;
};

static int cr_set(struct xfer *x, u32 cr)
{
	x->cr = cr;
	return regmaster_write(&x->m, I2C_CR, cr);
}

static int send(struct xfer *x, u8 byte)
{
	int ret = regmaster_write(&x->m, I2C_DR, byte);

	return ret ? ret : i2c_wait_ack(&x->m, true);
}

/*
 * Receives the bytes of @t: a block read first its count byte, then as
 * many bytes as the count says.
 */
static int receive(struct xfer *x, int size, struct regmaster_xfer *t)
{
	// A block's length is unknown until its count byte arrives. Starting at 3 keeps byte 0 from
	// matching either end step below, n - 2 or n - 1.
	int n = size == I2C_SMBUS_BLOCK_DATA ? 3 : t->len;
	u8 *dst = t->buf;
	u32 v;
	int i, ret;

	ret = cr_set(x, CR_RECEIVE);
	if (!ret)
		ret = regmaster_read(&x->m, I2C_DR, &v);	/* starts byte 0 */
	for (i = 0; !ret && i < n; i++) {
		ret = i2c_wait_ack(&x->m, false);
		// Reading DR returns one byte and starts the next, so the control bits must change before
		// the read. For five bytes, TXAK is set at i = 3, which leaves the last byte
		// unacknowledged, and MSTA is cleared at i = 4 to end the transfer (0xe0, 0xe8, 0xc8).
		if (!ret && i == n - 2)
			ret = cr_set(x, x->cr | BIT(I2C_CR_BIT_TXAK));
		if (!ret && i == n - 1)
			ret = cr_set(x, x->cr & ~BIT(I2C_CR_BIT_MSTA));
		if (!ret)
			ret = regmaster_read(&x->m, I2C_DR, &v);
		if (ret)
			break;
		dst[i] = v;
		if (size == I2C_SMBUS_BLOCK_DATA && i == 0) {
			// The count comes from the device and decides how far the buffer is filled, so it is
			// checked before use. A count of 4 gives n = 5, the count byte included.
			if (!regmaster_block_count_ok(dst[0]))
				return -EPROTO;
			n = dst[0] + 1;
		}
	}
	return ret;
}

/* One SMBus transaction on the master of @d; its lock is held. */
static int smbus_access(const struct i2c_dev_data *d, u16 addr,
			char read_write, u8 command, int size,
			union i2c_smbus_data *data)
{
	bool rd = read_write == I2C_SMBUS_READ;
	bool has_cmd = size != I2C_SMBUS_QUICK && size != I2C_SMBUS_BYTE;
	int bus = d->pca9548.master_bus;
	struct regmaster_xfer t;
	struct xfer x;
	int i, ret;

	switch (size) {
	case I2C_SMBUS_QUICK:
	case I2C_SMBUS_BYTE:
	case I2C_SMBUS_BYTE_DATA:
	case I2C_SMBUS_WORD_DATA:
	case I2C_SMBUS_BLOCK_DATA:
	case I2C_SMBUS_I2C_BLOCK_DATA:
		break;
	default:
		pr_info("Unsupported transaction %d\n", size);
		return -EOPNOTSUPP;
	}
	if (bus < 1 || bus > FPGA_I2C_MASTERS)
		return -ENXIO;
	// A send byte carries its data in command and a quick has none; the other transfers need the
	// caller's buffer.
	if (size != I2C_SMBUS_QUICK && !data &&
	    !(size == I2C_SMBUS_BYTE && !rd))
		return -EINVAL;
	ret = regmaster_smbus_request(read_write, command, size, data, &t);
	if (ret)
		return ret;
	x.m = master_of(bus);
	x.cr = 0;

	ret = regmaster_write(&x.m, I2C_PORT, d->portid);
	if (!ret)
		ret = regmaster_write(&x.m, I2C_SR, 0);
	// The start condition is set up with MEN off and takes effect as MEN is added: 0x70, then
	// 0xf0.
	if (!ret)
		ret = cr_set(&x, CR_START);
	if (!ret)
		ret = cr_set(&x, x.cr | BIT(I2C_CR_BIT_MEN));
	/* a quick or byte read addresses the device for reading at once */
	if (!ret)
		ret = send(&x, addr << 1 | (rd && !has_cmd));
	/* a send byte's command is its data */
	if (!ret && (has_cmd || (size == I2C_SMBUS_BYTE && !rd)))
		ret = send(&x, command);
	for (i = 0; !ret && !rd && i < t.len; i++)
		ret = send(&x, t.buf[i]);
	// A register read first writes the command, then restarts for reading without releasing the
	// bus. For device 0x50 the bytes sent are 0xa0, the command and 0xa1, with MEN dropped and
	// raised again around the restart (0x70, 0x74, 0xf4).
	if (!ret && rd && has_cmd) {
		ret = cr_set(&x, x.cr & ~BIT(I2C_CR_BIT_MEN));
		if (!ret)
			ret = cr_set(&x, CR_RESTART);
		if (!ret)
			ret = cr_set(&x, x.cr | BIT(I2C_CR_BIT_MEN));
		if (!ret)
			ret = send(&x, addr << 1 | 1);
	}
	if (!ret && rd && size != I2C_SMBUS_QUICK) {
		ret = receive(&x, size, &t);
		if (!ret)
			ret = regmaster_smbus_result(size, &t, data);
	} else if (!ret) {
		ret = cr_set(&x, x.cr & ~BIT(I2C_CR_BIT_MSTA));
	}
	// Reached after success and failure alike, so the master is left idle for the next transfer;
	// ret keeps the first error.
	regmaster_write(&x.m, I2C_CR, CR_IDLE);
	return ret;
}

static int switch_send(const struct i2c_dev_data *d, u8 sw, u8 byte)
{
	return smbus_access(d, sw, I2C_SMBUS_WRITE, byte, I2C_SMBUS_BYTE, NULL);
}

/*
 * Points the row's switch at its channel, closing another switch that the
 * master left open.  A failed selection leaves nothing recorded, so that
 * the next transfer selects again.
 */
static int select_channel(const struct i2c_dev_data *d)
{
	const struct i2c_switch *s = &d->pca9548;
	u16 *rec = &fpga_i2c_lasted_access_port[s->master_bus - 1];
	u16 want = s->switch_addr << 8 | s->channel;
	int ret;

	// Rows without a switch need no selection, and a channel that is already open costs no
	// transfer.
	if (s->switch_addr == FPGA_I2C_NO_SWITCH || *rec == want)
		return 0;
	// Two open switches would join their channels on one bus. Going from SFP4 (0x7203) to SFP9
	// (0x7300) sends 0 to 0x72, then 0x01 to 0x73. Within one switch the new mask simply replaces
	// the old.
	if (*rec && (*rec >> 8) != s->switch_addr)
		switch_send(d, *rec >> 8, 0);
	ret = switch_send(d, s->switch_addr, BIT(s->channel));
	*rec = ret ? 0 : want;
	return ret;
}

int fpga_i2c_access(struct i2c_adapter *adapter, u16 addr,
		    unsigned short flags, char read_write, u8 command,
		    int size, union i2c_smbus_data *data)
{
	const struct i2c_dev_data *d = i2c_get_adapdata(adapter);
	int bus = d->pca9548.master_bus;
	int ret;

	if (bus < 1 || bus > FPGA_I2C_MASTERS)
		return -ENXIO;
	// Selection and transfer share one hold of the lock; otherwise another adapter on the same
	// master could switch the channel in between.
	mutex_lock(&fpga_i2c_master_locks[bus - 1]);
	ret = select_channel(d);
	if (!ret)
		ret = smbus_access(d, addr, read_write, command, size, data);
	mutex_unlock(&fpga_i2c_master_locks[bus - 1]);
	return ret;
}

static u32 fpga_i2c_func(struct i2c_adapter *a)
{
	return I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
	       I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA |
	       I2C_FUNC_SMBUS_BLOCK_DATA | I2C_FUNC_SMBUS_I2C_BLOCK;
}

static const struct i2c_algorithm merrow2_i2c_algorithm = {
	.smbus_xfer = fpga_i2c_access,
	.functionality = fpga_i2c_func,
};

// Row 0 becomes bus 2 and row 56 becomes bus 58. The caller owns the result and gives it back
// through fpga_i2c_adapter_del.
struct i2c_adapter *fpga_i2c_adapter_add(struct device *parent, int portid)
{
	const struct i2c_switch *s = &fpga_i2c_bus_dev[portid];
	struct i2c_adapter *adap;
	struct i2c_dev_data *d;
	struct regmaster m = master_of(s->master_bus);

	adap = kzalloc(sizeof(*adap), GFP_KERNEL);
	if (!adap) {
		pr_alert("Cannot alloc i2c adapter for %s", s->calling_name);
		return NULL;
	}
	d = kzalloc(sizeof(*d), GFP_KERNEL);
	if (!d) {
		pr_alert("Cannot alloc i2c data for %s", s->calling_name);
		kfree(adap);
		return NULL;
	}
	d->portid = portid;
	d->pca9548 = *s;
	adap->owner = THIS_MODULE;
	adap->class = I2C_CLASS_HWMON | I2C_CLASS_SPD;
	adap->algo = &merrow2_i2c_algorithm;
	adap->nr = portid + 2;
	adap->dev.parent = parent;
	snprintf(adap->name, sizeof(adap->name),
		 "SMBus I2C Adapter PortID: %s", s->calling_name);
	i2c_set_adapdata(adap, d);
	// The driver data and the master's setup must be ready before registration, since the I2C core
	// may start transfers as soon as the adapter is added.
	mutex_lock(m.lock);
	regmaster_write(&m, I2C_SETUP, 7);
	mutex_unlock(m.lock);
	if (i2c_add_numbered_adapter(adap)) {
		pr_alert("Cannot add i2c adapter %s", s->calling_name);
		kfree(d);
		kfree(adap);
		return NULL;
	}
	return adap;
}

void fpga_i2c_adapter_del(struct i2c_adapter *adap)
{
	// Fetched first, because i2c_del_adapter clears the adapter's device structure and the pointer
	// with it.
	void *d = i2c_get_adapdata(adap);

	i2c_del_adapter(adap);
	kfree(d);
	kfree(adap);
}

void fpga_i2c_close_all(void)
{
	const struct i2c_switch *prev = NULL;
	int i;

	for (i = 0; i < FPGA_I2C_BUSES; i++) {
		const struct i2c_switch *s = &fpga_i2c_bus_dev[i];
		struct i2c_dev_data d = { .portid = i, .pca9548 = *s };
		struct mutex *lock;

		// Neighbouring rows of one switch are skipped, so the map's 66 rows come down to eight
		// writes: six switches on master 10 and one each on masters 2 and 7.
		if (prev && prev->master_bus == s->master_bus &&
		    prev->switch_addr == s->switch_addr)
			continue;
		prev = s;
		if (s->switch_addr == FPGA_I2C_NO_SWITCH)
			continue;
		lock = &fpga_i2c_master_locks[s->master_bus - 1];
		mutex_lock(lock);
		switch_send(&d, s->switch_addr, 0);
		// A record of 0 makes the next transfer through a switch select its channel again.
		fpga_i2c_lasted_access_port[s->master_bus - 1] = 0;
		mutex_unlock(lock);
	}
}
