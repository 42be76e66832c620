// SPDX-License-Identifier: GPL-2.0
/*
 * zt_pdata: test-only reader of the records that maker G's device-data
 * modules hand their devices.  Write "platform NAME" or "i2c NAME" to
 * debugfs zt_pdata/dev, then read it: one line of "field=value" pairs of
 * that device's record (numbers in hexadecimal), or "none".  Never part of
 * a deliverable.
 */
#include <linux/debugfs.h>
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/seq_file.h>
#include <linux/string.h>
#include "zt_dev_data.h"
#include "zt_fpga_i2c.h"
#include "zt_lpc.h"
#include "zt_regdev_data.h"
#include "zt_spi_oc.h"
#include "zt_wdt.h"

// Prints the platform data of one device, chosen by bus and name. A write only stores the two
// words; each read looks the device up afresh, so the selection may name a device that appears
// later. The lookup leads to a dispatcher for the bus, which picks a printer by the
// driver-matching name, and that name alone decides which structure the untyped data pointer is
// read as. A new kind of record therefore needs both a printer and a branch in the right
// dispatcher.
static struct dentry *pd_dir;
// Guards pd_bus and pd_name, which belong together. pd_show holds it from the lookup to the end of
// the printing.
static DEFINE_MUTEX(pd_lock);
// Before the first write this matches neither bus, so a read answers "none".
static char pd_bus[16];
static char pd_name[64];

static void show_pci(struct seq_file *m, const struct pci_dev_device_s *d)
{
	// The # flag adds 0x to nonzero numbers only: 16 prints as 0x10, but 0 as plain 0. device_flag
	// is printed in decimal, here and in the other records that have it.
	seq_printf(m, "pci_dev_name=%s pci_domain=%#x pci_bus=%#x pci_slot=%#x pci_fn=%#x pci_bar=%#x bus_width=%#x upg_ctrl_base=%#x upg_flash_base=%#x check_pci_id=%#x pci_id=%#x search_mode=%#x device_flag=%d\n",
		   d->pci_dev_name, d->pci_domain, d->pci_bus, d->pci_slot,
		   d->pci_fn, d->pci_bar, d->bus_width, d->upg_ctrl_base,
		   d->upg_flash_base, d->check_pci_id, d->pci_id,
		   d->search_mode, d->device_flag);
}

static void show_io(struct seq_file *m, const struct io_dev_device_s *d)
{
	seq_printf(m, "io_dev_name=%s io_base=%#x io_len=%#x device_flag=%d\n",
		   d->io_dev_name, d->io_base, d->io_len, d->device_flag);
}

static void show_ocores(struct seq_file *m, const struct i2c_ocores_device_s *d)
{
	// Labels and arguments are paired by position alone. The compiler checks their types, but two
	// swapped integer fields would go unnoticed, so change both lists together.
	seq_printf(m, "big_endian=%#x dev_name=%s adap_nr=%#x dev_base=%#x reg_shift=%#x reg_io_width=%#x ip_clock_khz=%#x bus_clock_khz=%#x reg_access_mode=%#x irq_type=%#x irq_offset=%#x pci_domain=%#x pci_bus=%#x pci_slot=%#x pci_fn=%#x check_pci_id=%#x pci_id=%#x device_flag=%d\n",
		   d->big_endian, d->dev_name, d->adap_nr, d->dev_base,
		   d->reg_shift, d->reg_io_width, d->ip_clock_khz,
		   d->bus_clock_khz, d->reg_access_mode, d->irq_type,
		   d->irq_offset, d->pci_domain, d->pci_bus, d->pci_slot,
		   d->pci_fn, d->check_pci_id, d->pci_id, d->device_flag);
}

static void show_i2c_dev(struct seq_file *m, const struct i2c_dev_device_s *d)
{
	seq_printf(m, "i2c_bus=%#x i2c_addr=%#x i2c_name=%s i2c_len=%#x data_bus_width=%#x addr_bus_width=%#x per_rd_len=%#x per_wr_len=%#x\n",
		   d->i2c_bus, d->i2c_addr, d->i2c_name, d->i2c_len,
		   d->data_bus_width, d->addr_bus_width, d->per_rd_len,
		   d->per_wr_len);
}

static void show_pca954x(struct seq_file *m,
			 const struct i2c_mux_pca954x_device_s *d)
{
	// No newline yet: the fields of the reset method follow on the same line, and the seq_puts at
	// the end closes it. Bus base, reset type and delays are in decimal.
	seq_printf(m, "i2c_bus=%#x i2c_addr=%#x pca9548_base_nr=%u pca9548_reset_type=%u rst_delay_b=%u rst_delay=%u rst_delay_a=%u probe_disable=%d select_chan_check=%d close_chan_force_reset=%d",
		   d->i2c_bus, d->i2c_addr, d->pca9548_base_nr,
		   d->pca9548_reset_type, d->rst_delay_b, d->rst_delay,
		   d->rst_delay_a, d->probe_disable, d->select_chan_check,
		   d->close_chan_force_reset);
	// pca9548_reset_type says which part of attr is meaningful, so only that part is read. Other
	// types add no fields, and the line ends after close_chan_force_reset.
	switch (d->pca9548_reset_type) {
	case PCA9548_RESET_IO:
		seq_printf(m, " io_addr=%#x mask=%#x reset_on=%#x reset_off=%#x",
			   d->attr.io_attr.io_addr, d->attr.io_attr.mask,
			   d->attr.io_attr.reset_on, d->attr.io_attr.reset_off);
		break;
	case PCA9548_RESET_FILE:
		// A null dev_name is replaced before printing, since the kernel would otherwise write
		// "(null)" as if it were the name.
		seq_printf(m, " dev_name=%s offset=%#x mask=%#x reset_on=%#x reset_off=%#x width=%#x",
			   d->attr.file_attr.dev_name ? d->attr.file_attr.dev_name : "",
			   d->attr.file_attr.offset, d->attr.file_attr.mask,
			   d->attr.file_attr.reset_on, d->attr.file_attr.reset_off,
			   d->attr.file_attr.width);
		break;
	}
	seq_puts(m, "\n");
}

static void show_indirect(struct seq_file *m,
			  const struct indirect_dev_device_s *d)
{
	seq_printf(m, "dev_name=%s logic_dev_name=%s data_bus_width=%#x addr_bus_width=%#x indirect_len=%#x wr_data=%#x wr_data_width=%#x addr_low=%#x addr_high=%#x rd_data=%#x rd_data_width=%#x opt_ctl=%#x logic_func_mode=%#x device_flag=%d\n",
		   d->dev_name, d->logic_dev_name, d->data_bus_width,
		   d->addr_bus_width, d->indirect_len, d->wr_data,
		   d->wr_data_width, d->addr_low, d->addr_high, d->rd_data,
		   d->rd_data_width, d->opt_ctl, d->logic_func_mode,
		   d->device_flag);
}

static void show_lpc(struct seq_file *m, const struct lpc_drv_device_s *d)
{
	seq_printf(m, "lpc_io_name=%s pci_domain=%#x pci_bus=%#x pci_slot=%#x pci_fn=%#x lpc_io_base=%#x lpc_io_size=%#x lpc_gen_dec=%#x device_flag=%d\n",
		   d->lpc_io_name, d->pci_domain, d->pci_bus, d->pci_slot,
		   d->pci_fn, d->lpc_io_base, d->lpc_io_size, d->lpc_gen_dec,
		   d->device_flag);
}

static void show_spioc(struct seq_file *m, const struct spi_ocores_device_s *d)
{
	// clock_frequency and num_chipselect are in decimal, unlike the register fields around them.
	seq_printf(m, "bus_num=%#x big_endian=%#x dev_name=%s reg_access_mode=%#x dev_base=%#x reg_shift=%#x reg_io_width=%#x clock_frequency=%u num_chipselect=%u irq_flag=%#x device_flag=%d\n",
		   d->bus_num, d->big_endian, d->dev_name, d->reg_access_mode,
		   d->dev_base, d->reg_shift, d->reg_io_width,
		   d->clock_frequency, d->num_chipselect, d->irq_flag,
		   d->device_flag);
}

static void show_fpga_pca954x(struct seq_file *m,
			      const struct fpga_pca954x_device_s *d)
{
	seq_printf(m, "i2c_bus=%#x i2c_addr=%#x fpga_9548_flag=%u fpga_9548_reset_flag=%u pca9548_base_nr=%u\n",
		   d->i2c_bus, d->i2c_addr, d->fpga_9548_flag,
		   d->fpga_9548_reset_flag, d->pca9548_base_nr);
}

static void show_fpga_i2c(struct seq_file *m,
			  const struct fpga_i2c_bus_device_s *d)
{
	// The record is split over two calls but stays one line: this format has no newline, and the
	// next one starts with the separating space.
	seq_printf(m, "i2c_timeout=%d i2c_scale=%#x i2c_filter=%#x i2c_stretch=%#x i2c_ext_9548_exits_flag=%#x i2c_ext_9548_addr=%#x i2c_ext_9548_chan=%#x i2c_in_9548_chan=%#x i2c_slave=%#x i2c_reg=%#x i2c_reg_len=%#x i2c_data_len=%#x i2c_ctrl=%#x i2c_status=%#x i2c_err_vec=%#x i2c_data_buf=%#x i2c_data_buf_len=%#x",
		   d->i2c_timeout, d->i2c_scale, d->i2c_filter, d->i2c_stretch,
		   d->i2c_ext_9548_exits_flag, d->i2c_ext_9548_addr,
		   d->i2c_ext_9548_chan, d->i2c_in_9548_chan, d->i2c_slave,
		   d->i2c_reg, d->i2c_reg_len, d->i2c_data_len, d->i2c_ctrl,
		   d->i2c_status, d->i2c_err_vec, d->i2c_data_buf,
		   d->i2c_data_buf_len);
	seq_printf(m, " dev_name=%s adap_nr=%d i2c_scale_value=%#x i2c_filter_value=%#x i2c_stretch_value=%#x i2c_func_mode=%d i2c_adap_reset_flag=%d i2c_reset_addr=%#x i2c_reset_on=%#x i2c_reset_off=%#x i2c_rst_delay_b=%d i2c_rst_delay=%d i2c_rst_delay_a=%d device_flag=%d i2c_params_check=%d i2c_data_buf_len_reg=%#x i2c_offset_reg=%#x\n",
		   d->dev_name, d->adap_nr, d->i2c_scale_value,
		   d->i2c_filter_value, d->i2c_stretch_value, d->i2c_func_mode,
		   d->i2c_adap_reset_flag, d->i2c_reset_addr, d->i2c_reset_on,
		   d->i2c_reset_off, d->i2c_rst_delay_b, d->i2c_rst_delay,
		   d->i2c_rst_delay_a, d->device_flag, d->i2c_params_check,
		   d->i2c_data_buf_len_reg, d->i2c_offset_reg);
}

static void show_wdt(struct seq_file *m, const struct zt_k22_s *d)
{
	// Only the address is taken here; the fields behind it are read further down, and only in
	// logic mode.
	const struct logic_wdt_info_s *l = &d->wdt_config_mode.logic_wdt;

	// The string fields checked here may be null and are then replaced, so the reader gets the
	// label without a "(null)" value. Margins, times and mode numbers are in decimal, registers
	// and masks in hexadecimal.
	seq_printf(m, "device_flag=%d config_dev_name=%s config_mode=%u hw_algo=%s enable_val=%#x disable_val=%#x enable_mask=%#x priv_func_mode=%u feed_wdt_type=%u enable_reg=%#x timeout_cfg_reg=%#x timeleft_cfg_reg=%#x hw_margin=%u feed_time=%u",
		   d->device_flag, d->config_dev_name ? d->config_dev_name : "",
		   d->config_mode, d->hw_algo ? d->hw_algo : "", d->enable_val,
		   d->disable_val, d->enable_mask, d->priv_func_mode,
		   d->feed_wdt_type, d->enable_reg, d->timeout_cfg_reg,
		   d->timeleft_cfg_reg, d->hw_margin, d->feed_time);
	seq_printf(m, " timer_accuracy_reg_flag=%u timer_accuracy_reg=%#x timer_accuracy_reg_val=%#x timer_accuracy=%u timer_update_reg_flag=%u timer_update_reg=%#x timer_update_reg_val=%#x sysfs_index=%u",
		   d->timer_accuracy_reg_flag, d->timer_accuracy_reg,
		   d->timer_accuracy_reg_val, d->timer_accuracy,
		   d->timer_update_reg_flag, d->timer_update_reg,
		   d->timer_update_reg_val, d->sysfs_index);
	// The logic_wdt part of wdt_config_mode is printed for this mode only; for any other
	// config_mode the line ends after sysfs_index.
	if (d->config_mode == ZT_WDT_LOGIC_MODE)
		seq_printf(m, " feed_dev_name=%s logic_func_mode=%u feed_reg=%#x active_val=%#x state_val=%#x",
			   l->feed_dev_name ? l->feed_dev_name : "",
			   l->logic_func_mode, l->feed_reg, l->active_val,
			   l->state_val);
	seq_puts(m, "\n");
}

// Each branch hands the void pointer to a printer that takes it as its own record type, with no
// check by the compiler. A name paired with the wrong printer would print unrelated memory.
static void show_platform(struct seq_file *m, struct device *dev)
{
	// A plain container_of without a type check, valid because pd_show found dev on the platform
	// bus.
	struct platform_device *pdev = to_platform_device(dev);
	const void *d = dev_get_platdata(dev);

	// Tested before the name, so a device of a known kind without a record gives "none", while one
	// with a record of an unlisted kind gives "unknown".
	if (!d)
		seq_puts(m, "none\n");
	else if (!strcmp(pdev->name, "zt-pci-dev"))
		show_pci(m, d);
	else if (!strcmp(pdev->name, "zt-io-dev"))
		show_io(m, d);
	else if (!strcmp(pdev->name, "zt-ocores-i2c"))
		show_ocores(m, d);
	else if (!strcmp(pdev->name, "zt-k04"))
		show_indirect(m, d);
	else if (!strcmp(pdev->name, "zt-lpc"))
		show_lpc(m, d);
	else if (!strcmp(pdev->name, "zt-spioc"))
		show_spioc(m, d);
	else if (!strcmp(pdev->name, "zt-fpga-i2c"))
		show_fpga_i2c(m, d);
	else if (!strcmp(pdev->name, "zt_k02"))
		show_wdt(m, d);
	else
		seq_puts(m, "unknown\n");
}

// Compares the client's type name, not the device name used for the lookup: a device found as
// "3-0070" may have the client name "zt_pca9548".
static void show_client(struct seq_file *m, struct device *dev)
{
	// Adapters sit on the I2C bus too, and a name such as "i2c-3" would find one. For them this
	// returns NULL, and the answer is "none" instead of a misread structure.
	struct i2c_client *client = i2c_verify_client(dev);
	const void *d = dev_get_platdata(dev);

	if (!client || !d)
		seq_puts(m, "none\n");
	else if (!strcmp(client->name, "zt-i2c-dev"))
		show_i2c_dev(m, d);
	else if (!strcmp(client->name, "zt_pca9548"))
		show_pca954x(m, d);
	else if (!strcmp(client->name, "zt_fpga_pca9548"))
		show_fpga_pca954x(m, d);
	else
		seq_puts(m, "unknown\n");
}

static int pd_show(struct seq_file *m, void *v)
{
	// Stays NULL when the bus word is neither "platform" nor "i2c", which then reads the same as a
	// device that was not found.
	struct device *dev = NULL;

	mutex_lock(&pd_lock);
	// The lookup wants the full device name, instance number included: "zt-pci-dev.3" is found
	// here, and show_platform then compares its pdev->name, "zt-pci-dev". A successful lookup
	// takes a reference on the device.
	if (!strcmp(pd_bus, "platform"))
		dev = bus_find_device_by_name(&platform_bus_type, NULL, pd_name);
	else if (!strcmp(pd_bus, "i2c"))
		dev = bus_find_device_by_name(&i2c_bus_type, NULL, pd_name);
	if (!dev)
		seq_puts(m, "none\n");
	else if (!strcmp(pd_bus, "platform"))
		show_platform(m, dev);
	else
		show_client(m, dev);
	mutex_unlock(&pd_lock);
	// Drops the reference from the lookup, which kept the device structure alive during printing.
	// With no device found this is put_device(NULL), which does nothing.
	put_device(dev);
	return 0;
}

static int pd_open(struct inode *inode, struct file *file)
{
	// Opening does not look up the device; pd_show runs when the file is read.
	return single_open(file, pd_show, NULL);
}

static ssize_t pd_write(struct file *file, const char __user *ubuf,
			size_t count, loff_t *ppos)
{
	// The words are parsed into locals first, so rejected input leaves the earlier selection in
	// place.
	char buf[96], bus[16], name[64];

	// At most 95 bytes are taken, which leaves room for the terminator added below.
	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = '\0';
	// The widths leave one byte for the terminator in bus[16] and name[64]. %s stops at white
	// space, so the newline that echo adds does not end up in the name. The bus word is not
	// checked here; an unknown one shows only as "none" on reading.
	if (sscanf(buf, "%15s %63s", bus, name) != 2)
		return -EINVAL;
	// Both words change under one lock, so a reader cannot combine the new bus with the old name.
	mutex_lock(&pd_lock);
	strscpy(pd_bus, bus, sizeof(pd_bus));
	strscpy(pd_name, name, sizeof(pd_name));
	mutex_unlock(&pd_lock);
	return count;
}

static const struct file_operations pd_fops = {
	.owner = THIS_MODULE,
	.open = pd_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = pd_write,
};

static int __init zt_pdata_init(void)
{
	pd_dir = debugfs_create_dir("zt_pdata", NULL);
	debugfs_create_file("dev", 0600, pd_dir, NULL, &pd_fops);
	return 0;
}

static void __exit zt_pdata_exit(void)
{
	// Removal waits for file operations still running, so none of them is left using this module's
	// code or its selection.
	debugfs_remove_recursive(pd_dir);
}

module_init(zt_pdata_init);
module_exit(zt_pdata_exit);
MODULE_DESCRIPTION("Test reader of maker G's device records");
MODULE_LICENSE("GPL");
