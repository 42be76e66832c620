// SPDX-License-Identifier: GPL-2.0
/*
 * Shared part of the Kelvaro LPC register drivers: port access and field
 * stores, the "bsp" service files, the I2C-mux reset, and the platform
 * device and driver.  Linked into each module, so each has its own state.
 */
#include <linux/bitops.h>
#include <linux/delay.h>
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/string.h>

#include "kvl_lpc.h"

/* The whole 16-bit port space is one window of the I/O-port back-end. */
#define LPC_PORTS 0x10000
#define LPC_SETTLE_MS 5

struct lpc_data_s *lpc_data;
const struct lpc_board *lpc_board;

char bsp_version[16];
char bsp_debug_text[LPC_TEXT_LEN];
char bsp_reg[8] = "0x0";

static bool mux_resetting;

static unsigned int lpc_shift(u8 mask)
{
	return mask ? __ffs(mask) : 0;
}

/* In-register mask of a row */
static u8 lpc_row_mask(const struct cpld_attr *row)
{
	return row->mask << row->shift;
}

/* the messages of the port accesses; the files are the module's own */
static const struct cpld_desc lpc_desc = {
	.read_msg = "port 0x%03x read failed (%d)\n",
	.write_msg = "port 0x%03x write failed (%d)\n",
};

int lpc_inb_locked(u16 port)
{
	u32 v;
	int ret;

	ret = cpld_read_locked(&lpc_data->cpld, port, 1, &v);
	return ret < 0 ? ret : v;
}

int lpc_outb_locked(u16 port, u8 val)
{
	int ret;

	ret = cpld_write_locked(&lpc_data->cpld, port, 1, val);
	if (!ret)
		_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: reg=0x%03x, reg_val=0x%02x\r\n",
			 kbasename(__FILE__), __func__, __LINE__, port, val);
	return ret;
}

int _read_lpc_reg(u16 port, u8 mask)
{
	int raw, field;

	mutex_lock(&lpc_data->cpld.update_lock);
	raw = lpc_inb_locked(port);
	mutex_unlock(&lpc_data->cpld.update_lock);
	if (raw < 0)
		return raw;
	field = (raw & mask) >> lpc_shift(mask);
	if (lpc_board->log_mask)
		_bsp_log(LOG_READ, KERN_INFO "%s:%s[%d]: reg=0x%03x, reg_val=0x%02x, mask=0x%02x, reg_mk_shf_val=0x%02x\r\n",
			 kbasename(__FILE__), __func__, __LINE__, port, raw,
			 mask, field);
	else
		_bsp_log(LOG_READ, KERN_INFO "%s:%s[%d]: reg=0x%03x, reg_val=0x%02x\r\n",
			 kbasename(__FILE__), __func__, __LINE__, port, field);
	return field;
}

/*
 * Parses a byte (base auto-detected; a signed row also a signed byte).
 * 0 or -EINVAL.
 */
static int lpc_parse_byte(const char *buf, bool sign, u8 *val)
{
	s8 sv;

	if (!kstrtou8(buf, 0, val))
		return 0;
	if (!sign || kstrtos8(buf, 0, &sv))
		return -EINVAL;
	*val = (u8)sv;
	return 0;
}

/* The byte a field store writes over @old; -EINVAL for a value too wide. */
static int lpc_place(u8 mask, enum lpc_store_rule rule, u8 old, u8 val,
		     u8 *out)
{
	unsigned int shift = lpc_shift(mask);

	if (mask == 0xff) {
		*out = val;
		return 0;
	}
	switch (rule) {
	case LPC_STORE_SWITCH:
		*out = (old & ~mask) | (val ? BIT(shift) : 0);
		break;
	case LPC_STORE_EXACT:
		if (val > (mask >> shift))
			return -EINVAL;
		*out = (old & ~mask) | (val << shift);
		break;
	default:
		if (hweight8(mask) == 1)
			*out = val ? old | mask : old & ~mask;
		else
			*out = (old & ~mask) | ((val << shift) & mask);
		break;
	}
	return 0;
}

/*
 * Stores @val in the field of @row by @rule, with 5 ms of settling before
 * the lock is released.  Read and write under one hold of the lock: a
 * store to another field of the same port in between would otherwise be
 * lost.  0 or a negative errno; refused input touches no port.
 */
static int lpc_store_field(const struct cpld_attr *row,
			   enum lpc_store_rule rule, u8 val)
{
	u8 out, mask = lpc_row_mask(row);
	int old = 0, ret;

	mutex_lock(&lpc_data->cpld.update_lock);
	if (mask != 0xff)
		old = lpc_inb_locked(row->reg);
	ret = old < 0 ? old : lpc_place(mask, rule, old, val, &out);
	if (!ret)
		ret = cpld_write_locked(&lpc_data->cpld, row->reg, 1, out);
	if (!ret)
		mdelay(LPC_SETTLE_MS);
	mutex_unlock(&lpc_data->cpld.update_lock);
	if (ret)
		return ret;
	if (lpc_board->log_mask)
		_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: reg=0x%03x, reg_val=0x%02x, mask=0x%02x\r\n",
			 kbasename(__FILE__), __func__, __LINE__, row->reg,
			 out, mask);
	else
		_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: reg=0x%03x, reg_val=0x%02x\r\n",
			 kbasename(__FILE__), __func__, __LINE__, row->reg,
			 out);
	return 0;
}

/* Version text of the version and build ports. */
static ssize_t lpc_version_show(u16 ver_port, u16 build_port, char *buf)
{
	int ver, build;

	mutex_lock(&lpc_data->cpld.update_lock);
	ver = lpc_inb_locked(ver_port);
	build = ver < 0 ? ver : lpc_inb_locked(build_port);
	mutex_unlock(&lpc_data->cpld.update_lock);
	if (build < 0)
		return build;
	_bsp_log(LOG_READ, KERN_INFO "%s:%s[%d]: reg=0x%03x, reg_val=0x%02x, reg=0x%03x, reg_val=0x%02x\r\n",
		 kbasename(__FILE__), __func__, __LINE__, ver_port, ver,
		 build_port, build);
	return cpld_version_emit(buf, ver, build, lpc_board->nl);
}

/* The port named by the text of "bsp_reg": 0 or -EINVAL. */
static int lpc_bsp_reg_port(u16 *port)
{
	char text[sizeof(bsp_reg)];

	mutex_lock(&lpc_data->cpld.update_lock);
	memcpy(text, bsp_reg, sizeof(text));
	mutex_unlock(&lpc_data->cpld.update_lock);
	return kstrtou16(text, 0, port) ? -EINVAL : 0;
}

/* The whole byte at that port (0-255), or -EINVAL or the read's errno. */
static int lpc_bsp_reg_byte(void)
{
	u16 port;

	if (lpc_bsp_reg_port(&port))
		return -EINVAL;
	return _read_lpc_reg(port, 0xff);
}

/* hrtimer sleep: the hold lasts on the monotonic clock, not just in jiffies */
static void lpc_sleep_ms(unsigned int ms)
{
	usleep_range(ms * USEC_PER_MSEC, ms * USEC_PER_MSEC + 1000);
}

/* Mux-reset store: only 0 is accepted. */
static ssize_t lpc_mux_reset_store(const struct lpc_mux_reset *r,
				   const char *buf, size_t count)
{
	struct mutex *lock = &lpc_data->cpld.update_lock;
	int old, ret;
	u8 v;

	if (kstrtou8(buf, 0, &v) || v)
		return -EINVAL;
	if (READ_ONCE(mux_resetting)) {
		if (r->sys_msgs)
			pr_info("i2c mux is resetting... (ignore)\n");
		else
			_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: i2c mux is resetting... (ignore)\r\n",
				 kbasename(__FILE__), __func__, __LINE__);
		/* returns once the running reset is over */
		mutex_lock(lock);
		mutex_unlock(lock);
		return count;
	}
	mutex_lock(lock);
	WRITE_ONCE(mux_resetting, true);
	if (r->sys_msgs)
		pr_info("i2c mux reset is triggered...\n");
	else
		_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: i2c mux reset is triggered...\r\n",
			 kbasename(__FILE__), __func__, __LINE__);
	old = r->whole ? 0 : lpc_inb_locked(r->port);
	ret = old < 0 ? old : lpc_outb_locked(r->port, r->whole ? 0x00 :
					      old & ~r->bits);
	if (!ret) {
		mdelay(r->settle_ms);
		lpc_sleep_ms(r->hold_ms);
		ret = lpc_outb_locked(r->port, r->whole ? 0xff : old | r->bits);
	}
	if (!ret) {
		mdelay(r->settle_ms);
		lpc_sleep_ms(r->after_ms);
	}
	WRITE_ONCE(mux_resetting, false);
	mutex_unlock(lock);
	return ret ? ret : count;
}

#define SIO_INDEX 0x2e
#define SIO_DATA 0x2f

static bool mailbox_inited;

/* Enter, select device 0x0e, base 0x7c0, IRQ 7 type 1, activate, leave. */
static const u16 mailbox_seq[][2] = {
	{ SIO_INDEX, 0xa5 }, { SIO_INDEX, 0xa5 },
	{ SIO_INDEX, 0x07 }, { SIO_DATA, 0x0e },
	{ SIO_INDEX, 0x30 }, { SIO_DATA, 0x00 },
	{ SIO_INDEX, 0x60 }, { SIO_DATA, 0x07 },
	{ SIO_INDEX, 0x61 }, { SIO_DATA, 0xc0 },
	{ SIO_INDEX, 0x70 }, { SIO_DATA, 0x07 },
	{ SIO_INDEX, 0x71 }, { SIO_DATA, 0x01 },
	{ SIO_INDEX, 0x30 }, { SIO_DATA, 0x01 },
	{ SIO_INDEX, 0xaa },
	{ 0x786, 0x00 }, { 0x787, 0x00 },
};

/*
 * Sets the BMC mailbox up at 0x7c0 through the Super I/O configuration
 * ports, once per load: the index and data ports are claimed and the
 * access lock held for the whole sequence, so neither another Super I/O
 * user nor a second first store can interleave it.  0 or a negative errno.
 */
static int lpc_mailbox_setup(void)
{
	unsigned int i;
	int ret = 0;

	mutex_lock(&lpc_data->cpld.update_lock);
	if (mailbox_inited)
		goto out;
	if (!request_muxed_region(SIO_INDEX, 2, lpc_board->name)) {
		ret = -EBUSY;
		goto out;
	}
	for (i = 0; i < ARRAY_SIZE(mailbox_seq) && !ret; i++) {
		ret = cpld_write_locked(&lpc_data->cpld, mailbox_seq[i][0], 1,
					mailbox_seq[i][1]);
		mdelay(LPC_SETTLE_MS);
	}
	release_region(SIO_INDEX, 2);
	mailbox_inited = !ret;
out:
	mutex_unlock(&lpc_data->cpld.update_lock);
	return ret;
}

static ssize_t lpc_mailbox_store(struct device *dev,
				 struct device_attribute *da, const char *buf,
				 size_t count);

/* The MAC temperature for the BMC: a signed byte too. */
static const struct cpld_attr lpc_mailbox_rows[] = {
	{ .name = "temp_mac_hwm", .mode = 0200, .store = CPLD_STORE_FIELD,
	  .reg = 0x7c0, .mask = 0xff, .sign = true },
	{ }
};

const struct cpld_row_set lpc_mailbox_sets[] = {
	{ .rows = lpc_mailbox_rows, .store = lpc_mailbox_store },
	{ }
};

/*
 * Store of a field row: the byte, then with @mailbox the mailbox set-up,
 * then the field.  The count or a negative errno.
 */
static ssize_t lpc_set_field(struct device_attribute *da, const char *buf,
			     size_t count, bool mailbox)
{
	const struct cpld_attr *row = cpld_row_of(da);
	int ret;
	u8 v;

	if (lpc_parse_byte(buf, row->sign, &v))
		return -EINVAL;
	if (mailbox) {
		ret = lpc_mailbox_setup();
		if (ret)
			return ret;
	}
	ret = lpc_store_field(row, lpc_board->rule, v);
	return ret ? ret : count;
}

ssize_t lpc_field_store(struct device *dev, struct device_attribute *da,
			const char *buf, size_t count)
{
	return lpc_set_field(da, buf, count, false);
}

static ssize_t lpc_mailbox_store(struct device *dev,
				 struct device_attribute *da, const char *buf,
				 size_t count)
{
	return lpc_set_field(da, buf, count, true);
}

ssize_t lpc_mux_reset_attr_store(struct device *dev,
				 struct device_attribute *da, const char *buf,
				 size_t count)
{
	return lpc_mux_reset_store(lpc_board->mux_reset, buf, count);
}

ssize_t lpc_text_show(const char *text, char *buf)
{
	ssize_t n;

	mutex_lock(&lpc_data->cpld.update_lock);
	n = sysfs_emit(buf, "%s", text);
	mutex_unlock(&lpc_data->cpld.update_lock);
	_bsp_log(LOG_READ, KERN_INFO "%s:%s[%d]: reg_val=%s\r\n",
		 kbasename(__FILE__), __func__, __LINE__, buf);
	return n;
}

/* Keeps at most @keep characters; the slot holds keep + 1 bytes or more. */
ssize_t lpc_text_store(char *text, size_t keep, const char *buf,
		       size_t count)
{
	mutex_lock(&lpc_data->cpld.update_lock);
	strscpy(text, buf, min(keep, count) + 1);
	_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: reg_val=%s\r\n",
		 kbasename(__FILE__), __func__, __LINE__, text);
	mutex_unlock(&lpc_data->cpld.update_lock);
	return count;
}

static ssize_t bsp_version_show(struct device *dev,
				struct device_attribute *da, char *buf)
{
	return lpc_text_show(bsp_version, buf);
}

static ssize_t bsp_version_store(struct device *dev,
				 struct device_attribute *da,
				 const char *buf, size_t count)
{
	return lpc_text_store(bsp_version, sizeof(bsp_version) - 1, buf, count);
}

static ssize_t lpc_bsp_debug_show(struct device *dev, struct device_attribute *da,
			      char *buf)
{
	return lpc_text_show(bsp_debug_text, buf);
}

/* The switch value first: a refused one leaves the text as it was. */
static ssize_t lpc_bsp_debug_store(struct device *dev,
				   struct device_attribute *da, const char *buf, size_t count)
{
	u8 mode;

	if (kstrtou8(buf, 0, &mode) || bsp_log_mode(mode))
		return -EINVAL;
	return lpc_text_store(bsp_debug_text, lpc_board->debug_len, buf, count);
}

static ssize_t bsp_pr_store(struct device *dev, struct device_attribute *da,
			    const char *buf, size_t count)
{
	if (to_sensor_dev_attr(da)->index)
		_bsp_log(LOG_SYS, KERN_ERR "[BSP]%s\r\n", buf);
	else
		_bsp_log(LOG_SYS, KERN_INFO "[BSP]%s\r\n", buf);
	return strnlen(buf, count);
}

static ssize_t bsp_gpio_max_show(struct device *dev,
				 struct device_attribute *da, char *buf)
{
	return sysfs_emit(buf, lpc_board->gpio_max_fmt, 10239);
}

static ssize_t bsp_reg_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	return lpc_text_show(bsp_reg, buf);
}

ssize_t lpc_bsp_reg_store(struct device *dev, struct device_attribute *da,
			  const char *buf, size_t count)
{
	u16 port;

	if (kstrtou16(buf, 0, &port))
		return -EINVAL;
	return lpc_text_store(bsp_reg, sizeof(bsp_reg) - 1, buf, count);
}

static SENSOR_DEVICE_ATTR(bsp_version, 0644, bsp_version_show,
			  bsp_version_store, 0);
static SENSOR_DEVICE_ATTR(bsp_debug, 0644, lpc_bsp_debug_show,
			  lpc_bsp_debug_store, 0);
static SENSOR_DEVICE_ATTR(bsp_pr_info, 0200, NULL, bsp_pr_store, 0);
static SENSOR_DEVICE_ATTR(bsp_pr_err, 0200, NULL, bsp_pr_store, 1);
static SENSOR_DEVICE_ATTR(bsp_gpio_max, 0444, bsp_gpio_max_show, NULL, 0);
static SENSOR_DEVICE_ATTR(bsp_reg, 0644, bsp_reg_show, lpc_bsp_reg_store, 0);

struct attribute *lpc_bsp_attrs[] = {
	&sensor_dev_attr_bsp_version.dev_attr.attr,
	&sensor_dev_attr_bsp_debug.dev_attr.attr,
	&sensor_dev_attr_bsp_pr_info.dev_attr.attr,
	&sensor_dev_attr_bsp_pr_err.dev_attr.attr,
	&sensor_dev_attr_bsp_gpio_max.dev_attr.attr,
	NULL
};

struct attribute *lpc_bsp_reg_attrs[] = {
	&sensor_dev_attr_bsp_reg.dev_attr.attr,
	NULL
};

ssize_t lpc_attr_show(struct device *dev, struct device_attribute *da,
		      char *buf)
{
	const struct cpld_attr *row = cpld_row_of(da);
	int v;

	if (row->src == CPLD_SRC_PAIR)
		return lpc_version_show(row->reg, row->reg2, buf);
	if (!row->fmt)
		return -EINVAL;
	v = _read_lpc_reg(row->reg, lpc_row_mask(row));
	return v < 0 ? v : sysfs_emit(buf, row->fmt, v);
}

ssize_t lpc_bsp_reg_show(struct device *dev, struct device_attribute *da,
			 char *buf)
{
	int v = lpc_bsp_reg_byte();

	return v < 0 ? v : sysfs_emit(buf, cpld_row_of(da)->fmt, v);
}

static void lpc_dev_release(struct device *dev)
{
}

static struct platform_device lpc_dev = {
	.id = -1,
	.dev = {
		.release = lpc_dev_release,
	},
};

/* Runs after the groups are gone: no file can reach the record then. */
static void lpc_data_clear(void *unused)
{
	lpc_data = NULL;
}

static int lpc_drv_probe(struct platform_device *pdev)
{
	const struct lpc_group *g;
	struct cpld_bus bus = {
		.ops = &cpld_access_ioport,
		.port = 0,
		.size = LPC_PORTS,
	};
	struct lpc_data_s *data;
	int ret;

	data = devm_kzalloc(&pdev->dev, sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	ret = cpld_bus_init(&pdev->dev, &data->cpld, &lpc_desc, &bus);
	if (ret)
		return ret;
	lpc_data = data;
	ret = devm_add_action_or_reset(&pdev->dev, lpc_data_clear, NULL);
	if (ret)
		return ret;
	for (g = lpc_board->groups; g->name; g++) {
		ret = cpld_rows_add_group(&pdev->dev, g->name, g->sets, NULL);
		if (ret) {
			dev_err(&pdev->dev, "Cannot create sysfs for group %s\n",
				g->name);
			return ret;
		}
	}
	return 0;
}

static struct platform_driver lpc_drv = {
	.probe = lpc_drv_probe,
};

int lpc_register(const struct lpc_board *board)
{
	int ret;

	lpc_board = board;
	if (board->debug_len == 1)
		strscpy(bsp_debug_text, "0", sizeof(bsp_debug_text));
	lpc_drv.driver.name = board->name;
	lpc_dev.name = board->name;
	ret = platform_driver_register(&lpc_drv);
	if (ret) {
		pr_err("%s(#%d): platform_driver_register failed(%d)\n",
		       "lpc_init", __LINE__, ret);
		return ret;
	}
	ret = platform_device_register(&lpc_dev);
	if (ret) {
		pr_err("%s(#%d): platform_device_register failed(%d)\n",
		       "lpc_init", __LINE__, ret);
		platform_device_put(&lpc_dev);
		platform_driver_unregister(&lpc_drv);
	}
	return ret;
}

void lpc_unregister(const struct lpc_board *board)
{
	platform_driver_unregister(&lpc_drv);
	platform_device_unregister(&lpc_dev);
}
