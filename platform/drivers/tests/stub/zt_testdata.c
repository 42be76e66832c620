// SPDX-License-Identifier: GPL-2.0
/*
 * zt_testdata: the test suites' device data for maker G's register-access
 * drivers, in sets the suites add and remove through debugfs, as a board's
 * device-data module would create them.  Never part of a deliverable.
 *
 * debugfs zt_testdata/sets: "+<set>" creates a set's devices, "-<set>"
 * removes them; reading lists the sets present.  Unloading removes all.
 *   fpga0  "zt-pci-dev" 1: /dev/fpga0
 *   cpld1  "zt-io-dev" 1: /dev/cpld1, ports 0x900-0x9ff
 *   cpld4  "zt-i2c-dev" on bus 20 at 0x41: /dev/cpld4
 *   k01    FPGA I2C masters 0-3 at 0x500 + 0x100k as i2c-2..5: 0 and 1
 *          in pcie mode on /dev/fpga0 (0 with the error vector at +0x40
 *          and a busy reset at 0x80 of 0x5a5a0001 then 0x5a5a0000 with
 *          pauses of 5, 10 and 20 ms; 1 with its parameter check), 2
 *          in file mode on /dev/fpga0, 3 in indirect mode on /dev/fwin
 *   fwin   "zt-k04" window "fwin" on /dev/cpld1 (io), byte wide, 0x1000
 *          bytes: write data 0x10, address 0x14/0x15, read data 0x16,
 *          command 0x1a
 *   k04    "zt-k04" windows "cpld2" (io on /dev/cpld1, 4 bytes wide,
 *          0x230 bytes, the registers at 0x70-0x7a) and "cpld9" (pcie
 *          on /dev/fpga0)
 *   k05    "zt-k05" slaves: "i2cslave" at 0x41 on bus 20 (plain I2C,
 *          pieces of 16), "smbblock" at 0x42 on bus 21 (I2C blocks),
 *          "smbbyte" at 0x43 on bus 22 (byte data), "slave15charname" and
 *          "i2cword" (2-byte words) at 0x41 on bus 20
 *   k05bad "zt-k05" "zeropiece" with per_rd_len 0
 *   k06    "zt-k06" "fpga1" on SPI bus 3: 4-byte words, 2-byte addresses,
 *          pieces of 4, 0xE000 bytes
 *   k09    "zt_fpga_pca9542" at 0x70 and "zt_fpga_pca9546" at 0x71 on
 *          i2c-2 (internal switch); "zt_fpga_pca9548" at 0x77 on i2c-3
 *          (external PCA9548) as buses 40-47; a flag-3 "zt_fpga_pca9548"
 *          at 0x72 on i2c-4; "zt_fpga_pca9548" at 0x73 on bus 20
 *   cpld3  "zt-i2c-dev" on bus 20 at 0x44: /dev/cpld3
 *   wdt    "zt_k02" 10-19 on /dev/cpld1 (io): 10 toggle, 11 level (with
 *          accuracy 0x07 at 0x34 and update 0x01 at 0x35), 12 eigenvalues,
 *          register fed by users; 13 toggle, 14 level (active low), 15
 *          eigenvalues on lines 0-2 of "test-gpio"; 16 thread and 17 timer
 *          fed every 100 ms; 18 and 19 with feed times of 0 and above half
 *          the time-out (refused)
 *   uio    "uio-irq" on line 3 of "test-gpio", rising edges
 *   d1500  "zt_k13", the platform controller's GPIO block
 *   taken  "zt-fpga-i2c" 7, a name a data module then meets taken
 */
#include <linux/debugfs.h>
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/seq_file.h>
#include <linux/spi/spi.h>
#include <linux/string.h>

#include "zt_dev_data.h"
#include "zt_fpga_i2c.h"
#include "zt_regdev_data.h"
#include "zt_wdt.h"
#include <linux/gpio/driver.h>
#include <linux/irq.h>
#include <linux/property.h>

#define TD_MAX_DEVS 12

struct spi_controller *spi_fpga_get(void);

struct td_set {
	const char *name;
	int (*add)(struct td_set *set);
	bool present;
	struct platform_device *pdev[TD_MAX_DEVS];
	struct i2c_client *client[TD_MAX_DEVS];
	struct spi_device *spi[TD_MAX_DEVS];
};

static DEFINE_MUTEX(td_lock);	/* the sets */

static int td_pdev(struct td_set *set, const char *name, int id,
		   const void *data, size_t size)
{
	struct platform_device *p;
	int i;

	for (i = 0; i < TD_MAX_DEVS && set->pdev[i]; i++)
		;
	if (i == TD_MAX_DEVS)
		return -ENOSPC;
	p = platform_device_register_data(NULL, name, id, data, size);
	if (IS_ERR(p))
		return PTR_ERR(p);
	set->pdev[i] = p;
	return 0;
}

static int td_client(struct td_set *set, int bus, const char *type,
		     u16 addr, const void *data)
{
	struct i2c_board_info info = { .addr = addr,
				       .platform_data = (void *)data };
	struct i2c_adapter *adap = i2c_get_adapter(bus);
	struct i2c_client *c;
	int i;

	if (!adap)
		return -ENODEV;
	strscpy(info.type, type, sizeof(info.type));
	for (i = 0; i < TD_MAX_DEVS && set->client[i]; i++)
		;
	c = i < TD_MAX_DEVS ? i2c_new_client_device(adap, &info) :
			      ERR_PTR(-ENOSPC);
	i2c_put_adapter(adap);
	if (IS_ERR(c))
		return PTR_ERR(c);
	set->client[i] = c;
	return 0;
}

static const struct pci_dev_device_s td_fpga0 = { .pci_dev_name = "fpga0",
						  .pci_bus = 4, .bus_width = 4 };

static int td_add_fpga0(struct td_set *set)
{
	return td_pdev(set, "zt-pci-dev", 1, &td_fpga0, sizeof(td_fpga0));
}

static const struct io_dev_device_s td_cpld1 = { .io_dev_name = "cpld1",
						 .io_base = 0x900,
						 .io_len = 0x100 };

static int td_add_cpld1(struct td_set *set)
{
	return td_pdev(set, "zt-io-dev", 1, &td_cpld1, sizeof(td_cpld1));
}

static struct i2c_dev_device_s td_cpld4 = {
	.i2c_bus = 20, .i2c_addr = 0x41, .i2c_name = "cpld4", .i2c_len = 256,
	.data_bus_width = 1, .addr_bus_width = 1, .per_rd_len = 256,
	.per_wr_len = 256,
};

static int td_add_cpld4(struct td_set *set)
{
	return td_client(set, 20, "zt-i2c-dev", 0x41, &td_cpld4);
}

#define TD_MASTER(k, mode, path)					\
	{ .i2c_timeout = 3000, .i2c_scale = 0x500 + 0x100 * (k),		\
	  .i2c_filter = 0x504 + 0x100 * (k),				\
	  .i2c_stretch = 0x508 + 0x100 * (k),				\
	  .i2c_ext_9548_exits_flag = 0x50c + 0x100 * (k),		\
	  .i2c_ext_9548_addr = 0x510 + 0x100 * (k),			\
	  .i2c_ext_9548_chan = 0x514 + 0x100 * (k),			\
	  .i2c_in_9548_chan = 0x518 + 0x100 * (k),			\
	  .i2c_slave = 0x51c + 0x100 * (k), .i2c_reg = 0x520 + 0x100 * (k), \
	  .i2c_reg_len = 0x530 + 0x100 * (k),				\
	  .i2c_data_len = 0x534 + 0x100 * (k),				\
	  .i2c_ctrl = 0x538 + 0x100 * (k),				\
	  .i2c_status = 0x53c + 0x100 * (k),				\
	  .i2c_data_buf = 0x580 + 0x100 * (k), .dev_name = path,	\
	  .adap_nr = 2 + (k), .i2c_scale_value = 0x4e,			\
	  .i2c_filter_value = 0x7c, .i2c_stretch_value = 0x7c,		\
	  .i2c_func_mode = mode, .i2c_reset_addr = 0x80 }

static struct fpga_i2c_bus_device_s td_masters[] = {
	TD_MASTER(0, 3, "/dev/fpga0"),
	TD_MASTER(1, 3, "/dev/fpga0"),
	TD_MASTER(2, 2, "/dev/fpga0"),
	TD_MASTER(3, 6, "/dev/fwin"),
};

static int td_add_k01(struct td_set *set)
{
	struct fpga_i2c_bus_device_s *m0 = &td_masters[0];
	int i, ret = 0;

	m0->i2c_err_vec = 0x540;
	m0->i2c_adap_reset_flag = 1;
	m0->i2c_reset_on = 0x5a5a0001;
	m0->i2c_reset_off = 0x5a5a0000;
	m0->i2c_rst_delay_b = 5000;
	m0->i2c_rst_delay = 10000;
	m0->i2c_rst_delay_a = 20000;
	td_masters[1].i2c_params_check = true;
	for (i = 0; i < ARRAY_SIZE(td_masters) && !ret; i++)
		ret = td_pdev(set, FPGA_I2C_DRIVER_NAME, i + 1, &td_masters[i],
			      sizeof(td_masters[i]));
	return ret;
}

static const struct indirect_dev_device_s td_fwin = {
	.dev_name = "fwin", .logic_dev_name = "/dev/cpld1",
	.data_bus_width = 1, .addr_bus_width = 1, .indirect_len = 0x1000,
	.wr_data = 0x10, .wr_data_width = 1, .addr_low = 0x14,
	.addr_high = 0x15, .rd_data = 0x16, .rd_data_width = 1,
	.opt_ctl = 0x1a, .logic_func_mode = 4,
};

static int td_add_fwin(struct td_set *set)
{
	return td_pdev(set, "zt-k04", 9, &td_fwin, sizeof(td_fwin));
}

static const struct indirect_dev_device_s td_windows[] = {
	{ .dev_name = "cpld2", .logic_dev_name = "/dev/cpld1",
	  .data_bus_width = 4, .addr_bus_width = 1, .indirect_len = 0x230,
	  .wr_data = 0x70, .wr_data_width = 4, .addr_low = 0x74,
	  .addr_high = 0x75, .rd_data = 0x76, .rd_data_width = 4,
	  .opt_ctl = 0x7a, .logic_func_mode = 4 },
	{ .dev_name = "cpld9", .logic_dev_name = "/dev/fpga0",
	  .data_bus_width = 4, .addr_bus_width = 1, .indirect_len = 0x230,
	  .wr_data = 0x70, .addr_low = 0x74, .addr_high = 0x75,
	  .rd_data = 0x76, .opt_ctl = 0x7a, .logic_func_mode = 3 },
};

static int td_add_k04(struct td_set *set)
{
	int i, ret = 0;

	for (i = 0; i < ARRAY_SIZE(td_windows) && !ret; i++)
		ret = td_pdev(set, "zt-k04", i + 1, &td_windows[i],
			      sizeof(td_windows[i]));
	return ret;
}

static const struct platform_i2c_dev_device_s td_slaves[] = {
	{ 20, 0x41, "i2cslave", 1, 1, 16, 16 },
	{ 21, 0x42, "smbblock", 1, 1, 64, 64 },
	{ 22, 0x43, "smbbyte", 1, 1, 8, 8 },
	{ 20, 0x41, "slave15charname", 1, 1, 256, 256 },
	{ 20, 0x41, "i2cword", 2, 1, 4, 4 },
};

static int td_add_k05(struct td_set *set)
{
	int i, ret = 0;

	for (i = 0; i < ARRAY_SIZE(td_slaves) && !ret; i++)
		ret = td_pdev(set, "zt-k05", i + 1, &td_slaves[i],
			      sizeof(td_slaves[i]));
	return ret;
}

static const struct platform_i2c_dev_device_s td_zero_piece = {
	20, 0x41, "zeropiece", 1, 1, 0, 16
};

static int td_add_k05bad(struct td_set *set)
{
	return td_pdev(set, "zt-k05", 9, &td_zero_piece, sizeof(td_zero_piece));
}

static const struct spi_dev_device_s td_fpga1 = {
	.spi_dev_name = "fpga1", .data_bus_width = 4, .addr_bus_width = 2,
	.per_rd_len = 4, .per_wr_len = 4, .spi_len = 0xe000,
};

static int td_add_k06(struct td_set *set)
{
	struct spi_board_info info = {
		.modalias = "zt-k06", .platform_data = &td_fpga1,
		.max_speed_hz = 6250000, .bus_num = 3, .mode = SPI_MODE_3,
	};
	struct spi_controller *ctlr = spi_fpga_get();
	struct spi_device *spi;

	spi = spi_new_device(ctlr, &info);
	put_device(&ctlr->dev);
	if (!spi)
		return -EIO;
	set->spi[0] = spi;
	return 0;
}

static const struct fpga_pca954x_device_s td_muxes[] = {
	{ .i2c_bus = 2, .i2c_addr = 0x70, .fpga_9548_flag = 1 },
	{ .i2c_bus = 2, .i2c_addr = 0x71, .fpga_9548_flag = 1 },
	{ .i2c_bus = 3, .i2c_addr = 0x77, .fpga_9548_flag = 2,
	  .pca9548_base_nr = 40 },
	{ .i2c_bus = 4, .i2c_addr = 0x72, .fpga_9548_flag = 3 },
	{ .i2c_bus = 20, .i2c_addr = 0x73, .fpga_9548_flag = 1 },
};

static const char *const td_mux_types[] = {
	"zt_fpga_pca9542", "zt_fpga_pca9546", "zt_fpga_pca9548",
	"zt_fpga_pca9548", "zt_fpga_pca9548",
};

static int td_add_k09(struct td_set *set)
{
	int i, ret;

	/* refused probes leave their clients: the suite reads the reasons */
	for (i = 0; i < ARRAY_SIZE(td_muxes); i++) {
		ret = td_client(set, td_muxes[i].i2c_bus, td_mux_types[i],
				td_muxes[i].i2c_addr, &td_muxes[i]);
		if (ret)
			return ret;
	}
	return 0;
}

static struct i2c_dev_device_s td_cpld3 = {
	.i2c_bus = 20, .i2c_addr = 0x44, .i2c_name = "cpld3", .i2c_len = 256,
	.data_bus_width = 1, .addr_bus_width = 1, .per_rd_len = 256,
	.per_wr_len = 256,
};

static int td_add_cpld3(struct td_set *set)
{
	return td_client(set, 20, "zt-i2c-dev", 0x44, &td_cpld3);
}

static int td_match_label(struct gpio_chip *chip, void *data)
{
	return !strcmp(chip->label, data);
}

/* Global number of line @line of the test GPIO chip, or -1. */
static int td_test_gpio(int line)
{
	struct gpio_chip *chip = gpiochip_find("test-gpio", td_match_label);

	return chip ? chip->base + line : -1;
}

#define TD_WDT(_algo, _type, _reg, _acc, _margin, _feed)		\
	{ .config_dev_name = "/dev/cpld1", .config_mode = ZT_WDT_LOGIC_MODE, \
	  .hw_algo = _algo, .enable_val = 1, .disable_val = 0,		\
	  .enable_mask = 1, .priv_func_mode = ZT_WDT_IO,		\
	  .feed_wdt_type = _type, .enable_reg = (_reg),			\
	  .timeout_cfg_reg = (_reg) + 1, .timeleft_cfg_reg = (_reg) + 2, \
	  .hw_margin = _margin, .feed_time = _feed,			\
	  .timer_accuracy = _acc, .sysfs_index = 255,			\
	  .wdt_config_mode.logic_wdt = { .feed_dev_name = "/dev/cpld1",	\
		.logic_func_mode = ZT_WDT_IO, .feed_reg = (_reg) + 3 } }

static struct zt_k22_s td_wdts[] = {
	TD_WDT("toggle", WATCHDOG_DEVICE_TYPE, 0x20, 6000, 180000, 0),
	TD_WDT("level", WATCHDOG_DEVICE_TYPE, 0x30, 1600, 90000, 0),
	TD_WDT("eigenvalues", WATCHDOG_DEVICE_TYPE, 0x40, 1000, 10000, 0),
	TD_WDT("toggle", WATCHDOG_DEVICE_TYPE, 0x50, 1000, 10000, 0),
	TD_WDT("level", WATCHDOG_DEVICE_TYPE, 0x54, 1000, 10000, 0),
	TD_WDT("eigenvalues", WATCHDOG_DEVICE_TYPE, 0x58, 1000, 10000, 0),
	TD_WDT("toggle", THREAD_TYPE, 0x60, 1000, 10000, 100),
	TD_WDT("toggle", HRTIMER_TYPE, 0x70, 1000, 10000, 100),
	TD_WDT("toggle", THREAD_TYPE, 0x80, 1000, 10000, 0),
	TD_WDT("toggle", HRTIMER_TYPE, 0x90, 1000, 10000, 6000),
};

static int td_add_wdt(struct td_set *set)
{
	int i, ret = 0;

	td_wdts[0].sysfs_index = 0;
	td_wdts[0].wdt_config_mode.logic_wdt.active_val = 1;
	td_wdts[1].timer_accuracy_reg_flag = 1;
	td_wdts[1].timer_accuracy_reg = 0x34;
	td_wdts[1].timer_accuracy_reg_val = 0x07;
	td_wdts[1].timer_update_reg_flag = 1;
	td_wdts[1].timer_update_reg = 0x35;
	td_wdts[1].timer_update_reg_val = 0x01;
	td_wdts[2].wdt_config_mode.logic_wdt.active_val = 0x5a;
	for (i = 3; i < 6; i++) {
		td_wdts[i].config_mode = ZT_WDT_GPIO_MODE;
		td_wdts[i].wdt_config_mode.gpio_wdt =
			(struct gpio_wdt_info_s){ .gpio = td_test_gpio(i - 3),
						  .flags = i == 4 };
	}
	for (i = 0; i < ARRAY_SIZE(td_wdts) && !ret; i++) {
		/* refused probes leave their devices: the suite reads why */
		ret = td_pdev(set, "zt_k02", 10 + i, &td_wdts[i],
			      sizeof(td_wdts[i]));
	}
	return ret;
}

static struct property_entry td_uio_props[] = {
	PROPERTY_ENTRY_U32("gpio", 0),
	PROPERTY_ENTRY_U32("irq_type", IRQ_TYPE_EDGE_RISING),
	{}
};

static int td_add_uio(struct td_set *set)
{
	struct platform_device_info info = {
		.name = "uio-irq", .id = 0, .properties = td_uio_props,
	};
	struct platform_device *p;
	int i, line = td_test_gpio(3);

	if (line < 0)
		return -ENODEV;
	td_uio_props[0] = PROPERTY_ENTRY_U32("gpio", line);
	for (i = 0; i < TD_MAX_DEVS && set->pdev[i]; i++)
		;
	p = platform_device_register_full(&info);
	if (IS_ERR(p))
		return PTR_ERR(p);
	set->pdev[i] = p;
	return 0;
}

static int td_add_d1500(struct td_set *set)
{
	return td_pdev(set, "zt_k13", -1, NULL, 0);
}

static int td_add_taken(struct td_set *set)
{
	return td_pdev(set, FPGA_I2C_DRIVER_NAME, 7, NULL, 0);
}

static struct td_set td_sets[] = {
	{ "d1500", td_add_d1500 }, { "taken", td_add_taken },
	{ "cpld3", td_add_cpld3 }, { "wdt", td_add_wdt },
	{ "uio", td_add_uio },
	{ "fpga0", td_add_fpga0 }, { "cpld1", td_add_cpld1 },
	{ "cpld4", td_add_cpld4 }, { "k01", td_add_k01 },
	{ "fwin", td_add_fwin }, { "k04", td_add_k04 },
	{ "k05", td_add_k05 }, { "k05bad", td_add_k05bad },
	{ "k06", td_add_k06 }, { "k09", td_add_k09 },
};

static void td_remove(struct td_set *set)
{
	int i;

	for (i = TD_MAX_DEVS - 1; i >= 0; i--) {
		if (set->spi[i])
			spi_unregister_device(set->spi[i]);
		if (set->client[i])
			i2c_unregister_device(set->client[i]);
		if (set->pdev[i])
			platform_device_unregister(set->pdev[i]);
		set->spi[i] = NULL;
		set->client[i] = NULL;
		set->pdev[i] = NULL;
	}
	set->present = false;
}

static ssize_t td_sets_write(struct file *file, const char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	char buf[32];
	int i, ret = -ENOENT;

	if (count >= sizeof(buf) || copy_from_user(buf, ubuf, count))
		return -EINVAL;
	buf[count] = '\0';
	strim(buf);
	if (buf[0] != '+' && buf[0] != '-')
		return -EINVAL;
	mutex_lock(&td_lock);
	for (i = 0; i < ARRAY_SIZE(td_sets); i++) {
		struct td_set *set = &td_sets[i];

		if (strcmp(set->name, buf + 1))
			continue;
		if (buf[0] == '-') {
			td_remove(set);
			ret = 0;
		} else if (set->present) {
			ret = -EEXIST;
		} else {
			ret = set->add(set);
			set->present = true;
			if (ret)
				td_remove(set);
		}
	}
	mutex_unlock(&td_lock);
	return ret ? ret : count;
}

static int td_sets_show(struct seq_file *m, void *v)
{
	int i;

	mutex_lock(&td_lock);
	for (i = 0; i < ARRAY_SIZE(td_sets); i++)
		if (td_sets[i].present)
			seq_printf(m, "%s\n", td_sets[i].name);
	mutex_unlock(&td_lock);
	return 0;
}

static int td_sets_open(struct inode *inode, struct file *file)
{
	return single_open(file, td_sets_show, NULL);
}

static const struct file_operations td_sets_fops = {
	.owner = THIS_MODULE,
	.open = td_sets_open,
	.read = seq_read,
	.write = td_sets_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static struct dentry *td_dir;

static int __init td_init(void)
{
	td_dir = debugfs_create_dir("zt_testdata", NULL);
	debugfs_create_file("sets", 0600, td_dir, NULL, &td_sets_fops);
	return 0;
}

static void __exit td_exit(void)
{
	int i;

	debugfs_remove_recursive(td_dir);
	for (i = ARRAY_SIZE(td_sets) - 1; i >= 0; i--)
		td_remove(&td_sets[i]);
}

module_init(td_init);
module_exit(td_exit);
MODULE_DESCRIPTION("test device data of maker G's register-access drivers");
MODULE_LICENSE("GPL");
