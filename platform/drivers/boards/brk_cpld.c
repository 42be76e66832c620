// SPDX-License-Identifier: GPL-2.0
/*
 * Brek (maker D) switch boards pk110 (brk01), pk120 (brk02, BRK_PK120) and
 * pk130 (brk03, BRK_PK130): the CPLDs on the iSMT SMBus as files of a
 * platform device, a PCA9548 on the same bus, and three muxes whose
 * channel a system-CPLD register chooses, with fixed child bus numbers.
 *
 * Every CPLD access goes through the attribute frame's SMBus back-end
 * under that CPLD's lock, which read-modify-write stores hold from the
 * read to the write: five LED files share system register 0x07.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/string.h>
#include <linux/sysfs.h>

#include "cpld_frame.h"
#include "brk_mux.h"

#if defined(BRK_PK130)
#define BRK_MOD "brk03"
#define BRK_BOARD "pk130"
#define BRK_DESC "BREK pk130 Platform Support"
#define BRK_NCPLD 2
#define MUX0_BUSES 6
#elif defined(BRK_PK120)
#define BRK_MOD "brk02"
#define BRK_BOARD "pk120"
#define BRK_DESC "BREK PK120 Platform Support"
#define BRK_NCPLD 2
#define MUX0_BUSES 6
#else
#define BRK_PK110
#define BRK_MOD "brk01"
#define BRK_BOARD "pk110"
#define BRK_DESC "BREK PK110 Platform Support"
#define BRK_NCPLD 3
#define MUX0_BUSES 31
#endif

#define CPLD_DEV_NAME "brek-" BRK_BOARD "-cpld"
#define MUX_DEV_NAME "brek-" BRK_BOARD "-mux"
#define NUM_MUX 3

enum cpld_type {
	cpu_cpld,
	sys_cpld,
	port_cpld,
};

struct cpld_platform_data {
	int reg_addr;
	struct i2c_client *client;
};

struct pf_mux {
	struct mux_platform_data data;
};

static struct cpld_platform_data board_cpld[BRK_NCPLD] = {
	[cpu_cpld] = { .reg_addr = 0x31 },
	[sys_cpld] = { .reg_addr = 0x32 },
#ifdef BRK_PK110
	[port_cpld] = { .reg_addr = 0x34 },
#endif
};

static struct pf_mux board_mux[NUM_MUX] = {
	{ { .parent = 8, .base_nr = 20, .reg_addr = 0x11,
	    .no_of_buses = MUX0_BUSES, .mux_offset = 1 } },
	{ { .parent = 4, .base_nr = 15, .reg_addr = 0x13, .no_of_buses = 3,
	    .mux_offset = 1 } },
	{ { .parent = 5, .base_nr = 10, .reg_addr = 0x12, .no_of_buses = 2,
	    .mux_offset = 1 } },
};

static struct i2c_board_info sys_board_mux = {
	I2C_BOARD_INFO("pca9548", 0x71),
};

static int ismt_nr = -1;
static bool brk_loaded;	/* the load is over: a late CPLD probe ends it */
#ifdef BRK_PK110
static int port_parent_nr = -1;
#endif
static struct i2c_client *mux_client;	/* the PCA9548 made at load */

/* Register access of each CPLD, with its lock. */
static struct cpld_data cpld_acc[BRK_NCPLD];

static const struct cpld_attr *const brk_no_tables[] = { NULL };

static const struct cpld_desc brk_desc = {
	.tables = brk_no_tables,
	.priv_size = sizeof(struct cpld_data),
};

static int get_ismt_base_nr(void)
{
	struct i2c_adapter *adap;
	int n;

	if (ismt_nr >= 0)
		return ismt_nr;
	for (n = 0; n <= 1; n++) {
		adap = i2c_get_adapter(n);
		if (!adap) {
			pr_warn("iSMT adapter (%d) not found\n", n);
			return -ENODEV;
		}
		if (strstr(adap->name, "iSMT adapter")) {
			i2c_put_adapter(adap);
			ismt_nr = n;
			return n;
		}
		pr_info("I2C %d adapter is %s\n", n, adap->name);
		i2c_put_adapter(adap);
	}
	return -ENODEV;
}

#ifdef BRK_PK110
/* The first channel of the PCA9548, the port CPLD's bus. */
static int get_port_parent_nr(void)
{
	struct i2c_adapter *adap;
	int n;

	if (port_parent_nr >= 0)
		return port_parent_nr;
	for (n = 0; n <= 9; n++) {
		adap = i2c_get_adapter(n);
		if (!adap) {
			pr_warn("I2C adapter (%d) not found\n", n);
			continue;
		}
		if (strstr(adap->name, "mux (chan_id 0)")) {
			i2c_put_adapter(adap);
			port_parent_nr = n;
			return n;
		}
		pr_info("I2C %d adapter is %s\n", n, adap->name);
		i2c_put_adapter(adap);
	}
	return -ENODEV;
}
#endif

/* Attribute kinds. */
enum brk_kind {
	K_HEX,		/* "0x%x\n" of the field */
	K_HEX_INV,	/* "0x%x\n" of the inverted bit */
	K_DEC,		/* "%d\n" of the field */
	K_DEC_INV,	/* "%d\n" of the inverted bit */
	K_FAN_DIR,	/* "B2F" set, "F2B" clear */
	K_LED,		/* names by field value, words stored */
	K_WORD3,	/* three registers from reg, lowest first */
	K_NIBBLE,	/* store: low nibble of a signed number */
	K_TXDIS,	/* K_WORD3 and its byte-wise store */
	K_REBOOT,	/* reboot cause */
	K_POWER_RESET,
	K_WATCHDOG,
	K_POWER_GOOD,
	K_PORT_MJR,	/* K_HEX with a trace line */
};

struct brk_word {
	const char *word;
	u8 val;
};

struct brk_attr {
	struct device_attribute da;
	u8 cpld;
	u8 reg;
	u8 shift;
	u8 mask;
	u8 kind;
	const char *const *names;	/* K_LED shows, by field value */
	const struct brk_word *words;	/* K_LED stores, tried in order */
	const char *trace;		/* K_WORD3 per-byte trace name */
	u8 store_shift;			/* K_LED stored elsewhere, when */
	u8 store_mask;			/* store_mask is not 0 */
};

#define to_brk_attr(d) container_of(d, struct brk_attr, da)

static struct cpld_data *acc_of(const struct brk_attr *a)
{
	return &cpld_acc[a->cpld];
}

static int brk_read(const struct brk_attr *a, u8 reg)
{
	return cpld_i2c_read(acc_of(a), reg);
}

static ssize_t read_error(char *buf)
{
	return sysfs_emit(buf, "read error");
}

/* The three-register word; per byte a trace line when the row has one. */
static int brk_word3(const struct brk_attr *a, u32 *out)
{
	u32 v = 0;
	int i, b;

	for (i = 0; i < 3; i++) {
		b = brk_read(a, a->reg + i);
		if (b < 0)
			return b;
		v |= b << (8 * i);
		if (a->trace)
			pr_warn("%s %d %x %x\n", a->trace, i, b, v);
	}
	*out = v;
	return 0;
}

static ssize_t brk_show(struct device *dev, struct device_attribute *da,
			char *buf)
{
	const struct brk_attr *a = to_brk_attr(da);
	int v, v2;
	u32 w;

	switch (a->kind) {
	case K_WORD3:
	case K_TXDIS:
		if (brk_word3(a, &w))
			return read_error(buf);
		return sysfs_emit(buf, "0x%x\n", w);
	case K_POWER_GOOD:
		v = brk_read(a, 0x0c);
		v2 = v < 0 ? v : brk_read(a, 0x0d);
		if (v2 < 0)
			return read_error(buf);
		return sysfs_emit(buf, "0x%x\n",
				  v == 0xff && (v2 & 0x1f) == 0x1f);
	default:
		break;
	}
	v = brk_read(a, a->reg);
	if (v < 0)
		return read_error(buf);
	v = (v >> a->shift) & a->mask;
	switch (a->kind) {
	case K_HEX_INV:
		return sysfs_emit(buf, "0x%x\n", !v);
	case K_DEC:
		return sysfs_emit(buf, "%d\n", v);
	case K_DEC_INV:
		return sysfs_emit(buf, "%d\n", !v);
	case K_FAN_DIR:
		return sysfs_emit(buf, "%s\n", v ? "B2F" : "F2B");
	case K_LED:
		return sysfs_emit(buf, "%s\n", a->names[v]);
	case K_WATCHDOG:
		return sysfs_emit(buf, "%x\n", v);
	case K_PORT_MJR:
		pr_warn("port_cpld_mjr_ver_show  %d\n", v);
		fallthrough;
	default:
		return sysfs_emit(buf, "0x%x\n", v);
	}
}

/* "off" by its first three characters, any other word as a prefix. */
static int brk_match(const struct brk_word *w, const char *buf)
{
	for (; w->word; w++) {
		size_t n = strcmp(w->word, "off") ? strlen(w->word) : 3;

		if (!strncmp(buf, w->word, n))
			return w->val;
	}
	return -EPERM;
}

/* Field of @a set to @v, read to write under the CPLD's lock. */
static int brk_update(const struct brk_attr *a, u8 reg, u8 mask, u8 shift,
		      u8 v)
{
	struct cpld_data *d = acc_of(a);
	u32 old;
	int ret;

	mutex_lock(&d->update_lock);
	ret = cpld_read_locked(d, reg, 1, &old);
	if (!ret)
		ret = cpld_write_locked(d, reg, 1,
					(old & ~(mask << shift)) | (v << shift));
	mutex_unlock(&d->update_lock);
	return ret;
}

#ifdef BRK_PK110
/* Each byte that differs is written; every byte is tried. */
static int brk_txdis_store(const struct brk_attr *a, const char *buf)
{
	struct cpld_data *d = acc_of(a);
	long v = 0;
	int ret, err = 0, i;
	u32 old;
	u8 b;

	ret = kstrtol(buf, 0, &v);
	pr_warn("sfp_txdis_store %lx\n", v);
	if (ret)
		return ret;
	mutex_lock(&d->update_lock);
	for (i = 0; i < 3; i++) {
		ret = cpld_read_locked(d, a->reg + i, 1, &old);
		if (ret) {
			err = err ?: ret;
			break;
		}
		b = (v >> (8 * i)) & 0xff;
		pr_warn("  txdis [%d] read[%x] data[%x]\n", i, old, b);
		if (old == b)
			continue;
		pr_warn("  txdis write [%d] \n", i);
		ret = cpld_write_locked(d, a->reg + i, 1, b);
		if (ret) {
			pr_warn("  txdis failed to set [%d] data[%x]\n", i, b);
			err = err ?: ret;
		}
	}
	mutex_unlock(&d->update_lock);
	return err;
}
#endif

static ssize_t brk_store(struct device *dev, struct device_attribute *da,
			 const char *buf, size_t count)
{
	const struct brk_attr *a = to_brk_attr(da);
	unsigned long u;
	long l;
	int ret, v;

	switch (a->kind) {
	case K_LED:
		v = brk_match(a->words, buf);
		if (v < 0)
			return v;
		if (a->store_mask)
			ret = brk_update(a, a->reg, a->store_mask,
					 a->store_shift, v);
		else
			ret = brk_update(a, a->reg, a->mask, a->shift, v);
		break;
	case K_NIBBLE:
		ret = kstrtol(buf, 0, &l);
		if (!ret)
			ret = brk_update(a, a->reg, 0x0f, 0, l & 0x0f);
		break;
#ifdef BRK_PK110
	case K_TXDIS:
		ret = brk_txdis_store(a, buf);
		break;
#endif
	case K_REBOOT:
		/* a cause that does not parse must not clear the real one */
		if (kstrtoul(buf, 0, &u))
			return -EINVAL;
		ret = cpld_i2c_write(acc_of(a), a->reg, u & 0xff);
		break;
	case K_POWER_RESET:
		ret = kstrtoint(buf, 10, &v);
		if (!ret && v)
			ret = cpld_i2c_write(acc_of(a), a->reg, 1);
		break;
	case K_WATCHDOG:
		ret = kstrtoint(buf, 10, &v);
#ifndef BRK_PK130
		if (!ret && (v & 0xff))
			ret = cpld_i2c_write(acc_of(a), a->reg, v & 0xff);
#endif
		break;
	default:
		return -EINVAL;
	}
	return ret ? ret : count;
}

static const char *const fan_led_names[] = {
#ifdef BRK_PK110
	"off", "green", "amber", "unknown",
#else
	"off", "green", "yellow", "unknown",
#endif
};

static const struct brk_word fan_led_words[] = {
	{ "off", 0 }, { "amber", 2 }, { "green", 1 }, { }
};

static const char *const system_led_names[] = {
	"blink_green", "green", "yellow", "blink_yellow",
};

static const struct brk_word system_led_words[] = {
	{ "blink_green", 0 }, { "green", 1 }, { "yellow", 2 },
	{ "blink_yellow", 3 }, { }
};

static const char *const locator_names[] = { "off", "blink_blue" };

static const struct brk_word locator_words[] = {
	{ "off", 0 }, { "blink_blue", 1 }, { }
};

static const char *const power_led_names[] = {
	"off", "yellow", "green", "blink_yellow",
};

static const struct brk_word power_led_words[] = {
	{ "off", 0 }, { "yellow", 1 }, { "green", 2 }, { "blink_yellow", 3 },
	{ }
};

static const char *const primary_names[] = { "green", "off" };

static const struct brk_word primary_words[] = {
	{ "green", 0 }, { "off", 1 }, { }
};

#define BRK_ATTR(_name, _mode, _cpld, _reg, _shift, _mask, _kind, ...)	\
	static struct brk_attr brk_attr_##_name = {			\
		.da = __ATTR(_name, _mode, brk_show, brk_store),	\
		.cpld = (_cpld), .reg = (_reg), .shift = (_shift),	\
		.mask = (_mask), .kind = (_kind), ##__VA_ARGS__ }
#define RO(_n, _c, _r, _s, _m, _k, ...) BRK_ATTR(_n, 0444, _c, _r, _s, _m, _k, ##__VA_ARGS__)
#define RW(_n, _c, _r, _s, _m, _k, ...) BRK_ATTR(_n, 0644, _c, _r, _s, _m, _k, ##__VA_ARGS__)
#define LED(_n, _mode, _r, _s, _m, _names, _words)			\
	BRK_ATTR(_n, _mode, sys_cpld, _r, _s, _m, K_LED,		\
		 .names = (_names), .words = (_words))

#ifdef BRK_PK110
#define PK110_RW 0644
RW(sfp_txdis, port_cpld, 0x14, 0, 0xff, K_TXDIS);
RO(sfp_modprs, port_cpld, 0x10, 0, 0xff, K_WORD3);
RO(sfp_rxlos, port_cpld, 0x18, 0, 0xff, K_WORD3, .trace = "sfp_rxlos_show");
RO(sfp_txfault, port_cpld, 0x1c, 0, 0xff, K_WORD3, .trace = "sfp_txfault_show");
RW(sfpplus_txdis, sys_cpld, 0x31, 0, 0xff, K_NIBBLE);
RO(sfpplus_modprs, sys_cpld, 0x30, 0, 0xff, K_HEX);
RO(sfpplus_rxlos, sys_cpld, 0x32, 0, 0xff, K_HEX);
RO(sfpplus_txfault, sys_cpld, 0x33, 0, 0xff, K_HEX);
RO(qsfp_modprs, sys_cpld, 0x20, 0, 0xff, K_HEX);
RW(qsfp_rst, sys_cpld, 0x21, 0, 0xff, K_NIBBLE);
RW(qsfp_lpmode, sys_cpld, 0x22, 0, 0xff, K_NIBBLE);
RO(port_cpld_mjr_ver, port_cpld, 0x01, 0, 0xff, K_PORT_MJR);
RO(port_cpld_mnr_ver, port_cpld, 0x00, 0, 0xff, K_HEX);
LED(primary_led, 0644, 0x07, 0, 0x1, primary_names, primary_words);
#else
#define PK110_RW 0444
RW(sfp_txdis, sys_cpld, 0x31, 0, 0xff, K_NIBBLE);
RO(sfp_modprs, sys_cpld, 0x30, 0, 0xff, K_HEX);
RO(sfp_rxlos, sys_cpld, 0x32, 0, 0xff, K_HEX);
RO(sfp_txfault, sys_cpld, 0x33, 0, 0xff, K_HEX);
#ifdef BRK_PK120
RO(qsfp_modprs, sys_cpld, 0x20, 0, 0xff, K_HEX);
RO(qsfp_rst, sys_cpld, 0x21, 0, 0xff, K_HEX);
#endif
LED(master_led, 0644, 0x07, 0, 0x1, primary_names, primary_words);
#endif

BRK_ATTR(reboot_cause, PK110_RW, sys_cpld, 0x10, 0, 0xff, K_REBOOT);
RW(power_reset, sys_cpld, 0x15, 0, 0xff, K_POWER_RESET);
RO(fan0_dir, sys_cpld, 0x0a, 4, 0x1, K_FAN_DIR);
RO(fan1_dir, sys_cpld, 0x0a, 5, 0x1, K_FAN_DIR);
RO(fan2_dir, sys_cpld, 0x0a, 6, 0x1, K_FAN_DIR);
RO(fan0_prs, sys_cpld, 0x0a, 0, 0x1, K_HEX_INV);
RO(fan1_prs, sys_cpld, 0x0a, 1, 0x1, K_HEX_INV);
RO(fan2_prs, sys_cpld, 0x0a, 2, 0x1, K_HEX_INV);
LED(fan0_led, PK110_RW, 0x09, 0, 0x3, fan_led_names, fan_led_words);
LED(fan1_led, PK110_RW, 0x09, 2, 0x3, fan_led_names, fan_led_words);
LED(fan2_led, PK110_RW, 0x09, 4, 0x3, fan_led_names, fan_led_words);
RO(psu0_prs, sys_cpld, 0x0c, 7, 0x1, K_DEC_INV);
RO(psu1_prs, sys_cpld, 0x0c, 3, 0x1, K_DEC_INV);
RO(psu0_status, sys_cpld, 0x0c, 6, 0x1, K_DEC);
RO(psu1_status, sys_cpld, 0x0c, 2, 0x1, K_DEC);
#ifdef BRK_PK130
/*
 * pk130 shows bit 5 alone (set is green, clear blinking green) and stores
 * bits 5-4 as the other boards do.
 */
static const char *const system_led_pk130_names[] = { "blink_green", "green" };
static struct brk_attr brk_attr_system_led = {
	.da = __ATTR(system_led, 0644, brk_show, brk_store),
	.cpld = sys_cpld, .reg = 0x07, .shift = 5, .mask = 0x1, .kind = K_LED,
	.names = system_led_pk130_names, .words = system_led_words,
	.store_shift = 4, .store_mask = 0x3,
};
#else
LED(system_led, 0644, 0x07, 4, 0x3, system_led_names, system_led_words);
#endif
RW(watchdog, cpu_cpld, 0x07, 0, 0xff, K_WATCHDOG);
LED(locator_led, 0644, 0x07, 3, 0x1, locator_names, locator_words);
LED(power_led, 0644, 0x07, 1, 0x3, power_led_names, power_led_words);
LED(hvk24, 0644, 0x07, 6, 0x3, power_led_names, power_led_words);
RO(power_good, cpu_cpld, 0x0c, 0, 0xff, K_POWER_GOOD);
RO(cpu_cpld_mjr_ver, cpu_cpld, 0x01, 0, 0xff, K_HEX);
RO(cpu_cpld_mnr_ver, cpu_cpld, 0x00, 0, 0xff, K_HEX);
RO(sys_cpld_mjr_ver, sys_cpld, 0x01, 0, 0xff, K_HEX);
RO(sys_cpld_mnr_ver, sys_cpld, 0x00, 0, 0xff, K_HEX);

#define A(_n) (&brk_attr_##_n.da.attr)

static struct attribute *brk_attrs[] = {
#ifdef BRK_PK110
	A(sfp_txdis), A(sfp_modprs), A(sfp_rxlos), A(sfp_txfault),
	A(sfpplus_txdis), A(sfpplus_modprs), A(sfpplus_rxlos),
	A(sfpplus_txfault), A(qsfp_modprs), A(qsfp_rst), A(qsfp_lpmode),
#else
	A(sfp_txdis), A(sfp_rxlos), A(sfp_txfault), A(sfp_modprs),
#ifdef BRK_PK120
	A(qsfp_modprs), A(qsfp_rst),
#endif
#endif
	A(reboot_cause), A(power_reset), A(fan0_dir), A(fan1_dir),
	A(fan2_dir), A(fan0_prs), A(fan1_prs), A(fan2_prs), A(fan0_led),
	A(fan1_led), A(fan2_led), A(psu0_prs), A(psu1_prs), A(psu0_status),
	A(psu1_status), A(system_led), A(watchdog), A(locator_led),
#ifdef BRK_PK110
	A(power_led), A(primary_led), A(hvk24), A(power_good),
	A(cpu_cpld_mjr_ver), A(cpu_cpld_mnr_ver), A(sys_cpld_mjr_ver),
	A(sys_cpld_mnr_ver), A(port_cpld_mjr_ver), A(port_cpld_mnr_ver),
#else
	A(power_led), A(master_led), A(hvk24), A(power_good),
	A(sys_cpld_mjr_ver), A(sys_cpld_mnr_ver), A(cpu_cpld_mjr_ver),
	A(cpu_cpld_mnr_ver),
#endif
	NULL
};

static const struct attribute_group brk_attr_grp = {
	.attrs = brk_attrs,
};

static void brk_del_clients(struct cpld_platform_data *pdata)
{
	struct i2c_client *c;
	int i;

	for (i = 0; i < BRK_NCPLD; i++) {
		mutex_lock(&cpld_acc[i].update_lock);
		c = pdata[i].client;
		pdata[i].client = NULL;
		cpld_acc[i].bus.client = NULL;
		mutex_unlock(&cpld_acc[i].update_lock);
		i2c_unregister_device(c);
	}
}

/*
 * The port CPLD sits on a channel of the PCA9548, which can be deleted
 * while the module is loaded; the I2C core then unregisters our client
 * with its bus.  Forget it at once: its files fail their reads from then
 * on, and the unload does not free it a second time.
 */
static int brk_i2c_notify(struct notifier_block *nb, unsigned long action,
			  void *data)
{
	struct i2c_client *c = i2c_verify_client(data);
	int i;

	if (action != BUS_NOTIFY_DEL_DEVICE || !c)
		return NOTIFY_DONE;
	for (i = 0; i < BRK_NCPLD; i++) {
		mutex_lock(&cpld_acc[i].update_lock);
		if (board_cpld[i].client == c) {
			board_cpld[i].client = NULL;
			cpld_acc[i].bus.client = NULL;
		}
		mutex_unlock(&cpld_acc[i].update_lock);
	}
	return NOTIFY_OK;
}

static struct notifier_block brk_i2c_nb = {
	.notifier_call = brk_i2c_notify,
};

static int brk_add_client(struct device *dev, struct cpld_platform_data *p,
			  struct cpld_data *acc, struct i2c_adapter *adap)
{
	struct cpld_bus bus = { .ops = &cpld_access_smbus, .size = 256 };
	struct i2c_client *c;

	c = i2c_new_dummy_device(adap, p->reg_addr);
	if (IS_ERR(c)) {
		pr_warn("Fail to create dummy i2c client for addr %d\n",
			p->reg_addr);
		return PTR_ERR(c);
	}
	p->client = c;
	bus.client = c;
	return cpld_bus_init(dev, acc, &brk_desc, &bus);
}

static int brk_final_writes(void);

static int brk_cpld_probe(struct platform_device *pdev)
{
	struct cpld_platform_data *pdata = dev_get_platdata(&pdev->dev);
	struct i2c_adapter *parent;
#ifdef BRK_PK110
	struct i2c_adapter *port_adap;
#endif
	int nr, i, ret = 0;

	if (!pdata) {
		dev_err(&pdev->dev, "Missing platform data\n");
		return -ENODEV;
	}
	nr = get_ismt_base_nr();
	if (nr < 0)
		return -ENODEV;
	parent = i2c_get_adapter(nr);
	if (!parent) {
		pr_warn("Parent adapter (%d) not found\n", nr);
		return -ENODEV;
	}
#ifdef BRK_PK110
	/*
	 * The PCA9548's driver may bind later (udev loads it on its own):
	 * probe again then.  Nothing is made before this test, so a deferred
	 * probe binds no client that would set off another try at once.
	 */
	nr = get_port_parent_nr();
	port_adap = nr < 0 ? NULL : i2c_get_adapter(nr);
	if (!port_adap) {
		if (nr >= 0)
			pr_warn("Parent adapter (port_cpld) not found\n");
		i2c_put_adapter(parent);
		return -EPROBE_DEFER;
	}
#endif
	for (i = 0; i < BRK_NCPLD && !ret; i++) {
#ifdef BRK_PK110
		if (i == port_cpld) {
			pr_warn("Parent adapter (port_cpld) FOUND \n");
			ret = brk_add_client(&pdev->dev, &pdata[i],
					     &cpld_acc[i], port_adap);
			continue;
		}
#endif
		ret = brk_add_client(&pdev->dev, &pdata[i], &cpld_acc[i],
				     parent);
	}
#ifdef BRK_PK110
	/* the client holds its bus */
	i2c_put_adapter(port_adap);
#endif
	if (!ret)
		ret = sysfs_create_group(&pdev->dev.kobj, &brk_attr_grp);
	if (ret) {
		brk_del_clients(pdata);
		i2c_put_adapter(parent);
		return -ENODEV;
	}
	/* the muxes wait for the system CPLD, which owns their select */
	for (i = 0; i < NUM_MUX; i++)
		board_mux[i].data.cpld = pdata[sys_cpld].client;
	if (brk_loaded && brk_final_writes())
		dev_warn(&pdev->dev, "load-end writes failed\n");
	return 0;
}

static int brk_cpld_remove(struct platform_device *pdev)
{
	struct cpld_platform_data *pdata = dev_get_platdata(&pdev->dev);
	struct i2c_adapter *adap;
	int i;

	sysfs_remove_group(&pdev->dev.kobj, &brk_attr_grp);
	if (!pdata) {
		dev_err(&pdev->dev, "Missing platform data\n");
		return 0;
	}
	adap = pdata[0].client ? pdata[0].client->adapter : NULL;
	for (i = 0; i < NUM_MUX; i++)
		board_mux[i].data.cpld = NULL;
	brk_del_clients(pdata);
	if (adap)
		i2c_put_adapter(adap);
	return 0;
}

static void device_release(struct device *dev)
{
}

static struct platform_device cpld_device = {
	.name = CPLD_DEV_NAME,
	.id = 0,
	.dev = {
		.platform_data = board_cpld,
		.release = device_release,
	},
};

#define MUX_DEVICE(_i) {						\
	.name = MUX_DEV_NAME,						\
	.id = (_i),							\
	.dev = {							\
		.platform_data = &board_mux[_i].data,			\
		.release = device_release,				\
	},								\
}

static struct platform_device mux_devices[NUM_MUX] = {
	MUX_DEVICE(0), MUX_DEVICE(1), MUX_DEVICE(2),
};

static struct platform_driver cpld_driver = {
	.probe = brk_cpld_probe,
	.remove = brk_cpld_remove,
	.driver = {
		.name = CPLD_DEV_NAME,
	},
};

static struct platform_driver mux_driver = {
	.probe = brk_mux_probe,
	.remove = brk_mux_remove,
	.driver = {
		.name = MUX_DEV_NAME,
	},
};

/* Last steps of the load: they need the system CPLD, absent when its probe failed. */
static int brk_final_writes(void)
{
	struct i2c_client *sys = board_cpld[sys_cpld].client;
	int ret;

	if (!sys)
		return 0;
	ret = i2c_smbus_write_byte_data(sys, 0x40, 0x7f);
#ifdef BRK_PK110
	if (!ret)
		ret = i2c_smbus_read_byte_data(sys, 0x0b);
	if (ret >= 0)
		ret = i2c_smbus_write_byte_data(sys, 0x0b, ret | 0x01);
#endif
	return ret < 0 ? ret : 0;
}

static void brk_del_mux_client(void)
{
	i2c_unregister_device(mux_client);
	mux_client = NULL;
}

static int __init brk_init(void)
{
	struct i2c_adapter *adap;
	struct i2c_client *c;
	int nr, ret, i;

	pr_info(BRK_MOD " module initialization\n");
	nr = get_ismt_base_nr();
	if (nr < 0)
		return -ENODEV;
	for (i = 0; i < BRK_NCPLD; i++)
		mutex_init(&cpld_acc[i].update_lock);
	ret = bus_register_notifier(&i2c_bus_type, &brk_i2c_nb);
	if (ret)
		return ret;
	adap = i2c_get_adapter(nr);
	if (adap) {
		c = i2c_new_client_device(adap, &sys_board_mux);
		mux_client = IS_ERR(c) ? NULL : c;
		i2c_put_adapter(adap);
	}

	ret = platform_driver_register(&cpld_driver);
	if (ret) {
		pr_warn("Fail to register cpld driver\n");
		goto del_mux_client;
	}
	ret = platform_driver_register(&mux_driver);
	if (ret) {
		pr_warn("Fail to register mux driver\n");
		goto unreg_cpld_driver;
	}
	ret = platform_device_register(&cpld_device);
	if (ret) {
		pr_warn("Fail to create cpld device\n");
		platform_device_put(&cpld_device);
		goto unreg_mux_driver;
	}
	for (i = 0; i < NUM_MUX; i++) {
		board_mux[i].data.cpld = board_cpld[sys_cpld].client;
		ret = platform_device_register(&mux_devices[i]);
		if (ret) {
			pr_warn("fail to create mux %d\n", i);
			platform_device_put(&mux_devices[i]);
			goto unreg_muxes;
		}
	}
	ret = brk_final_writes();
	if (!ret) {
		brk_loaded = true;
		return 0;
	}
unreg_muxes:
	while (i--)
		platform_device_unregister(&mux_devices[i]);
	platform_device_unregister(&cpld_device);
unreg_mux_driver:
	platform_driver_unregister(&mux_driver);
unreg_cpld_driver:
	platform_driver_unregister(&cpld_driver);
del_mux_client:
	brk_del_mux_client();
	bus_unregister_notifier(&i2c_bus_type, &brk_i2c_nb);
	return ret;
}

static void __exit brk_exit(void)
{
	int i;

	for (i = 0; i < NUM_MUX; i++)
		platform_device_unregister(&mux_devices[i]);
	platform_device_unregister(&cpld_device);
	platform_driver_unregister(&cpld_driver);
	platform_driver_unregister(&mux_driver);
	brk_del_mux_client();
	bus_unregister_notifier(&i2c_bus_type, &brk_i2c_nb);
}

module_init(brk_init);
/* the board's PCA9548, whose first channel carries the port CPLD */
MODULE_SOFTDEP("pre: i2c-mux-pca954x");
module_exit(brk_exit);

MODULE_DESCRIPTION(BRK_DESC);
MODULE_LICENSE("GPL");
