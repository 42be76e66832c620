// SPDX-License-Identifier: GPL-2.0
/*
 * Brek (maker D) switch boards: the CPLDs on the iSMT SMBus as files of a
 * platform device, a PCA9548 on the same bus, and three muxes whose
 * channel a system-CPLD register chooses, with fixed child bus numbers.
 * The module's board record names the devices and holds the rows.
 *
 * Every CPLD access goes through the attribute frame's SMBus back-end
 * under that CPLD's lock, which read-modify-write stores hold from the
 * read to the write: five LED files share system register 0x07.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/sysfs.h>

#include "brk_cpld.h"
#include "cpld_mux.h"

#define BRK_MAX_CPLD 3
#define NUM_MUX 3

struct cpld_platform_data {
	int reg_addr;
	struct i2c_client *client;
};

/* A mux: its parent's bus number, channels and the system CPLD. */
struct brk_mux {
	int parent;
	const struct cpld_mux_desc *desc;
	struct i2c_client *cpld;	/* NULL until the system CPLD is bound */
	bool released;			/* unbound when the system CPLD went */
};

static const struct brk_board *brk;

static struct cpld_platform_data board_cpld[BRK_MAX_CPLD] = {
	[BRK_CPU] = { .reg_addr = 0x31 },
	[BRK_SYS] = { .reg_addr = 0x32 },
	[BRK_PORT] = { .reg_addr = 0x34 },
};

/* Channel k is code k + 1 in the select register. */
static u32 brk_mux_code(const struct cpld_mux *mux, u32 chan)
{
	return chan + 1;
}

/*
 * Every select writes: the select register is a plain register of the
 * system CPLD, which user-space tools reach too.  Nothing is written
 * after a transfer.  The board record gives the first mux's channels.
 */
static struct cpld_mux_desc brk_mux_desc[NUM_MUX] = {
	{ .reg = 0x11, .base_nr = 20, .code = brk_mux_code, .uncached = true },
	{ .reg = 0x13, .base_nr = 15, .nchans = 3, .code = brk_mux_code,
	  .uncached = true },
	{ .reg = 0x12, .base_nr = 10, .nchans = 2, .code = brk_mux_code,
	  .uncached = true },
};

static struct brk_mux board_mux[NUM_MUX] = {
	{ .parent = 8, .desc = &brk_mux_desc[0] },
	{ .parent = 4, .desc = &brk_mux_desc[1] },
	{ .parent = 5, .desc = &brk_mux_desc[2] },
};

static struct i2c_board_info sys_board_mux = {
	I2C_BOARD_INFO("pca9548", 0x71),
};

static int ismt_nr = -1;
static bool brk_loaded;	/* the load is over: a late CPLD probe ends it */
static int port_parent_nr = -1;
static struct i2c_client *mux_client;	/* the PCA9548 made at load */

/* Register access of each CPLD, with its lock. */
static struct cpld_data cpld_acc[BRK_MAX_CPLD];

static const struct cpld_attr *const brk_no_tables[] = { NULL };

static const struct cpld_desc brk_desc = {
	.tables = brk_no_tables,
	.priv_size = sizeof(struct cpld_data),
};

/*
 * Number of the first adapter from 0 to @last whose name holds @name; a
 * number without an adapter ends the search when @stop.
 */
static int brk_find_adapter(int last, const char *name, const char *what,
			    bool stop)
{
	struct i2c_adapter *adap;
	int n;

	for (n = 0; n <= last; n++) {
		adap = i2c_get_adapter(n);
		if (!adap) {
			pr_warn("%s (%d) not found\n", what, n);
			if (stop)
				return -ENODEV;
			continue;
		}
		if (strstr(adap->name, name)) {
			i2c_put_adapter(adap);
			return n;
		}
		pr_info("I2C %d adapter is %s\n", n, adap->name);
		i2c_put_adapter(adap);
	}
	return -ENODEV;
}

static int get_ismt_base_nr(void)
{
	if (ismt_nr < 0)
		ismt_nr = brk_find_adapter(1, "iSMT adapter", "iSMT adapter",
					   true);
	return ismt_nr;
}

/* The first channel of the PCA9548, the port CPLD's bus. */
static int get_port_parent_nr(void)
{
	if (port_parent_nr < 0)
		port_parent_nr = brk_find_adapter(9, "mux (chan_id 0)",
						  "I2C adapter", false);
	return port_parent_nr;
}

/* Three registers, a trace line per byte. */
ssize_t brk_show_traced(const struct brk_row *r, struct cpld_data *d,
			char *buf)
{
	u32 v = 0;
	int i, b;

	for (i = 0; i < 3; i++) {
		b = cpld_i2c_read(d, r->a.reg + i);
		if (b < 0)
			return b;
		v |= b << (8 * i);
		pr_warn("%s %d %x %x\n", r->trace, i, b, v);
	}
	return sysfs_emit(buf, "0x%x\n", v);
}

ssize_t brk_show_port_mjr(const struct brk_row *r, struct cpld_data *d,
			  char *buf)
{
	u32 v;
	int ret = cpld_field_read(d, &r->a, &v);

	if (ret)
		return ret;
	pr_warn("port_cpld_mjr_ver_show  %d\n", v);
	return sysfs_emit(buf, r->a.fmt, v);
}

/* The low nibble of a signed number of any base. */
int brk_store_nibble(const struct brk_row *r, struct cpld_data *d,
		     const char *buf)
{
	struct cpld_attr nibble = r->a;
	long l;
	int ret = kstrtol(buf, 0, &l);

	if (ret)
		return ret;
	nibble.mask = 0x0f;
	return cpld_field_update(d, &nibble, l & 0x0f);
}

/* Each byte that differs is written; every byte is tried. */
int brk_store_txdis(const struct brk_row *r, struct cpld_data *d,
		    const char *buf)
{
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
		ret = cpld_read_locked(d, r->a.reg + i, 1, &old);
		if (ret) {
			err = err ?: ret;
			break;
		}
		b = (v >> (8 * i)) & 0xff;
		pr_warn("  txdis [%d] read[%x] data[%x]\n", i, old, b);
		if (old == b)
			continue;
		pr_warn("  txdis write [%d] \n", i);
		ret = cpld_write_locked(d, r->a.reg + i, 1, b);
		if (ret) {
			pr_warn("  txdis failed to set [%d] data[%x]\n", i, b);
			err = err ?: ret;
		}
	}
	mutex_unlock(&d->update_lock);
	return err;
}

/* The low byte of any unsigned number. */
int brk_store_reboot(const struct brk_row *r, struct cpld_data *d,
		     const char *buf)
{
	unsigned long u;

	/* a cause that does not parse must not clear the real one */
	if (kstrtoul(buf, 0, &u))
		return -EINVAL;
	return cpld_i2c_write(d, r->a.reg, u & 0xff);
}

/* A decimal number whose low byte, when not 0, is written. */
int brk_store_watchdog(const struct brk_row *r, struct cpld_data *d,
		       const char *buf)
{
	int v, ret = kstrtoint(buf, 10, &v);

	if (!ret && (v & 0xff))
		ret = cpld_i2c_write(d, r->a.reg, v & 0xff);
	return ret;
}

/* A decimal number: any but 0 writes 1. */
static int brk_store_power_reset(const struct brk_row *r, struct cpld_data *d,
				 const char *buf)
{
	int v, ret = kstrtoint(buf, 10, &v);

	if (!ret && v)
		ret = cpld_i2c_write(d, r->a.reg, 1);
	return ret;
}

/* A decimal number, parsed and not written. */
int brk_store_parsed(const struct brk_row *r, struct cpld_data *d,
		     const char *buf)
{
	int v;

	return kstrtoint(buf, 10, &v);
}

static const char *const fan_dir_text[] = { "F2B", "B2F" };
static const struct cpld_names fan_dir_names = {
	.text = fan_dir_text, .count = 2, .fallback = "B2F",
};

static const char *const locator_text[] = { "off", "blink_blue" };
static const struct cpld_names locator_names =
	BRK_NAMES(locator_text, 2, "blink_blue");

static const char *const power_led_text[] = {
	"off", "yellow", "green", "blink_yellow",
};
static const struct cpld_names power_led_names =
	BRK_NAMES(power_led_text, 4, "blink_yellow");

static const char *const primary_text[] = { "green", "off" };
const struct cpld_names brk_primary_names = BRK_NAMES(primary_text, 2, "off");

static const char *const system_text[] = {
	"blink_green", "green", "yellow", "blink_yellow",
};
const struct cpld_names brk_system_names =
	BRK_NAMES(system_text, 4, "blink_yellow");

static ssize_t brk_show_power_good(const struct brk_row *r,
				   struct cpld_data *d, char *buf)
{
	int v = cpld_i2c_read(d, 0x0c);
	int v2 = v < 0 ? v : cpld_i2c_read(d, 0x0d);

	if (v2 < 0)
		return v2;
	return sysfs_emit(buf, "0x%x\n", v == 0xff && (v2 & 0x1f) == 0x1f);
}

#define BRK_BIT(_name, _reg, _bit, _fmt, _inv)				\
	{ .a = { .name = (_name), .mode = 0444, .reg = (_reg),		\
		 .shift = (_bit), .mask = 1, .invert = (_inv),		\
		 .fmt = (_fmt) },					\
	  .cpld = BRK_SYS }
#define BRK_FAN_DIR(_name, _bit)					\
	{ .a = { .name = (_name), .mode = 0444, .reg = 0x0a,		\
		 .shift = (_bit), .mask = 1, .fmt_kind = CPLD_FMT_NAME,	\
		 .names = &fan_dir_names },				\
	  .cpld = BRK_SYS }

/* The files every board has alike. */
const struct brk_row brk_common_rows[] = {
	BRK_OWN("power_reset", 0644, BRK_SYS, 0x15, brk_store_power_reset),
	BRK_FAN_DIR("fan0_dir", 4),
	BRK_FAN_DIR("fan1_dir", 5),
	BRK_FAN_DIR("fan2_dir", 6),
	BRK_BIT("fan0_prs", 0x0a, 0, "0x%x\n", true),
	BRK_BIT("fan1_prs", 0x0a, 1, "0x%x\n", true),
	BRK_BIT("fan2_prs", 0x0a, 2, "0x%x\n", true),
	BRK_BIT("psu0_prs", 0x0c, 7, "%d\n", true),
	BRK_BIT("psu1_prs", 0x0c, 3, "%d\n", true),
	BRK_BIT("psu0_status", 0x0c, 6, "%d\n", false),
	BRK_BIT("psu1_status", 0x0c, 2, "%d\n", false),
	BRK_LED("locator_led", 0644, 0x07, 3, 0x1, &locator_names),
	BRK_LED("power_led", 0644, 0x07, 1, 0x3, &power_led_names),
	BRK_LED("hvk24", 0644, 0x07, 6, 0x3, &power_led_names),
	{ .a = CPLD_FIELD_RO("power_good", 0x0c, 0, 0xff, "0x%x\n"),
	  .cpld = BRK_CPU, .show = brk_show_power_good },
	BRK_HEX("cpu_cpld_mjr_ver", BRK_CPU, 0x01),
	BRK_HEX("cpu_cpld_mnr_ver", BRK_CPU, 0x00),
	BRK_HEX("sys_cpld_mjr_ver", BRK_SYS, 0x01),
	BRK_HEX("sys_cpld_mnr_ver", BRK_SYS, 0x00),
	{ }
};

/*
 * The files of the boards without a port CPLD: SFP lines in the system
 * CPLD, read-only fan LEDs and reset cause, the master LED.
 */
static const char *const fan_led_ro_text[] = {
	"off", "green", "yellow", "unknown",
};
static const struct cpld_names fan_led_ro_names =
	BRK_NAMES(fan_led_ro_text, 0, "unknown");

const struct brk_row brk_sys_sfp_rows[] = {
	BRK_OWN("sfp_txdis", 0644, BRK_SYS, 0x31, brk_store_nibble),
	BRK_HEX("sfp_modprs", BRK_SYS, 0x30),
	BRK_HEX("sfp_rxlos", BRK_SYS, 0x32),
	BRK_HEX("sfp_txfault", BRK_SYS, 0x33),
	BRK_HEX("reboot_cause", BRK_SYS, 0x10),
	BRK_LED("fan0_led", 0444, 0x09, 0, 0x3, &fan_led_ro_names),
	BRK_LED("fan1_led", 0444, 0x09, 2, 0x3, &fan_led_ro_names),
	BRK_LED("fan2_led", 0444, 0x09, 4, 0x3, &fan_led_ro_names),
	BRK_LED("master_led", 0644, 0x07, 0, 0x1, &brk_primary_names),
	{ }
};

struct brk_file {
	struct device_attribute da;
	const struct brk_row *row;
};

#define to_brk_file(d) container_of(d, struct brk_file, da)

static ssize_t brk_show(struct device *dev, struct device_attribute *da,
			char *buf)
{
	const struct brk_row *r = to_brk_file(da)->row;
	struct cpld_data *d = &cpld_acc[r->cpld];
	ssize_t ret;

	ret = r->show ? r->show(r, d, buf) : cpld_row_show(d, &r->a, buf);
	return ret < 0 ? sysfs_emit(buf, "read error") : ret;
}

static ssize_t brk_store(struct device *dev, struct device_attribute *da,
			 const char *buf, size_t count)
{
	const struct brk_row *r = to_brk_file(da)->row;
	struct cpld_data *d = &cpld_acc[r->cpld];
	int ret;

	if (r->store_as)
		return cpld_row_store(d, r->store_as, buf, count);
	if (!r->store)
		return cpld_row_store(d, &r->a, buf, count);
	ret = r->store(r, d, buf);
	return ret ? ret : count;
}

/* The frame checks each row: of a file with hooks, what the frame does. */
static int brk_check_rows(const struct brk_board *b)
{
	const struct brk_row *const *t;
	const struct brk_row *r;
	struct cpld_attr a;

	for (t = b->tables; *t; t++) {
		for (r = *t; r->a.name; r++) {
			a = r->a;
			if (r->store || r->store_as) {
				a.mode = 0444;
				a.store = CPLD_STORE_NONE;
			}
			if (r->cpld >= b->ncpld ||
			    (!r->show && cpld_check_row(&brk_desc, &a)) ||
			    (r->store_as && cpld_check_row(&brk_desc, r->store_as)))
				return -EINVAL;
		}
	}
	return 0;
}

static struct attribute_group *brk_build_group(struct device *dev)
{
	const struct brk_row *const *t;
	const struct brk_row *r;
	struct attribute_group *grp;
	struct attribute **list;
	struct brk_file *files;
	unsigned int n = 0, i = 0;

	for (t = brk->tables; *t; t++)
		for (r = *t; r->a.name; r++)
			n++;
	grp = devm_kzalloc(dev, sizeof(*grp), GFP_KERNEL);
	files = devm_kcalloc(dev, n, sizeof(*files), GFP_KERNEL);
	list = devm_kcalloc(dev, n + 1, sizeof(*list), GFP_KERNEL);
	if (!grp || !files || !list)
		return NULL;
	for (t = brk->tables; *t; t++) {
		for (r = *t; r->a.name; r++, i++) {
			struct device_attribute *da = &files[i].da;

			files[i].row = r;
			sysfs_attr_init(&da->attr);
			da->attr.name = r->a.name;
			da->attr.mode = r->a.mode;
			da->show = brk_show;
			da->store = brk_store;
			list[i] = &da->attr;
		}
	}
	grp->attrs = list;
	return grp;
}

static void brk_del_clients(struct cpld_platform_data *pdata)
{
	struct i2c_client *c;
	unsigned int i;

	for (i = 0; i < brk->ncpld; i++) {
		mutex_lock(&cpld_acc[i].update_lock);
		c = pdata[i].client;
		pdata[i].client = NULL;
		cpld_acc[i].bus.client = NULL;
		mutex_unlock(&cpld_acc[i].update_lock);
		i2c_unregister_device(c);
	}
}

static void brk_release_muxes(void);
static void brk_attach_muxes(void);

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
	unsigned int i;

	if (action != BUS_NOTIFY_DEL_DEVICE || !c)
		return NOTIFY_DONE;
	/* the system CPLD's bus is going: the muxes go before its client */
	if (c == READ_ONCE(board_cpld[BRK_SYS].client))
		brk_release_muxes();
	for (i = 0; i < brk->ncpld; i++) {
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
	struct i2c_adapter *parent, *port_adap = NULL;
	struct attribute_group *grp;
	unsigned int i;
	int nr, ret = 0;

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
	if (brk->ncpld > BRK_PORT) {
		/*
		 * The PCA9548's driver may bind later (udev loads it on its
		 * own): probe again then.  Nothing is made before this test,
		 * so a deferred probe binds no client that would set off
		 * another try at once.
		 */
		nr = get_port_parent_nr();
		port_adap = nr < 0 ? NULL : i2c_get_adapter(nr);
		if (!port_adap) {
			if (nr >= 0)
				pr_warn("Parent adapter (port_cpld) not found\n");
			i2c_put_adapter(parent);
			return -EPROBE_DEFER;
		}
	}
	grp = brk_build_group(&pdev->dev);
	if (!grp)
		ret = -ENOMEM;
	for (i = 0; i < brk->ncpld && !ret; i++) {
		if (i == BRK_PORT) {
			pr_warn("Parent adapter (port_cpld) FOUND \n");
			ret = brk_add_client(&pdev->dev, &pdata[i],
					     &cpld_acc[i], port_adap);
			continue;
		}
		ret = brk_add_client(&pdev->dev, &pdata[i], &cpld_acc[i],
				     parent);
	}
	/* the client holds its bus */
	if (port_adap)
		i2c_put_adapter(port_adap);
	if (!ret)
		ret = sysfs_create_group(&pdev->dev.kobj, grp);
	if (ret) {
		brk_del_clients(pdata);
		i2c_put_adapter(parent);
		return -ENODEV;
	}
	platform_set_drvdata(pdev, grp);
	/* the muxes wait for the system CPLD, which owns their select */
	for (i = 0; i < NUM_MUX; i++)
		board_mux[i].cpld = pdata[BRK_SYS].client;
	brk_attach_muxes();
	if (brk_loaded && brk_final_writes())
		dev_warn(&pdev->dev, "load-end writes failed\n");
	return 0;
}

static int brk_cpld_remove(struct platform_device *pdev)
{
	struct cpld_platform_data *pdata = dev_get_platdata(&pdev->dev);
	struct i2c_adapter *adap;

	sysfs_remove_group(&pdev->dev.kobj, platform_get_drvdata(pdev));
	if (!pdata) {
		dev_err(&pdev->dev, "Missing platform data\n");
		return 0;
	}
	adap = pdata[0].client ? pdata[0].client->adapter : NULL;
	brk_release_muxes();
	brk_del_clients(pdata);
	if (adap)
		i2c_put_adapter(adap);
	return 0;
}

static void device_release(struct device *dev)
{
}

static struct platform_device cpld_device = {
	.id = 0,
	.dev = {
		.platform_data = board_cpld,
		.release = device_release,
	},
};

#define MUX_DEVICE(_i) {						\
	.id = (_i),							\
	.dev = {							\
		.platform_data = &board_mux[_i],			\
		.release = device_release,				\
	},								\
}

static struct platform_device mux_devices[NUM_MUX] = {
	MUX_DEVICE(0), MUX_DEVICE(1), MUX_DEVICE(2),
};

static struct platform_driver cpld_driver = {
	.probe = brk_cpld_probe,
	.remove = brk_cpld_remove,
};

/*
 * The core holds the parent's root across select and transfer: when the
 * system CPLD sits on that root its select write must not take the lock
 * again; on any other adapter it takes that adapter's lock like every
 * other user.
 */
static int brk_mux_probe(struct platform_device *pdev)
{
	const struct brk_mux *m = dev_get_platdata(&pdev->dev);
	struct cpld_bus bus = { .size = 256 };
	struct i2c_adapter *parent;
	struct cpld_mux *mux;
	int ret;

	if (!m) {
		dev_err(&pdev->dev, "Missing platform data\n");
		return -ENODEV;
	}
	/* without the system CPLD no channel can be chosen: its probe may come */
	if (!m->cpld)
		return -EPROBE_DEFER;
	parent = i2c_get_adapter(m->parent);
	if (!parent) {
		dev_err(&pdev->dev, "Parent adapter (%d) not found\n",
			m->parent);
		return -EPROBE_DEFER;
	}
	bus.client = m->cpld;
	bus.ops = i2c_root_adapter(&parent->dev) == m->cpld->adapter ?
		  &cpld_access_smbus_unlocked : &cpld_access_smbus;
	mux = cpld_mux_alloc(&pdev->dev, parent, m->desc, &bus, NULL);
	if (!mux) {
		i2c_put_adapter(parent);
		return -ENOMEM;
	}
	mux->idle_state = CPLD_MUX_IDLE_AS_IS;
	platform_set_drvdata(pdev, mux);
	ret = cpld_mux_add_adapters(mux);
	if (ret)
		i2c_put_adapter(parent);
	return ret;
}

static int brk_mux_remove(struct platform_device *pdev)
{
	struct cpld_mux *mux = platform_get_drvdata(pdev);

	cpld_mux_del_adapters(mux);
	i2c_put_adapter(mux->muxc->parent);
	return 0;
}

static struct platform_driver mux_driver = {
	.probe = brk_mux_probe,
	.remove = brk_mux_remove,
};

/*
 * A bound mux selects through the system CPLD's client: when the CPLD is
 * unbound or its bus deleted, the muxes are unbound before the client is
 * freed (a transfer held open on a child bus holds the unbind), and the
 * CPLD's next bind binds them again.
 */
static void brk_release_muxes(void)
{
	struct device *dev;
	int i;

	for (i = 0; i < NUM_MUX; i++) {
		board_mux[i].cpld = NULL;
		dev = &mux_devices[i].dev;
		if (!device_is_registered(dev) || !READ_ONCE(dev->driver))
			continue;
		board_mux[i].released = true;
		device_release_driver(dev);
	}
}

static void brk_attach_muxes(void)
{
	int i;

	for (i = 0; i < NUM_MUX; i++) {
		if (!board_mux[i].released)
			continue;
		board_mux[i].released = false;
		if (device_attach(&mux_devices[i].dev) < 0)
			dev_warn(&mux_devices[i].dev, "not bound again\n");
	}
}

/* Last steps of the load: they need the system CPLD, absent when its probe failed. */
static int brk_final_writes(void)
{
	struct i2c_client *sys = board_cpld[BRK_SYS].client;
	int ret;

	if (!sys)
		return 0;
	ret = i2c_smbus_write_byte_data(sys, 0x40, 0x7f);
	if (brk->set_0b) {
		if (!ret)
			ret = i2c_smbus_read_byte_data(sys, 0x0b);
		if (ret >= 0)
			ret = i2c_smbus_write_byte_data(sys, 0x0b, ret | 0x01);
	}
	return ret < 0 ? ret : 0;
}

static void brk_del_mux_client(void)
{
	i2c_unregister_device(mux_client);
	mux_client = NULL;
}

int brk_register(const struct brk_board *board)
{
	struct i2c_adapter *adap;
	struct i2c_client *c;
	int nr, ret, i;

	brk = board;
	pr_info("%s module initialization\n", brk->module);
	if (brk_check_rows(brk))
		return -EINVAL;
	cpld_device.name = brk->cpld_name;
	cpld_driver.driver.name = brk->cpld_name;
	mux_driver.driver.name = brk->mux_name;
	for (i = 0; i < NUM_MUX; i++)
		mux_devices[i].name = brk->mux_name;
	brk_mux_desc[0].nchans = brk->mux0_chans;
	nr = get_ismt_base_nr();
	if (nr < 0)
		return -ENODEV;
	for (i = 0; i < brk->ncpld; i++)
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
		board_mux[i].cpld = board_cpld[BRK_SYS].client;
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

void brk_unregister(const struct brk_board *board)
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

/* the board's PCA9548, whose first channel carries the port CPLD */
MODULE_SOFTDEP("pre: i2c-mux-pca954x");
